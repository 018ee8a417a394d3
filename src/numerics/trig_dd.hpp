// Double-double products and quotients for the trigonometric functions
// (trig.cpp), on top of the error-free transformations of exact.hpp.
// Needs round-to-nearest binary64 arithmetic and -ffp-contract=off.
#pragma once

#include "numerics/exact.hpp"
#include "numerics/ieee.hpp"

namespace velmora::math::trig_dd {

using DD = exact::Pair;

/// (a.hi + a.lo)(b.hi + b.lo), normalised; relative error below 2^-102 for
/// normalised operands (|lo| <= ulp(hi)), nothing overflowing or underflowing.
[[nodiscard]] VELMORA_INLINE DD mul(DD a, DD b) noexcept {
    const DD p = exact::two_prod(a.hi, b.hi);
    return exact::fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

/// n / d in double-double (Dekker's division): relative error below 2^-100
/// for normalised operands.
[[nodiscard]] VELMORA_INLINE DD div(DD n, DD d) noexcept {
    const double q = n.hi / d.hi;
    const DD p = exact::two_prod(q, d.hi);
    // n.hi - p.hi is exact (Sterbenz: q d.hi is within a few ulps of n.hi).
    const double rest = (((n.hi - p.hi) - p.lo) + n.lo) - q * d.lo;
    return exact::fast_two_sum(q, rest / d.hi);
}

}  // namespace velmora::math::trig_dd
