"""The self-check's cases of linalg: the factorisations and solves on both
sides of LU's panels and the inverse's strips, least squares, ill-conditioned
and singular matrices, and the norms.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Iterable, Sequence

import numpy as np

import _Velmora as vm
from _Velmora import linalg
from velmora._selfcheck.battery import Case
from velmora._selfcheck.hashing import Hasher
from velmora._selfcheck.inputs import (
    SQUARE_SIZES,
    VECTOR_SIZES,
    matrix,
    special_matrix,
    special_vector,
    vector,
    well_posed,
)


def cases() -> Iterable[Case]:
    def factorisations(h: Hasher, a: vm.Matrix, b: vm.Vector, inverse: bool = True) -> None:
        for function in (linalg.lu, linalg.det) + ((linalg.inv,) if inverse else ()):
            h.record(function, a)
        h.record(linalg.solve, a, b)
        h.record(linalg.gauss_jordan, a, b)

    def square(sizes: Sequence[int]) -> Callable[[Hasher], None]:
        def run(h: Hasher) -> None:
            for n in sizes:
                factorisations(h, well_posed(n, n * 17), vector(n, n * 19))

        return run

    def large(h: Hasher) -> None:
        factorisations(h, well_posed(600, 5), vector(600, 6), inverse=False)
        factorisations(h, well_posed(257, 9), vector(257, 10))
        factorisations(h, well_posed(400, 7), vector(400, 8))

    def wide(h: Hasher) -> None:
        # LU's widest panels (256 columns) from n = 1536, the inverse's wide
        # strips from n = 768.
        h.record(linalg.lu, well_posed(1536, 11))
        h.record(linalg.inv, well_posed(768, 12))

    def least_squares(h: Hasher) -> None:
        for m, n in [(1, 1), (5, 3), (20, 7), (60, 49), (150, 33), (1200, 200), (3, 5)]:
            h.record(linalg.lstsq, matrix(m, n, m * 3 + n), vector(m, m + n))

    def hilbert(h: Hasher) -> None:
        for n in (4, 8, 10, 12, 13):
            a = vm.Matrix([[1.0 / (i + j + 1) for j in range(n)] for i in range(n)])
            b = vm.Vector(n, 1.0)
            factorisations(h, a, b)
            h.record(linalg.lstsq, a, b)

    def singular(h: Hasher) -> None:
        for n in (2, 5, 49, 97):
            duplicate = well_posed(n, n).numpy()
            duplicate[n - 1] = duplicate[0]
            zero_column = well_posed(n, n + 1).numpy()
            zero_column[:, n // 2] = 0.0
            tiny = np.eye(n)
            tiny[n - 1, n - 1] = 9e-16 if n % 2 == 0 else 1.1e-15  # either side of the pivot threshold
            for a in (duplicate, zero_column, tiny):
                factorisations(h, vm.Matrix(a), vm.Vector(n, 1.0))
        h.record(linalg.det, vm.Matrix(2, 3))
        h.record(linalg.lstsq, vm.Matrix(4, 2, 1.0), vm.Vector(4, 1.0))
        h.record(linalg.det, vm.Matrix(3, 3, [1e300, 1e300, 0, 0, 1e300, 1e300, 1e300, 0, 1e300]))
        h.record(linalg.solve, vm.Matrix(2, 2, [math.nan, 1, 1, 1]), vm.Vector(2, 1.0))

    def norms(h: Hasher) -> None:
        for n in VECTOR_SIZES:
            h.record(linalg.norm, vector(n, n + 9000))
        h.record(linalg.norm, special_vector())
        for r, c in [(0, 0), (1, 1), (7, 9), (100, 3)]:
            h.record(linalg.norm_frobenius, matrix(r, c, r + c))
        h.record(linalg.norm_frobenius, special_matrix())

    for group, sizes in SQUARE_SIZES.items():
        yield Case(f"linalg.square.{group}", square(sizes))
    yield Case("linalg.square.large", large)
    yield Case("linalg.wide", wide, large=True)
    yield Case("linalg.lstsq", least_squares)
    yield Case("linalg.hilbert", hilbert)
    yield Case("linalg.singular", singular)
    yield Case("linalg.norms", norms)
