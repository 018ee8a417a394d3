// What the spectral decompositions share: the scaled hypotenuse and norm,
// Householder reflectors (Golub and Van Loan, Matrix Computations, 4th ed.,
// 5.1), their compact WY blocks (Schreiber and Van Loan 1989) applied through
// the product kernel, plane rotations of two stored rows, and the exact
// power-of-two scaling that keeps every intermediate in range.
//
// Every loop here has one fixed order of operations, written out (no
// reduction is left for the compiler to regroup); the big updates go through
// kernels::matmul_accumulate, whose bits do not depend on the path or the
// thread count. So neither does anything built on this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <vector>

#include "kernels/kernels.hpp"
#include "platform/cpu.hpp"

namespace velmora::linalg::reflectors {

inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

/// sqrt(a^2 + b^2) without overflow or harmful underflow: the larger
/// magnitude times sqrt(1 + r^2), r the ratio of the smaller to it.
[[nodiscard]] inline double scaled_hypot(double a, double b) noexcept {
    const double x = std::fabs(a);
    const double y = std::fabs(b);
    const double big = x < y ? y : x;
    const double small = x < y ? x : y;
    if (big == 0.0) return 0.0;
    const double r = small / big;
    return big * std::sqrt(1.0 + r * r);
}

/// The Euclidean norm of x[0], x[stride], ... (n values): the largest
/// magnitude times the square root of the sum, in index order, of the squared
/// ratios to it.
[[nodiscard]] inline double scaled_norm(const double* x, std::size_t n, std::size_t stride) noexcept {
    double big = 0.0;
    for (std::size_t i = 0; i < n; ++i) big = std::max(big, std::fabs(x[i * stride]));
    if (big == 0.0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = x[i * stride] / big;
        sum = sum + r * r;
    }
    return big * std::sqrt(sum);
}

// Below this magnitude a reflector or a rotation is formed from its inputs
// scaled by an exact power of two: a norm in the subnormal range keeps too
// few bits for H (or the rotation) to stay orthogonal to working precision.
inline constexpr double kRescaleBelow = 0x1p-960;

/// Turns x (n values at the given stride, n >= 1) into a Householder
/// reflector H = I - tau * v * v^T with H * x = alpha * e_1: x[0] becomes
/// alpha and the others v[1], v[2], ... (v[0] = 1 is not stored). Returns
/// tau, 0 when x is already a multiple of e_1 (H = I). alpha takes the sign
/// opposite to x[0], so that v is formed without cancellation. Tiny x is
/// first scaled by 2^-e (exactly) and alpha scaled back; v and tau do not
/// depend on the scale.
[[nodiscard]] inline double make_reflector(double* x, std::size_t n, std::size_t stride) noexcept {
    if (n <= 1) return 0.0;
    double rest = scaled_norm(x + stride, n - 1, stride);
    if (rest == 0.0) return 0.0;
    int exponent = 0;
    if (std::max(std::fabs(x[0]), rest) < kRescaleBelow) {
        (void)std::frexp(std::max(std::fabs(x[0]), rest), &exponent);
        for (std::size_t i = 0; i < n; ++i) x[i * stride] = std::ldexp(x[i * stride], -exponent);
        rest = scaled_norm(x + stride, n - 1, stride);
    }
    const double head = x[0];
    const double alpha = -std::copysign(scaled_hypot(head, rest), head);
    const double tau = (alpha - head) / alpha;
    const double divisor = head - alpha;
    for (std::size_t i = 1; i < n; ++i) x[i * stride] = x[i * stride] / divisor;
    x[0] = std::ldexp(alpha, exponent);
    return tau;
}

/// One plane rotation of rows p and q (kernels::rotate_rows).
using kernels::PlaneRotation;

/// The rotations g[0], ..., g[count-1] in order on the rows of x (n x n),
/// in wavefront order (rotations.cpp) through kernels::rotate_rows, which
/// splits the columns in strips over the threads, on the given instruction
/// set. Each element meets the same operations in the same order as with
/// the rotations applied one by one over whole rows, and the operations are
/// elementwise, so every path and thread count gives the same bits. Throws
/// only std::bad_alloc.
void apply_rotations(cpu::Isa isa, double* x, std::size_t n, const PlaneRotation* g, std::size_t count);

/// Plane rotations of the rows of x (rows x n, row-major), queued and
/// applied later in the order given, by apply_rotations: a strip of all the
/// rows stays in cache while many sweeps pass over it, instead of every sweep
/// streaming the whole matrix from memory.
class RotationQueue {
public:
    RotationQueue(double* x, std::size_t n) : x_(x), n_(n) {}
    RotationQueue(const RotationQueue&) = delete;
    RotationQueue& operator=(const RotationQueue&) = delete;
    ~RotationQueue() {
        if (x_ != nullptr && !items_.empty()) flush();
    }

    void push(std::size_t p, std::size_t q, double c, double s) {
        if (x_ == nullptr) return;
        items_.push_back({p, q, c, s});
        if (items_.size() >= kSweeps * n_) flush();
    }

    void flush() {
        apply_rotations(cpu::best_isa(), x_, n_, items_.data(), items_.size());
        items_.clear();
    }

private:
    // About how many full sweeps are queued before they are applied.
    static constexpr std::size_t kSweeps = 32;

    double* x_;
    std::size_t n_;
    std::vector<PlaneRotation> items_;
};

/// The cosine and sine that turn (x, z) into (r, 0): c = x / r, s = z / r
/// with r the scaled hypotenuse; (1, 0) when both are zero. Tiny inputs
/// are scaled by a power of two first, so that c^2 + s^2 = 1 to rounding.
struct Rotation {
    double c, s, r;
};

[[nodiscard]] inline Rotation rotation_for(double x, double z) noexcept {
    const double big = std::max(std::fabs(x), std::fabs(z));
    if (big == 0.0) return {1.0, 0.0, 0.0};
    if (big < kRescaleBelow) {
        // Formed from (x, z) * 2^-e, exactly: c and s keep every bit.
        int exponent = 0;
        (void)std::frexp(big, &exponent);
        const double xs = std::ldexp(x, -exponent);
        const double zs = std::ldexp(z, -exponent);
        const double r = scaled_hypot(xs, zs);
        return {xs / r, zs / r, std::ldexp(r, exponent)};
    }
    const double r = scaled_hypot(x, z);
    return {x / r, z / r, r};
}

/// A sequence of reflectors H_j = I - tau[j] * v_j * v_j^T of length n: row
/// j of v (count x n, row-major) holds v_j, which is 0 before position
/// first + j and 1 there.
struct ReflectorSet {
    std::size_t n = 0;
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<double> v;
    std::vector<double> tau;

    ReflectorSet(std::size_t length, std::size_t offset, std::size_t reflectors)
        : n(length), first(offset), count(reflectors), v(length * reflectors, 0.0), tau(reflectors, 0.0) {}

    [[nodiscard]] double* row(std::size_t j) noexcept { return v.data() + j * n; }
    [[nodiscard]] const double* row(std::size_t j) const noexcept { return v.data() + j * n; }
    [[nodiscard]] std::size_t start(std::size_t j) const noexcept { return first + j; }
};

/// Reflectors per compact WY block of the back-transformation: wide enough
/// that the products run at the kernel's speed, narrow enough that forming
/// the triangular factor stays a small part of the work.
inline constexpr std::size_t kBlock = 48;

/// x (rows x n, row-major) := x * Q^T, where Q = H_0 * H_1 * ... * H_{count-1}
/// of the set. The reflectors go in compact WY blocks B = I - Y * T * Y^T
/// (T upper-triangular, Schreiber and Van Loan), the last block first, each
/// applied as x := x - ((x * Y) * T^T) * Y^T with the three products on
/// kernels::matmul_accumulate over the block's trailing columns only.
inline void multiply_by_transpose(const ReflectorSet& h, double* x, std::size_t rows) {
    const std::size_t n = h.n;
    if (h.count == 0 || rows == 0) return;
    const kernels::Isa isa = cpu::best_isa();
    const std::size_t blocks = (h.count + kBlock - 1) / kBlock;
    std::vector<double> xs, ys, yt, t, tt, w, w2;
    for (std::size_t b = blocks; b-- > 0;) {
        const std::size_t j0 = b * kBlock;
        const std::size_t nb = std::min(kBlock, h.count - j0);
        const std::size_t s0 = h.start(j0);
        if (s0 >= n) continue;
        const std::size_t len = n - s0;
        // Y's rows (the block's reflectors over the trailing columns) and Y.
        yt.assign(nb * len, 0.0);
        ys.assign(len * nb, 0.0);
        for (std::size_t j = 0; j < nb; ++j) {
            const double* v = h.row(j0 + j) + s0;
            std::copy(v, v + len, yt.data() + j * len);
            for (std::size_t i = 0; i < len; ++i) ys[i * nb + j] = v[i];
        }
        // T by the forward recurrence T_j = [T, -tau_j * T * Y^T v_j; 0, tau_j];
        // each dot product in increasing index order.
        t.assign(nb * nb, 0.0);
        std::vector<double> z(nb, 0.0);
        for (std::size_t j = 0; j < nb; ++j) {
            const double tau = h.tau[j0 + j];
            const double* vj = yt.data() + j * len;
            for (std::size_t i = 0; i < j; ++i) {
                const double* vi = yt.data() + i * len;
                double dot = 0.0;
                for (std::size_t k = j; k < len; ++k) dot = dot + vi[k] * vj[k];
                z[i] = dot;
            }
            for (std::size_t i = 0; i < j; ++i) {
                double sum = 0.0;
                for (std::size_t k = i; k < j; ++k) sum = sum + t[i * nb + k] * z[k];
                t[i * nb + j] = -tau * sum;
            }
            t[j * nb + j] = tau;
        }
        tt.assign(nb * nb, 0.0);
        for (std::size_t i = 0; i < nb; ++i) {
            for (std::size_t j = 0; j < nb; ++j) tt[i * nb + j] = t[j * nb + i];
        }
        // The trailing columns of x, contiguous for the kernel.
        xs.resize(rows * len);
        for (std::size_t r = 0; r < rows; ++r) std::copy(x + r * n + s0, x + r * n + n, xs.data() + r * len);
        w.assign(rows * nb, 0.0);
        kernels::matmul_accumulate(isa, xs.data(), ys.data(), w.data(), rows, len, nb);
        w2.assign(rows * nb, 0.0);
        kernels::matmul_accumulate(isa, w.data(), tt.data(), w2.data(), rows, nb, nb);
        for (double& value : w2) value = -value;  // exact: x - P * Y^T as x + (-P) * Y^T
        kernels::matmul_accumulate(isa, w2.data(), yt.data(), xs.data(), rows, nb, len);
        for (std::size_t r = 0; r < rows; ++r)
            std::copy(xs.data() + r * len, xs.data() + r * len + len, x + r * n + s0);
    }
}

/// The power of two 2^e that brings the largest magnitude of the n values at
/// a into [0.5, 1): multiplying by 2^-e is exact (but for values that fall
/// below the normal range), and it keeps squares and sums of the scaled
/// values far from overflow. 0 for all-zero input.
[[nodiscard]] inline int scale_exponent(const double* a, std::size_t n) noexcept {
    double big = 0.0;
    for (std::size_t i = 0; i < n; ++i) big = std::max(big, std::fabs(a[i]));
    if (big == 0.0) return 0;
    int e = 0;
    (void)std::frexp(big, &e);
    return e;
}

/// a[i] := a[i] * 2^e for each of the n values (std::ldexp: exact but for
/// results below the normal range, which it rounds once).
inline void scale_by_power_of_two(double* a, std::size_t n, int e) noexcept {
    if (e == 0) return;
    for (std::size_t i = 0; i < n; ++i) a[i] = std::ldexp(a[i], e);
}

/// Whether every one of the n values is finite.
[[nodiscard]] inline bool all_finite(const double* a, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(a[i])) return false;
    }
    return true;
}

/// Index of the largest magnitude among the n values at the given stride,
/// the first on ties.
[[nodiscard]] inline std::size_t largest_magnitude(const double* a, std::size_t n, std::size_t stride) noexcept {
    std::size_t best = 0;
    double value = -1.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = std::fabs(a[i * stride]);
        if (m > value) {
            value = m;
            best = i;
        }
    }
    return best;
}

/// Whether the n values at the given stride have their largest magnitude
/// (the first on ties) negative: the sign convention of eigenvectors and
/// singular vectors makes that component positive.
[[nodiscard]] inline bool largest_is_negative(const double* a, std::size_t n, std::size_t stride) noexcept {
    return n > 0 && a[largest_magnitude(a, n, stride) * stride] < 0.0;
}

/// Each of the rows (n values each, row-major) negated where its largest
/// magnitude is negative.
inline void positive_largest_rows(double* a, std::size_t rows, std::size_t n) noexcept {
    for (std::size_t i = 0; i < rows; ++i) {
        double* row = a + i * n;
        if (!largest_is_negative(row, n, 1)) continue;
        for (std::size_t j = 0; j < n; ++j) row[j] = -row[j];
    }
}

/// The indices of values in the order that sorts them, ascending when
/// Ascending, else descending, equal values in index order.
template <bool Ascending>
[[nodiscard]] std::vector<std::size_t> sorting_order(const std::vector<double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return Ascending ? values[i] < values[j] : values[j] < values[i];
    });
    return order;
}

}  // namespace velmora::linalg::reflectors
