// velmora::math: elementary functions correctly rounded to nearest (ties to
// even) for every double argument, subnormals included, so that the same
// argument gives the same bits on every platform, compiler and thread count.
// None calls the platform's math library. Special values follow IEEE 754 and
// C's Annex F: NaN in gives NaN, a domain error gives NaN (log of a negative
// number) or an infinity (log 0 = -inf), never an exception.
#pragma once

#include <cstddef>

namespace velmora::math {

/// e^x.
[[nodiscard]] double exp(double x) noexcept;
/// 2^x (exact for an integer x).
[[nodiscard]] double exp2(double x) noexcept;
/// e^x - 1, accurate for x near 0.
[[nodiscard]] double expm1(double x) noexcept;
/// The natural logarithm; -inf at +-0, NaN below 0.
[[nodiscard]] double log(double x) noexcept;
/// The base-2 logarithm (exact for a power of 2).
[[nodiscard]] double log2(double x) noexcept;
/// The base-10 logarithm (exact for a power of 10).
[[nodiscard]] double log10(double x) noexcept;
/// log(1 + x), accurate for x near 0; -inf at -1, NaN below -1.
[[nodiscard]] double log1p(double x) noexcept;
/// Hyperbolic sine, cosine and tangent.
[[nodiscard]] double sinh(double x) noexcept;
[[nodiscard]] double cosh(double x) noexcept;
[[nodiscard]] double tanh(double x) noexcept;
/// The real cube root (exact for a cube).
[[nodiscard]] double cbrt(double x) noexcept;
/// sqrt(x^2 + y^2) without overflow or underflow on the way; +inf when either
/// argument is infinite, even if the other is NaN.
[[nodiscard]] double hypot(double x, double y) noexcept;
/// The square root, rounded to nearest in the IEEE default environment
/// whatever the caller's rounding mode (std::sqrt rounds in the caller's).
[[nodiscard]] double sqrt(double x) noexcept;
/// x^y with C's Annex F special cases (pow(x, +-0) = 1, pow(1, y) = 1).
[[nodiscard]] double pow(double x, double y) noexcept;
/// Sine, cosine and tangent of x in radians, for every finite x (the
/// reduction by pi/2 is exact, also for the largest arguments).
[[nodiscard]] double sin(double x) noexcept;
[[nodiscard]] double cos(double x) noexcept;
[[nodiscard]] double tan(double x) noexcept;
/// The arc tangent, in [-pi/2, pi/2].
[[nodiscard]] double atan(double x) noexcept;
/// The angle of the point (x, y), in [-pi, pi], with C's signed-zero rules.
[[nodiscard]] double atan2(double y, double x) noexcept;

/// The same functions over n doubles: out[i] = f(x[i]); out may be x. The
/// bits are those of the scalar function. Large arrays are split over the
/// core's threads (velmora::set_num_threads), with the same bits.
void exp(const double* x, double* out, std::size_t n);
void exp2(const double* x, double* out, std::size_t n);
void expm1(const double* x, double* out, std::size_t n);
void log(const double* x, double* out, std::size_t n);
void log2(const double* x, double* out, std::size_t n);
void log10(const double* x, double* out, std::size_t n);
void log1p(const double* x, double* out, std::size_t n);
void sinh(const double* x, double* out, std::size_t n);
void cosh(const double* x, double* out, std::size_t n);
void tanh(const double* x, double* out, std::size_t n);
void cbrt(const double* x, double* out, std::size_t n);
void sqrt(const double* x, double* out, std::size_t n);
void sin(const double* x, double* out, std::size_t n);
void cos(const double* x, double* out, std::size_t n);
void tan(const double* x, double* out, std::size_t n);
void atan(const double* x, double* out, std::size_t n);
/// out[i] = atan2(y[i], x[i]); out may be y or x.
void atan2(const double* y, const double* x, double* out, std::size_t n);

}  // namespace velmora::math
