// Dense linear algebra on Matrix and Vector: LU factorisation with partial
// pivoting, the LU-based solver, determinant and inverse, least squares and
// Gauss-Jordan elimination; the symmetric eigendecomposition, the singular
// value decomposition and what rests on it.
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
