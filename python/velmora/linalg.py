"""Linear algebra: every function of ``_Velmora.linalg`` as the same object, and
the factorizations, solves and decompositions built in the package's compiled
module ``velmora._linalg``.

``velmora.linalg.solve is _Velmora.linalg.solve``: the extension's routines
(``lu``, ``solve``, ``det``, ``inv``, ``lstsq``, ``gauss_jordan``, ``norm``,
``norm_frobenius`` and ``LUResult``) are re-exported unchanged. The functions
defined here (Cholesky, triangular and many-right-hand-side solves, QR and
least squares by QR; the symmetric eigendecomposition, the singular value
decomposition and what rests on them) take a ``Matrix``/``Vector`` or anything
their constructors accept (a nested list or a NumPy array is converted once),
return new library objects, and run in the same core, on the same thread pool,
with the same bits on every machine, kernel path and thread count.
"""

from __future__ import annotations

from numbers import Number
from typing import TYPE_CHECKING, Any, Literal

from _Velmora import Matrix, Vector
from _Velmora.linalg import LUResult, det, gauss_jordan, inv, lstsq, lu, norm, norm_frobenius, solve
from velmora import _extension

if TYPE_CHECKING:
    from typing import TypeAlias

    import numpy.typing as npt
    from numpy.typing import ArrayLike

    _MatrixLike: TypeAlias = "Matrix | npt.ArrayLike"

__all__ = [
    "LUResult",
    "lu",
    "solve",
    "det",
    "inv",
    "lstsq",
    "gauss_jordan",
    "norm",
    "norm_frobenius",
    # -- factorizations and solves
    "cholesky",
    "cho_solve",
    "solve_triangular",
    "lu_solve",
    "qr",
    "lstsq_qr",
    # -- spectral: eigh, svd and what rests on them
    "eigh",
    "eigvalsh",
    "svd",
    "svdvals",
    "cond",
    "pinv",
    "matrix_rank",
]

if TYPE_CHECKING:
    from velmora import _linalg  # typed by _linalg.pyi
else:
    _linalg = _extension.load("_linalg")

_QR_MODES = ("reduced", "complete", "r")


def _as_matrix(a: _MatrixLike) -> Matrix:
    """a itself when it is a Matrix, else Matrix(a)."""
    return a if isinstance(a, Matrix) else Matrix(a)


def _as_right_hand_side(b: Any) -> Vector | Matrix:
    """b as a Vector (one dimension) or a Matrix (two: one right-hand side per column)."""
    if isinstance(b, (Vector, Matrix)):
        return b
    ndim = getattr(b, "ndim", None)
    if ndim is not None:
        return Vector(b) if ndim == 1 else Matrix(b)
    if isinstance(b, (Number, str, bytes)) or not hasattr(b, "__len__"):
        raise TypeError(f"b must be a Vector, a Matrix, or a sequence or array of them, not {type(b).__name__}")
    if len(b) > 0 and hasattr(b[0], "__len__"):
        return Matrix(b)
    return Vector(b)


# ---------------------------------------------------------------------------
# factorizations and solves


def cholesky(A: Matrix | ArrayLike) -> Matrix:
    """Cholesky factor: the lower-triangular L with A = L·Lᵀ.

    Right-looking blocked Cholesky (Golub & Van Loan) on the library's product
    kernel. Only the lower triangle of A is read (the diagonal included), as
    LAPACK and NumPy do.

    Parameters
    ----------
    A : Matrix or array_like
        A symmetric positive definite n x n matrix.

    Returns
    -------
    Matrix
        L, lower-triangular with a positive diagonal; its upper part is exactly 0.0.

    Raises
    ------
    ValueError
        "cholesky: the matrix must be square, not 2 x 3".
    RuntimeError
        "cholesky: matrix is not positive definite (column j)" at the first
        column j (counted from 0) whose pivot is not positive; a NaN pivot
        fails too.

    Notes
    -----
    Every element is the plain recurrence's: a[i][j] minus l[i][k]·l[j][k] for
    k = 0, 1, ... in increasing order, each a separate multiply and subtract,
    then the square root (diagonal) or the division by l[j][j]. The blocking,
    the kernel path and the thread count change no bit.

    Examples
    --------
    >>> from velmora import linalg
    >>> L = linalg.cholesky([[4.0, 2.0], [2.0, 5.0]])
    >>> L.numpy().tolist()
    [[2.0, 0.0], [1.0, 2.0]]
    >>> linalg.cholesky([[1.0, 2.0], [2.0, 1.0]])
    Traceback (most recent call last):
      ...
    RuntimeError: cholesky: matrix is not positive definite (column 1)
    """
    return _linalg.cholesky(_as_matrix(A))


def cho_solve(L: Matrix | ArrayLike, b: Vector | Matrix | ArrayLike) -> Vector | Matrix:
    """Solve A·x = b from A's Cholesky factor L.

    Forward substitution with L, then back substitution with Lᵀ, as
    ``solve_triangular`` does them.

    Parameters
    ----------
    L : Matrix or array_like
        The factor that ``cholesky(A)`` returned (only its lower triangle is read).
    b : Vector, Matrix or array_like
        One right-hand side (a Vector, or anything of one dimension), or one per
        column of a Matrix.

    Returns
    -------
    Vector or Matrix
        x, shaped as b; for a Matrix, each column is exactly the solution for
        that column alone.

    Raises
    ------
    ValueError
        "cho_solve: the matrix must be square, not 2 x 3", or
        "cho_solve: b has 3 rows, the matrix is 2 x 2".

    Examples
    --------
    >>> from velmora import linalg
    >>> L = linalg.cholesky([[4.0, 2.0], [2.0, 5.0]])
    >>> linalg.cho_solve(L, [8.0, 9.0]).numpy().tolist()
    [1.375, 1.25]
    """
    return _linalg.cho_solve(_as_matrix(L), _as_right_hand_side(b))


def solve_triangular(
    T: Matrix | ArrayLike, b: Vector | Matrix | ArrayLike, *, lower: bool = True, unit_diagonal: bool = False
) -> Vector | Matrix:
    """Solve T·x = b for a triangular T.

    Forward substitution (lower) or back substitution (upper), blocked so that
    many right-hand sides run on the library's product kernel.

    Parameters
    ----------
    T : Matrix or array_like
        A square triangular matrix. Only its lower triangle is read (its upper
        one when ``lower=False``), and with ``unit_diagonal`` not its diagonal
        either.
    b : Vector, Matrix or array_like
        One right-hand side, or one per column of a Matrix.
    lower : bool
        Whether T is lower-triangular (the default, as in ``cholesky``'s L) or upper.
    unit_diagonal : bool
        Take T's diagonal as ones without reading it (as ``lu``'s L has).

    Returns
    -------
    Vector or Matrix
        x, shaped as b; for a Matrix, each column is exactly the Vector solve of
        that column.

    Raises
    ------
    ValueError
        "solve_triangular: the matrix must be square, not 2 x 3", or
        "solve_triangular: b has 3 rows, the matrix is 2 x 2".

    Notes
    -----
    Each x[i] is b[i] minus T[i][j]·x[j] for the known x[j] in the order they
    were found (increasing j for a lower T, decreasing for an upper one), a
    separate multiply and subtract each, then divided by T[i][i]. A zero on the
    diagonal gives infinities or NaN, not an error (as in SciPy, which raises
    for an exact zero: test the diagonal first where that matters).

    Examples
    --------
    >>> from velmora import linalg
    >>> linalg.solve_triangular([[2.0, 0.0], [1.0, 4.0]], [2.0, 9.0]).numpy().tolist()
    [1.0, 2.0]
    >>> linalg.solve_triangular([[2.0, 1.0], [0.0, 4.0]], [4.0, 8.0], lower=False).numpy().tolist()
    [1.0, 2.0]
    """
    return _linalg.solve_triangular(_as_matrix(T), _as_right_hand_side(b), bool(lower), bool(unit_diagonal))


def lu_solve(r: LUResult, b: Vector | Matrix | ArrayLike) -> Vector | Matrix:
    """Solve A·x = b from the factorisation ``r = lu(A)``.

    The permutation, then the forward and back substitutions of ``solve``: one
    factorisation serves any number of right-hand sides.

    Parameters
    ----------
    r : LUResult
        What ``linalg.lu(A)`` returned.
    b : Vector, Matrix or array_like
        One right-hand side, or one per column of a Matrix.

    Returns
    -------
    Vector or Matrix
        x, shaped as b: for a Vector exactly ``solve(A, b)``, and for a Matrix
        each column exactly ``solve`` of that column.

    Raises
    ------
    TypeError
        When r is not an ``LUResult``.
    ValueError
        "lu_solve: b has 3 rows, the matrix is 2 x 2", or when r's factors
        were given shapes that no longer fit together.

    Examples
    --------
    >>> from velmora import Matrix, Vector, linalg
    >>> A = Matrix([[4.0, 1.0], [1.0, 3.0]])
    >>> r = linalg.lu(A)
    >>> linalg.lu_solve(r, [1.0, 2.0]).numpy().tolist()
    [0.09090909090909091, 0.6363636363636364]
    >>> b = Vector([1.0, 2.0])
    >>> linalg.lu_solve(r, b).numpy().tolist() == linalg.solve(A, b).numpy().tolist()
    True
    """
    if not isinstance(r, LUResult):
        raise TypeError(f"lu_solve: r must be the LUResult of linalg.lu, not {type(r).__name__}")
    return _linalg.lu_solve(r, _as_right_hand_side(b))


def qr(A: Matrix | ArrayLike, mode: Literal["reduced", "complete", "r"] = "reduced") -> tuple[Matrix, Matrix] | Matrix:
    """QR factorisation A = Q·R by Householder reflections.

    Blocked Householder QR with compact WY updates (Schreiber & Van Loan) on the
    library's product kernel, for any m x n A.

    Parameters
    ----------
    A : Matrix or array_like
        An m x n matrix, any shape, also rank-deficient or zero.
    mode : str
        ``"reduced"`` (the default): Q m x k and R k x n with k = min(m, n);
        ``"complete"``: Q m x m and R m x n; ``"r"``: R alone (k x n).

    Returns
    -------
    tuple of Matrix, or Matrix
        ``(Q, R)``, or R for ``mode="r"``. Q's columns are orthonormal; R is
        upper-triangular (trapezoidal when m != n), exactly 0.0 below its
        diagonal.

    Raises
    ------
    ValueError
        "qr: mode must be 'reduced', 'complete' or 'r', not 'economic'".

    Notes
    -----
    R[j][j] is -sign(a)·‖x‖ for the column x being reduced and its leading
    element a, as LAPACK's (so the signs mostly agree with NumPy's; a column
    already zero below its leading element is left as it is). The reflectors
    are found and applied 64 columns at a time (each block by halves down to 16
    columns); the results depend on those constants of the library and on
    nothing else.

    Examples
    --------
    >>> from velmora import linalg
    >>> Q, R = linalg.qr([[3.0, 1.0], [4.0, 2.0]])
    >>> R.numpy().tolist()
    [[-5.0, -2.2], [0.0, 0.3999999999999999]]
    >>> linalg.qr([[3.0], [4.0]], mode="r").numpy().tolist()
    [[-5.0]]
    """
    if not isinstance(mode, str) or mode not in _QR_MODES:
        raise ValueError(f"qr: mode must be 'reduced', 'complete' or 'r', not {mode!r}")
    return _linalg.qr(_as_matrix(A), mode)


def lstsq_qr(A: Matrix | ArrayLike, b: Vector | Matrix | ArrayLike) -> Vector | Matrix:
    """Least-squares solution of A·x ≈ b by the QR factorisation of A.

    R·x = Qᵀ·b with A = Q·R (``qr``'s Householder reflections, applied to b
    as they are found): the accuracy of an orthogonal factorisation, where
    ``lstsq``'s normal equations square the condition number.

    Parameters
    ----------
    A : Matrix or array_like
        An m x n matrix of full column rank, m >= n.
    b : Vector, Matrix or array_like
        m values, or one right-hand side per column of an m-row Matrix.

    Returns
    -------
    Vector or Matrix
        The n coefficients (one column of them per column of b).

    Raises
    ------
    ValueError
        "lstsq_qr: A must have at least as many rows as columns, not 2 x 3", or
        "lstsq_qr: b has 2 rows, A is 3 x 2".
    RuntimeError
        "lstsq_qr: A is rank deficient (column j)" at the first column j with
        |R[j][j]| <= max(m, n)·ε·max |R[i][i]| (ε = 2⁻⁵²: the form of NumPy's
        ``matrix_rank`` tolerance, applied to R's diagonal), instead of a
        meaningless answer.

    Examples
    --------
    >>> from velmora import linalg
    >>> A = [[1.0, 0.0], [1.0, 1.0], [1.0, 2.0]]
    >>> linalg.lstsq_qr(A, [1.0, 3.0, 5.0]).numpy().tolist()
    [1.0, 2.0]
    """
    return _linalg.lstsq_qr(_as_matrix(A), _as_right_hand_side(b))


# ---------------------------------------------------------------------------
# spectral: eigh, svd and what rests on them


def eigh(a: _MatrixLike) -> tuple[Vector, Matrix]:
    """Eigenvalues and eigenvectors of a symmetric matrix.

    Only the lower triangle of ``a`` is read, as NumPy's default
    ``UPLO="L"`` does. Householder tridiagonalisation, then the implicit QR
    iteration with Wilkinson's shift; the same bits on every machine and
    thread count.

    Parameters
    ----------
    a : Matrix or array_like
        A square matrix; its upper triangle is not read.

    Returns
    -------
    tuple[Vector, Matrix]
        ``(w, V)``: the eigenvalues in ascending order and the orthonormal
        eigenvectors as V's columns, ``A @ V == V @ diag(w)`` to rounding. Sign
        convention: each column's component of largest magnitude (the first
        on ties) is positive.

    Raises
    ------
    ValueError
        "eigh: matrix must be square"; "eigh: matrix contains NaN or
        infinity" when an entry of the lower triangle is not finite.
    RuntimeError
        "eigh: the tridiagonal QR iteration did not converge" (30 iterations
        per eigenvalue; not seen in practice).

    Examples
    --------
    >>> from velmora import linalg
    >>> w, V = linalg.eigh([[2.0, 1.0], [1.0, 2.0]])
    >>> w
    Vector([1.0000, 3.0000])
    >>> V.numpy().round(4)
    array([[ 0.7071,  0.7071],
           [-0.7071,  0.7071]])
    """
    return _linalg.eigh(_as_matrix(a))


def eigvalsh(a: _MatrixLike) -> Vector:
    """Eigenvalues of a symmetric matrix, ascending: ``eigh(a)[0]``, bit for bit.

    Parameters
    ----------
    a : Matrix or array_like
        A square matrix; its upper triangle is not read.

    Returns
    -------
    Vector
        The eigenvalues in ascending order.

    Raises
    ------
    ValueError, RuntimeError
        As `eigh`.

    Examples
    --------
    >>> from velmora import linalg
    >>> linalg.eigvalsh([[2.0, 0.0], [5.0, -1.0]])   # the lower triangle: [[2, 5], [5, -1]]
    Vector([-4.7202, 5.7202])
    """
    return _linalg.eigvalsh(_as_matrix(a))


def svd(a: _MatrixLike, full_matrices: bool = False, compute_uv: bool = True) -> tuple[Matrix, Vector, Matrix] | Vector:
    """Singular value decomposition ``a = U @ diag(s) @ Vt`` of any m x n matrix.

    Golub-Kahan bidiagonalisation, then the implicit-shift bidiagonal QR
    iteration; the same bits on every machine and thread count. Unlike NumPy,
    ``full_matrices`` defaults to False (the economy decomposition).

    Parameters
    ----------
    a : Matrix or array_like
        Any m x n matrix, also rank-deficient, zero or empty.
    full_matrices : bool
        False: U is m x k and Vt k x n, k = min(m, n). True: U is m x m and Vt
        n x n, completed with orthonormal columns (rows).
    compute_uv : bool
        False returns the singular values alone, as `svdvals`.

    Returns
    -------
    tuple[Matrix, Vector, Matrix] or Vector
        ``(U, s, Vt)``: s descending and >= 0, U's columns and Vt's rows
        orthonormal. Sign convention: each column of U has its component of
        largest magnitude (the first on ties) positive, and the matching row
        of Vt follows it; a column (row) beyond the k pairs has the same rule
        on its own. ``s`` alone when ``compute_uv`` is False.

    Raises
    ------
    ValueError
        "svd: matrix contains NaN or infinity".
    RuntimeError
        "svd: the bidiagonal QR iteration did not converge" (30 iterations per
        singular value; not seen in practice).

    Examples
    --------
    >>> from velmora import linalg
    >>> U, s, Vt = linalg.svd([[3.0, 0.0], [4.0, 5.0]])
    >>> s.numpy()**2      # the eigenvalues of A^T A = [[25, 20], [20, 25]]
    array([45.,  5.])
    >>> ((U.numpy() * s.numpy()) @ Vt.numpy()).round(12)
    array([[3., 0.],
           [4., 5.]])
    """
    m = _as_matrix(a)
    if not compute_uv:
        return _linalg.svdvals(m)
    return _linalg.svd(m, bool(full_matrices))


def svdvals(x: _MatrixLike) -> Vector:
    """Singular values, descending: ``svd(x)[1]``, bit for bit.

    Parameters
    ----------
    x : Matrix or array_like
        Any m x n matrix.

    Returns
    -------
    Vector
        The min(m, n) singular values, descending and >= 0.

    Raises
    ------
    ValueError
        "svdvals: matrix contains NaN or infinity".

    Examples
    --------
    >>> from velmora import linalg
    >>> linalg.svdvals([[0.0, 2.0, 0.0], [1.0, 0.0, 0.0]])
    Vector([2.0000, 1.0000])
    """
    return _linalg.svdvals(_as_matrix(x))


def cond(x: _MatrixLike) -> float:
    """The 2-norm condition number ``s_max / s_min`` of any non-empty matrix.

    Parameters
    ----------
    x : Matrix or array_like
        Any m x n matrix with m, n >= 1; s_min is the smallest of its
        min(m, n) singular values.

    Returns
    -------
    float
        ``s_max / s_min``; ``inf`` when s_min is 0 (a singular matrix, the zero
        matrix included).

    Raises
    ------
    ValueError
        "cond: matrix must not be empty"; "cond: matrix contains NaN or
        infinity".

    Examples
    --------
    >>> from velmora import linalg
    >>> linalg.cond([[1.0, 0.0], [0.0, 1e-3]])
    1000.0
    >>> linalg.cond([[1.0, 2.0], [2.0, 4.0]])
    inf
    """
    return _linalg.cond(_as_matrix(x))


def pinv(a: _MatrixLike, rcond: float | None = None) -> Matrix:
    """The Moore-Penrose pseudo-inverse from the singular value decomposition.

    Parameters
    ----------
    a : Matrix or array_like
        Any m x n matrix.
    rcond : float or None
        Singular values ``<= rcond * s_max`` count as zero: NumPy's rule. None:
        NumPy's default, 1e-15.

    Returns
    -------
    Matrix
        The n x m pseudo-inverse ``V @ diag(1/s) @ U.T`` over the singular
        values kept (zeros for the zero or an empty matrix).

    Raises
    ------
    ValueError
        "pinv: matrix contains NaN or infinity".

    Examples
    --------
    >>> from velmora import linalg
    >>> (linalg.pinv([[1.0, 2.0], [2.0, 4.0]]) * 25).numpy().round(12)
    array([[1., 2.],
           [2., 4.]])
    """
    return _linalg.pinv(_as_matrix(a), 1e-15 if rcond is None else float(rcond))


def matrix_rank(A: _MatrixLike, tol: float | None = None) -> int:
    """The number of singular values above a tolerance.

    Parameters
    ----------
    A : Matrix or array_like
        Any m x n matrix.
    tol : float or None
        Singular values ``> tol`` count. None: NumPy's default,
        ``s_max * max(m, n) * eps`` with eps = 2**-52.

    Returns
    -------
    int
        The numerical rank; 0 for an empty matrix.

    Raises
    ------
    ValueError
        "matrix_rank: matrix contains NaN or infinity".

    Examples
    --------
    >>> from velmora import linalg
    >>> linalg.matrix_rank([[1.0, 2.0], [2.0, 4.0]])
    1
    >>> linalg.matrix_rank([[1.0, 0.0], [0.0, 1e-9]], tol=1e-6)
    1
    """
    return _linalg.matrix_rank(_as_matrix(A), None if tol is None else float(tol))
