// Dense linear algebra: LU factorisation with partial pivoting, the triangular
// solves built on it, least squares and Gauss-Jordan elimination.
//
// Speed without changing a bit: every element goes through exactly the
// operations of the plain elimination, in the same order (the fused
// multiply-adds of one element always in increasing pivot order); the fast
// paths only regroup independent elements (across a row, across right-hand
// sides, into register tiles) and run with hardware FMA where the processor
// has it. A fused multiply-add is correctly rounded wherever it runs, so every
// instruction-set path gives the same bits.
#include "velmora/linalg.hpp"
#include "numerics/fpenv.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "kernels/kernels.hpp"
#include "linalg_internal.hpp"

namespace velmora::linalg {
namespace {

constexpr const char* kLuNotSquare = "LU decomposition requires square matrices";
constexpr const char* kSingular = "matrix is singular (pivot ~ 0)";
constexpr const char* kSolveNotSquare = "solving requires square matrices";
constexpr const char* kSolveSizeMismatch = "argument size mismatch";
// Frozen texts, spelt as users match them: "sqaure" and "required" are not to
// be corrected (the docs and stubs quote them, "sqaure" marked (sic)).
constexpr const char* kDetNotSquare = "argument requires sqaure matrix";
constexpr const char* kInvNotSquare = "inverse required square matrix";
constexpr const char* kLstsqSizeMismatch = "lstsq: A rows must match b size";
constexpr const char* kGaussJordanBadShape = "gauss_jordan: bad shape";
constexpr const char* kGaussJordanSingular = "Singular matrix in Gauss-Jordan";

/// kernels::lu_factor on the instruction set the library uses.
bool factor_in_place(double* a, std::size_t n, std::size_t* perm, int& sign) {
    return kernels::lu_factor(cpu::best_isa(), a, n, perm, sign);
}

/// The solution of P * A * x = L * U * x = P * b, as solve() defines it.
Vector solve_factored(const LUResult& F, const Vector& b) {
    const std::size_t n = F.perm.size();
    Vector z(n);
    const double* bv = b.data();
    double* zv = z.data();
    for (std::size_t i = 0; i < n; ++i) {
        zv[i] = bv[F.perm[i]];
    }
    Vector y(n);
    const kernels::Isa isa = cpu::best_isa();
    kernels::forward_substitution(isa, F.L.data(), z.data(), y.data(), n);
    Vector x(n);
    kernels::back_substitution(isa, F.U.data(), y.data(), x.data(), n);
    return x;
}

}  // namespace

namespace detail {

std::optional<LUResult> try_lu(const Matrix& A) {
    const std::size_t n = A.rows();
    // The working copy from the kernels' storage, which a large matrix takes
    // in huge pages: the elimination walks down its columns.
    std::vector<double> work = kernels::reserve_storage(A.element_count());
    work.assign(A.data(), A.data() + A.element_count());
    LUResult F{Matrix::eye(n), Matrix(n, n, std::move(work)), std::vector<std::size_t>(n), 1};
    std::iota(F.perm.begin(), F.perm.end(), std::size_t{0});
    double* u = F.U.data();
    if (!factor_in_place(u, n, F.perm.data(), F.sign)) {
        return std::nullopt;
    }
    // Move the multipliers into L; U's entries below the diagonal are assigned
    // 0.0, so no rounding residue is left there.
    double* l = F.L.data();
    for (std::size_t k = 1; k < n; ++k) {
        std::copy(u + k * n, u + k * n + k, l + k * n);
        std::fill(u + k * n, u + k * n + k, 0.0);
    }
    return F;
}

std::optional<Vector> try_solve(const Matrix& A, const Vector& b) {
    if (A.rows() != A.cols()) {
        throw std::invalid_argument(kSolveNotSquare);
    }
    if (A.rows() != b.size()) {
        throw std::invalid_argument(kSolveSizeMismatch);
    }
    const std::optional<LUResult> F = try_lu(A);
    if (!F) {
        return std::nullopt;
    }
    return solve_factored(*F, b);
}

}  // namespace detail

LUResult lu(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    if (A.rows() != A.cols()) {
        throw std::invalid_argument(kLuNotSquare);
    }
    std::optional<LUResult> F = detail::try_lu(A);
    if (!F) {
        throw std::runtime_error(kSingular);
    }
    return std::move(*F);
}

Vector solve(const Matrix& A, const Vector& b) {
    const fpenv::DefaultEnvironment fp_env;
    std::optional<Vector> x = detail::try_solve(A, b);
    if (!x) {
        throw std::runtime_error(kSingular);
    }
    return std::move(*x);
}

double det(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    if (A.rows() != A.cols()) {
        throw std::invalid_argument(kDetNotSquare);
    }
    const std::size_t n = A.rows();
    const std::optional<LUResult> F = detail::try_lu(A);
    if (!F) {
        return 0.0;  // singular
    }
    const double* u = F->U.data();
    double d = static_cast<double>(F->sign);
    for (std::size_t i = 0; i < n; ++i) {
        d = d * u[i * n + i];
    }
    return d;
}

Matrix inv(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    if (A.rows() != A.cols()) {
        throw std::invalid_argument(kInvNotSquare);
    }
    const std::size_t n = A.rows();
    const LUResult F = lu(A);
    Matrix R(n, n);
    kernels::inverse_columns(cpu::best_isa(), F.L.data(), F.U.data(), F.perm.data(), n, R.data());
    return R;
}

Vector lstsq(const Matrix& A, const Vector& b) {
    const fpenv::DefaultEnvironment fp_env;
    const std::size_t m = A.rows();
    const std::size_t n = A.cols();
    if (m != b.size()) {
        throw std::invalid_argument(kLstsqSizeMismatch);
    }
    const Matrix N = A.T().matmul(A);
    // A^T b straight from A: each g[i] accumulates over the rows j in
    // increasing order, one fused multiply-add per term.
    Vector g(n);
    kernels::transposed_product(cpu::best_isa(), A.data(), b.data(), g.data(), m, n);
    return solve(N, g);
}

Vector gauss_jordan(Matrix A, Vector b) {
    const fpenv::DefaultEnvironment fp_env;
    const std::size_t n = A.rows();
    if (A.cols() != n || b.size() != n) {
        throw std::invalid_argument(kGaussJordanBadShape);
    }
    const std::size_t w = n + 1;  // row width of the augmented matrix [A | b]
    Matrix M(n, w);
    double* mv = M.data();
    const double* a = A.data();
    const double* bv = b.data();
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(a + i * n, a + i * n + n, mv + i * w);
        mv[i * w + n] = bv[i];
    }
    if (n == 0) {
        return Vector();
    }
    if (!kernels::gauss_jordan(cpu::best_isa(), mv, n)) {
        throw std::runtime_error(kGaussJordanSingular);
    }

    Vector x(n);
    double* xv = x.data();
    for (std::size_t i = 0; i < n; ++i) {
        xv[i] = mv[i * w + n];
    }
    return x;
}

}  // namespace velmora::linalg
