"""Robertson's chemical kinetics, a stiff system, with ode.solve_ivp's implicit methods.

Usage: python examples/robertson.py [output directory]   (needs matplotlib: pip install ".[examples]")
Writes robertson.png: the three concentrations over t from 1e-6 to 1e5 (the
intermediate B scaled by 1e4) from the dense output of "BDF" and "Radau", and
each method's step sizes, which grow with the solution's time scale; RK45 on the
same problem is shown for its first 0.5 time units, where its steps stay bound to
the fastest rate. The reactions A -> B (rate 0.04), 2B -> B + C (3e7) and
B + C -> A + C (1e4) have rates eleven orders of magnitude apart.
"""

import os
import sys
from pathlib import Path

import numpy as np

from velmora.ode import solve_ivp

try:
    import matplotlib.pyplot as plt
except ModuleNotFoundError:
    sys.exit(
        "robertson.py draws with matplotlib, which is not installed: "
        'pip install ".[examples]" in a clone of Velmora, or pip install matplotlib'
    )

T_END = 1e5
Y0 = [1.0, 0.0, 0.0]
TOLERANCES = {"rtol": 1e-6, "atol": [1e-8, 1e-14, 1e-6]}


def robertson(t, y):
    """The concentrations of A, B and C."""
    a, b, c = y
    return [-0.04 * a + 1e4 * b * c, 0.04 * a - 1e4 * b * c - 3e7 * b * b, 3e7 * b * b]


def robertson_jac(t, y):
    """d robertson / d y."""
    a, b, c = y
    return [[-0.04, 1e4 * c, 1e4 * b], [0.04, -1e4 * c - 6e7 * b, -1e4 * b], [0.0, 6e7 * b, 0.0]]


def main(out_dir):
    runs = {}
    for method in ("BDF", "Radau"):
        sol = solve_ivp(robertson, (0.0, T_END), Y0, method=method, jac=robertson_jac, dense_output=True, **TOLERANCES)
        runs[method] = sol
        mass = np.max(np.abs(sol.y.sum(axis=0) - 1.0))
        print(
            f"{method:5}: {len(sol.t) - 1} steps, nfev {sol.nfev}, njev {sol.njev}, nlu {sol.nlu}, "
            f"A + B + C = 1 within {mass:.0e}"
        )
    explicit = solve_ivp(robertson, (0.0, 0.5), Y0, method="RK45", **TOLERANCES)
    print(f"RK45 : {len(explicit.t) - 1} steps for t up to 0.5 alone")

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(10, 7), sharex=True)
    times = np.geomspace(1e-6, T_END, 400)
    y = runs["BDF"].sol(times)
    for row, label, scale, colour in [
        (0, "A", 1.0, "tab:blue"),
        (1, "B × 1e4", 1e4, "tab:orange"),
        (2, "C", 1.0, "tab:green"),
    ]:
        top.plot(times, scale * y[row], color=colour, lw=1.5, label=f"{label} (BDF, dense output)")
    radau = runs["Radau"]
    top.plot(radau.t[1:], radau.y[0, 1:], ".", color="k", ms=3, label="A at Radau's steps")
    top.set(xscale="log", ylabel="concentration", title="Robertson's kinetics with solve_ivp's stiff methods")
    top.legend(loc="center left")
    top.grid(alpha=0.3)
    for method, colour in [("BDF", "tab:purple"), ("Radau", "k")]:
        sol = runs[method]
        bottom.plot(sol.t[1:], np.diff(sol.t), ".", ms=3, color=colour, label=f"{method} step sizes")
    bottom.plot(explicit.t[1:], np.diff(explicit.t), ".", ms=2, color="tab:red", label="RK45 step sizes (to t = 0.5)")
    bottom.set(xscale="log", yscale="log", xlabel="t", ylabel="step size")
    bottom.legend(loc="upper left")
    bottom.grid(alpha=0.3)
    fig.tight_layout()
    os.makedirs(out_dir, exist_ok=True)
    path = Path(out_dir) / "robertson.png"
    fig.savefig(path, dpi=100)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
