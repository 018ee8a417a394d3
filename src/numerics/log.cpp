// Correctly rounded log, log2, log10 and log1p (round to nearest, ties to even,
// every double): Ziv's strategy, as CORE-MATH builds its functions. The fast
// path is pow's table-driven log in double-double (log_dd in
// double_double.hpp: two exact reductions by tables and a degree-6
// polynomial, relative error below 2^-81.5), times 1/ln 2 or 1/ln 10 in
// double-double for log2 and log10, and plus log1p(t/s) for log1p (1 + x =
// s + t exactly); it is rounded when its error interval allows. The rare rest
// goes to the fixed-point accurate path of fixed_point.hpp at 192 bits and
// more, doubled until both ends of its error interval round alike. log x is
// transcendental for x != 1, and log2 x, log10 x are irrational unless x is a
// power of 2 or 10, when they are small integers (doubles themselves): no
// result is a rounding boundary, so the loop ends.
#include "numerics/elementary.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numerics/double_double.hpp"
#include "numerics/elementary_dispatch.hpp"
#include "numerics/elementary_tables.hpp"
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
using dd::kExpMask;
using dd::to_bits;
using dd::u64;
using fixed::Bounded;
using fixed::Fix;
using fixed::kInt;
using fixed::kMaxLimbs;
using fixed::SFix;

// The fast paths' allowed relative error: log_dd's 2^-81.5, plus 2^-104 from
// the constant's product (log2, log10) or 2^-104 from log1p(t/s), with a wide
// margin.
constexpr double kLogError = kSlowTest ? 0x1p-24 : 0x1p-75;

// |x| < 2^-54: log1p(x) = x - x^2/2 + ... rounds to x.
constexpr u64 kTinyBits = 0x3C90000000000000ULL;

// What a logarithm of x gives where x is not a positive finite number
// (x < 0, +-0, +-inf, NaN); `handled` false for positive finite x.
double log_special(double x, bool& handled) {
    handled = true;
    if (x == 0.0) return -HUGE_VAL;
    if (std::isnan(x)) return x + x;
    if (x < 0.0) return from_bits(kExpMask | (u64{1} << 51));  // quiet NaN
    if (x == HUGE_VAL) return x;
    handled = false;
    return 0.0;
}

// Rounds v (relative error at most error) when both ends of its error
// interval round to v.hi; the results here are normal numbers.
VELMORA_INLINE bool round_dd(DD v, double error, double& out) {
    const double err = error * std::fabs(v.hi);
    if (v.hi + (v.lo + err) != v.hi || v.hi + (v.lo - err) != v.hi) return false;
    out = v.hi;
    return true;
}

// ------------------------------------------------------------------ accurate path

template <class Eval>
double ziv_loop(int first, Eval eval) {
    double out = 0.0;
    for (int frac = first;; frac *= 2) {
        if (frac > kMaxLimbs - kInt) frac = kMaxLimbs - kInt;
        if (eval(frac + kInt, out) || frac == kMaxLimbs - kInt) return out;
    }
}

// Fraction limbs beyond the 192 bits for a result near `estimate` in magnitude.
int extra_limbs(double estimate) {
    const int e = static_cast<int>((to_bits(estimate) >> 52) & 0x7FF) - 1023;
    return e < 0 ? (-e + 31) / 32 : 0;
}

bool round_signed(const Bounded& v, double& out) {
    double mag = 0.0;
    const bool decided = fixed::round_bounded(v.value.mag, v.err, 0, mag);
    out = v.value.neg ? -mag : mag;
    return decided;
}

// log x times a constant given by its limbs (|log x| < 745, constant < 2).
Bounded log_times(double x, int n, const std::uint32_t* limbs) {
    const fixed::Ln2 ln2 = fixed::ln2_fix(n);
    const Bounded l = fixed::log_fix(x, ln2, n);
    const Fix c = fixed::fix_from_limbs(n, limbs, elementary_tables::kConstantLimbs);
    Bounded r;
    r.value.neg = l.value.neg;
    r.value.mag = fixed::mul(l.value.mag, c);
    // The constant's truncation: one unit, or 2^-2048 when n is wider.
    const int beyond = n - kInt - elementary_tables::kConstantLimbs;
    const double cut = beyond > 0 ? pow2(beyond > 31 ? 1000 : 32 * beyond) : 1.0;
    r.err = (l.err * 1.5 + 745.0 * cut + 1.0) * fixed::kGuard;
    return r;
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double log_accurate(double x, double estimate) {
    return ziv_loop(6 + extra_limbs(estimate), [x](int n, double& out) {
        const fixed::Ln2 ln2 = fixed::ln2_fix(n);
        return round_signed(fixed::log_fix(x, ln2, n), out);
    });
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double log_times_accurate(double x, double estimate, const std::uint32_t* limbs) {
    return ziv_loop(6 + extra_limbs(estimate),
                    [x, limbs](int n, double& out) { return round_signed(log_times(x, n, limbs), out); });
}

// log1p(x) = log s + log1p(w), 1 + x = s + t exactly, w = t / s (|w| <= 2^-53).
bool log1p_eval(double s, double t, int n, double& out) {
    const fixed::Ln2 ln2 = fixed::ln2_fix(n);
    Bounded total = fixed::log_fix(s, ln2, n);
    if (t != 0.0) {
        // w = (T / S) 2^(et - es) from the odd parts, as a fixed-point number.
        u64 tm, sm;
        int te, se;
        fixed::odd_split(std::fabs(t), tm, te);
        fixed::odd_split(s, sm, se);
        u64 den = sm;
        int shift = te - se;
        while (den <= tm) {
            den <<= 1;
            ++shift;
        }
        // w = (tm / den) 2^shift, shift <= -53 + 1 here.
        SFix w{t < 0.0, fixed::from_ratio(n, tm, den)};
        const int right = -shift;
        if (right >= 32 * n) {
            w.mag = fixed::fix_zero(n);
        } else {
            fixed::shift_right(w.mag, right);
        }
        // log1p(w) = w - w^2/2 + w^3/3 - ...: |w| <= 2^-52, terms shrink by 2^52.
        SFix series = w;
        Fix power = w.mag;
        double err = 2.0;
        for (std::uint32_t k = 2;; ++k) {
            power = fixed::mul(power, w.mag);
            if (fixed::is_zero(power)) break;
            SFix term{w.neg ? true : (k % 2 == 0), power};
            fixed::div_u32(term.mag, k);
            series = fixed::signed_add(series, term);
            err += 2.0;
        }
        total.value = fixed::signed_add(total.value, series);
        total.err = (total.err + err + 1.0) * fixed::kGuard;
    }
    return round_signed(total, out);
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double log1p_accurate(double s, double t, double estimate) {
    return ziv_loop(6 + extra_limbs(estimate), [s, t](int n, double& out) { return log1p_eval(s, t, n, out); });
}

// ------------------------------------------------------------------ fast paths

template <bool kFma>
VELMORA_INLINE double log_any(double x) {
    if (to_bits(x) - 0x0010000000000000ULL >= 0x7FE0000000000000ULL) {
        bool handled;
        const double special = log_special(x, handled);
        if (handled) return special;
    }
    if (x == 1.0) return 0.0;
    const DD l = log_dd<kFma>(x);
    double out;
    if (round_dd(l, kLogError, out)) return out;
    return log_accurate(x, l.hi);
}

// log x times c = c.hi + c.lo (log2, log10).
template <bool kFma>
VELMORA_INLINE double log_times_any(double x, exact::Pair c, const std::uint32_t* limbs) {
    if (to_bits(x) - 0x0010000000000000ULL >= 0x7FE0000000000000ULL) {
        bool handled;
        const double special = log_special(x, handled);
        if (handled) return special;
    }
    if (x == 1.0) return 0.0;
    const DD l = log_dd<kFma>(x);
    const DD p = two_prod<kFma>(l.hi, c.hi);
    const DD v = fast_two_sum(p.hi, p.lo + (l.hi * c.lo + l.lo * c.hi));
    double out;
    if (round_dd(v, kLogError, out)) return out;
    return log_times_accurate(x, v.hi, limbs);
}

template <bool kFma>
VELMORA_INLINE double log2_any(double x) {
    return log_times_any<kFma>(x, elementary_tables::kInvLn2, elementary_tables::kInvLn2Limbs);
}

template <bool kFma>
VELMORA_INLINE double log10_any(double x) {
    return log_times_any<kFma>(x, elementary_tables::kInvLn10, elementary_tables::kInvLn10Limbs);
}

template <bool kFma>
VELMORA_INLINE double log1p_any(double x) {
    if ((to_bits(x) & ~kSignBit) < kTinyBits) return x;  // x - x^2/2 rounds to x (and +-0 stays)
    if (std::isnan(x)) return x + x;
    if (x <= -1.0) return x == -1.0 ? -HUGE_VAL : from_bits(kExpMask | (u64{1} << 51));  // quiet NaN below -1
    if (x == HUGE_VAL) return x;
    const DD st = two_sum(1.0, x);  // 1 + x = s + t exactly
    const double s = st.hi;
    const double t = st.lo;
    const DD l = log_dd<kFma>(s);
    // log1p(t / s) = w - w^2/2 (|w| <= 2^-53: the next term is below 2^-159),
    // w = q + (t - q s) / s with q s exactly by the two-product.
    const double q = t / s;
    const DD qs = two_prod<kFma>(q, s);
    const double wl = ((t - qs.hi) - qs.lo) / s - 0.5 * (q * q);
    const DD h = two_sum(l.hi, q);
    const DD v = fast_two_sum(h.hi, h.lo + (l.lo + wl));
    double out;
    if (v.hi != 0.0 && round_dd(v, kLogError, out)) return out;
    return log1p_accurate(s, t, v.hi != 0.0 ? v.hi : x);
}

VELMORA_ELEMENTWISE(log2)
VELMORA_ELEMENTWISE(log10)
VELMORA_ELEMENTWISE(log1p)

// ------------------------------------------------------------------ array form

// pow's log tables with the pairs split into arrays of doubles (high and low
// parts), for the array form's gathers.
template <std::size_t N>
constexpr std::array<double, N> part_of(const exact::Pair (&table)[N], bool high) {
    std::array<double, N> part{};
    for (std::size_t i = 0; i < N; ++i) part[i] = high ? table[i].hi : table[i].lo;
    return part;
}
alignas(64) constexpr auto kLogT1Hi = part_of(kLogT1, true);
alignas(64) constexpr auto kLogT1Lo = part_of(kLogT1, false);
alignas(64) constexpr auto kLogT2Hi = part_of(kLogT2, true);
alignas(64) constexpr auto kLogT2Lo = part_of(kLogT2, false);

// An integer |n| < 2^51 as a double, exactly (as static_cast<double>(n)), by
// the bits of 1.5 2^52 + n: vectorizes where a 64-bit conversion does not.
VELMORA_INLINE double small_int_to_double(std::int64_t n) {
    return from_bits(to_bits(kRoundInt) + static_cast<u64>(n)) - kRoundInt;
}

// log_dd's operations, in the same order, on a positive normal x, then the
// rounding test: the result when `decided`. Written for the vectorizer: no
// branch, 64-bit table indices (masked, so any x stays within the tables),
// the tables' pairs as arrays.
template <bool kFma>
VELMORA_INLINE double log_lane(double x, bool& decided) {
    const u64 bits = to_bits(x);
    const auto i = static_cast<std::int64_t>((bits >> 45) & 127);
    const std::int64_t half = i >= 53 ? 1 : 0;
    const double m = from_bits((bits & kFracMask) | (static_cast<u64>(1023 - half) << 52));
    const std::int64_t e = static_cast<std::int64_t>(bits >> 52) - 1023 + half;
    const double r1 = kLogR1[i];
    const double m_hi = from_bits(to_bits(m) & ~u64{0x7FFFFFF});
    const double za = exact_mul_add<kFma>(m_hi, r1, -1.0);
    const double zb = (m - m_hi) * r1;
    const std::int64_t j80 =
        (static_cast<std::int64_t>(to_bits(za * 16384.0 + kRoundInt) - to_bits(kRoundInt)) + 80) & 255;
    const double r2 = kLogR2[j80];
    const DD z2 = two_sum(exact_mul_add<kFma>(za, r2, r2 - 1.0), zb * r2);
    const double h = z2.hi;
    const DD sq = square(h);
    const double h2 = h * h;
    const double poly = (0x1.5555555555555p-2 - 0.25 * h) + h2 * (0.2 - 0x1.5555555555555p-3 * h);
    const double ed = small_int_to_double(e);
    const double small =
        ((z2.lo - (0.5 * sq.lo + h * z2.lo)) + (h * h2) * poly) + ((kLogT1Lo[i] + kLogT2Lo[j80]) + ed * kLn2Lo);
    const double big = exact_mul_add<kFma>(ed, kLn2Hi, kLogT1Hi[i]) + kLogT2Hi[j80];
    const DD s1 = fast_two_sum(big, h);
    const DD s2 = fast_two_sum(s1.hi, -0.5 * sq.hi);
    const DD l = fast_two_sum(s2.hi, (s1.lo + s2.lo) + small);
    const double err = kLogError * std::fabs(l.hi);
    decided = (l.hi + (l.lo + err) == l.hi) & (l.hi + (l.lo - err) == l.hi);
    return l.hi;
}

// The array form in two passes over blocks, as exp.cpp's: log_lane on every
// element (vectorized), then log_any one by one for what that pass leaves:
// zero, negative, subnormal, infinite and NaN arguments, 1, and undecided
// roundings; a block with none of them is copied out whole. The same bits as
// log_any, element by element, in every copy (AVX-512 too).
template <bool kFma>
VELMORA_INLINE void log_array(const double* x, double* out, std::size_t n) {
    constexpr std::size_t kBlock = 512;
    double fast[kBlock];
    unsigned char redo[kBlock];
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        const double* xb = x + start;
        unsigned any_redo = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const double xi = xb[i];
            const bool plain = (to_bits(xi) - 0x0010000000000000ULL < 0x7FE0000000000000ULL) & (xi != 1.0);
            bool decided;
            fast[i] = log_lane<kFma>(xi, decided);
            redo[i] = static_cast<unsigned char>(!(plain & decided));
            any_redo |= redo[i];
        }
        if (any_redo == 0) {
            for (std::size_t i = 0; i < m; ++i) out[start + i] = fast[i];
            continue;
        }
        for (std::size_t i = 0; i < m; ++i) out[start + i] = redo[i] != 0 ? log_any<kFma>(xb[i]) : fast[i];
    }
}

VELMORA_FMA_COPY(log)
VELMORA_WIDE_COPY(log)
VELMORA_FMA_COPY(log2)
VELMORA_FMA_COPY(log10)
VELMORA_FMA_COPY(log1p)

}  // namespace

VELMORA_WIDE_ENTRY(log)
VELMORA_ELEMENTARY_ENTRY(log2)
VELMORA_ELEMENTARY_ENTRY(log10)
VELMORA_ELEMENTARY_ENTRY(log1p)

}  // namespace velmora::math
