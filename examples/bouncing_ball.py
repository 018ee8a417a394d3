"""A bouncing ball with ode.solve_ivp's events: each impact located to full precision.

Usage: python examples/bouncing_ball.py [output directory]   (needs matplotlib: pip install ".[examples]")
Writes bouncing_ball.png: the height over time from the dense output of each flight,
the impacts found by the terminal event, and the accepted steps. The ball loses a
fifth of its speed at each bounce (restitution 0.8); every flight restarts the
integration at the impact, with the velocity reversed.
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
        "bouncing_ball.py draws with matplotlib, which is not installed: "
        'pip install ".[examples]" in a clone of Velmora, or pip install matplotlib'
    )

GRAVITY = 9.81
RESTITUTION = 0.8
BOUNCES = 8


def flight(t, y):
    """Height and velocity under gravity."""
    return [y[1], -GRAVITY]


def ground(t, y):
    """Zero when the ball touches the ground, falling."""
    return y[0]


ground.terminal = True
ground.direction = -1


def main(out_dir):
    t0, state = 0.0, [10.0, 0.0]
    flights, impacts, steps = [], [], []
    for _ in range(BOUNCES):
        sol = solve_ivp(flight, (t0, t0 + 100.0), state, events=ground, dense_output=True)
        t_hit = sol.t_events[0][0]
        flights.append((sol.sol, t0, t_hit))
        impacts.append(t_hit)
        steps.extend(sol.t)
        # Bounce: restart on the ground with the speed reduced and reversed.
        t0, state = t_hit, [0.0, -RESTITUTION * sol.y_events[0][0, 1]]

    # Without air resistance each impact time has a closed form.
    t = np.sqrt(2 * 10.0 / GRAVITY)
    speed, exact = GRAVITY * t, []
    for _ in range(BOUNCES):
        exact.append(t)
        speed *= RESTITUTION
        t += 2 * speed / GRAVITY
    error = np.max(np.abs(np.array(impacts) - np.array(exact)))
    print(f"{BOUNCES} impacts, the last at t = {impacts[-1]:.6f}; largest error against the closed form {error:.1e}")

    fig, ax = plt.subplots(figsize=(10, 4.5))
    for sol, start, end in flights:
        times = np.linspace(start, end, 200)
        ax.plot(times, sol(times)[0], color="tab:blue", lw=1.5)
    ax.plot(impacts, np.zeros(len(impacts)), "v", color="tab:red", label="impacts (terminal event)")
    ax.plot(steps, np.zeros(len(steps)) - 0.3, "|", color="gray", label="accepted steps")
    ax.set(
        xlabel="t", ylabel="height", title="Bouncing ball: solve_ivp with a terminal event, restarted at each impact"
    )
    ax.legend(loc="upper right")
    ax.grid(alpha=0.3)
    fig.tight_layout()
    os.makedirs(out_dir, exist_ok=True)
    path = Path(out_dir) / "bouncing_ball.png"
    fig.savefig(path, dpi=100)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
