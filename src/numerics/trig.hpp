// velmora::math's trigonometric functions: sin, cos, tan, atan and atan2,
// correctly rounded to nearest for every double argument (see trig.cpp).
// Each runs in the IEEE default environment, whatever the caller has set.
#pragma once

#include <cstddef>

namespace velmora::math {

/// Sine, cosine and tangent of x in radians, rounded to nearest (ties to
/// even) for every double x; the reduction by pi/2 is exact, also for the
/// largest arguments. NaN for an infinite or NaN x; sin and tan keep the sign
/// of a zero.
[[nodiscard]] double sin(double x) noexcept;
[[nodiscard]] double cos(double x) noexcept;
[[nodiscard]] double tan(double x) noexcept;
/// The arc tangent, in [-pi/2, pi/2], rounded to nearest; atan(+-inf) is
/// +-pi/2 rounded.
[[nodiscard]] double atan(double x) noexcept;
/// The angle of the point (x, y), in [-pi, pi], rounded to nearest, with the
/// signed zeros and infinities of C's Annex F (atan2(+-0, -0) = +-pi, ...).
[[nodiscard]] double atan2(double y, double x) noexcept;

// The same functions over n doubles on the calling thread, out[i] = f(x[i])
// (out may be x; for atan2, out[i] = atan2(y[i], x[i])), the bits of the
// scalar functions; velmora/math.hpp's array forms split them over the pool.
namespace serial {
void sin(const double* x, double* out, std::size_t n) noexcept;
void cos(const double* x, double* out, std::size_t n) noexcept;
void tan(const double* x, double* out, std::size_t n) noexcept;
void atan(const double* x, double* out, std::size_t n) noexcept;
void atan2(const double* y, const double* x, double* out, std::size_t n) noexcept;
}  // namespace serial

/// Whether the functions above run their fused multiply-add copy: always
/// where the build may assume FMA, on x86-64 when the chosen kernel path is
/// avx2 or wider.
[[nodiscard]] bool trig_uses_fma() noexcept;

namespace detail {
// The copies without the processor's fused multiply-add, even where the
// functions above use it: the same bits (the tests check both).
[[nodiscard]] double sin_portable(double x) noexcept;
[[nodiscard]] double cos_portable(double x) noexcept;
[[nodiscard]] double tan_portable(double x) noexcept;
[[nodiscard]] double atan_portable(double x) noexcept;
[[nodiscard]] double atan2_portable(double y, double x) noexcept;
}  // namespace detail

}  // namespace velmora::math
