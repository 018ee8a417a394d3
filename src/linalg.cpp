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
#include "fpenv.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "kernels.hpp"
#include "linalg_internal.hpp"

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

// ------------------------------------------------------------ SIMD helpers
// Four doubles as one GCC vector; a target without 256-bit registers splits
// it. The helpers take vectors by reference, so no vector crosses a call ABI.

using V4 = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void load(V4& v, const double* p) { std::memcpy(&v, p, sizeof(V4)); }
[[gnu::always_inline]] inline void store(double* p, const V4& v) { std::memcpy(p, &v, sizeof(V4)); }

/// acc := a * b + acc in each lane, rounded once (one fused multiply-add per element).
[[gnu::always_inline]] inline void fma_into(V4& acc, double a, const V4& b) {
    acc[0] = std::fma(a, b[0], acc[0]);
    acc[1] = std::fma(a, b[1], acc[1]);
    acc[2] = std::fma(a, b[2], acc[2]);
    acc[3] = std::fma(a, b[3], acc[3]);
}

// ------------------------------------------------------------ LU kernels

/// Columns factored as one panel. The trailing matrix is then updated with the
/// panel's kPanel multipliers at once, each element taking them in pivot order.
constexpr std::size_t kPanel = 48;
/// Register tile of the trailing update: kTileRows x (4 * kTileVecs) elements.
constexpr std::size_t kTileRows = 6;
constexpr std::size_t kTileVecs = 2;
constexpr std::size_t kTileCols = 4 * kTileVecs;
/// Rows of packed multipliers kept hot while the update sweeps the columns.
constexpr std::size_t kBlockRows = 16 * kTileRows;

/// c (kTileRows x kTileCols, row stride ldc) continues from the values it
/// holds: for p = 0 ... depth-1 in increasing order, every element takes
/// c := neg_l[p][r] * u[p][s] + c as one fused multiply-add. neg_l holds the
/// negated multipliers (negation is exact, so this is c - l * u rounded once,
/// as in the plain elimination), kTileRows per step; u holds kTileCols per step.
[[gnu::always_inline]] inline void update_tile(std::size_t depth, const double* neg_l, const double* u, double* c,
                                               std::size_t ldc) {
    static_assert(kTileRows == 6 && kTileVecs == 2, "the tile below is written out for 6 x 8");
    V4 c00, c01, c10, c11, c20, c21, c30, c31, c40, c41, c50, c51;
    load(c00, c), load(c01, c + 4);
    load(c10, c + ldc), load(c11, c + ldc + 4);
    load(c20, c + 2 * ldc), load(c21, c + 2 * ldc + 4);
    load(c30, c + 3 * ldc), load(c31, c + 3 * ldc + 4);
    load(c40, c + 4 * ldc), load(c41, c + 4 * ldc + 4);
    load(c50, c + 5 * ldc), load(c51, c + 5 * ldc + 4);
    for (std::size_t p = 0; p < depth; ++p) {
        V4 u0, u1;
        load(u0, u), load(u1, u + 4);
        fma_into(c00, neg_l[0], u0), fma_into(c01, neg_l[0], u1);
        fma_into(c10, neg_l[1], u0), fma_into(c11, neg_l[1], u1);
        fma_into(c20, neg_l[2], u0), fma_into(c21, neg_l[2], u1);
        fma_into(c30, neg_l[3], u0), fma_into(c31, neg_l[3], u1);
        fma_into(c40, neg_l[4], u0), fma_into(c41, neg_l[4], u1);
        fma_into(c50, neg_l[5], u0), fma_into(c51, neg_l[5], u1);
        neg_l += kTileRows;
        u += kTileCols;
    }
    store(c, c00), store(c + 4, c01);
    store(c + ldc, c10), store(c + ldc + 4, c11);
    store(c + 2 * ldc, c20), store(c + 2 * ldc + 4, c21);
    store(c + 3 * ldc, c30), store(c + 3 * ldc + 4, c31);
    store(c + 4 * ldc, c40), store(c + 4 * ldc + 4, c41);
    store(c + 5 * ldc, c50), store(c + 5 * ldc + 4, c51);
}

/// Scratch for the packed operands of the trailing update, allocated by the
/// caller: a multi-versioned function must not throw (a GCC dispatcher lets no
/// exception through), so it allocates nothing itself.
struct UpdateBuffers {
    std::unique_ptr<double[]> neg_l;  // kBlockRows x kPanel
    std::unique_ptr<double[]> u;      // kPanel x (n rounded up to kTileCols)

    explicit UpdateBuffers(std::size_t n) {
        if (n > kPanel) {
            neg_l = std::make_unique_for_overwrite<double[]>(kBlockRows * kPanel);
            u = std::make_unique_for_overwrite<double[]>(kPanel * ((n + kTileCols - 1) / kTileCols * kTileCols));
        }
    }
};

/// Trailing update after the panel of columns [j0, j0 + depth) of the packed
/// factorisation a (n x n, row-major): every element (k, c) with k, c >= r0 =
/// j0 + depth takes a[k][c] := a[k][c] - a[k][j] * a[j][c] for j = j0, j0+1, ...
/// in increasing order, one fused multiply-add each, continuing from its
/// current value: exactly the updates the plain elimination gives it in those
/// columns, in the same order.
[[gnu::always_inline]] inline void update_trailing(double* a, std::size_t n, std::size_t j0, std::size_t depth,
                                                   UpdateBuffers& buf) {
    const std::size_t r0 = j0 + depth;
    const std::size_t width = n - r0;
    // U's panel rows as slivers of kTileCols columns, step-major, zero-padded.
    double* u_packed = buf.u.get();
    for (std::size_t s = 0; s < width; s += kTileCols) {
        const std::size_t cols = std::min(kTileCols, width - s);
        double* dst = u_packed + s * depth;
        for (std::size_t p = 0; p < depth; ++p) {
            const double* src = a + (j0 + p) * n + r0 + s;
            std::size_t q = 0;
            for (; q < cols; ++q) dst[p * kTileCols + q] = src[q];
            for (; q < kTileCols; ++q) dst[p * kTileCols + q] = 0.0;
        }
    }
    alignas(32) double edge[kTileRows * kTileCols];
    for (std::size_t ib = r0; ib < n; ib += kBlockRows) {
        const std::size_t block = std::min(kBlockRows, n - ib);
        // Negated multipliers as slivers of kTileRows rows, step-major, zero-padded.
        double* l_packed = buf.neg_l.get();
        for (std::size_t t = 0; t < block; t += kTileRows) {
            const std::size_t rows = std::min(kTileRows, block - t);
            double* dst = l_packed + t * depth;
            for (std::size_t p = 0; p < depth; ++p) {
                std::size_t r = 0;
                for (; r < rows; ++r) dst[p * kTileRows + r] = -a[(ib + t + r) * n + j0 + p];
                for (; r < kTileRows; ++r) dst[p * kTileRows + r] = 0.0;
            }
        }
        for (std::size_t s = 0; s < width; s += kTileCols) {
            const std::size_t cols = std::min(kTileCols, width - s);
            const double* up = u_packed + s * depth;
            for (std::size_t t = 0; t < block; t += kTileRows) {
                const std::size_t rows = std::min(kTileRows, block - t);
                const double* lp = l_packed + t * depth;
                double* c = a + (ib + t) * n + r0 + s;
                if (rows == kTileRows && cols == kTileCols) {
                    update_tile(depth, lp, up, c, n);
                    continue;
                }
                // A partial tile runs on a full-size copy; the padding is
                // computed and dropped.
                for (std::size_t r = 0; r < kTileRows; ++r) {
                    for (std::size_t q = 0; q < kTileCols; ++q) {
                        edge[r * kTileCols + q] = (r < rows && q < cols) ? c[r * n + q] : 0.0;
                    }
                }
                update_tile(depth, lp, up, edge, kTileCols);
                for (std::size_t r = 0; r < rows; ++r) {
                    for (std::size_t q = 0; q < cols; ++q) c[r * n + q] = edge[r * kTileCols + q];
                }
            }
        }
    }
}

/// Gaussian elimination with partial pivoting on a (n x n, row-major) in
/// place: afterwards the multipliers lie below the diagonal and U on and above
/// it. perm and sign receive the row exchanges. Returns false at the first
/// column whose best pivot is below the threshold (a is then partly eliminated).
///
/// Blocked right-looking elimination: a panel of columns is eliminated (its
/// rows exchanged over the full width at once), the panel's rows of U right of
/// it are finished, and the rest of the matrix takes the panel's updates in one
/// tiled pass. Each element still sees the same pivot rows, multipliers and
/// fused multiply-adds, in the same order, as in the column-by-column loop:
/// rows move whole, and a pending update of a moved row travels with it.
VELMORA_CLONES bool factor_in_place(double* a, std::size_t n, std::size_t* perm, int& sign,
                                    UpdateBuffers& buf) noexcept {
    for (std::size_t j0 = 0; j0 < n; j0 += kPanel) {
        const std::size_t j_end = std::min(n, j0 + kPanel);
        for (std::size_t j = j0; j < j_end; ++j) {
            // First row of largest magnitude: strict > keeps the lowest index on
            // a tie, and a NaN never displaces the current best.
            std::size_t p = j;
            double best = std::abs(a[j * n + j]);
            for (std::size_t k = j + 1; k < n; ++k) {
                const double candidate = std::abs(a[k * n + j]);
                if (candidate > best) {
                    p = k;
                    best = candidate;
                }
            }
            if (best < kPivotThreshold) {
                return false;
            }
            if (p != j) {
                // The whole row: the multipliers left of j move with it, as
                // do the entries right of the panel still owed this panel's updates.
                std::swap_ranges(a + j * n, a + j * n + n, a + p * n);
                std::swap(perm[j], perm[p]);
                sign = -sign;
            }
            // Within the panel only; right of it, every row waits until the
            // panel's exchanges are all known.
            const double* uj = a + j * n;
            const double pivot = uj[j];
            for (std::size_t k = j + 1; k < n; ++k) {
                double* uk = a + k * n;
                const double f = uk[j] / pivot;
                uk[j] = f;
                // FP order: U[k][c] - f * U[j][c] as one fused multiply-add;
                // the columns are independent.
                for (std::size_t c = j + 1; c < j_end; ++c) {
                    uk[c] = std::fma(-f, uj[c], uk[c]);
                }
            }
        }
        // The panel's rows of U right of the panel: row i takes the updates of
        // the pivot rows above it in the panel, in increasing order, each of
        // those rows already final.
        for (std::size_t i = j0 + 1; i < j_end; ++i) {
            double* ui = a + i * n;
            for (std::size_t j = j0; j < i; ++j) {
                const double f = ui[j];
                const double* uj = a + j * n;
                for (std::size_t c = j_end; c < n; ++c) {
                    ui[c] = std::fma(-f, uj[c], ui[c]);
                }
            }
        }
        if (j_end < n) {
            update_trailing(a, n, j0, j_end - j0, buf);
        }
    }
    return true;
}

// ------------------------------------------------------------ triangular solves

/// Solves L * y = rhs for a lower-triangular n x n L with a non-zero diagonal.
/// Each y[i] subtracts the known terms in increasing j, each as one fused
/// multiply-add, then divides by the diagonal (exact for LU's unit diagonal).
VELMORA_CLONES void forward_substitution(const double* l, const double* rhs, double* y, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const double* li = l + i * n;
        double s = rhs[i];
        for (std::size_t j = 0; j < i; ++j) {
            s = std::fma(-li[j], y[j], s);  // s - L[i][j] * y[j], rounded once
        }
        y[i] = s / li[i];
    }
}

/// Solves U * x = y for an upper-triangular n x n U with a non-zero diagonal,
/// from the last row up; each row's terms in increasing k, each one fused
/// multiply-add.
VELMORA_CLONES void back_substitution(const double* u, const double* y, double* x, std::size_t n) noexcept {
    for (std::size_t i = n; i-- > 0;) {
        const double* ui = u + i * n;
        double s = y[i];
        for (std::size_t k = i + 1; k < n; ++k) {
            s = std::fma(-ui[k], x[k], s);  // s - U[i][k] * x[k], rounded once
        }
        x[i] = s / ui[i];
    }
}

/// Right-hand sides solved together by the inverse: kStrip columns, as
/// kStrip / 4 vectors of independent running sums.
constexpr std::size_t kStripVecs = 8;
constexpr std::size_t kStrip = 4 * kStripVecs;

/// Whether every entry strictly below L's diagonal is finite.
bool finite_below_diagonal(const double* l, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (!std::isfinite(l[i * n + j])) return false;
        }
    }
    return true;
}

/// The inverse from the factors of P * A = L * U: for c = 0 ... n-1, the unit
/// vector e_c is solved exactly as solve() solves the permuted right-hand side
/// of A's column perm[c], and the solution becomes column perm[c] of r (n x n).
/// kStrip right-hand sides run side by side, each element with its own chain
/// of fused multiply-adds in the order of forward_substitution and
/// back_substitution.
///
/// With every multiplier finite, the leading zeros of e_c stay exactly +0.0
/// through the forward substitution (-L * +0.0 is a zero, and +0.0 or 1.0 plus
/// a zero is unchanged), so those terms are skipped: a strip starts at its
/// first unit row. A non-finite multiplier (an input holding inf or NaN) turns
/// such a term into NaN, so then nothing is skipped. x is scratch of
/// n * kStrip doubles.
VELMORA_CLONES void inverse_columns(const double* l, const double* u, const std::size_t* perm, std::size_t n,
                                    double* r, double* x) noexcept {
    const bool skip_leading_zeros = finite_below_diagonal(l, n);
    for (std::size_t c0 = 0; c0 < n; c0 += kStrip) {
        const std::size_t cols = std::min(kStrip, n - c0);  // the rest is padding
        const std::size_t start = skip_leading_zeros ? c0 : 0;
        std::fill(x, x + start * kStrip, 0.0);
        // Forward substitution, row by row; x row i holds y[i] for the strip.
        for (std::size_t i = start; i < n; ++i) {
            const double* li = l + i * n;
            double* yi = x + i * kStrip;
            for (std::size_t q = 0; q < kStrip; ++q) yi[q] = (c0 + q == i) ? 1.0 : 0.0;  // row i of e_c0 ...
            V4 acc[kStripVecs];
            for (std::size_t v = 0; v < kStripVecs; ++v) load(acc[v], yi + 4 * v);
            for (std::size_t j = start; j < i; ++j) {
                const double neg_l = -li[j];
                const double* yj = x + j * kStrip;
                for (std::size_t v = 0; v < kStripVecs; ++v) {
                    V4 y;
                    load(y, yj + 4 * v);
                    fma_into(acc[v], neg_l, y);  // FP order: increasing j, as forward_substitution
                }
            }
            for (std::size_t v = 0; v < kStripVecs; ++v) {
                const V4 q = acc[v] / li[i];
                store(yi + 4 * v, q);
            }
        }
        // Back substitution from the last row up, in place: row i of x turns
        // from y[i] into x[i] once the rows below it are final.
        for (std::size_t i = n; i-- > 0;) {
            const double* ui = u + i * n;
            double* xi = x + i * kStrip;
            V4 acc[kStripVecs];
            for (std::size_t v = 0; v < kStripVecs; ++v) load(acc[v], xi + 4 * v);
            for (std::size_t k = i + 1; k < n; ++k) {
                const double neg_u = -ui[k];
                const double* xk = x + k * kStrip;
                for (std::size_t v = 0; v < kStripVecs; ++v) {
                    V4 xv;
                    load(xv, xk + 4 * v);
                    fma_into(acc[v], neg_u, xv);  // FP order: increasing k, as back_substitution
                }
            }
            for (std::size_t v = 0; v < kStripVecs; ++v) {
                const V4 q = acc[v] / ui[i];
                store(xi + 4 * v, q);
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double* xk = x + k * kStrip;
            double* rk = r + k * n;
            for (std::size_t q = 0; q < cols; ++q) rk[perm[c0 + q]] = xk[q];
        }
    }
}

/// g[i] := A[j][i] * b[j] + g[i] for every row j in increasing order, one
/// fused multiply-add per term, with A (m x n, row-major) swept row by row so
/// that the n independent sums advance together.
VELMORA_CLONES void transposed_product(const double* a, const double* b, double* g, std::size_t m,
                                       std::size_t n) noexcept {
    for (std::size_t j = 0; j < m; ++j) {
        const double* aj = a + j * n;
        const double bj = b[j];
        for (std::size_t i = 0; i < n; ++i) {
            g[i] = std::fma(aj[i], bj, g[i]);
        }
    }
}

/// Gauss-Jordan elimination on the augmented n x (n+1) matrix mv (n >= 1).
/// Returns false at the first column whose best pivot is below the threshold.
VELMORA_CLONES bool gauss_jordan_in_place(double* mv, std::size_t n) noexcept {
    const std::size_t w = n + 1;  // row width of the augmented matrix [A | b]
    for (std::size_t t = 0; t < n; ++t) {
        // Strict > keeps the lowest row on a tie; a NaN is never chosen.
        std::size_t p = t;
        for (std::size_t j = t + 1; j < n; ++j) {
            if (std::abs(mv[j * w + t]) > std::abs(mv[p * w + t])) {
                p = j;
            }
        }
        if (std::abs(mv[p * w + t]) < kPivotThreshold) {
            return false;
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
    return true;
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
    forward_substitution(F.L.data(), z.data(), y.data(), n);
    Vector x(n);
    back_substitution(F.U.data(), y.data(), x.data(), n);
    return x;
}

}  // namespace

namespace detail {

std::optional<LUResult> try_lu(const Matrix& A) {
    const std::size_t n = A.rows();
    LUResult F{Matrix::eye(n), A, std::vector<std::size_t>(n), 1};
    std::iota(F.perm.begin(), F.perm.end(), std::size_t{0});
    double* u = F.U.data();
    UpdateBuffers buf(n);
    if (!factor_in_place(u, n, F.perm.data(), F.sign, buf)) {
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
    const auto scratch = std::make_unique_for_overwrite<double[]>(n * kStrip);
    inverse_columns(F.L.data(), F.U.data(), F.perm.data(), n, R.data(), scratch.get());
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
    transposed_product(A.data(), b.data(), g.data(), m, n);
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
    if (!gauss_jordan_in_place(mv, n)) {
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
