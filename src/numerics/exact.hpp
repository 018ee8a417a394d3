// Error-free transformations of binary64 arithmetic: a sum or product returned
// as its rounded value and the exact error, hi + lo equal to the exact result.
// Shared by the correctly rounded fma (fma.hpp) and pow (pow.cpp).
//
// Needs IEEE binary64 arithmetic in the default environment (round to nearest)
// and no contraction of a * b + c (-ffp-contract=off).
#pragma once

#include "numerics/ieee.hpp"

namespace velmora::math::exact {

/// hi + lo, with |lo| at most half an ulp of hi.
struct Pair {
    double hi;
    double lo;
};

/// a + b = hi + lo exactly, any order of magnitude (Knuth's TwoSum).
[[nodiscard]] VELMORA_INLINE Pair two_sum(double a, double b) noexcept {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

/// a + b = hi + lo exactly, for |a| >= |b| or a == 0 (Dekker's FastTwoSum).
[[nodiscard]] VELMORA_INLINE Pair fast_two_sum(double a, double b) noexcept {
    const double s = a + b;
    return {s, b - (s - a)};
}

/// a * b = hi + lo exactly, without a fused multiply-add (Dekker's product with
/// Veltkamp's split), provided nothing overflows and the low part does not
/// underflow.
[[nodiscard]] VELMORA_INLINE Pair two_prod(double a, double b) noexcept {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplitter * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

}  // namespace velmora::math::exact
