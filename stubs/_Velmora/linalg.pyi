"""Linear algebra routines"""

from typing_extensions import Never

from . import Matrix, Vector, _pybind11_type

class LUResult(metaclass=_pybind11_type):
    """The factors of one LU factorisation: P A = L U, where row i of P A is row perm[i] of A.

    ``L`` and ``U`` are the stored factors themselves, not copies: ``r.L[i, j] = x``
    changes the record, and each Matrix read from them keeps the record alive.
    """

    def __init__(self, *args: Never, **kwargs: Never) -> None:
        """No constructor: instances come only from lu(); calling the class raises TypeError."""

    @property
    def L(self) -> Matrix:
        """Unit lower-triangular factor (the stored matrix, not a copy)."""

    @property
    def U(self) -> Matrix:
        """Upper-triangular factor (the stored matrix, not a copy)."""

    @property
    def perm(self) -> list[int]:
        """Row permutation, a new list on every read."""

    @property
    def sign(self) -> int:
        """+1 or -1: the determinant of the permutation."""

def lu(A: Matrix, /) -> LUResult:
    """LU decomposition with partial pivoting

    Factors a square A as P·A = L·U by Gaussian elimination on a copy of A.

    Parameters
    ----------
    A : Matrix
        A square matrix; it is not changed.

    Returns
    -------
    LUResult
        ``L`` (unit lower-triangular), ``U`` (upper-triangular, exact zeros
        below the diagonal), ``perm`` (row i of P·A is row ``perm[i]`` of A) and
        ``sign`` (the determinant of P).

    Raises
    ------
    ValueError
        "LU decomposition requires square matrices".
    RuntimeError
        "matrix is singular (pivot ~ 0)" when the best pivot of a column is
        below 1e-15 in magnitude.

    Notes
    -----
    The pivot is the first row of largest magnitude in the column. The
    threshold 1e-15 is absolute, not scaled by the data: ``1e-16 * Matrix.eye(2)``
    is singular. Each update of the trailing block is one fused multiply-add per
    element; see the Algorithms page for the exact order.

    Examples
    --------
    >>> from velmora import Matrix, linalg
    >>> r = linalg.lu(Matrix([[1.0, 2.0], [3.0, 4.0]]))
    >>> r.perm, r.sign
    ([1, 0], -1)
    >>> r.L.numpy().tolist()
    [[1.0, 0.0], [0.3333333333333333, 1.0]]
    >>> r.U.numpy().tolist()
    [[3.0, 4.0], [0.0, 0.6666666666666667]]
    """

def solve(A: Matrix, b: Vector, /) -> Vector:
    """Solve A @ x = b

    By the LU factorisation of A, then forward and back substitution.

    Parameters
    ----------
    A : Matrix
        A square n x n matrix.
    b : Vector
        The right-hand side, n elements.

    Returns
    -------
    Vector
        x with A·x = b.

    Raises
    ------
    ValueError
        "solving requires square matrices" (checked first), then
        "argument size mismatch" when ``len(b) != A.rows()``.
    RuntimeError
        "matrix is singular (pivot ~ 0)".

    Examples
    --------
    >>> from velmora import Matrix, Vector, linalg
    >>> x = linalg.solve(Matrix([[4.0, 1.0], [1.0, 3.0]]), Vector([1.0, 2.0]))
    >>> x.numpy().tolist()
    [0.09090909090909091, 0.6363636363636364]
    """

def det(A: Matrix, /) -> float:
    """Determinant

    The sign of the permutation times the diagonal of U, multiplied in index
    order, without scaling (it may overflow or underflow).

    Parameters
    ----------
    A : Matrix
        A square matrix.

    Returns
    -------
    float
        The determinant; 0.0 for a matrix that ``lu`` calls singular (no error).

    Raises
    ------
    ValueError
        "argument requires sqaure matrix" (sic).

    Examples
    --------
    >>> from velmora import Matrix, linalg
    >>> linalg.det(Matrix([[4.0, 1.0], [1.0, 3.0]]))
    11.0
    >>> linalg.det(Matrix([[1.0, 2.0], [2.0, 4.0]]))
    0.0
    """

def inv(A: Matrix, /) -> Matrix:
    """Matrix inverse

    One LU factorisation, then one pair of triangular solves per column:
    column i is exactly ``solve(A, e_i)``.

    Parameters
    ----------
    A : Matrix
        A square matrix.

    Returns
    -------
    Matrix
        The inverse.

    Raises
    ------
    ValueError
        "inverse required square matrix".
    RuntimeError
        "matrix is singular (pivot ~ 0)".

    Examples
    --------
    >>> from velmora import Matrix, linalg
    >>> linalg.inv(Matrix([[4.0, 1.0], [1.0, 3.0]])).numpy().tolist()
    [[0.2727272727272727, -0.09090909090909091], [-0.09090909090909091, 0.36363636363636365]]
    """

def lstsq(A: Matrix, b: Vector, /) -> Vector:
    """Least-squares: argmin ||Ax - b||

    Solves the normal equations (A^T A) x = A^T b with ``solve``.

    Parameters
    ----------
    A : Matrix
        An m x n matrix of full column rank (m >= n).
    b : Vector
        m elements.

    Returns
    -------
    Vector
        The n coefficients.

    Raises
    ------
    ValueError
        "lstsq: A rows must match b size".
    RuntimeError
        "matrix is singular (pivot ~ 0)" for a rank-deficient A, or one with
        fewer rows than columns.

    Notes
    -----
    The normal equations square the condition number of A: an ill-conditioned
    fit (a polynomial on x far from 0, for example) loses accuracy silently.
    Centre and scale the data first, or use ``numpy.linalg.lstsq``; see the
    Numerical caveats page. A^T·b is summed over the rows of A in increasing
    order, one fused multiply-add per term.

    Examples
    --------
    >>> from velmora import Matrix, Vector, linalg
    >>> A = Matrix([[1.0, 0.0], [1.0, 1.0], [1.0, 2.0]])
    >>> linalg.lstsq(A, Vector([1.0, 3.0, 5.0])).numpy().tolist()
    [1.0, 2.0]
    """

def gauss_jordan(A: Matrix, b: Vector, /) -> Vector:
    """Gauss-Jordan solver

    Gauss-Jordan elimination with partial pivoting on the augmented matrix [A | b].

    Parameters
    ----------
    A : Matrix
        A square n x n matrix.
    b : Vector
        n elements.

    Returns
    -------
    Vector
        x with A·x = b (equal to ``solve``'s up to rounding).

    Raises
    ------
    ValueError
        "gauss_jordan: bad shape" when A is not square or ``len(b) != A.rows()``.
    RuntimeError
        "Singular matrix in Gauss-Jordan" when a pivot is below 1e-15 in magnitude.

    Examples
    --------
    >>> from velmora import Matrix, Vector, linalg
    >>> linalg.gauss_jordan(Matrix([[4.0, 1.0], [1.0, 3.0]]), Vector([1.0, 2.0])).numpy().tolist()
    [0.09090909090909091, 0.6363636363636364]
    """

def norm(v: Vector, /) -> float:
    """Euclidean norm, the same as v.norm().

    Parameters
    ----------
    v : Vector

    Returns
    -------
    float
        The square root of the sum of squares, summed in index order, unscaled
        (it overflows for elements beyond about 1e154). 0.0 for an empty vector.

    Examples
    --------
    >>> from velmora import Vector, linalg
    >>> linalg.norm(Vector([3.0, 4.0]))
    5.0
    """

def norm_frobenius(A: Matrix, /) -> float:
    """Frobenius norm, the same as A.norm_frobenius().

    Parameters
    ----------
    A : Matrix

    Returns
    -------
    float
        The square root of the sum of squares of all elements in row-major order,
        unscaled. 0.0 without elements.

    Examples
    --------
    >>> from velmora import Matrix, linalg
    >>> linalg.norm_frobenius(Matrix([[1.0, 2.0], [2.0, 4.0]]))
    5.0
    """
