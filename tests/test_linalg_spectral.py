"""velmora.linalg's symmetric eigendecomposition and singular value decomposition,
and cond, pinv and matrix_rank built on it.

Tested as LAPACK tests itself: scaled residual and orthogonality ratios
(||A V - V diag(w)|| / (n eps ||A||), ||V^T V - I|| / (n eps), in the 1-norm)
below 30 over a table of matrix kinds, eigenvalues and singular values within
30 n eps ||A|| of NumPy's, and the documented order, sign convention, errors
and bits (the same at every thread count and kernel path, checked in child
processes, since both are read once per process).
"""

import subprocess
import sys

import numpy as np
import pytest
from support import assert_same_bits, child_environment

import velmora as vm
from velmora import linalg

EPS = np.finfo(float).eps
THRESHOLD = 30.0


def norm1(x):
    return np.linalg.norm(x, 1) if x.size else 0.0


def orthogonal(n, rng):
    q, r = np.linalg.qr(rng.standard_normal((n, n)))
    return q * np.sign(np.diag(r))


def symmetric_kinds():
    rng = np.random.default_rng(27)
    n = 40
    random = rng.standard_normal((n, n))
    q = orthogonal(n, rng)
    graded_scale = np.diag(np.logspace(0, -6, n))  # D R D: condition about 1e12
    spd = random @ random.T + n * np.eye(n)
    low = rng.standard_normal((n, n // 3))
    clustered = 1.0 + 1e-11 * np.arange(n)
    clustered[n // 2 :] = -2.0 + 1e-13 * rng.standard_normal(n - n // 2)
    extreme = 10.0 ** rng.uniform(-150, 150, n)
    tiny = 1e-310 * rng.standard_normal((11, 11))
    wilkinson = np.diag(np.abs(np.arange(-10.0, 11.0))) + np.diag(np.ones(20), 1) + np.diag(np.ones(20), -1)
    return {
        "random": random + random.T,
        "graded": graded_scale @ (spd / n) @ graded_scale,
        "clustered": (q * clustered) @ q.T,
        "rank_deficient": low @ low.T,
        "zero": np.zeros((6, 6)),
        "one_by_one": np.array([[-3.5]]),
        "two_by_two": np.array([[1.0, 2.0], [2.0, 1.0]]),
        "diagonal": np.diag([3.0, -1.0, 2.0, -1.0]),
        "wilkinson_21": wilkinson,
        "large_entries": (random + random.T) * 1e250,
        "tiny_entries": (random + random.T) * 1e-250,
        "extreme_scaling": (random + random.T) * np.sqrt(np.outer(extreme, extreme)),
        "subnormal_block": np.block([[np.ones((1, 1)), np.zeros((1, 11))], [np.zeros((11, 1)), tiny + tiny.T]]),
    }


def general_kinds():
    rng = np.random.default_rng(72)
    u, v = orthogonal(30, rng), orthogonal(20, rng)
    graded = (u[:, :20] * np.logspace(0, -12, 20)) @ v.T
    clustered = (u[:, :20] * (1.0 + 1e-12 * np.arange(20))) @ v.T
    subnormal = 1e-310 * rng.standard_normal((19, 9))
    return {
        "random_tall": rng.standard_normal((40, 25)),
        "random_wide": rng.standard_normal((25, 40)),
        "random_square": rng.standard_normal((30, 30)),
        "graded": graded,
        "graded_wide": graded.T.copy(),
        "clustered": clustered,
        "rank_deficient": rng.standard_normal((30, 8)) @ rng.standard_normal((8, 20)),
        "rank_deficient_wide": rng.standard_normal((12, 3)) @ rng.standard_normal((3, 31)),
        "zero": np.zeros((7, 5)),
        "one_by_one": np.array([[-2.0]]),
        "row": rng.standard_normal((1, 9)),
        "column": rng.standard_normal((9, 1)),
        "identity_like": np.eye(6, 4),
        "large_entries": rng.standard_normal((12, 9)) * 1e280,
        "tiny_entries": rng.standard_normal((12, 9)) * 1e-280,
        "extreme_scaling": rng.standard_normal((40, 20))
        * 10.0 ** rng.uniform(-150, 150, (40, 1))
        * 10.0 ** rng.uniform(-150, 150, (1, 20)),
        # Beside a 1, a block of subnormal entries: reflectors and rotations
        # formed from norms below the normal range must still be orthogonal.
        "subnormal_block": np.block([[np.ones((1, 1)), np.zeros((1, 9))], [np.zeros((19, 1)), subnormal[:19, :9]]]),
    }


SYMMETRIC = symmetric_kinds()
GENERAL = general_kinds()


def eigh_np(a):
    w, V = linalg.eigh(a)
    return w.numpy(), V.numpy()


def svd_np(a, full_matrices=False):
    U, s, Vt = linalg.svd(a, full_matrices=full_matrices)
    return U.numpy(), s.numpy(), Vt.numpy()


def largest_is_positive(columns):
    """Each column's first entry of largest magnitude is > 0 (or the column is zero)."""
    for col in columns.T:
        i = int(np.argmax(np.abs(col)))
        if not col[i] > 0:
            return False
    return True


# ---------------------------------------------------------------- eigh


@pytest.mark.parametrize("kind", SYMMETRIC)
def test_eigh_residual_and_orthogonality_ratios(kind):
    a = SYMMETRIC[kind]
    n = a.shape[0]
    w, V = eigh_np(a)
    scale = norm1(a)
    residual = norm1(a @ V - V * w) / (n * EPS * scale) if scale else norm1(a @ V - V * w)
    orthogonality = norm1(V.T @ V - np.eye(n)) / (n * EPS)
    assert residual < THRESHOLD and orthogonality < THRESHOLD, (residual, orthogonality)


@pytest.mark.parametrize("kind", SYMMETRIC)
def test_eigenvalues_ascend_and_agree_with_numpy(kind):
    a = SYMMETRIC[kind]
    n = a.shape[0]
    w, V = eigh_np(a)
    assert np.all(np.diff(w) >= 0)
    assert np.max(np.abs(w - np.linalg.eigvalsh(a))) <= THRESHOLD * n * EPS * norm1(a)
    assert largest_is_positive(V)


@pytest.mark.parametrize("kind", ["random", "clustered", "one_by_one", "zero"])
def test_eigvalsh_gives_the_bits_of_eighs_eigenvalues(kind):
    a = vm.Matrix(SYMMETRIC[kind])
    assert_same_bits(linalg.eigvalsh(a).numpy(), linalg.eigh(a)[0].numpy())


def test_eigh_reads_only_the_lower_triangle():
    a = SYMMETRIC["random"]
    garbage = np.tril(a) + np.triu(np.full_like(a, np.nan), 1)
    w, V = eigh_np(garbage)
    w0, V0 = eigh_np(a)
    assert_same_bits(w, w0)
    assert_same_bits(V, V0)


@pytest.mark.parametrize("power", [-900, -1, 7, 900])
def test_eigh_scaled_by_a_power_of_two_scales_the_eigenvalues_exactly(power):
    a = SYMMETRIC["random"]
    w, V = eigh_np(a)
    ws, Vs = eigh_np(np.ldexp(a, power))
    assert_same_bits(ws, np.ldexp(w, power))
    assert_same_bits(Vs, V)


def test_eigh_of_a_known_matrix():
    w, V = linalg.eigh(vm.Matrix([[2.0, 1.0], [1.0, 2.0]]))
    np.testing.assert_allclose(w.numpy(), [1.0, 3.0], rtol=0, atol=4 * EPS)
    s = np.sqrt(0.5)
    np.testing.assert_allclose(V.numpy(), [[s, s], [-s, s]], rtol=0, atol=4 * EPS)


def test_eigh_accepts_anything_the_matrix_constructor_does():
    a = [[4.0, 1.0], [1.0, 3.0]]
    w, V = linalg.eigh(a)
    assert isinstance(w, vm.Vector) and isinstance(V, vm.Matrix)
    assert_same_bits(w.numpy(), linalg.eigh(np.array(a))[0].numpy())
    assert_same_bits(w.numpy(), linalg.eigh(vm.Matrix(a))[0].numpy())


def test_eigh_of_an_empty_matrix_is_empty():
    w, V = linalg.eigh(vm.Matrix(0, 0))
    assert (len(w), V.rows(), V.cols()) == (0, 0, 0)


# ---------------------------------------------------------------- svd


@pytest.mark.parametrize("full_matrices", [False, True], ids=["reduced", "full"])
@pytest.mark.parametrize("kind", GENERAL)
def test_svd_residual_and_orthogonality_ratios(kind, full_matrices):
    a = GENERAL[kind]
    m, n = a.shape
    k = min(m, n)
    U, s, Vt = svd_np(a, full_matrices)
    assert U.shape == ((m, m) if full_matrices else (m, k))
    assert Vt.shape == ((n, n) if full_matrices else (k, n))
    scale = norm1(a)
    residual = norm1(a - (U[:, :k] * s) @ Vt[:k])
    residual = residual / (max(m, n) * EPS * scale) if scale else residual
    left = norm1(U.T @ U - np.eye(U.shape[1])) / (m * EPS)
    right = norm1(Vt @ Vt.T - np.eye(Vt.shape[0])) / (n * EPS)
    assert max(residual, left, right) < THRESHOLD, (residual, left, right)
    assert largest_is_positive(U)


@pytest.mark.parametrize("kind", GENERAL)
def test_singular_values_descend_and_agree_with_numpy(kind):
    a = GENERAL[kind]
    s = linalg.svdvals(a).numpy()
    assert np.all(s >= 0) and np.all(np.diff(s) <= 0)
    assert np.max(np.abs(s - np.linalg.svd(a, compute_uv=False))) <= THRESHOLD * max(a.shape) * EPS * norm1(a)


@pytest.mark.parametrize("kind", ["random_tall", "random_wide", "rank_deficient", "zero"])
def test_svdvals_and_compute_uv_false_give_the_bits_of_svds_values(kind):
    a = vm.Matrix(GENERAL[kind])
    s = linalg.svd(a)[1].numpy()
    assert_same_bits(linalg.svdvals(a).numpy(), s)
    assert_same_bits(linalg.svd(a, compute_uv=False).numpy(), s)
    assert_same_bits(linalg.svd(a, full_matrices=True)[1].numpy(), s)


def test_the_right_vectors_follow_the_sign_of_the_left_ones():
    # u_i = A v_i / s_i: flipping one alone would break it.
    a = GENERAL["random_tall"]
    U, s, Vt = svd_np(a)
    np.testing.assert_allclose(a @ Vt.T, U * s, rtol=0, atol=THRESHOLD * 40 * EPS * norm1(a))


@pytest.mark.parametrize("power", [-1000, 3, 1000])
def test_svd_scaled_by_a_power_of_two_scales_the_values_exactly(power):
    a = GENERAL["random_wide"]
    U, s, Vt = svd_np(a)
    Us, ss, Vts = svd_np(np.ldexp(a, power))
    assert_same_bits(ss, np.ldexp(s, power))
    assert_same_bits(Us, U)
    assert_same_bits(Vts, Vt)


@pytest.mark.parametrize(("rows", "cols"), [(0, 0), (0, 3), (4, 0)])
def test_svd_of_an_empty_matrix(rows, cols):
    U, s, Vt = svd_np(np.zeros((rows, cols)))
    assert (U.shape, s.shape, Vt.shape) == ((rows, 0), (0,), (0, cols))
    U, s, Vt = svd_np(np.zeros((rows, cols)), full_matrices=True)
    assert_same_bits(U, np.eye(rows))
    assert_same_bits(Vt, np.eye(cols))


# ---------------------------------------------------------------- cond, pinv, matrix_rank


@pytest.mark.parametrize("kind", ["random_tall", "random_wide", "random_square", "graded", "one_by_one", "row"])
def test_cond_agrees_with_numpy(kind):
    a = GENERAL[kind]
    expected = np.linalg.cond(a)
    # The smallest singular value carries an absolute error of about eps ||A||.
    tolerance = THRESHOLD * max(a.shape) * EPS * expected * expected / np.linalg.norm(a, 2)
    assert abs(linalg.cond(a) - expected) <= max(tolerance, 1e-13 * expected)


@pytest.mark.parametrize("a", [np.zeros((3, 3)), np.array([[1.0, 2.0], [2.0, 4.0]]), np.zeros((2, 5))])
def test_cond_of_a_singular_matrix_is_inf(a):
    assert linalg.cond(a) == np.inf


@pytest.mark.parametrize("kind", ["random_tall", "random_wide", "rank_deficient", "rank_deficient_wide", "zero"])
def test_pinv_satisfies_the_moore_penrose_conditions(kind):
    a = GENERAL[kind]
    x = linalg.pinv(a).numpy()
    assert x.shape == a.shape[::-1]
    scale = max(norm1(a), 1.0)
    assert norm1(a @ x @ a - a) <= THRESHOLD * max(a.shape) * EPS * scale * max(norm1(x), 1.0)
    assert norm1(x @ a @ x - x) <= THRESHOLD * max(a.shape) * EPS * max(norm1(x), 1.0) ** 2 * scale
    np.testing.assert_allclose(x, np.linalg.pinv(a), rtol=0, atol=1e-10 * max(norm1(x), 1.0))


def test_pinv_cuts_singular_values_at_rcond_times_the_largest():
    a = np.diag([1.0, 1e-10, 1e-16])
    np.testing.assert_array_equal(linalg.pinv(a).numpy(), np.diag([1.0, 1e10, 0.0]))
    np.testing.assert_array_equal(linalg.pinv(a, rcond=1e-9).numpy(), np.diag([1.0, 0.0, 0.0]))
    np.testing.assert_array_equal(linalg.pinv(a, rcond=None).numpy(), linalg.pinv(a, 1e-15).numpy())
    np.testing.assert_array_equal(linalg.pinv(np.zeros((2, 3))).numpy(), np.zeros((3, 2)))


@pytest.mark.parametrize("kind", GENERAL)
def test_matrix_rank_agrees_with_numpy(kind):
    a = GENERAL[kind]
    assert linalg.matrix_rank(a) == np.linalg.matrix_rank(a)


def test_matrix_rank_counts_values_above_tol():
    a = np.diag([1.0, 1e-5, 1e-9])
    assert [linalg.matrix_rank(a, tol=t) for t in (None, 1e-10, 1e-9, 1e-6, 1.0)] == [3, 3, 2, 2, 0]
    assert linalg.matrix_rank(np.zeros((0, 4))) == 0
    assert isinstance(linalg.matrix_rank(a), int)


# ---------------------------------------------------------------- errors


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda: linalg.eigh(np.ones((2, 3))), ValueError, "eigh: matrix must be square"),
        (lambda: linalg.eigvalsh(np.ones((3, 2))), ValueError, "eigh: matrix must be square"),
        (lambda: linalg.cond(np.zeros((0, 3))), ValueError, "cond: matrix must not be empty"),
        (lambda: linalg.eigh(np.ones(3)), ValueError, "2d array expected"),
    ],
    ids=["eigh_not_square", "eigvalsh_not_square", "cond_empty", "not_2d"],
)
def test_shape_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize(
    "name", ["eigh", "eigvalsh", "svd", "svdvals", "cond", "pinv", "matrix_rank"], ids=lambda name: name
)
def test_non_finite_input_is_refused_at_once(name, bad):
    a = np.random.default_rng(5).standard_normal((300, 300))
    a = a + a.T
    a[200, 100] = bad
    with pytest.raises(ValueError) as info:
        getattr(linalg, name)(a)
    expected = "eigh" if name == "eigvalsh" else name
    assert str(info.value) == f"{expected}: matrix contains NaN or infinity"


def test_arguments_are_left_unchanged():
    a = vm.Matrix(GENERAL["random_square"])
    before = a.numpy().copy()
    s = vm.Matrix(SYMMETRIC["random"])
    s_before = s.numpy().copy()
    linalg.svd(a, full_matrices=True)
    linalg.pinv(a)
    linalg.eigh(s)
    assert_same_bits(a.numpy(), before)
    assert_same_bits(s.numpy(), s_before)


# ---------------------------------------------------------------- same bits everywhere

CHILD = r"""
import sys
import numpy as np
from velmora import linalg

rng = np.random.default_rng(2027)
a = rng.standard_normal((260, 260))
a = a + a.T
b = rng.standard_normal((300, 220))
w, V = linalg.eigh(a)
U, s, Vt = linalg.svd(b, full_matrices=True)
P = linalg.pinv(b.T)
np.savez(sys.argv[1], w=w.numpy(), V=V.numpy(), U=U.numpy(), s=s.numpy(), Vt=Vt.numpy(), P=P.numpy())
"""

SETTINGS = [("baseline", "1"), ("baseline", "3"), ("avx2", "2"), ("avx512", "3"), ("", "1")]


@pytest.fixture(scope="module")
def everywhere(tmp_path_factory):
    folder = tmp_path_factory.mktemp("spectral")
    out = {}
    for isa, threads in SETTINGS:
        path = folder / f"{isa or 'default'}-{threads}.npz"
        proc = subprocess.run(
            [sys.executable, "-c", CHILD, str(path)],
            env=child_environment(VELMORA_ISA=isa, VELMORA_NUM_THREADS=threads),
            capture_output=True,
            text=True,
            timeout=300,
        )
        assert proc.returncode == 0, proc.stderr[-3000:]
        with np.load(path) as data:
            out[(isa, threads)] = {name: data[name] for name in data.files}
    return out


@pytest.mark.parametrize("setting", SETTINGS[1:], ids=lambda s: f"{s[0] or 'default'}-{s[1]}")
def test_every_path_and_thread_count_gives_the_same_bits(everywhere, setting):
    reference = everywhere[SETTINGS[0]]
    assert everywhere[setting].keys() == reference.keys()
    for name, values in reference.items():
        assert_same_bits(everywhere[setting][name], values)
