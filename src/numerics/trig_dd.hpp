// Double-double products and quotients for the trigonometric functions
// (trig.cpp), on top of the error-free transformations of exact.hpp.
// Needs round-to-nearest binary64 arithmetic and -ffp-contract=off.
#pragma once

#include "numerics/exact.hpp"
#include "numerics/ieee.hpp"

namespace velmora::math::trig_dd {

using DD = exact::Pair;

/// a * b = hi + lo exactly (no overflow, no underflow of the low part). With
/// kFma the low part is one fused multiply-add (call it only from code
/// compiled for a processor that has the instruction), otherwise Veltkamp's
/// split: the same two doubles either way, so the choice changes no bit.
template <bool kFma>
[[nodiscard]] VELMORA_INLINE DD two_prod(double a, double b) noexcept {
    if constexpr (kFma) {
        const double p = a * b;
        return {p, __builtin_fma(a, b, -p)};
    } else {
        return exact::two_prod(a, b);
    }
}

/// (a.hi + a.lo)(b.hi + b.lo), normalised; relative error below 2^-102 for
/// normalised operands (|lo| <= ulp(hi)), nothing overflowing or underflowing.
template <bool kFma>
[[nodiscard]] VELMORA_INLINE DD mul(DD a, DD b) noexcept {
    const DD p = two_prod<kFma>(a.hi, b.hi);
    return exact::fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

/// n / d in double-double (Dekker's division): relative error below 2^-100
/// for normalised operands.
template <bool kFma>
[[nodiscard]] VELMORA_INLINE DD div(DD n, DD d) noexcept {
    const double q = n.hi / d.hi;
    const DD p = two_prod<kFma>(q, d.hi);
    // n.hi - p.hi is exact (Sterbenz: q d.hi is within a few ulps of n.hi).
    const double rest = (((n.hi - p.hi) - p.lo) + n.lo) - q * d.lo;
    return exact::fast_two_sum(q, rest / d.hi);
}

}  // namespace velmora::math::trig_dd
