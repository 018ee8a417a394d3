// Triangular solves with one or many right-hand sides (forward and back
// substitution, Golub & Van Loan 3.1, blocked as in 3.1.4), the solves from a
// Cholesky factor and from an LU factorisation.
//
// The blocked forward substitution takes a block of rows at a time: first the
// product of the rows' part left of the block with the solved rows above it
// (the library's product kernel, each element's terms in increasing j), then
// the block itself row by row. Every element therefore goes through exactly the
// plain recurrence's operations in its order.
#include "linalg/triangular.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"
#include "numerics/fpenv.hpp"
#include "velmora/linalg.hpp"

namespace velmora::linalg {
namespace detail {
namespace {

// Rows solved in one block: the product kernel takes everything left of it.
constexpr std::size_t kSolveBlock = 64;

}  // namespace

void lower_solve(const double* t, std::size_t ldt, std::size_t n, bool unit, double* x, std::size_t k) {
    if (n == 0 || k == 0) return;
    const kernels::Isa isa = cpu::best_isa();
    std::vector<double> negated;
    for (std::size_t i0 = 0; i0 < n; i0 += kSolveBlock) {
        const std::size_t i1 = std::min(n, i0 + kSolveBlock);
        if (i0 > 0) {
            // x[i] + (-t) * x[j] is exactly x[i] - t * x[j].
            negated.resize((i1 - i0) * i0);
            for (std::size_t i = i0; i < i1; ++i) {
                const double* ti = t + i * ldt;
                double* ni = negated.data() + (i - i0) * i0;
                for (std::size_t j = 0; j < i0; ++j) ni[j] = -ti[j];
            }
            kernels::matmul_accumulate(isa, negated.data(), x, x + i0 * k, i1 - i0, i0, k);
        }
        for (std::size_t i = i0; i < i1; ++i) {
            const double* ti = t + i * ldt;
            double* xi = x + i * k;
            for (std::size_t j = i0; j < i; ++j) {  // FP order: increasing j
                const double tij = ti[j];
                const double* xj = x + j * k;
                for (std::size_t c = 0; c < k; ++c) xi[c] = xi[c] - tij * xj[c];
            }
            if (!unit) {
                const double d = ti[i];
                for (std::size_t c = 0; c < k; ++c) xi[c] = xi[c] / d;
            }
        }
    }
}

void upper_solve(const double* t, std::size_t ldt, std::size_t n, bool unit, bool transposed, double* x,
                 std::size_t k) {
    if (n == 0 || k == 0) return;
    // Reversing the order of the unknowns and of the equations makes the
    // system lower-triangular: row i' of the reversed matrix is row n-1-i'.
    std::vector<double> reversed(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double* ri = reversed.data() + i * n;
        const std::size_t row = n - 1 - i;
        for (std::size_t j = 0; j <= i; ++j) {
            const std::size_t col = n - 1 - j;
            ri[j] = transposed ? t[col * ldt + row] : t[row * ldt + col];
        }
    }
    for (std::size_t i = 0; i < n / 2; ++i) std::swap_ranges(x + i * k, x + i * k + k, x + (n - 1 - i) * k);
    lower_solve(reversed.data(), n, n, unit, x, k);
    for (std::size_t i = 0; i < n / 2; ++i) std::swap_ranges(x + i * k, x + i * k + k, x + (n - 1 - i) * k);
}

}  // namespace detail

namespace {

std::string shape(const Matrix& A) { return std::to_string(A.rows()) + " x " + std::to_string(A.cols()); }

/// The shape tests of a solve with a square T (the factor) and b of n rows.
void check_system(const char* name, const Matrix& T, std::size_t b_rows) {
    if (T.rows() != T.cols()) {
        throw std::invalid_argument(std::string(name) + ": the matrix must be square, not " + shape(T));
    }
    if (b_rows != T.rows()) {
        throw std::invalid_argument(std::string(name) + ": b has " + std::to_string(b_rows) + " rows, the matrix is " +
                                    shape(T));
    }
}

void triangular_in_place(const Matrix& T, bool lower, bool unit_diagonal, double* x, std::size_t k) {
    const std::size_t n = T.rows();
    if (lower) {
        detail::lower_solve(T.data(), n, n, unit_diagonal, x, k);
    } else {
        detail::upper_solve(T.data(), n, n, unit_diagonal, false, x, k);
    }
}

void cholesky_in_place(const Matrix& L, double* x, std::size_t k) {
    const std::size_t n = L.rows();
    detail::lower_solve(L.data(), n, n, false, x, k);
    detail::upper_solve(L.data(), n, n, false, true, x, k);
}

constexpr const char* kSolveTriangular = "solve_triangular";
constexpr const char* kChoSolve = "cho_solve";
constexpr const char* kLuSolve = "lu_solve";

}  // namespace

Vector solve_triangular(const Matrix& T, const Vector& b, bool lower, bool unit_diagonal) {
    const fpenv::DefaultEnvironment fp_env;
    check_system(kSolveTriangular, T, b.size());
    Vector x = b;
    triangular_in_place(T, lower, unit_diagonal, x.data(), 1);
    return x;
}

Matrix solve_triangular(const Matrix& T, const Matrix& b, bool lower, bool unit_diagonal) {
    const fpenv::DefaultEnvironment fp_env;
    check_system(kSolveTriangular, T, b.rows());
    Matrix x = b;
    triangular_in_place(T, lower, unit_diagonal, x.data(), x.cols());
    return x;
}

Vector cho_solve(const Matrix& L, const Vector& b) {
    const fpenv::DefaultEnvironment fp_env;
    check_system(kChoSolve, L, b.size());
    Vector x = b;
    cholesky_in_place(L, x.data(), 1);
    return x;
}

Matrix cho_solve(const Matrix& L, const Matrix& b) {
    const fpenv::DefaultEnvironment fp_env;
    check_system(kChoSolve, L, b.rows());
    Matrix x = b;
    cholesky_in_place(L, x.data(), x.cols());
    return x;
}

namespace {

/// The factorisation's shapes agree with each other and with b's n rows.
void check_factors(const LUResult& F, std::size_t b_rows) {
    const std::size_t n = F.perm.size();
    const bool square = F.L.rows() == n && F.L.cols() == n && F.U.rows() == n && F.U.cols() == n;
    std::vector<bool> seen(n, false);
    bool permutation = true;
    for (const std::size_t p : F.perm) {
        if (p >= n || seen[p]) {
            permutation = false;
            break;
        }
        seen[p] = true;
    }
    if (!square || !permutation) {
        throw std::invalid_argument("lu_solve: r is not an LU factorisation (L " + shape(F.L) + ", U " + shape(F.U) +
                                    ", perm of " + std::to_string(n) + " entries)");
    }
    check_system(kLuSolve, F.U, b_rows);
}

/// solve()'s steps after the factorisation: permute, forward, back.
void lu_solve_column(const LUResult& F, const double* b, std::size_t stride, double* z, double* y, double* x) {
    const std::size_t n = F.perm.size();
    for (std::size_t i = 0; i < n; ++i) z[i] = b[F.perm[i] * stride];
    const kernels::Isa isa = cpu::best_isa();
    kernels::forward_substitution(isa, F.L.data(), z, y, n);
    kernels::back_substitution(isa, F.U.data(), y, x, n);
}

}  // namespace

Vector lu_solve(const LUResult& F, const Vector& b) {
    const fpenv::DefaultEnvironment fp_env;
    check_factors(F, b.size());
    const std::size_t n = b.size();
    Vector z(n), y(n), x(n);
    lu_solve_column(F, b.data(), 1, z.data(), y.data(), x.data());
    return x;
}

Matrix lu_solve(const LUResult& F, const Matrix& b) {
    const fpenv::DefaultEnvironment fp_env;
    check_factors(F, b.rows());
    const std::size_t n = b.rows();
    const std::size_t k = b.cols();
    Matrix x(n, k);
    std::vector<double> z(n), y(n), column(n);
    for (std::size_t c = 0; c < k; ++c) {
        lu_solve_column(F, b.data() + c, k, z.data(), y.data(), column.data());
        for (std::size_t i = 0; i < n; ++i) x.data()[i * k + c] = column[i];
    }
    return x;
}

}  // namespace velmora::linalg
