"""Fit a straight line to noisy data with linalg.lstsq and draw it.

Usage: python examples/least_squares.py [output directory]   (needs matplotlib: pip install ".[examples]")
Writes least_squares.png.
"""

import os
import sys
from pathlib import Path

import numpy as np

import velmora as vm
from velmora import linalg

try:
    import matplotlib.pyplot as plt
except ModuleNotFoundError:
    sys.exit(
        "least_squares.py draws with matplotlib, which is not installed: "
        'pip install ".[examples]" in a clone of Velmora, or pip install matplotlib'
    )

TRUE_SLOPE, TRUE_INTERCEPT = 1.7, -0.8


def main(out_dir):
    rng = np.random.default_rng(seed=7)
    x = np.sort(rng.uniform(-2.0, 3.0, size=60))
    y = TRUE_SLOPE * x + TRUE_INTERCEPT + rng.normal(scale=0.6, size=x.size)

    # Design matrix with columns (x, 1): the solution is (slope, intercept).
    design = vm.Matrix(np.column_stack([x, np.ones_like(x)]))
    slope, intercept = linalg.lstsq(design, vm.Vector(y)).numpy()
    residual = vm.matvec(design, vm.Vector([slope, intercept])) - vm.Vector(y)
    reference = np.polyfit(x, y, deg=1)
    print(f"lstsq:   slope {slope:.6f}, intercept {intercept:.6f}, residual norm {residual.norm():.4f}")
    print(f"polyfit: slope {reference[0]:.6f}, intercept {reference[1]:.6f}")

    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.scatter(x, y, s=18, color="tab:blue", alpha=0.7, label="noisy data")
    line_x = np.array([x.min(), x.max()])
    ax.plot(
        line_x,
        slope * line_x + intercept,
        color="tab:red",
        lw=2,
        label=f"lstsq fit: y = {slope:.3f} x {intercept:+.3f}",
    )
    ax.plot(
        line_x,
        TRUE_SLOPE * line_x + TRUE_INTERCEPT,
        color="gray",
        ls="--",
        label=f"true line: y = {TRUE_SLOPE} x {TRUE_INTERCEPT:+}",
    )
    ax.set(xlabel="x", ylabel="y", title="Least squares by the normal equations (linalg.lstsq)")
    ax.legend()
    ax.grid(alpha=0.3)
    fig.tight_layout()
    os.makedirs(out_dir, exist_ok=True)
    path = Path(out_dir) / "least_squares.png"
    fig.savefig(path, dpi=110)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
