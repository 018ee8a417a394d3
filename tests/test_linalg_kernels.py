"""Bit-for-bit checks of the fast linalg kernels against the plain algorithms.

The fast paths (blocked, tiled and vectorised elimination, many right-hand
sides at once) must give exactly the bits of the plain loops: every element
with the same operations in the same order. The oracles here are models of
those plain loops in NumPy with an exact fused multiply-add (support.py), or
contracts between library functions (column i of inv(A) is solve(A, e_i)).
Sizes cover the edges of the blocking: a partial and a full panel of columns,
one more than a panel, partial register tiles and strips of right-hand sides.
"""

import numpy as np
import pytest
from support import (
    assert_same_bits,
    fma,
    fma_scalar,
    model_gauss_jordan,
    model_lu,
    model_solve,
    model_transposed_product,
)

import _Velmora as vm

la = vm.linalg

# Around the edges of every path's blocking as src/kernels/blocking.hpp sets
# it: LU's panels and the halves they are eliminated by, register tiles, blocks
# of rows, and the inverse's strips of right-hand sides in row tiles.
# VELMORA_ISA picks the path that runs; tests/cpp/test_kernels.cpp checks every
# path directly.
SIZES = [0, 1, 2, 7, 8, 9, 31, 32, 33, 47, 48, 49, 63, 64, 65, 96, 97, 100, 145, 257]


# ---------------------------------------------------------------------------
# Inputs


def random_matrix(n, seed, cols=None):
    """Normal entries: the pivot search exchanges rows at almost every step."""
    return np.random.default_rng(seed).standard_normal((n, n if cols is None else cols))


def integer_matrix(n, seed):
    """Small integers: exact products, exact zeros of both signs, and ties in the pivot search."""
    return np.random.default_rng(seed).integers(-3, 4, (n, n)).astype(float)


def diagonally_dominant_matrix(n, seed):
    """Pivots already on the diagonal, so no row moves (the other branch of every exchange)."""
    a = random_matrix(n, seed)
    return a + np.diag(np.full(n, 4.0 * n))


KINDS = {"normal": random_matrix, "integers": integer_matrix, "diagonally dominant": diagonally_dominant_matrix}


def factorable(kind, n, seed):
    """The first draw from seed on that the plain elimination can factor."""
    for s in range(seed, seed + 20):
        a = KINDS[kind](n, s)
        try:
            model_lu(a)
        except ArithmeticError:
            continue
        return a
    raise AssertionError("no factorable draw")


# ---------------------------------------------------------------------------
# The oracle itself


def test_exact_fma_model_matches_rational_arithmetic():
    rng = np.random.default_rng(0)
    a = rng.standard_normal(3000) * 2.0 ** rng.integers(-20, 20, 3000)
    b = rng.standard_normal(3000)
    c = np.concatenate(
        [
            rng.standard_normal(1000),
            -(a[1000:2000] * b[1000:2000]) * (1 + rng.integers(-4, 5, 1000) * 2.0**-52),  # cancellation
            (a[2000:] * b[2000:]) * 2.0**-53 * rng.integers(-3, 4, 1000),  # halfway cases
        ]
    )
    # Small integers, with -0.0 and +0.0 addends: exact zeros of both signs.
    ints = rng.integers(-3, 4, (3, 500)).astype(float)
    a = np.concatenate([a, ints[0], ints[0]])
    b = np.concatenate([b, ints[1], ints[1]])
    c = np.concatenate([c, ints[2], np.where(ints[2] > 0, 0.0, -0.0)])
    expected = [fma_scalar(float(x), float(y), float(z)) for x, y, z in zip(a, b, c)]
    assert_same_bits(fma(a, b, c), expected)


# ---------------------------------------------------------------------------
# lu, det


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("n", SIZES)
def test_lu_gives_the_bits_of_the_plain_elimination(n, kind):
    a = factorable(kind, n, seed=n)
    L, U, perm, sign = model_lu(a)
    r = la.lu(vm.Matrix(a))
    assert r.perm == perm
    assert r.sign == sign
    assert_same_bits(r.L.numpy(), L)
    assert_same_bits(r.U.numpy(), U)


@pytest.mark.parametrize("n", [2, 49, 100, 257])
def test_det_is_the_signed_product_of_the_pivots_in_order(n):
    a = random_matrix(n, seed=n) / np.sqrt(n)
    _, U, _, sign = model_lu(a)
    d = float(sign)
    for i in range(n):
        d = d * U[i, i]
    assert_same_bits(la.det(vm.Matrix(a)), d)


@pytest.mark.parametrize("column", [0, 47, 48, 60, 99])
def test_a_zero_column_after_the_first_panel_is_singular(column):
    a = random_matrix(100, seed=column)
    a[:, column] = 0.0
    M = vm.Matrix(a)
    with pytest.raises(RuntimeError, match=r"^matrix is singular \(pivot ~ 0\)$"):
        la.lu(M)
    assert la.det(M) == 0.0
    assert_same_bits(M.numpy(), a)


# ---------------------------------------------------------------------------
# solve, inv


@pytest.mark.parametrize("n", [1, 2, 7, 8, 9, 33, 49, 100, 145])
def test_solve_gives_the_bits_of_the_plain_substitutions(n):
    a = random_matrix(n, seed=n)
    b = np.random.default_rng(n + 1).standard_normal(n)
    assert_same_bits(la.solve(vm.Matrix(a), vm.Vector(b)).numpy(), model_solve(a, b))


@pytest.mark.parametrize("kind", ["normal", "integers"])
@pytest.mark.parametrize("n", SIZES)
def test_inverse_column_i_is_solve_of_e_i(n, kind):
    a = factorable(kind, n, seed=n + 7)
    M = vm.Matrix(a)
    inverse = la.inv(M).numpy()
    assert inverse.shape == (n, n)
    for i in range(n):
        e = np.zeros(n)
        e[i] = 1.0
        assert_same_bits(inverse[:, i], la.solve(M, vm.Vector(e)).numpy())


@pytest.mark.parametrize("n", [9, 33, 100])
def test_inverse_with_a_non_finite_multiplier_matches_solve(n):
    # Two infinities in one column make a multiplier inf / inf = NaN. The
    # inverse then takes the path that skips no term of the unit vectors'
    # leading zeros, and must still agree with solve. NaN payloads are not compared.
    a = random_matrix(n, seed=n)
    a[3, 2] = a[5, 2] = np.inf
    M = vm.Matrix(a)
    assert not np.isfinite(np.tril(la.lu(M).L.numpy(), -1)).all()
    inverse = la.inv(M).numpy()
    for i in range(n):
        e = np.zeros(n)
        e[i] = 1.0
        column = la.solve(M, vm.Vector(e)).numpy()
        nan = np.isnan(column)
        assert (np.isnan(inverse[:, i]) == nan).all()
        assert_same_bits(inverse[~nan, i], column[~nan])


# ---------------------------------------------------------------------------
# lstsq, gauss_jordan


@pytest.mark.parametrize(
    "shape", [(0, 0), (1, 1), (7, 2), (9, 8), (33, 7), (100, 9), (257, 33), (2000, 50)], ids=lambda s: f"{s[0]}x{s[1]}"
)
def test_lstsq_solves_the_normal_equations_formed_in_order(shape):
    m, n = shape
    a = random_matrix(m, seed=m + n, cols=n)
    b = np.random.default_rng(m).standard_normal(m)
    A = vm.Matrix(a)
    normal = A.T().matmul(A)
    expected = la.solve(normal, vm.Vector(model_transposed_product(a, b))).numpy()
    assert_same_bits(la.lstsq(A, vm.Vector(b)).numpy(), expected)


@pytest.mark.parametrize("kind", ["normal", "integers"])
@pytest.mark.parametrize("n", [0, 1, 2, 7, 8, 9, 33, 100])
def test_gauss_jordan_gives_the_bits_of_the_plain_elimination(n, kind):
    a = KINDS[kind](n, seed=n + 3)
    b = np.random.default_rng(n).standard_normal(n)
    try:
        expected = model_gauss_jordan(a, b)
    except ArithmeticError:
        pytest.skip("this draw is singular")
    assert_same_bits(la.gauss_jordan(vm.Matrix(a), vm.Vector(b)).numpy(), expected)
