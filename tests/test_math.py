"""velmora.math: correctly rounded against MPFR, in every form, with IEEE special values.

Each function is checked on more than 10^5 arguments per call of its array
form (tests/math_cases.py: every binary exponent of its domain, the hard
regions, the hard-to-round cases; for sin, cos and tan the doubles closest to
multiples of pi/2 and the largest arguments; for atan2 every exponent ratio
and C's signed zeros and infinities) against MPFR's correctly rounded results
through gmpy2: no argument may differ in a single bit. The other forms (float,
int, Vector, Matrix) must give the array form's bits, at every thread count.
"""

import math as std

import numpy as np
import pytest
from math_cases import DOMAINS, arguments, atan2_pairs, mismatches, near_multiples_of_half_pi, reference, reference2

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


def test_atan2_correctly_rounded_against_mpfr():
    y, x = atan2_pairs(np.random.default_rng(2931), COUNT)
    got = vmath.atan2(y, x)
    count, first = mismatches(np.stack([y, x], 1).tolist(), got, reference2("atan2", y, x))
    assert (count, first) == (0, [])


def test_the_closest_doubles_to_multiples_of_half_pi_are_in_the_checked_arguments():
    # They are where the reduction by pi/2 cancels most: a shortfall of the
    # search would quietly weaken the check above.
    closest = near_multiples_of_half_pi()
    assert closest.size > 4000 and np.isin(closest, arguments("sin", 1000)).all()
    import gmpy2

    with gmpy2.context(precision=1200):
        two_over_pi = 2 / gmpy2.const_pi()
        # x 2/pi within 2^-40 of an integer for the closest of each binade above 2^30.
        worst = {}
        for v in closest[closest > 2.0**30].tolist():
            t = gmpy2.mpfr(v) * two_over_pi
            d = abs(t - gmpy2.rint(t))
            e = std.frexp(v)[1]
            worst[e] = min(worst.get(e, 1.0), float(d))
    assert max(worst.values()) < 2.0**-40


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


def test_atan2_in_every_form_gives_the_same_bits():
    y, x = atan2_pairs(np.random.default_rng(8), 536)
    y, x = y[:600], x[:600]
    array = vmath.atan2(y, x)
    scalars = np.array([vmath.atan2(float(a), float(b)) for a, b in zip(y, x, strict=True)])
    vector = vmath.atan2(Vector(y.tolist()), Vector(x.tolist()))
    matrix = vmath.atan2(Matrix(20, 30, y.tolist()), Matrix(20, 30, x.tolist()))
    shaped = vmath.atan2(y.reshape(20, 30), x.reshape(20, 30))
    with_number = vmath.atan2(Vector(y.tolist()), 2.5).numpy()
    for other in (scalars, vector.numpy(), matrix.numpy().ravel(), shaped.ravel()):
        np.testing.assert_array_equal(bits(other), bits(array))
    np.testing.assert_array_equal(bits(with_number), bits(vmath.atan2(y, 2.5)))
    np.testing.assert_array_equal(bits(vmath.atan2(2.5, x)), bits([vmath.atan2(2.5, float(b)) for b in x]))


@pytest.mark.parametrize("name", ["exp", "log", "sin", "cos", "tan", "atan", "atan2"])
def test_large_arrays_give_the_same_bits_at_every_thread_count(name):
    if name == "atan2":
        args = atan2_pairs(np.random.default_rng(9), 300_000)
    else:
        args = (arguments(name, 300_000),)
    f = getattr(vmath, name)
    before = velmora.get_num_threads()
    try:
        velmora.set_num_threads(1)
        one = f(*args)
        velmora.set_num_threads(4)
        four = f(*args)
    finally:
        velmora.set_num_threads(before)
    np.testing.assert_array_equal(bits(one), bits(four))
    if name != "exp":  # the split pieces give the scalar function's bits
        picks = np.random.default_rng(10).integers(0, one.size, 2000)
        scalars = [f(*(float(a[i]) for a in args)) for i in picks]
        np.testing.assert_array_equal(bits(one[picks]), bits(scalars))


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
    ("sin", 0.0, 0.0),
    ("sin", -0.0, -0.0),
    ("sin", 5e-324, 5e-324),
    ("sin", -(2.0**-30), -(2.0**-30)),  # x^3/6 is far below half an ulp
    ("sin", INF, NAN),
    ("sin", -INF, NAN),
    ("sin", NAN, NAN),
    ("sin", 1.0, 0.8414709848078965),
    ("cos", 0.0, 1.0),
    ("cos", -0.0, 1.0),
    ("cos", 5e-324, 1.0),
    ("cos", INF, NAN),
    ("cos", NAN, NAN),
    ("tan", -0.0, -0.0),
    ("tan", 5e-324, 5e-324),
    ("tan", -INF, NAN),
    ("atan", 0.0, 0.0),
    ("atan", -0.0, -0.0),
    ("atan", 5e-324, 5e-324),
    ("atan", 1.0, std.pi / 4),
    ("atan", INF, std.pi / 2),
    ("atan", -INF, -std.pi / 2),
    ("atan", 1.7976931348623157e308, std.pi / 2),
    ("atan", NAN, NAN),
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


THREE_QUARTERS_PI = float.fromhex("0x1.2d97c7f3321d2p+1")
ATAN2_SPECIAL = [
    # C's Annex F: the signs of zeros pick the half-plane, the infinities the angle.
    (0.0, -0.0, std.pi),
    (-0.0, -0.0, -std.pi),
    (0.0, 0.0, 0.0),
    (-0.0, 0.0, -0.0),
    (0.0, -1.0, std.pi),
    (-0.0, -1.0, -std.pi),
    (0.0, 1.0, 0.0),
    (-0.0, 1.0, -0.0),
    (-1.0, 0.0, -std.pi / 2),
    (-1.0, -0.0, -std.pi / 2),
    (1.0, 0.0, std.pi / 2),
    (1.0, -0.0, std.pi / 2),
    (1.0, -INF, std.pi),
    (-1.0, -INF, -std.pi),
    (1.0, INF, 0.0),
    (-1.0, INF, -0.0),
    (INF, 1.0, std.pi / 2),
    (-INF, -1.0, -std.pi / 2),
    (INF, -INF, THREE_QUARTERS_PI),
    (-INF, -INF, -THREE_QUARTERS_PI),
    (INF, INF, std.pi / 4),
    (-INF, INF, -std.pi / 4),
    (NAN, 1.0, NAN),
    (1.0, NAN, NAN),
    (INF, NAN, NAN),
    # Extreme ratios: the quotient underflows (below a subnormal midpoint: rounds down) or is pi/2 or pi.
    (3 * 5e-324, 2.0, 5e-324),
    (5e-324, 1.7976931348623157e308, 0.0),
    (-5e-324, -1.7976931348623157e308, -std.pi),
    (1.7976931348623157e308, 5e-324, std.pi / 2),
    (1.7976931348623157e308, -5e-324, std.pi / 2),
]


@pytest.mark.parametrize("y, x, want", ATAN2_SPECIAL, ids=[f"atan2({y!r}, {x!r})" for y, x, _ in ATAN2_SPECIAL])
def test_atan2_special_values_follow_annex_f(y, x, want):
    got = vmath.atan2(y, x)
    assert type(got) is float
    assert bits(got) == bits(want) or (std.isnan(got) and std.isnan(want))


def test_trigonometric_functions_of_the_largest_arguments_are_correctly_rounded():
    # The full reduction by pi/2: 2^1023 and the largest double, where a reduction
    # with a short pi/2 gives garbage.
    x = np.array([2.0**1023, 1.7976931348623157e308, -(2.0**1000), 1e22, 2.0**60])
    for name in ("sin", "cos", "tan"):
        count, first = mismatches(x, getattr(vmath, name)(x), reference(name, x))
        assert (count, first) == (0, []), name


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
