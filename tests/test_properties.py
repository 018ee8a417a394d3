"""Property-based tests against oracles.

Elementwise arithmetic is compared bit for bit with NumPy; sums, dot products,
norms, matrix products and matrix-vector products with plain Python loops in
the documented order (index order from 0.0, the i-k-j product), so those are
exact too. The factorisations and solvers, whose rounding differs from
LAPACK's, are compared with numpy.linalg within bounds scaled by the condition
number, and their structure (triangular factors, permutation, sign) exactly.
"""

import math
import os
import warnings

import numpy as np
import pytest

# Hypothesis imports this module only when it reports a failure, and one of its
# dependencies warns on import; with warnings as errors the report would become
# an INTERNALERROR instead of the failing example.
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import hypothesis.extra._patching  # noqa: F401
    except ImportError:
        pass

from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp
from support import first_extreme, ikj_product, ordered_dot, ordered_sum, same, same_all, to_list, values

import _Velmora as vm

la = vm.linalg
EPS = np.finfo(float).eps
ETA = np.finfo(float).smallest_subnormal  # the absolute error of an operation that underflows
SINGULAR = "matrix is singular (pivot ~ 0)"

# VELMORA_PROPERTY_EXAMPLES raises the number of examples for a longer search.
EXAMPLES = int(os.environ.get("VELMORA_PROPERTY_EXAMPLES", "120"))
PROPERTY = settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=[HealthCheck.too_slow])
SLOW_PROPERTY = settings(
    max_examples=max(EXAMPLES // 2, 1), deadline=None, suppress_health_check=[HealthCheck.too_slow]
)


# ---------------------------------------------------------------------------
# Doubles are compared exactly: same bits, except that any NaN matches any NaN
# (support.same and same_all).


def flat(m):
    return [x for row in to_list(m) for x in row]


# ---------------------------------------------------------------------------
# Strategies

any_double = st.floats(width=64)  # NaN, infinities, signed zeros, subnormals
finite = st.floats(allow_nan=False, allow_infinity=False)
moderate = st.floats(min_value=-1e3, max_value=1e3, allow_nan=False).filter(lambda x: x == 0 or abs(x) > 1e-300)
# small integers make exact singularity, ties in pivoting and cancellation likely
entry = st.one_of(st.integers(-4, 4).map(float), moderate)


@st.composite
def vector_pairs(draw, elements=any_double, max_size=12):
    n = draw(st.integers(0, max_size))
    a = draw(st.lists(elements, min_size=n, max_size=n))
    b = draw(st.lists(elements, min_size=n, max_size=n))
    return a, b


@st.composite
def matrices(draw, elements=any_double, max_side=7, rows=None, cols=None):
    p = draw(st.integers(0, max_side)) if rows is None else rows
    q = draw(st.integers(0, max_side)) if cols is None else cols
    data = draw(st.lists(elements, min_size=p * q, max_size=p * q))
    return p, q, data


@st.composite
def square(draw, elements=entry, min_side=1, max_side=7):
    n = draw(st.integers(min_side, max_side))
    data = draw(st.lists(elements, min_size=n * n, max_size=n * n))
    return np.array(data, dtype=float).reshape(n, n)


def as_matrix(a):
    a = np.asarray(a, dtype=float)
    return vm.Matrix(a.shape[0], a.shape[1], a.ravel().tolist())


def text_form(fmt, x):
    """fmt % x as Python writes it: the printf digits, and "nan" for every NaN whatever its sign."""
    return fmt % x


# ---------------------------------------------------------------------------
# Vector against NumPy and ordered loops


@PROPERTY
@given(vector_pairs())
def test_vector_sum_and_difference_match_numpy(pair):
    a, b = pair
    va, vb = vm.Vector(a), vm.Vector(b)
    with np.errstate(all="ignore"):
        assert same_all(values(va + vb), np.add(a, b))
        assert same_all(values(va - vb), np.subtract(a, b))
    assert same_all(values(va), a) and same_all(values(vb), b)


@PROPERTY
@given(st.lists(any_double, max_size=12), any_double)
def test_vector_scaling_matches_numpy(a, s):
    v = vm.Vector(a)
    with np.errstate(all="ignore"):
        expected = np.multiply(np.array(a, dtype=float), s)
    assert same_all(values(v * s), expected)
    assert same_all(values(s * v), expected)
    assert same_all(values(-v), np.negative(np.array(a, dtype=float)))


@PROPERTY
@given(st.lists(any_double, max_size=12), any_double)
def test_vector_division_multiplies_by_one_reciprocal(a, s):
    v = vm.Vector(a)
    if s == 0.0:
        with pytest.raises(ValueError, match="^division by zero$"):
            v / s
        return
    with np.errstate(all="ignore"):
        expected = np.multiply(np.array(a, dtype=float), 1.0 / s)
    assert same_all(values(v / s), expected)


@PROPERTY
@given(vector_pairs())
def test_vector_reductions_follow_index_order(pair):
    a, b = pair
    va, vb = vm.Vector(a), vm.Vector(b)
    assert same(va.dot(vb), ordered_dot(a, b))
    assert same(va.sum(), ordered_sum(a))
    assert same(va.norm(), math.sqrt(ordered_dot(a, a)) if not math.isnan(ordered_dot(a, a)) else math.nan)
    assert same(la.norm(va), va.norm())
    if a:
        assert same(va.mean(), ordered_sum(a) / len(a))
        assert same(va.max(), first_extreme(a, lambda x, best: best < x))
        assert same(va.min(), first_extreme(a, lambda x, best: x < best))
    else:
        for method in ("mean", "max", "min"):
            with pytest.raises(RuntimeError):
                getattr(va, method)()


@PROPERTY
@given(st.lists(any_double, max_size=8))
def test_vector_normalized_is_division_by_norm(a):
    v = vm.Vector(a)
    k = v.norm()
    if k < 1e-18:
        with pytest.raises(RuntimeError, match="^Cannot normalize zero vector$"):
            v.normalized()
    else:
        assert same_all(values(v.normalized()), values(v / k))


@PROPERTY
@given(st.lists(any_double, min_size=3, max_size=3), st.lists(any_double, min_size=3, max_size=3))
def test_vector_cross_product_formula(a, b):
    r = vm.Vector(a).cross(vm.Vector(b))
    expected = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    assert same_all(values(r), expected)


@PROPERTY
@given(st.lists(any_double, max_size=10))
def test_vector_text_form_is_four_decimals(a):
    text = "Vector([" + ", ".join(text_form("%.4f", x) for x in a) + "])"
    v = vm.Vector(a)
    assert repr(v) == str(v) == text


@PROPERTY
@given(st.lists(any_double, max_size=10), st.sampled_from(["square", "negate", "reciprocal"]))
def test_vector_apply_calls_once_per_element_in_order(a, name):
    f = {"square": lambda x: x * x, "negate": lambda x: -x, "reciprocal": lambda x: 1.0 / x if x else math.inf}[name]
    seen = []

    def recorded(x):
        seen.append(x)
        return f(x)

    r = vm.Vector(a).apply(recorded)
    assert same_all(seen, a)
    assert same_all(values(r), [f(x) for x in a])


# ---------------------------------------------------------------------------
# Matrix against NumPy and ordered loops


@PROPERTY
@given(st.data())
def test_matrix_elementwise_arithmetic_matches_numpy(data):
    p, q, a = data.draw(matrices())
    _, _, b = data.draw(matrices(rows=p, cols=q))
    s = data.draw(any_double)
    ma, mb = vm.Matrix(p, q, a), vm.Matrix(p, q, b)
    A, B = np.array(a, dtype=float), np.array(b, dtype=float)
    with np.errstate(all="ignore"):
        assert same_all(flat(ma + mb), A + B)
        assert same_all(flat(ma - mb), A - B)
        assert same_all(flat(ma * s), A * s)
        assert same_all(flat(s * ma), A * s)
        assert same_all(flat(ma / s), A * (1.0 / s) if s != 0 else A * (math.copysign(math.inf, s)))
        assert same_all(flat(-ma), -A)
    assert ma.shape() == (p, q)


@PROPERTY
@given(matrices())
def test_matrix_reductions_follow_storage_order(m):
    p, q, a = m
    M = vm.Matrix(p, q, a)
    assert same(M.sum(), ordered_sum(a))
    sq = ordered_dot(a, a)
    assert same(M.norm_frobenius(), math.sqrt(sq) if not math.isnan(sq) else math.nan)
    assert same(la.norm_frobenius(M), M.norm_frobenius())
    if a:
        assert same(M.max(), first_extreme(a, lambda x, best: best < x))
        assert same(M.min(), first_extreme(a, lambda x, best: x < best))


@PROPERTY
@given(matrices())
def test_matrix_transpose_rows_and_columns(m):
    p, q, a = m
    M = vm.Matrix(p, q, a)
    A = np.array(a, dtype=float).reshape(p, q)
    assert M.T().shape() == (q, p)
    assert same_all(flat(M.T()), A.T.ravel())
    for i in range(p):
        assert same_all(M.row(i), A[i])
    for j in range(q):
        assert same_all(M.col(j), A[:, j])


@PROPERTY
@given(st.data())
def test_matmul_is_the_ikj_loop_bit_for_bit(data):
    p, q, a = data.draw(matrices(max_side=6))
    _, q2, b = data.draw(matrices(max_side=6, rows=q))
    A, B = vm.Matrix(p, q, a), vm.Matrix(q, q2, b)
    expected = ikj_product(np.reshape(a, (p, q)), np.reshape(b, (q, q2))).ravel()
    assert same_all(flat(A.matmul(B)), expected)
    assert same_all(flat(A @ B), expected)
    assert (A @ B).shape() == (p, q2)


@PROPERTY
@given(st.data())
def test_matvec_is_the_row_loop_bit_for_bit(data):
    p, q, a = data.draw(matrices(max_side=8))
    x = data.draw(st.lists(any_double, min_size=q, max_size=q))
    y = vm.matvec(vm.Matrix(p, q, a), vm.Vector(x))
    assert same_all(values(y), [ordered_dot(a[i * q : (i + 1) * q], x) for i in range(p)])


@PROPERTY
@given(matrices(max_side=5))
def test_matrix_text_form_is_right_aligned_four_decimals(m):
    p, q, a = m
    lines = ["Matrix(%dx%d):" % (p, q)]
    for i in range(p):
        lines.append("  [" + ", ".join(text_form("%9.4f", x) for x in a[i * q : (i + 1) * q]) + "]")
    M = vm.Matrix(p, q, a)
    assert repr(M) == str(M) == "\n".join(lines) + "\n"


@PROPERTY
@given(st.lists(any_double, max_size=10))
def test_vector_as_column_and_row(a):
    v = vm.Vector(a)
    assert v.as_column().shape() == (len(a), 1) and same_all(flat(v.as_column()), a)
    assert v.as_row().shape() == (1, len(a)) and same_all(flat(v.as_row()), a)


# ---------------------------------------------------------------------------
# NumPy round trips through arrays of every layout

ARRAY_DTYPES = st.sampled_from(["<f8", ">f8", "<f4", "<f2", "<i1", "<i8", "<u8", "|b1", "<u2"])


def layouts(base):
    """Views of base (2-D) in every layout the boundary must read through its strides."""
    out = {
        "c-order": base,
        "fortran": np.asfortranarray(base),
        "transposed": base.T,
        "reversed": base[::-1, ::-1],
        "stepped": np.repeat(np.repeat(base, 2, axis=0), 3, axis=1)[::2, ::3],
        "read-only": base.copy(),
    }
    out["read-only"].flags.writeable = False
    if base.dtype == np.float64:
        raw = np.zeros(base.size * 8 + 1, dtype=np.uint8)  # misaligned by one byte
        view = raw[1:].view(np.float64)[: base.size].reshape(base.shape) if base.size else base
        view[...] = base
        out["misaligned"] = view
    if base.shape[0] > 0:
        out["broadcast-rows"] = np.broadcast_to(base[:1], base.shape)
    return out


@PROPERTY
@given(
    st.data(),
    ARRAY_DTYPES,
    st.tuples(st.integers(0, 5), st.integers(0, 5)),
)
def test_matrix_numpy_round_trip_for_every_layout(data, dtype, shape):
    base = data.draw(hnp.arrays(dtype, shape, elements=hnp.from_dtype(np.dtype(dtype), allow_nan=True)))
    for name, arr in layouts(base).items():
        expected = np.asarray(arr, dtype=np.float64)
        M = vm.Matrix(arr)
        out = M.numpy()
        assert out.dtype == np.float64 and out.shape == arr.shape, name
        assert out.flags.c_contiguous and out.flags.writeable and out.flags.owndata, name
        assert same_all(out.ravel(), expected.ravel()), name
        assert same_all(vm.Matrix(out).numpy().ravel(), out.ravel()), name
        if out.size:
            out.flat[0] = 12345.0  # the export is a copy
            assert not same(M.numpy().flat[0], 12345.0) or same(expected.flat[0], 12345.0)


@PROPERTY
@given(st.data(), ARRAY_DTYPES, st.integers(0, 9))
def test_vector_numpy_round_trip_for_every_layout(data, dtype, n):
    base = data.draw(hnp.arrays(dtype, (n, 2), elements=hnp.from_dtype(np.dtype(dtype), allow_nan=True)))
    # one column of each 2-D layout (one row of the transposed ones)
    views = {name: arr[:, 0] if arr.shape[0] == n else arr[0, :] for name, arr in layouts(base).items()}
    views["reversed-1d"] = base[::-1, 1]
    for name, arr in views.items():
        expected = np.asarray(arr, dtype=np.float64)
        v = vm.Vector(arr)
        out = v.numpy()
        assert out.dtype == np.float64 and out.shape == (n,), name
        assert out.flags.c_contiguous and out.flags.writeable and out.flags.owndata, name
        assert same_all(out, expected), name
        assert same_all(values(v), expected), name


@PROPERTY
@given(st.lists(st.lists(finite, min_size=2, max_size=2), max_size=5))
def test_nested_lists_convert_like_numpy(rows):
    expected = np.array(rows, dtype=np.float64).reshape(len(rows), 2)
    assert same_all(vm.Matrix(rows if rows else np.zeros((0, 2))).numpy().ravel(), expected.ravel())


# ---------------------------------------------------------------------------
# LU: exact structure, backward error within a small multiple of eps


def permutation_matrix(perm):
    n = len(perm)
    P = np.zeros((n, n))
    P[np.arange(n), perm] = 1.0
    return P


def parity(perm):
    perm, sign = list(perm), 1
    for i in range(len(perm)):
        while perm[i] != i:
            j = perm[i]
            perm[i], perm[j] = perm[j], perm[i]
            sign = -sign
    return sign


def factor_or_none(A):
    try:
        return la.lu(as_matrix(A))
    except RuntimeError as error:
        assert str(error) == SINGULAR
        return None


@PROPERTY
@given(square(max_side=8))
def test_lu_factors_have_exact_structure_and_small_backward_error(A):
    n = A.shape[0]
    r = factor_or_none(A)
    if r is None:
        # the same factorisation fails inside every function built on it
        assert la.det(as_matrix(A)) == 0.0
        for call in (lambda: la.solve(as_matrix(A), vm.Vector(n)), lambda: la.inv(as_matrix(A))):
            with pytest.raises(RuntimeError, match=r"^matrix is singular \(pivot ~ 0\)$"):
                call()
        return
    L, U = np.array(to_list(r.L)), np.array(to_list(r.U))
    assert sorted(r.perm) == list(range(n))
    assert r.sign == parity(r.perm)
    assert np.all(np.diag(L) == 1.0) and np.all(np.triu(L, 1) == 0.0)
    assert np.all(np.abs(L) <= 1.0)  # partial pivoting: no multiplier exceeds 1
    assert np.all(np.tril(U, -1) == 0.0) and not np.signbit(np.tril(U, -1)).any()
    assert np.all(np.abs(np.diag(U)) >= 1e-15)
    residual = np.abs(permutation_matrix(r.perm) @ A - L @ U)
    bound = 4 * n * (EPS * (np.abs(L) @ np.abs(U)) + ETA)
    assert np.all(residual <= bound)


@PROPERTY
@given(square(max_side=8))
def test_det_is_signed_product_of_pivots_and_agrees_with_numpy(A):
    r = factor_or_none(A)
    d = la.det(as_matrix(A))
    if r is None:
        assert same(d, 0.0)
        return
    expected = float(r.sign)
    for u in np.diag(np.array(to_list(r.U))):
        expected = expected * u
    assert same(d, expected)
    cond = np.linalg.cond(A)
    assume(cond < 1e10)
    n = A.shape[0]
    assert abs(d - np.linalg.det(A)) <= 16 * n * cond * EPS * abs(np.linalg.det(A)) + 1e-300


# ---------------------------------------------------------------------------
# Solvers against numpy.linalg, scaled by the condition number


def relative_error(x, reference):
    scale = max(np.linalg.norm(reference), np.finfo(float).tiny)
    return np.linalg.norm(np.asarray(x) - reference) / scale


@st.composite
def systems(draw, max_side=8):
    A = draw(square(max_side=max_side))
    b = draw(st.lists(entry, min_size=A.shape[0], max_size=A.shape[0]))
    return A, np.array(b, dtype=float)


@PROPERTY
@given(systems())
def test_solve_agrees_with_numpy_within_condition_number(system):
    A, b = system
    n = A.shape[0]
    try:
        x = np.array(values(la.solve(as_matrix(A), vm.Vector(b.tolist()))))
    except RuntimeError as error:
        assert str(error) == SINGULAR
        assert factor_or_none(A) is None
        return
    cond = np.linalg.cond(A)
    assume(cond < 1e10)
    assert relative_error(x, np.linalg.solve(A, b)) <= 16 * n * cond * EPS
    # backward stable: a small residual however ill-conditioned A is
    assert np.linalg.norm(b - A @ x, np.inf) <= 16 * n * (EPS * (np.abs(A) @ np.abs(x) + np.abs(b)).max() + ETA)


@SLOW_PROPERTY
@given(square(max_side=7))
def test_inv_agrees_with_numpy_and_its_columns_are_solves(A):
    n = A.shape[0]
    try:
        R = la.inv(as_matrix(A))
    except RuntimeError as error:
        assert str(error) == SINGULAR
        return
    inverse = np.array(to_list(R))
    for i in range(n):
        e = [0.0] * n
        e[i] = 1.0
        assert same_all(inverse[:, i], values(la.solve(as_matrix(A), vm.Vector(e))))
    cond = np.linalg.cond(A)
    assume(cond < 1e10)
    assert relative_error(inverse, np.linalg.inv(A)) <= 16 * n * cond * EPS


@PROPERTY
@given(systems())
def test_gauss_jordan_agrees_with_solve(system):
    A, b = system
    n = A.shape[0]
    cond = np.linalg.cond(A)
    try:
        x = np.array(values(la.gauss_jordan(as_matrix(A), vm.Vector(b.tolist()))))
    except RuntimeError as error:
        assert str(error) == "Singular matrix in Gauss-Jordan"
        assert factor_or_none(A) is None or cond > 1e12
        return
    try:
        reference = np.array(values(la.solve(as_matrix(A), vm.Vector(b.tolist()))))
    except RuntimeError:
        assert cond > 1e12  # only a nearly singular matrix divides the two
        return
    assume(cond < 1e10)
    assert relative_error(x, reference) <= 32 * n * cond * EPS


@st.composite
def tall_systems(draw, max_cols=5):
    n = draw(st.integers(1, max_cols))
    m = draw(st.integers(n, n + 4))
    data = draw(st.lists(entry, min_size=m * n, max_size=m * n))
    b = draw(st.lists(entry, min_size=m, max_size=m))
    return np.array(data, dtype=float).reshape(m, n), np.array(b, dtype=float)


@PROPERTY
@given(tall_systems())
def test_lstsq_agrees_with_numpy_within_squared_condition_number(system):
    A, b = system
    m, n = A.shape
    try:
        x = np.array(values(la.lstsq(as_matrix(A), vm.Vector(b.tolist()))))
    except RuntimeError as error:
        assert str(error) == SINGULAR
        assert np.linalg.cond(A.T @ A) > 1e6 or factor_or_none(A.T @ A) is None
        return
    cond = np.linalg.cond(A)
    assume(cond < 1e5)
    reference = np.linalg.lstsq(A, b, rcond=None)[0]
    residual = np.linalg.norm(b - A @ reference)
    scale = np.linalg.norm(reference) + cond * residual / max(np.linalg.norm(A, 2), np.finfo(float).tiny)
    assert np.linalg.norm(x - reference) <= 16 * (m + n) * cond**2 * EPS * scale + 1e-300
    # the normal equations hold to rounding
    normal = A.T @ (A @ x - b)
    assert np.linalg.norm(normal) <= 16 * (m + n) * EPS * np.linalg.norm(A) * (
        np.linalg.norm(A) * np.linalg.norm(x) + np.linalg.norm(b)
    )


@PROPERTY
@given(systems(max_side=6))
def test_solvers_leave_their_arguments_unchanged(system):
    A, b = system
    M, v = as_matrix(A), vm.Vector(b.tolist())
    before = (flat(M), values(v))
    for call in (la.lu, la.det, la.inv):
        try:
            call(M)
        except RuntimeError:
            pass
    for call in (la.solve, la.gauss_jordan, la.lstsq):
        try:
            call(M, v)
        except RuntimeError:
            pass
    assert same_all(flat(M), before[0]) and same_all(values(v), before[1])
