"""Vector: construction, element access, arithmetic, reductions and text form."""

import math

import numpy as np
import pytest
from support import same_bits, vec

import _Velmora as vm


@pytest.mark.parametrize(
    "make, expected",
    [
        pytest.param(lambda: vm.Vector(3), [0.0, 0.0, 0.0], id="size"),
        pytest.param(lambda: vm.Vector(2, 1.5), [1.5, 1.5], id="size-fill"),
        pytest.param(lambda: vm.Vector(n=2, fill=1.5), [1.5, 1.5], id="keywords"),
        pytest.param(lambda: vm.Vector([1.5, 2.5]), [1.5, 2.5], id="list-of-floats"),
        pytest.param(lambda: vm.Vector([1, 2]), [1.0, 2.0], id="list-of-ints-second-pass"),
        pytest.param(lambda: vm.Vector((0.5, -1.0)), [0.5, -1.0], id="tuple"),
        pytest.param(lambda: vm.Vector(0), [], id="empty-size"),
        pytest.param(lambda: vm.Vector([]), [], id="empty-list"),
        # A 0-d array is no list: the size overload takes it in the second pass.
        pytest.param(lambda: vm.Vector(np.array(2)), [0.0, 0.0], id="0d-array-size-second-pass"),
    ],
)
def test_construction(make, expected):
    v = make()
    assert list(v) == expected
    assert len(v) == v.size() == len(expected)


@pytest.mark.parametrize("size", [-1, 2.5], ids=["negative", "float"])
def test_size_that_is_not_unsigned_falls_through_to_array_overload(size):
    with pytest.raises(ValueError, match="^expected 1d array$"):
        vm.Vector(size)


@pytest.mark.parametrize("arg", ["ab", b"ab", {1.0: 2.0}], ids=["str", "bytes", "dict"])
def test_non_sequences_are_rejected(arg):
    with pytest.raises(TypeError):
        vm.Vector(arg)


def test_huge_size_is_rejected_without_allocating():
    with pytest.raises(ValueError, match="^vector$"):
        vm.Vector(2**62)


@pytest.mark.allocation_failure
def test_impossible_allocation_raises_memory_error():
    with pytest.raises(MemoryError):
        vm.Vector(2**59)


def test_element_read_and_write():
    v = vec(1.0, 2.0, 3.0)
    v[1] = -4.0
    assert v[1] == -4.0
    assert list(v) == [1.0, -4.0, 3.0]
    assert -4.0 in v


@pytest.mark.parametrize("op", ["read", "write"])
def test_out_of_range_index_names_the_index_without_a_space(op):
    v = vec(1.0, 2.0, 3.0)
    with pytest.raises(IndexError, match="^vector index 3is out of range$"):
        if op == "read":
            v[3]
        else:
            v[3] = 0.0
    assert list(v) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda a, b: a + b, id="add"),
        pytest.param(lambda a, b: a - b, id="sub"),
        pytest.param(lambda a, b: a.dot(b), id="dot"),
    ],
)
def test_size_mismatch_names_left_operand_first(call):
    a, b = vec(1.0, 2.0), vec(1.0)
    with pytest.raises(ValueError, match="^vector size mismatch: 2 vs 1$"):
        call(a, b)
    assert list(a) == [1.0, 2.0] and list(b) == [1.0]


def test_elementwise_arithmetic_matches_numpy_exactly():
    rng = np.random.default_rng(1)
    x, y = rng.standard_normal(101), rng.standard_normal(101)
    a, b = vm.Vector(x), vm.Vector(y)
    s = 0.37
    np.testing.assert_array_equal((a + b).numpy(), x + y)
    np.testing.assert_array_equal((a - b).numpy(), x - y)
    np.testing.assert_array_equal((a * s).numpy(), x * s)
    np.testing.assert_array_equal((s * a).numpy(), x * s)
    np.testing.assert_array_equal((-a).numpy(), -x)


def test_division_multiplies_by_reciprocal():
    # 10 / 3 and 10 * (1 / 3) round differently, which tells the two apart.
    assert 10.0 / 3.0 != 10.0 * (1.0 / 3.0)
    assert list(vec(10.0, 5.0) / 3.0) == [10.0 * (1.0 / 3.0), 5.0 * (1.0 / 3.0)]


@pytest.mark.parametrize("v, s", [(vec(1.0), 0.0), (vm.Vector([]), -0.0)], ids=["zero", "empty-negative-zero"])
def test_division_by_zero_is_rejected(v, s):
    with pytest.raises(ValueError, match="^division by zero$"):
        v / s


def test_division_by_nan_or_infinity_passes():
    assert math.isnan((vec(1.0) / float("nan"))[0])
    assert (vec(1.0) / float("inf"))[0] == 0.0


def test_negation_flips_the_sign_of_zero():
    assert math.copysign(1.0, (-vec(0.0))[0]) == -1.0


def test_dot_and_sum_accumulate_in_index_order():
    values = [1e16, 1.0, -1e16, 1.0]
    v = vm.Vector(values)
    acc = 0.0
    for x in values:
        acc = acc + x
    assert v.sum() == acc == 1.0
    dot = 0.0
    for x in values:
        dot = dot + x * 1.0
    assert v.dot(vm.Vector([1.0] * 4)) == dot


def test_empty_reductions():
    e = vm.Vector([])
    assert e.sum() == 0.0
    assert e.dot(vm.Vector([])) == 0.0
    assert e.norm() == 0.0


@pytest.mark.parametrize(
    "method, message",
    [
        ("mean", "Cannot take mean of empty vector"),
        ("max", "Cannot take max of empty vector"),
        ("min", "Cannot take min of empty vector"),
    ],
)
def test_empty_vector_has_no_mean_or_extremes(method, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        getattr(vm.Vector([]), method)()


def test_mean_is_sum_over_count():
    assert vec(1.0, 2.0, 4.0).mean() == 7.0 / 3.0


@pytest.mark.parametrize(
    "values, expected_max, expected_min",
    [
        ([1.0, 3.0, 3.0], 3.0, 1.0),
        ([1.0, float("nan")], 1.0, 1.0),
        ([-0.0, 0.0], -0.0, -0.0),
    ],
    ids=["ties", "nan-never-replaces", "first-of-equal-zeros"],
)
def test_extremes(values, expected_max, expected_min):
    v = vm.Vector(values)
    assert same_bits(v.max(), expected_max)
    assert same_bits(v.min(), expected_min)


def test_leading_nan_is_returned_by_extremes():
    v = vec(float("nan"), 1.0)
    assert math.isnan(v.max()) and math.isnan(v.min())


def test_norm_is_unscaled():
    assert vec(3.0, 4.0).norm() == 5.0
    assert vec(1e200, 1e200).norm() == math.inf


def test_normalized_divides_by_norm():
    v = vec(3.0, 4.0).normalized()
    r = 1.0 / 5.0
    assert list(v) == [3.0 * r, 4.0 * r]


@pytest.mark.parametrize("values", [[0.0, 0.0], [1e-19], []], ids=["zeros", "tiny", "empty"])
def test_normalizing_a_zero_vector_fails(values):
    with pytest.raises(RuntimeError, match="^Cannot normalize zero vector$"):
        vm.Vector(values).normalized()


def test_normalizing_nan_gives_nans():
    assert all(math.isnan(x) for x in vec(float("nan"), 1.0).normalized())


def test_cross_product():
    assert list(vec(1.0, 0.0, 0.0).cross(vec(0.0, 1.0, 0.0))) == [0.0, 0.0, 1.0]
    assert list(vec(1.0, 2.0, 3.0).cross(vec(4.0, 5.0, 6.0))) == list(np.cross([1.0, 2.0, 3.0], [4.0, 5.0, 6.0]))


@pytest.mark.parametrize("a, b", [(vec(1.0, 2.0), vec(1.0, 2.0, 3.0)), (vec(1.0, 2.0, 3.0), vec(1.0, 2.0))])
def test_cross_product_needs_two_3d_vectors(a, b):
    with pytest.raises(ValueError, match="^3D cross product requires 3D vectors$"):
        a.cross(b)


def test_apply_calls_once_per_element_in_order(recorder):
    rec = recorder(lambda x: x * 10)
    assert list(vec(1.0, 2.0).apply(rec)) == [10.0, 20.0]
    assert rec.calls == [(1.0,), (2.0,)]


def test_apply_reads_elements_afresh_after_callback_writes():
    v = vec(1.0, 2.0, 3.0)

    def f(x):
        v[2] = 100.0
        return x

    assert list(v.apply(f)) == [1.0, 2.0, 100.0]


def test_apply_on_empty_vector_never_calls(recorder):
    rec = recorder(lambda x: x)
    assert len(vm.Vector([]).apply(rec)) == 0
    assert rec.count == 0


def test_apply_stops_at_the_first_error_and_leaves_vector_unchanged(recorder):
    def f(x):
        if x > 1.5:
            raise ValueError("stop")
        return x

    rec = recorder(f)
    v = vec(1.0, 2.0, 3.0)
    with pytest.raises(ValueError, match="stop"):
        v.apply(rec)
    assert rec.count == 2
    assert list(v) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize(
    "values, text",
    [
        ([1.0, -2.5], "Vector([1.0000, -2.5000])"),
        ([], "Vector([])"),
        ([1e-5, -0.0], "Vector([0.0000, -0.0000])"),
        ([1e20], "Vector([100000000000000000000.0000])"),
        ([float("nan"), float("inf"), float("-inf")], "Vector([nan, inf, -inf])"),
    ],
    ids=["plain", "empty", "small-and-negative-zero", "large", "non-finite"],
)
def test_text_form(values, text):
    v = vm.Vector(values)
    assert repr(v) == text
    assert str(v) == text


def test_text_form_of_a_huge_value_is_not_truncated():
    assert repr(vm.Vector([1e300])) == "Vector([" + "%.4f" % 1e300 + "])"


def test_operations_leave_operands_unchanged():
    a, b = vec(1.0, 2.0, 3.0), vec(4.0, 5.0, 6.0)
    _ = (a + b, a - b, a * 2.0, a / 2.0, -a, a.dot(b), a.cross(b), a.normalized(), a.as_row())
    assert list(a) == [1.0, 2.0, 3.0] and list(b) == [4.0, 5.0, 6.0]
