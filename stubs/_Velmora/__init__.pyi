"""Velmora: a dense numerical computing library with Python bindings

Type information for the extension module ``_Velmora``: the value types
``Vector`` and ``Matrix``, the matrix-vector product ``matvec`` and the
submodules ``linalg``, ``ode`` and ``optim``.
"""

from collections.abc import Callable, Sequence
from typing import Annotated, SupportsFloat, SupportsIndex, TypeAlias, overload, type_check_only

import numpy as np
import numpy.typing as npt

from . import linalg as linalg
from . import ode as ode
from . import optim as optim

# A real parameter takes a float, an int or anything with __float__/__index__.
_Float: TypeAlias = SupportsFloat | SupportsIndex
# Array parameters take anything NumPy can turn into float64; results are float64.
_ArrayLikeFloat64: TypeAlias = Annotated[npt.ArrayLike, np.float64]
_NDArrayFloat64: TypeAlias = npt.NDArray[np.float64]
_ScalarFunction: TypeAlias = Callable[[float], _Float]

@type_check_only
class _pybind11_type(type):
    """The metaclass of every class of the module (pybind11's)."""

class Matrix(metaclass=_pybind11_type):
    """Dense row-major matrix of doubles with value semantics.

    Every operation returns a new matrix; the only change in place is
    ``m[i, j] = x``. Sizes and indices are unsigned ints: a negative or float
    index raises TypeError. Operators are plain methods, so ``m + 1.0``,
    ``m * m`` and ``m @ v`` for a Vector raise TypeError (use ``matvec``).

    Notes
    -----
    ``Matrix(rows, cols)`` raises ValueError "matrix shape (r,c) has too many
    elements" when rows * cols overflows. ``Matrix(array)`` takes any layout
    (transposed, Fortran order, strided, read-only) and copies it.

    Examples
    --------
    >>> import numpy as np
    >>> from velmora import Matrix
    >>> m = Matrix(2, 3, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    >>> m.shape(), m[1, 2], m.row(1), m.col(2)
    ((2, 3), 6.0, [4.0, 5.0, 6.0], [3.0, 6.0])
    >>> (m @ m.T()).numpy()
    array([[14., 32.],
           [32., 77.]])
    >>> Matrix(np.arange(6.0).reshape(2, 3)[:, ::2]).numpy()
    array([[0., 2.],
           [3., 5.]])
    >>> print(Matrix.eye(2), end="")
    Matrix(2x2):
      [   1.0000,    0.0000]
      [   0.0000,    1.0000]
    """

    @overload
    def __init__(self, rows: int, cols: int, fill: _Float = 0.0) -> None:
        """rows x cols copies of fill."""

    @overload
    def __init__(self, rows: int, cols: int, data: Sequence[_Float]) -> None:
        """construct from flat data list

        Row-major data. ValueError "data size mismatch expected : <rows*cols> got <len>".

        Raises
        ------
        ValueError
            "data size mismatch expected : 4 got 3" (for a 2 x 2 shape and 3 values).

        Examples
        --------
        >>> from velmora import Matrix
        >>> Matrix(2, 2, [1.0, 2.0, 3.0])
        Traceback (most recent call last):
          ...
        ValueError: data size mismatch expected : 4 got 3
        """

    @overload
    def __init__(self, array: _ArrayLikeFloat64, /) -> None:
        """Construct from 2D numpy array

        Anything NumPy turns into a float64 array, read through its strides.
        ValueError "2d array expected" for any other number of dimensions.
        """

    @staticmethod
    def zeros(rows: int, cols: int, /) -> Matrix:
        """A rows x cols matrix of 0.0."""

    @staticmethod
    def ones(rows: int, cols: int, /) -> Matrix:
        """A rows x cols matrix of 1.0."""

    @staticmethod
    def eye(n: int, /) -> Matrix:
        """The n x n identity."""

    def rows(self) -> int:
        """Number of rows."""

    def cols(self) -> int:
        """Number of columns."""

    def shape(self) -> tuple[int, int]:
        """(rows, cols)."""

    def __getitem__(self, index: tuple[int, int], /) -> float:
        """m[i, j]; IndexError "Index (i,j) out of range for <rows>x<cols>".

        Raises
        ------
        IndexError
            "Index (2,0) out of range for 2x3" (for m[2, 0] on a 2 x 3 matrix).
        TypeError
            for a negative or float index.
        """

    def __setitem__(self, index: tuple[int, int], value: _Float, /) -> None:
        """m[i, j] = x, in place; IndexError as for reading."""

    def __add__(self, other: Matrix, /) -> Matrix:
        """Elementwise sum; ValueError "Shape mismatch: (p,q) vs (p2,q2)".

        Raises
        ------
        ValueError
            "Shape mismatch: (2,3) vs (2,2)", the left operand's shape first.
        """

    def __sub__(self, other: Matrix, /) -> Matrix:
        """Elementwise difference; ValueError "Shape mismatch: (p,q) vs (p2,q2)"."""

    def __mul__(self, s: _Float, /) -> Matrix:
        """m * s."""

    def __rmul__(self, s: _Float, /) -> Matrix:
        """s * m, the same result as m * s."""

    def __truediv__(self, s: _Float, /) -> Matrix:
        """Multiplies by the reciprocal 1/s; dividing by 0.0 gives inf/nan, no error."""

    def __neg__(self) -> Matrix:
        """Sign flip of every element."""

    def matmul(self, other: Matrix, /) -> Matrix:
        """Matrix product; ValueError "matmul shape mismatch: (p,q) @ (p2,q2)".

        Each element is one running sum over k in increasing order, multiply then
        add, whatever kernel (baseline, AVX2, AVX-512) runs it.

        Parameters
        ----------
        other : Matrix
            A q x r matrix for this p x q one.

        Returns
        -------
        Matrix
            The p x r product.

        Raises
        ------
        ValueError
            "matmul shape mismatch: (2,3) @ (2,3)".
        """

    def __matmul__(self, other: Matrix, /) -> Matrix:
        """a @ b, the same operation as a.matmul(b)."""

    def T(self) -> Matrix:
        """The transpose (a method: m.T())."""

    def apply(self, f: _ScalarFunction, /) -> Matrix:
        """f applied to every element in row-major order, once per element."""

    def sum(self) -> float:
        """Sum of all elements in row-major order (0.0 without elements)."""

    def norm_frobenius(self) -> float:
        """Square root of the sum of squares, unscaled."""

    def max(self) -> float:
        """Largest element (the first of ties); RuntimeError without elements.

        Raises
        ------
        RuntimeError
            "Cannot take max of empty matrix".

        Notes
        -----
        A NaN is returned only when it is the first element in row-major order.
        """

    def min(self) -> float:
        """Smallest element (the first of ties); RuntimeError without elements.

        Raises
        ------
        RuntimeError
            "Cannot take min of empty matrix".

        Notes
        -----
        A NaN is returned only when it is the first element in row-major order.
        """

    def row(self, i: int, /) -> list[float]:
        """A new list with row i; IndexError "row index out of range"."""

    def col(self, j: int, /) -> list[float]:
        """A new list with column j; IndexError "col index out of range"."""

    def numpy(self) -> _NDArrayFloat64:
        """Return as numpy array

        A new C-contiguous float64 array of shape (rows, cols) holding a copy.
        """

    def __repr__(self) -> str:
        """The form "Matrix(<rows>x<cols>):" then one line per row, each element as %9.4f."""

    def __str__(self) -> str:
        """The same text as repr()."""

class Vector(metaclass=_pybind11_type):
    """Dense vector of doubles with value semantics.

    Every operation returns a new vector; the only change in place is
    ``v[i] = x``. Indices are unsigned ints: ``v[-1]`` raises TypeError.
    Operators are plain methods, so ``v + 1.0`` and ``v * v`` raise TypeError.

    Notes
    -----
    The constructors are tried in the order listed: ``Vector(n, fill)`` for an
    int size, then a 1-D array (anything NumPy turns into one, read through its
    stride and copied), then any other sequence. A value that is not a valid
    size goes on to the array overload, so ``Vector(-1)`` and ``Vector(2.5)``
    raise ValueError "expected 1d array". A size that cannot exist raises
    ValueError "vector" (``Vector(2**60)``); one that cannot be allocated,
    MemoryError.

    Examples
    --------
    >>> import numpy as np
    >>> from velmora import Vector
    >>> Vector(3)
    Vector([0.0000, 0.0000, 0.0000])
    >>> Vector(2, 1.5)
    Vector([1.5000, 1.5000])
    >>> Vector(np.arange(6.0)[::2])
    Vector([0.0000, 2.0000, 4.0000])
    >>> v = Vector([3.0, 4.0])
    >>> v[1] = 5.0
    >>> v + Vector([1.0, 1.0]), 2 * v, v.norm() ** 2
    (Vector([4.0000, 6.0000]), Vector([6.0000, 10.0000]), 34.0)
    """

    @overload
    def __init__(self, n: int, fill: _Float = 0.0) -> None:
        """n copies of fill."""

    @overload
    def __init__(self, array: _ArrayLikeFloat64, /) -> None:
        """Construct from 1D numpy array

        Anything NumPy turns into a float64 array, read through its stride.
        ValueError "expected 1d array" for any other number of dimensions.
        """

    @overload
    def __init__(self, values: Sequence[_Float], /) -> None:
        """The values of a list, tuple or other sequence, in order."""

    def size(self) -> int:
        """Number of elements."""

    def __len__(self) -> int:
        """Number of elements."""

    def __getitem__(self, i: int, /) -> float:
        """v[i]; IndexError "vector index <i>is out of range" (no space before "is").

        Raises
        ------
        IndexError
            "vector index 5is out of range" (for v[5] on a shorter vector).
        TypeError
            for a negative or float index.
        """

    def __setitem__(self, i: int, value: _Float, /) -> None:
        """v[i] = x, in place; IndexError as for reading."""

    def __add__(self, other: Vector, /) -> Vector:
        """Elementwise sum; ValueError "vector size mismatch: n vs m"."""

    def __sub__(self, other: Vector, /) -> Vector:
        """Elementwise difference; ValueError "vector size mismatch: n vs m"."""

    def __mul__(self, s: _Float, /) -> Vector:
        """v * s."""

    def __rmul__(self, s: _Float, /) -> Vector:
        """s * v, the same result as v * s."""

    def __truediv__(self, s: _Float, /) -> Vector:
        """Multiplies by the reciprocal 1/s; ValueError "division by zero" for s == 0.

        Raises
        ------
        ValueError
            "division by zero" for s == 0.0 (either sign).

        Examples
        --------
        >>> from velmora import Vector
        >>> (Vector([1.0, 2.0, 3.0]) / 3.0).numpy().tolist()
        [0.3333333333333333, 0.6666666666666666, 1.0]
        """

    def __neg__(self) -> Vector:
        """Sign flip of every element."""

    def dot(self, other: Vector, /) -> float:
        """Sum of products in index order; ValueError "vector size mismatch: n vs m".

        Parameters
        ----------
        other : Vector
            A vector of the same size.

        Returns
        -------
        float
            The sum of v[i] * other[i] from 0.0 in index order (0.0 when empty).

        Raises
        ------
        ValueError
            "vector size mismatch: 2 vs 3", this vector's size first.
        """

    def norm(self) -> float:
        """Euclidean norm, unscaled."""

    def normalized(self) -> Vector:
        """v / |v|; RuntimeError "Cannot normalize zero vector" when |v| < 1e-18.

        Raises
        ------
        RuntimeError
            "Cannot normalize zero vector" when the norm is below 1e-18 (absolute).

        Examples
        --------
        >>> from velmora import Vector
        >>> Vector([3.0, 4.0]).normalized().numpy().tolist()
        [0.6000000000000001, 0.8]
        """

    def cross(self, other: Vector, /) -> Vector:
        """self x other; ValueError "3D cross product requires 3D vectors".

        Raises
        ------
        ValueError
            "3D cross product requires 3D vectors".

        Examples
        --------
        >>> from velmora import Vector
        >>> Vector([1.0, 0.0, 0.0]).cross(Vector([0.0, 1.0, 0.0]))
        Vector([0.0000, 0.0000, 1.0000])
        """

    def sum(self) -> float:
        """Sum in index order (0.0 for the empty vector)."""

    def mean(self) -> float:
        """Mean; RuntimeError "Cannot take mean of empty vector".

        Raises
        ------
        RuntimeError
            "Cannot take mean of empty vector".
        """

    def max(self) -> float:
        """Largest element; RuntimeError "Cannot take max of empty vector".

        Raises
        ------
        RuntimeError
            "Cannot take max of empty vector".

        Notes
        -----
        The first of ties; a NaN is returned only when it is the first element.

        Examples
        --------
        >>> from velmora import Vector
        >>> Vector([1.0, float("nan"), 3.0]).max(), Vector([float("nan"), 1.0]).max()
        (3.0, nan)
        """

    def min(self) -> float:
        """Smallest element; RuntimeError "Cannot take min of empty vector".

        Raises
        ------
        RuntimeError
            "Cannot take min of empty vector".

        Notes
        -----
        The first of ties; a NaN is returned only when it is the first element.
        """

    def apply(self, f: _ScalarFunction, /) -> Vector:
        """f applied to every element in index order, once per element.

        Parameters
        ----------
        f : callable (float) -> float
            Called once per element, in index order.

        Returns
        -------
        Vector
            f(v[i]) for every i.

        Raises
        ------
        RuntimeError
            "bad_function_call" when f is None and the vector is not empty.

        Examples
        --------
        >>> from velmora import Vector
        >>> Vector([3.0, 4.0]).apply(lambda x: x * x)
        Vector([9.0000, 16.0000])
        """

    def as_column(self) -> Matrix:
        """An n x 1 matrix."""

    def as_row(self) -> Matrix:
        """A 1 x n matrix."""

    def numpy(self) -> _NDArrayFloat64:
        """Return as numpy array

        A new float64 array of shape (n,) holding a copy.
        """

    def __repr__(self) -> str:
        """The form "Vector([1.0000, -2.5000])": every element as %.4f."""

    def __str__(self) -> str:
        """The same text as repr()."""

def matvec(A: Matrix, x: Vector, /) -> Vector:
    """Matrix-vector multiply

    The product A·x, each element summed in index order from 0.0.
    (``Matrix @ Vector`` is a TypeError: use this function.)

    Parameters
    ----------
    A : Matrix
        An m x n matrix.
    x : Vector
        A vector of n elements.

    Returns
    -------
    Vector
        A new vector of m elements.

    Raises
    ------
    ValueError
        "mat-vec shape argument mismatch" when ``A.cols() != len(x)``.

    Examples
    --------
    >>> from velmora import Matrix, Vector, matvec
    >>> matvec(Matrix([[1.0, 2.0], [3.0, 4.0]]), Vector([1.0, 1.0]))
    Vector([3.0000, 7.0000])
    """
