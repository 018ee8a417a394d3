// A correctly rounded pow(x, y) = exp(y log x) from +, -, *, /, sqrt and bit
// manipulation only. Published methods: Ziv's strategy (a fast path with a
// rounding test, then ever more precise evaluations), Dekker's and Knuth's
// error-free transformations (two-sum, Veltkamp/Dekker two-product), Tang's
// table-driven log and exp, and Lauter & Lefevre's characterisation of the
// exact and midpoint cases of pow; see also Muller et al., Handbook of
// Floating-Point Arithmetic (double-double arithmetic, correct rounding).
//
// The three stages:
//   1. the special cases of C's Annex F, decided exactly;
//   2. the fast path: log|x| in double-double (two exact table reductions and
//      a degree-6 polynomial, relative error below 2^-81.5), z = y log|x| in
//      double-double, then exp(z) = 2^(k/256) exp(r), |r| < 2^-9.5, with one
//      256-entry table and a degree-6 polynomial. By hand analysis the result
//      carries a relative error below 2^-70.9: |z| 2^-81.5 <= 2^-71.96 from the
//      log (|z| <= 745.2 here), below 2^-71.9 from exp(r) (mostly the rounded
//      product of the table value and the tail r^2/2 + ... < 2^-19) and below
//      2^-100 from the tables and the exact products. The rounding test
//      allows 2^-69;
//   3. when the test cannot decide (measured: 1.5 in 10^5 random calls): results
//      that are exact or lie exactly halfway between two doubles are found and
//      rounded with integer arithmetic; every other result is computed with
//      fixed-point integer limbs at increasing precision (a Ziv loop with a
//      running error bound) until both ends of the error interval round to the
//      same double. Since such a result is not a rounding boundary, the loop
//      ends.
// The error-free products of stage 2 (and the products known to be exact) use
// the fused multiply-add where there is one: always where the compiler may
// assume it, and on x86-64 (GCC, clang) in a second copy for processors with
// AVX2 and FMA, chosen at run time with the kernels' path. A product's rounded value and its exact
// error are the same whichever way they are computed, so both copies carry
// the same bits through every step (detail::pow_portable is the other copy;
// the tests check both).
// Subnormal results are rounded once, from the unrounded value, on the
// subnormal grid. Results do not depend on the math library, only on IEEE
// double arithmetic in round-to-nearest without flush-to-zero.
#include "numerics/pow.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "numerics/exact.hpp"
#include "numerics/ieee.hpp"
#include "numerics/pow_tables.hpp"
#include "platform/cpu.hpp"

namespace velmora::math {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

constexpr u64 kSignBit = ieee::kSignBit;
constexpr u64 kExpMask = ieee::kExponentBits;
constexpr u64 kFracMask = ieee::kFractionBits;

using ieee::from_bits;
using ieee::pow2;
VELMORA_INLINE u64 to_bits(double d) { return ieee::bits(d); }

// ---------------------------------------------------------------------------
// Double-double arithmetic (Dekker, Knuth).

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
// The tables (pow_tables.hpp) and a few constants of the fast path.

using namespace pow_tables;

constexpr double kRoundInt = 0x1.8p52;  // adding and subtracting rounds to an integer

// Relative error allowed for the fast path's result (see the head of the file).
// The tests build a copy with a far larger one, to send nearly every argument
// down the exact-case and multiple-precision paths.
#ifdef VELMORA_POW_FAST_ERROR
constexpr double kFastError = VELMORA_POW_FAST_ERROR;
#else
constexpr double kFastError = 0x1p-69;
#endif

#ifdef VELMORA_POW_STATS
}  // namespace
// How often each path ran (measurement builds only).
long pow_stats_fast = 0, pow_stats_exact = 0, pow_stats_slow = 0, pow_stats_slow_rounds = 0;
namespace {
#define VELMORA_POW_COUNT(counter) (++(counter))
#else
#define VELMORA_POW_COUNT(counter) ((void)0)
#endif

// ---------------------------------------------------------------------------
// Fast path.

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

enum class Fast { done, undecided };

Fast round_subnormal(DD v, int scale, u64 sign, double& out);

// Rounds 2^scale (v.hi + v.lo), whose relative error is at most kFastError, to a
// double with the given sign bit if the error interval allows it.
VELMORA_INLINE Fast round_scaled(DD v, int scale, u64 sign, double& out) {
    const u64 hb = to_bits(v.hi);
    const int biased = static_cast<int>(hb >> 52) + scale;
    const double err = kFastError * v.hi;
    if (biased >= 1) {
        if (v.hi + (v.lo + err) != v.hi || v.hi + (v.lo - err) != v.hi) return Fast::undecided;
        if (biased >= 2047) {
            out = from_bits(sign | kExpMask);
        } else {
            out = from_bits(sign | (static_cast<u64>(biased) << 52) | (hb & kFracMask));
        }
        return Fast::done;
    }
    return round_subnormal(v, scale, sign, out);
}

// round_scaled for a result below the normal range.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
Fast round_subnormal(DD v, int scale, u64 sign, double& out) {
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
    const double e = kFastError * hh + 0x1p-52;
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

// ---------------------------------------------------------------------------
// Exact rounding of m 2^e (+ a little more when sticky), m > 0: ties to even,
// subnormals on their own grid, overflow to infinity.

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
    if (!normal) return from_bits(q);  // q <= 2^52: the bits of q 2^-1074
    const i64 biased = static_cast<i64>(e) + 11 + 52 + 1023;
    const u64 b = (static_cast<u64>(biased) << 52) + (q - (u64{1} << 52));
    if ((b >> 52) >= 2047) return from_bits(kExpMask);
    return from_bits(b);
}

// a = m 2^e with m odd (a > 0 finite).
void odd_split(double a, u64& m, int& e) {
    const u64 bits = to_bits(a);
    const int biased = static_cast<int>(bits >> 52);
    u64 mant = bits & kFracMask;
    e = -1074;
    if (biased != 0) {
        mant |= u64{1} << 52;
        e = biased - 1075;
    }
    const int tz = std::countr_zero(mant);
    m = mant >> tz;
    e += tz;
}

// ax^y when it is a double or halfway between two (or, for an integer y, a
// power of two whatever its size): sets out and returns true. Otherwise x^y is
// no rounding boundary and the function returns false. After Lauter & Lefevre:
// with y = n / 2^k (n odd, k >= 1), ax^y is rational only if ax is a 2^k-th
// power; then ax^y = s^n, and s^n with s = c 2^f (c odd) has an odd part of at
// most 54 bits only if c = 1, or n > 0 and c^n < 2^54.
bool exact_case(double ax, double y, double& out) {
    u64 c;
    int f;
    odd_split(ax, c, f);
    u64 ny;
    int ey;
    odd_split(std::fabs(y), ny, ey);
    const bool negative = y < 0.0;
    for (; ey < 0; ++ey) {  // take the 2^k-th root of ax, if it has one
        if ((f & 1) != 0) return false;
        const u64 r = static_cast<u64>(std::sqrt(static_cast<double>(c)));
        if (r * r != c) return false;
        c = r;
        f /= 2;
    }
    // Now x^y = (c 2^f)^(+-ny 2^ey), ey >= 0.
    if (c == 1) {
        // 2^(f * y): f != 0 since x != 1.
        if (ey > 20 || ny > (u64{1} << 20)) {
            out = ((f > 0) != negative) ? from_bits(kExpMask) : 0.0;
            return true;
        }
        i64 t = static_cast<i64>(f) * static_cast<i64>(ny << ey);
        if (negative) t = -t;
        if (t > 2000) t = 2000;
        if (t < -2000) t = -2000;
        out = round_to_double(1, static_cast<int>(t), false);
        return true;
    }
    if (negative || ey > 6 || ny > 34) return false;
    const u64 n = ny << ey;
    if (n > 34) return false;
    u64 p = 1;
    for (u64 i = 0; i < n; ++i) {
        if (p > (u64{1} << 54) / c) return false;  // c^n > 2^54
        p *= c;
    }
    out = round_to_double(p, f * static_cast<int>(n), false);
    return true;
}

// ---------------------------------------------------------------------------
// Slow path: fixed-point numbers of n 32-bit limbs (least significant first),
// the top kInt limbs the integer part: value = w / 2^(32 (n - kInt)).

constexpr int kInt = 3;
constexpr int kMaxLimbs = 136;

struct Fix {
    int n = 0;
    u32 w[kMaxLimbs] = {};
};

Fix fix_zero(int n) {
    Fix a;
    a.n = n;
    return a;
}

Fix fix_int(int n, u32 v) {
    Fix a = fix_zero(n);
    a.w[n - kInt] = v;
    return a;
}

bool is_zero(const Fix& a) {
    for (int i = 0; i < a.n; ++i)
        if (a.w[i] != 0) return false;
    return true;
}

int cmp(const Fix& a, const Fix& b) {
    for (int i = a.n - 1; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

void add_to(Fix& a, const Fix& b) {
    u64 carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += u64{a.w[i]} + b.w[i];
        a.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
}

void sub_from(Fix& a, const Fix& b) {  // a >= b
    u64 borrow = 0;
    for (int i = 0; i < a.n; ++i) {
        const u64 d = u64{a.w[i]} - b.w[i] - borrow;
        a.w[i] = static_cast<u32>(d);
        borrow = (d >> 63) & 1;
    }
}

void add_u64(Fix& a, u64 v) {  // in units of the last limb
    u64 carry = v;
    for (int i = 0; i < a.n && carry != 0; ++i) {
        carry += a.w[i];
        a.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
}

// Truncated product; error below one unit of the last limb.
Fix mul(const Fix& a, const Fix& b) {
    const int n = a.n;
    const int frac = n - kInt;
    u32 t[2 * kMaxLimbs] = {};
    for (int i = 0; i < n; ++i) {
        if (a.w[i] == 0) continue;
        u64 carry = 0;
        for (int k = 0; k < n; ++k) {
            carry += u64{a.w[i]} * b.w[k] + t[i + k];
            t[i + k] = static_cast<u32>(carry);
            carry >>= 32;
        }
        t[i + n] = static_cast<u32>(carry);
    }
    Fix r = fix_zero(n);
    for (int i = 0; i < n; ++i) r.w[i] = t[i + frac];
    return r;
}

// a * v, exact (the caller keeps it within the integer limbs).
Fix mul_u64(const Fix& a, u64 v) {
    Fix r = fix_zero(a.n);
    const u32 v0 = static_cast<u32>(v);
    const u32 v1 = static_cast<u32>(v >> 32);
    u64 carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += u64{a.w[i]} * v0;
        r.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    if (v1 != 0) {
        carry = 0;
        for (int i = 0; i + 1 < a.n; ++i) {
            carry += u64{a.w[i]} * v1 + r.w[i + 1];
            r.w[i + 1] = static_cast<u32>(carry);
            carry >>= 32;
        }
    }
    return r;
}

// a / d, truncated.
void div_u32(Fix& a, u32 d) {
    u64 rem = 0;
    for (int i = a.n - 1; i >= 0; --i) {
        const u64 cur = (rem << 32) | a.w[i];
        a.w[i] = static_cast<u32>(cur / d);
        rem = cur % d;
    }
}

void shift_right(Fix& a, int s) {  // truncated
    const int limbs = s / 32;
    const int bits = s % 32;
    for (int i = 0; i < a.n; ++i) {
        const int k = i + limbs;
        u64 v = 0;
        if (k < a.n) v = a.w[k];
        if (k + 1 < a.n) v |= u64{a.w[k + 1]} << 32;
        a.w[i] = static_cast<u32>(v >> bits);
    }
}

void shift_left(Fix& a, int s) {  // the caller keeps it within the integer limbs
    const int limbs = s / 32;
    const int bits = s % 32;
    for (int i = a.n - 1; i >= 0; --i) {
        const int k = i - limbs;
        u64 v = 0;
        if (k >= 0) v = u64{a.w[k]} << 32;
        if (k >= 1) v |= a.w[k - 1];
        a.w[i] = static_cast<u32>(v >> (32 - bits));
    }
}

// num / den with num < den < 2^55, truncated to the fraction limbs.
Fix from_ratio(int n, u64 num, u64 den) {
    Fix a = fix_zero(n);
    u64 r = num;
    for (int i = n - kInt - 1; i >= 0; --i) {
        u32 limb = 0;
        for (int b = 0; b < 4; ++b) {
            r <<= 8;
            limb = (limb << 8) | static_cast<u32>(r / den);
            r %= den;
        }
        a.w[i] = limb;
    }
    return a;
}

// An approximation of the value (used only to choose a reduction).
double approx(const Fix& a) {
    double v = 0.0;
    const int frac = a.n - kInt;
    for (int i = a.n - 1; i >= 0 && i >= a.n - 5; --i) v += static_cast<double>(a.w[i]) * pow2(32 * (i - frac));
    return v;
}

struct SFix {
    bool neg = false;
    Fix mag;
};

SFix signed_add(const SFix& a, const SFix& b) {
    SFix r;
    if (a.neg == b.neg) {
        r = a;
        add_to(r.mag, b.mag);
    } else if (cmp(a.mag, b.mag) >= 0) {
        r = a;
        sub_from(r.mag, b.mag);
    } else {
        r = b;
        sub_from(r.mag, a.mag);
    }
    return r;
}

// The correctly rounded result of the fixed-point value v 2^scale, or nothing.
double fix_round(const Fix& v, int scale) {
    int top = v.n - 1;
    while (top > 0 && v.w[top] == 0) --top;
    // Gather the 64 bits below and including the leading bit, and a sticky bit.
    const int lead = 31 - std::countl_zero(v.w[top]);
    const int pos = 32 * top + lead;  // bit index of the leading bit
    const int low = pos - 63;         // bit index of the last kept bit
    u64 m = 0;
    bool sticky = false;
    for (int b = 0; b < v.n * 32; b += 32) {
        const int i = b / 32;
        if (v.w[i] == 0) continue;
        for (int bit = 0; bit < 32; ++bit) {
            if (((v.w[i] >> bit) & 1) == 0) continue;
            const int idx = b + bit;
            if (idx < low) {
                sticky = true;
            } else {
                m |= u64{1} << (idx - low);
            }
        }
    }
    return round_to_double(m, low - 32 * (v.n - kInt) + scale, sticky);
}

// The slow path's values carry an error bound, in units of the last limb,
// kept in doubles; kGuard keeps each bound's rounding upward.
constexpr double kGuard = 1.0 + 0x1p-40;

// ln 2 = 2 atanh(1/3) = 2 sum 1 / ((2k + 1) 9^k 3), with its error bound.
struct Ln2 {
    Fix value;
    double err = 0.0;
};

Ln2 ln2_fix(int n) {
    Fix t = fix_int(n, 1);
    div_u32(t, 3);
    Ln2 ln2{t, 0.0};
    int terms = 1;
    for (u32 k = 1;; ++k) {
        div_u32(t, 9);
        if (is_zero(t)) break;
        Fix term = t;
        div_u32(term, 2 * k + 1);
        add_to(ln2.value, term);
        ++terms;
    }
    shift_left(ln2.value, 1);
    ln2.err = 3.0 * terms + 6.0;
    return ln2;
}

// A signed fixed-point value and its error bound.
struct Bounded {
    SFix value;
    double err = 0.0;
};

// log ax: ax = M 2^ex, M in [2^52, 2^53), log ax = e ln 2 + 2 atanh(u).
Bounded log_fix(double ax, const Ln2& ln2, int n) {
    u64 bits = to_bits(ax);
    int ex = static_cast<int>(bits >> 52) - 1075;
    u64 mant = bits & kFracMask;
    if ((bits & kExpMask) == 0) {
        ex = -1074;
        const int lz = std::countl_zero(mant) - 11;
        mant <<= lz;
        ex -= lz;
    } else {
        mant |= u64{1} << 52;
    }
    Bounded logx;
    u64 num, den;
    int e;
    if (mant > 0x16A09E667F3BCCULL) {  // M / 2^52 > sqrt(2): use M / 2^53
        num = (u64{1} << 53) - mant;
        den = mant + (u64{1} << 53);
        logx.value.neg = true;
        e = ex + 53;
    } else {
        num = mant - (u64{1} << 52);
        den = mant + (u64{1} << 52);
        e = ex + 52;
    }
    const Fix u = from_ratio(n, num, den);  // |u| < 0.1716
    const Fix u2 = mul(u, u);
    Fix p = u;
    Fix atanh = u;
    int aterms = 1;
    for (u32 k = 1;; ++k) {
        p = mul(p, u2);
        if (is_zero(p)) break;
        Fix term = p;
        div_u32(term, 2 * k + 1);
        add_to(atanh, term);
        ++aterms;
    }
    shift_left(atanh, 1);
    logx.value.mag = atanh;
    logx.err = 4.0 * aterms + 10.0;
    if (e != 0) {
        SFix el;
        el.neg = e < 0;
        el.mag = mul_u64(ln2.value, static_cast<u64>(e < 0 ? -e : e));
        logx.value = signed_add(el, logx.value);
        logx.err += std::fabs(static_cast<double>(e)) * ln2.err;
    }
    return logx;
}

// z = y log x, y = my 2^ey.
Bounded times_y(const Bounded& logx, double y, int n) {
    const u64 yb = to_bits(y);
    u64 my = yb & kFracMask;
    int ey = static_cast<int>((yb >> 52) & 0x7FF) - 1075;
    if (((yb >> 52) & 0x7FF) == 0) {
        ey = -1074;
    } else {
        my |= u64{1} << 52;
    }
    Bounded z;
    z.value.neg = logx.value.neg != (y < 0.0);
    z.value.mag = mul_u64(logx.value.mag, my);
    if (ey < 0) {
        if (-ey >= 32 * n) {
            z.value.mag = fix_zero(n);
        } else {
            shift_right(z.value.mag, -ey);
        }
    } else {
        shift_left(z.value.mag, ey);  // ey <= 11, |z| < 2^85: fits
    }
    z.err = (logx.err * std::fabs(y) + 2.0) * kGuard;
    return z;
}

// z = k ln 2 + r, 0 <= r < ln 2 (as computed); zd approximates z.
struct Reduced {
    Fix r;
    i64 k = 0;
    double err = 0.0;
};

Reduced reduce(const Bounded& z, double zd, const Ln2& ln2) {
    i64 k = static_cast<i64>(zd * 1.4426950408889634);
    SFix kl;
    kl.neg = k >= 0;  // subtract k ln 2
    kl.mag = mul_u64(ln2.value, static_cast<u64>(k < 0 ? -k : k));
    SFix r = signed_add(z.value, kl);
    SFix ln2s;
    ln2s.mag = ln2.value;
    while (r.neg && !is_zero(r.mag)) {
        r = signed_add(r, ln2s);
        --k;
    }
    r.neg = false;
    while (cmp(r.mag, ln2.value) >= 0) {
        sub_from(r.mag, ln2.value);
        ++k;
    }
    return {r.mag, k, (z.err + std::fabs(static_cast<double>(k)) * ln2.err) * kGuard};
}

// exp(r) = sum r^i / i!, 1 <= exp(r) < 2.
struct Exp {
    Fix sum;
    double err = 0.0;
};

Exp exp_fix(const Reduced& reduced, int n) {
    Fix term = fix_int(n, 1);
    Exp e{term, 0.0};
    int eterms = 0;
    for (u32 i = 1;; ++i) {
        term = mul(term, reduced.r);
        div_u32(term, i);
        if (is_zero(term)) break;
        add_to(e.sum, term);
        ++eterms;
    }
    e.err = (2.0 * reduced.err + 3.0 * eterms + 6.0) * 2.0;
    return e;
}

// Whether both ends of the error interval [sum - err, sum + err], times
// 2^scale, round to the same double.
bool rounds_alike(const Exp& e, int scale) {
    const int n = e.sum.n;
    // err = units 2^shift.
    double err = e.err;
    int shift = 0;
    while (err >= 0x1p62) {
        err *= 0.5;
        ++shift;
    }
    if (shift >= 32 * (n - kInt)) return false;  // err >= 1: far too coarse
    Fix bound = fix_zero(n);
    add_u64(bound, static_cast<u64>(err) + 1);
    shift_left(bound, shift);
    Fix lo = e.sum;
    sub_from(lo, bound);
    Fix hi = e.sum;
    add_to(hi, bound);
    const double a = fix_round(lo, scale);
    const double b = fix_round(hi, scale);
    return to_bits(a) == to_bits(b);
}

// One evaluation at 32 * frac fractional bits; returns false when the error
// interval straddles a rounding boundary.
bool slow_eval(double ax, double y, int frac, double& out) {
    const int n = frac + kInt;
    const Ln2 ln2 = ln2_fix(n);
    const Bounded z = times_y(log_fix(ax, ln2, n), y, n);
    const double zd = z.value.neg ? -approx(z.value.mag) : approx(z.value.mag);
    if (zd > 1000.0) {
        out = from_bits(kExpMask);
        return true;
    }
    if (zd < -1000.0) {
        out = 0.0;
        return true;
    }
    const Reduced reduced = reduce(z, zd, ln2);
    const Exp e = exp_fix(reduced, n);
    const int scale = static_cast<int>(reduced.k);
    out = fix_round(e.sum, scale);  // the best guess, should precision run out
    return rounds_alike(e, scale);
}

double slow_path(double ax, double y) {
    // Bits lost to |y| in y log x, plus a margin for the error bounds.
    int ybits = static_cast<int>((to_bits(y) >> 52) & 0x7FF) - 1022;
    if (ybits < 0) ybits = 0;
    double out = 0.0;
    for (int target = 128;; target *= 2) {
        int frac = (target + ybits + 48 + 31) / 32;
        if (frac > kMaxLimbs - kInt) frac = kMaxLimbs - kInt;
        VELMORA_POW_COUNT(pow_stats_slow_rounds);
        if (slow_eval(ax, y, frac, out) || frac == kMaxLimbs - kInt) return out;
    }
}

// ---------------------------------------------------------------------------

// The rare calls the fast path cannot decide: exact and halfway results, then
// the multiple-precision loop. Kept out of line so that the fast path stays
// small (no register saves for code it seldom runs).
#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double pow_hard(double ax, double y, u64 sign) {
    double out;
    if (exact_case(ax, y, out)) {
        VELMORA_POW_COUNT(pow_stats_exact);
        return from_bits(sign | to_bits(out));
    }
    VELMORA_POW_COUNT(pow_stats_slow);
    return from_bits(sign | to_bits(slow_path(ax, y)));
}

// ax^y for ax > 0 finite, ax != 1, 0 < |y| < 2^64, with the given sign bit.
// kFma: the error-free products use the fused multiply-add (same bits).
template <bool kFma>
VELMORA_INLINE double pow_positive(double ax, double y, u64 sign) {
    const DD lx = log_dd<kFma>(ax);
    DD z = two_prod<kFma>(y, lx.hi);
    z = fast_two_sum(z.hi, z.lo + y * lx.lo);
    if (z.hi > 709.79) return from_bits(sign | kExpMask);
    if (z.hi < -745.2) return from_bits(sign);
    // exp(z) = 2^(k / 256) exp(r), |r| <= ln 2 / 512 (+ a hair).
    const double shifted = z.hi * kInvStep + kRoundInt;
    const double kd = shifted - kRoundInt;
    const int k = static_cast<int>(static_cast<std::int64_t>(to_bits(shifted) - to_bits(kRoundInt)));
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
    const DD v = fast_two_sum(s.hi, s.lo + (tr.lo + (t.hi * rest + (t.lo + t.lo * rh))));
    double out;
    if (round_scaled(v, k >> 8, sign, out) == Fast::done) {
        VELMORA_POW_COUNT(pow_stats_fast);
        return out;
    }
    return pow_hard(ax, y, sign);
}

// y is an integer: 0 no, 1 even, 2 odd.
int integer_kind(double y) {
    const u64 b = to_bits(y);
    const int exp = static_cast<int>((b >> 52) & 0x7FF) - 1023;
    if (exp < 0) return 0;  // |y| < 1 (y != 0 here)
    if (exp >= 53) return 1;
    const u64 mant = (b & kFracMask) | (u64{1} << 52);
    const int frac_bits = 52 - exp;
    if (frac_bits > 0 && (mant & ((u64{1} << frac_bits) - 1)) != 0) return 0;
    return ((mant >> frac_bits) & 1) != 0 ? 2 : 1;
}

template <bool kFma>
VELMORA_INLINE double pow_any(double x, double y) {
    // The common case first: x positive, normal and not 1, 0 < |y| < 2^64.
    const u64 ix = to_bits(x);
    const u64 iy2 = to_bits(y) << 1;
    if (ix - 0x0010000000000000ULL < 0x7FE0000000000000ULL && iy2 - 1 < (0x43F0000000000000ULL << 1) - 1 && x != 1.0) {
        return pow_positive<kFma>(x, y, 0);
    }
    if (y == 0.0 || x == 1.0) return 1.0;
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    if (ay == INFINITY) {
        if (ax == 1.0) return 1.0;  // x == -1
        return ((ax > 1.0) == (y > 0.0)) ? INFINITY : 0.0;
    }
    const int kind = integer_kind(y);
    const u64 sign = (std::signbit(x) && kind == 2) ? kSignBit : 0;
    if (ax == 0.0 || ax == INFINITY) {
        const bool big = (ax == 0.0) == (y < 0.0);
        return from_bits(sign | (big ? kExpMask : 0));
    }
    if (x < 0.0 && kind == 0) return from_bits(kExpMask | (u64{1} << 51));  // quiet NaN
    if (ax == 1.0) return from_bits(sign | to_bits(1.0));                   // x == -1
    if (ay >= 0x1p64) {
        // |y log x| >= 2^64 * 2^-53.1 > 2^10.9: overflow or underflow.
        const bool big = (ax > 1.0) == (y > 0.0);
        return from_bits(sign | (big ? kExpMask : 0));
    }
    return pow_positive<kFma>(ax, y, sign);
}

// Where the compiler may assume a fused multiply-add, every build uses it.
// Where the baseline has none but the kernels are dispatched (x86-64, see
// platform/cpu.hpp), a second copy is compiled for processors with AVX2 and
// FMA and chosen at run time with the kernels: VELMORA_ISA=baseline selects
// the portable copy for both.
#if VELMORA_BASELINE_FMA
double pow_fast_fma(double x, double y) { return pow_any<true>(x, y); }
#elif VELMORA_X86_DISPATCH
[[gnu::target("avx2,fma")]] double pow_fast_fma(double x, double y) { return pow_any<true>(x, y); }
#endif

}  // namespace

bool pow_uses_fma() noexcept {
#if VELMORA_BASELINE_FMA
    return true;
#elif VELMORA_X86_DISPATCH
    return cpu::best_isa() >= cpu::Isa::avx2;
#else
    return false;
#endif
}

double pow(double x, double y) noexcept {
#if VELMORA_BASELINE_FMA
    return pow_fast_fma(x, y);
#else
#if VELMORA_X86_DISPATCH
    if (cpu::best_isa() >= cpu::Isa::avx2) return pow_fast_fma(x, y);
#endif
    return pow_any<false>(x, y);
#endif
}

namespace detail {

double pow_portable(double x, double y) noexcept { return pow_any<false>(x, y); }

}  // namespace detail

}  // namespace velmora::math
