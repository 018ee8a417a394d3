// Fixed-point numbers of many 32-bit limbs with running error bounds: the
// accurate path of the correctly rounded functions (pow, exp, log and their
// relatives), for the rare arguments whose rounding the double-double fast path
// cannot decide. Also the exact rounding of an integer times a power of two.
//
// Integer arithmetic only, so it gives the same bits on every machine.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "numerics/ieee.hpp"

namespace velmora::math::fixed {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

inline constexpr u64 kExpMask = ieee::kExponentBits;
inline constexpr u64 kFracMask = ieee::kFractionBits;

using ieee::from_bits;
using ieee::pow2;
VELMORA_INLINE u64 to_bits(double d) { return ieee::bits(d); }

// ---------------------------------------------------------------------------
// Exact rounding of m 2^e (+ a little more when sticky), m > 0: ties to even,
// subnormals on their own grid, overflow to infinity.

inline double round_to_double(u64 m, int e, bool sticky) {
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
inline void odd_split(double a, u64& m, int& e) {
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

// ---------------------------------------------------------------------------
// Slow path: fixed-point numbers of n 32-bit limbs (least significant first),
// the top kInt limbs the integer part: value = w / 2^(32 (n - kInt)).

inline constexpr int kInt = 3;
inline constexpr int kMaxLimbs = 136;

struct Fix {
    int n = 0;
    u32 w[kMaxLimbs] = {};
};

inline Fix fix_zero(int n) {
    Fix a;
    a.n = n;
    return a;
}

inline Fix fix_int(int n, u32 v) {
    Fix a = fix_zero(n);
    a.w[n - kInt] = v;
    return a;
}

inline bool is_zero(const Fix& a) {
    for (int i = 0; i < a.n; ++i)
        if (a.w[i] != 0) return false;
    return true;
}

inline int cmp(const Fix& a, const Fix& b) {
    for (int i = a.n - 1; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

inline void add_to(Fix& a, const Fix& b) {
    u64 carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += u64{a.w[i]} + b.w[i];
        a.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
}

inline void sub_from(Fix& a, const Fix& b) {  // a >= b
    u64 borrow = 0;
    for (int i = 0; i < a.n; ++i) {
        const u64 d = u64{a.w[i]} - b.w[i] - borrow;
        a.w[i] = static_cast<u32>(d);
        borrow = (d >> 63) & 1;
    }
}

inline void add_u64(Fix& a, u64 v) {  // in units of the last limb
    u64 carry = v;
    for (int i = 0; i < a.n && carry != 0; ++i) {
        carry += a.w[i];
        a.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
}

// Truncated product; error below one unit of the last limb.
inline Fix mul(const Fix& a, const Fix& b) {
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
inline Fix mul_u64(const Fix& a, u64 v) {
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
inline void div_u32(Fix& a, u32 d) {
    u64 rem = 0;
    for (int i = a.n - 1; i >= 0; --i) {
        const u64 cur = (rem << 32) | a.w[i];
        a.w[i] = static_cast<u32>(cur / d);
        rem = cur % d;
    }
}

inline void shift_right(Fix& a, int s) {  // truncated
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

inline void shift_left(Fix& a, int s) {  // the caller keeps it within the integer limbs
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
inline Fix from_ratio(int n, u64 num, u64 den) {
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
inline double approx(const Fix& a) {
    double v = 0.0;
    const int frac = a.n - kInt;
    for (int i = a.n - 1; i >= 0 && i >= a.n - 5; --i) v += static_cast<double>(a.w[i]) * pow2(32 * (i - frac));
    return v;
}

struct SFix {
    bool neg = false;
    Fix mag;
};

inline SFix signed_add(const SFix& a, const SFix& b) {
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
inline double fix_round(const Fix& v, int scale) {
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
inline constexpr double kGuard = 1.0 + 0x1p-40;

// ln 2 = 2 atanh(1/3) = 2 sum 1 / ((2k + 1) 9^k 3), with its error bound.
struct Ln2 {
    Fix value;
    double err = 0.0;
};

inline Ln2 ln2_fix(int n) {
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
inline Bounded log_fix(double ax, const Ln2& ln2, int n) {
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
inline Bounded times_y(const Bounded& logx, double y, int n) {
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

inline Reduced reduce(const Bounded& z, double zd, const Ln2& ln2) {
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

inline Exp exp_fix(const Reduced& reduced, int n) {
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
inline bool rounds_alike(const Exp& e, int scale) {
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
    if (cmp(e.sum, bound) <= 0) return false;  // the interval reaches zero
    Fix lo = e.sum;
    sub_from(lo, bound);
    Fix hi = e.sum;
    add_to(hi, bound);
    const double a = fix_round(lo, scale);
    const double b = fix_round(hi, scale);
    return to_bits(a) == to_bits(b);
}

// ---------------------------------------------------------------------------
// Conversions for the other functions' accurate paths.

// x as a signed fixed-point value of n limbs, |x| < 2^(32 kInt - 1): exact,
// or truncated with an error below one unit of the last limb.
inline Bounded fix_from_double(int n, double x) {
    Bounded r;
    r.value.neg = x < 0.0;
    r.value.mag = fix_zero(n);
    const u64 b = to_bits(x);
    const int biased = static_cast<int>((b >> 52) & 0x7FF);
    const u64 m = (b & kFracMask) | (biased != 0 ? u64{1} << 52 : 0);
    const int e = (biased != 0 ? biased : 1) - 1075;  // |x| = m 2^e
    const int s = e + 32 * (n - kInt);                // m 2^s units of the last limb
    if (s >= 0) {
        add_u64(r.value.mag, m);
        shift_left(r.value.mag, s);
    } else if (s > -64) {
        add_u64(r.value.mag, m >> -s);
        r.err = (m & ((u64{1} << -s) - 1)) != 0 ? 1.0 : 0.0;
    } else {
        r.err = 1.0;
    }
    return r;
}

// A constant given as its integer limb and `count` fraction limbs (most
// significant first, truncated), cut to n limbs: error below one unit of the
// last limb (n - kInt <= count) plus the table's own truncation.
inline Fix fix_from_limbs(int n, const u32* limbs, int count) {
    Fix r = fix_zero(n);
    const int frac = n - kInt;
    r.w[frac] = limbs[0];
    for (int i = 1; i <= frac && i <= count; ++i) r.w[frac - i] = limbs[i];
    return r;
}

// Rounds the magnitude v (error bound err units of the last limb) times
// 2^scale if both ends of its error interval round alike: sets out (the best
// guess either way) and returns whether it is decided.
inline bool round_bounded(const Fix& v, double err, int scale, double& out) {
    if (is_zero(v)) {
        out = 0.0;
        return false;
    }
    out = fix_round(v, scale);
    return rounds_alike(Exp{v, err}, scale);
}

// a / b truncated (b > 0, the quotient below 2^(32 kInt)): binary long
// division of a 2^(32 (n - kInt)) by b, bit by bit. Error below one unit.
inline Fix fix_div(const Fix& a, const Fix& b) {
    const int n = a.n;
    const int frac = n - kInt;
    Fix q = fix_zero(n);
    u32 rem[kMaxLimbs + 1] = {};
    const int total = 32 * (n + frac);
    for (int bit = total - 1; bit >= 0; --bit) {
        // rem = 2 rem + the dividend's bit.
        u32 carry = 0;
        if (bit >= 32 * frac) {
            const int src = bit - 32 * frac;
            carry = (a.w[src / 32] >> (src % 32)) & 1;
        }
        for (int i = 0; i <= n; ++i) {
            const u32 top = rem[i] >> 31;
            rem[i] = (rem[i] << 1) | carry;
            carry = top;
        }
        // rem >= b: subtract and set the quotient's bit.
        bool ge = rem[n] != 0;
        if (!ge) {
            ge = true;
            for (int i = n - 1; i >= 0; --i) {
                if (rem[i] != b.w[i]) {
                    ge = rem[i] > b.w[i];
                    break;
                }
            }
        }
        if (ge) {
            u64 borrow = 0;
            for (int i = 0; i <= n; ++i) {
                const u64 d = u64{rem[i]} - (i < n ? b.w[i] : 0) - borrow;
                rem[i] = static_cast<u32>(d);
                borrow = (d >> 63) & 1;
            }
            if (bit < 32 * n) q.w[bit / 32] |= u32{1} << (bit % 32);
        }
    }
    return q;
}

}  // namespace velmora::math::fixed
