// The core's correctly rounded elementary functions (exp.cpp, log.cpp,
// hyperbolic.cpp, roots.cpp): each
// rounded to nearest (ties to even) for every double, subnormals included, the
// same bits on every platform. Declared for users in include/velmora/math.hpp.
#pragma once

#include <cstddef>

namespace velmora::math {

[[nodiscard]] double exp(double x) noexcept;
[[nodiscard]] double exp2(double x) noexcept;
[[nodiscard]] double expm1(double x) noexcept;
[[nodiscard]] double log(double x) noexcept;
[[nodiscard]] double log2(double x) noexcept;
[[nodiscard]] double log10(double x) noexcept;
[[nodiscard]] double log1p(double x) noexcept;
[[nodiscard]] double sinh(double x) noexcept;
[[nodiscard]] double cosh(double x) noexcept;
[[nodiscard]] double tanh(double x) noexcept;
[[nodiscard]] double cbrt(double x) noexcept;
[[nodiscard]] double hypot(double x, double y) noexcept;

// The same functions over n doubles on the calling thread, out[i] = f(x[i])
// (out may be x); velmora/math.hpp's array forms split them over the pool.
namespace serial {
void exp(const double* x, double* out, std::size_t n) noexcept;
void exp2(const double* x, double* out, std::size_t n) noexcept;
void expm1(const double* x, double* out, std::size_t n) noexcept;
void log(const double* x, double* out, std::size_t n) noexcept;
void log2(const double* x, double* out, std::size_t n) noexcept;
void log10(const double* x, double* out, std::size_t n) noexcept;
void log1p(const double* x, double* out, std::size_t n) noexcept;
}  // namespace serial

}  // namespace velmora::math
