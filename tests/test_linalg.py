"""Tests of the linalg submodule: LU, solve, det, inv, lstsq, Gauss-Jordan and the norms."""

import gc
import math
import weakref

import numpy as np
import pytest
import scipy.linalg
from support import ikj_product, mat, model_gauss_jordan, model_lu, model_solve, model_transposed_product, to_list, vec

import _Velmora as vm

la = vm.linalg

SINGULAR = "matrix is singular (pivot ~ 0)"


# ---------------------------------------------------------------------------
# Helpers


def reference_lstsq(a, b):
    """The normal equations formed in order (A^T A as the i-k-j product, A^T b with one fused
    multiply-add per row), then the plain solve."""
    a = np.asarray(a, dtype=float)
    return model_solve(ikj_product(a.T, a), model_transposed_product(a, b)).tolist()


def random_rows(rng, rows, cols):
    return rng.standard_normal((rows, cols)).tolist()


def well_conditioned(rng, n):
    """A random n x n matrix made diagonally heavy, so its condition number is small."""
    return (rng.standard_normal((n, n)) + n * np.eye(n)).tolist()


def permuted_heavy(rng, n):
    """A well-conditioned matrix whose rows are shuffled, so pivoting must exchange rows."""
    rows = np.array(well_conditioned(rng, n))
    return rows[rng.permutation(n)].tolist()


def snapshot(x):
    """Everything observable about a Matrix or Vector, for unchanged-argument checks."""
    if isinstance(x, vm.Matrix):
        return x.shape(), to_list(x)
    return list(x)


def nan_equal(a, b):
    return all((x == y) or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b, strict=True))


# ---------------------------------------------------------------------------
# Arguments (registration order and docstrings: test_module.py)


@pytest.mark.parametrize(
    "call",
    [
        lambda: la.lu(arg0=mat([[1]])),
        lambda: la.solve(mat([[1]]), arg1=vec(1)),
        lambda: la.det(A=mat([[1]])),
        lambda: la.inv(A=mat([[1]])),
        lambda: la.lstsq(mat([[1]]), b=vec(1)),
        lambda: la.gauss_jordan(mat([[1]]), b=vec(1)),
        lambda: la.norm(v=vec(1)),
        lambda: la.norm_frobenius(M=mat([[1]])),
    ],
    ids=["lu", "solve", "det", "inv", "lstsq", "gauss_jordan", "norm", "norm_frobenius"],
)
def test_arguments_are_positional_only(call):
    with pytest.raises(TypeError):
        call()


# ---------------------------------------------------------------------------
# LU: known factors, pivoting and sign


@pytest.mark.parametrize(
    "a, L, U, perm, sign",
    [
        ([], [], [], [], 1),
        ([[4.0]], [[1.0]], [[4.0]], [0], 1),
        ([[0, 1], [1, 0]], [[1, 0], [0, 1]], [[1, 0], [0, 1]], [1, 0], -1),
        # a tie in magnitude keeps the first row: no exchange
        ([[1, 2], [-1, 3]], [[1, 0], [-1, 1]], [[1, 2], [0, 5]], [0, 1], 1),
        # two exchanges cancel in the sign
        ([[0, 0, 1], [1, 0, 0], [0, 1, 0]], np.eye(3).tolist(), np.eye(3).tolist(), [1, 2, 0], 1),
        ([[0, 1, 0], [1, 0, 0], [0, 0, 1]], np.eye(3).tolist(), np.eye(3).tolist(), [1, 0, 2], -1),
    ],
    ids=["empty", "1x1", "swap", "tie-keeps-first", "two-exchanges", "one-exchange"],
)
def test_lu_known_factors(a, L, U, perm, sign):
    r = la.lu(mat(a))
    assert to_list(r.L) == L
    assert to_list(r.U) == U
    assert r.perm == perm
    assert r.sign == sign


def test_lu_moves_only_earlier_multipliers_when_exchanging_rows():
    # Column 1 exchanges rows 1 and 2 after column 0 stored multipliers in both.
    r = la.lu(mat([[4, 1, 1], [2, 1, 5], [1, 3, 2]]))
    assert r.perm == [0, 2, 1]
    assert r.sign == -1
    L = to_list(r.L)
    assert [L[0], L[1][1:], L[2][2:]] == [[1, 0, 0], [1, 0], [1]]
    assert L[1][0] == 0.25 and L[2][0] == 0.5


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_lu_matches_reference_bit_for_bit(seed):
    a = permuted_heavy(np.random.default_rng(seed), 6)
    L, U, perm, sign = model_lu(a)
    r = la.lu(mat(a))
    assert to_list(r.L) == L.tolist()
    assert to_list(r.U) == U.tolist()
    assert (r.perm, r.sign) == (perm, sign)


@pytest.mark.parametrize("seed", [10, 11])
def test_lu_triangular_structure_is_exact(seed):
    n = 8
    r = la.lu(mat(random_rows(np.random.default_rng(seed), n, n)))
    L, U = np.array(to_list(r.L)), np.array(to_list(r.U))
    assert np.all(np.diag(L) == 1.0)
    assert np.all(np.triu(L, 1) == 0.0)
    assert np.all(np.tril(U, -1) == 0.0)
    assert sorted(r.perm) == list(range(n))


@pytest.mark.parametrize("n", [5, 30, 80])
def test_lu_reconstructs_permuted_matrix(n):
    a = np.random.default_rng(n).standard_normal((n, n))
    r = la.lu(mat(a.tolist()))
    L, U = np.array(to_list(r.L)), np.array(to_list(r.U))
    residual = np.linalg.norm(a[r.perm] - L @ U) / np.linalg.norm(a)
    assert residual < 10 * n * np.finfo(float).eps


def test_lu_agrees_with_scipy():
    a = np.random.default_rng(7).standard_normal((10, 10))
    P, L, U = scipy.linalg.lu(a)
    r = la.lu(mat(a.tolist()))
    assert r.perm == list(np.argmax(P, axis=0))
    np.testing.assert_allclose(to_list(r.L), L, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(to_list(r.U), U, rtol=1e-12, atol=1e-12)
    assert r.sign == round(np.linalg.det(P))


# ---------------------------------------------------------------------------
# LU: failures and the absolute threshold


def test_lu_rejects_non_square():
    with pytest.raises(ValueError, match=r"^LU decomposition requires square matrices$"):
        la.lu(vm.Matrix(2, 3))


@pytest.mark.parametrize(
    "a",
    [
        [[0.0]],
        [[1e-16]],
        [[1e-16, 0], [0, 1e-16]],
        [[1, 2], [2, 4]],
        [[1, 0], [0, 1e-16]],  # the last column is tested too
    ],
    ids=["zero", "tiny-1x1", "tiny-identity", "rank-deficient", "last-column"],
)
def test_lu_rejects_pivot_below_threshold(a):
    with pytest.raises(RuntimeError, match=r"^matrix is singular \(pivot ~ 0\)$"):
        la.lu(mat(a))


def test_lu_threshold_is_absolute():
    # A pivot equal to the threshold passes, whatever the scale of the matrix.
    r = la.lu(mat([[1e-15, 0], [0, 1e-15]]))
    assert to_list(r.U) == [[1e-15, 0], [0, 1e-15]]
    # A perfectly conditioned but tiny matrix still fails.
    with pytest.raises(RuntimeError, match=r"^matrix is singular"):
        la.lu(mat([[9e-16, 0], [0, 1]]))


# ---------------------------------------------------------------------------
# LUResult record


def test_lu_result_has_no_constructor():
    with pytest.raises(TypeError):
        la.LUResult()


@pytest.mark.parametrize("name", ["L", "U", "perm", "sign"])
def test_lu_result_attributes_are_read_only(name):
    r = la.lu(mat([[2, 1], [1, 3]]))
    with pytest.raises(AttributeError):
        setattr(r, name, getattr(r, name))


def test_lu_result_perm_is_a_new_list_each_read():
    r = la.lu(mat([[0, 1], [1, 0]]))
    first = r.perm
    assert first == r.perm and first is not r.perm
    first.append(7)
    first[0] = 5
    assert r.perm == [1, 0]


@pytest.mark.parametrize("name", ["L", "U"])
def test_lu_result_factors_are_references_into_the_record(name):
    r = la.lu(mat([[2, 1], [1, 3]]))
    getattr(r, name)[0, 1] = 42.0
    assert getattr(r, name)[0, 1] == 42.0


@pytest.mark.parametrize("name", ["L", "U"])
def test_lu_result_factor_keeps_record_alive(name):
    r = la.lu(mat([[2, 1], [1, 3]]))
    expected = to_list(getattr(r, name))
    factor = getattr(r, name)
    record = weakref.ref(r)
    del r
    gc.collect()
    assert record() is not None
    assert to_list(factor) == expected
    del factor
    gc.collect()
    assert record() is None


# ---------------------------------------------------------------------------
# solve


def test_solve_small_system():
    x = la.solve(mat([[2, 1], [1, 3]]), vec(3, 5))
    assert list(x) == pytest.approx([0.8, 1.4], rel=1e-15)


def test_solve_permutes_right_hand_side():
    assert list(la.solve(mat([[0, 2], [3, 1]]), vec(2, 4))) == [1.0, 1.0]


def test_solve_empty_system():
    assert len(la.solve(vm.Matrix(0, 0), vec())) == 0


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_solve_matches_reference_bit_for_bit(seed):
    rng = np.random.default_rng(seed)
    a = permuted_heavy(rng, 6)
    b = rng.standard_normal(6).tolist()
    assert list(la.solve(mat(a), vec(*b))) == model_solve(a, b).tolist()


@pytest.mark.parametrize("n", [3, 20, 60])
def test_solve_agrees_with_numpy(n):
    rng = np.random.default_rng(100 + n)
    a, b = well_conditioned(rng, n), rng.standard_normal(n)
    np.testing.assert_allclose(list(la.solve(mat(a), vec(*b))), np.linalg.solve(a, b), rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize(
    "a, b, exc, message",
    [
        (vm.Matrix(2, 3), vec(1, 2), ValueError, "solving requires square matrices"),
        (vm.Matrix(2, 3), vec(1, 2, 3), ValueError, "solving requires square matrices"),
        (vm.Matrix.eye(3), vec(1, 2), ValueError, "argument size mismatch"),
        # the size test comes before the factorisation
        (vm.Matrix(3, 3), vec(1, 2), ValueError, "argument size mismatch"),
        (mat([[1, 2], [2, 4]]), vec(1, 2), RuntimeError, SINGULAR),
    ],
    ids=["not-square", "not-square-matching-size", "size", "size-before-singular", "singular"],
)
def test_solve_errors_in_order(a, b, exc, message):
    with pytest.raises(exc) as info:
        la.solve(a, b)
    assert str(info.value) == message


# ---------------------------------------------------------------------------
# det


@pytest.mark.parametrize(
    "a, expected",
    [
        ([], 1.0),
        ([[0, 1], [1, 0]], -1.0),
        (np.eye(4).tolist(), 1.0),
        ([[2, 1], [1, 3]], 5.0),
    ],
    ids=["empty", "one-exchange", "identity", "2x2"],
)
def test_det_known_values(a, expected):
    assert la.det(mat(a)) == expected


@pytest.mark.parametrize(
    "a",
    [[[1, 2], [2, 4]], [[1e-16, 0], [0, 1e-16]], [[0.0]]],
    ids=["rank-deficient", "below-threshold", "zero"],
)
def test_det_of_singular_matrix_is_positive_zero(a):
    d = la.det(mat(a))
    assert d == 0.0 and math.copysign(1.0, d) == 1.0


@pytest.mark.parametrize("seed", [4, 5])
def test_det_is_sign_times_diagonal_product_in_order(seed):
    a = mat(random_rows(np.random.default_rng(seed), 7, 7))
    r = la.lu(a)
    d = float(r.sign)
    for i in range(7):
        d = d * r.U[i, i]
    assert la.det(a) == d


@pytest.mark.parametrize("n", [3, 12, 40])
def test_det_agrees_with_numpy(n):
    a = np.random.default_rng(200 + n).standard_normal((n, n))
    assert la.det(mat(a.tolist())) == pytest.approx(np.linalg.det(a), rel=1e-10)


def test_det_rejects_non_square_before_factorising():
    with pytest.raises(ValueError) as info:
        la.det(vm.Matrix(2, 3))
    assert str(info.value) == "argument requires sqaure matrix"


def test_det_overflows_without_scaling():
    assert la.det(vm.Matrix.eye(4) * 1e100) == math.inf


# ---------------------------------------------------------------------------
# inv


def test_inv_small_matrix():
    result = to_list(la.inv(mat([[2, 1], [1, 3]])))
    np.testing.assert_allclose(result, [[0.6, -0.2], [-0.2, 0.4]], rtol=1e-15)


def test_inv_empty_matrix():
    assert la.inv(vm.Matrix(0, 0)).shape() == (0, 0)


@pytest.mark.parametrize(
    "a",
    [
        [[2, 1], [1, 3]],
        [[0, 2], [3, 1]],
        permuted_heavy(np.random.default_rng(6), 7),
        random_rows(np.random.default_rng(8), 9, 9),
    ],
    ids=["2x2", "pivoting-2x2", "permuted-7x7", "random-9x9"],
)
def test_inv_columns_equal_solve_bit_for_bit(a):
    A = mat(a)
    R = la.inv(A)
    n = len(a)
    for i in range(n):
        e = vm.Vector(n)
        e[i] = 1.0
        assert R.col(i) == list(la.solve(A, e))


@pytest.mark.parametrize("n", [4, 25])
def test_inv_agrees_with_numpy(n):
    a = well_conditioned(np.random.default_rng(300 + n), n)
    np.testing.assert_allclose(to_list(la.inv(mat(a))), np.linalg.inv(a), rtol=1e-12, atol=1e-13)


@pytest.mark.parametrize(
    "a, exc, message",
    [
        (vm.Matrix(3, 2), ValueError, "inverse required square matrix"),
        (mat([[1, 2], [2, 4]]), RuntimeError, SINGULAR),
    ],
    ids=["not-square", "singular"],
)
def test_inv_errors(a, exc, message):
    with pytest.raises(exc) as info:
        la.inv(a)
    assert str(info.value) == message


# ---------------------------------------------------------------------------
# lstsq


def test_lstsq_overdetermined_fit():
    x = la.lstsq(mat([[1, 0], [0, 1], [1, 1]]), vec(1, 1, 0))
    assert list(x) == pytest.approx([1 / 3, 1 / 3], rel=1e-15)


@pytest.mark.parametrize("seed", [1, 2])
def test_lstsq_matches_reference_bit_for_bit(seed):
    rng = np.random.default_rng(seed)
    a = random_rows(rng, 7, 4)
    b = rng.standard_normal(7).tolist()
    assert list(la.lstsq(mat(a), vec(*b))) == reference_lstsq(a, b)


@pytest.mark.parametrize("shape", [(10, 3), (50, 8), (6, 6)])
def test_lstsq_agrees_with_numpy(shape):
    rng = np.random.default_rng(shape[0] * 100 + shape[1])
    a, b = rng.standard_normal(shape), rng.standard_normal(shape[0])
    expected = np.linalg.lstsq(a, b, rcond=None)[0]
    np.testing.assert_allclose(list(la.lstsq(mat(a.tolist()), vec(*b))), expected, rtol=1e-9, atol=1e-10)


def test_lstsq_square_system_agrees_with_solve():
    rng = np.random.default_rng(9)
    a, b = well_conditioned(rng, 5), rng.standard_normal(5).tolist()
    np.testing.assert_allclose(list(la.lstsq(mat(a), vec(*b))), list(la.solve(mat(a), vec(*b))), rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize(
    "a, b, exc, message",
    [
        ([[1, 2]], [3, 4], ValueError, "lstsq: A rows must match b size"),
        ([[1, 2]], [3], RuntimeError, SINGULAR),  # fewer rows than columns
        ([[1, 2], [2, 4], [3, 6]], [1, 2, 3], RuntimeError, SINGULAR),  # rank-deficient
    ],
    ids=["size", "underdetermined", "rank-deficient"],
)
def test_lstsq_errors(a, b, exc, message):
    with pytest.raises(exc) as info:
        la.lstsq(mat(a), vec(*b))
    assert str(info.value) == message


# ---------------------------------------------------------------------------
# Gauss-Jordan


def test_gauss_jordan_exchanges_rows_for_zero_pivot():
    assert list(la.gauss_jordan(mat([[0, 2], [3, 1]]), vec(2, 4))) == [1.0, 1.0]


def test_gauss_jordan_empty_system():
    assert len(la.gauss_jordan(vm.Matrix(0, 0), vec())) == 0


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_gauss_jordan_matches_reference_bit_for_bit(seed):
    rng = np.random.default_rng(seed)
    a = permuted_heavy(rng, 6)
    b = rng.standard_normal(6).tolist()
    assert list(la.gauss_jordan(mat(a), vec(*b))) == model_gauss_jordan(a, b).tolist()


def test_gauss_jordan_tie_keeps_first_row():
    rng = np.random.default_rng(13)
    a = random_rows(rng, 4, 4)
    for i, lead in enumerate([-2.0, 1.0, 2.0, 2.0]):
        a[i][0] = lead
    b = rng.standard_normal(4).tolist()
    assert list(la.gauss_jordan(mat(a), vec(*b))) == model_gauss_jordan(a, b).tolist()


@pytest.mark.parametrize("n", [3, 30])
def test_gauss_jordan_agrees_with_numpy(n):
    rng = np.random.default_rng(400 + n)
    a, b = well_conditioned(rng, n), rng.standard_normal(n)
    np.testing.assert_allclose(list(la.gauss_jordan(mat(a), vec(*b))), np.linalg.solve(a, b), rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize(
    "a, b, exc, message",
    [
        (vm.Matrix(2, 3), vec(1, 2), ValueError, "gauss_jordan: bad shape"),
        (vm.Matrix.eye(2), vec(1, 2, 3), ValueError, "gauss_jordan: bad shape"),
        (mat([[1, 2], [2, 4]]), vec(1, 2), RuntimeError, "Singular matrix in Gauss-Jordan"),
        (mat([[1e-16, 0], [0, 1]]), vec(1, 2), RuntimeError, "Singular matrix in Gauss-Jordan"),
    ],
    ids=["not-square", "size", "singular", "below-threshold"],
)
def test_gauss_jordan_errors(a, b, exc, message):
    with pytest.raises(exc) as info:
        la.gauss_jordan(a, b)
    assert str(info.value) == message


# ---------------------------------------------------------------------------
# Arguments are never changed


def _well_posed():
    return mat([[0, 2, 1], [3, 1, 0], [1, 1, 4]]), vec(1, 2, 3)


def _singular():
    return mat([[1, 2, 3], [2, 4, 6], [1, 1, 1]]), vec(1, 2, 3)


@pytest.mark.parametrize("build", [_well_posed, _singular], ids=["succeeds", "fails"])
@pytest.mark.parametrize(
    "call",
    [
        lambda A, b: la.lu(A),
        lambda A, b: la.solve(A, b),
        lambda A, b: la.det(A),
        lambda A, b: la.inv(A),
        lambda A, b: la.lstsq(A, b),
        lambda A, b: la.gauss_jordan(A, b),
    ],
    ids=["lu", "solve", "det", "inv", "lstsq", "gauss_jordan"],
)
def test_arguments_are_unchanged(build, call):
    A, b = build()
    before = snapshot(A), snapshot(b)
    try:
        call(A, b)
    except RuntimeError:
        pass
    assert (snapshot(A), snapshot(b)) == before


# ---------------------------------------------------------------------------
# Non-finite input finishes without crashing


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize(
    "call, size",
    [
        (lambda A, b: to_list(la.lu(A).L) + to_list(la.lu(A).U), 6),
        (lambda A, b: list(la.solve(A, b)), 3),
        (lambda A, b: [la.det(A)], 1),
        (lambda A, b: to_list(la.inv(A)), 3),
        (lambda A, b: list(la.lstsq(A, b)), 3),
        (lambda A, b: list(la.gauss_jordan(A, b)), 3),
    ],
    ids=["lu", "solve", "det", "inv", "lstsq", "gauss_jordan"],
)
@pytest.mark.parametrize("position", [(0, 0), (2, 1)], ids=["pivot", "off-pivot"])
def test_non_finite_input_finishes(bad, call, size, position):
    A = mat([[4, 1, 0], [1, 3, 1], [0, 1, 2]])
    A[position] = bad
    try:
        values = call(A, vec(1, 2, 3))
    except RuntimeError as err:  # a non-finite entry may leave a zero pivot behind
        assert str(err) in (SINGULAR, "Singular matrix in Gauss-Jordan")
    else:
        assert len(values) == size


def test_nan_pivot_is_kept_and_propagates():
    r = la.lu(mat([[math.nan, 1], [1, 1]]))
    assert r.perm == [0, 1]
    assert math.isnan(r.U[0, 0]) and math.isnan(r.U[1, 1])
    assert nan_equal(list(la.solve(mat([[math.nan, 1], [1, 1]]), vec(1, 1))), [math.nan] * 2)


# ---------------------------------------------------------------------------
# Norms


@pytest.mark.parametrize(
    "v, expected", [([3, 4], 5.0), ([], 0.0), ([1e200, 1e200], math.inf)], ids=["3-4-5", "empty", "overflow"]
)
def test_norm_matches_method(v, expected):
    x = vec(*v)
    assert la.norm(x) == x.norm() == expected


@pytest.mark.parametrize("m, expected", [(mat([[1, 2], [2, 4]]), 5.0), (vm.Matrix(0, 3), 0.0)], ids=["2x2", "empty"])
def test_norm_frobenius_matches_method(m, expected):
    assert la.norm_frobenius(m) == m.norm_frobenius() == expected


def test_norms_agree_with_numpy():
    rng = np.random.default_rng(12)
    v, m = rng.standard_normal(17), rng.standard_normal((5, 7))
    assert la.norm(vec(*v)) == pytest.approx(np.linalg.norm(v), rel=1e-14)
    assert la.norm_frobenius(mat(m.tolist())) == pytest.approx(np.linalg.norm(m, "fro"), rel=1e-14)
