// Plane rotations of pairs of rows, a strip of columns at a time: the leaf of
// kernels::rotate_rows. A rotation is elementwise (two products and a sum or
// difference per element, never fused), so the vector width and the strips
// change no bit.
#pragma once

#include <algorithm>
#include <cstddef>

#include "kernels/kernels.hpp"

namespace velmora::kernels {

/// Columns per strip: a strip of 1000 rows is 256 KiB, within a core's
/// level-2 cache, and 32 columns are whole vectors on every path.
inline constexpr std::size_t kRotationStrip = 32;

/// Rows p and q (width values each) turned by (c, s): p := c * p + s * q,
/// q := c * q - s * p, element by element.
[[gnu::always_inline]] inline void rotate_pair(double* p, double* q, std::size_t width, double c, double s) noexcept {
    for (std::size_t i = 0; i < width; ++i) {
        const double x = p[i];
        const double y = q[i];
        p[i] = c * x + s * y;
        q[i] = c * y - s * x;
    }
}

/// The columns [c0, c1) of x (row stride n) turned by g[0], ..., g[count-1]
/// in order, kRotationStrip columns at a time, so that the rows a strip's
/// rotations use at once stay in cache. A full strip has a width known to the
/// compiler, which then keeps each row's strip in whole vectors.
[[gnu::always_inline]] inline void rotation_strip(double* x, std::size_t n, const PlaneRotation* g, std::size_t count,
                                                  std::size_t c0, std::size_t c1) noexcept {
    for (std::size_t j0 = c0; j0 < c1; j0 += kRotationStrip) {
        const std::size_t width = std::min(kRotationStrip, c1 - j0);
        if (width == kRotationStrip) {
            for (std::size_t t = 0; t < count; ++t) {
                rotate_pair(x + g[t].p * n + j0, x + g[t].q * n + j0, kRotationStrip, g[t].c, g[t].s);
            }
        } else {
            for (std::size_t t = 0; t < count; ++t) {
                rotate_pair(x + g[t].p * n + j0, x + g[t].q * n + j0, width, g[t].c, g[t].s);
            }
        }
    }
}

}  // namespace velmora::kernels
