"""Linear algebra routines"""

from typing_extensions import Never

from . import Matrix, Vector, _pybind11_type

class LUResult(metaclass=_pybind11_type):
    """The factors of one LU factorisation: P A = L U, where row i of P A is row perm[i] of A.

    Instances come only from ``lu``. ``L`` and ``U`` are the stored factors
    themselves, not copies: ``r.L[i, j] = x`` changes the record, and each
    Matrix read from them keeps the record alive.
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

    ValueError "LU decomposition requires square matrices";
    RuntimeError "matrix is singular (pivot ~ 0)" when the best pivot of a
    column is below 1e-15 in magnitude.
    """

def solve(A: Matrix, b: Vector, /) -> Vector:
    """Solve A @ x = b

    ValueError "solving requires square matrices" or "argument size mismatch";
    RuntimeError "matrix is singular (pivot ~ 0)".
    """

def det(A: Matrix, /) -> float:
    """Determinant

    0.0 for a singular matrix; ValueError "argument requires sqaure matrix".
    """

def inv(A: Matrix, /) -> Matrix:
    """Matrix inverse

    ValueError "inverse required square matrix";
    RuntimeError "matrix is singular (pivot ~ 0)".
    """

def lstsq(A: Matrix, b: Vector, /) -> Vector:
    """Least-squares: argmin ||Ax - b||

    Solves the normal equations (A^T A) x = A^T b.
    ValueError "lstsq: A rows must match b size";
    RuntimeError "matrix is singular (pivot ~ 0)" for a rank-deficient A.
    """

def gauss_jordan(A: Matrix, b: Vector, /) -> Vector:
    """Gauss-Jordan solver

    ValueError "gauss_jordan: bad shape";
    RuntimeError "Singular matrix in Gauss-Jordan".
    """

def norm(v: Vector, /) -> float:
    """Euclidean norm, the same as v.norm()."""

def norm_frobenius(A: Matrix, /) -> float:
    """Frobenius norm, the same as A.norm_frobenius()."""
