// Correctly rounded sinh, cosh and tanh (round to nearest, ties to even, every
// double): Ziv's strategy on exp_dd and expm1_dd (double_double.hpp). cosh =
// (e^x + e^-x) / 2 and, for |x| >= 1, sinh = (e^x - e^-x) / 2 lose nothing to
// cancellation (e^-2|x| <= e^-2); below 1, sinh = (expm1(|x|) - expm1(-|x|)) / 2,
// a sum of two positive terms, and tanh = expm1(2|x|) / (expm1(2|x|) + 2).
// Undecided roundings go to the fixed-point accurate path (fixed_point.hpp),
// doubled in precision until decided; the results for x != 0 are
// transcendental, so the loop ends.
#include <cmath>
#include <cstdint>

#include "numerics/double_double.hpp"
#include "numerics/elementary.hpp"
#include "numerics/elementary_dispatch.hpp"
#include "numerics/fixed_point.hpp"
#include "numerics/fpenv.hpp"

namespace velmora::math {

namespace {

// The tests build a copy whose fast paths allow a far larger error, to send
// nearly every argument down the accurate path.
#ifdef VELMORA_ELEMENTARY_SLOW_TEST
constexpr bool kSlowTest = true;
#else
constexpr bool kSlowTest = false;
#endif

using namespace dd;
using dd::from_bits;
using dd::to_bits;
using dd::u64;
using fixed::Bounded;
using fixed::Fix;
using fixed::kInt;
using fixed::kMaxLimbs;

// exp_dd's 2^-71.9, times at most 1.31 for sinh's difference, with a margin.
constexpr double kHypError = kSlowTest ? 0x1p-24 : 0x1p-70;

// ------------------------------------------------------------------ accurate path

template <class Eval>
double ziv_loop(int first, Eval eval) {
    double out = 0.0;
    for (int frac = first;; frac *= 2) {
        if (frac > kMaxLimbs - kInt) frac = kMaxLimbs - kInt;
        if (eval(frac + kInt, out) || frac == kMaxLimbs - kInt) return out;
    }
}

// Fraction limbs beyond the 192 bits for a result near |x| (x < 1).
int extra_limbs(double ax) {
    const int e = static_cast<int>(to_bits(ax) >> 52) - 1023;
    return e < 0 ? (-e + 31) / 32 : 0;
}

// e^z = 2^k sum (sum in [1, 2)) for the fixed-point z of the double z.
fixed::Exp exp_of(double z, int n, int& k) {
    const fixed::Ln2 ln2 = fixed::ln2_fix(n);
    const fixed::Reduced reduced = fixed::reduce(fixed::fix_from_double(n, z), z, ln2);
    k = static_cast<int>(reduced.k);
    return fixed::exp_fix(reduced, n);
}

// (e^ax +- e^-ax) / 2 for ax > 0.
bool cosh_sinh_eval(double ax, bool difference, int n, double& out) {
    int k1, k2;
    const fixed::Exp e1 = exp_of(ax, n, k1);
    const fixed::Exp e2 = exp_of(-ax, n, k2);
    Fix small = e2.sum;
    const int gap = k1 - k2;
    if (gap >= 32 * n) {
        small = fixed::fix_zero(n);
    } else {
        fixed::shift_right(small, gap);
    }
    Fix total = e1.sum;
    if (difference) {
        fixed::sub_from(total, small);
    } else {
        fixed::add_to(total, small);
    }
    return fixed::round_bounded(total, (e1.err + e2.err + 1.0) * fixed::kGuard, k1 - 1, out);
}

// tanh ax = (E - 1) / (E + 1), E = e^(2 ax), 0 < ax <= 22.
bool tanh_eval(double ax, int n, double& out) {
    int k;
    fixed::Exp e = exp_of(2.0 * ax, n, k);  // k >= 0
    fixed::shift_left(e.sum, k);            // E < 2^65: fits the integer limbs
    Fix num = e.sum;
    Fix den = e.sum;
    const Fix one = fixed::fix_int(n, 1);
    fixed::sub_from(num, one);
    fixed::add_to(den, one);
    const Fix q = fixed::fix_div(num, den);
    // Errors e.err 2^k in both: the quotient's below (errN + errD) / den + 1.
    const double err = (std::ldexp(e.err, k) + 2.0) * fixed::kGuard;
    return fixed::round_bounded(q, err, 0, out);
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double cosh_sinh_accurate(double ax, bool difference) {
    const int first = 6 + (difference ? extra_limbs(ax) : 0);
    return ziv_loop(first, [ax, difference](int n, double& out) { return cosh_sinh_eval(ax, difference, n, out); });
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double tanh_accurate(double ax) {
    return ziv_loop(8 + extra_limbs(ax), [ax](int n, double& out) { return tanh_eval(ax, n, out); });
}

// ------------------------------------------------------------------ fast paths

// 2^K1 (v1 +- v2 2^(K2 - K1)) = e^ax +- e^-ax, as (w, K1).
template <bool kFma>
VELMORA_INLINE DD exp_pair(double ax, bool difference, int& scale) {
    int k1, k2;
    const DD v1 = exp_dd<kFma>(DD{ax, 0.0}, k1);
    const DD v2 = exp_dd<kFma>(DD{-ax, 0.0}, k2);
    scale = k1 >> 8;
    const int gap = (k2 >> 8) - scale;  // <= 0
    if (gap < -1000) return v1;
    const double p = pow2(gap < -1022 ? -1022 : gap);
    const double s = difference ? -p : p;
    const DD h = fast_two_sum(v1.hi, v2.hi * s);  // v2 2^gap <= v1
    return fast_two_sum(h.hi, h.lo + (v1.lo + v2.lo * s));
}

template <bool kFma>
VELMORA_INLINE double cosh_any(double x) {
    const double ax = std::fabs(x);
    if (ax < 0x1p-26) return 1.0;             // 1 + x^2/2 + ..., x^2/2 < 2^-53: rounds to 1
    if (!(ax < 710.5)) return ax + HUGE_VAL;  // overflow, inf, NaN
    int scale;
    const DD w = exp_pair<kFma>(ax, false, scale);
    double out;
    if (round_scaled(w, scale - 1, 0, kHypError, out) == Fast::done) return out;
    return cosh_sinh_accurate(ax, false);
}

template <bool kFma>
VELMORA_INLINE double sinh_any(double x) {
    const double ax = std::fabs(x);
    const u64 sign = to_bits(x) & kSignBit;
    if (ax < 0x1p-26) return x;  // x + x^3/6 + ..., x^2/6 < 2^-54: rounds to x (and +-0 stays)
    if (!(ax < 710.5)) return x + std::copysign(HUGE_VAL, x);  // overflow, inf, NaN
    double out;
    if (ax >= 1.0) {
        int scale;
        const DD w = exp_pair<kFma>(ax, true, scale);
        if (round_scaled(w, scale - 1, sign, kHypError, out) == Fast::done) return out;
    } else {
        // expm1(ax) = 2^A w1 (A in {0, 1}), expm1(-ax) = -2^B |w2| (B in {-2, -1, 0}).
        const Expm1 p = expm1_dd<kFma>(ax, kSlowTest);
        const Expm1 m = expm1_dd<kFma>(-ax, kSlowTest);
        const double sm = -pow2(m.scale - p.scale);  // exact
        const DD h = fast_two_sum(p.w.hi, m.w.hi * sm);
        const DD w = fast_two_sum(h.hi, h.lo + (p.w.lo + m.w.lo * sm));
        const double err = p.err + m.err * -sm;
        if (round_scaled(w, p.scale - 1, sign, err / w.hi, out) == Fast::done) return out;
    }
    return from_bits(sign | to_bits(cosh_sinh_accurate(ax, true)));
}

template <bool kFma>
VELMORA_INLINE double tanh_any(double x) {
    const double ax = std::fabs(x);
    const u64 sign = to_bits(x) & kSignBit;
    if (ax < 0x1p-27) return x;  // x - x^3/3 + ..., rounds to x (and +-0 stays)
    if (std::isnan(x)) return x + x;
    if (ax > 22.0) return from_bits(sign | to_bits(1.0));  // 1 - 2 e^-2|x| rounds to 1
    // tanh ax = E / (E + 2), E = expm1(2 ax) = 2^K w within err 2^K.
    const Expm1 e = expm1_dd<kFma>(2.0 * ax, kSlowTest);
    const double p = pow2(e.scale);
    const DD num{e.w.hi * p, e.w.lo * p};
    const DD d0 = two_sum(num.hi, 2.0);
    const DD den = fast_two_sum(d0.hi, d0.lo + num.lo);
    // num / den in double-double: q1 = num.hi / den.hi, then the remainder.
    const double q1 = num.hi / den.hi;
    const DD pr = two_prod<kFma>(q1, den.hi);
    const double rem = ((num.hi - pr.hi) - pr.lo) + (num.lo - q1 * den.lo);
    const DD q = fast_two_sum(q1, rem / den.hi);
    // Relative error: E's (err / |E|) at most, plus 2^-100 from the division.
    const double rel = (e.err / std::fabs(e.w.hi)) + 0x1p-100;
    double out;
    if (round_scaled(q, 0, sign, rel, out) == Fast::done) return out;
    return from_bits(sign | to_bits(tanh_accurate(ax)));
}

VELMORA_ELEMENTWISE(sinh)
VELMORA_ELEMENTWISE(cosh)
VELMORA_ELEMENTWISE(tanh)

VELMORA_FMA_COPY(sinh)
VELMORA_FMA_COPY(cosh)
VELMORA_FMA_COPY(tanh)

}  // namespace

#define VELMORA_SCALAR_ENTRY(name)                   \
    double name(double x) noexcept {                 \
        const fpenv::DefaultEnvironment fp_env;      \
        if (VELMORA_USE_FMA()) return name##_fma(x); \
        return name##_any<false>(x);                 \
    }

VELMORA_SCALAR_ENTRY(sinh)
VELMORA_SCALAR_ENTRY(cosh)
VELMORA_SCALAR_ENTRY(tanh)

}  // namespace velmora::math
