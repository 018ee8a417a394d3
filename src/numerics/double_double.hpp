// Double-double arithmetic and the fast paths' shared pieces: the exact
// products (with or without the fused multiply-add, same bits), the table-driven
// log in double-double of pow (tables in pow_tables.hpp), and the rounding test
// of a double-double result with a known relative error bound (Ziv).
//
// Needs IEEE binary64 arithmetic in the default environment (round to nearest)
// and no contraction of a * b + c (-ffp-contract=off).
#pragma once

#include <cmath>
#include <cstdint>

#include "numerics/exact.hpp"
#include "numerics/ieee.hpp"
#include "numerics/pow_tables.hpp"

namespace velmora::math::dd {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

inline constexpr u64 kSignBit = ieee::kSignBit;
inline constexpr u64 kExpMask = ieee::kExponentBits;
inline constexpr u64 kFracMask = ieee::kFractionBits;
inline constexpr double kRoundInt = 0x1.8p52;  // adding and subtracting rounds to an integer

using ieee::from_bits;
using ieee::pow2;
VELMORA_INLINE u64 to_bits(double d) { return ieee::bits(d); }

using namespace pow_tables;

using DD = exact::Pair;
using exact::fast_two_sum;
using exact::two_sum;

// a * b = p + e exactly (no overflow, no underflow of the low part). With
// kFma the low part comes from one fused multiply-add, otherwise from
// Veltkamp's splitting: both give the same p and the same e (e = ab - p
// exactly), so the choice changes no bit downstream.
template <bool kFma>
VELMORA_INLINE DD two_prod(double a, double b) {
    if constexpr (kFma) {
        const double p = a * b;
#if defined(__GNUC__)
        return {p, __builtin_fma(a, b, -p)};
#else
        return {p, std::fma(a, b, -p)};
#endif
    } else {
        return exact::two_prod(a, b);
    }
}

// a * b + c where the product a * b is exact: a single rounding either way, so
// the fused multiply-add gives the same bits, one instruction and one step of
// latency sooner.
template <bool kFma>
VELMORA_INLINE double exact_mul_add(double a, double b, double c) {
    if constexpr (kFma) {
#if defined(__GNUC__)
        return __builtin_fma(a, b, c);
#else
        return std::fma(a, b, c);
#endif
    } else {
        return a * b + c;
    }
}

// a^2 = hi + lo with a relative error below 2^-78: a = a_hi + a_lo with a_hi
// the top 26 bits of a, so a_hi^2 is exact and a_lo (a + a_hi) is the rest.
VELMORA_INLINE DD square(double a) {
    const double ah = from_bits(to_bits(a) & ~u64{0x7FFFFFF});
    return {ah * ah, (a - ah) * (a + ah)};
}

// ---------------------------------------------------------------------------
// The logarithm of pow's fast path, shared with log and its relatives.

// log(ax) in double-double, ax > 0 finite; relative error below 2^-81.5.
template <bool kFma>
VELMORA_INLINE DD log_dd(double ax) {
    u64 bits = to_bits(ax);
    int e = -1023;
    if ((bits & kExpMask) == 0) {  // subnormal: scale by 2^54, exactly
        bits = to_bits(ax * 0x1p54);
        e -= 54;
    }
    e += static_cast<int>(bits >> 52);
    const int i = static_cast<int>((bits >> 45) & 127);
    // m >= 1.4140625 (i >= 53): take m / 2 in [0.707, 1). Done on the bits,
    // without a branch (which random arguments would mispredict half the time).
    const int half = i >= 53 ? 1 : 0;
    const double m = from_bits((bits & kFracMask) | (static_cast<u64>(1023 - half) << 52));
    e += half;
    // 1 + z = m r1 = (m_hi + m_lo) r1, m_hi the top 26 bits of m: both products
    // are exact (35 and 36 bits), and so is z_a = m_hi r1 - 1 (Sterbenz).
    const double r1 = kLogR1[i];
    const double m_hi = from_bits(to_bits(m) & ~u64{0x7FFFFFF});
    const double za = exact_mul_add<kFma>(m_hi, r1, -1.0);  // a multiple of 2^-34, |za| < 2^-7
    const double zb = (m - m_hi) * r1;                      // |zb| < 2^-25
    // 1 + z2 = (1 + z) r2: z2 = (r2 - 1 + za r2) + zb r2, each part exact
    // (za r2 has 45 bits, the sum 37, zb r2 53).
    // j = round(za 2^14), read from the low bits of 1.5 2^52 + za 2^14.
    const int j = static_cast<int>(static_cast<std::int64_t>(to_bits(za * 16384.0 + kRoundInt) - to_bits(kRoundInt)));
    const double r2 = kLogR2[j + 80];
    const DD z2 = two_sum(exact_mul_add<kFma>(za, r2, r2 - 1.0), zb * r2);
    // log1p(z2) = z2 - z2^2/2 + z2^3 (1/3 - z2/4 + z2^2/5 - z2^3/6), |z2| < 2^-14.6.
    const double h = z2.hi;
    const DD sq = square(h);
    const double h2 = h * h;
    const double poly = (0x1.5555555555555p-2 - 0.25 * h) + h2 * (0.2 - 0x1.5555555555555p-3 * h);
    const double small = ((z2.lo - (0.5 * sq.lo + h * z2.lo)) + (h * h2) * poly) +
                         ((kLogT1[i].lo + kLogT2[j + 80].lo) + static_cast<double>(e) * kLn2Lo);
    // The high parts: e ln2_hi + t1_hi + t2_hi is exact (multiples of 2^-42
    // below 2^11), then h and -sq/2 are added without error.
    const double big = exact_mul_add<kFma>(static_cast<double>(e), kLn2Hi, kLogT1[i].hi) + kLogT2[j + 80].hi;
    // big is 0 or larger than |h| (|big| >= 2^-14 when e, i or j is not 0),
    // and |s1.hi| > sq.hi / 2, so the fast sums are exact.
    const DD s1 = fast_two_sum(big, h);
    const DD s2 = fast_two_sum(s1.hi, -0.5 * sq.hi);
    return fast_two_sum(s2.hi, (s1.lo + s2.lo) + small);
}

// exp(z.hi + z.lo) = 2^(k >> 8) (v.hi + v.lo), 1 <= v.hi < 2 (nearly), for
// |z.hi| <= 745.2 and |z.lo| <= ulp(z.hi). Relative error below 2^-71.9
// (pow.cpp's head gives the analysis): |r| <= ln 2 / 512, the table value
// exact to 2^-106, the polynomial's rest below 2^-19 rounded once.
template <bool kFma>
VELMORA_INLINE DD exp_dd(DD z, int& k) {
    // exp(z) = 2^(k / 256) exp(r), |r| <= ln 2 / 512 (+ a hair).
    const double shifted = z.hi * kInvStep + kRoundInt;
    const double kd = shifted - kRoundInt;
    k = static_cast<int>(static_cast<std::int64_t>(to_bits(shifted) - to_bits(kRoundInt)));
    const double rhi = exact_mul_add<kFma>(-kd, kStepHi, z.hi);  // exact (Sterbenz)
    const DD r0 = two_sum(rhi, -(kd * kStepMid));
    const DD r = fast_two_sum(r0.hi, (r0.lo + z.lo) - kd * kStepLo);  // |r.lo| <= ulp(r.hi) / 2
    const double rh = r.hi;
    const double rl = r.lo;
    // exp(r) = 1 + r + r^2/2 + r^3 (1/6 + r/24 + r^2/120 + r^3/720).
    const DD sq = square(rh);
    const double r2 = rh * rh;
    const double cubic = (rh * r2) * ((0x1.5555555555555p-3 + 0x1.5555555555555p-5 * rh) +
                                      r2 * (0x1.1111111111111p-7 + 0x1.6c16c16c16c17p-10 * rh));
    // 2^(k/256) exp(r) = t (1 + rh + rest) with t = t_hi + t_lo from the table:
    // t_hi rh exactly, t_hi rest (rest < 2^-19) and t_lo (1 + rh) rounded.
    const double rest = 0.5 * sq.hi + (((0.5 * sq.lo + rl) + rh * rl) + cubic);
    const DD t = kExp[k & 255];
    const DD tr = two_prod<kFma>(t.hi, rh);
    const DD s = fast_two_sum(t.hi, tr.hi);
    return fast_two_sum(s.hi, s.lo + (tr.lo + (t.hi * rest + (t.lo + t.lo * rh))));
}

// e^x - 1 = 2^scale (w.hi + w.lo) within err (absolute, in the units of w),
// for -40 <= x <= 709.8 and |x| >= 2^-54. With x = (k / 256) ln 2 + r as
// exp_dd reduces it, K = k >> 8 and T = 2^((k & 255) / 256) from the table,
// e^x - 1 = 2^K (T (e^r - 1) + (T - 2^-K)), summed in double-double with
// every product of t_hi exact and exp_dd's tail kept in two parts. For k = 0
// (T = 1, |x| < ln 2 / 512) the error is relative: below 2^-75 from the
// roundings plus the polynomial's truncation r^7 / 5040. Otherwise it is below
// 2^-77 on the scale of T < 2 (the truncation 2^-78.8, the roundings of the
// tail): 2^-76 is allowed. `slow` replaces both by a far larger bound (tests).
struct Expm1 {
    DD w;
    int scale;
    double err;
};

template <bool kFma>
VELMORA_INLINE Expm1 expm1_dd(double x, bool slow = false) {
    // x = (k / 256) ln 2 + r as exp_dd reduces it; e^x - 1 = 2^K (T e^r - 2^-K)
    // with K = k >> 8 and T = 2^((k & 255) / 256) = t_hi + t_lo from the table.
    const double shifted = x * kInvStep + kRoundInt;
    const double kd = shifted - kRoundInt;
    const int k = static_cast<int>(static_cast<std::int64_t>(to_bits(shifted) - to_bits(kRoundInt)));
    const double rhi = exact_mul_add<kFma>(-kd, kStepHi, x);  // exact (Sterbenz)
    const DD r0 = two_sum(rhi, -(kd * kStepMid));
    const DD r = fast_two_sum(r0.hi, r0.lo - kd * kStepLo);
    const double rh = r.hi;
    const double rl = r.lo;
    // e^r - 1 = rh + rh^2/2 + small, small = rl (1 + rh) + r^3 (1/6 + ...) + the
    // square's low part: |small| < 2^-28 |r| + |rl| 1.01.
    const DD sq = square(rh);
    const double r2 = rh * rh;
    const double cubic = (rh * r2) * ((0x1.5555555555555p-3 + 0x1.5555555555555p-5 * rh) +
                                      r2 * (0x1.1111111111111p-7 + 0x1.6c16c16c16c17p-10 * rh));
    const double small = ((0.5 * sq.lo + rl) + rh * rl) + cubic;
    const int big_k = k >> 8;
    const DD t = kExp[k & 255];
    // T (rh + sq/2 + small) + (T - 2^-K), each product of t_hi exact.
    const DD a = two_prod<kFma>(t.hi, rh);
    const DD b = two_prod<kFma>(t.hi, 0.5 * sq.hi);
    const double c = big_k > 100 ? 0.0 : (big_k >= -1000 ? pow2(-big_k) : 0.0);
    const DD d = two_sum(t.hi, -c);  // T - 2^-K, high part
    const double tail = (a.lo + b.lo) + (t.hi * small + t.lo * (1.0 + rh + 0.5 * sq.hi)) + d.lo;
    const DD s1 = two_sum(d.hi, a.hi);
    const DD s2 = two_sum(s1.hi, b.hi);
    const DD w = fast_two_sum(s2.hi, (s1.lo + s2.lo) + tail);
    double err = 0x1p-76;
    if (k == 0) {
        const double r6 = r2 * r2 * r2;
        err = (0x1p-75 + r6 * 0x1p-12) * std::fabs(w.hi);
    }
    if (slow) err = 0x1p-24 * std::fabs(w.hi) + 0x1p-24;
    return {w, big_k, err};
}

enum class Fast { done, undecided };

// round_scaled (below) for a result below the normal range.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
inline Fast round_subnormal(DD v, int scale, u64 sign, double error, double& out) {
    // Subnormal: round H + L = 2^(scale + 1074) (v.hi + v.lo) to an integer n,
    // the result being n 2^-1074, whose bits are n.
    const int shift = scale + 1074;
    if (shift < -60) {
        out = from_bits(sign);
        return Fast::done;
    }
    const double p = shift >= -1022 ? pow2(shift) : 0.0;  // shift <= 53 here
    const double hh = v.hi * p;
    const double ll = v.lo * p;
    const double n0 = (hh + kRoundInt) - kRoundInt;
    const double d = (hh - n0) + ll;
    const double e = error * hh + 0x1p-52;
    double n;
    if (d + e < 0.5 && d - e > -0.5) {
        n = n0;
    } else if (d - e > 0.5 && d + e < 1.5) {
        n = n0 + 1.0;
    } else if (d + e < -0.5 && d - e > -1.5) {
        n = n0 - 1.0;
    } else {
        return Fast::undecided;
    }
    out = from_bits(sign | static_cast<u64>(n));
    return Fast::done;
}

// Rounds 2^scale (v.hi + v.lo), whose relative error is at most `error`, to a
// double with the given sign bit if the error interval allows it.
VELMORA_INLINE Fast round_scaled(DD v, int scale, u64 sign, double error, double& out) {
    const u64 hb = to_bits(v.hi);
    const int biased = static_cast<int>(hb >> 52) + scale;
    const double err = error * v.hi;
    if (biased >= 1) {
        if (v.hi + (v.lo + err) != v.hi || v.hi + (v.lo - err) != v.hi) return Fast::undecided;
        if (biased >= 2047) {
            out = from_bits(sign | kExpMask);
        } else {
            out = from_bits(sign | (static_cast<u64>(biased) << 52) | (hb & kFracMask));
        }
        return Fast::done;
    }
    return round_subnormal(v, scale, sign, error, out);
}

}  // namespace velmora::math::dd
