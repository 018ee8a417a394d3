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

#include "numerics/double_double.hpp"
#include "numerics/fixed_point.hpp"
#include "numerics/fpenv.hpp"
#include "numerics/ieee.hpp"
#include "platform/cpu.hpp"

namespace velmora::math {

namespace {

using namespace dd;
using namespace fixed;
using dd::from_bits;
using dd::i64;
using dd::kExpMask;
using dd::kFracMask;
using dd::pow2;
using dd::to_bits;
using dd::u32;
using dd::u64;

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
    int k;
    const DD v = exp_dd<kFma>(z, k);
    double out;
    if (round_scaled(v, k >> 8, sign, kFastError, out) == Fast::done) {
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
    // A public entry point (velmora/math.hpp): it computes in the IEEE default
    // environment whatever the caller set (a no-op inside the core's operations).
    const fpenv::DefaultEnvironment fp_env;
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
