"""Matrix: construction, element access, arithmetic, products, reductions,
text form, and the matrix-vector conversions and product."""

import math

import numpy as np
import pytest
from support import ikj_product, mat, to_list, vec

import _Velmora as vm


@pytest.mark.parametrize(
    "make, expected",
    [
        pytest.param(lambda: vm.Matrix(2, 3), [[0.0] * 3] * 2, id="shape"),
        pytest.param(lambda: vm.Matrix(rows=2, cols=2, fill=7.0), [[7.0, 7.0]] * 2, id="keywords-fill"),
        pytest.param(lambda: vm.Matrix(2, 2, 5), [[5.0, 5.0]] * 2, id="int-fill-second-pass"),
        pytest.param(lambda: vm.Matrix(2, 2, [1.0, 2.0, 3.0, 4.0]), [[1.0, 2.0], [3.0, 4.0]], id="flat-data"),
        pytest.param(lambda: vm.Matrix(2, 2, [1, 2, 3, 4]), [[1.0, 2.0], [3.0, 4.0]], id="flat-ints"),
        pytest.param(lambda: vm.Matrix(1, 2, data=(1.0, 2.0)), [[1.0, 2.0]], id="tuple-data-keyword"),
        # A 0-d array is no list: the fill overload takes it in the second pass.
        pytest.param(lambda: vm.Matrix(2, 2, np.array(1.5)), [[1.5, 1.5]] * 2, id="0d-array-fill-second-pass"),
        pytest.param(lambda: vm.Matrix.zeros(1, 2), [[0.0, 0.0]], id="zeros"),
        pytest.param(lambda: vm.Matrix.ones(2, 1), [[1.0], [1.0]], id="ones"),
        pytest.param(lambda: vm.Matrix.eye(3), np.eye(3).tolist(), id="eye"),
    ],
)
def test_construction(make, expected):
    assert to_list(make()) == expected


def test_empty_shapes():
    assert vm.Matrix.eye(0).shape() == (0, 0)
    m = vm.Matrix(2, 0)
    assert (m.rows(), m.cols(), m.shape()) == (2, 0, (2, 0))


def test_flat_data_of_the_wrong_length_is_rejected():
    with pytest.raises(ValueError, match="^data size mismatch expected : 4 got 3$"):
        vm.Matrix(2, 2, [1.0, 2.0, 3.0])


@pytest.mark.parametrize(
    "make",
    [lambda: vm.Matrix(2**40, 2**40), lambda: vm.Matrix(2**40, 2**40, [1.0])],
    ids=["fill", "data"],
)
def test_shape_whose_element_count_overflows_is_rejected(make):
    with pytest.raises(ValueError, match=r"^matrix shape \(1099511627776,1099511627776\) has too many elements$"):
        make()


def test_shape_beyond_storage_raises_value_error_vector():
    with pytest.raises(ValueError, match="^vector$"):
        vm.Matrix(2**31, 2**31)


def test_element_access():
    m = vm.Matrix(2, 2)
    m[1, 0] = 3.5
    assert m[1, 0] == 3.5
    assert m[[1, 0]] == 3.5
    assert m[(0, 0)] == 0.0


@pytest.mark.parametrize("key", [(2, 0), (0, 2)], ids=["row", "col"])
def test_out_of_range_element_names_index_and_shape(key):
    m = vm.Matrix(2, 2)
    message = rf"^Index \({key[0]},{key[1]}\) out of range for 2x2$"
    with pytest.raises(IndexError, match=message):
        m[key]
    with pytest.raises(IndexError, match=message):
        m[key] = 1.0
    assert m.sum() == 0.0


@pytest.mark.parametrize("key", [0, (0, 0, 0), (0, -1), "ab"], ids=["scalar", "triple", "negative", "string"])
def test_malformed_keys_raise_type_error(key):
    with pytest.raises(TypeError):
        vm.Matrix(2, 2)[key]


@pytest.mark.parametrize("op", [lambda a, b: a + b, lambda a, b: a - b], ids=["add", "sub"])
def test_shape_mismatch_names_left_operand_first(op):
    with pytest.raises(ValueError, match=r"^Shape mismatch: \(2,2\) vs \(2,3\)$"):
        op(vm.Matrix(2, 2), vm.Matrix(2, 3))


def test_elementwise_arithmetic_matches_numpy_exactly():
    rng = np.random.default_rng(2)
    x, y = rng.standard_normal((5, 7)), rng.standard_normal((5, 7))
    a, b = vm.Matrix(x), vm.Matrix(y)
    s = 1.7
    np.testing.assert_array_equal((a + b).numpy(), x + y)
    np.testing.assert_array_equal((a - b).numpy(), x - y)
    np.testing.assert_array_equal((a * s).numpy(), x * s)
    np.testing.assert_array_equal((s * a).numpy(), x * s)
    np.testing.assert_array_equal((a / s).numpy(), x * (1.0 / s))
    np.testing.assert_array_equal((-a).numpy(), -x)
    np.testing.assert_array_equal(a.T().numpy(), x.T)


def test_division_by_zero_gives_infinities_and_nan():
    assert to_list(mat([[1.0, -1.0]]) / 0.0) == [[math.inf, -math.inf]]
    assert math.isnan((vm.Matrix(1, 1) / 0.0)[0, 0])


@pytest.mark.parametrize("p, q, q2", [(1, 1, 1), (3, 5, 4), (8, 9, 7), (17, 3, 33)])
def test_matmul_is_the_ikj_product_bit_for_bit(p, q, q2):
    rng = np.random.default_rng(p * 100 + q)
    x, y = rng.standard_normal((p, q)), rng.standard_normal((q, q2))
    assert to_list(vm.Matrix(x).matmul(vm.Matrix(y))) == ikj_product(x, y).tolist()
    assert to_list(vm.Matrix(x) @ vm.Matrix(y)) == ikj_product(x, y).tolist()


def test_matmul_starts_each_sum_from_positive_zero():
    r = mat([[-1.0]]) @ mat([[0.0]])
    assert math.copysign(1.0, r[0, 0]) == 1.0


def test_matmul_with_identity_and_empty_inner_dimension():
    a = mat([[1.0, 2.0], [3.0, 4.0]])
    assert to_list(a @ vm.Matrix.eye(2)) == to_list(a)
    assert to_list(vm.Matrix(2, 0) @ vm.Matrix(0, 3)) == [[0.0] * 3] * 2


def test_matmul_shape_mismatch():
    with pytest.raises(ValueError, match=r"^matmul shape mismatch: \(2,3\) @ \(2,3\)$"):
        vm.Matrix(2, 3).matmul(vm.Matrix(2, 3))


def test_transpose():
    assert to_list(mat([[1.0, 2.0], [3.0, 4.0]]).T()) == [[1.0, 3.0], [2.0, 4.0]]
    assert vm.Matrix(2, 0).T().shape() == (0, 2)


def test_apply_visits_elements_row_by_row(recorder):
    rec = recorder(lambda x: x + 1)
    assert to_list(mat([[1.0, 2.0], [3.0, 4.0]]).apply(rec)) == [[2.0, 3.0], [4.0, 5.0]]
    assert rec.calls == [(1.0,), (2.0,), (3.0,), (4.0,)]


def test_reductions():
    assert vm.Matrix.ones(2, 3).sum() == 6.0
    assert mat([[3.0, 4.0]]).norm_frobenius() == 5.0
    assert mat([[2.0, 5.0, 5.0]]).max() == 5.0
    assert mat([[2.0, -5.0], [-5.0, 1.0]]).min() == -5.0
    assert vm.Matrix(0, 3).sum() == 0.0 and vm.Matrix(0, 3).norm_frobenius() == 0.0


@pytest.mark.parametrize("method", ["max", "min"])
@pytest.mark.parametrize("shape", [(0, 0), (2, 0), (0, 3)])
def test_extremes_of_a_matrix_without_elements_raise(method, shape):
    with pytest.raises(RuntimeError, match=f"^Cannot take {method} of empty matrix$"):
        getattr(vm.Matrix(*shape), method)()


def test_rows_and_columns_are_new_lists():
    m = vm.Matrix(2, 3, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    assert m.row(1) == [4.0, 5.0, 6.0]
    assert m.col(1) == [2.0, 5.0]
    r = m.row(0)
    r[0] = 99.0
    assert m[0, 0] == 1.0


@pytest.mark.parametrize("method, message", [("row", "row index out of range"), ("col", "col index out of range")])
def test_row_and_column_index_out_of_range(method, message):
    with pytest.raises(IndexError, match=f"^{message}$"):
        getattr(vm.Matrix(2, 2), method)(2)


@pytest.mark.parametrize(
    "m, text",
    [
        (mat([[1.0, 2.0], [3.0, 4.0]]), "Matrix(2x2):\n  [   1.0000,    2.0000]\n  [   3.0000,    4.0000]\n"),
        (vm.Matrix(2, 0), "Matrix(2x0):\n  []\n  []\n"),
        (vm.Matrix(0, 3), "Matrix(0x3):\n"),
        (mat([[-2.5, 12345.678]]), "Matrix(1x2):\n  [  -2.5000, 12345.6780]\n"),
        (mat([[math.nan, -math.inf]]), "Matrix(1x2):\n  [      nan,      -inf]\n"),
    ],
    ids=["plain", "no-columns", "no-rows", "wide", "non-finite"],
)
def test_text_form(m, text):
    assert repr(m) == text
    assert str(m) == text


def test_matvec():
    assert list(vm.matvec(mat([[1.0, 2.0], [3.0, 4.0]]), vec(1.0, 1.0))) == [3.0, 7.0]
    assert list(vm.matvec(vm.Matrix(2, 0), vm.Vector([]))) == [0.0, 0.0]
    assert len(vm.matvec(vm.Matrix(0, 2), vec(1.0, 2.0))) == 0


def test_matvec_sums_each_row_in_order():
    rng = np.random.default_rng(3)
    a, x = rng.standard_normal((6, 9)), rng.standard_normal(9)
    expected = []
    for row in a.tolist():
        acc = 0.0
        for aij, xj in zip(row, x.tolist()):
            acc = acc + aij * xj
        expected.append(acc)
    assert list(vm.matvec(vm.Matrix(a), vm.Vector(x))) == expected


def test_matvec_shape_mismatch():
    with pytest.raises(ValueError, match="^mat-vec shape argument mismatch$"):
        vm.matvec(vm.Matrix(2, 3), vm.Vector(2))


def test_vector_as_column_and_row():
    v = vec(1.0, 2.0)
    assert to_list(v.as_column()) == [[1.0], [2.0]]
    assert to_list(v.as_row()) == [[1.0, 2.0]]
    assert vm.Vector([]).as_column().shape() == (0, 1)
    assert vm.Vector([]).as_row().shape() == (1, 0)
