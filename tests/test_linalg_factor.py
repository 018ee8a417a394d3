"""Cholesky, triangular and LU solves, Householder QR and least squares by QR
(velmora.linalg's own functions).

Accuracy is tested as LAPACK tests itself: scaled residual and orthogonality
ratios below a fixed threshold over a table of matrix kinds. Where the order of
operations is the plain recurrence's (Cholesky, the triangular solves, lu_solve),
the bits are compared with a model of that recurrence; QR's bits are compared
across kernel paths and thread counts, each in a child process of its own.
"""

import subprocess
import sys

import numpy as np
import pytest
from support import assert_same_bits, child_environment

import _Velmora
from velmora import Matrix, Vector, linalg

EPS = np.finfo(float).eps
THRESHOLD = 30.0


# ---------------------------------------------------------------- matrix kinds


def orthogonal(n, rng):
    q, r = np.linalg.qr(rng.standard_normal((n, n)))
    return q * np.sign(np.diag(r))


def general(kind, m, n, seed=0):
    """An m x n matrix of the kind: random, graded (condition 1e12), rank-deficient, zero."""
    rng = np.random.default_rng(seed)
    if kind == "random":
        return rng.standard_normal((m, n))
    if kind == "zero":
        return np.zeros((m, n))
    k = min(m, n)
    s = np.logspace(0, -12, k) if kind == "graded" else np.r_[np.ones(k - k // 2), np.zeros(k // 2)]
    return orthogonal(m, rng)[:, :k] @ np.diag(s) @ orthogonal(n, rng)[:k, :]


def spd(kind, n, seed=0):
    """A symmetric positive definite n x n matrix: random or graded (condition 1e12)."""
    rng = np.random.default_rng(seed)
    q = orthogonal(n, rng)
    w = rng.uniform(1.0, 10.0, n) if kind == "random" else np.logspace(0, -12, n)
    a = (q * w) @ q.T
    return (a + a.T) / 2


def ratio(residual, n, scale):
    """‖residual‖_F / (n·ε·scale), 0 for an exactly zero residual."""
    norm = np.linalg.norm(residual)
    return 0.0 if norm == 0 else norm / (max(n, 1) * EPS * scale)


SPD_CASES = [("random", 1), ("random", 7), ("random", 150), ("graded", 150), ("random", 300)]
SHAPES = [(1, 1), (7, 5), (150, 150), (300, 130), (70, 200)]
KINDS = ["random", "graded", "rank-deficient", "zero"]


# ---------------------------------------------------------------- models of the recurrences


def model_cholesky(a):
    """Column by column: a[i][j] minus l[i][k]·l[j][k] in increasing k (separate
    multiply and subtract), then the square root or the division."""
    a = np.asarray(a, dtype=float)
    n = a.shape[0]
    L = np.zeros((n, n))
    for j in range(n):
        s = a[j:, j].copy()
        for k in range(j):
            s = s - L[j:, k] * L[j, k]
        if not s[0] > 0:
            raise ArithmeticError(j)
        d = np.sqrt(s[0])
        L[j, j] = d
        L[j + 1 :, j] = s[1:] / d
    return L


def model_lower_solve(t, b, unit=False):
    x = np.array(b, dtype=float, copy=True)
    for i in range(len(x)):
        for j in range(i):
            x[i] = x[i] - t[i, j] * x[j]
        if not unit:
            x[i] = x[i] / t[i, i]
    return x


def model_upper_solve(t, b, unit=False):
    x = np.array(b, dtype=float, copy=True)
    n = len(x)
    for i in reversed(range(n)):
        for j in reversed(range(i + 1, n)):
            x[i] = x[i] - t[i, j] * x[j]
        if not unit:
            x[i] = x[i] / t[i, i]
    return x


# ---------------------------------------------------------------- Cholesky


@pytest.mark.parametrize(("kind", "n"), SPD_CASES, ids=[f"{k}-{n}" for k, n in SPD_CASES])
def test_cholesky_residual_ratio_and_exact_zeros(kind, n):
    a = spd(kind, n)
    L = linalg.cholesky(a).numpy()
    assert ratio(a - L @ L.T, n, np.linalg.norm(a)) < THRESHOLD
    assert np.all(np.triu(L, 1) == 0.0) and not np.signbit(np.triu(L, 1)).any()
    assert np.all(np.diag(L) > 0)


@pytest.mark.parametrize("n", [5, 129, 300])
def test_cholesky_is_the_plain_recurrence_bit_for_bit(n):
    # Past a panel (96 columns) and its halves down to 16: the blocking changes no bit.
    a = spd("random", n, seed=n)
    assert_same_bits(linalg.cholesky(a).numpy(), model_cholesky(a))


def test_cholesky_reads_only_the_lower_triangle():
    a = spd("random", 40)
    scribbled = np.tril(a) + np.triu(np.full_like(a, np.nan), 1)
    assert_same_bits(linalg.cholesky(scribbled).numpy(), linalg.cholesky(a).numpy())


@pytest.mark.parametrize(
    ("a", "column"),
    [
        ([[1.0, 2.0], [2.0, 1.0]], 1),
        ([[0.0]], 0),
        ([[-1.0, 0.0], [0.0, 1.0]], 0),
        (np.zeros((3, 3)), 0),
        ([[4.0, 2.0, 1.0], [2.0, 1.0, 0.0], [1.0, 0.0, 3.0]], 1),  # singular leading minor
        ([[1.0, 0.0], [np.nan, 1.0]], 1),
        ([[np.nan]], 0),
    ],
    ids=["indefinite", "zero-1x1", "negative", "zero", "singular-minor", "nan-below", "nan"],
)
def test_cholesky_names_the_first_column_that_is_not_positive_definite(a, column):
    with pytest.raises(RuntimeError) as info:
        linalg.cholesky(a)
    assert str(info.value) == f"cholesky: matrix is not positive definite (column {column})"


def test_cholesky_of_a_large_indefinite_matrix_fails_in_the_right_column():
    # The failure in a later panel, found after trailing updates.
    a = spd("random", 300)
    a[200:, 200:] -= 20.0 * np.eye(100)
    with pytest.raises(RuntimeError) as info:
        linalg.cholesky(a)
    with pytest.raises(ArithmeticError) as model:
        model_cholesky(a)
    assert str(info.value) == f"cholesky: matrix is not positive definite (column {model.value.args[0]})"


def test_cholesky_rejects_a_non_square_matrix_and_takes_an_empty_one():
    with pytest.raises(ValueError, match=r"^cholesky: the matrix must be square, not 2 x 3$"):
        linalg.cholesky(np.ones((2, 3)))
    empty = linalg.cholesky(Matrix(0, 0))
    assert (empty.rows(), empty.cols()) == (0, 0)


def test_cholesky_with_infinite_input_ends_promptly():
    L = linalg.cholesky([[np.inf, 0.0], [1.0, 1.0]]).numpy()
    assert L[0, 0] == np.inf and L[1, 0] == 0.0


# ---------------------------------------------------------------- triangular solves

SOLVE_CASES = [
    pytest.param(True, False, id="lower"),
    pytest.param(False, False, id="upper"),
    pytest.param(True, True, id="lower-unit"),
    pytest.param(False, True, id="upper-unit"),
]


def triangular(n, lower, seed=0):
    rng = np.random.default_rng(seed)
    t = rng.standard_normal((n, n)) + np.diag(rng.uniform(2.0, 4.0, n) * rng.choice([-1, 1], n))
    return np.tril(t) if lower else np.triu(t)


@pytest.mark.parametrize(("lower", "unit"), SOLVE_CASES)
def test_solve_triangular_is_the_plain_substitution_bit_for_bit(lower, unit):
    n = 150  # past two blocks of 64 rows
    t = triangular(n, lower)
    rng = np.random.default_rng(1)
    b, B = rng.standard_normal(n), rng.standard_normal((n, 9))
    # The other triangle and (with unit_diagonal) the diagonal are not read.
    other = np.triu(np.full((n, n), np.nan), 1) if lower else np.tril(np.full((n, n), np.nan), -1)
    given = np.where(np.isnan(other), other, t)
    if unit:
        np.fill_diagonal(given, np.nan)
    model = model_lower_solve if lower else model_upper_solve
    x = linalg.solve_triangular(given, b, lower=lower, unit_diagonal=unit)
    X = linalg.solve_triangular(Matrix(given), Matrix(B), lower=lower, unit_diagonal=unit)
    assert isinstance(x, Vector) and isinstance(X, Matrix)
    assert_same_bits(x.numpy(), model(t, b, unit))
    assert_same_bits(X.numpy(), model(t, B, unit))
    for c in range(9):  # each column is the Vector solve of that column
        column = linalg.solve_triangular(given, B[:, c], lower=lower, unit_diagonal=unit).numpy()
        assert_same_bits(X.numpy()[:, c], column)


@pytest.mark.parametrize(("lower", "unit"), SOLVE_CASES)
def test_solve_triangular_residual_ratio(lower, unit):
    n = 300
    t = triangular(n, lower, seed=3)
    if unit:
        np.fill_diagonal(t, 1.0)
    b = np.random.default_rng(4).standard_normal((n, 5))
    x = linalg.solve_triangular(t, b, lower=lower, unit_diagonal=unit).numpy()
    scale = np.linalg.norm(t) * np.linalg.norm(x)
    assert ratio(t @ x - b, n, scale) < THRESHOLD
    reference = __import__("scipy.linalg").linalg.solve_triangular(t, b, lower=lower, unit_diagonal=unit)
    assert np.allclose(x, reference, rtol=1e-10, atol=1e-12)


def test_solve_triangular_with_a_zero_on_the_diagonal_gives_infinities_not_an_error():
    x = linalg.solve_triangular([[0.0, 0.0], [1.0, 1.0]], [1.0, 1.0]).numpy()
    assert x[0] == np.inf and np.isnan(x[1]) or np.isinf(x[1])


@pytest.mark.parametrize(
    ("function", "name"),
    [
        (lambda t, b: linalg.solve_triangular(t, b), "solve_triangular"),
        (lambda t, b: linalg.cho_solve(t, b), "cho_solve"),
    ],
    ids=["solve_triangular", "cho_solve"],
)
def test_triangular_solves_check_shapes(function, name):
    with pytest.raises(ValueError, match=rf"^{name}: the matrix must be square, not 2 x 3$"):
        function(np.ones((2, 3)), [1.0, 2.0])
    with pytest.raises(ValueError, match=rf"^{name}: b has 3 rows, the matrix is 2 x 2$"):
        function(np.eye(2), [1.0, 2.0, 3.0])
    with pytest.raises(ValueError, match=rf"^{name}: b has 1 rows, the matrix is 2 x 2$"):
        function(np.eye(2), Matrix([[1.0, 2.0]]))
    with pytest.raises(TypeError, match="^b must be a Vector, a Matrix"):
        function(np.eye(2), 2.0)


def test_empty_systems_solve_to_empty_results():
    assert linalg.solve_triangular(Matrix(0, 0), Vector([])).size() == 0
    x = linalg.cho_solve(Matrix(0, 0), Matrix(0, 3))
    assert (x.rows(), x.cols()) == (0, 3)
    x = linalg.solve_triangular(np.eye(2), Matrix(2, 0))
    assert (x.rows(), x.cols()) == (2, 0)


def test_cho_solve_is_the_two_substitutions_bit_for_bit():
    n = 140
    a = spd("random", n, seed=5)
    L = linalg.cholesky(a)
    Ln = L.numpy()
    B = np.random.default_rng(6).standard_normal((n, 4))
    expected = model_upper_solve(Ln.T, model_lower_solve(Ln, B))
    assert_same_bits(linalg.cho_solve(L, B).numpy(), expected)
    assert_same_bits(linalg.cho_solve(L, B[:, 2]).numpy(), expected[:, 2])
    x = linalg.cho_solve(L, B).numpy()
    assert ratio(a @ x - B, n, np.linalg.norm(a) * np.linalg.norm(x)) < THRESHOLD


def test_cho_solve_reads_only_the_lower_triangle_of_the_factor():
    a = spd("random", 20)
    L = linalg.cholesky(a).numpy()
    b = np.arange(20.0)
    scribbled = L + np.triu(np.full_like(L, np.nan), 1)
    assert_same_bits(linalg.cho_solve(scribbled, b).numpy(), linalg.cho_solve(L, b).numpy())


# ---------------------------------------------------------------- lu_solve


@pytest.mark.parametrize("n", [1, 3, 70, 200])
def test_lu_solve_gives_solves_bits(n):
    rng = np.random.default_rng(n)
    a = rng.standard_normal((n, n))
    B = rng.standard_normal((n, 6))
    A = Matrix(a)
    r = linalg.lu(A)
    x = linalg.lu_solve(r, Vector(B[:, 0]))
    assert isinstance(x, Vector)
    assert_same_bits(x.numpy(), linalg.solve(A, Vector(B[:, 0])).numpy())
    X = linalg.lu_solve(r, B)
    assert isinstance(X, Matrix)
    for c in range(6):
        assert_same_bits(X.numpy()[:, c], linalg.solve(A, Vector(B[:, c])).numpy())


def test_lu_solve_checks_its_arguments():
    r = linalg.lu(Matrix([[2.0, 1.0], [1.0, 3.0]]))
    with pytest.raises(ValueError, match=r"^lu_solve: b has 3 rows, the matrix is 2 x 2$"):
        linalg.lu_solve(r, [1.0, 2.0, 3.0])
    with pytest.raises(TypeError, match="^lu_solve: r must be the LUResult of linalg.lu, not Matrix$"):
        linalg.lu_solve(Matrix.eye(2), [1.0, 2.0])
    assert linalg.lu_solve(linalg.lu(Matrix(0, 0)), Vector([])).size() == 0


# ---------------------------------------------------------------- QR


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize(("m", "n"), SHAPES, ids=[f"{m}x{n}" for m, n in SHAPES])
def test_qr_residual_and_orthogonality_ratios(kind, m, n):
    a = general(kind, m, n)
    scale = np.linalg.norm(a) or 1.0
    k = min(m, n)
    for mode, q_cols in (("reduced", k), ("complete", m)):
        Q, R = linalg.qr(a, mode=mode)
        q, r = Q.numpy(), R.numpy()
        assert q.shape == (m, q_cols) and r.shape == (q_cols if mode == "complete" else k, n)
        assert ratio(a - q @ r, max(m, n), scale) < THRESHOLD
        assert ratio(q.T @ q - np.eye(q_cols), m, 1.0) < THRESHOLD
        assert np.all(np.tril(r, -1) == 0.0)
    r_alone = linalg.qr(a, mode="r")
    assert isinstance(r_alone, Matrix)
    assert_same_bits(r_alone.numpy(), linalg.qr(a)[1].numpy())


@pytest.mark.parametrize(("m", "n"), [(4, 4), (6, 3), (3, 6)])
def test_qr_of_a_zero_matrix_is_the_identity_and_zero_exactly(m, n):
    Q, R = linalg.qr(np.zeros((m, n)), mode="complete")
    assert_same_bits(Q.numpy(), np.eye(m))
    assert_same_bits(R.numpy(), np.zeros((m, n)))


def test_qr_agrees_with_numpy_up_to_rounding():
    a = general("random", 120, 90, seed=8)
    Q, R = (x.numpy() for x in linalg.qr(a))
    q, r = np.linalg.qr(a)
    # Householder reflections with LAPACK's sign choice: the same factors.
    assert np.allclose(R, r, atol=1e-12) and np.allclose(Q, q, atol=1e-12)


def test_qr_has_no_failures_on_nan_and_infinity():
    for bad in (np.nan, np.inf):
        a = np.eye(70)
        a[3, 5] = bad
        Q, R = linalg.qr(a)
        assert np.isnan(R.numpy()).any() or np.isinf(R.numpy()).any()


def test_qr_scaled_norms_neither_overflow_nor_underflow():
    for scale in (1e300, 1e-300, 5e-324 * 2**10):
        a = np.array([[3.0, 1.0], [4.0, 2.0]]) * scale
        R = linalg.qr(a, mode="r").numpy()
        assert np.isfinite(R).all()
        assert R[0, 0] == pytest.approx(-5.0 * scale, rel=1e-6)


def test_qr_rejects_an_unknown_mode():
    with pytest.raises(ValueError, match=r"^qr: mode must be 'reduced', 'complete' or 'r', not 'economic'$"):
        linalg.qr(np.eye(2), mode="economic")
    with pytest.raises(ValueError, match=r"^qr: mode must be 'reduced', 'complete' or 'r', not 3$"):
        linalg.qr(np.eye(2), mode=3)


def test_qr_of_an_empty_matrix():
    Q, R = linalg.qr(Matrix(3, 0))
    assert (Q.rows(), Q.cols(), R.rows(), R.cols()) == (3, 0, 0, 0)
    Q, R = linalg.qr(Matrix(3, 0), mode="complete")
    assert_same_bits(Q.numpy(), np.eye(3))


# ---------------------------------------------------------------- lstsq_qr


def test_lstsq_qr_recovers_the_caveats_cubic():
    x = np.linspace(1000.0, 1010.0, 11)
    y = 1.0 + 2.0 * (x - 1005) - 0.5 * (x - 1005) ** 2 + 0.1 * (x - 1005) ** 3
    c = linalg.lstsq_qr(np.vander(x, 4, increasing=True), y).numpy()
    ref = np.polyfit(x, y, 3)[::-1]
    assert np.max(np.abs(c - ref) / np.abs(ref)) < 1e-6


def test_lstsq_qr_fits_degree_five_on_zero_to_a_hundred():
    x = np.linspace(0.0, 100.0, 40)
    y = np.polyval([1e-8, -2e-6, 1e-4, -0.01, 0.5, 3.0], x) + 0.01 * np.random.default_rng(1).standard_normal(40)
    c = linalg.lstsq_qr(np.vander(x, 6, increasing=True), y).numpy()
    ref = np.polyfit(x, y, 5)[::-1]
    assert np.max(np.abs(c - ref) / np.abs(ref)) < 1e-6


def test_lstsq_qr_solves_many_right_hand_sides_column_by_column():
    rng = np.random.default_rng(9)
    a, B = rng.standard_normal((200, 80)), rng.standard_normal((200, 3))
    X = linalg.lstsq_qr(a, B)
    assert isinstance(X, Matrix)
    for c in range(3):
        assert_same_bits(X.numpy()[:, c], linalg.lstsq_qr(a, B[:, c]).numpy())
    assert np.allclose(X.numpy(), np.linalg.lstsq(a, B, rcond=None)[0], rtol=1e-10, atol=1e-12)


def test_lstsq_qr_of_a_square_system_agrees_with_solve():
    a = general("random", 50, 50, seed=2)
    b = np.arange(50.0)
    assert np.allclose(linalg.lstsq_qr(a, b).numpy(), linalg.solve(Matrix(a), Vector(b)).numpy(), rtol=1e-9)


@pytest.mark.parametrize(
    ("a", "column"),
    [
        (np.zeros((4, 2)), 0),
        ([[1.0, 2.0], [2.0, 4.0], [3.0, 6.0]], 1),
        (np.vander(np.linspace(0.0, 1e-9, 5), 3, increasing=True), 2),  # columns 1e18 apart
    ],
    ids=["zero", "dependent-columns", "badly-scaled"],
)
def test_lstsq_qr_names_the_rank_deficient_column(a, column):
    with pytest.raises(RuntimeError) as info:
        linalg.lstsq_qr(a, np.ones(np.shape(a)[0]))
    assert str(info.value) == f"lstsq_qr: A is rank deficient (column {column})"


def test_lstsq_qr_checks_shapes():
    with pytest.raises(ValueError, match=r"^lstsq_qr: A must have at least as many rows as columns, not 2 x 3$"):
        linalg.lstsq_qr(np.ones((2, 3)), [1.0, 2.0])
    with pytest.raises(ValueError, match=r"^lstsq_qr: b has 2 rows, A is 3 x 2$"):
        linalg.lstsq_qr(np.ones((3, 2)), [1.0, 2.0])


def test_lstsq_qr_with_nan_gives_nan_promptly():
    a = np.vander(np.linspace(0.0, 1.0, 6), 3)
    a[2, 1] = np.nan
    assert np.isnan(linalg.lstsq_qr(a, np.ones(6)).numpy()).all()


def test_arguments_are_not_changed():
    a = spd("random", 30)
    A, b = Matrix(a), Vector(np.ones(30))
    linalg.cholesky(A)
    linalg.qr(A, mode="complete")
    linalg.lstsq_qr(A, b)
    linalg.cho_solve(A, b)
    linalg.solve_triangular(A, b, lower=False)
    assert_same_bits(A.numpy(), a)
    assert_same_bits(b.numpy(), np.ones(30))


def test_the_extensions_functions_are_unchanged():
    assert linalg.solve is _Velmora.linalg.solve and linalg.LUResult is _Velmora.linalg.LUResult


# ---------------------------------------------------------------- kernel paths and thread counts

CHILD = r"""
import sys
import numpy as np
from velmora import Matrix, linalg

with np.load(sys.argv[1]) as inputs:
    spd, tall, wide, rhs = (inputs[k] for k in ("spd", "tall", "wide", "rhs"))
L = linalg.cholesky(spd)
Q, R = linalg.qr(tall)
Qc, Rc = linalg.qr(wide, mode="complete")
results = {
    "cholesky": L.numpy(),
    "cho_solve": linalg.cho_solve(L, rhs).numpy(),
    "upper": linalg.solve_triangular(spd, rhs, lower=False).numpy(),
    "lu_solve": linalg.lu_solve(linalg.lu(Matrix(spd)), rhs).numpy(),
    "Q": Q.numpy(), "R": R.numpy(), "Qc": Qc.numpy(), "Rc": Rc.numpy(),
    "lstsq_qr": linalg.lstsq_qr(tall, rhs[: tall.shape[0], :3]).numpy(),
}
np.savez(sys.argv[2], **results)
"""

SETTINGS = [
    ("baseline", "1"),
    ("avx2", "1"),
    ("avx512", "1"),
    ("avx512", "3"),
    ("", "2"),
]


@pytest.fixture(scope="module")
def child_results(tmp_path_factory):
    folder = tmp_path_factory.mktemp("factor")
    rng = np.random.default_rng(31)
    inputs = {
        "spd": spd("random", 400, seed=31),  # five panels of Cholesky, products past in-place reading
        "tall": rng.standard_normal((400, 300)),  # five blocks of reflectors
        "wide": rng.standard_normal((130, 250)),
        "rhs": rng.standard_normal((400, 20)),
    }
    np.savez(folder / "inputs.npz", **inputs)
    out = {}
    for isa, threads in SETTINGS:
        path = folder / f"results-{isa or 'default'}-{threads}.npz"
        proc = subprocess.run(
            [sys.executable, "-c", CHILD, str(folder / "inputs.npz"), str(path)],
            env=child_environment(VELMORA_ISA=isa, VELMORA_NUM_THREADS=threads),
            capture_output=True,
            text=True,
        )
        assert proc.returncode == 0, proc.stderr
        with np.load(path) as data:
            out[(isa, threads)] = {name: data[name] for name in data.files}
    return out, inputs


@pytest.mark.parametrize("setting", SETTINGS[1:], ids=[f"{isa or 'default'}-{t}" for isa, t in SETTINGS[1:]])
def test_every_path_and_thread_count_gives_the_same_bits(child_results, setting):
    out, _ = child_results
    reference = out[SETTINGS[0]]
    assert out[setting].keys() == reference.keys()
    for name, values in reference.items():
        assert_same_bits(out[setting][name], values)


def test_the_baseline_child_gives_the_models_bits(child_results):
    out, inputs = child_results
    assert_same_bits(out[SETTINGS[0]]["cholesky"], model_cholesky(inputs["spd"]))
