// Householder QR: blocked Householder QR with compact WY updates (Schreiber &
// Van Loan, "A storage-efficient WY representation for products of Householder
// transformations", SIAM J. Sci. Stat. Comput. 10, 1989; Golub & Van Loan,
// Matrix Computations, 4th ed., 5.2.2-5.2.3), the updates on the library's
// product kernel; least squares by QR (Golub & Van Loan 5.3.3).
//
// Columns are reduced kBlock at a time. A block's reflectors are found on a
// copy of its columns, by halves down to kPanelBase columns reduced column by
// column (Elmroth & Gustavson, "Applying recursion to serial and parallel QR
// factorization leads to better performance", IBM J. Res. Dev. 44, 2000); then H_0 ... H_{w-1} = I - V * T * V^T
// (T upper-triangular) is applied to everything right of the block in three
// products: W = V^T * C, W := T^T * W, C := C - V * W. The trailing matrix is
// kept contiguous (the block's columns are copied out of it at each step), as
// the product kernel takes its operands. Q is accumulated backwards from the
// identity by the same block reflectors.
//
// The results depend on kBlock and kPanelBase, constants of the library, and
// on nothing else: every sum runs in a fixed order (the product kernel's increasing k),
// whatever the instruction set or the thread count.
#include "velmora/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"
#include "linalg/householder.hpp"
#include "linalg/triangular.hpp"
#include "numerics/fpenv.hpp"

namespace velmora::linalg {
namespace {

// Columns whose reflectors are applied together, and the narrowest half of a
// block that is reduced column by column.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kPanelBase = 16;

/// One block's reflectors: V (rows x w, unit lower-trapezoidal, stored
/// explicitly with its ones and zeros) and T (w x w, upper-triangular).
struct BlockReflector {
    std::size_t first = 0;  ///< the first row and column the block acts on
    std::size_t rows = 0, w = 0;
    std::vector<double> V, T;
};

/// c (rows x cols) := H^T c = c - V * (T^T * (V^T * c)) when transpose_t, else
/// H c = c - V * (T * (V^T * c)).
void apply_block(const BlockReflector& h, bool transpose_t, double* c, std::size_t cols) {
    if (cols == 0) return;
    const kernels::Isa isa = cpu::best_isa();
    const std::size_t rows = h.rows, w = h.w;
    std::vector<double> vt(w * rows), neg_v(rows * w), t(w * w), z(w * cols, 0.0), y(w * cols, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < w; ++j) {
            vt[j * rows + i] = h.V[i * w + j];
            neg_v[i * w + j] = -h.V[i * w + j];
        }
    }
    for (std::size_t i = 0; i < w; ++i) {
        for (std::size_t j = 0; j < w; ++j) t[i * w + j] = transpose_t ? h.T[j * w + i] : h.T[i * w + j];
    }
    kernels::matmul_accumulate(isa, vt.data(), c, z.data(), w, rows, cols);
    kernels::matmul_accumulate(isa, t.data(), z.data(), y.data(), w, w, cols);
    kernels::matmul_accumulate(isa, neg_v.data(), y.data(), c, rows, w, cols);
}

/// Reduces the columns of p (rows x w, row stride ld) one by one, applying
/// each reflector to the later columns; returns their block reflector, R's
/// part (on and above p's diagonal) left in p, the reflectors below it.
BlockReflector factor_columns(double* p, std::size_t ld, std::size_t rows, std::size_t w, std::size_t first) {
    BlockReflector h;
    h.first = first;
    h.rows = rows;
    h.w = w;
    std::vector<double> tau(w, 0.0), s(w);
    for (std::size_t j = 0; j < w && j < rows; ++j) {
        const double tj = detail::make_reflector(p + j * ld + j, ld, rows - j);
        tau[j] = tj;
        if (tj == 0.0) continue;
        // s[c] = tau * (v^T x_c) over the rows j ... in increasing order (v[j] = 1).
        for (std::size_t c = j + 1; c < w; ++c) s[c] = p[j * ld + c];
        for (std::size_t i = j + 1; i < rows; ++i) {
            const double vi = p[i * ld + j];
            const double* pi = p + i * ld;
            for (std::size_t c = j + 1; c < w; ++c) s[c] = s[c] + vi * pi[c];
        }
        for (std::size_t c = j + 1; c < w; ++c) s[c] = tj * s[c];
        for (std::size_t c = j + 1; c < w; ++c) p[j * ld + c] = p[j * ld + c] - s[c];
        for (std::size_t i = j + 1; i < rows; ++i) {
            const double vi = p[i * ld + j];
            double* pi = p + i * ld;
            for (std::size_t c = j + 1; c < w; ++c) pi[c] = pi[c] - vi * s[c];
        }
    }
    h.V.assign(rows * w, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < w && j <= i; ++j) h.V[i * w + j] = i == j ? 1.0 : p[i * ld + j];
    }
    // T column by column: T[0:j, j] = -tau_j * T[0:j, 0:j] * (V[:, 0:j]^T v_j),
    // the inner products from the Gram matrix V^T V.
    std::vector<double> vt(w * rows), gram(w * w, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < w; ++j) vt[j * rows + i] = h.V[i * w + j];
    }
    kernels::matmul_accumulate(cpu::best_isa(), vt.data(), h.V.data(), gram.data(), w, rows, w);
    h.T.assign(w * w, 0.0);
    for (std::size_t j = 0; j < w; ++j) {
        h.T[j * w + j] = tau[j];
        for (std::size_t i = 0; i < j; ++i) {
            double sum = 0.0;
            for (std::size_t l = i; l < j; ++l) sum = sum + h.T[i * w + l] * gram[l * w + j];  // FP order: increasing l
            h.T[i * w + j] = -tau[j] * sum;
        }
    }
    return h;
}

/// factor_columns' result by halves (Elmroth & Gustavson's recursive QR):
/// the left half, its block reflector applied to the right half, the right
/// half below the left one's rows, and the two T joined by
/// T12 = -T1 * (V1^T * V2) * T2. The halves' work beyond kPanelBase columns
/// runs on the product kernel.
BlockReflector factor_panel(double* p, std::size_t ld, std::size_t rows, std::size_t w, std::size_t first) {
    if (w <= kPanelBase) return factor_columns(p, ld, rows, w, first);
    const kernels::Isa isa = cpu::best_isa();
    const std::size_t h = w / 2, w2 = w - h;
    const BlockReflector left = factor_panel(p, ld, rows, h, first);
    std::vector<double> right(rows * w2);
    for (std::size_t i = 0; i < rows; ++i) std::copy(p + i * ld + h, p + i * ld + w, right.data() + i * w2);
    apply_block(left, true, right.data(), w2);
    for (std::size_t i = 0; i < rows; ++i)
        std::copy(right.data() + i * w2, right.data() + (i + 1) * w2, p + i * ld + h);
    const BlockReflector low = factor_panel(p + h * ld + h, ld, rows - h, w2, first + h);
    BlockReflector out;
    out.first = first;
    out.rows = rows;
    out.w = w;
    out.V.assign(rows * w, 0.0);
    out.T.assign(w * w, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
        std::copy(left.V.data() + i * h, left.V.data() + (i + 1) * h, out.V.data() + i * w);
        if (i >= h) std::copy(low.V.data() + (i - h) * w2, low.V.data() + (i - h + 1) * w2, out.V.data() + i * w + h);
    }
    // G = V1^T V2 over the rows where V2 is not zero.
    const std::size_t below = rows - h;
    std::vector<double> v1t(h * below), gram(h * w2, 0.0), tg(h * w2, 0.0), t12(h * w2, 0.0);
    for (std::size_t i = 0; i < below; ++i) {
        for (std::size_t j = 0; j < h; ++j) v1t[j * below + i] = left.V[(h + i) * h + j];
    }
    kernels::matmul_accumulate(isa, v1t.data(), low.V.data(), gram.data(), h, below, w2);
    kernels::matmul_accumulate(isa, left.T.data(), gram.data(), tg.data(), h, h, w2);
    kernels::matmul_accumulate(isa, tg.data(), low.T.data(), t12.data(), h, w2, w2);
    for (std::size_t i = 0; i < h; ++i) {
        std::copy(left.T.data() + i * h, left.T.data() + (i + 1) * h, out.T.data() + i * w);
        for (std::size_t j = 0; j < w2; ++j) out.T[i * w + h + j] = -t12[i * w2 + j];
    }
    for (std::size_t i = 0; i < w2; ++i) {
        std::copy(low.T.data() + i * w2, low.T.data() + (i + 1) * w2, out.T.data() + (h + i) * w + h);
    }
    return out;
}

/// The factorisation of [A | extra] (m x (n + e)): the block reflectors of
/// A's k = min(m, n) columns, R's k rows (k x n, or m x n with zero rows when
/// complete), and Q^T applied to the extra columns (m x e).
struct Factored {
    std::vector<BlockReflector> blocks;
    Matrix R;
    std::vector<double> qt_extra;
};

Factored factor(const Matrix& A, const double* extra, std::size_t e, bool complete) {
    const std::size_t m = A.rows(), n = A.cols(), k = std::min(m, n);
    const std::size_t width = n + e;
    // The trailing matrix, contiguous: rows [k0, m), columns [k0, n + e).
    std::vector<double> cur(m * width);
    for (std::size_t i = 0; i < m; ++i) {
        std::copy(A.data() + i * n, A.data() + (i + 1) * n, cur.data() + i * width);
        std::copy(extra + i * e, extra + (i + 1) * e, cur.data() + i * width + n);
    }
    Factored f;
    f.R = Matrix(complete ? m : k, n);
    f.qt_extra.assign(m * e, 0.0);
    double* r = f.R.data();
    std::vector<double> panel, rest;
    std::size_t cur_offset = 0;  // cur's rows start here (a view into the previous step's rest)
    std::vector<double>* cur_store = &cur;
    for (std::size_t k0 = 0; k0 < k; k0 += kBlock) {
        const std::size_t w = std::min(kBlock, k - k0);
        const std::size_t rows = m - k0, cols = width - k0, right = cols - w;
        const double* c = cur_store->data() + cur_offset;
        panel.resize(rows * w);
        std::vector<double> next(rows * right);
        for (std::size_t i = 0; i < rows; ++i) {
            std::copy(c + i * cols, c + i * cols + w, panel.data() + i * w);
            std::copy(c + i * cols + w, c + (i + 1) * cols, next.data() + i * right);
        }
        BlockReflector h = factor_panel(panel.data(), w, rows, w, k0);
        apply_block(h, true, next.data(), right);
        // R's rows k0 ... k0 + w - 1: the panel's upper part, then the block's
        // rows of what lies right of it; the extra columns' rows likewise.
        const std::size_t right_of_a = n - k0 - w;
        for (std::size_t i = 0; i < w; ++i) {
            double* ri = r + (k0 + i) * n;
            for (std::size_t j = i; j < w; ++j) ri[k0 + j] = panel[i * w + j];
            std::copy(next.data() + i * right, next.data() + i * right + right_of_a, ri + k0 + w);
            std::copy(next.data() + i * right + right_of_a, next.data() + (i + 1) * right,
                      f.qt_extra.data() + (k0 + i) * e);
        }
        f.blocks.push_back(std::move(h));
        rest = std::move(next);
        cur_store = &rest;
        cur_offset = w * right;
    }
    // Rows below the last block: only the extra columns are left there (A's
    // part is zero by construction).
    const std::size_t right = width - k;
    for (std::size_t i = k; i < m; ++i) {
        const double* ci = cur_store->data() + cur_offset + (i - k) * right;
        std::copy(ci + (n - k), ci + right, f.qt_extra.data() + i * e);
    }
    return f;
}

/// Q (m x nq) = H_0 H_1 ... applied to the first nq columns of the identity,
/// accumulated from the last block backwards over the rows and columns it
/// reaches.
Matrix form_q(const std::vector<BlockReflector>& blocks, std::size_t m, std::size_t k, std::size_t nq) {
    std::vector<double> region;  // rows [first, m), columns [first, nq) of Q
    // Start from the identity's corner below and right of every block.
    std::size_t first = k;
    std::size_t rows = m - first, cols = nq - first;
    region.assign(rows * cols, 0.0);
    for (std::size_t i = 0; i < std::min(rows, cols); ++i) region[i * cols + i] = 1.0;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        const std::size_t f0 = it->first;
        const std::size_t grow = first - f0;
        const std::size_t new_rows = m - f0, new_cols = nq - f0;
        std::vector<double> grown(new_rows * new_cols, 0.0);
        for (std::size_t i = 0; i < grow && i < new_cols; ++i) grown[i * new_cols + i] = 1.0;
        for (std::size_t i = 0; i < rows; ++i) {
            std::copy(region.data() + i * cols, region.data() + (i + 1) * cols,
                      grown.data() + (i + grow) * new_cols + grow);
        }
        region = std::move(grown);
        first = f0;
        rows = new_rows;
        cols = new_cols;
        apply_block(*it, false, region.data(), cols);
    }
    return Matrix(m, nq, std::move(region));
}

std::string shape(const Matrix& A) { return std::to_string(A.rows()) + " x " + std::to_string(A.cols()); }

/// x (n x e) from R x = (Q^T b)[0:n], after the rank test.
std::vector<double> least_squares(const Matrix& A, const double* b, std::size_t e) {
    const std::size_t m = A.rows(), n = A.cols();
    if (m < n) {
        throw std::invalid_argument("lstsq_qr: A must have at least as many rows as columns, not " + shape(A));
    }
    Factored f = factor(A, b, e, false);
    const double* r = f.R.data();
    double largest = 0.0;
    for (std::size_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(r[j * n + j]));
    const double tolerance = static_cast<double>(std::max(m, n)) * 0x1p-52 * largest;
    for (std::size_t j = 0; j < n; ++j) {
        if (std::fabs(r[j * n + j]) <= tolerance) {
            throw std::runtime_error("lstsq_qr: A is rank deficient (column " + std::to_string(j) + ")");
        }
    }
    f.qt_extra.resize(n * e);
    detail::upper_solve(r, n, n, false, false, f.qt_extra.data(), e);
    return std::move(f.qt_extra);
}

void check_rows(const Matrix& A, std::size_t b_rows) {
    if (b_rows != A.rows()) {
        throw std::invalid_argument("lstsq_qr: b has " + std::to_string(b_rows) + " rows, A is " + shape(A));
    }
}

}  // namespace

QRResult qr(const Matrix& A, QRMode mode) {
    const fpenv::DefaultEnvironment fp_env;
    const std::size_t m = A.rows(), n = A.cols();
    Factored f = factor(A, nullptr, 0, mode == QRMode::complete);
    QRResult result{Matrix(), std::move(f.R)};
    if (mode != QRMode::r)
        result.Q = form_q(f.blocks, m, std::min(m, n), mode == QRMode::complete ? m : std::min(m, n));
    return result;
}

Vector lstsq_qr(const Matrix& A, const Vector& b) {
    const fpenv::DefaultEnvironment fp_env;
    check_rows(A, b.size());
    return Vector(least_squares(A, b.data(), 1));
}

Matrix lstsq_qr(const Matrix& A, const Matrix& b) {
    const fpenv::DefaultEnvironment fp_env;
    check_rows(A, b.rows());
    return Matrix(A.cols(), b.cols(), least_squares(A, b.data(), b.cols()));
}

}  // namespace velmora::linalg
