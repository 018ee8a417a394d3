"""velmora.math: correctly rounded against MPFR, in every form, with IEEE special values.

Each function is checked on more than 10^5 arguments per call of its array
form (tests/math_cases.py: every binary exponent of its domain, the hard
regions, the hard-to-round cases) against MPFR's correctly rounded results
through gmpy2: no argument may differ in a single bit. The other forms (float,
int, Vector, Matrix) must give the array form's bits, at every thread count.
"""

import math as std

import numpy as np
import pytest
from math_cases import DOMAINS, arguments, mismatches, reference, reference2

import velmora
from velmora import Matrix, Vector
from velmora import math as vmath

pytest.importorskip("gmpy2")

UNARY = sorted(DOMAINS)
COUNT = 100_000


def bits(a):
    return np.asarray(a, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("name", UNARY)
def test_correctly_rounded_against_mpfr(name):
    x = arguments(name, COUNT)
    got = getattr(vmath, name)(x)
    count, first = mismatches(x, got, reference(name, x))
    assert (count, first) == (0, []), f"{name}: {count} of {x.size} not correctly rounded"


def test_pow_correctly_rounded_against_mpfr():
    rng = np.random.default_rng(2929)
    n = COUNT
    # x over every exponent, y so that x^y spreads over the whole range of results.
    x = np.ldexp(rng.uniform(1.0, 2.0, n), rng.integers(-1074, 1024, n))
    z = rng.uniform(-760.0, 720.0, n)
    y = z / np.log(x)
    # Integer exponents (exact and midpoint cases) and negative bases.
    yi = rng.integers(-40, 41, n // 4).astype(np.float64)
    xi = rng.uniform(-3.0, 3.0, n // 4)
    xs = np.concatenate([x, xi, np.floor(rng.uniform(1, 1000, n // 4)), rng.uniform(0, 1, n // 8)])
    ys = np.concatenate([y, yi, rng.integers(1, 6, n // 4) + 0.0, rng.uniform(-2000, 2000, n // 8)])
    got = vmath.pow(xs, ys)
    count, first = mismatches(np.stack([xs, ys], 1).tolist(), got, reference2("pow", xs, ys))
    assert (count, first) == (0, [])


def test_hypot_correctly_rounded_against_mpfr():
    rng = np.random.default_rng(2930)
    n = COUNT
    x = np.ldexp(rng.uniform(-2.0, 2.0, n), rng.integers(-1075, 1024, n))
    # y from every distance in binades up to past the point where hypot = |x|,
    # subnormal pairs, and Pythagorean triples (exact results, ties).
    y = x * np.ldexp(rng.uniform(-2.0, 2.0, n), -rng.integers(0, 40, n))
    p, q = rng.integers(1, 3000, (2, n // 4))
    scale = np.ldexp(1.0, rng.integers(-1070, 960, n // 4))
    xs = np.concatenate([x, (p * p - q * q) * scale, rng.uniform(0, 1, n // 8) * 2.0**-1060])
    ys = np.concatenate([y, 2.0 * p * q * scale, rng.uniform(0, 1, n // 8) * 2.0**-1060])
    got = vmath.hypot(xs, ys)
    count, first = mismatches(np.stack([xs, ys], 1).tolist(), got, reference2("hypot", xs, ys))
    assert (count, first) == (0, [])


@pytest.mark.parametrize("name", UNARY + ["sqrt", "fabs"])
def test_the_four_forms_give_the_same_bits(name):
    f = getattr(vmath, name)
    rng = np.random.default_rng(7)
    x = arguments(name, 600)[rng.permutation(750)[:600]] if name in DOMAINS else rng.normal(0, 100, 600)
    array = f(x)
    assert isinstance(array, np.ndarray) and array.shape == x.shape and array.dtype == np.float64
    scalars = np.array([f(float(v)) for v in x])
    assert all(type(f(float(v))) is float for v in x[:5])
    vector = f(Vector(x.tolist()))
    matrix = f(Matrix(20, 30, x.tolist()))
    assert isinstance(vector, Vector) and isinstance(matrix, Matrix) and matrix.shape() == (20, 30)
    shaped = f(x.reshape(20, 30))
    assert shaped.shape == (20, 30)
    for other in (scalars, vector.numpy(), matrix.numpy().ravel(), shaped.ravel()):
        np.testing.assert_array_equal(bits(other), bits(array))


@pytest.mark.parametrize("name", ["exp", "log"])
def test_large_arrays_give_the_same_bits_at_every_thread_count(name):
    x = arguments(name, 300_000)
    before = velmora.get_num_threads()
    try:
        velmora.set_num_threads(1)
        one = getattr(vmath, name)(x)
        velmora.set_num_threads(4)
        four = getattr(vmath, name)(x)
    finally:
        velmora.set_num_threads(before)
    np.testing.assert_array_equal(bits(one), bits(four))


def test_non_contiguous_and_integer_arrays_are_read_as_float64():
    x = np.arange(24.0).reshape(4, 6)
    np.testing.assert_array_equal(bits(vmath.exp(x[:, ::2])), bits(vmath.exp(np.ascontiguousarray(x[:, ::2]))))
    np.testing.assert_array_equal(bits(vmath.log(np.arange(1, 9))), bits(vmath.log(np.arange(1.0, 9.0))))


INF = std.inf
NAN = std.nan

SPECIAL = [
    ("exp", 0.0, 1.0),
    ("exp", -0.0, 1.0),
    ("exp", INF, INF),
    ("exp", -INF, 0.0),
    ("exp", NAN, NAN),
    ("exp", 710.0, INF),
    ("exp", -746.0, 0.0),
    ("exp", -745.0, 5e-324),
    ("exp", 1.0, std.e),
    ("exp2", 3.0, 8.0),
    ("exp2", -1074.0, 5e-324),
    ("exp2", -1075.0, 0.0),
    ("exp2", 1023.0, 2.0**1023),
    ("exp2", 1024.0, INF),
    ("exp2", -INF, 0.0),
    ("exp2", 0.5, std.sqrt(2.0)),
    ("expm1", -0.0, -0.0),
    ("expm1", 0.0, 0.0),
    ("expm1", -INF, -1.0),
    ("expm1", INF, INF),
    ("expm1", 5e-324, 5e-324),
    ("log", 1.0, 0.0),
    ("log", 0.0, -INF),
    ("log", -0.0, -INF),
    ("log", -1.0, NAN),
    ("log", -INF, NAN),
    ("log", INF, INF),
    ("log", NAN, NAN),
    ("log", 5e-324, -744.4400719213812),
    ("log2", 1024.0, 10.0),
    ("log2", 5e-324, -1074.0),
    ("log2", 2.0**-1022, -1022.0),
    ("log2", 0.0, -INF),
    ("log10", 1000.0, 3.0),
    ("log10", 1e22, 22.0),
    ("log10", 1e-300, -300.0),
    ("log10", -2.0, NAN),
    ("log1p", -1.0, -INF),
    ("log1p", -2.0, NAN),
    ("log1p", -0.0, -0.0),
    ("log1p", 5e-324, 5e-324),
    ("log1p", INF, INF),
    ("sinh", -0.0, -0.0),
    ("sinh", INF, INF),
    ("sinh", -INF, -INF),
    ("sinh", 711.0, INF),
    ("sinh", 5e-324, 5e-324),
    ("cosh", 0.0, 1.0),
    ("cosh", -INF, INF),
    ("cosh", 711.0, INF),
    ("tanh", -0.0, -0.0),
    ("tanh", INF, 1.0),
    ("tanh", -INF, -1.0),
    ("tanh", 5e-324, 5e-324),
    ("cbrt", 27.0, 3.0),
    ("cbrt", -8.0, -2.0),
    ("cbrt", -0.0, -0.0),
    ("cbrt", -INF, -INF),
    ("cbrt", 2.0**-1074, 2.0**-358),
    ("sqrt", -1.0, NAN),
    ("sqrt", -0.0, -0.0),
    ("sqrt", INF, INF),
    ("fabs", -0.0, 0.0),
]


@pytest.mark.parametrize("name, x, want", SPECIAL, ids=[f"{n}({x!r})" for n, x, _ in SPECIAL])
def test_special_values_follow_ieee(name, x, want):
    got = getattr(vmath, name)(x)
    assert type(got) is float
    assert bits(got) == bits(want) or (std.isnan(got) and std.isnan(want))


HYPOT_SPECIAL = [
    (INF, NAN, INF),
    (NAN, -INF, INF),
    (NAN, 1.0, NAN),
    (3.0, 4.0, 5.0),
    (-0.0, -0.0, 0.0),
    (1e308, 1e308, 1.4142135623730952e308),
    (3e-320, 4e-320, 5e-320),
    (1.7976931348623157e308, 1.7976931348623157e308, INF),
]


@pytest.mark.parametrize("x, y, want", HYPOT_SPECIAL, ids=[f"hypot({x!r}, {y!r})" for x, y, _ in HYPOT_SPECIAL])
def test_hypot_special_values_follow_annex_f(x, y, want):
    got = vmath.hypot(x, y)
    assert bits(got) == bits(want) or (std.isnan(got) and std.isnan(want))


POW_SPECIAL = [
    (1.0, NAN, 1.0),
    (NAN, 0.0, 1.0),
    (-1.0, INF, 1.0),
    (0.0, -1.0, INF),
    (-0.0, -3.0, -INF),
    (-8.0, 1.0 / 3.0, NAN),
    (2.0, 0.5, std.sqrt(2.0)),
    (-2.0, 3.0, -8.0),
]


@pytest.mark.parametrize("x, y, want", POW_SPECIAL, ids=[f"pow({x!r}, {y!r})" for x, y, _ in POW_SPECIAL])
def test_pow_special_values_follow_annex_f(x, y, want):
    got = vmath.pow(x, y)
    assert bits(got) == bits(want) or (std.isnan(got) and std.isnan(want))


@pytest.mark.parametrize(
    "call",
    [lambda: vmath.log(-1.0), lambda: vmath.log(0.0), lambda: vmath.exp(1000.0), lambda: vmath.sqrt(-1.0)],
    ids=["log(-1)", "log(0)", "exp(1000)", "sqrt(-1)"],
)
def test_domain_errors_give_ieee_results_where_the_standard_module_raises(call):
    got = call()
    assert std.isnan(got) or std.isinf(got)


def test_ints_and_real_numbers_convert_as_in_the_standard_module():
    class Real:
        def __float__(self):
            return 2.0

    assert vmath.exp(2) == vmath.exp(2.0) == vmath.exp(Real()) == vmath.exp(np.float64(2.0))
    assert vmath.pow(2, 10) == 1024.0
    with pytest.raises(OverflowError, match="int too large to convert to float"):
        vmath.exp(10**400)
    with pytest.raises(TypeError, match="must be real number, not list"):
        vmath.exp([1.0])
    with pytest.raises(TypeError, match="must be real number, not str"):
        vmath.log("1")
    with pytest.raises(TypeError, match="pow expected 2 arguments, got 1"):
        vmath.pow(2.0)


def test_binary_functions_take_forms_with_numbers_and_broadcast_arrays():
    x = np.array([[1.0, 2.0, 3.0]])
    y = np.array([[0.5], [2.0]])
    got = vmath.pow(x, y)
    assert got.shape == (2, 3)
    np.testing.assert_array_equal(bits(got), bits([[vmath.pow(a, b) for a in x[0]] for b in y[:, 0]]))
    v = vmath.pow(Vector([2.0, 3.0]), 2.0)
    assert v.numpy().tolist() == [4.0, 9.0]
    assert vmath.pow(2.0, Vector([1.0, 3.0])).numpy().tolist() == [2.0, 8.0]
    assert vmath.copysign(Vector([1.0, 2.0]), Vector([-1.0, 1.0])).numpy().tolist() == [-1.0, 2.0]
    with pytest.raises(ValueError, match="operands of different sizes"):
        vmath.pow(Vector([1.0]), Vector([1.0, 2.0]))


def test_exact_functions_keep_the_standard_modules_results():
    assert vmath.floor(2.5) == 2 and type(vmath.floor(2.5)) is int
    assert vmath.ceil(-2.5) == -2 and type(vmath.trunc(-2.5)) is int
    assert vmath.floor(Vector([2.5, -2.5])).numpy().tolist() == [2.0, -3.0]
    np.testing.assert_array_equal(vmath.trunc(np.array([2.5, -2.5])), [2.0, -2.0])
    assert vmath.fmod(7.0, 3.0) == 1.0 and vmath.copysign(1.0, -0.0) == -1.0
    assert vmath.isnan(NAN) and vmath.isinf(-INF) and not vmath.isfinite(INF)
    assert vmath.isnan(Vector([NAN, 1.0])) == [True, False]
    np.testing.assert_array_equal(vmath.isfinite(np.array([1.0, INF])), [True, False])
    assert (vmath.pi, vmath.e, vmath.tau) == (std.pi, std.e, std.tau) and vmath.inf == INF and std.isnan(vmath.nan)


def test_importing_velmora_math_does_not_import_numpy():
    import subprocess
    import sys

    code = "import sys; from velmora import math; math.exp(1.0); print('numpy' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.strip() == "False"
