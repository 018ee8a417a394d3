"""The Lorenz attractor and the Arenstorf orbit, integrated with ode.rk45.

Usage: python examples/ode_orbits.py [output directory]   (needs matplotlib: pip install ".[examples]")
Writes ode_orbits.png: both trajectories, and under each the accepted step
sizes against time, which show the integrator shortening its steps where the
solution turns quickly.
"""

import os
import sys
from pathlib import Path

import numpy as np

import velmora as vm
from velmora import math as vmath
from velmora import ode

try:
    import matplotlib.pyplot as plt
except ModuleNotFoundError:
    sys.exit(
        "ode_orbits.py draws with matplotlib, which is not installed: "
        'pip install ".[examples]" in a clone of Velmora, or pip install matplotlib'
    )

# Lorenz system with the classic parameters.
SIGMA, RHO, BETA = 10.0, 28.0, 8.0 / 3.0

# Arenstorf orbit: a periodic orbit of the restricted three-body problem
# (Earth, Moon and a light satellite); MU is the Moon's mass fraction.
MU = 0.012277471
ARENSTORF_Y0 = [0.994, 0.0, 0.0, -2.00158510637908252240537862224]
ARENSTORF_PERIOD = 17.0652165601579625588917206249


def lorenz(t, s):
    x, y, z = s[0], s[1], s[2]
    return vm.Vector([SIGMA * (y - x), x * (RHO - z) - y, x * y - BETA * z])


def arenstorf(t, s):
    x, y, vx, vy = s[0], s[1], s[2], s[3]
    # Squares as products and the power from velmora.math: ** would call the
    # platform's pow, whose bits differ between machines (docs/reproducible-models.md).
    d1 = vmath.pow((x + MU) * (x + MU) + y * y, 1.5)
    d2 = vmath.pow((x - 1.0 + MU) * (x - 1.0 + MU) + y * y, 1.5)
    ax = x + 2.0 * vy - (1.0 - MU) * (x + MU) / d1 - MU * (x - 1.0 + MU) / d2
    ay = y - 2.0 * vx - (1.0 - MU) * y / d1 - MU * y / d2
    return vm.Vector([vx, vy, ax, ay])


def integrate(f, t_end, y0, rtol, atol):
    opts = ode.RK45Options()
    opts.rtol, opts.atol = rtol, atol
    sol = ode.rk45(f, 0.0, t_end, vm.Vector(y0), opts)
    return sol.t_array(), sol.y_array()


def main(out_dir):
    t_l, y_l = integrate(lorenz, 30.0, [1.0, 1.0, 1.0], rtol=1e-8, atol=1e-10)
    t_a, y_a = integrate(arenstorf, ARENSTORF_PERIOD, ARENSTORF_Y0, rtol=1e-10, atol=1e-12)
    gap = np.hypot(*(y_a[-1, :2] - y_a[0, :2]))
    print(f"Lorenz:    {len(t_l) - 1} accepted steps to t = {t_l[-1]:.1f}")
    print(f"Arenstorf: {len(t_a) - 1} accepted steps over one period; returns within {gap:.2e} of its start")

    fig = plt.figure(figsize=(12, 8))
    grid = fig.add_gridspec(2, 2, height_ratios=[3, 1.3])
    ax = fig.add_subplot(grid[0, 0], projection="3d")
    ax.plot(y_l[:, 0], y_l[:, 1], y_l[:, 2], lw=0.5, color="tab:purple")
    ax.set(title="Lorenz attractor (rk45, rtol 1e-8)", xlabel="x", ylabel="y", zlabel="z")

    ax = fig.add_subplot(grid[0, 1])
    ax.plot(y_a[:, 0], y_a[:, 1], lw=1.5, color="tab:green", label="satellite")
    ax.plot([-MU], [0.0], "o", ms=10, color="tab:blue", label="Earth")
    ax.plot([1.0 - MU], [0.0], "o", ms=5, color="gray", label="Moon")
    ax.set(title="Arenstorf orbit over one period (rk45, rtol 1e-10)", xlabel="x", ylabel="y", aspect="equal")
    ax.legend(loc="lower left", fontsize=8)

    for column, (t, label) in enumerate([(t_l, "Lorenz"), (t_a, "Arenstorf")]):
        ax = fig.add_subplot(grid[1, column])
        ax.semilogy(t[1:], np.diff(t), lw=1.0, color="tab:orange")
        ax.set(xlabel="t", ylabel="accepted step size", title=f"{label}: step sizes chosen by rk45")
        ax.grid(alpha=0.3, which="both")

    fig.tight_layout()
    os.makedirs(out_dir, exist_ok=True)
    path = Path(out_dir) / "ode_orbits.png"
    fig.savefig(path, dpi=100)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
