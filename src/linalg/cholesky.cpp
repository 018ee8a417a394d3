// Cholesky factorisation: right-looking blocked Cholesky (Golub & Van Loan,
// Matrix Computations, 4th ed., 4.2.9), the trailing update on the library's
// product kernel.
//
// The working copy is held in panels of kBlock columns, each stored from its
// diagonal block down, row-major: the rows a trailing update writes are then
// contiguous, as the product kernel takes them. A panel is factored by halves
// (recursively: the left half, its update of the right half by the product
// kernel, the right half), down to kBase columns done column by column.
//
// Every element goes through the plain recurrence's operations in its order:
// a[i][j] minus l[i][k] * l[j][k] for k = 0 ... j-1 in increasing order (the
// product kernel continues each element's chain over k in increasing order,
// and x + (-p) is exactly x - p), then the square root or the division by
// l[j][j]. The blocking, the instruction set and the thread count change
// nothing.
#include "velmora/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"
#include "numerics/fpenv.hpp"

namespace velmora::linalg {
namespace {

// Columns per panel (the depth of each trailing update) and the narrowest
// block of a panel that is factored column by column. Speed only: the bits
// are the plain recurrence's whatever these are. At n = 1000 on one thread
// (AMD EPYC, AVX-512 kernels), panels of 64 or 96 columns took 0.8 of SciPy's
// time, 128 and 192 about 1.0.
constexpr std::size_t kBlock = 96;
constexpr std::size_t kBase = 16;

std::string not_positive_definite(std::size_t column) {
    return "cholesky: matrix is not positive definite (column " + std::to_string(column) + ")";
}

/// Factors the m x w panel p (row stride ld) whose top w x w block is on the
/// diagonal, its columns already updated by every column left of it. Returns
/// the first column whose pivot is not positive, if any.
std::optional<std::size_t> factor_panel(double* p, std::size_t ld, std::size_t m, std::size_t w) {
    if (w <= kBase) {
        // Column by column on a column-major copy, so that the loops over the
        // rows run along contiguous memory; each element's terms still come in
        // increasing k.
        std::vector<double> col(w * m);
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t c = 0; c < w; ++c) col[c * m + i] = p[i * ld + c];
        }
        for (std::size_t j = 0; j < w; ++j) {
            double* cj = col.data() + j * m;
            const double d = cj[j];
            if (!(d > 0.0)) return j;  // a NaN pivot fails too
            const double ljj = std::sqrt(d);
            cj[j] = ljj;
            for (std::size_t i = j + 1; i < m; ++i) cj[i] = cj[i] / ljj;
            for (std::size_t c = j + 1; c < w; ++c) {
                const double lcj = cj[c];
                double* cc = col.data() + c * m;
                for (std::size_t i = c; i < m; ++i) cc[i] = cc[i] - cj[i] * lcj;
            }
        }
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t end = std::min(i + 1, w);
            for (std::size_t c = 0; c < end; ++c) p[i * ld + c] = col[c * m + i];
        }
        return std::nullopt;
    }
    const std::size_t h = w / 2;
    if (const auto bad = factor_panel(p, ld, m, h)) return bad;
    // Columns [h, w) of rows [h, m) minus their products with columns [0, h).
    const std::size_t rows = m - h, cols = w - h;
    std::vector<double> a(rows * h), b(h * cols), c(rows * cols);
    for (std::size_t i = 0; i < rows; ++i) {
        const double* pi = p + (h + i) * ld;
        for (std::size_t t = 0; t < h; ++t) a[i * h + t] = -pi[t];
        std::copy(pi + h, pi + w, c.data() + i * cols);
    }
    for (std::size_t j = 0; j < cols; ++j) {
        for (std::size_t t = 0; t < h; ++t) b[t * cols + j] = p[(h + j) * ld + t];
    }
    kernels::matmul_accumulate(cpu::best_isa(), a.data(), b.data(), c.data(), rows, h, cols);
    for (std::size_t i = 0; i < rows; ++i)
        std::copy(c.data() + i * cols, c.data() + (i + 1) * cols, p + (h + i) * ld + h);
    if (const auto bad = factor_panel(p + h * ld + h, ld, rows, cols)) return h + *bad;
    return std::nullopt;
}

}  // namespace

Matrix cholesky(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    const std::size_t n = A.rows();
    if (A.cols() != n) {
        throw std::invalid_argument("cholesky: the matrix must be square, not " + std::to_string(n) + " x " +
                                    std::to_string(A.cols()));
    }
    const kernels::Isa isa = cpu::best_isa();
    const std::size_t panels = (n + kBlock - 1) / kBlock;
    const auto first = [](std::size_t K) { return K * kBlock; };
    const auto width = [n](std::size_t K) { return std::min(kBlock, n - K * kBlock); };
    // Panel K: rows [first(K), n) of its columns, row-major, the diagonal
    // block's upper part zero.
    std::vector<std::vector<double>> panel(panels);
    const double* a = A.data();
    for (std::size_t K = 0; K < panels; ++K) {
        const std::size_t k0 = first(K), w = width(K);
        panel[K].assign((n - k0) * w, 0.0);
        for (std::size_t i = k0; i < n; ++i) {
            const std::size_t end = std::min(w, i - k0 + 1);
            std::copy(a + i * n + k0, a + i * n + k0 + end, panel[K].data() + (i - k0) * w);
        }
    }
    std::vector<double> below, across;
    for (std::size_t K = 0; K < panels; ++K) {
        const std::size_t k0 = first(K), w = width(K);
        double* p = panel[K].data();
        if (const auto bad = factor_panel(p, w, n - k0, w)) throw std::runtime_error(not_positive_definite(k0 + *bad));
        if (K + 1 == panels) break;
        // Every later panel J minus the products of its rows with this one's.
        const std::size_t m = n - k0 - w;
        below.resize(m * w);
        for (std::size_t i = 0; i < m * w; ++i) below[i] = -p[w * w + i];
        for (std::size_t J = K + 1; J < panels; ++J) {
            const std::size_t j0 = first(J), wj = width(J);
            across.resize(w * wj);
            const double* rows_j = p + (j0 - k0) * w;  // this panel's rows of J's diagonal block
            for (std::size_t c = 0; c < wj; ++c) {
                for (std::size_t t = 0; t < w; ++t) across[t * wj + c] = rows_j[c * w + t];
            }
            kernels::matmul_accumulate(isa, below.data() + (j0 - k0 - w) * w, across.data(), panel[J].data(), n - j0, w,
                                       wj);
        }
    }
    Matrix L(n, n);
    double* l = L.data();
    for (std::size_t K = 0; K < panels; ++K) {
        const std::size_t k0 = first(K), w = width(K);
        for (std::size_t i = k0; i < n; ++i) {
            const std::size_t end = std::min(w, i - k0 + 1);
            std::copy(panel[K].data() + (i - k0) * w, panel[K].data() + (i - k0) * w + end, l + i * n + k0);
        }
    }
    return L;
}

}  // namespace velmora::linalg
