"""Principal components of a 500 x 20 data matrix with linalg.svd, checked with
linalg.eigh of the covariance matrix, and drawn.

Usage: python examples/principal_components.py [output directory]   (needs matplotlib: pip install ".[examples]")
Writes principal_components.png.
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
        "principal_components.py draws with matplotlib, which is not installed: "
        'pip install ".[examples]" in a clone of Velmora, or pip install matplotlib'
    )

SAMPLES, FEATURES, FACTORS = 500, 20, 3


def make_data(rng):
    """Three hidden factors seen through 20 noisy features, in three groups."""
    groups = rng.integers(0, 3, size=SAMPLES)
    centres = np.array([[3.0, 0.0, 0.0], [-1.5, 2.5, 0.0], [-1.5, -2.5, 1.0]])
    factors = centres[groups] + rng.normal(scale=0.7, size=(SAMPLES, FACTORS))
    loadings = rng.normal(size=(FACTORS, FEATURES))
    return factors @ loadings + rng.normal(scale=0.5, size=(SAMPLES, FEATURES)), groups


def main(out_dir):
    rng = np.random.default_rng(seed=20)
    data, groups = make_data(rng)
    centred = data - data.mean(axis=0)

    # The principal axes are the right singular vectors of the centred data;
    # the variance along axis i is s_i^2 / (n - 1).
    U, s, Vt = linalg.svd(centred)
    variance = s.numpy() ** 2 / (SAMPLES - 1)
    scores = U.numpy() * s.numpy()  # the data in the principal axes
    ratio = variance / variance.sum()
    print("explained variance ratio of the first five components:", np.round(ratio[:5], 4))

    # The same variances are the eigenvalues of the covariance matrix (ascending).
    covariance = vm.Matrix(centred.T @ centred / (SAMPLES - 1))
    w, V = linalg.eigh(covariance)
    print("largest difference from eigh of the covariance:", f"{np.max(np.abs(w.numpy()[::-1] - variance)):.1e}")
    # and its eigenvector of the largest eigenvalue is the first axis (up to sign).
    print("|cos| between the first axes of svd and eigh:", f"{abs(V.numpy()[:, -1] @ Vt.numpy()[0]):.12f}")
    print("largest difference from numpy.linalg.svd:", f"{np.max(np.abs(np.linalg.svd(centred)[1] - s.numpy())):.1e}")

    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4.2))
    left.bar(np.arange(1, FEATURES + 1), ratio, color="tab:blue")
    left.plot(np.arange(1, FEATURES + 1), np.cumsum(ratio), color="tab:red", marker="o", ms=3, label="cumulative")
    left.set(xlabel="component", ylabel="explained variance ratio", title="Scree plot (linalg.svd)")
    left.set_xticks(range(1, FEATURES + 1, 2))
    left.legend()
    left.grid(alpha=0.3)
    for g, colour in enumerate(["tab:blue", "tab:orange", "tab:green"]):
        chosen = groups == g
        right.scatter(scores[chosen, 0], scores[chosen, 1], s=10, alpha=0.7, color=colour, label=f"group {g}")
    right.set(xlabel="first component", ylabel="second component", title=f"{SAMPLES} samples, {FEATURES} features")
    right.legend()
    right.grid(alpha=0.3)
    fig.tight_layout()
    os.makedirs(out_dir, exist_ok=True)
    path = Path(out_dir) / "principal_components.png"
    fig.savefig(path, dpi=110)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
