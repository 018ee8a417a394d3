// Dense linear algebra on Matrix and Vector: LU factorisation with partial
// pivoting, the LU-based solver, determinant and inverse, least squares and
// Gauss-Jordan elimination; Cholesky, triangular solves with one or many
// right-hand sides, Householder QR and least squares by QR; the symmetric
// eigendecomposition, the singular value decomposition and what rests on it.
#pragma once

#include <cstddef>
#include <vector>

#include "velmora/dense.hpp"

namespace velmora::linalg {

/// The factors of one LU factorisation: P * A = L * U, where row i of P * A is
/// row perm[i] of A.
struct LUResult {
    Matrix L;                       ///< Unit lower-triangular: the elimination multipliers.
    Matrix U;                       ///< Upper-triangular; every entry below the diagonal is 0.0.
    std::vector<std::size_t> perm;  ///< Row permutation, a permutation of 0 .. n-1.
    int sign;                       ///< (-1)^(number of row exchanges): the determinant of P.
};

/// LU factorisation of a square matrix by Gaussian elimination with partial
/// pivoting (first row of largest magnitude). A is not changed.
/// Throws std::invalid_argument if A is not square, std::runtime_error if the
/// best pivot of some column is below 1e-15 in magnitude.
[[nodiscard]] LUResult lu(const Matrix& A);

/// Solves A * x = b through lu(A).
/// Throws std::invalid_argument if A is not square or b's size differs from
/// A's row count, and lets the singular-matrix std::runtime_error of lu pass.
[[nodiscard]] Vector solve(const Matrix& A, const Vector& b);

/// Determinant of a square matrix as sign times the product of U's diagonal,
/// unscaled. A singular matrix (lu fails) gives +0.0.
/// Throws std::invalid_argument if A is not square.
[[nodiscard]] double det(const Matrix& A);

/// Inverse from one factorisation; column i is bit for bit solve(A, e_i).
/// Throws std::invalid_argument if A is not square, std::runtime_error if A is singular.
[[nodiscard]] Matrix inv(const Matrix& A);

/// Least-squares solution of A * x ~ b through the normal equations
/// (A^T A) x = A^T b, solved with solve().
/// Throws std::invalid_argument if A's row count differs from b's size,
/// std::runtime_error if A^T A is singular (rank-deficient A, or fewer rows than columns).
[[nodiscard]] Vector lstsq(const Matrix& A, const Vector& b);

/// Solves A * x = b by Gauss-Jordan elimination with partial pivoting on its
/// own augmented copy [A | b].
/// Throws std::invalid_argument if A is not square or b's size differs,
/// std::runtime_error if the best pivot of some column is below 1e-15 in magnitude.
[[nodiscard]] Vector gauss_jordan(Matrix A, Vector b);

// ------------------------------------------------------------ factorizations

/// Cholesky factor of a symmetric positive definite A: the lower-triangular L
/// with A = L * L^T. Reads only the lower triangle of A (the diagonal
/// included); L's upper part is exactly 0.0. Every element is the plain
/// column-by-column recurrence's: the products l[i][k] * l[j][k] subtracted in
/// increasing k with a separate multiply and subtract, then the square root
/// (diagonal) or the division by l[j][j].
/// Throws std::invalid_argument if A is not square, std::runtime_error
/// ("cholesky: matrix is not positive definite (column j)") at the first
/// column whose pivot is not positive (a NaN pivot included).
[[nodiscard]] Matrix cholesky(const Matrix& A);

/// Solves T * x = b for a triangular T (lower unless `lower` is false). Only
/// T's triangle is read, and with `unit_diagonal` not its diagonal either
/// (taken as 1). Each x[i] is b[i] minus the known terms T[i][j] * x[j] in the
/// order they became known (a separate multiply and subtract each), divided by
/// T[i][i]; for a Matrix b each column is exactly the Vector solve of that column.
/// Throws std::invalid_argument if T is not square or b's rows differ from T's.
/// A zero on the diagonal gives infinities or NaN, no error.
[[nodiscard]] Vector solve_triangular(const Matrix& T, const Vector& b, bool lower = true, bool unit_diagonal = false);
[[nodiscard]] Matrix solve_triangular(const Matrix& T, const Matrix& b, bool lower = true, bool unit_diagonal = false);

/// Solves A * x = b from A's Cholesky factor L (as cholesky() gives it): L * y
/// = b, then L^T * x = y, by solve_triangular's recurrences.
/// Throws std::invalid_argument if L is not square or b's rows differ from L's.
[[nodiscard]] Vector cho_solve(const Matrix& L, const Vector& b);
[[nodiscard]] Matrix cho_solve(const Matrix& L, const Matrix& b);

/// Solves A * x = b from A's factorisation F = lu(A): bit for bit solve(A, b),
/// and for a Matrix b each column bit for bit solve(A, column).
/// Throws std::invalid_argument if F's factors are not n x n with a permutation
/// of n entries, or b's rows differ from n.
[[nodiscard]] Vector lu_solve(const LUResult& F, const Vector& b);
[[nodiscard]] Matrix lu_solve(const LUResult& F, const Matrix& b);

/// What qr() returns: the reduced factors (Q m x k, R k x n with k = min(m, n)),
/// the complete ones (Q m x m, R m x n), or R alone (k x n).
enum class QRMode { reduced, complete, r };

/// A = Q * R with Q's columns orthonormal and R upper-triangular (trapezoidal
/// when m != n), exactly 0.0 below its diagonal. Q is 0 x 0 for QRMode::r.
struct QRResult {
    Matrix Q;
    Matrix R;
};

/// Householder QR of any m x n A, in blocks of columns whose reflectors are
/// applied together (compact WY). R[j][j] = -sign(a) * norm of the column
/// being reduced, where a is its leading element (a column already zero below
/// its leading element is left as it is). No failures of its own.
[[nodiscard]] QRResult qr(const Matrix& A, QRMode mode = QRMode::reduced);

/// The least-squares solution of A * x ~ b through the QR factorisation of A
/// (R * x = Q^T * b), for an m x n A of full column rank with m >= n; for a
/// Matrix b, one solution per column.
/// Throws std::invalid_argument if m < n or b's rows differ from m,
/// std::runtime_error ("lstsq_qr: A is rank deficient (column j)") at the first
/// column j with |R[j][j]| <= max(m, n) * eps * max_i |R[i][i]| (eps = 2^-52).
[[nodiscard]] Vector lstsq_qr(const Matrix& A, const Vector& b);
[[nodiscard]] Matrix lstsq_qr(const Matrix& A, const Matrix& b);

// ---------------------------------------------------------------- spectral
// Symmetric eigendecomposition and singular value decomposition, and what
// rests on them. Sign convention of every returned eigenvector and left
// singular vector: its component of largest magnitude (the first on ties) is
// positive; the paired right singular vector follows its left one. NaN or
// infinity in the entries read is refused with std::invalid_argument.

/// The eigenvalues w (ascending) and orthonormal eigenvectors (V's columns)
/// of a symmetric matrix: A * V = V * diag(w).
struct EighResult {
    Vector w;  ///< Eigenvalues in ascending order.
    Matrix V;  ///< Column i is the eigenvector of w[i].
};

/// A = U * diag(s) * Vt with U and Vt's rows orthonormal.
struct SVDResult {
    Matrix U;   ///< m x k (k = min(m, n)), or m x m with full_matrices.
    Vector s;   ///< The k singular values, descending, >= 0.
    Matrix Vt;  ///< k x n, or n x n with full_matrices.
};

/// Eigendecomposition of a symmetric matrix, reading only its lower
/// triangle (Householder tridiagonalisation, implicit QR with Wilkinson's
/// shift). Throws std::invalid_argument if A is not square or an entry read
/// is not finite, std::runtime_error if the iteration does not converge.
[[nodiscard]] EighResult eigh(const Matrix& A);

/// The eigenvalues of eigh(A), bit for bit, without the eigenvectors.
[[nodiscard]] Vector eigvalsh(const Matrix& A);

/// Singular value decomposition of any m x n matrix (Golub-Kahan
/// bidiagonalisation and implicit-shift QR). Throws std::invalid_argument if
/// an entry is not finite, std::runtime_error if the iteration does not converge.
[[nodiscard]] SVDResult svd(const Matrix& A, bool full_matrices = false);

/// The singular values of svd(A), bit for bit, without the vectors.
[[nodiscard]] Vector svdvals(const Matrix& A);

/// The 2-norm condition number s_max / s_min over the min(m, n) singular
/// values; +inf when s_min is 0. Throws std::invalid_argument for an empty
/// matrix or an entry that is not finite.
[[nodiscard]] double cond(const Matrix& A);

/// NumPy's default cutoff of pinv: singular values <= rcond * s_max count as zero.
inline constexpr double kPinvRcond = 1e-15;

/// The Moore-Penrose pseudo-inverse (n x m) from svd(A), with the singular
/// values <= rcond * s_max treated as zero. Throws as svd does.
[[nodiscard]] Matrix pinv(const Matrix& A, double rcond = kPinvRcond);

/// The number of singular values > s_max * max(m, n) * epsilon (NumPy's
/// default tolerance); 0 for an empty matrix. Throws as svd does.
[[nodiscard]] std::size_t matrix_rank(const Matrix& A);

/// The number of singular values > tol.
[[nodiscard]] std::size_t matrix_rank(const Matrix& A, double tol);

}  // namespace velmora::linalg
