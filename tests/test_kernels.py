"""The optimised dense kernels give the bits of the plain loops they replace.

References are computed in the specified order: sums and dot products as one
running Python float from 0.0; the matrix product as one running sum per
element over k, built with NumPy's elementwise multiply and add, which round
each operation separately; elementwise operations by NumPy's own elementwise
operations, which are exact references for them. Results are compared bit for
bit with every NaN counting as the same (any_nan=True): a NaN's payload is not
part of a result. Sizes cross every edge of the kernels' blocking (SIMD lanes,
register tiles, cache blocks). These tests run on the path VELMORA_ISA picks
(`.ci/isa` runs the suite once per path), and the C++ test
tests/cpp/test_kernels.cpp checks every kernel on every instruction set.
"""

import math
import operator

import numpy as np
import pytest
from support import assert_same_bits, first_extreme, ikj_product, ordered_dot, ordered_sum

import _Velmora as vm

EDGE_SIZES = [0, 1, 2, 7, 8, 9, 33, 100, 257]
HUGE = 600_000  # over 4 MiB of doubles: the storage asks for huge pages

SPECIALS = np.array([0.0, -0.0, 1.0, -1.0, 2.5, np.inf, -np.inf, np.nan, 1e300, -1e300, 5e-324])


def random_array(shape, seed):
    return np.random.default_rng(seed).standard_normal(shape)


def special_array(shape, seed):
    return np.random.default_rng(seed).choice(SPECIALS, size=shape)


# ---------------------------------------------------------------- matmul

SQUARE = [(n, n, n) for n in EDGE_SIZES]
NON_SQUARE = [
    (2, 7, 9),
    (9, 2, 7),
    (7, 9, 2),
    (33, 100, 257),
    (257, 33, 100),
    (100, 257, 33),
    (1, 300, 40),
    (40, 300, 1),
    (95, 255, 17),
    (96, 256, 16),
    (97, 257, 15),
    (4, 513, 8),
    (5, 3, 2049),
    (300, 1, 300),
    (0, 5, 7),
    (5, 0, 7),
    (5, 7, 0),
]


@pytest.mark.parametrize("p, q, r", SQUARE + NON_SQUARE, ids=lambda v: str(v))
def test_matmul_keeps_one_running_sum_per_element(p, q, r):
    a, b = random_array((p, q), p + 7 * q), random_array((q, r), r + 3 * q)
    got = (vm.Matrix(a) @ vm.Matrix(b)).numpy()
    assert got.shape == (p, r)
    assert_same_bits(got, ikj_product(a, b), any_nan=True)


def sprinkled(shape, seed):
    """Random values with one element in a hundred replaced by a special value."""
    rng = np.random.default_rng(seed)
    a = rng.standard_normal(shape)
    where = rng.random(shape) < 0.01
    a[where] = rng.choice(SPECIALS, size=int(where.sum()))
    return a


def test_matmul_meets_special_values_in_the_reference_order():
    a, b = sprinkled((37, 300), 1), sprinkled((300, 41), 2)
    with np.errstate(all="ignore"):
        expected = ikj_product(a, b)
    assert np.isnan(expected).any() and np.isinf(expected).any() and np.isfinite(expected).any()
    assert_same_bits((vm.Matrix(a) @ vm.Matrix(b)).numpy(), expected, any_nan=True)


def test_matmul_method_and_operator_agree():
    a, b = random_array((70, 90), 3), random_array((90, 50), 4)
    m, n = vm.Matrix(a), vm.Matrix(b)
    assert_same_bits(m.matmul(n).numpy(), (m @ n).numpy(), any_nan=True)
    assert_same_bits(m.matmul(n).numpy(), ikj_product(a, b), any_nan=True)


# ---------------------------------------------------------------- matvec


@pytest.mark.parametrize("rows", [0, 1, 3, 4, 5, 8, 9, 33], ids=lambda v: f"rows={v}")
@pytest.mark.parametrize("cols", [0, 1, 7, 100], ids=lambda v: f"cols={v}")
def test_matvec_sums_each_row_in_order(rows, cols):
    a, x = random_array((rows, cols), rows * 100 + cols), random_array(cols, cols)
    got = vm.matvec(vm.Matrix(a), vm.Vector(x)).numpy()
    expected = [ordered_dot(a[i].tolist(), x.tolist()) for i in range(rows)]
    assert_same_bits(got, expected, any_nan=True)


# ---------------------------------------------------------------- elementwise

VECTOR_OPS = [
    pytest.param(lambda v, w: v + w, lambda a, b: a + b, id="add"),
    pytest.param(lambda v, w: v - w, lambda a, b: a - b, id="sub"),
    pytest.param(lambda v, w: v * 2.5, lambda a, b: a * 2.5, id="scale"),
    pytest.param(lambda v, w: 2.5 * v, lambda a, b: a * 2.5, id="rscale"),
    pytest.param(lambda v, w: v / 3.0, lambda a, b: a * (1.0 / 3.0), id="divide"),
    pytest.param(lambda v, w: -v, lambda a, b: -a, id="negate"),
]


@pytest.mark.parametrize("velmora_op, numpy_op", VECTOR_OPS)
@pytest.mark.parametrize("n", [*EDGE_SIZES, HUGE], ids=lambda v: f"n={v}")
def test_vector_elementwise_matches_numpy(velmora_op, numpy_op, n):
    a, b = random_array(n, n), random_array(n, n + 1)
    assert_same_bits(velmora_op(vm.Vector(a), vm.Vector(b)).numpy(), numpy_op(a, b), any_nan=True)


@pytest.mark.parametrize("velmora_op, numpy_op", VECTOR_OPS)
def test_vector_elementwise_handles_special_values(velmora_op, numpy_op):
    a, b = special_array(101, 5), special_array(101, 6)
    with np.errstate(all="ignore"):
        expected = numpy_op(a, b)
    assert_same_bits(velmora_op(vm.Vector(a), vm.Vector(b)).numpy(), expected, any_nan=True)


MATRIX_OPS = [
    pytest.param(lambda m, n: m + n, lambda a, b: a + b, id="add"),
    pytest.param(lambda m, n: m - n, lambda a, b: a - b, id="sub"),
    pytest.param(lambda m, n: m * -1.5, lambda a, b: a * -1.5, id="scale"),
    pytest.param(lambda m, n: -1.5 * m, lambda a, b: a * -1.5, id="rscale"),
    pytest.param(lambda m, n: m / 7.0, lambda a, b: a * (1.0 / 7.0), id="divide"),
    pytest.param(lambda m, n: m / 0.0, lambda a, b: a * np.inf, id="divide-by-zero"),
    pytest.param(lambda m, n: -m, lambda a, b: -a, id="negate"),
]


@pytest.mark.parametrize("velmora_op, numpy_op", MATRIX_OPS)
@pytest.mark.parametrize("shape", [(0, 3), (1, 1), (7, 9), (33, 257), (800, 800)], ids=str)
def test_matrix_elementwise_matches_numpy(velmora_op, numpy_op, shape):
    a, b = special_array(shape, 7), random_array(shape, 8)
    with np.errstate(all="ignore"):
        expected = numpy_op(a, b)
    assert_same_bits(velmora_op(vm.Matrix(a), vm.Matrix(b)).numpy(), expected, any_nan=True)


# ---------------------------------------------------------------- reductions


@pytest.mark.parametrize("n", [*EDGE_SIZES, 1000], ids=lambda v: f"n={v}")
def test_sums_and_dot_products_run_in_index_order(n):
    # Values of very different sizes make any reordering visible.
    a = random_array(n, n) * np.logspace(-8, 8, n)
    b = random_array(n, n + 2)
    v, w = vm.Vector(a), vm.Vector(b)
    xs, ys = a.tolist(), b.tolist()
    assert_same_bits(v.sum(), ordered_sum(xs), any_nan=True)
    assert_same_bits(v.dot(w), ordered_dot(xs, ys), any_nan=True)
    assert_same_bits(v.norm(), math.sqrt(ordered_dot(xs, xs)), any_nan=True)
    m = vm.Matrix(1, n, xs)
    assert_same_bits(m.sum(), ordered_sum(xs), any_nan=True)
    assert_same_bits(m.norm_frobenius(), math.sqrt(ordered_dot(xs, xs)), any_nan=True)


EXTREME_SIZES = [1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257]


@pytest.mark.parametrize("n", EXTREME_SIZES, ids=lambda v: f"n={v}")
def test_max_and_min_follow_the_sequential_rule(n):
    rng = np.random.default_rng(n)
    for _ in range(100):
        xs = rng.choice([0.0, -0.0, 1.0, -1.0, 3.0, -3.0, math.inf, -math.inf, math.nan], size=n).tolist()
        v, m = vm.Vector(xs), vm.Matrix(1, n, xs)
        expected_max = first_extreme(xs, lambda x, best: best < x)
        expected_min = first_extreme(xs, lambda x, best: x < best)
        assert_same_bits([v.max(), m.max()], [expected_max, expected_max], any_nan=True)
        assert_same_bits([v.min(), m.min()], [expected_min, expected_min], any_nan=True)


@pytest.mark.parametrize("n", [40, 257], ids=lambda v: f"n={v}")
@pytest.mark.parametrize("first_negative", [True, False], ids=["-0.0 first", "0.0 first"])
def test_the_first_of_signed_zeros_wins(n, first_negative):
    xs = [-5.0] * n
    first, later = (-0.0, 0.0) if first_negative else (0.0, -0.0)
    xs[n // 3], xs[2 * n // 3] = first, later
    assert math.copysign(1.0, vm.Vector(xs).max()) == math.copysign(1.0, first)
    assert math.copysign(1.0, vm.Vector([-x for x in xs]).min()) == math.copysign(1.0, -first)


def test_a_nan_first_element_is_the_extreme():
    xs = [math.nan] + list(range(100))
    assert math.isnan(vm.Vector(xs).max()) and math.isnan(vm.Vector(xs).min())


def test_later_nans_are_never_taken():
    xs = list(range(100)) + [math.nan] * 50
    assert vm.Vector(xs).max() == 99.0 and vm.Vector(xs).min() == 0.0


# ---------------------------------------------------------------- conversions


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda a: a, id="contiguous"),
        pytest.param(lambda a: a[::3], id="step-3"),
        pytest.param(lambda a: a[::-1], id="reversed"),
        pytest.param(lambda a: np.broadcast_to(a[:1], a.shape), id="broadcast"),
    ],
)
@pytest.mark.parametrize("n", [1, 9, HUGE], ids=lambda v: f"n={v}")
def test_vector_from_array_copies_every_element(make, n):
    a = make(random_array(n, 9))
    v = vm.Vector(a)
    assert_same_bits(v.numpy(), a, any_nan=True)


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda a: a, id="c-order"),
        pytest.param(lambda a: np.asfortranarray(a), id="fortran-order"),
        pytest.param(lambda a: a.T, id="transposed"),
        pytest.param(lambda a: a[::2, ::-3], id="strided"),
    ],
)
@pytest.mark.parametrize("shape", [(1, 1), (7, 9), (900, 900)], ids=str)
def test_matrix_from_array_copies_every_element(make, shape):
    a = make(random_array(shape, 10))
    m = vm.Matrix(a)
    assert m.shape() == a.shape
    assert_same_bits(m.numpy(), a, any_nan=True)


# ---------------------------------------------------------------- operator fast paths


@pytest.mark.parametrize(
    "expression, method",
    [
        pytest.param(operator.add, lambda x, y: x.__add__(y), id="add"),
        pytest.param(operator.sub, lambda x, y: x.__sub__(y), id="sub"),
        pytest.param(lambda x, y: x * 1.5, lambda x, y: x.__mul__(1.5), id="mul"),
        pytest.param(lambda x, y: 1.5 * x, lambda x, y: x.__rmul__(1.5), id="rmul"),
        pytest.param(lambda x, y: x / 1.5, lambda x, y: x.__truediv__(1.5), id="truediv"),
        pytest.param(lambda x, y: -x, lambda x, y: x.__neg__(), id="neg"),
    ],
)
@pytest.mark.parametrize("kind", ["Vector", "Matrix"])
def test_operators_give_what_their_methods_give(expression, method, kind):
    if kind == "Vector":
        x, y = vm.Vector(random_array(5, 11)), vm.Vector(random_array(5, 12))
    else:
        x, y = vm.Matrix(random_array((3, 4), 11)), vm.Matrix(random_array((3, 4), 12))
    got, expected = expression(x, y), method(x, y)
    assert type(got) is type(expected) is type(x)
    assert got is not x and got is not y
    assert_same_bits(got.numpy(), expected.numpy(), any_nan=True)


@pytest.mark.parametrize(
    "call, method",
    [
        pytest.param(lambda v: v + 1.0, lambda v: v.__add__(1.0), id="vector-plus-float"),
        pytest.param(lambda v: v * v, lambda v: v.__mul__(v), id="vector-times-vector"),
        pytest.param(lambda v: v / "2", lambda v: v.__truediv__("2"), id="vector-over-str"),
        pytest.param(lambda v: v - v.as_row(), lambda v: v.__sub__(v.as_row()), id="vector-minus-matrix"),
    ],
)
def test_operators_with_wrong_operands_raise_their_methods_error(call, method):
    v = vm.Vector([1.0, 2.0])
    with pytest.raises(TypeError) as from_operator:
        call(v)
    with pytest.raises(TypeError) as from_method:
        method(v)
    assert str(from_operator.value) == str(from_method.value)


def test_reflected_operators_without_a_method_are_unsupported():
    with pytest.raises(TypeError, match="unsupported operand"):
        1.0 + vm.Vector([1.0])
    with pytest.raises(TypeError, match="unsupported operand"):
        1.0 / vm.Matrix(1, 1)


def test_operators_convert_numbers_as_the_methods_do():
    class Half:
        def __float__(self):
            return 0.5

    v = vm.Vector([2.0, 4.0])
    for s in (3, True, np.float64(3.0), Half()):
        assert_same_bits((v * s).numpy(), v.__mul__(s).numpy(), any_nan=True)
        assert_same_bits((v / s).numpy(), v.__truediv__(s).numpy(), any_nan=True)
    for s in (3, True, Half()):  # a NumPy scalar on the left makes NumPy handle the product itself
        assert_same_bits((s * v).numpy(), v.__rmul__(s).numpy(), any_nan=True)


def test_operators_report_library_errors_as_their_methods_do():
    with pytest.raises(ValueError, match="^vector size mismatch: 2 vs 1$"):
        vm.Vector([1.0, 2.0]) + vm.Vector([1.0])
    with pytest.raises(ValueError, match="^division by zero$"):
        vm.Vector([1.0]) / 0.0
    with pytest.raises(ValueError, match=r"^matmul shape mismatch: \(2,3\) @ \(2,3\)$"):
        vm.Matrix(2, 3) @ vm.Matrix(2, 3)


def test_subclass_operands_keep_python_operator_rules():
    class Scaled(vm.Vector):
        def __rmul__(self, other):
            return "reflected first"

    class Plain(vm.Vector):
        pass

    assert 2.0 * Scaled([1.0]) == "reflected first"
    total = Plain([1.0]) + Plain([2.0])
    assert type(total) is vm.Vector and total[0] == 3.0


# ---------------------------------------------------------------- apply


@pytest.mark.parametrize("n", [0, 1, 1000], ids=lambda v: f"n={v}")
def test_apply_calls_once_per_element_in_order(n, recorder):
    xs = random_array(n, 13).tolist()
    f = recorder(lambda x: x * 3.0 - 1.0)
    got = vm.Vector(xs).apply(f)
    assert [args[0] for args in f.calls] == xs
    assert all(type(args[0]) is float for args in f.calls)
    assert_same_bits(got.numpy(), [x * 3.0 - 1.0 for x in xs], any_nan=True)


@pytest.mark.parametrize(
    "result, expected",
    [
        pytest.param(4, 4.0, id="int"),
        pytest.param(np.float32(0.1), float(np.float32(0.1)), id="float32"),
        pytest.param(type("Index", (), {"__index__": lambda self: 7})(), 7.0, id="index"),
        pytest.param(type("Float", (), {"__float__": lambda self: 2.5})(), 2.5, id="float-method"),
    ],
)
def test_apply_converts_results_as_numbers(result, expected):
    assert vm.Vector([1.0, 2.0]).apply(lambda x: result).numpy().tolist() == [expected, expected]
    assert vm.Matrix(1, 2).apply(lambda x: result).numpy().tolist() == [[expected, expected]]


def test_apply_sees_writes_made_by_the_callback():
    v = vm.Vector([1.0, 2.0, 3.0])

    def f(x):
        v[2] = 100.0
        return x

    assert v.apply(f).numpy().tolist() == [1.0, 2.0, 100.0]


def test_apply_reports_an_unconvertible_result_as_a_runtime_error():
    with pytest.raises(RuntimeError, match="Unable to cast Python instance of type <class 'str'>"):
        vm.Vector([1.0]).apply(lambda x: "a")


# ---------------------------------------------------------------- construction and indexing fast paths


def constructed_by_method(*args):
    v = vm.Vector.__new__(vm.Vector)
    vm.Vector.__init__(v, *args)
    return v


@pytest.mark.parametrize(
    "args",
    [
        pytest.param(([1.0, -2.5, 3.0],), id="list-of-floats"),
        pytest.param(((1.0, 2.0),), id="tuple-of-floats"),
        pytest.param(([],), id="empty-list"),
        pytest.param(([1, 2.0],), id="list-with-int"),
        pytest.param((3,), id="size"),
        pytest.param((2, 1.5), id="size-and-fill"),
        pytest.param((np.arange(3.0),), id="array"),
    ],
)
def test_vector_construction_gives_what_init_gives(args):
    assert_same_bits(vm.Vector(*args).numpy(), constructed_by_method(*args).numpy(), any_nan=True)


def test_vector_construction_errors_are_unchanged():
    with pytest.raises(ValueError, match="^expected 1d array$"):
        vm.Vector([[1.0]])
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        vm.Vector([1.0], [2.0])
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        vm.Vector(values=[1.0])


def test_a_second_init_is_ignored_as_before():
    v = vm.Vector([1.0])
    v.__init__([9.0, 9.0])
    assert v.numpy().tolist() == [1.0]


def test_subclasses_construct_through_their_own_init():
    class Doubled(vm.Vector):
        def __init__(self, xs):
            super().__init__([2.0 * x for x in xs])

    d = Doubled([1.0, 2.0])
    assert type(d) is Doubled and d.numpy().tolist() == [2.0, 4.0]


def test_indexing_gives_what_getitem_gives():
    v = vm.Vector([1.5, -2.0, 0.25])
    assert [v[i] for i in range(3)] == [v.__getitem__(i) for i in range(3)] == [1.5, -2.0, 0.25]
    assert list(v) == [1.5, -2.0, 0.25] and -2.0 in v and 7.0 not in v
    assert len(v) == v.__len__() == 3
    m = vm.Matrix(2, 2, [1.0, 2.0, 3.0, 4.0])
    assert [m[i, j] for i in range(2) for j in range(2)] == [1.0, 2.0, 3.0, 4.0]
    assert m[[1, 0]] == 3.0


@pytest.mark.parametrize(
    "read, error, message",
    [
        pytest.param(lambda: vm.Vector([1.0])[1], IndexError, "^vector index 1is out of range$", id="vector-past-end"),
        pytest.param(lambda: vm.Vector([1.0])[-1], TypeError, "incompatible function arguments", id="vector-negative"),
        pytest.param(lambda: vm.Vector([1.0])[0.0], TypeError, "incompatible function arguments", id="vector-float"),
        pytest.param(
            lambda: vm.Matrix(2, 2)[2, 0], IndexError, r"^Index \(2,0\) out of range for 2x2$", id="matrix-past-end"
        ),
        pytest.param(
            lambda: vm.Matrix(2, 2)[0, -1], TypeError, "incompatible function arguments", id="matrix-negative"
        ),
        pytest.param(lambda: vm.Matrix(2, 2)[0], TypeError, "incompatible function arguments", id="matrix-one-index"),
    ],
)
def test_indexing_errors_are_unchanged(read, error, message):
    with pytest.raises(error, match=message):
        read()
