// Dense linear algebra on Matrix and Vector: LU factorisation with partial
// pivoting, the LU-based solver, determinant and inverse, least squares and
// Gauss-Jordan elimination.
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

}  // namespace velmora::linalg
