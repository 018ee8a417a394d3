"""The self-check's cases of linalg: the factorisations and solves on both
sides of LU's panels and the inverse's strips, least squares, ill-conditioned
and singular matrices, and the norms; velmora.linalg's Cholesky, triangular
solves, QR and least squares by QR across their blocks, and the symmetric
eigendecomposition, the SVD and what rests on them.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Iterable, Sequence

import numpy as np

import _Velmora as vm
from _Velmora import linalg
from velmora import linalg as factor
from velmora._selfcheck.battery import Case
from velmora._selfcheck.hashing import Hasher
from velmora._selfcheck.inputs import (
    SQUARE_SIZES,
    VECTOR_SIZES,
    matrix,
    spd,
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

    # velmora.linalg: Cholesky's panels of 96 and QR's blocks of 64 (by halves
    # down to 16), both split over threads from a few hundred rows.

    def cholesky(h: Hasher) -> None:
        for n in (1, 17, 97, 300):
            a = spd(n, n * 53)
            h.record(factor.cholesky, a)
            lower = factor.cholesky(a)
            h.record(factor.cho_solve, lower, vector(n, n * 59))
            h.record(factor.cho_solve, lower, matrix(n, 5, n * 61))
        h.record(factor.cholesky, matrix(40, 40, 3))
        h.record(factor.cholesky, matrix(2, 3, 4))

    def triangular(h: Hasher) -> None:
        t = spd(300, 7)
        h.record(lambda: factor.solve_triangular(t, matrix(300, 5, 8), lower=False, unit_diagonal=True))
        h.record(factor.solve_triangular, t, vector(300, 9))
        h.record(factor.lu_solve, linalg.lu(well_posed(300, 9)), matrix(300, 4, 10))
        h.record(factor.lu_solve, linalg.lu(well_posed(33, 11)), vector(33, 12))
        h.record(factor.solve_triangular, t, vector(299, 9))

    def qr(h: Hasher) -> None:
        h.record(factor.qr, matrix(400, 300, 11))
        h.record(factor.qr, matrix(130, 250, 12), "complete")
        h.record(factor.qr, matrix(65, 65, 13), "r")
        h.record(factor.qr, vm.Matrix(7, 5), "complete")
        h.record(factor.lstsq_qr, matrix(400, 300, 14), vector(400, 15))
        h.record(factor.lstsq_qr, matrix(97, 17, 16), matrix(97, 3, 17))
        deficient = matrix(90, 70, 18).numpy()
        deficient[:, 69] = deficient[:, 0]
        h.record(factor.lstsq_qr, vm.Matrix(deficient), vector(90, 19))
        h.record(factor.lstsq_qr, matrix(3, 5, 20), vector(3, 21))

    def eigh(h: Hasher) -> None:
        # The lower triangle is read: the matrices are not symmetric.
        for n in (1, 2, 5, 47, 48, 49, 97, 300):
            a = matrix(n, n, n * 67)
            h.record(factor.eigh, a)
            h.record(factor.eigvalsh, a)
        h.record(factor.eigh, vm.Matrix(5, 5))
        h.record(factor.eigh, matrix(2, 3, 1))
        below = matrix(6, 6, 2).numpy()
        below[4, 1] = math.nan
        h.record(factor.eigh, vm.Matrix(below))
        h.record(factor.eigvalsh, vm.Matrix(below.T))

    def svd(h: Hasher) -> None:
        for m, n in [(1, 1), (3, 2), (2, 3), (50, 30), (30, 50), (97, 48), (49, 145), (260, 200)]:
            a = matrix(m, n, m * 71 + n)
            h.record(factor.svd, a)
            h.record(factor.svd, a, True)
            h.record(factor.svdvals, a)
        infinite = matrix(4, 3, 5).numpy()
        infinite[2, 1] = math.inf
        h.record(factor.svd, vm.Matrix(infinite))

    def pseudo_inverse(h: Hasher) -> None:
        rank3 = matrix(20, 3, 6) @ matrix(3, 12, 7)
        for a in (matrix(9, 9, 4), matrix(12, 30, 5), rank3):
            h.record(factor.cond, a)
            h.record(factor.pinv, a)
            h.record(factor.pinv, a, 1e-6)
            h.record(factor.matrix_rank, a)
            h.record(factor.matrix_rank, a, 1e-3)
        h.record(factor.cond, vm.Matrix(3, 3))

    for group, sizes in SQUARE_SIZES.items():
        yield Case(f"linalg.square.{group}", square(sizes))
    yield Case("linalg.square.large", large)
    yield Case("linalg.wide", wide, large=True)
    yield Case("linalg.lstsq", least_squares)
    yield Case("linalg.hilbert", hilbert)
    yield Case("linalg.singular", singular)
    yield Case("linalg.norms", norms)
    yield Case("linalg.cholesky", cholesky)
    yield Case("linalg.triangular", triangular)
    yield Case("linalg.qr", qr)
    yield Case("linalg.eigh", eigh)
    yield Case("linalg.svd", svd)
    yield Case("linalg.pseudo_inverse", pseudo_inverse)
