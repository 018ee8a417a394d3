// Elementwise results and extremes. Elements are independent, so the vector
// width changes no bit; the extremes are exact for the sequential rule.
#pragma once

#include <cstddef>
#include <vector>

#include "kernels/kernels.hpp"
#include "kernels/simd.hpp"

namespace velmora::kernels {

/// out (empty, capacity >= n) receives f(0) ... f(n-1); elements are
/// independent, so the vector width changes no bit.
template <class F>
[[gnu::always_inline]] inline void append_generated(std::vector<double>& out, std::size_t n, const F& f) {
    out.insert(out.end(), Generated<F>(&f, 0), Generated<F>(&f, n));
}

template <bool Max>
[[gnu::always_inline]] inline bool better(double x, double best) {
    return Max ? best < x : x < best;
}

template <bool Max>
[[gnu::always_inline]] inline double extreme_sequential(const double* x, std::size_t n) {
    double best = x[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (better<Max>(x[i], best)) best = x[i];
    }
    return best;
}

/// Running extreme over 2W interleaved lanes, exact for the sequential rule
/// "better(x, best) replaces best": every lane starts from x[0] and applies the
/// rule to its own elements, so the lanes' winner has the value of the
/// sequential result. Only signed zeros compare equal with different bits; when
/// the winner is zero the sequential scan decides which zero comes first.
template <std::size_t W, bool Max>
[[gnu::always_inline]] inline double extreme_lanes(const double* x, std::size_t n) {
    using V = Vec<W>;
    const double first = x[0];
    // A NaN first element is never replaced; short inputs gain nothing.
    if (first != first || n < 4 * W) return extreme_sequential<Max>(x, n);
    V best0 = first - V{}, best1 = best0;  // first in every lane (first - 0.0 == first)
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        V v0, v1;
        load(v0, x + i);
        load(v1, x + i + W);
        best0 = (Max ? best0 < v0 : v0 < best0) ? v0 : best0;
        best1 = (Max ? best1 < v1 : v1 < best1) ? v1 : best1;
    }
    double best = first;
    for (std::size_t l = 0; l < W; ++l) {
        if (better<Max>(best0[l], best)) best = best0[l];
        if (better<Max>(best1[l], best)) best = best1[l];
    }
    for (; i < n; ++i) {
        if (better<Max>(x[i], best)) best = x[i];
    }
    return best == 0.0 ? extreme_sequential<Max>(x, n) : best;
}

}  // namespace velmora::kernels
