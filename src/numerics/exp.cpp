// Correctly rounded exp, exp2 and expm1 (round to nearest, ties to even, every
// double): Ziv's strategy, as CORE-MATH builds its functions. A fast path in
// double-double, Tang's table-driven exp of pow.cpp (exp_dd in
// double_double.hpp, relative error below 2^-71.9), is rounded when its error
// interval allows (the rounding test); the rare rest goes to the fixed-point
// accurate path of fixed_point.hpp at 192 bits and more, doubled until both
// ends of its error interval round alike. exp and expm1 of a nonzero double
// are transcendental (Lindemann), and 2^x for a non-integer x is irrational,
// so no result is a rounding boundary and the loop ends.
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
using fixed::kInt;
using fixed::kMaxLimbs;

// The fast paths' allowed relative errors: exp_dd's 2^-71.9 (plus 2^-85 from
// x ln 2 in double-double for exp2) with a margin.
constexpr double kExpError = kSlowTest ? 0x1p-24 : 0x1p-70;

// |x| < 2^-54: exp(x) and 2^x round to 1, expm1(x) to x.
constexpr u64 kTinyBits = 0x3C90000000000000ULL;

// ------------------------------------------------------------------ accurate path

// exp(z) 2^shift, z a fixed-point value with its error bound, at n limbs;
// returns whether the rounding is decided (out is the best guess either way).
bool exp_fix_eval(const Bounded& z, int n, int shift, double& out) {
    const fixed::Ln2 ln2 = fixed::ln2_fix(n);
    const double zd = z.value.neg ? -fixed::approx(z.value.mag) : fixed::approx(z.value.mag);
    const fixed::Reduced reduced = fixed::reduce(z, zd, ln2);
    const fixed::Exp e = fixed::exp_fix(reduced, n);
    const int scale = static_cast<int>(reduced.k) + shift;
    out = fixed::fix_round(e.sum, scale);
    return fixed::rounds_alike(e, scale);
}

// The precisions of the Ziv loop: 6 fraction limbs (192 bits), doubled up to
// the most the fixed-point numbers hold.
template <class Eval>
double ziv_loop(int first, Eval eval) {
    double out = 0.0;
    for (int frac = first;; frac *= 2) {
        if (frac > kMaxLimbs - kInt) frac = kMaxLimbs - kInt;
        if (eval(frac + kInt, out) || frac == kMaxLimbs - kInt) return out;
    }
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double exp_accurate(double x) {
    return ziv_loop(6, [x](int n, double& out) { return exp_fix_eval(fixed::fix_from_double(n, x), n, 0, out); });
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double exp2_accurate(double x) {
    return ziv_loop(6, [x](int n, double& out) {
        const fixed::Ln2 ln2 = fixed::ln2_fix(n);
        const Bounded z = fixed::times_y(Bounded{fixed::SFix{false, ln2.value}, ln2.err}, x, n);
        return exp_fix_eval(z, n, 0, out);
    });
}

// expm1(x) = exp(x) - 1 for |x| >= 2^-54 (the tiny ones are decided in the
// fast path): exp(z) is computed as 2^k e(r) with e(r) in [1, 2), and
// 2^k (e(r) - 2^-k) is the result; its sign is that of x.
bool expm1_fix_eval(double x, int n, double& out) {
    const fixed::Ln2 ln2 = fixed::ln2_fix(n);
    const Bounded z = fixed::fix_from_double(n, x);
    const double zd = x;
    const fixed::Reduced reduced = fixed::reduce(z, zd, ln2);
    const fixed::Exp e = fixed::exp_fix(reduced, n);
    const int k = static_cast<int>(reduced.k);
    const int frac_bits = 32 * (n - kInt);
    // 2^-k in fixed point: a bit at position frac_bits - k (k > frac_bits: far
    // below the error bound; k < -(32 kInt - 2) never happens, x >= -40 here).
    fixed::SFix one;
    one.mag = fixed::fix_zero(n);
    const int pos = frac_bits - k;
    if (pos >= 0 && pos < 32 * n) one.mag.w[pos / 32] = fixed::u32{1} << (pos % 32);
    const fixed::SFix sum{false, e.sum};
    fixed::SFix diff = one;
    diff.neg = true;
    diff = fixed::signed_add(sum, diff);
    const double err = e.err + 1.0;
    double mag = 0.0;
    const bool decided = fixed::round_bounded(diff.mag, err, k, mag);
    out = diff.neg ? -mag : mag;
    return decided;
}

#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
double expm1_accurate(double x) {
    // The result can be as small as 2^-54: bits for it beyond the 192.
    const int first = x < 0.0 && x > -1.0 ? 9 : 6;
    const double ax = std::fabs(x);
    const int extra = ax < 1.0 ? (-static_cast<int>((to_bits(ax) >> 52)) + 1023 + 31) / 32 : 0;
    return ziv_loop(first + extra, [x](int n, double& out) { return expm1_fix_eval(x, n, out); });
}

// ------------------------------------------------------------------ fast paths

template <bool kFma>
VELMORA_INLINE double exp_any(double x) {
    if ((to_bits(x) & ~kSignBit) < kTinyBits) return 1.0 + x;
    if (!(x < 709.79)) return x + HUGE_VAL;  // overflow, +inf, NaN
    if (x < -745.2) return 0.0;              // below half the least subnormal, -inf
    int k;
    const DD v = exp_dd<kFma>(DD{x, 0.0}, k);
    double out;
    if (round_scaled(v, k >> 8, 0, kExpError, out) == Fast::done) return out;
    return exp_accurate(x);
}

template <bool kFma>
VELMORA_INLINE double exp2_any(double x) {
    if ((to_bits(x) & ~kSignBit) < kTinyBits) return 1.0 + x;
    if (!(x < 1024.0)) return x + HUGE_VAL;  // overflow, +inf, NaN
    if (x < -1075.0) return 0.0;             // below half the least subnormal, -inf
    const double xi = x < 0.0 ? -((-x + kRoundInt) - kRoundInt) : (x + kRoundInt) - kRoundInt;
    if (xi == x) return fixed::round_to_double(1, static_cast<int>(x), false);  // 2^n, exact or rounded
    using elementary_tables::kLn2;
    DD z = two_prod<kFma>(x, kLn2.hi);
    z = fast_two_sum(z.hi, z.lo + x * kLn2.lo);
    int k;
    const DD v = exp_dd<kFma>(z, k);
    double out;
    if (round_scaled(v, k >> 8, 0, kExpError, out) == Fast::done) return out;
    return exp2_accurate(x);
}

template <bool kFma>
VELMORA_INLINE double expm1_any(double x) {
    if ((to_bits(x) & ~kSignBit) < kTinyBits) return x;  // x + x^2/2 rounds to x (and +-0 stays)
    if (!(x < 709.79)) return x + HUGE_VAL;              // overflow, +inf, NaN
    if (x < -40.0) return -1.0;                          // -1 + e^x, e^x < 2^-57: rounds to -1
    const Expm1 e = expm1_dd<kFma>(x, kSlowTest);
    const double aw = std::fabs(e.w.hi);
    const u64 sign = to_bits(e.w.hi) & kSignBit;
    double out;
    if (aw > 0x1p-60 &&
        round_scaled(DD{aw, sign != 0 ? -e.w.lo : e.w.lo}, e.scale, sign, e.err / aw, out) == Fast::done) {
        return out;
    }
    return expm1_accurate(x);
}

// ------------------------------------------------------------------ array form

// pow's table of 2^(i/256) as two arrays, high and low parts: the array form's
// first pass loads them with gathers, which take doubles, not pairs.
constexpr std::array<double, 256> exp_table_part(bool high) {
    std::array<double, 256> part{};
    for (std::size_t i = 0; i < 256; ++i) part[i] = high ? kExp[i].hi : kExp[i].lo;
    return part;
}
alignas(64) constexpr std::array<double, 256> kExpHi = exp_table_part(true);
alignas(64) constexpr std::array<double, 256> kExpLo = exp_table_part(false);

// exp_dd's operations, in the same order, on one element, then round_scaled's
// test for a normal result: the result's bits when `decided`. Written for the
// vectorizer: no branch, a 64-bit table index, the table as two arrays.
template <bool kFma>
VELMORA_INLINE double exp_lane(double x, bool& decided) {
    const double shifted = x * kInvStep + kRoundInt;
    const double kd = shifted - kRoundInt;
    const auto k = static_cast<std::int64_t>(to_bits(shifted) - to_bits(kRoundInt));
    const double rhi = exact_mul_add<kFma>(-kd, kStepHi, x);
    const DD r0 = two_sum(rhi, -(kd * kStepMid));
    const DD r = fast_two_sum(r0.hi, (r0.lo + 0.0) - kd * kStepLo);
    const double rh = r.hi;
    const double rl = r.lo;
    const DD sq = square(rh);
    const double r2 = rh * rh;
    const double cubic = (rh * r2) * ((0x1.5555555555555p-3 + 0x1.5555555555555p-5 * rh) +
                                      r2 * (0x1.1111111111111p-7 + 0x1.6c16c16c16c17p-10 * rh));
    const double rest = 0.5 * sq.hi + (((0.5 * sq.lo + rl) + rh * rl) + cubic);
    const std::int64_t j = k & 255;
    const double t_hi = kExpHi[j];
    const double t_lo = kExpLo[j];
    const DD tr = two_prod<kFma>(t_hi, rh);
    const DD s = fast_two_sum(t_hi, tr.hi);
    const DD v = fast_two_sum(s.hi, s.lo + (tr.lo + (t_hi * rest + (t_lo + t_lo * rh))));
    const double err = kExpError * v.hi;
    decided = (v.hi + (v.lo + err) == v.hi) & (v.hi + (v.lo - err) == v.hi);
    // A normal result: the scale 2^(k >> 8) goes into the exponent field.
    return from_bits(to_bits(v.hi) + (static_cast<u64>(k >> 8) << 52));
}

// The array form in two passes over blocks: exp_lane on every element, which
// the compiler runs several elements per instruction (this file is compiled
// with the vectorizer's dynamic cost model where the compiler is GCC), then
// exp_any one by one for the elements that pass leaves: arguments whose
// result may be subnormal, overflow or round to 1 (|x| >= 708, |x| < 2^-54,
// NaN), and undecided roundings; a block with none of them is copied out
// whole. The same bits as exp_any, element by element, in every copy (the
// AVX-512 one of VELMORA_WIDE_COPY runs eight elements per instruction).
template <bool kFma>
VELMORA_INLINE void exp_array(const double* x, double* out, std::size_t n) {
    constexpr std::size_t kBlock = 512;
    double fast[kBlock];
    std::uint64_t redo[kBlock];  // the width of a double: the vectorizer fills whole registers
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        const double* xb = x + start;
        std::uint64_t any_redo = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const double xi = xb[i];
            const u64 ax = to_bits(xi) & ~kSignBit;
            const bool plain = (ax >= kTinyBits) & (ax < 0x4086200000000000ULL);  // 2^-54 <= |x| < 708
            bool decided;
            fast[i] = exp_lane<kFma>(xi, decided);  // any x: the table index is masked
            redo[i] = static_cast<std::uint64_t>(!(plain & decided));
            any_redo |= redo[i];
        }
        if (any_redo == 0) {
            for (std::size_t i = 0; i < m; ++i) out[start + i] = fast[i];
            continue;
        }
        for (std::size_t i = 0; i < m; ++i) out[start + i] = redo[i] != 0 ? exp_any<kFma>(xb[i]) : fast[i];
    }
}

VELMORA_ELEMENTWISE(exp2)
VELMORA_ELEMENTWISE(expm1)

VELMORA_FMA_COPY(exp)
VELMORA_WIDE_COPY(exp)
VELMORA_FMA_COPY(exp2)
VELMORA_FMA_COPY(expm1)

}  // namespace

VELMORA_WIDE_ENTRY(exp)
VELMORA_ELEMENTARY_ENTRY(exp2)
VELMORA_ELEMENTARY_ENTRY(expm1)

}  // namespace velmora::math
