"""Linear algebra: every function of ``_Velmora.linalg`` as the same object, and
the decompositions built in the package's compiled module ``velmora._linalg``.

``velmora.linalg.solve is _Velmora.linalg.solve``: the extension's functions are
re-exported unchanged. The functions defined here take anything the ``Matrix``
constructor accepts (a ``Matrix`` is used as it is, a nested list or a NumPy
array is converted once) and run in the same core, on the same thread pool,
with the same bits on every machine and thread count.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from _Velmora import Matrix, Vector
from _Velmora.linalg import LUResult, det, gauss_jordan, inv, lstsq, lu, norm, norm_frobenius, solve
from velmora import _extension

if TYPE_CHECKING:
    from typing import TypeAlias

    import numpy.typing as npt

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


def _as_matrix(a: _MatrixLike) -> Matrix:
    """a itself when it is a Matrix, else Matrix(a)."""
    return a if isinstance(a, Matrix) else Matrix(a)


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
