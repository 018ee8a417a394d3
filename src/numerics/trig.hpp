// velmora::math's trigonometric functions: sin, cos, tan, atan and atan2,
// correctly rounded to nearest for every double argument (see trig.cpp).
#pragma once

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

}  // namespace velmora::math
