"""The self-check's inputs: exact values, the same on every machine.

Random inputs are SplitMix64 integers scaled by 2^-52 (the C++ digest's
generator), so every one is exact; the sizes sit on both sides of every
blocking edge of the kernels.
"""

from __future__ import annotations

import math
from typing import Any

import numpy as np

import _Velmora as vm


def uniform(n: int, seed: int) -> Any:
    """n doubles in [-1, 1), exact multiples of 2^-52: SplitMix64 from seed, as tests/digest draws them."""
    state = np.uint64(seed) + np.arange(1, n + 1, dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15)
    state = (state ^ (state >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    state = (state ^ (state >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    state = state ^ (state >> np.uint64(31))
    return (state >> np.uint64(11)).astype(np.int64).astype(np.float64) * 2.0**-52 - 1.0


def vector(n: int, seed: int) -> vm.Vector:
    return vm.Vector(uniform(n, seed))


def matrix(rows: int, cols: int, seed: int) -> vm.Matrix:
    return vm.Matrix(uniform(rows * cols, seed).reshape(rows, cols))


def well_posed(n: int, seed: int) -> vm.Matrix:
    """Random with the diagonal shifted by 0.25: pivoting has work to do, and LU succeeds."""
    a = uniform(n * n, seed).reshape(n, n)
    a[np.diag_indices(n)] += 0.25
    return vm.Matrix(a)


# Signed zeros, subnormals, the largest and smallest normal numbers, the
# infinities, NaN, and values whose four-decimal text form rounds at a tie.
SPECIAL = [0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e308, -1e308, math.inf, -math.inf, math.nan]
SPECIAL += [1.0, -1.0, 0.1, 1.0 / 3.0, 123456.789, -2.5e-310, 0.00005, 0.00015, -0.00005, 9.99995, 1e22]


def special_vector() -> vm.Vector:
    return vm.Vector(SPECIAL)


def special_matrix() -> vm.Matrix:
    return vm.Matrix(3, 7, SPECIAL)


# Vector lengths around the SIMD widths (2, 4, 8), two-vector unrolls and lanes.
VECTOR_SIZES = [0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 300, 1001]

# Matrix products (rows x shared x columns) on both sides of every edge of the
# kernels (src/kernels/blocking.hpp): the plain loop below about 12 x 12 x 12
# and the blocked kernel above; register tiles of 4, 6 and 8 rows by 4, 8 and
# 16 columns; blocks of 256 in the shared dimension, 96 rows and 2048 columns;
# operands read in place up to 2 x 256 x 256 doubles and packed above; and
# products large enough for the parallel kernels to split over threads.
PRODUCTS = {
    "small": [(1, 1, 1), (3, 3, 3), (5, 3, 2), (1, 300, 7), (7, 9, 11), (12, 12, 12), (13, 13, 13), (8, 27, 8)],
    "tiles": [(4, 4, 4), (6, 8, 8), (8, 16, 16), (9, 17, 17), (23, 40, 47), (24, 64, 48), (25, 33, 49)],
    "blocks": [(95, 255, 17), (96, 256, 16), (97, 257, 33), (128, 129, 130), (193, 300, 100), (256, 256, 256)],
    "panels": [(8, 8, 2050), (13, 600, 9), (300, 2, 300), (40, 30, 2100)],
    "large": [(257, 300, 260), (512, 512, 512), (130, 700, 2100)],
}

# Square sizes for the factorisations: LU's panels of 128 columns, eliminated
# by halves down to blocks of 16, row blocks of 96, the inverse's strips of 8,
# 12 and 16 right-hand sides by 2, 3 and 4 rows, and from about 100 up LU
# split over threads (the large case takes Gauss-Jordan's steps there too).
SQUARE_SIZES = {
    "small": [1, 2, 3, 5, 8, 13, 15, 16, 17],
    "blocks": [25, 31, 32, 33, 47, 48, 49, 63, 64, 65],
    "panels": [95, 96, 97, 127, 128, 129, 130],
}


def options(cls: type, **fields: Any) -> Any:
    record = cls()
    for name, value in fields.items():
        setattr(record, name, value)
    return record
