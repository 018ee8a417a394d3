"""Bit-for-bit checks of the fast linalg kernels against the plain algorithms.

The fast paths (blocked, tiled and vectorised elimination, many right-hand
sides at once) must give exactly the bits of the plain loops: every element
with the same operations in the same order. The oracles here are models of
those plain loops in NumPy with an exact fused multiply-add, or contracts
between library functions (column i of inv(A) is solve(A, e_i)). Sizes cover
the edges of the blocking: a partial and a full panel of columns, one more
than a panel, partial register tiles and strips of right-hand sides.
"""

from fractions import Fraction

import numpy as np
import pytest

import _Velmora as vm

la = vm.linalg

# Around the edges of every path's blocking: panels of 48 or 64 columns,
# register tiles of up to 12 x 16, blocks of 96 rows and strips of 8 to 32
# right-hand sides in row tiles of 2 to 4. VELMORA_ISA picks the path that
# runs; tests/cpp/test_kernels.cpp checks every path directly.
SIZES = [0, 1, 2, 7, 8, 9, 31, 32, 33, 47, 48, 49, 63, 64, 65, 96, 97, 100, 145, 257]


# ---------------------------------------------------------------------------
# An exact fused multiply-add for NumPy arrays, valid without overflow or
# underflow: the product split exactly into two doubles (Dekker), the sum with
# the larger part exactly into two (Knuth), and the small parts added with
# rounding to odd before the one final rounding to nearest (Boldo and
# Melquiond), which makes the result a single correct rounding of a * b + c.

_SPLITTER = 2.0**27 + 1.0


def _split(a):
    t = _SPLITTER * a
    hi = t - (t - a)
    return hi, a - hi


def _two_sum(a, b):
    s = a + b
    bb = s - a
    return s, (a - (s - bb)) + (b - bb)


def _two_product(a, b):
    p = a * b
    ah, al = _split(a)
    bh, bl = _split(b)
    return p, ((ah * bh - p) + ah * bl + al * bh) + al * bl


def _add_round_to_odd(a, b):
    s, e = _two_sum(a, b)
    inexact_even = (e != 0) & ((s.view(np.int64) & 1) == 0)
    return np.where(inexact_even, np.nextafter(s, np.copysign(np.inf, e)), s)


def fma(a, b, c):
    """a * b + c rounded once, elementwise (finite values, no under- or overflow)."""
    a, b, c = np.broadcast_arrays(np.asarray(a, float), np.asarray(b, float), np.asarray(c, float))
    high, low = _two_product(a, b)
    big, small = _two_sum(c, high)
    r = big + _add_round_to_odd(small, low)
    # An exact zero takes the sign IEEE gives the sum of a zero product and c.
    product = a * b
    return np.where(r == 0, np.where((product == 0) & (c == 0), product + c, 0.0), r)


def fma_scalar(a, b, c):
    """a * b + c rounded once, for Python floats, by exact rational arithmetic."""
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        return (a * b) + c if a * b == 0 else 0.0  # the signs of zeros, as IEEE adds them
    return float(exact)


# ---------------------------------------------------------------------------
# Models of the plain algorithms, in their exact order of operations.


def model_lu(a):
    """Column-by-column elimination with first-largest pivoting; fused updates."""
    n = a.shape[0]
    U = a.copy()
    L = np.eye(n)
    perm, sign = list(range(n)), 1
    for j in range(n):
        p, best = j, abs(U[j, j])
        for k in range(j + 1, n):
            if abs(U[k, j]) > best:
                p, best = k, abs(U[k, j])
        if best < 1e-15:
            raise ArithmeticError(f"singular at column {j}")
        if p != j:
            U[[j, p]] = U[[p, j]]
            L[[j, p], :j] = L[[p, j], :j]
            perm[j], perm[p] = perm[p], perm[j]
            sign = -sign
        f = U[j + 1 :, j] / U[j, j]
        L[j + 1 :, j] = f
        U[j + 1 :, j] = 0.0
        U[j + 1 :, j + 1 :] = fma(-f[:, None], U[j, j + 1 :][None, :], U[j + 1 :, j + 1 :])
    return L, U, perm, sign


def model_solve(a, b):
    """Permuted right-hand side, then forward and back substitution, one fused
    multiply-add per term in increasing index order."""
    L, U, perm, _ = model_lu(a)
    n = len(b)
    y = [0.0] * n
    for i in range(n):
        s = float(b[perm[i]])
        for j in range(i):
            s = fma_scalar(-float(L[i, j]), y[j], s)
        y[i] = s / float(L[i, i])
    x = [0.0] * n
    for i in reversed(range(n)):
        s = y[i]
        for k in range(i + 1, n):
            s = fma_scalar(-float(U[i, k]), x[k], s)
        x[i] = s / float(U[i, i])
    return np.array(x)


def model_transposed_product(a, b):
    """g[i] accumulates A[j][i] * b[j] over the rows j in increasing order."""
    g = np.zeros(a.shape[1])
    for j in range(a.shape[0]):
        g = fma(a[j], b[j], g)
    return g


def model_gauss_jordan(a, b):
    n = a.shape[0]
    M = np.hstack([a, b[:, None]])
    for t in range(n):
        p = t
        for j in range(t + 1, n):
            if abs(M[j, t]) > abs(M[p, t]):
                p = j
        if abs(M[p, t]) < 1e-15:
            raise ArithmeticError(f"singular at column {t}")
        M[[t, p]] = M[[p, t]]
        M[t, t:] = M[t, t:] / M[t, t]
        others = np.arange(n) != t
        E = M[others, t].copy()  # each read once, before its row changes
        M[others, t:] = fma(-E[:, None], M[t, t:][None, :], M[others, t:])
    return M[:, n].copy()


# ---------------------------------------------------------------------------
# Helpers


def bits(x):
    """The exact bit patterns of an array of doubles."""
    return np.ascontiguousarray(x, dtype=np.float64).view(np.int64)


def assert_same_bits(ours, model):
    ours, model = np.asarray(ours, dtype=float), np.asarray(model, dtype=float)
    assert ours.shape == model.shape
    differ = bits(ours) != bits(model)
    assert not differ.any(), f"{differ.sum()} of {differ.size} elements differ, first at {np.argwhere(differ)[0]}"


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
