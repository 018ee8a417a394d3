// Householder reflectors (Golub & Van Loan, Matrix Computations, 4th ed.,
// 5.1.2), with the norm scaled by a power of two so that no square overflows
// or underflows: H = I - tau * v * v^T with v[0] = 1 maps x onto beta * e_0.
#pragma once

#include <cmath>
#include <cstddef>

namespace velmora::linalg::detail {

/// The Euclidean norm of x[0], x[stride], ... (count elements), each scaled by
/// the power of two that brings the largest magnitude into [0.5, 1): the
/// squares are summed in index order from 0.0, the square root taken and the
/// scale undone. Exact scaling: only the sum and the square root round. An
/// infinity gives inf, a NaN gives NaN.
[[nodiscard]] inline double scaled_norm(const double* x, std::size_t stride, std::size_t count) noexcept {
    double largest = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = std::fabs(x[i * stride]);
        if (!(a <= largest)) largest = a;  // a NaN is kept
    }
    if (largest == 0.0 || !std::isfinite(largest)) return largest;
    int exponent = 0;
    (void)std::frexp(largest, &exponent);
    // 2^-exponent, kept finite for the smallest subnormals (whose scaled
    // squares are then still far from underflow).
    const int shift = exponent < -1000 ? 1000 : -exponent;
    const double scale = std::ldexp(1.0, shift);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s = x[i * stride] * scale;
        sum = sum + s * s;  // FP order: increasing index
    }
    return std::ldexp(std::sqrt(sum), -shift);
}

/// The reflector that maps x = (x[0], x[stride], ...) (count >= 1 elements) onto
/// beta * e_0: beta = -sign(x[0]) * ||x|| (sign(0) = +1), tau = (beta - x[0]) /
/// beta, and v = (1, x[stride] / (x[0] - beta), ...), written over x[1...]; x[0]
/// becomes beta. When x[1...] is already zero (and x[0] is not NaN), H = I:
/// tau = 0, x unchanged. Returns tau.
[[nodiscard]] inline double make_reflector(double* x, std::size_t stride, std::size_t count) noexcept {
    double tail = 0.0;
    for (std::size_t i = 1; i < count; ++i) {
        const double a = std::fabs(x[i * stride]);
        if (!(a <= tail)) tail = a;
    }
    const double alpha = x[0];
    if (tail == 0.0 && !std::isnan(alpha)) return 0.0;
    const double beta = -std::copysign(scaled_norm(x, stride, count), alpha);
    const double tau = (beta - alpha) / beta;
    const double d = alpha - beta;  // |d| >= ||x||: no cancellation, each |v[i]| <= 1
    for (std::size_t i = 1; i < count; ++i) x[i * stride] = x[i * stride] / d;
    x[0] = beta;
    return tau;
}

}  // namespace velmora::linalg::detail
