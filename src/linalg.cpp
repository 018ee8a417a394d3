// Dense linear algebra: LU factorisation with partial pivoting, the triangular
// solves built on it, least squares and Gauss-Jordan elimination.
#include "velmora/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace velmora::linalg {
namespace {

/// A pivot of smaller magnitude counts as zero. The threshold is absolute, not
/// scaled by the size of the entries, and applies to LU and Gauss-Jordan alike.
constexpr double kPivotThreshold = 1e-15;

constexpr const char* kLuNotSquare = "LU decomposition requires square matrices";
constexpr const char* kSingular = "matrix is singular (pivot ~ 0)";
constexpr const char* kSolveNotSquare = "solving requires square matrices";
constexpr const char* kSolveSizeMismatch = "argument size mismatch";
constexpr const char* kDetNotSquare = "argument requires sqaure matrix";
constexpr const char* kInvNotSquare = "inverse required square matrix";
constexpr const char* kLstsqSizeMismatch = "lstsq: A rows must match b size";
constexpr const char* kGaussJordanBadShape = "gauss_jordan: bad shape";
constexpr const char* kGaussJordanSingular = "Singular matrix in Gauss-Jordan";

/// Solves L * y = rhs for a lower-triangular n x n L with a non-zero diagonal.
/// Each y[i] subtracts the known terms in increasing j, each as one fused
/// multiply-add, then divides by the diagonal (exact for LU's unit diagonal).
Vector forward_substitution(const Matrix& L, const Vector& rhs) {
    const std::size_t n = L.rows();
    const double* l = L.data();
    const double* r = rhs.data();
    Vector y(n);
    double* yv = y.data();
    for (std::size_t i = 0; i < n; ++i) {
        const double* li = l + i * n;
        double s = r[i];
        for (std::size_t j = 0; j < i; ++j) {
            s = std::fma(-li[j], yv[j], s);  // s - L[i][j] * y[j], rounded once
        }
        yv[i] = s / li[i];
    }
    return y;
}

/// Solves U * x = y for an upper-triangular n x n U with a non-zero diagonal,
/// from the last row up; each row's terms in increasing k, each one fused
/// multiply-add.
Vector back_substitution(const Matrix& U, const Vector& y) {
    const std::size_t n = U.rows();
    const double* u = U.data();
    const double* yv = y.data();
    Vector x(n);
    double* xv = x.data();
    for (std::size_t i = n; i-- > 0;) {
        const double* ui = u + i * n;
        double s = yv[i];
        for (std::size_t k = i + 1; k < n; ++k) {
            s = std::fma(-ui[k], xv[k], s);  // s - U[i][k] * x[k], rounded once
        }
        xv[i] = s / ui[i];
    }
    return x;
}

}  // namespace

LUResult lu(const Matrix& A) {
    if (A.rows() != A.cols()) {
        throw std::invalid_argument(kLuNotSquare);
    }
    const std::size_t n = A.rows();
    LUResult F{Matrix::eye(n), A, std::vector<std::size_t>(n), 1};
    std::iota(F.perm.begin(), F.perm.end(), std::size_t{0});
    double* u = F.U.data();
    double* l = F.L.data();

    for (std::size_t j = 0; j < n; ++j) {
        // First row of largest magnitude: strict > keeps the lowest index on a
        // tie, and a NaN never displaces the current best.
        std::size_t p = j;
        double best = std::abs(u[j * n + j]);
        for (std::size_t k = j + 1; k < n; ++k) {
            const double candidate = std::abs(u[k * n + j]);
            if (candidate > best) {
                p = k;
                best = candidate;
            }
        }
        if (best < kPivotThreshold) {
            throw std::runtime_error(kSingular);
        }
        if (p != j) {
            std::swap_ranges(u + j * n, u + j * n + n, u + p * n);
            // Only the multipliers found so far move; L's unit diagonal stays put.
            std::swap_ranges(l + j * n, l + j * n + j, l + p * n);
            std::swap(F.perm[j], F.perm[p]);
            F.sign = -F.sign;
        }

        const double* uj = u + j * n;
        const double pivot = uj[j];
        for (std::size_t k = j + 1; k < n; ++k) {
            double* uk = u + k * n;
            const double f = uk[j] / pivot;
            l[k * n + j] = f;
            uk[j] = 0.0;  // assigned, so no rounding residue is left below the diagonal
            // Independent per column: U[k][c] - f * U[j][c] as one fused multiply-add.
            for (std::size_t c = j + 1; c < n; ++c) {
                uk[c] = std::fma(-f, uj[c], uk[c]);
            }
        }
    }
    return F;
}

Vector solve(const Matrix& A, const Vector& b) {
    if (A.rows() != A.cols()) {
        throw std::invalid_argument(kSolveNotSquare);
    }
    const std::size_t n = A.rows();
    if (n != b.size()) {
        throw std::invalid_argument(kSolveSizeMismatch);
    }
    const LUResult F = lu(A);
    Vector z(n);
    const double* bv = b.data();
    double* zv = z.data();
    for (std::size_t i = 0; i < n; ++i) {
        zv[i] = bv[F.perm[i]];
    }
    return back_substitution(F.U, forward_substitution(F.L, z));
}

double det(const Matrix& A) {
    if (A.rows() != A.cols()) {
        throw std::invalid_argument(kDetNotSquare);
    }
    const std::size_t n = A.rows();
    LUResult F;
    try {
        F = lu(A);
    } catch (const std::runtime_error&) {
        return 0.0;  // singular; other failures (memory) propagate
    }
    const double* u = F.U.data();
    double d = static_cast<double>(F.sign);
    for (std::size_t i = 0; i < n; ++i) {
        d = d * u[i * n + i];
    }
    return d;
}

Matrix inv(const Matrix& A) {
    if (A.rows() != A.cols()) {
        throw std::invalid_argument(kInvNotSquare);
    }
    const std::size_t n = A.rows();
    const LUResult F = lu(A);
    Matrix R(n, n);
    double* r = R.data();
    for (std::size_t i = 0; i < n; ++i) {
        // e_i with the factorisation's row permutation applied, exactly what
        // solve(A, e_i) feeds to the triangular solves.
        Vector e(n);
        const auto at = std::find(F.perm.begin(), F.perm.end(), i);
        e.data()[at - F.perm.begin()] = 1.0;
        const Vector x = back_substitution(F.U, forward_substitution(F.L, e));
        const double* xv = x.data();
        for (std::size_t k = 0; k < n; ++k) {
            r[k * n + i] = xv[k];
        }
    }
    return R;
}

Vector lstsq(const Matrix& A, const Vector& b) {
    const std::size_t m = A.rows();
    const std::size_t n = A.cols();
    if (m != b.size()) {
        throw std::invalid_argument(kLstsqSizeMismatch);
    }
    const Matrix N = A.T().matmul(A);
    // A^T b straight from A: each g[i] accumulates over the rows j in
    // increasing order, one fused multiply-add per term.
    Vector g(n);
    const double* a = A.data();
    const double* bv = b.data();
    double* gv = g.data();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            gv[i] = std::fma(a[j * n + i], bv[j], gv[i]);
        }
    }
    return solve(N, g);
}

Vector gauss_jordan(Matrix A, Vector b) {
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

    for (std::size_t t = 0; t < n; ++t) {
        // Strict > keeps the lowest row on a tie; a NaN is never chosen.
        std::size_t p = t;
        for (std::size_t j = t + 1; j < n; ++j) {
            if (std::abs(mv[j * w + t]) > std::abs(mv[p * w + t])) {
                p = j;
            }
        }
        if (std::abs(mv[p * w + t]) < kPivotThreshold) {
            throw std::runtime_error(kGaussJordanSingular);
        }
        if (p != t) {
            std::swap_ranges(mv + t * w, mv + t * w + w, mv + p * w);
        }

        // Columns left of t are already zero in every row, so both sweeps start at t.
        double* mt = mv + t * w;
        const double D = mt[t];
        for (std::size_t k = t; k < w; ++k) {
            mt[k] = mt[k] / D;
        }
        for (std::size_t l = 0; l < n; ++l) {
            if (l == t) {
                continue;
            }
            double* ml = mv + l * w;
            const double E = ml[t];  // read once, before the row changes
            for (std::size_t k = t; k < w; ++k) {
                ml[k] = std::fma(-E, mt[k], ml[k]);  // M[l][k] - E * M[t][k], rounded once
            }
        }
    }

    Vector x(n);
    double* xv = x.data();
    for (std::size_t i = 0; i < n; ++i) {
        xv[i] = mv[i * w + n];
    }
    return x;
}

}  // namespace velmora::linalg
