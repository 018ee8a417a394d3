// Correctly rounded sin, cos, tan, atan and atan2 from +, -, *, / and bit
// manipulation only. Published methods: Ziv's strategy (a fast path with a
// rounding test, an accurate path for the rest), Cody and Waite's reduction by
// pi/2 in parts for moderate arguments, Payne and Hanek's reduction with 2/pi
// to 1536 bits for the others, table-driven evaluation as in the CORE-MATH
// papers (Sibidanov, Zimmermann and Glondu, "The CORE-MATH project", ARITH
// 2022), and Dekker's and Knuth's error-free transformations.
//
// sin, cos, tan:
//   1. x = k pi/2 + r, |r| <= pi/4 (+ 2^-30), r in double-double with an
//      absolute error d_r: 0 when |x| < pi/4 (r = x), below 2^-102 by
//      Cody-Waite for |x| < 2^20, below 2^-114 by Payne-Hanek (128 fraction
//      bits of x 2/pi) above;
//   2. sin and cos of |r| = j/256 + b, |b| <= 2^-9: tables of sin(j/256),
//      cos(j/256) in double-double and degree-7 (sin) and degree-6 (cos)
//      polynomials in b, combined by the addition formulas. Relative error of
//      the double-double result below 2^-70 (see docs/algorithms.md), plus d_r
//      carried through the derivative; tan = sin/cos or -cos/sin by a
//      double-double quotient. The rounding test allows 2^-68 (2^-67 for tan)
//      relative plus the propagated d_r;
//   3. undecided: the same reduction with 384 fraction bits (Payne-Hanek),
//      Taylor series in 32-bit-limb fixed point, each step truncated with a
//      counted error bound (below 2^-376 absolute), and a rounding test on
//      both ends of the error interval.
// atan(x) = atan2(x, 1). atan2(y, x) = c +- atan(t) with t = min/max of |x|,
// |y| (0 <= t <= 1) and c in {0, pi/2, pi}; atan(t) = atan(j/256) + atan(u),
// u = (t - j/256)/(1 + t j/256), |u| <= 2^-9, a degree-9 odd polynomial;
// relative error below 2^-70, the test allows 2^-67. The accurate path does
// the same in fixed point with atan(j/64) and |u| <= 2^-7. Quotients below
// 2^-899 round from the exact quotient and the sign of its remainder.
// Results do not depend on the math library or the processor, only on IEEE
// double arithmetic in round-to-nearest without flush-to-zero.
#include "numerics/trig.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numerics/exact.hpp"
#include "numerics/fpenv.hpp"
#include "numerics/ieee.hpp"
#include "numerics/trig_dd.hpp"
#include "numerics/trig_tables.hpp"
#include "platform/cpu.hpp"

namespace velmora::math {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;
using DD = trig_dd::DD;
using exact::fast_two_sum;
using exact::two_sum;
using ieee::from_bits;
using ieee::pow2;
using trig_dd::two_prod;
using namespace trig_tables;

VELMORA_INLINE u64 to_bits(double d) { return ieee::bits(d); }

constexpr u64 kSignBit = ieee::kSignBit;
constexpr u64 kExpMask = ieee::kExponentBits;
constexpr u64 kFracMask = ieee::kFractionBits;
constexpr double kRoundInt = 0x1.8p52;  // adding and subtracting rounds to an integer
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;

// The rounding tests' relative error bounds (docs/algorithms.md). The tests
// build a copy with far larger ones, to send nearly every argument down the
// accurate path.
#ifdef VELMORA_TRIG_FAST_ERROR
constexpr double kSinCosError = VELMORA_TRIG_FAST_ERROR;
constexpr double kTanError = VELMORA_TRIG_FAST_ERROR;
constexpr double kAtanError = VELMORA_TRIG_FAST_ERROR;
#else
constexpr double kSinCosError = 0x1p-68;
constexpr double kTanError = 0x1p-67;
constexpr double kAtanError = 0x1p-67;
#endif
// The absolute error bounds of the reduced argument.
constexpr double kCodyWaiteError = 0x1p-102;
constexpr double kPayneHanekError = 0x1p-114;
constexpr double kCodyWaiteLimit = 0x1p20;

// y.hi + y.lo rounded, if every value within err of it rounds alike.
VELMORA_INLINE bool rounds_to(DD y, double err, double& out) {
    const double up = y.hi + (y.lo + err);
    const double down = y.hi + (y.lo - err);
    out = up;
    return up == down;
}

// ---------------------------------------------------------------------------
// Payne-Hanek: the fraction of ax 2/pi in `n` 32-bit limbs (most significant
// first, truncated, error below 2^(-32 n - 8)) and the integer part mod 4.
// ax >= pi/4 finite. The limbs of 2/pi before i0 give multiples of 4; three
// limbs beyond the fraction's keep the truncated rest below 2^(-32 n - 8).

constexpr int kMaxReduceLimbs = 12;

int payne_hanek(double ax, int n, u32* frac) {
    const u64 b = to_bits(ax);
    const int e = static_cast<int>(b >> 52) - 1075;  // ax = m 2^e, m < 2^53 an integer
    const u64 m = (b & kFracMask) | (u64{1} << 52);
    const int i0 = e >= 2 ? (e - 2) / 32 : 0;
    const int len = n + 3;
    u32 p[kMaxReduceLimbs + 5] = {};  // m * (2/pi limbs i0 .. i0 + len - 1), least significant first
    const u32 mw[2] = {static_cast<u32>(m), static_cast<u32>(m >> 32)};
    for (int i = 0; i < 2; ++i) {
        u64 carry = 0;
        for (int k = 0; k < len; ++k) {
            const u64 t = u64{mw[i]} * kTwoOverPi[i0 + len - 1 - k] + p[i + k] + carry;
            p[i + k] = static_cast<u32>(t);
            carry = t >> 32;
        }
        p[i + len] = static_cast<u32>(carry);
    }
    // p 2^-s is the product: bits s and s+1 are the quadrant, those below the fraction.
    const int s = 32 * (i0 + len) - e;
    const int top = len + 2;
    auto bits32 = [&](int pos) -> u32 {  // bits pos .. pos + 31 of p
        const int limb = pos >> 5;
        const int sh = pos & 31;
        const u64 lo = limb < top ? p[limb] : 0;
        const u64 hi = limb + 1 < top ? p[limb + 1] : 0;
        return static_cast<u32>(((hi << 32) | lo) >> sh);
    };
    for (int j = 0; j < n; ++j) frac[j] = bits32(s - 32 * (j + 1));
    return static_cast<int>(bits32(s) & 3);
}

// ---------------------------------------------------------------------------
// Fast path: sin and cos.

struct Reduced {
    double hi, lo;  // r, |r| <= pi/4 (+ a hair)
    int q;          // x = (q + 4 k) pi/2 + r
    double err;     // absolute error bound of r
};

// ax = q pi/2 + r, pi/4 <= ax < 2^20: Cody-Waite, error below 2^-102.
template <bool kFma>
VELMORA_INLINE Reduced reduce_cody_waite(double ax) {
    const double kd = (ax * kTwoOverPiDouble + kRoundInt) - kRoundInt;  // k < 2^20
    const double t1 = ax - kd * kHalfPi1;                               // exact: both multiples of 2^-53, |t1| < 1
    const DD s1 = two_sum(t1, -(kd * kHalfPi2));                        // kd kHalfPi2 exact
    const DD p3 = two_prod<kFma>(kd, kHalfPi3);
    const DD s2 = two_sum(s1.hi, -p3.hi);
    const double low = ((s1.lo + s2.lo) - p3.lo) - kd * kHalfPi4;
    const DD r = two_sum(s2.hi, low);
    return {r.hi, r.lo, static_cast<int>(static_cast<i64>(kd)) & 3, kCodyWaiteError};
}

// ax >= 2^20 finite: Payne-Hanek with 128 fraction bits, error below 2^-114.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
Reduced reduce_payne_hanek(double ax) {
    u32 f[4];
    int q = payne_hanek(ax, 4, f);
    u64 hi = (u64{f[0]} << 32) | f[1];
    u64 lo = (u64{f[2]} << 32) | f[3];
    bool negative = false;
    if ((hi >> 63) != 0) {  // f >= 1/2: r = (f - 1) pi/2, one quadrant on
        negative = true;
        ++q;
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    // |f| = hi 2^-64 + lo 2^-128 <= 1/2: fh exact-rounded, the rest to within 2^-117.
    const double h = static_cast<double>(hi);
    const i64 below = static_cast<i64>(hi - static_cast<u64>(h));
    const double fh = h * 0x1p-64;
    const double fl = static_cast<double>(below) * 0x1p-64 + static_cast<double>(lo) * 0x1p-128;
    const DD f2 = fast_two_sum(fh, fl);
    DD r = trig_dd::mul<false>(f2, kHalfPi);
    if (negative) r = {-r.hi, -r.lo};
    return {r.hi, r.lo, q & 3, kPayneHanekError};
}

template <bool kFma>
VELMORA_INLINE Reduced reduce(double ax) {
    if (ax < kQuarterPi) return {ax, 0.0, 0, 0.0};
    if (ax < kCodyWaiteLimit) return reduce_cody_waite<kFma>(ax);
    return reduce_payne_hanek(ax);
}

struct SinCos {
    DD s, c;
};

// sin and cos of |r| = j/256 + b (rh >= 0 here), each when asked for:
// sin(a + b) = sin a cos b + cos a sin b, cos(a + b) = cos a cos b - sin a sin b.
template <bool kFma, bool kSin, bool kCos>
VELMORA_INLINE SinCos sincos_kernel(double rh, double rl) {
    const int j = static_cast<int>(rh * 256.0 + 0.5);
    const double bh = rh - static_cast<double>(j) * 0x1p-8;  // exact, |bh| <= 2^-9
    const double bl = rl;
    const SinCosEntry& t = kSinCos[j];
    const DD b2 = two_prod<kFma>(bh, bh);
    const double q = b2.hi;
    // sin b = b - b^3/6 + b^5/120 - b^7/5040 (next term below 2^-90 |b|).
    const double sin_lo =
        bl + (bh * q) * (-0x1.5555555555555p-3 + q * (0x1.1111111111111p-7 - q * 0x1.a01a01a01a01ap-13));
    // cos b = 1 - b^2/2 + b^4/24 - b^6/720 (next term below 2^-87).
    const DD c0 = fast_two_sum(1.0, -0.5 * q);
    const double cos_lo =
        c0.lo + ((q * q) * (0x1.5555555555555p-5 - q * 0x1.6c16c16c16c17p-10) - 0.5 * (b2.lo + 2.0 * bh * bl));
    SinCos out{};
    if constexpr (kSin) {
        const DD p1 = two_prod<kFma>(t.sin_hi, c0.hi);
        const DD p2 = two_prod<kFma>(t.cos_hi, bh);
        const DD s = two_sum(p1.hi, p2.hi);
        const double lo =
            (p1.lo + p2.lo) + ((t.sin_hi * cos_lo + t.sin_lo * c0.hi) + (t.cos_hi * sin_lo + t.cos_lo * bh));
        out.s = fast_two_sum(s.hi, s.lo + lo);
    }
    if constexpr (kCos) {
        const DD p1 = two_prod<kFma>(t.cos_hi, c0.hi);
        const DD p2 = two_prod<kFma>(t.sin_hi, bh);
        const DD s = fast_two_sum(p1.hi, -p2.hi);  // |p1| >= 0.7 > |p2|
        const double lo =
            (p1.lo - p2.lo) + ((t.cos_hi * cos_lo + t.cos_lo * c0.hi) - (t.sin_hi * sin_lo + t.sin_lo * bh));
        out.c = fast_two_sum(s.hi, s.lo + lo);
    }
    return out;
}

enum class Kind { sin, cos, tan };

double trig_slow(double x, Kind kind);

// a if pick, else b, without a branch (random arguments would mispredict one
// half of the time).
VELMORA_INLINE double select(bool pick, double a, double b) {
    const u64 mask = u64{0} - static_cast<u64>(pick);
    return from_bits((to_bits(a) & mask) | (to_bits(b) & ~mask));
}

// sin(x) or cos(x) for |x| >= 2^-27 finite.
template <bool kFma, Kind kKind>
VELMORA_INLINE double sin_or_cos(double x) {
    const double ax = std::fabs(x);
    const Reduced red = reduce<kFma>(ax);
    // sin(ax) = sin r, cos r, -sin r, -cos r for q = 0..3; cos(ax) = sin(ax + pi/2).
    const int q = kKind == Kind::sin ? red.q : (red.q + 1) & 3;
    const bool odd = (q & 1) != 0;
    const u64 r_sign = to_bits(red.hi) & kSignBit;
    const double rh = std::fabs(red.hi);
    const double rl = from_bits(to_bits(red.lo) ^ r_sign);
    // Both sin |r| and cos |r|, then a choice without branches.
    const SinCos sc = sincos_kernel<kFma, true, true>(rh, rl);
    const DD y = {select(odd, sc.c.hi, sc.s.hi), select(odd, sc.c.lo, sc.s.lo)};
    u64 sign = static_cast<u64>(q & 2) << 62;
    sign ^= odd ? 0 : r_sign;
    if (kKind == Kind::sin) sign ^= to_bits(x) & kSignBit;
    double out;
    if (rounds_to(y, kSinCosError * y.hi + red.err, out)) return from_bits(to_bits(out) ^ sign);
    return trig_slow(x, kKind);
}

// ---------------------------------------------------------------------------
// Accurate path: fixed-point numbers of 32-bit limbs, least significant first:
// kFrac fraction limbs, then kInt integer limbs. value = w 2^(-32 kFrac).

constexpr int kFrac = 12;
constexpr int kInt = 3;
constexpr int kLimbs = kFrac + kInt;

struct Fix {
    u32 w[kLimbs] = {};
};

Fix fix_from_limbs(const u32* limbs13) {  // the tables' layout: 12 fraction limbs and one integer limb
    Fix a;
    for (int i = 0; i <= kFrac; ++i) a.w[i] = limbs13[i];
    return a;
}

Fix fix_int(u32 v) {
    Fix a;
    a.w[kFrac] = v;
    return a;
}

bool is_zero(const Fix& a) {
    for (u32 v : a.w)
        if (v != 0) return false;
    return true;
}

int cmp(const Fix& a, const Fix& b) {
    for (int i = kLimbs - 1; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

void add_to(Fix& a, const Fix& b) {
    u64 carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
        carry += u64{a.w[i]} + b.w[i];
        a.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
}

void sub_from(Fix& a, const Fix& b) {  // a >= b
    u64 borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const u64 d = u64{a.w[i]} - b.w[i] - borrow;
        a.w[i] = static_cast<u32>(d);
        borrow = (d >> 63) & 1;
    }
}

// a b, truncated: error below 2 units of the last limb.
Fix mul(const Fix& a, const Fix& b) {
    u32 t[2 * kLimbs] = {};
    for (int i = 0; i < kLimbs; ++i) {
        if (a.w[i] == 0) continue;
        u64 carry = 0;
        for (int k = 0; k < kLimbs; ++k) {
            const u64 v = u64{a.w[i]} * b.w[k] + t[i + k] + carry;
            t[i + k] = static_cast<u32>(v);
            carry = v >> 32;
        }
        t[i + kLimbs] = static_cast<u32>(carry);
    }
    Fix r;
    for (int i = 0; i < kLimbs; ++i) r.w[i] = t[i + kFrac];
    return r;
}

Fix mul_u32(const Fix& a, u32 v) {  // the caller keeps it below 2^96
    Fix r;
    u64 carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
        carry += u64{a.w[i]} * v;
        r.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    return r;
}

void div_u32(Fix& a, u32 d) {  // truncated
    u64 rem = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const u64 cur = (rem << 32) | a.w[i];
        a.w[i] = static_cast<u32>(cur / d);
        rem = cur % d;
    }
}

void shift_right(Fix& a, int s) {  // truncated
    if (s >= 32 * kLimbs) {
        a = Fix{};
        return;
    }
    const int limbs = s / 32;
    const int bits = s % 32;
    for (int i = 0; i < kLimbs; ++i) {
        const int k = i + limbs;
        u64 v = 0;
        if (k < kLimbs) v = a.w[k];
        if (k + 1 < kLimbs) v |= u64{a.w[k + 1]} << 32;
        a.w[i] = static_cast<u32>(v >> bits);
    }
}

int top_bit(const Fix& a) {  // -1 for zero
    for (int i = kLimbs - 1; i >= 0; --i)
        if (a.w[i] != 0) return 32 * i + 31 - std::countl_zero(a.w[i]);
    return -1;
}

bool bit(const Fix& a, int pos) { return ((a.w[pos >> 5] >> (pos & 31)) & 1) != 0; }

// floor(a 2^(32 kFrac) / b), b > 0, the quotient below 2^96: restoring
// division, one bit at a time (the accurate path is rare).
Fix div(const Fix& a, const Fix& b) {
    // The dividend a 2^(32 kFrac) has the bits of a shifted up by 32 kFrac.
    Fix q, r;
    const int top = top_bit(a);
    if (top < 0) return q;
    for (int pos = top + 32 * kFrac; pos >= 0; --pos) {
        // r = 2 r + the dividend's bit pos; r < 2 b fits since b < 2^95.
        for (int i = kLimbs - 1; i > 0; --i) r.w[i] = (r.w[i] << 1) | (r.w[i - 1] >> 31);
        r.w[0] <<= 1;
        if (pos >= 32 * kFrac && bit(a, pos - 32 * kFrac)) r.w[0] |= 1;
        if (cmp(r, b) >= 0) {
            sub_from(r, b);
            if (pos < 32 * kLimbs) q.w[pos >> 5] |= u32{1} << (pos & 31);
        }
    }
    return q;
}

// An approximation of the value.
double approx(const Fix& a) {
    double v = 0.0;
    for (int i = kLimbs - 1; i >= kLimbs - 6; --i) v += static_cast<double>(a.w[i]) * pow2(32 * (i - kFrac));
    return v + static_cast<double>(a.w[kLimbs - 7]) * pow2(32 * (kLimbs - 7 - kFrac));
}

// m 2^e (+ a little more when sticky), m > 0, rounded to nearest (ties to
// even), subnormals on their own grid, overflow to infinity.
double round_to_double(u64 m, int e, bool sticky) {
    const int lz = std::countl_zero(m);
    m <<= lz;
    e -= lz;
    const int top = e + 63;
    if (top > 1023) return from_bits(kExpMask);
    const bool normal = top >= -1022;
    const int shift = normal ? 11 : -1074 - e;
    if (shift > 64) return 0.0;
    u64 q, rem, half;
    if (shift == 64) {
        q = 0;
        rem = m;
        half = u64{1} << 63;
    } else {
        q = m >> shift;
        rem = m & ((u64{1} << shift) - 1);
        half = u64{1} << (shift - 1);
    }
    if (rem > half || (rem == half && (sticky || (q & 1) != 0))) ++q;
    if (!normal) return from_bits(q);
    const i64 biased = static_cast<i64>(e) + 11 + 52 + 1023;
    const u64 b = (static_cast<u64>(biased) << 52) + (q - (u64{1} << 52));
    if ((b >> 52) >= 2047) return from_bits(kExpMask);
    return from_bits(b);
}

// v 2^scale rounded to nearest, v > 0.
double fix_round(const Fix& v, int scale) {
    const int pos = top_bit(v);
    const int low = pos - 63;  // the last of the 64 bits kept
    u64 m = 0;
    bool sticky = false;
    for (int i = 0; i < 64; ++i) {
        const int idx = low + i;
        if (idx >= 0 && bit(v, idx)) m |= u64{1} << i;
    }
    for (int idx = 0; idx < low && !sticky; ++idx) sticky = bit(v, idx);
    return round_to_double(m, low - 32 * kFrac + scale, sticky);
}

// Whether every value within err units of the last limb of v, times 2^scale,
// rounds alike; out is the rounded v.
bool fix_rounds_alike(const Fix& v, double err, int scale, double& out) {
    out = fix_round(v, scale);
    int shift = 0;
    while (err >= 0x1p62) {
        err *= 0.5;
        ++shift;
    }
    Fix bound;
    const u64 units = static_cast<u64>(err) + 1;
    bound.w[0] = static_cast<u32>(units);
    bound.w[1] = static_cast<u32>(units >> 32);
    if (shift > 0) {
        if (shift >= 32 * kLimbs - 70) return false;
        // bound << shift
        for (int k = 0; k < shift; ++k) bound = mul_u32(bound, 2);
    }
    if (cmp(v, bound) <= 0) return false;
    Fix lo = v;
    sub_from(lo, bound);
    Fix hi = v;
    add_to(hi, bound);
    return to_bits(fix_round(lo, scale)) == to_bits(out) && to_bits(fix_round(hi, scale)) == to_bits(out);
}

// sin r and cos r for 0 <= r < 0.8 by their Taylor series; each within 256
// units of the last limb, given r within 16.
void sin_cos_fix(const Fix& r, Fix& s, Fix& c) {
    const Fix r2 = mul(r, r);
    s = r;
    c = fix_int(1);
    Fix term = r;  // r^(2k+1)/(2k+1)!
    Fix cterm = fix_int(1);
    for (u32 k = 1; k < 64; ++k) {
        cterm = mul(cterm, r2);
        div_u32(cterm, (2 * k - 1) * (2 * k));
        term = mul(term, r2);
        div_u32(term, (2 * k) * (2 * k + 1));
        if ((k & 1) != 0) {
            sub_from(s, term);
            sub_from(c, cterm);
        } else {
            add_to(s, term);
            add_to(c, cterm);
        }
        if (is_zero(term) && is_zero(cterm)) break;
    }
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double trig_slow(double x, Kind kind) {
    const double ax = std::fabs(x);
    Fix r;
    int q = 0;
    bool r_negative = false;
    if (ax < kQuarterPi) {
        // r = ax exactly: ax >= 2^-27 has no bits below 2^-80.
        const u64 b = to_bits(ax);
        const int e = static_cast<int>(b >> 52) - 1075;
        const u64 m = (b & kFracMask) | (u64{1} << 52);
        const int pos = e + 32 * kFrac;  // the bit of m's unit
        for (int i = 0; i < 53; ++i)
            if (((m >> i) & 1) != 0) r.w[(pos + i) >> 5] |= u32{1} << ((pos + i) & 31);
    } else {
        u32 f[kFrac];
        q = payne_hanek(ax, kFrac, f);
        Fix frac;
        for (int i = 0; i < kFrac; ++i) frac.w[kFrac - 1 - i] = f[i];
        if ((f[0] >> 31) != 0) {  // f >= 1/2: r = -(1 - f) pi/2
            Fix one = fix_int(1);
            sub_from(one, frac);
            frac = one;
            r_negative = true;
            ++q;
        }
        r = mul(frac, fix_from_limbs(kHalfPiFixed));
    }
    Fix s, c;
    sin_cos_fix(r, s, c);
    constexpr double kErr = 256.0;
    double out = 0.0;
    bool negative = false;
    if (kind == Kind::tan) {
        // tan(ax) = tan r (q even) or -1/tan r (q odd).
        const bool odd = (q & 1) != 0;
        const Fix& num = odd ? c : s;
        const Fix& den = odd ? s : c;
        const Fix t = div(num, den);
        const double nd = approx(num), dd = approx(den);
        // |num/den - t| < E (1 + num/den)/den + 1, E the error of num and den in units.
        const double err = kErr * (1.0 + nd / dd) / (dd - kErr * 0x1p-384) * 1.01 + 2.0;
        fix_rounds_alike(t, err, 0, out);
        negative = odd != r_negative;
        if (x < 0.0) negative = !negative;
    } else {
        const int qq = kind == Kind::sin ? q & 3 : (q + 1) & 3;
        const Fix& v = (qq & 1) == 0 ? s : c;
        fix_rounds_alike(v, kErr, 0, out);
        negative = (qq & 2) != 0;
        if ((qq & 1) == 0 && r_negative) negative = !negative;
        if (kind == Kind::sin && x < 0.0) negative = !negative;
    }
    // Should the interval still straddle a rounding boundary (never seen: the
    // hardest cases need about 2^-120), the nearest value of v is returned.
    return negative ? -out : out;
}

// ---------------------------------------------------------------------------
// atan2.

// atan(t), 0 <= t = th + tl <= 1, relative error below 2^-70.
template <bool kFma>
VELMORA_INLINE DD atan_kernel(double th, double tl) {
    const int j = static_cast<int>(th * 256.0 + 0.5);
    const double c = static_cast<double>(j) * 0x1p-8;
    const DD n = two_sum(th - c, tl);  // th - c exact
    const DD ct = two_prod<kFma>(c, th);
    const DD d0 = fast_two_sum(1.0, ct.hi);
    const DD d = fast_two_sum(d0.hi, d0.lo + (ct.lo + c * tl));
    const DD u = trig_dd::div<kFma>(n, d);  // |u| <= 2^-9 (+ a hair)
    const double u2 = u.hi * u.hi;
    // atan u = u - u^3/3 + u^5/5 - u^7/7 + u^9/9 (next term below 2^-90 |u|).
    const double tail =
        (u.hi * u2) * (-0x1.5555555555555p-2 +
                       u2 * (0x1.999999999999ap-3 + u2 * (-0x1.2492492492492p-3 + u2 * 0x1.c71c71c71c71cp-4)));
    const DD a = kAtan[j];
    const DD s = fast_two_sum(a.hi, u.hi);  // a.hi = 0 or a.hi >= 2^-8 > |u.hi|
    return fast_two_sum(s.hi, s.lo + (a.lo + (u.lo + tail)));
}

enum class Base { zero, half_pi, pi };

double atan2_slow(double num, double den, Base base, bool subtract);

// The mantissa (53 bits, an integer) and exponent of a finite nonzero a:
// a = m 2^e, subnormals included.
VELMORA_INLINE void split(double a, u64& m, int& e) {
    const u64 b = to_bits(a) & ~kSignBit;
    const int biased = static_cast<int>(b >> 52);
    if (biased == 0) {
        const int lz = std::countl_zero(b) - 11;
        m = b << lz;
        e = -1074 - lz;
    } else {
        m = (b & kFracMask) | (u64{1} << 52);
        e = biased - 1075;
    }
}

// num/den rounded to nearest, rounded as if lowered by an infinitesimal:
// atan(t) = t (1 - t^2/3 + ...) for t = num/den < 2^-899. 0 < num, den finite.
double tiny_quotient(double num, double den) {
    u64 mn, md;
    int en, ed;
    split(num, mn, en);
    split(den, md, ed);
    // num/den = (mn/md) 2^(en - ed); qh = RN(mn/md) in (1/2, 2), rem its exact remainder.
    const double a = static_cast<double>(mn);
    const double b = static_cast<double>(md);
    const double qh = a / b;
    const DD p = exact::two_prod(qh, b);
    const double rem = (a - p.hi) - p.lo;  // exact
    u64 mq;
    int eq;
    split(qh, mq, eq);
    const int e = eq + en - ed;                           // num/den = mq 2^e + rem/md 2^(en-ed)
    if (e + 52 >= -1022) return std::ldexp(qh, en - ed);  // normal: |error| < half an ulp, never a tie
    const int shift = -1074 - e;                          // bits of mq below the subnormal grid
    if (shift > 54) return 0.0;
    const u64 kept = shift >= 64 ? 0 : mq >> shift;
    const u64 rest = mq & ((u64{1} << shift) - 1);
    const u64 half = u64{1} << (shift - 1);
    const bool up = rest > half || (rest == half && rem > 0.0);
    return from_bits(kept + (up ? 1 : 0));
}

// atan2(y, x) for finite nonzero x and y.
template <bool kFma>
VELMORA_INLINE double atan2_finite(double y, double x) {
    const double ay = std::fabs(y);
    const double ax = std::fabs(x);
    const bool swap = ay > ax;
    const double num = swap ? ax : ay;
    const double den = swap ? ay : ax;
    const u64 sign = to_bits(y) & kSignBit;
    // The result is base +- atan(num/den).
    const Base base = swap ? Base::half_pi : (x < 0.0 ? Base::pi : Base::zero);
    const bool subtract = swap ? x > 0.0 : x < 0.0;
    const int gap = static_cast<int>(to_bits(den) >> 52) - static_cast<int>(to_bits(num) >> 52);
    if (gap > 900) {  // num/den < 2^-899 (both normal), or den normal and num subnormal
        if (base == Base::zero) return from_bits(sign | to_bits(tiny_quotient(num, den)));
        // pi or pi/2 -+ a tiny amount: no double lies so close to a rounding boundary.
        return from_bits(sign | to_bits(base == Base::pi ? kPi.hi : kHalfPi.hi));
    }
    // t = num/den in double-double, both scaled so that neither is subnormal.
    // (Veltkamp's split in two_prod needs |sd| < 2^996, the exact remainder a
    // product that does not underflow.)
    double sn = num, sd = den;
    if (num < 0x1p-969) {  // then den < 2^-68
        sn *= 0x1p600;
        sd *= 0x1p600;
    } else if (den > 0x1p900) {  // then num > 2^-1
        sn *= 0x1p-600;
        sd *= 0x1p-600;
    }
    const double th = sn / sd;
    const DD p = two_prod<kFma>(th, sd);
    const double tl = ((sn - p.hi) - p.lo) / sd;
    DD a = atan_kernel<kFma>(th, tl);
    DD y2 = a;
    if (base != Base::zero) {
        const DD c = base == Base::pi ? kPi : kHalfPi;
        if (subtract) a = {-a.hi, -a.lo};
        const DD s = fast_two_sum(c.hi, a.hi);  // |c| > |a|
        y2 = fast_two_sum(s.hi, s.lo + (c.lo + a.lo));
    }
    double out;
    if (rounds_to(y2, kAtanError * y2.hi, out)) return from_bits(sign | to_bits(out));
    return from_bits(sign | to_bits(atan2_slow(num, den, base, subtract)));
}

// base +- atan(num/den) in fixed point, 0 < num <= den.
#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double atan2_slow(double num, double den, Base base, bool subtract) {
    u64 mn, md;
    int en, ed;
    split(num, mn, en);
    split(den, md, ed);
    int d = en - ed;
    if (mn >= md) {  // keep the quotient in [1/2, 1)
        md <<= 1;
        ++d;
    }
    // q = mn/md in [1/2, 1), truncated, 8 bits at a time (md < 2^55).
    Fix q;
    {
        u64 rem = mn;
        for (int i = kFrac - 1; i >= 0; --i) {
            u32 limb = 0;
            for (int k = 0; k < 4; ++k) {
                rem <<= 8;
                limb = (limb << 8) | static_cast<u32>(rem / md);
                rem %= md;
            }
            q.w[i] = limb;
        }
    }
    // atan(t), t = q 2^d <= 1, as a fixed-point value a times 2^scale.
    Fix a;
    int scale = 0;
    if (d <= -8) {
        // t < 2^-8: atan t = q 2^d (1 - w/3 + w^2/5 - ...), w = t^2.
        Fix w = mul(q, q);
        shift_right(w, -2 * d);
        Fix sum = fix_int(1);
        Fix p = fix_int(1);
        for (u32 k = 1; k < 64; ++k) {
            p = mul(p, w);
            if (is_zero(p)) break;
            Fix term = p;
            div_u32(term, 2 * k + 1);
            if ((k & 1) != 0) {
                sub_from(sum, term);
            } else {
                add_to(sum, term);
            }
        }
        a = mul(q, sum);
        scale = d;
    } else {
        // t = j/64 + ..., atan t = atan(j/64) + atan(u), u = (t - j/64)/(1 + t j/64).
        Fix t = q;
        if (d > 0) {
            t = mul_u32(t, 2);
        } else {
            shift_right(t, -d);
        }
        const int j = static_cast<int>(approx(t) * 64.0 + 0.5);
        Fix c = fix_int(static_cast<u32>(j));
        shift_right(c, 6);
        bool u_negative = cmp(t, c) < 0;
        Fix n = u_negative ? c : t;
        sub_from(n, u_negative ? t : c);
        Fix dn = mul_u32(t, static_cast<u32>(j));
        shift_right(dn, 6);
        add_to(dn, fix_int(1));
        const Fix u = div(n, dn);
        const Fix u2 = mul(u, u);
        Fix sum = u;
        Fix p = u;
        for (u32 k = 1; k < 64; ++k) {
            p = mul(p, u2);
            if (is_zero(p)) break;
            Fix term = p;
            div_u32(term, 2 * k + 1);
            if ((k & 1) != 0) {
                sub_from(sum, term);
            } else {
                add_to(sum, term);
            }
        }
        a = fix_from_limbs(kAtanFixed[j]);
        if (u_negative) {
            sub_from(a, sum);
        } else {
            add_to(a, sum);
        }
    }
    if (base != Base::zero) {
        shift_right(a, -scale);
        scale = 0;
        Fix v = fix_from_limbs(base == Base::pi ? kPiFixed : kHalfPiFixed);
        if (subtract) {
            sub_from(v, a);
        } else {
            add_to(v, a);
        }
        a = v;
    }
    double out;
    // Should the interval still straddle a rounding boundary (never seen),
    // the nearest value of a is returned.
    fix_rounds_alike(a, 256.0, scale, out);
    return out;
}

template <bool kFma>
VELMORA_INLINE double sin_any(double x) {
    const double ax = std::fabs(x);
    // sin x = x (1 - x^2/6 + ...): for |x| < 2^-26, x^2/6 < 2^-54.5 keeps x
    // the nearest double. NaN for infinities and NaN.
    if (ax < 0x1p-26) return x;
    if (!(ax < HUGE_VAL)) return x - x;
    return sin_or_cos<kFma, Kind::sin>(x);
}

template <bool kFma>
VELMORA_INLINE double cos_any(double x) {
    const double ax = std::fabs(x);
    // cos x = 1 - x^2/2 + ...: x^2/2 < 2^-55 below 2^-27, 1 stays the nearest.
    if (ax < 0x1p-27) return 1.0;
    if (!(ax < HUGE_VAL)) return x - x;
    return sin_or_cos<kFma, Kind::cos>(x);
}

template <bool kFma>
VELMORA_INLINE double tan_any(double x) {
    double ax = std::fabs(x);
    // tan x = x (1 + x^2/3 + ...): x^2/3 < 2^-55.5 below 2^-27.
    if (ax < 0x1p-27) return x;
    if (!(ax < HUGE_VAL)) return x - x;
    Reduced red = reduce<kFma>(ax);
    const bool r_negative = red.hi < 0.0;
    if (r_negative) {
        red.hi = -red.hi;
        red.lo = -red.lo;
    }
    const SinCos sc = sincos_kernel<kFma, true, true>(red.hi, red.lo);
    // tan(ax) = tan r (q even) or -cos r / sin r (q odd).
    const bool odd = (red.q & 1) != 0;
    const DD y = odd ? trig_dd::div<kFma>(sc.c, sc.s) : trig_dd::div<kFma>(sc.s, sc.c);
    bool negative = odd != r_negative;
    if (x < 0.0) negative = !negative;
    const double rel = kTanError + red.err * (1.0 / sc.s.hi + 1.0 / sc.c.hi) * 1.01;
    double out;
    if (rounds_to(y, rel * y.hi, out)) return negative ? -out : out;
    return trig_slow(x, Kind::tan);
}

template <bool kFma>
VELMORA_INLINE double atan2_any(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const u64 sign = to_bits(y) & kSignBit;
    const bool x_negative = std::signbit(x);
    if (y == 0.0) {  // +-0 for x >= +0, +-pi for x <= -0
        return from_bits(sign | (x_negative ? to_bits(kPi.hi) : 0));
    }
    if (std::isinf(y)) {
        if (std::isinf(x)) return from_bits(sign | to_bits(x_negative ? kThreeQuarterPi : 0.25 * kPi.hi));
        return from_bits(sign | to_bits(kHalfPi.hi));
    }
    if (x == 0.0) return from_bits(sign | to_bits(kHalfPi.hi));
    if (std::isinf(x)) return from_bits(sign | (x_negative ? to_bits(kPi.hi) : 0));
    return atan2_finite<kFma>(y, x);
}

template <bool kFma>
VELMORA_INLINE double atan_any(double x) {
    // atan x = x (1 - x^2/3 + ...): x^2/3 < 2^-55.5 below 2^-27.
    if (std::fabs(x) < 0x1p-27) return x;
    return atan2_any<kFma>(x, 1.0);
}

// Where the compiler may assume a fused multiply-add, every build uses it for
// the exact products. Where the baseline has none but the kernels are
// dispatched (x86-64, see platform/cpu.hpp), a second copy is compiled for
// processors with AVX2 and FMA and chosen at run time with the kernels' path
// (VELMORA_ISA=baseline selects the portable copy). The products are exact
// either way, so both copies give the same bits (the tests check both).
#if VELMORA_BASELINE_FMA
#define VELMORA_TRIG_FMA_COPY
#elif VELMORA_X86_DISPATCH
#define VELMORA_TRIG_FMA_COPY [[gnu::target("avx2,fma")]]
#endif
#ifdef VELMORA_TRIG_FMA_COPY
VELMORA_TRIG_FMA_COPY double sin_fma(double x) { return sin_any<true>(x); }
VELMORA_TRIG_FMA_COPY double cos_fma(double x) { return cos_any<true>(x); }
VELMORA_TRIG_FMA_COPY double tan_fma(double x) { return tan_any<true>(x); }
VELMORA_TRIG_FMA_COPY double atan_fma(double x) { return atan_any<true>(x); }
VELMORA_TRIG_FMA_COPY double atan2_fma(double y, double x) { return atan2_any<true>(y, x); }
VELMORA_TRIG_FMA_COPY void sin_fma_n(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = sin_any<true>(x[i]);
}
VELMORA_TRIG_FMA_COPY void cos_fma_n(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = cos_any<true>(x[i]);
}
VELMORA_TRIG_FMA_COPY void tan_fma_n(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = tan_any<true>(x[i]);
}
VELMORA_TRIG_FMA_COPY void atan_fma_n(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = atan_any<true>(x[i]);
}
VELMORA_TRIG_FMA_COPY void atan2_fma_n(const double* y, const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = atan2_any<true>(y[i], x[i]);
}
#endif

VELMORA_INLINE bool use_fma() {
#if VELMORA_BASELINE_FMA
    return true;
#elif VELMORA_X86_DISPATCH
    return cpu::best_isa() >= cpu::Isa::avx2;
#else
    return false;
#endif
}

}  // namespace

// Each public function runs in the IEEE default environment (numerics/fpenv.hpp),
// whatever the caller has set; the array forms set it once for the array.

double sin(double x) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return sin_fma(x);
#endif
    return sin_any<false>(x);
}

double cos(double x) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return cos_fma(x);
#endif
    return cos_any<false>(x);
}

double tan(double x) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return tan_fma(x);
#endif
    return tan_any<false>(x);
}

double atan(double x) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return atan_fma(x);
#endif
    return atan_any<false>(x);
}

double atan2(double y, double x) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return atan2_fma(y, x);
#endif
    return atan2_any<false>(y, x);
}

namespace serial {

void sin(const double* x, double* out, std::size_t n) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return sin_fma_n(x, out, n);
#endif
    for (std::size_t i = 0; i < n; ++i) out[i] = sin_any<false>(x[i]);
}

void cos(const double* x, double* out, std::size_t n) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return cos_fma_n(x, out, n);
#endif
    for (std::size_t i = 0; i < n; ++i) out[i] = cos_any<false>(x[i]);
}

void tan(const double* x, double* out, std::size_t n) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return tan_fma_n(x, out, n);
#endif
    for (std::size_t i = 0; i < n; ++i) out[i] = tan_any<false>(x[i]);
}

void atan(const double* x, double* out, std::size_t n) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return atan_fma_n(x, out, n);
#endif
    for (std::size_t i = 0; i < n; ++i) out[i] = atan_any<false>(x[i]);
}

void atan2(const double* y, const double* x, double* out, std::size_t n) noexcept {
    const fpenv::DefaultEnvironment fp_env;
#ifdef VELMORA_TRIG_FMA_COPY
    if (use_fma()) return atan2_fma_n(y, x, out, n);
#endif
    for (std::size_t i = 0; i < n; ++i) out[i] = atan2_any<false>(y[i], x[i]);
}

}  // namespace serial

bool trig_uses_fma() noexcept { return use_fma(); }

namespace detail {

double sin_portable(double x) noexcept { return sin_any<false>(x); }
double cos_portable(double x) noexcept { return cos_any<false>(x); }
double tan_portable(double x) noexcept { return tan_any<false>(x); }
double atan_portable(double x) noexcept { return atan_any<false>(x); }
double atan2_portable(double y, double x) noexcept { return atan2_any<false>(y, x); }

}  // namespace detail

}  // namespace velmora::math
