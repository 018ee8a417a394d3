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


def splitmix64(n: int, seed: int) -> Any:
    """n SplitMix64 draws from seed, as uint64, as tests/digest draws them."""
    state = np.uint64(seed) + np.arange(1, n + 1, dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15)
    state = (state ^ (state >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    state = (state ^ (state >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    return state ^ (state >> np.uint64(31))


def uniform(n: int, seed: int) -> Any:
    """n doubles in [-1, 1), exact multiples of 2^-52: SplitMix64 from seed, as tests/digest draws them."""
    return (splitmix64(n, seed) >> np.uint64(11)).astype(np.int64).astype(np.float64) * 2.0**-52 - 1.0


def vector(n: int, seed: int) -> vm.Vector:
    return vm.Vector(uniform(n, seed))


def matrix(rows: int, cols: int, seed: int) -> vm.Matrix:
    return vm.Matrix(uniform(rows * cols, seed).reshape(rows, cols))


def spd(n: int, seed: int) -> vm.Matrix:
    """G·Gᵀ + n·I with G = matrix(n, n, seed): symmetric positive definite, by the library's own product."""
    g = matrix(n, n, seed)
    return g @ g.T() + vm.Matrix.eye(n) * float(n)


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


def binades(n: int, seed: int, lowest: int, highest: int, signs: tuple[int, ...] = (1, -1)) -> Any:
    """n doubles spread over every binade of a domain: the biased exponents lowest to highest
    (0: the subnormals) in turn, each sign in turn, the significands SplitMix64 draws from seed."""
    i = np.arange(n, dtype=np.uint64)
    span = np.uint64(highest - lowest + 1)
    exponent = np.uint64(lowest) + i % span
    negative = np.array([s < 0 for s in signs], dtype=np.uint64)[(i // span) % np.uint64(len(signs))]
    significand = splitmix64(n, seed) & np.uint64((1 << 52) - 1)
    bits = (negative << np.uint64(63)) | (exponent << np.uint64(52)) | significand
    return bits.view(np.float64)


def around(points: list[float], count: int) -> Any:
    """Each point and the count doubles on each side of it, consecutive, of the point's sign."""
    step = np.arange(-count, count + 1, dtype=np.int64)
    out = []
    for p in points:
        bits = np.array([abs(p)], dtype=np.float64).view(np.int64)[0] + step
        bits = bits[(bits >= 0) & (bits <= 0x7FF0000000000000)]
        out.append(np.copysign(bits.view(np.float64), p))
    return np.concatenate(out)


# The elementary functions of velmora.math: the biased exponents and signs of
# each one's domain (beyond it the result is 0, 1, an infinity or NaN), its edges
# (overflow and underflow thresholds, the points where its method changes),
# and arguments whose exact results lie nearest a midpoint between doubles,
# which take the accurate path (found with MPFR by tools/check_math.py --hard;
# hexadecimal floats).
MATH_DOMAINS = {
    "exp": (0, 1032, (1, -1)),
    "exp2": (0, 1033, (1, -1)),
    "expm1": (0, 1032, (1, -1)),
    "log": (0, 2046, (1,)),
    "log2": (0, 2046, (1,)),
    "log10": (0, 2046, (1,)),
    "log1p": (0, 2046, (1, -1)),
    "sinh": (0, 1032, (1, -1)),
    "cosh": (0, 1032, (1, -1)),
    "tanh": (0, 1030, (1, -1)),
    "cbrt": (0, 2046, (1, -1)),
    "sin": (0, 2046, (1, -1)),
    "cos": (0, 2046, (1, -1)),
    "tan": (0, 2046, (1, -1)),
    "atan": (0, 2046, (1, -1)),
}

MATH_EDGES = {
    "exp": [709.782712893384, -708.3964185322641, -745.1332191019411, -744.4400719213812, 2.0**-54],
    "exp2": [1024.0, -1022.0, -1074.0, -1075.0, 1.0, 0.5],
    "expm1": [709.782712893384, -37.5, -40.0, 2.0**-10, -(2.0**-10), 2.0**-54],
    "log": [1.0, 2.0, 0.5, 10.0, 2.0**-1022],
    "log2": [1.0, 2.0, 0.5, 10.0, 2.0**-1022],
    "log10": [1.0, 10.0, 100.0, 0.1, 2.0**-1022],
    "log1p": [-1.0 + 2.0**-53, 2.0**-54, -(2.0**-54), 1.0, 2.0**53],
    "sinh": [710.4758600739439, -710.4758600739439, 1.0, -1.0, 2.0**-26],
    "cosh": [710.4758600739439, -710.4758600739439, 1.0, 2.0**-26],
    "tanh": [19.06, 22.0, -22.0, 2.0**-27, 0.5],
    "cbrt": [1.0, 8.0, 2.0**-1074, 1.7976931348623157e308, -27.0],
    "sin": [1.5707963267948966, 3.141592653589793, 2.0**-26, 2.0**20, 1.7976931348623157e308],
    "cos": [1.5707963267948966, 3.141592653589793, 2.0**-27, 2.0**20, 1.7976931348623157e308],
    "tan": [1.5707963267948966, 3.141592653589793, 2.0**-27, 2.0**20, 1.7976931348623157e308],
    "atan": [1.0, -1.0, 2.0**-27, 2.0**53, 1.7976931348623157e308],
}

MATH_HARD = {
    "exp": "-0x1.0000000000000p-54 -0x1.fffffffffffffp-55 -0x1.74910d52d3052p+9 -0x1.74910d52d3051p+9",
    "exp2": "-0x1.0cc0000000000p+10 -0x1.0cc0000000001p+10 -0x1.0cbfffffffffep+10 -0x1.0cc0000000003p+10",
    "expm1": "0x1.87179687be6d6p-32 -0x1.a886a4a97d54ep-50 -0x1.ffffffffffb05p-11 -0x1.0000000000183p-10",
    "log": "0x1.ffffffffffffep-1 0x1.0000000000006p+0 0x1.fffffffffffd8p-1 0x1.000000000001cp+0",
    "log2": "0x1.39ee74a433480p-696 0x1.f67d0cabf6f62p-888 0x1.c42e8e8df9d9ap-1 0x1.79f97fe9f2731p+789",
    "log10": "0x1.3c35061f0ad3cp+291 0x1.9e5e82d8359abp-478 0x1.fffffeb650149p-1 0x1.55387a91494cfp+270",
    "log1p": "0x1.0000000000000p-53 -0x1.ffffc5678b8d0p-1 0x1.f933981e44c2ep+201 0x1.8b7c275e75a02p+1022",
    "sinh": "0x1.8f1768560e4f8p+8 -0x1.2ef5193f1eb80p-17 -0x1.ffffffffffa22p-1 -0x1.d35f65d440d9ap+8",
    "cosh": "-0x1.0000000000000p-26 0x1.ffffffffffffep-27 -0x1.0000000000001p-26 0x1.0000000000001p-26",
    "tanh": "-0x1.196de34fd26e0p+4 -0x1.23c9cfe7d4fd0p+0 -0x1.5df7d19a22801p+3 0x1.7506dd951fda8p-13",
    "cbrt": "-0x1.b1c0ff7521cb6p+68 -0x1.aaf61a7286e49p-228 -0x1.8273cb67b6385p+260 0x1.a71ab202f47e5p+54",
    "sin": "0x1.e2c371b66e00bp-10 0x1.b1393f3bcb25ap+882 0x1.bd51a65f7e33ep+733 0x1.43f68adf89391p+2 0x1.6ac5b262ca1ffp+849",
    "cos": "0x1.04acb3a943471p+3 0x1.349864e695422p-14 0x1.118979fc5ab6fp-18 0x1.a6e77c9121371p-21 0x1.6ac5b262ca1ffp+849",
    "tan": "0x1.29513371ecf1cp+10 0x1.45e7ea5a82bcbp-7 0x1.41724c0723899p-17 0x1.0ed36785cd55dp-7 0x1.6ac5b262ca1ffp+849",
    "atan": "0x1.f09caedc4a6c1p+1 0x1.b074062ca61bep-2 0x1.3da3f4c1a70b4p-12 0x1.00ce6758eea44p+3",
}


def math_arguments(name: str, n: int, seed: int) -> Any:
    """n doubles over every binade of the function's domain, then its edges with two
    neighbours on each side, its hard cases and the special values."""
    lowest, highest, signs = MATH_DOMAINS[name]
    hard = [float.fromhex(x) for x in MATH_HARD[name].split()]
    return np.concatenate([binades(n, seed, lowest, highest, signs), around(MATH_EDGES[name], 2), hard, SPECIAL])
