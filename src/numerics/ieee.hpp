// IEEE binary64 as the core relies on it: the build guards that refuse a
// configuration in which a double operation is not rounded once to double,
// and the bit-level helpers. Every floating-point source of the core includes it.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

// Results are promised bit for bit on every machine, which needs each double
// operation rounded once to double (no wider intermediates) and no
// value-changing optimisation.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error \
    "Velmora needs FLT_EVAL_METHOD == 0: every double operation rounded to double. x87 math keeps wider intermediates; on i686 build with -msse2 -mfpmath=sse."
#endif

#if defined(__FAST_MATH__)
#error \
    "Velmora cannot be built with -ffast-math or -Ofast: they reorder and contract floating-point operations and change results. Remove them from the compiler flags."
#endif

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559, "Velmora needs IEEE binary64 doubles");

/// Forces a small helper inline where the compiler allows it, so that
/// error-free transformations and register tiles stay in registers.
#if defined(__GNUC__)
#define VELMORA_INLINE [[gnu::always_inline]] inline
#else
#define VELMORA_INLINE inline
#endif

namespace velmora::ieee {

inline constexpr std::uint64_t kSignBit = 0x8000000000000000ULL;
inline constexpr std::uint64_t kExponentBits = 0x7FF0000000000000ULL;
inline constexpr std::uint64_t kFractionBits = 0x000FFFFFFFFFFFFFULL;
inline constexpr int kBias = 1023;

[[nodiscard]] VELMORA_INLINE std::uint64_t bits(double x) noexcept { return std::bit_cast<std::uint64_t>(x); }
[[nodiscard]] VELMORA_INLINE double from_bits(std::uint64_t u) noexcept { return std::bit_cast<double>(u); }

/// 2^k for a normal power of two, -1022 <= k <= 1023, built from its bits.
[[nodiscard]] VELMORA_INLINE double pow2(int k) noexcept {
    return from_bits(static_cast<std::uint64_t>(k + kBias) << 52);
}

}  // namespace velmora::ieee
