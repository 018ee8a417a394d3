"""Building Vector and Matrix from arrays of any layout and dtype, and
exporting them as new float64 arrays."""

import numpy as np
import pytest
from support import to_list

import _Velmora as vm

BASE = np.arange(6.0).reshape(2, 3)


@pytest.mark.parametrize(
    "array",
    [
        pytest.param(BASE, id="c-order"),
        pytest.param(np.asfortranarray(BASE), id="fortran-order"),
        pytest.param(BASE[::-1, ::-1][::-1, ::-1], id="double-reversed"),
        pytest.param(np.arange(12.0).reshape(2, 6)[:, ::2], id="strided"),
        pytest.param(np.arange(12.0).reshape(4, 3)[::2], id="row-step"),
    ],
)
def test_matrix_reads_any_layout_through_strides(array):
    expected = np.ascontiguousarray(array)
    assert to_list(vm.Matrix(array)) == expected.tolist()


def test_matrix_from_transposed_view():
    assert to_list(vm.Matrix(BASE.T)) == [[0.0, 3.0], [1.0, 4.0], [2.0, 5.0]]


def test_matrix_from_negative_and_zero_strides():
    assert to_list(vm.Matrix(BASE[::-1, ::-1])) == [[5.0, 4.0, 3.0], [2.0, 1.0, 0.0]]
    broadcast = np.broadcast_to(np.array([1.0, 2.0]), (3, 2))
    assert to_list(vm.Matrix(broadcast)) == [[1.0, 2.0]] * 3


@pytest.mark.parametrize(
    "array, expected",
    [
        pytest.param(np.arange(10.0)[::2], [0.0, 2.0, 4.0, 6.0, 8.0], id="step"),
        pytest.param(np.arange(4.0)[::-1], [3.0, 2.0, 1.0, 0.0], id="reversed"),
        pytest.param(np.broadcast_to(1.5, (3,)), [1.5, 1.5, 1.5], id="zero-stride-read-only"),
        pytest.param(np.array([True, False]), [1.0, 0.0], id="bool"),
        pytest.param(np.array([1, 2], dtype=np.int8), [1.0, 2.0], id="int8"),
        pytest.param(np.zeros(0), [], id="empty"),
    ],
)
def test_vector_from_array(array, expected):
    assert list(vm.Vector(array)) == expected


def test_unaligned_array_is_read_correctly():
    raw = np.zeros(8 * 4 + 1, dtype=np.uint8)
    view = raw[1:].view(np.float64)
    view[:] = [1.0, 2.0, 3.0, 4.0]
    assert list(vm.Vector(view)) == [1.0, 2.0, 3.0, 4.0]


@pytest.mark.parametrize(
    "arg",
    [
        pytest.param([[1, 2], [3, 4]], id="nested-int-lists"),
        pytest.param(np.array([[1, 2], [3, 4]], dtype=np.int64), id="int64-array"),
        pytest.param(((1.0, 2.0), (3.0, 4.0)), id="nested-tuples"),
    ],
)
def test_matrix_converts_other_inputs(arg):
    assert to_list(vm.Matrix(arg)) == [[1.0, 2.0], [3.0, 4.0]]


def test_float32_is_widened_exactly():
    v = vm.Vector(np.array([0.1], dtype=np.float32))
    assert v[0] == float(np.float32(0.1))
    assert v[0] != 0.1


@pytest.mark.parametrize("arg", [np.zeros(3), 5.0, np.zeros((1, 1, 1))], ids=["1d", "scalar", "3d"])
def test_matrix_needs_two_dimensions(arg):
    with pytest.raises(ValueError, match="^2d array expected$"):
        vm.Matrix(arg)


@pytest.mark.parametrize("arg", [np.zeros((2, 2)), 2.5], ids=["2d", "scalar"])
def test_vector_needs_one_dimension(arg):
    with pytest.raises(ValueError, match="^expected 1d array$"):
        vm.Vector(arg)


@pytest.mark.parametrize("arg", [["a", "b"], np.array(["x"]), [[1.0], [1.0, 2.0]]], ids=["strs", "str-array", "ragged"])
def test_unconvertible_input_raises_type_error(arg):
    with pytest.raises(TypeError):
        vm.Vector(arg)


def test_empty_shapes_round_trip():
    m = vm.Matrix(np.zeros((0, 3)))
    assert m.shape() == (0, 3)
    assert m.numpy().shape == (0, 3)
    assert vm.Vector(np.zeros(0)).numpy().shape == (0,)


@pytest.mark.parametrize("source", [BASE, np.asfortranarray(BASE)], ids=["c", "fortran"])
def test_exports_are_new_c_contiguous_float64_arrays(source):
    m = vm.Matrix(source)
    a = m.numpy()
    assert a.dtype == np.float64
    assert a.strides == (8 * 3, 8)
    assert a.flags.c_contiguous and a.flags.writeable and a.flags.owndata
    np.testing.assert_array_equal(a, BASE)
    assert m.numpy() is not a


def test_exports_and_imports_are_copies():
    x = BASE.copy()
    m = vm.Matrix(x)
    x[0, 0] = 42.0
    assert m[0, 0] == 0.0
    a = m.numpy()
    a[0, 0] = 9.0
    assert m[0, 0] == 0.0
    v = vm.Vector([1.0, 2.0])
    b = v.numpy()
    b[0] = 7.0
    assert v[0] == 1.0 and b.flags.owndata


def test_failed_construction_leaves_argument_unchanged():
    x = np.zeros(3)
    with pytest.raises(ValueError):
        vm.Matrix(x)
    np.testing.assert_array_equal(x, np.zeros(3))
