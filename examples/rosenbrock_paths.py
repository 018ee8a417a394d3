"""Gradient descent, Adam, Newton and BFGS on the Rosenbrock function.

Usage: python examples/rosenbrock_paths.py [output directory]   (needs matplotlib: pip install ".[examples]")
Writes rosenbrock_paths.png: the path of each minimiser over the contours of
f(x, y) = (1 - x)^2 + 100 (y - x^2)^2, from the same start to the minimum (1, 1).
"""

import os
import sys
from pathlib import Path

import numpy as np

import velmora as vm
from velmora import optim

try:
    import matplotlib.pyplot as plt
except ModuleNotFoundError:
    sys.exit(
        "rosenbrock_paths.py draws with matplotlib, which is not installed: "
        'pip install ".[examples]" in a clone of Velmora, or pip install matplotlib'
    )

START = [-1.2, 1.0]


# Squares as products: ** would call the platform's pow (see docs/reproducible-models.md).
def rosenbrock(p):
    a, b = 1.0 - p[0], p[1] - p[0] * p[0]
    return a * a + 100.0 * (b * b)


def rosenbrock_grad(p):
    b = p[1] - p[0] * p[0]
    return vm.Vector([-2.0 * (1.0 - p[0]) - 400.0 * p[0] * b, 200.0 * b])


class PathRecorder:
    """A gradient callable that keeps every point it is evaluated at.

    Gradient descent, Adam and BFGS evaluate the gradient exactly once at each
    iterate, so these points are the path.
    """

    def __init__(self):
        self.points = []

    def __call__(self, p):
        self.points.append(p.numpy())
        return rosenbrock_grad(p)


def gradient_path(minimise, opts):
    recorder = PathRecorder()
    result = minimise(rosenbrock, recorder, vm.Vector(START), opts)
    return np.array(recorder.points + [result.x.numpy()]), result


def newton_path(opts):
    """Newton takes no gradient callable: rerun it with max_iter = 0, 1, 2, ...

    Each run is deterministic, so the k-th run stops at the k-th iterate.
    """
    result = optim.newton(rosenbrock, vm.Vector(START), opts)
    points = []
    for k in range(result.iterations + 1):
        partial = optim.NewtonOptions()
        partial.max_iter = k
        points.append(optim.newton(rosenbrock, vm.Vector(START), partial).x.numpy())
    return np.array(points), result


def main(out_dir):
    gd = optim.GDOptions()
    gd.lr, gd.max_iter = 1e-3, 20000
    adam = optim.AdamOptions()
    adam.lr, adam.max_iter = 0.02, 5000
    # label: (path and result, line style); gradient descent and Adam share the
    # valley floor, so the first is drawn wide underneath the second.
    runs = {
        "gradient descent (lr 1e-3)": (
            gradient_path(optim.gradient_descent, gd),
            dict(color="tab:blue", lw=5, alpha=0.5),
        ),
        "Adam (lr 0.02)": (gradient_path(optim.adam, adam), dict(color="tab:orange", lw=1.6, ls="--")),
        "Newton": (newton_path(optim.NewtonOptions()), dict(color="tab:red", lw=1.6)),
        "BFGS": (gradient_path(optim.bfgs, optim.BFGSOptions()), dict(color="tab:green", lw=1.6)),
    }

    xs, ys = np.meshgrid(np.linspace(-2.0, 2.0, 400), np.linspace(-3.5, 3.0, 600))
    zs = (1.0 - xs) ** 2 + 100.0 * (ys - xs**2) ** 2
    levels = np.logspace(-1.0, 4.0, 21)
    fig, ax = plt.subplots(figsize=(9, 9))
    ax.contourf(xs, ys, zs, levels=levels, norm="log", cmap="Blues_r", alpha=0.45)
    ax.contour(xs, ys, zs, levels=levels, colors="0.45", linewidths=0.5)
    for label, ((path, result), style) in runs.items():
        print(
            f"{label:27s} {result.iterations:6d} iterations, f = {result.f_val:.2e}, x = {result.x}, {result.message!r}"
        )
        ax.plot(path[:, 0], path[:, 1], label=f"{label}: {result.iterations} iterations", **style)
        if len(path) < 300:  # mark the iterates of the short paths
            ax.plot(path[:, 0], path[:, 1], "o", ms=3, color=style["color"])
    ax.plot(*START, "ks", ms=7, label="start")
    ax.plot(1.0, 1.0, "k*", ms=14, label="minimum (1, 1)")
    ax.set(
        xlim=(-2.0, 2.0),
        ylim=(-3.5, 3.0),
        xlabel="x",
        ylabel="y",
        title="Minimiser paths over the contours of the Rosenbrock function",
    )
    ax.legend(loc="upper left", fontsize=9)
    fig.tight_layout()
    os.makedirs(out_dir, exist_ok=True)
    path = Path(out_dir) / "rosenbrock_paths.png"
    fig.savefig(path, dpi=100)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
