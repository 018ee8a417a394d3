// velmora::math::pow, the core's own power function: correctly rounded to nearest
// for every pair of doubles, the same bits on every platform (see pow.cpp).
#pragma once

namespace velmora::math {

// x^y rounded to nearest (ties to even), with the special cases of C's Annex F
// (pow(x, +-0) = 1, pow(1, y) = 1 even for a NaN y, pow(-1, +-inf) = 1, signed
// zeros and infinities, NaN for a negative base with a non-integer exponent).
// Uses only +, -, *, / and sqrt, so it depends on no math library.
[[nodiscard]] double pow(double x, double y) noexcept;

/// Whether pow runs its fused multiply-add copy: always where the build may
/// assume FMA, on x86-64 when the chosen kernel path is avx2 or wider.
[[nodiscard]] bool pow_uses_fma() noexcept;

namespace detail {
// pow without the processor's fused multiply-add, even where pow would use it
// (x86-64 chooses at run time, with the kernels). The same bits as pow: the tests check both.
[[nodiscard]] double pow_portable(double x, double y) noexcept;
}  // namespace detail

}  // namespace velmora::math
