// velmora::math::fma, a fused multiply-add that gives the same bits on every
// platform: a * b + c rounded once, to nearest with ties to even.
//
// glibc's fma and the hardware instruction are correctly rounded; some other C
// libraries' fma (MinGW-w64's, for one) is not. math::fma forwards to std::fma
// where that is known to be correct and uses soft_fma, built from + - * only,
// everywhere else. soft_fma is always available so that it can be tested
// against a correct fma.
//
// soft_fma follows Boldo and Melquiond, "Emulation of FMA and correctly rounded
// sums: proved algorithms using rounding to odd" (IEEE Trans. Computers 57(4),
// 2008): with ExactMult(a, b) = uh + ul (Dekker's product, Veltkamp's split) and
// ExactAdd(c, uh) = th + tl (Knuth's TwoSum), RN(th + RO(tl + ul)) is the
// correctly rounded a * b + c, where RO rounds to odd, provided nothing
// overflows or underflows. To meet that proviso, a and b are scaled to [1, 2)
// and c by the same power of two (a c that cannot matter beyond its sign is
// replaced by a tiny stand-in); the result is scaled back by rewriting its
// exponent. A subnormal result is rounded a second time by that scaling; the
// only case where this double rounding errs is a first result lying exactly
// halfway between two subnormals, and there the exact sign of the first
// rounding's error (known from the error-free transforms) moves it off the
// midpoint first.
//
// Needs IEEE binary64 arithmetic in the default environment (round to nearest,
// no flush-to-zero) and no contraction of a * b + c (-ffp-contract=off).
#pragma once

#include <cmath>
#include <cstdint>

#include "numerics/exact.hpp"
#include "numerics/ieee.hpp"
#include "platform/cpu.hpp"

namespace velmora::math {

namespace fma_detail {

using ieee::bits;
using ieee::from_bits;
using ieee::kBias;
using ieee::kExponentBits;
using ieee::kFractionBits;
using ieee::kSignBit;
using ieee::pow2;

// A finite nonzero x as its sign and significand m, 1 <= |m| < 2, and its
// exponent: x = m * 2^exponent exactly, subnormals included.
struct Split {
    double m;
    int exponent;
};

[[nodiscard]] inline Split split(double x) noexcept {
    int bias = kBias;
    std::uint64_t u = bits(x);
    if ((u & kExponentBits) == 0) {  // subnormal: make it normal first, exactly
        u = bits(x * 0x1p64);
        bias += 64;
    }
    const int biased = static_cast<int>((u & kExponentBits) >> 52);
    const std::uint64_t m = (u & ~kExponentBits) | (static_cast<std::uint64_t>(kBias) << 52);
    return {from_bits(m), biased - bias};
}

// The neighbour of x one unit in the last place away from zero (up = true)
// or towards zero; x finite and nonzero, not the largest double.
[[nodiscard]] inline double step(double x, bool up) noexcept {
    const std::uint64_t u = bits(x);
    return from_bits(up ? u + 1 : u - 1);
}

using exact::Pair;
using exact::two_prod;
using exact::two_sum;

}  // namespace fma_detail

// a * b + c correctly rounded to nearest (ties to even) for all inputs, with
// IEEE 754's results for infinities, NaN, signed zeros, overflow and underflow;
// computed with + - * on doubles and bit manipulation, no math library.
[[nodiscard]] inline double soft_fma(double a, double b, double c) noexcept {
    using namespace fma_detail;

    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
        // With a and b finite the exact product is finite, so an infinite c
        // wins even where a * b would overflow. Otherwise the product of
        // infinities and NaNs is already exact and one addition is right.
        if (std::isfinite(a) && std::isfinite(b) && std::isinf(c)) return c;
        return a * b + c;
    }
    // A zero product is exact, signed zero included; a zero c adds nothing, so
    // the one rounding of a * b is the answer (even when it under/overflows).
    if (a == 0.0 || b == 0.0) return a * b + c;
    if (c == 0.0) return a * b;

    const Split sa = split(a);
    const Split sb = split(b);
    const Split sc = split(c);
    const int e = sa.exponent + sb.exponent;  // a * b = sa.m * sb.m * 2^e, 1 <= |sa.m * sb.m| < 4
    const int gap = sc.exponent - e;
    // |a * b| < 2^(e + 2) <= 2^(sc.exponent - 109): far below half an ulp of c,
    // whatever binade c sits at, so the sum rounds to c.
    if (gap > 110) return c;
    // Scaled, the exact product is a multiple of 2^-104; a c below 2^-110 only
    // breaks ties by its sign, and so does any stand-in below the product's bits.
    const double cs = gap < -110 ? std::copysign(0x1p-115, c) : sc.m * pow2(gap);

    const Pair u = two_prod(sa.m, sb.m);
    const Pair t = two_sum(cs, u.hi);
    const Pair s = two_sum(t.lo, u.lo);
    // v = RO(t.lo + u.lo): an inexact sum is moved to its odd neighbour.
    double v = s.hi;
    if (s.lo != 0.0 && (bits(s.hi) & 1) == 0) v = step(s.hi, (s.lo > 0.0) == (s.hi > 0.0));
    const Pair r = two_sum(t.hi, v);  // r.hi = RN(x) for the exact scaled result x
    if (r.hi == 0.0) return r.hi;     // exact cancellation: +0

    const Split sr = split(r.hi);
    const int k = sr.exponent + e;
    if (k > 1023) return std::copysign(HUGE_VAL, r.hi);
    const std::uint64_t sign = bits(r.hi) & kSignBit;
    if (k >= -1022) {  // a normal result: r.hi * 2^e is exact
        return from_bits(sign | (static_cast<std::uint64_t>(k + kBias) << 52) | (bits(sr.m) & kFractionBits));
    }

    // A subnormal result: the grid is 2^-1074, that is 2^shift units of the
    // 53-bit significand. Rounding r.hi to it is right unless r.hi sits exactly
    // halfway between two grid points while x does not; then step r.hi one
    // unit towards x, which keeps it on x's side of the midpoint.
    double m = sr.m;
    const int shift = -1022 - k;  // >= 1
    if (shift <= 53) {
        const std::uint64_t significand = (bits(m) & kFractionBits) | (1ULL << 52);
        const std::uint64_t below = significand & ((1ULL << shift) - 1);
        // x - r.hi = r.lo + (t.lo + u.lo - v). The second term is nonzero only
        // when c + uh was inexact; then |t.lo + u.lo| < 2 ulp(t.hi), so t.hi
        // and r.hi are multiples of ulp(v), and so is r.lo, which is nonzero
        // (t.hi + v needs more than 53 bits) and larger than the second term.
        // Either way r.lo has the sign of x - r.hi.
        if (below == 1ULL << (shift - 1) && r.lo != 0.0) m = step(m, (r.lo > 0.0) == (m > 0.0));
    }
    // One rounding: m * 2^-600 is exact, the second product rounds into the
    // subnormals (anything below 2^-1076 rounds to a signed zero anyway).
    const int rest = (k < -1100 ? -1100 : k) + 600;
    return (m * pow2(-600)) * pow2(rest);
}

// a * b + c rounded once. std::fma where it is known to be correctly rounded:
// glibc (hardware instruction or an exact emulation, any target) and targets
// whose compiler inlines the hardware instruction (VELMORA_BASELINE_FMA: x86
// with -mfma, aarch64; and s390x); soft_fma elsewhere (MinGW-w64 / Windows and other C libraries).
// The choice is made per translation unit, so inside a function compiled with
// __attribute__((target("fma"))) it still names soft_fma off glibc: call
// std::fma there, which that attribute turns into the instruction.
/// Whether math::fma forwards to std::fma (true) or computes soft_fma.
#if defined(__GLIBC__) || VELMORA_BASELINE_FMA || defined(__aarch64__) || defined(__s390x__)
inline constexpr bool kStandardFma = true;
#else
inline constexpr bool kStandardFma = false;
#endif

[[nodiscard]] inline double fma(double a, double b, double c) noexcept {
    if constexpr (kStandardFma) {
        return std::fma(a, b, c);
    } else {
        return soft_fma(a, b, c);
    }
}

}  // namespace velmora::math
