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
// AVX2 and FMA, chosen at run time. A product's rounded value and its exact
// error are the same whichever way they are computed, so both copies carry
// the same bits through every step (detail::pow_portable is the other copy;
// the tests check both).
// Subnormal results are rounded once, from the unrounded value, on the
// subnormal grid. Results do not depend on the math library, only on IEEE
// double arithmetic in round-to-nearest without flush-to-zero.
#include "pow.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// The error-free transformations need every double operation rounded once, to
// double: no wider evaluation (x87), no value-changing optimisations.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "pow needs double arithmetic evaluated in double (FLT_EVAL_METHOD 0): on i686 build with -msse2 -mfpmath=sse"
#endif
#if defined(__FAST_MATH__)
#error "pow cannot be built with -ffast-math: it changes the results of the error-free transformations"
#endif

namespace velmora::math {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// The small helpers below are forced inline where the compiler allows it.
#if defined(__GNUC__)
#define VELMORA_POW_INLINE [[gnu::always_inline]] inline
#else
#define VELMORA_POW_INLINE inline
#endif

constexpr u64 kSignBit = 0x8000000000000000ULL;
constexpr u64 kExpMask = 0x7FF0000000000000ULL;
constexpr u64 kFracMask = 0x000FFFFFFFFFFFFFULL;

VELMORA_POW_INLINE double from_bits(u64 b) { return std::bit_cast<double>(b); }
VELMORA_POW_INLINE u64 to_bits(double d) { return std::bit_cast<u64>(d); }

// 2^e for -1022 <= e <= 1023, built from its bits.
double pow2(int e) { return from_bits(static_cast<u64>(e + 1023) << 52); }

// ---------------------------------------------------------------------------
// Double-double arithmetic (Dekker, Knuth).

struct DD {
    double hi;
    double lo;
};

// a + b = s + e exactly, |a| >= |b| (or a == 0).
VELMORA_POW_INLINE DD fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a + b = s + e exactly, any order of magnitude.
VELMORA_POW_INLINE DD two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b = p + e exactly (no overflow, no underflow of the low part). With
// kFma the low part comes from one fused multiply-add, otherwise from
// Veltkamp's splitting: both give the same p and the same e (e = ab - p
// exactly), so the choice changes no bit downstream.
template <bool kFma>
VELMORA_POW_INLINE DD two_prod(double a, double b) {
    const double p = a * b;
    if constexpr (kFma) {
#if defined(__GNUC__)
        return {p, __builtin_fma(a, b, -p)};
#else
        return {p, std::fma(a, b, -p)};
#endif
    } else {
        constexpr double kSplit = 134217729.0;  // 2^27 + 1, Veltkamp's splitter
        const double ca = kSplit * a;
        const double ah = ca - (ca - a);
        const double al = a - ah;
        const double cb = kSplit * b;
        const double bh = cb - (cb - b);
        const double bl = b - bh;
        return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
    }
}

// a * b + c where the product a * b is exact: a single rounding either way, so
// the fused multiply-add gives the same bits, one instruction and one step of
// latency sooner.
template <bool kFma>
VELMORA_POW_INLINE double exact_mul_add(double a, double b, double c) {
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
VELMORA_POW_INLINE DD square(double a) {
    const double ah = from_bits(to_bits(a) & ~u64{0x7FFFFFF});
    return {ah * ah, (a - ah) * (a + ah)};
}

// ---------------------------------------------------------------------------
// Tables (computed once at 300 bits with a multiple-precision library and
// written out as hexadecimal literals). The log reduction: x = 2^e m with
// m in [sqrt(2)/2, sqrt(2)), indexed by the top seven bits of the mantissa;
// kLogR1[i] approximates 1/m with nine bits (exactly 1 at both ends, so that
// log x near 1 carries no table term), leaving 1 + z with |z| < 2^-7; then
// kLogR2[j] ~ 1/(1 + j 2^-14), j = -80..175, a multiple of 2^-16, leaving
// |z2| < 2^-14.6. With these widths every product of the reduction is exact.
// The high parts of the log tables are multiples of 2^-42, like kLn2Hi, so
// that e ln 2 + log(1/r1) + log(1/r2) is exact in its high part.

// clang-format off
constexpr double kLogR1[] = {
    0x1.0000000000000p+0, 0x1.fa00000000000p-1, 0x1.f600000000000p-1, 0x1.f200000000000p-1,
    0x1.ef00000000000p-1, 0x1.eb00000000000p-1, 0x1.e700000000000p-1, 0x1.e400000000000p-1,
    0x1.e000000000000p-1, 0x1.dd00000000000p-1, 0x1.d900000000000p-1, 0x1.d600000000000p-1,
    0x1.d200000000000p-1, 0x1.cf00000000000p-1, 0x1.cc00000000000p-1, 0x1.c900000000000p-1,
    0x1.c600000000000p-1, 0x1.c200000000000p-1, 0x1.bf00000000000p-1, 0x1.bc00000000000p-1,
    0x1.b900000000000p-1, 0x1.b600000000000p-1, 0x1.b300000000000p-1, 0x1.b100000000000p-1,
    0x1.ae00000000000p-1, 0x1.ab00000000000p-1, 0x1.a800000000000p-1, 0x1.a500000000000p-1,
    0x1.a300000000000p-1, 0x1.a000000000000p-1, 0x1.9d00000000000p-1, 0x1.9b00000000000p-1,
    0x1.9800000000000p-1, 0x1.9600000000000p-1, 0x1.9300000000000p-1, 0x1.9100000000000p-1,
    0x1.8e00000000000p-1, 0x1.8c00000000000p-1, 0x1.8a00000000000p-1, 0x1.8700000000000p-1,
    0x1.8500000000000p-1, 0x1.8300000000000p-1, 0x1.8000000000000p-1, 0x1.7e00000000000p-1,
    0x1.7c00000000000p-1, 0x1.7a00000000000p-1, 0x1.7800000000000p-1, 0x1.7500000000000p-1,
    0x1.7300000000000p-1, 0x1.7100000000000p-1, 0x1.6f00000000000p-1, 0x1.6d00000000000p-1,
    0x1.6b00000000000p-1, 0x1.6900000000000p+0, 0x1.6700000000000p+0, 0x1.6500000000000p+0,
    0x1.6300000000000p+0, 0x1.6100000000000p+0, 0x1.5f00000000000p+0, 0x1.5e00000000000p+0,
    0x1.5c00000000000p+0, 0x1.5a00000000000p+0, 0x1.5800000000000p+0, 0x1.5600000000000p+0,
    0x1.5400000000000p+0, 0x1.5300000000000p+0, 0x1.5100000000000p+0, 0x1.4f00000000000p+0,
    0x1.4e00000000000p+0, 0x1.4c00000000000p+0, 0x1.4a00000000000p+0, 0x1.4900000000000p+0,
    0x1.4700000000000p+0, 0x1.4500000000000p+0, 0x1.4400000000000p+0, 0x1.4200000000000p+0,
    0x1.4000000000000p+0, 0x1.3f00000000000p+0, 0x1.3d00000000000p+0, 0x1.3c00000000000p+0,
    0x1.3a00000000000p+0, 0x1.3900000000000p+0, 0x1.3700000000000p+0, 0x1.3600000000000p+0,
    0x1.3400000000000p+0, 0x1.3300000000000p+0, 0x1.3200000000000p+0, 0x1.3000000000000p+0,
    0x1.2f00000000000p+0, 0x1.2d00000000000p+0, 0x1.2c00000000000p+0, 0x1.2b00000000000p+0,
    0x1.2900000000000p+0, 0x1.2800000000000p+0, 0x1.2700000000000p+0, 0x1.2500000000000p+0,
    0x1.2400000000000p+0, 0x1.2300000000000p+0, 0x1.2100000000000p+0, 0x1.2000000000000p+0,
    0x1.1f00000000000p+0, 0x1.1e00000000000p+0, 0x1.1c00000000000p+0, 0x1.1b00000000000p+0,
    0x1.1a00000000000p+0, 0x1.1900000000000p+0, 0x1.1700000000000p+0, 0x1.1600000000000p+0,
    0x1.1500000000000p+0, 0x1.1400000000000p+0, 0x1.1300000000000p+0, 0x1.1200000000000p+0,
    0x1.1000000000000p+0, 0x1.0f00000000000p+0, 0x1.0e00000000000p+0, 0x1.0d00000000000p+0,
    0x1.0c00000000000p+0, 0x1.0b00000000000p+0, 0x1.0a00000000000p+0, 0x1.0900000000000p+0,
    0x1.0800000000000p+0, 0x1.0700000000000p+0, 0x1.0600000000000p+0, 0x1.0500000000000p+0,
    0x1.0400000000000p+0, 0x1.0300000000000p+0, 0x1.0200000000000p+0, 0x1.0000000000000p+0,
};

// -log(kLogR1[i]): hi a multiple of 2^-42, lo the rest.
constexpr DD kLogT1[] = {
    {0x0.0p+0, 0x0.0p+0}, {0x1.82448a3880000p-7, 0x1.4554412c584e0p-44},
    {0x1.432a925980000p-6, 0x1.98139928637fep-47}, {0x1.c63d2ec150000p-6, -0x1.5439ce030a687p-44},
    {0x1.149e3e4008000p-5, -0x1.2b98a9a4168fdp-44}, {0x1.5715c4c040000p-5, -0x1.8888ddfc47628p-44},
    {0x1.9a187b5740000p-5, -0x1.0c22e4ec4d90dp-44}, {0x1.ccb73cddd8000p-5, 0x1.965c36e09f5fep-44},
    {0x1.08598b59e4000p-4, -0x1.7e5dd7009902cp-46}, {0x1.2207b5c784000p-4, 0x1.49d8cfc10c7bfp-44},
    {0x1.4485e03dbc000p-4, 0x1.fad46e8d26ab7p-44}, {0x1.5e95a4d978000p-4, 0x1.1cb7ce1d17171p-44},
    {0x1.8197e2f410000p-4, -0x1.c0fe460d20041p-44}, {0x1.9c0c32d4d4000p-4, -0x1.ab7c09e838668p-44},
    {0x1.b6ac88dad4000p-4, 0x1.b1bdff50225c7p-44}, {0x1.d179788218000p-4, 0x1.36433b5efbeedp-44},
    {0x1.ec739830a0000p-4, 0x1.11fcba80cdd10p-44}, {0x1.08598b59e4000p-3, -0x1.7e5dd7009902cp-45},
    {0x1.160c8024b2000p-3, 0x1.ec2d2a9009e3dp-45}, {0x1.23d712a49c000p-3, 0x1.00d238fd3df5cp-46},
    {0x1.31b994d3a4000p-3, 0x1.f098ee3a50810p-44}, {0x1.3fb45a5992000p-3, 0x1.19713c0cae559p-44},
    {0x1.4dc7b897bc000p-3, 0x1.c79b60ae1ff0fp-47}, {0x1.5737cc9018000p-3, 0x1.9baa7a6b887f6p-44},
    {0x1.6574ebe8c2000p-3, -0x1.98c1d34f0f462p-44}, {0x1.73cb9074fe000p-3, -0x1.d66a90d0005a6p-44},
    {0x1.823c16551a000p-3, 0x1.e0ddb9a631e83p-46}, {0x1.90c6db9fcc000p-3, -0x1.935f57718d7cap-46},
    {0x1.9a8778deba000p-3, 0x1.470fa3efec390p-44}, {0x1.a93ed3c8ae000p-3, -0x1.8724350562169p-45},
    {0x1.b811730b82000p-3, 0x1.e90683b9cd768p-46}, {0x1.c2028ab180000p-3, -0x1.92e0ee55c7ac6p-45},
    {0x1.d1037f2656000p-3, -0x1.84a7e75b6f6e4p-47}, {0x1.db13db0d48000p-3, 0x1.2806a847527e6p-44},
    {0x1.ea4449f04a000p-3, 0x1.5e91663732a36p-44}, {0x1.f474b134e0000p-3, -0x1.bae49f1df7b5ep-44},
    {0x1.01eae5626c000p-2, 0x1.a43dcfade85aep-44}, {0x1.07138604d6000p-2, -0x1.e76324e912b17p-44},
    {0x1.0c42d67616000p-2, 0x1.7188b163ceae9p-45}, {0x1.14167ef367000p-2, 0x1.e0c07824daaf5p-44},
    {0x1.1956d3b9bc000p-2, 0x1.7d2f73ad1aa14p-45}, {0x1.1e9e16788a000p-2, -0x1.82eaed3c8b65ep-44},
    {0x1.269621134e000p-2, -0x1.1b61f10522625p-44}, {0x1.2bef07cdc9000p-2, 0x1.a9cfa4a5004f4p-45},
    {0x1.314f1e1d36000p-2, -0x1.8e27ad3213cb8p-45}, {0x1.36b6776be1000p-2, 0x1.16ecdb0f177c8p-46},
    {0x1.3c25277333000p-2, 0x1.83b54b606bd5cp-46}, {0x1.44591e053a000p-2, -0x1.6e95892923d88p-47},
    {0x1.49da7f3bcc000p-2, 0x1.07b334daf4b9ap-44}, {0x1.4f637ebbaa000p-2, -0x1.fc158cb3124b9p-44},
    {0x1.54f431b7be000p-2, 0x1.a8954c0910952p-46}, {0x1.5a8cadbbee000p-2, -0x1.7c79b0af7ecf8p-48},
    {0x1.602d08af09000p-2, 0x1.ebe9176df3f65p-46}, {-0x1.5ff3070a79000p-2, -0x1.e9e439f105039p-45},
    {-0x1.5a42ab0f4d000p-2, 0x1.e63af2df7ba69p-50}, {-0x1.548a2c3add000p-2, -0x1.3167e63081cf7p-45},
    {-0x1.4ec9732600000p-2, -0x1.34d7aaf04d104p-45}, {-0x1.4900680401000p-2, 0x1.8bccffe1a0f8cp-44},
    {-0x1.432ef2a04f000p-2, 0x1.fb129931715adp-44}, {-0x1.404308686a000p-2, -0x1.f8ef43049f7d3p-44},
    {-0x1.3a64c55694000p-2, -0x1.7a71cbcd735d0p-44}, {-0x1.347dd9a988000p-2, 0x1.5594dd4c58092p-45},
    {-0x1.2e8e2bae12000p-2, 0x1.67b1e99b72bd8p-45}, {-0x1.2895a13de8000p-2, -0x1.a8d7ad24c13f0p-44},
    {-0x1.22941fbcf8000p-2, 0x1.a6976f5eb0963p-44}, {-0x1.1f8ff9e48a000p-2, -0x1.7946c040cbe77p-45},
    {-0x1.1980d2dd42000p-2, -0x1.b7b3a7a361c9ap-45}, {-0x1.136870293b000p-2, 0x1.d3e8499d67123p-44},
    {-0x1.1058bf9ae5000p-2, 0x1.4ab9d817d52cdp-44}, {-0x1.0a324e2739000p-2, -0x1.c6bee7ef4030ep-47},
    {-0x1.0402594b4d000p-2, -0x1.036b89ef42d7fp-48}, {-0x1.00e6c45ad5000p-2, -0x1.cc68d52e01203p-50},
    {-0x1.f550a564b8000p-3, 0x1.323e3a09202fep-45}, {-0x1.e8c0252aa6000p-3, 0x1.6805b80e8e6ffp-45},
    {-0x1.e27076e2b0000p-3, 0x1.a342c2af0003cp-44}, {-0x1.d5c216b4fc000p-3, 0x1.1ba91bbca681bp-45},
    {-0x1.c8ff7c79aa000p-3, 0x1.7794f689f8434p-45}, {-0x1.c2968558c2000p-3, 0x1.cfd73dee38a40p-45},
    {-0x1.b5b519e8fc000p-3, 0x1.4b722ec011f31p-44}, {-0x1.af3c94e80c000p-3, 0x1.a4e633fcd9066p-52},
    {-0x1.a23bc1fe2c000p-3, 0x1.539cd91dc9f0bp-44}, {-0x1.9bb362e7e0000p-3, 0x1.1f2a8a1ce0ffcp-45},
    {-0x1.8e928de886000p-3, -0x1.a8154b13d72d5p-44}, {-0x1.87fa06520c000p-3, -0x1.22120401202fcp-44},
    {-0x1.7ab890210e000p-3, 0x1.bdb9072534a58p-45}, {-0x1.740f8f5404000p-3, 0x1.0b66c99018aa1p-44},
    {-0x1.6d60fe719e000p-3, 0x1.bc6e557134767p-44}, {-0x1.5ff3070a7a000p-3, 0x1.8586f183bebf2p-44},
    {-0x1.59338d9982000p-3, -0x1.0ba68b7555d4ap-48}, {-0x1.4ba36f39a6000p-3, 0x1.4354bb3f219e5p-44},
    {-0x1.44d2b6ccb8000p-3, 0x1.70cc16135783cp-46}, {-0x1.3dfc2b0ecc000p-3, -0x1.8a72a62b8c13fp-45},
    {-0x1.303d718e48000p-3, 0x1.680b5ce3ecb05p-50}, {-0x1.29552f8200000p-3, 0x1.5b967f4471dfcp-44},
    {-0x1.2266f190a6000p-3, 0x1.4d20ab840e7f6p-45}, {-0x1.1478584674000p-3, -0x1.563451027c750p-46},
    {-0x1.0d77e7cd08000p-3, -0x1.cb2cd2ee2f482p-44}, {-0x1.0671512ca6000p-3, 0x1.a47579cdc0a3dp-45},
    {-0x1.f0a30c0118000p-4, 0x1.d599e83368e91p-44}, {-0x1.e27076e2b0000p-4, 0x1.a342c2af0003cp-45},
    {-0x1.d4313d66cc000p-4, 0x1.9454379135713p-45}, {-0x1.c5e548f5bc000p-4, -0x1.d0c57585fbe06p-46},
    {-0x1.a926d3a4ac000p-4, -0x1.563650bd22a9cp-44}, {-0x1.9ab4246204000p-4, 0x1.8a64826787061p-45},
    {-0x1.8c345d6318000p-4, -0x1.b20f5acb42a66p-44}, {-0x1.7da766d7b0000p-4, -0x1.2cc844480c89bp-44},
    {-0x1.60658a9374000p-4, -0x1.0c3b1dee9c4f8p-44}, {-0x1.51b073f060000p-4, -0x1.83f69278e686ap-44},
    {-0x1.42edcbea64000p-4, -0x1.bc0eeea7c9acdp-46}, {-0x1.341d7961bc000p-4, -0x1.1d09299837610p-44},
    {-0x1.253f62f0a0000p-4, -0x1.416f8fb69a701p-44}, {-0x1.16536eea38000p-4, 0x1.47c5e768fa309p-46},
    {-0x1.f0a30c0118000p-5, 0x1.d599e83368e91p-45}, {-0x1.d276b8adb0000p-5, -0x1.6a423c78a64b0p-46},
    {-0x1.b42dd71198000p-5, 0x1.c827ae5d6704cp-46}, {-0x1.95c830ec90000p-5, 0x1.c148297c5feb8p-45},
    {-0x1.77458f6330000p-5, 0x1.181dce586af09p-44}, {-0x1.58a5bafc90000p-5, 0x1.b2b739570ad39p-45},
    {-0x1.39e87b9fe8000p-5, -0x1.eafd480ad9015p-44}, {-0x1.1b0d989240000p-5, 0x1.3401e9ae889bbp-44},
    {-0x1.f829b0e780000p-6, -0x1.980267c7e09e4p-45}, {-0x1.b9fc027b00000p-6, 0x1.b9a010ae6922ap-44},
    {-0x1.7b91b07d60000p-6, 0x1.3b955b602ace4p-44}, {-0x1.3cea443470000p-6, 0x1.6a2c432d6a40bp-44},
    {-0x1.fc0a8b0fc0000p-7, -0x1.f1e7cf6d3a69cp-50}, {-0x1.7dc475f820000p-7, 0x1.eb1245b5da1f5p-44},
    {-0x1.fe02a6b100000p-8, -0x1.9e23f0dda40e4p-46}, {0x0.0p+0, 0x0.0p+0},
};

constexpr double kLogR2[] = {
    0x1.0142000000000p+0, 0x1.013e000000000p+0, 0x1.0139000000000p+0, 0x1.0135000000000p+0,
    0x1.0131000000000p+0, 0x1.012d000000000p+0, 0x1.0129000000000p+0, 0x1.0125000000000p+0,
    0x1.0121000000000p+0, 0x1.011d000000000p+0, 0x1.0119000000000p+0, 0x1.0115000000000p+0,
    0x1.0111000000000p+0, 0x1.010d000000000p+0, 0x1.0109000000000p+0, 0x1.0105000000000p+0,
    0x1.0101000000000p+0, 0x1.00fd000000000p+0, 0x1.00f9000000000p+0, 0x1.00f5000000000p+0,
    0x1.00f1000000000p+0, 0x1.00ed000000000p+0, 0x1.00e9000000000p+0, 0x1.00e5000000000p+0,
    0x1.00e1000000000p+0, 0x1.00dd000000000p+0, 0x1.00d9000000000p+0, 0x1.00d5000000000p+0,
    0x1.00d1000000000p+0, 0x1.00cd000000000p+0, 0x1.00c9000000000p+0, 0x1.00c5000000000p+0,
    0x1.00c1000000000p+0, 0x1.00bd000000000p+0, 0x1.00b9000000000p+0, 0x1.00b4000000000p+0,
    0x1.00b0000000000p+0, 0x1.00ac000000000p+0, 0x1.00a8000000000p+0, 0x1.00a4000000000p+0,
    0x1.00a0000000000p+0, 0x1.009c000000000p+0, 0x1.0098000000000p+0, 0x1.0094000000000p+0,
    0x1.0090000000000p+0, 0x1.008c000000000p+0, 0x1.0088000000000p+0, 0x1.0084000000000p+0,
    0x1.0080000000000p+0, 0x1.007c000000000p+0, 0x1.0078000000000p+0, 0x1.0074000000000p+0,
    0x1.0070000000000p+0, 0x1.006c000000000p+0, 0x1.0068000000000p+0, 0x1.0064000000000p+0,
    0x1.0060000000000p+0, 0x1.005c000000000p+0, 0x1.0058000000000p+0, 0x1.0054000000000p+0,
    0x1.0050000000000p+0, 0x1.004c000000000p+0, 0x1.0048000000000p+0, 0x1.0044000000000p+0,
    0x1.0040000000000p+0, 0x1.003c000000000p+0, 0x1.0038000000000p+0, 0x1.0034000000000p+0,
    0x1.0030000000000p+0, 0x1.002c000000000p+0, 0x1.0028000000000p+0, 0x1.0024000000000p+0,
    0x1.0020000000000p+0, 0x1.001c000000000p+0, 0x1.0018000000000p+0, 0x1.0014000000000p+0,
    0x1.0010000000000p+0, 0x1.000c000000000p+0, 0x1.0008000000000p+0, 0x1.0004000000000p+0,
    0x1.0000000000000p+0, 0x1.fff8000000000p-1, 0x1.fff0000000000p-1, 0x1.ffe8000000000p-1,
    0x1.ffe0000000000p-1, 0x1.ffd8000000000p-1, 0x1.ffd0000000000p-1, 0x1.ffc8000000000p-1,
    0x1.ffc0000000000p-1, 0x1.ffb8000000000p-1, 0x1.ffb0000000000p-1, 0x1.ffa8000000000p-1,
    0x1.ffa0000000000p-1, 0x1.ff98000000000p-1, 0x1.ff90000000000p-1, 0x1.ff88000000000p-1,
    0x1.ff80000000000p-1, 0x1.ff78000000000p-1, 0x1.ff70000000000p-1, 0x1.ff68000000000p-1,
    0x1.ff60000000000p-1, 0x1.ff58000000000p-1, 0x1.ff50000000000p-1, 0x1.ff48000000000p-1,
    0x1.ff40000000000p-1, 0x1.ff38000000000p-1, 0x1.ff30000000000p-1, 0x1.ff28000000000p-1,
    0x1.ff20000000000p-1, 0x1.ff18000000000p-1, 0x1.ff10000000000p-1, 0x1.ff08000000000p-1,
    0x1.ff00000000000p-1, 0x1.fef8000000000p-1, 0x1.fef0000000000p-1, 0x1.fee8000000000p-1,
    0x1.fee0000000000p-1, 0x1.fed8000000000p-1, 0x1.fed0000000000p-1, 0x1.fec8000000000p-1,
    0x1.fec0000000000p-1, 0x1.feb8000000000p-1, 0x1.feb0000000000p-1, 0x1.fea8000000000p-1,
    0x1.fea0000000000p-1, 0x1.fe98000000000p-1, 0x1.fe92000000000p-1, 0x1.fe8a000000000p-1,
    0x1.fe82000000000p-1, 0x1.fe7a000000000p-1, 0x1.fe72000000000p-1, 0x1.fe6a000000000p-1,
    0x1.fe62000000000p-1, 0x1.fe5a000000000p-1, 0x1.fe52000000000p-1, 0x1.fe4a000000000p-1,
    0x1.fe42000000000p-1, 0x1.fe3a000000000p-1, 0x1.fe32000000000p-1, 0x1.fe2a000000000p-1,
    0x1.fe22000000000p-1, 0x1.fe1a000000000p-1, 0x1.fe12000000000p-1, 0x1.fe0a000000000p-1,
    0x1.fe02000000000p-1, 0x1.fdfa000000000p-1, 0x1.fdf2000000000p-1, 0x1.fdea000000000p-1,
    0x1.fde2000000000p-1, 0x1.fdda000000000p-1, 0x1.fdd2000000000p-1, 0x1.fdca000000000p-1,
    0x1.fdc2000000000p-1, 0x1.fdba000000000p-1, 0x1.fdb2000000000p-1, 0x1.fdaa000000000p-1,
    0x1.fda2000000000p-1, 0x1.fd9a000000000p-1, 0x1.fd92000000000p-1, 0x1.fd8c000000000p-1,
    0x1.fd84000000000p-1, 0x1.fd7c000000000p-1, 0x1.fd74000000000p-1, 0x1.fd6c000000000p-1,
    0x1.fd64000000000p-1, 0x1.fd5c000000000p-1, 0x1.fd54000000000p-1, 0x1.fd4c000000000p-1,
    0x1.fd44000000000p-1, 0x1.fd3c000000000p-1, 0x1.fd34000000000p-1, 0x1.fd2c000000000p-1,
    0x1.fd24000000000p-1, 0x1.fd1c000000000p-1, 0x1.fd14000000000p-1, 0x1.fd0c000000000p-1,
    0x1.fd04000000000p-1, 0x1.fcfc000000000p-1, 0x1.fcf4000000000p-1, 0x1.fcec000000000p-1,
    0x1.fce4000000000p-1, 0x1.fcdc000000000p-1, 0x1.fcd6000000000p-1, 0x1.fcce000000000p-1,
    0x1.fcc6000000000p-1, 0x1.fcbe000000000p-1, 0x1.fcb6000000000p-1, 0x1.fcae000000000p-1,
    0x1.fca6000000000p-1, 0x1.fc9e000000000p-1, 0x1.fc96000000000p-1, 0x1.fc8e000000000p-1,
    0x1.fc86000000000p-1, 0x1.fc7e000000000p-1, 0x1.fc76000000000p-1, 0x1.fc6e000000000p-1,
    0x1.fc66000000000p-1, 0x1.fc5e000000000p-1, 0x1.fc56000000000p-1, 0x1.fc4e000000000p-1,
    0x1.fc46000000000p-1, 0x1.fc40000000000p-1, 0x1.fc38000000000p-1, 0x1.fc30000000000p-1,
    0x1.fc28000000000p-1, 0x1.fc20000000000p-1, 0x1.fc18000000000p-1, 0x1.fc10000000000p-1,
    0x1.fc08000000000p-1, 0x1.fc00000000000p-1, 0x1.fbf8000000000p-1, 0x1.fbf0000000000p-1,
    0x1.fbe8000000000p-1, 0x1.fbe0000000000p-1, 0x1.fbd8000000000p-1, 0x1.fbd0000000000p-1,
    0x1.fbc8000000000p-1, 0x1.fbc2000000000p-1, 0x1.fbba000000000p-1, 0x1.fbb2000000000p-1,
    0x1.fbaa000000000p-1, 0x1.fba2000000000p-1, 0x1.fb9a000000000p-1, 0x1.fb92000000000p-1,
    0x1.fb8a000000000p-1, 0x1.fb82000000000p-1, 0x1.fb7a000000000p-1, 0x1.fb72000000000p-1,
    0x1.fb6a000000000p-1, 0x1.fb62000000000p-1, 0x1.fb5a000000000p-1, 0x1.fb54000000000p-1,
    0x1.fb4c000000000p-1, 0x1.fb44000000000p-1, 0x1.fb3c000000000p-1, 0x1.fb34000000000p-1,
    0x1.fb2c000000000p-1, 0x1.fb24000000000p-1, 0x1.fb1c000000000p-1, 0x1.fb14000000000p-1,
    0x1.fb0c000000000p-1, 0x1.fb04000000000p-1, 0x1.fafc000000000p-1, 0x1.faf4000000000p-1,
    0x1.faee000000000p-1, 0x1.fae6000000000p-1, 0x1.fade000000000p-1, 0x1.fad6000000000p-1,
    0x1.face000000000p-1, 0x1.fac6000000000p-1, 0x1.fabe000000000p-1, 0x1.fab6000000000p-1,
    0x1.faae000000000p-1, 0x1.faa6000000000p-1, 0x1.fa9e000000000p-1, 0x1.fa96000000000p-1,
};

// -log(kLogR2[j]): hi a multiple of 2^-42, lo the rest.
constexpr DD kLogT2[] = {
    {-0x1.4136273000000p-8, -0x1.c74ca01bd5428p-44}, {-0x1.3d3b20f7c0000p-8, -0x1.d7b68e47f4542p-44},
    {-0x1.384142e900000p-8, 0x1.81f2c68f480f6p-48}, {-0x1.34461908c0000p-8, -0x1.883b8ded4398ep-44},
    {-0x1.304adf4f00000p-8, -0x1.a14345eda85a5p-45}, {-0x1.2c4f95bb00000p-8, -0x1.dd969349f8be5p-44},
    {-0x1.28543c4c80000p-8, -0x1.967f476d84b1bp-45}, {-0x1.2458d302c0000p-8, -0x1.b563d76a1cd59p-44},
    {-0x1.205d59dd80000p-8, -0x1.6ed7d420beb98p-45}, {-0x1.1c61d0dc00000p-8, -0x1.ec6249f7681fcp-44},
    {-0x1.186637fe00000p-8, -0x1.6ef31230433d9p-44}, {-0x1.146a8f4300000p-8, 0x1.4d27f69f466f5p-45},
    {-0x1.106ed6aa40000p-8, 0x1.d21bdc6e1101bp-47}, {-0x1.0c730e3380000p-8, 0x1.328a706a2b295p-44},
    {-0x1.087735de00000p-8, -0x1.1393730090af6p-45}, {-0x1.047b4da980000p-8, -0x1.138d24fb557f2p-44},
    {-0x1.007f559580000p-8, -0x1.066afca871bd0p-45}, {-0x1.f9069b4300000p-9, 0x1.0f260a85dda14p-44},
    {-0x1.f10e6b9980000p-9, -0x1.d0cce070cfdabp-46}, {-0x1.e9161c2e00000p-9, -0x1.249b6bc70b2a5p-44},
    {-0x1.e11dacff80000p-9, -0x1.190e2801d5482p-44}, {-0x1.d9251e0d00000p-9, -0x1.a0a1c1abb9661p-46},
    {-0x1.d12c6f5580000p-9, 0x1.afaea257ea88fp-45}, {-0x1.c933a0d780000p-9, -0x1.6eeead5deb548p-44},
    {-0x1.c13ab29300000p-9, 0x1.5c08ded8c7484p-45}, {-0x1.b941a48600000p-9, -0x1.cce3a30a7d538p-45},
    {-0x1.b14876b080000p-9, 0x1.beeac81da47e0p-44}, {-0x1.a94f291080000p-9, 0x1.136a57d87a5d8p-45},
    {-0x1.a155bba580000p-9, -0x1.3431f2a9e79f5p-45}, {-0x1.995c2e6e80000p-9, -0x1.c02737cd0fff7p-44},
    {-0x1.9162816b00000p-9, 0x1.0441a958a784ap-44}, {-0x1.8968b49900000p-9, -0x1.7f2138acd62b4p-46},
    {-0x1.816ec7f800000p-9, -0x1.fed041d3c86fep-44}, {-0x1.7974bb8780000p-9, 0x1.4fd8598f89b1cp-48},
    {-0x1.717a8f4600000p-9, 0x1.c9d39ff39c41ap-44}, {-0x1.6781ab3480000p-9, 0x1.bbcda5b8d184ap-44},
    {-0x1.5f87375900000p-9, 0x1.9bcb0d83c15d3p-44}, {-0x1.578ca3a900000p-9, -0x1.1a7b4381dfb12p-44},
    {-0x1.4f91f02480000p-9, 0x1.88c0c72039866p-44}, {-0x1.47971cc980000p-9, 0x1.75a4419184369p-44},
    {-0x1.3f9c299700000p-9, -0x1.634cba6b20f21p-44}, {-0x1.37a1168d00000p-9, 0x1.dda1f0ea83af4p-45},
    {-0x1.2fa5e3a980000p-9, 0x1.74fe43cb954c5p-46}, {-0x1.27aa90ec00000p-9, 0x1.b340ba61c29b4p-45},
    {-0x1.1faf1e5300000p-9, -0x1.aa0c375cbef70p-44}, {-0x1.17b38bde80000p-9, 0x1.8932c3fb1bf38p-45},
    {-0x1.0fb7d98c80000p-9, 0x1.84fe121d0e88bp-48}, {-0x1.07bc075c80000p-9, 0x1.10d4b44026078p-46},
    {-0x1.ff802a9b00000p-10, 0x1.3bc661d61c5ebp-44}, {-0x1.ef8806bc00000p-10, -0x1.0d20297fc86ebp-44},
    {-0x1.df8fa31c00000p-10, 0x1.5dbd2309adc1dp-44}, {-0x1.cf96ffb700000p-10, 0x1.c3e499391f93dp-46},
    {-0x1.bf9e1c8c00000p-10, 0x1.0c705fe06cc11p-47}, {-0x1.afa4f99900000p-10, 0x1.93554a1610bacp-46},
    {-0x1.9fab96dc00000p-10, 0x1.3087d114647a9p-44}, {-0x1.8fb1f45200000p-10, -0x1.8542428338a43p-44},
    {-0x1.7fb811fb00000p-10, 0x1.cf75918649127p-47}, {-0x1.6fbdefd300000p-10, -0x1.9b0e4bcb5c337p-44},
    {-0x1.5fc38dda00000p-10, 0x1.e5fa7226805d0p-45}, {-0x1.4fc8ec0c00000p-10, -0x1.22c699660fa02p-47},
    {-0x1.3fce0a6800000p-10, -0x1.d2361027199cdp-45}, {-0x1.2fd2e8ec00000p-10, -0x1.62f47ac21e68cp-44},
    {-0x1.1fd7879600000p-10, -0x1.9930b7fbdb689p-44}, {-0x1.0fdbe66400000p-10, -0x1.92bbbe2faab95p-44},
    {-0x1.ffc00aa800000p-11, -0x1.5621f7809a0a3p-44}, {-0x1.dfc7c8c800000p-11, -0x1.d320679c162a8p-45},
    {-0x1.bfcf072400000p-11, -0x1.4b4e8aeda695ap-46}, {-0x1.9fd5c5b800000p-11, 0x1.a298c92256c1dp-46},
    {-0x1.7fdc048000000p-11, 0x1.43cf6dfd2e2bfp-44}, {-0x1.5fe1c37600000p-11, -0x1.c6061ab6c51d7p-44},
    {-0x1.3fe7029a00000p-11, -0x1.7251b59543a06p-45}, {-0x1.1febc1e600000p-11, 0x1.99e1e39a8276ap-46},
    {-0x1.ffe002ac00000p-12, 0x1.954eef9987527p-44}, {-0x1.bfe781c800000p-12, -0x1.2fd49d625df1ep-44},
    {-0x1.7fee012000000p-12, 0x1.43e7b5190c28bp-48}, {-0x1.3ff380a800000p-12, 0x1.5f18b91f80d1bp-44},
    {-0x1.fff000a800000p-13, -0x1.51558885de027p-44}, {-0x1.7ff7004800000p-13, 0x1.43f3da1314b81p-52},
    {-0x1.fff8003000000p-14, 0x1.559553bbc6662p-44}, {-0x1.fffc000000000p-15, -0x1.5551556221f78p-44},
    {0x0.0p+0, 0x0.0p+0}, {0x1.0002000000000p-14, 0x1.55595562224cdp-44},
    {0x1.0004001800000p-13, -0x1.551553bbb110cp-44}, {0x1.8009004800000p-13, 0x1.440c26dfeb485p-52},
    {0x1.0008005400000p-12, 0x1.5955888b3357cp-44}, {0x1.400c80a800000p-12, -0x1.4b90b90b287c4p-44},
    {0x1.8012012000000p-12, 0x1.44184eb2f3ddcp-48}, {0x1.c01881c800000p-12, 0x1.7adc9dfb8e489p-44},
    {0x1.0010015600000p-11, -0x1.154eee4431f92p-44}, {0x1.201441e600000p-11, 0x1.9a3e273569b27p-46},
    {0x1.4019029a00000p-11, 0x1.f1a8dfe0b73d6p-44}, {0x1.601e437800000p-11, -0x1.c1c7711a09689p-46},
    {0x1.8024048000000p-11, 0x1.4430a132d23aap-44}, {0x1.a02a45ba00000p-11, -0x1.d83c337759314p-45},
    {0x1.c031072600000p-11, 0x1.0353c907805aap-44}, {0x1.e03848cc00000p-11, -0x1.d0cf2484cf0f6p-45},
    {0x1.0020055600000p-10, 0x1.56224cd5f35f8p-44}, {0x1.1024266700000p-10, -0x1.d9de385973918p-47},
    {0x1.2028879a00000p-10, -0x1.964e9b055a541p-44}, {0x1.302d28f000000p-10, 0x1.4b7d6a0bd68f5p-44},
    {0x1.40320a6d00000p-10, 0x1.c4713663e7ed1p-46}, {0x1.50372c1200000p-10, -0x1.e1d789877d24dp-48},
    {0x1.603c8de100000p-10, -0x1.69ebe193def6ep-46}, {0x1.70422fdc00000p-10, -0x1.df361a0a54434p-47},
    {0x1.8048120500000p-10, 0x1.1854673e7586fp-46}, {0x1.904e345e00000p-10, 0x1.344f1c4737156p-44},
    {0x1.a05496ea00000p-10, -0x1.6801add98ca8ep-44}, {0x1.b05b39a900000p-10, 0x1.eae980051767ap-46},
    {0x1.c0621c9f00000p-10, -0x1.198478f558679p-44}, {0x1.d0693fcc00000p-10, 0x1.e59aab211254bp-44},
    {0x1.e070a33400000p-10, 0x1.82d158db75490p-44}, {0x1.f07846d800000p-10, 0x1.c939cb96a315bp-44},
    {0x1.0040155d80000p-9, -0x1.3bb10c7cc7089p-44}, {0x1.0844276e80000p-9, 0x1.ffb1eecffd44ap-46},
    {0x1.104859a100000p-9, -0x1.ef625fa678d6ap-45}, {0x1.184cabf580000p-9, -0x1.95ecdc0e54698p-44},
    {0x1.20511e6d00000p-9, -0x1.4dc888e8fda97p-44}, {0x1.2855b10880000p-9, -0x1.1e5632e81b485p-48},
    {0x1.305a63c980000p-9, -0x1.d483be78fec6ep-44}, {0x1.385f36b000000p-9, 0x1.787cf0dfd1a0ap-44},
    {0x1.406429be00000p-9, 0x1.e39e1bd84dd2ep-44}, {0x1.48693cf480000p-9, -0x1.087bc259ce9a4p-45},
    {0x1.506e705400000p-9, -0x1.afd3b8543fce2p-44}, {0x1.5873c3dd80000p-9, -0x1.8f7f2436226e2p-44},
    {0x1.6079379200000p-9, -0x1.33ae1cb508706p-48}, {0x1.687ecb7300000p-9, -0x1.2aa0aa58d21e2p-44},
    {0x1.6e830f7900000p-9, 0x1.99ff509df63b8p-45}, {0x1.7688dba980000p-9, 0x1.9bca499b4b081p-44},
    {0x1.7e8ec80980000p-9, -0x1.fa0770d259583p-44}, {0x1.8694d49900000p-9, -0x1.e2a33c320ff1dp-44},
    {0x1.8e9b015900000p-9, 0x1.f42a52dda2e5ep-44}, {0x1.96a14e4b80000p-9, 0x1.9cf5ce6ea5f6fp-44},
    {0x1.9ea7bb7100000p-9, 0x1.2ab4f55a96d59p-44}, {0x1.a6ae48ca80000p-9, 0x1.617d72b51f8c7p-45},
    {0x1.aeb4f65900000p-9, 0x1.0b2d147d9f8aep-46}, {0x1.b6bbc41d80000p-9, -0x1.617fb2b24e6fdp-49},
    {0x1.bec2b21900000p-9, -0x1.2262fecb264a9p-47}, {0x1.c6c9c04c80000p-9, 0x1.7cc31048d27dep-49},
    {0x1.ced0eeb900000p-9, 0x1.35916e1294674p-45}, {0x1.d6d83d5f80000p-9, 0x1.9dfa1ebfa9999p-44},
    {0x1.dedfac4180000p-9, -0x1.a90b5f86a047bp-45}, {0x1.e6e73b5f00000p-9, 0x1.59aaafc688d43p-44},
    {0x1.eeeeeaba00000p-9, 0x1.fa705b72a74f2p-47}, {0x1.f6f6ba5300000p-9, -0x1.8eebda690e990p-49},
    {0x1.fefeaa2b00000p-9, 0x1.1bc049fdc0ac0p-45}, {0x1.03835d21c0000p-8, -0x1.d9c438fbf0fdbp-44},
    {0x1.0787754e40000p-8, 0x1.a9c8733724313p-45}, {0x1.0b8b9d9c00000p-8, 0x1.65076f0680fc5p-45},
    {0x1.0f8fd60b40000p-8, 0x1.d82609f66de50p-44}, {0x1.13941e9cc0000p-8, 0x1.7ce23b3568a62p-46},
    {0x1.17987750c0000p-8, 0x1.8628fa746ea75p-46}, {0x1.1b9ce027c0000p-8, 0x1.f94bb2d804a2bp-44},
    {0x1.1fa1592280000p-8, 0x1.410f2bee839d6p-44}, {0x1.23a5e24180000p-8, -0x1.ac37688f81065p-44},
    {0x1.27aa7b84c0000p-8, 0x1.4ccd962f2ba08p-44}, {0x1.2baf24ed80000p-8, -0x1.b82a7da0a1162p-44},
    {0x1.2fb3de7b80000p-8, 0x1.60f975bc5bc27p-44}, {0x1.33b8a83000000p-8, -0x1.4b4bb054e4e49p-44},
    {0x1.37bd820b00000p-8, -0x1.a01d44a1f04dfp-44}, {0x1.3ac13008c0000p-8, 0x1.967a9ac77abdep-45},
    {0x1.3ec62628c0000p-8, -0x1.e9f0cef08b383p-44}, {0x1.42cb2c7080000p-8, 0x1.357e4967aff25p-49},
    {0x1.46d042e100000p-8, -0x1.3ba0d0bd2aa40p-44}, {0x1.4ad5697a80000p-8, -0x1.9b2990e014562p-44},
    {0x1.4edaa03d80000p-8, -0x1.ebbdaf9ea9f1dp-45}, {0x1.52dfe72a80000p-8, 0x1.a7618c1d7dc33p-45},
    {0x1.56e53e4240000p-8, -0x1.ea750392b58a5p-48}, {0x1.5aeaa58500000p-8, 0x1.4d39380262c9ap-46},
    {0x1.5ef01cf380000p-8, -0x1.b5d6eed8d102fp-44}, {0x1.62f5a48dc0000p-8, 0x1.e6e2779227a9cp-44},
    {0x1.66fb3c5500000p-8, -0x1.6a53d8a2212b5p-45}, {0x1.6b00e44940000p-8, -0x1.683e6dd5442ddp-44},
    {0x1.6f069c6b00000p-8, -0x1.03b3fe30c6099p-48}, {0x1.730c64bb00000p-8, -0x1.153cdd9bd9f3cp-45},
    {0x1.77123d3980000p-8, 0x1.4b7c25d70c0a1p-44}, {0x1.7b1825e740000p-8, 0x1.955ad16522f1bp-44},
    {0x1.7f1e1ec4c0000p-8, 0x1.da9881391b7d2p-46}, {0x1.832427d280000p-8, -0x1.ec9721b619653p-44},
    {0x1.872a4110c0000p-8, -0x1.6fefe37dbe674p-44}, {0x1.8b306a8040000p-8, -0x1.ee94c83dcab5fp-44},
    {0x1.8f36a42140000p-8, 0x1.7957bd470d7f6p-45}, {0x1.933cedf4c0000p-8, -0x1.4899e84257513p-44},
    {0x1.9641aff480000p-8, -0x1.7327dfa4d42d1p-45}, {0x1.9a48162100000p-8, -0x1.5830e4381b6b2p-44},
    {0x1.9e4e8c8100000p-8, -0x1.f00f608743ffcp-47}, {0x1.a255131540000p-8, -0x1.4401ffb53371ap-44},
    {0x1.a65ba9de00000p-8, -0x1.0b26886b80f1ep-46}, {0x1.aa6250dc00000p-8, -0x1.128edaa3c2ac3p-44},
    {0x1.ae69080f80000p-8, 0x1.d36b4451c1901p-46}, {0x1.b26fcf7940000p-8, 0x1.f0098daaba10fp-46},
    {0x1.b676a719c0000p-8, -0x1.a84d2630c01c6p-45}, {0x1.ba7d8ef140000p-8, 0x1.5b6824e64957cp-45},
    {0x1.be84870080000p-8, 0x1.2b49138856664p-44}, {0x1.c28b8f4800000p-8, 0x1.9d63a0d40ecdep-45},
    {0x1.c692a7c840000p-8, -0x1.ecad7d420d360p-47}, {0x1.ca99d081c0000p-8, -0x1.ceaeb83cd0dcep-44},
    {0x1.cea10974c0000p-8, 0x1.1aa07a18c3200p-46}, {0x1.d2a852a240000p-8, -0x1.d1ed09e6cf9afp-44},
    {0x1.d6afac0a40000p-8, 0x1.398afca2152d4p-48}, {0x1.dab715adc0000p-8, -0x1.dc5d0d0c15880p-44},
    {0x1.debe8f8cc0000p-8, 0x1.15fc666ca1b1cp-45}, {0x1.e1c4359bc0000p-8, -0x1.23057da9224ffp-44},
    {0x1.e5cbcbe4c0000p-8, -0x1.75e74ba417901p-44}, {0x1.e9d3726ac0000p-8, 0x1.0bb7c17e46fa0p-44},
    {0x1.eddb292ec0000p-8, -0x1.6fe92d35a480ap-44}, {0x1.f1e2f030c0000p-8, -0x1.745009bc9fa6ep-45},
    {0x1.f5eac77180000p-8, -0x1.47ff85149a865p-45}, {0x1.f9f2aef180000p-8, -0x1.fc10d9fa24caap-45},
    {0x1.fdfaa6b140000p-8, -0x1.98770e7341672p-44}, {0x1.0101575880000p-7, 0x1.bce251998b506p-44},
    {0x1.03056378e0000p-7, 0x1.3294b4af732e2p-44}, {0x1.050977b9e0000p-7, 0x1.f3285722fe7bcp-45},
    {0x1.070d941bc0000p-7, 0x1.4337dc7d4fbcap-44}, {0x1.0911b89ee0000p-7, -0x1.bec5f696b8805p-44},
    {0x1.0b15e54340000p-7, 0x1.2dc0b219a9d93p-47}, {0x1.0d1a1a0960000p-7, -0x1.b99ae1a10a969p-45},
    {0x1.0f1e56f160000p-7, -0x1.26e5a26e9c239p-45}, {0x1.10a189f5c0000p-7, 0x1.98626196a1483p-45},
    {0x1.12a5d519c0000p-7, 0x1.5f2752a5fd841p-48}, {0x1.14aa286060000p-7, -0x1.8cf4880b08718p-45},
    {0x1.16ae83c9e0000p-7, -0x1.94bd1a3f3002cp-44}, {0x1.18b2e75660000p-7, 0x1.dfe51f2dca7a3p-44},
    {0x1.1ab7530660000p-7, 0x1.cc8ae75f96142p-44}, {0x1.1cbbc6da20000p-7, -0x1.9949e9daecddcp-44},
    {0x1.1ec042d1a0000p-7, -0x1.bb41dbeb18469p-48}, {0x1.20c4c6ed60000p-7, -0x1.846b185089299p-44},
    {0x1.22c9532d80000p-7, -0x1.9cc2d218af6c8p-44}, {0x1.24cde79240000p-7, -0x1.6d5e8eeebff6bp-47},
    {0x1.26d2841c00000p-7, -0x1.ff664cbf7bb9ep-45}, {0x1.28d728cae0000p-7, 0x1.27ecff76604a2p-47},
    {0x1.2adbd59f40000p-7, -0x1.0ebf15a36e787p-45}, {0x1.2c5f5c9740000p-7, -0x1.8f9721edcdfa5p-45},
    {0x1.2e6417adc0000p-7, -0x1.b31485e90c0fdp-45}, {0x1.3068daea60000p-7, -0x1.fb62fcf4a229bp-48},
    {0x1.326da64d60000p-7, 0x1.9f6005ad881d6p-44}, {0x1.347279d720000p-7, 0x1.3b96ba3e9db1dp-45},
    {0x1.36775587c0000p-7, 0x1.16027ed551c3ap-44}, {0x1.387c395fa0000p-7, -0x1.7a407bcaf023cp-45},
    {0x1.3a81255ee0000p-7, -0x1.40bd990046ef7p-45}, {0x1.3c861985c0000p-7, 0x1.a7e89b26f2a93p-44},
    {0x1.3e8b15d4c0000p-7, -0x1.a8447cf297d81p-44}, {0x1.40901a4bc0000p-7, 0x1.ab833d589790fp-44},
    {0x1.429526eb60000p-7, -0x1.ff3155e26baeep-48}, {0x1.449a3bb3a0000p-7, 0x1.3289804343cd6p-44},
    {0x1.461e10a4c0000p-7, 0x1.4458742b8e318p-46}, {0x1.482333b4e0000p-7, 0x1.ec65f41585e44p-44},
    {0x1.4a285eee80000p-7, 0x1.4ff24aa653566p-44}, {0x1.4c2d9251e0000p-7, -0x1.459d53f1c6bf6p-44},
    {0x1.4e32cddf20000p-7, -0x1.953d69adc0a95p-44}, {0x1.5038119680000p-7, 0x1.410300f648a20p-45},
    {0x1.523d5d7860000p-7, 0x1.9b72e0e57a228p-44}, {0x1.5442b18500000p-7, 0x1.9bce339241c07p-44},
    {0x1.56480dbca0000p-7, 0x1.c45e00f00d12fp-45}, {0x1.584d721f80000p-7, -0x1.41ac78ae1aa3ap-46},
    {0x1.5a52deade0000p-7, -0x1.ba9c758174ba2p-44}, {0x1.5c585367e0000p-7, 0x1.cac5987210822p-45},
};

// 2^(i/256) as (hi, lo).
constexpr DD kExp[] = {
    {0x1.0000000000000p+0, 0x0.0p+0}, {0x1.00b1afa5abcbfp+0, -0x1.4f6b2a7609f71p-55},
    {0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54}, {0x1.02168143b0281p+0, -0x1.2bf310fc54eb6p-55},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56}, {0x1.037d42e11bbccp+0, 0x1.56811eeade11ap-57},
    {0x1.04315e86e7f85p+0, -0x1.0a31c1977c96ep-54}, {0x1.04e5f72f654b1p+0, 0x1.4c3793aa0d08dp-55},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55}, {0x1.0650a0e3c1f89p+0, -0x1.5cb7b5799c397p-54},
    {0x1.0706b29ddf6dep+0, -0x1.c91dfe2b13c27p-55}, {0x1.07bd42b72a836p+0, 0x1.3233454458700p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57}, {0x1.092bdf66607e0p+0, -0x1.68063800a3fd1p-54},
    {0x1.09e3ecac6f383p+0, 0x1.1487818316136p-54}, {0x1.0a9c79b1f3919p+0, 0x1.5d16c873d1d38p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54}, {0x1.0c0f145e46c85p+0, 0x1.4f98906d21cefp-54},
    {0x1.0cc922b7247f7p+0, 0x1.01edc16e24f71p-54}, {0x1.0d83b23395decp+0, -0x1.bc14de43f316ap-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59}, {0x1.0efa55fdfa9c5p+0, -0x1.49db9bc54021bp-54},
    {0x1.0fb66affed31bp+0, -0x1.b9bedc44ebd7bp-57}, {0x1.1073028d7233ep+0, 0x1.d46eb1692fdd5p-55},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54}, {0x1.11edbab5e2ab6p+0, -0x1.ca454f703fb72p-54},
    {0x1.12abdc06c31ccp+0, -0x1.1b514b36ca5c7p-58}, {0x1.136a814f204abp+0, -0x1.7108fba48dcf0p-57},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54}, {0x1.14e95934f312ep+0, -0x1.b91e839bf44abp-55},
    {0x1.15a98c8a58e51p+0, 0x1.2406ab9eeab0ap-55}, {0x1.166a45471c3c2p+0, 0x1.8f23b82ea1a32p-58},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55}, {0x1.17ed48695bbc0p+0, 0x1.09e3fe2ac5a64p-56},
    {0x1.18af9388c8deap+0, -0x1.11023d1970f6cp-54}, {0x1.1972658375d2fp+0, 0x1.4aadd85f17e08p-54},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55}, {0x1.1af99f8138a1cp+0, 0x1.7bf85a4b69280p-54},
    {0x1.1bbe084045cd4p+0, -0x1.95386352ef607p-54}, {0x1.1c82f95281c6bp+0, 0x1.009778010f8c9p-54},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54}, {0x1.1e0e75eb44027p+0, -0x1.6fdd8088cb6dep-54},
    {0x1.1ed5022fcd91dp+0, -0x1.1df98027bb78cp-54}, {0x1.1f9c18438ce4dp+0, -0x1.bf524a097af5cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55}, {0x1.212be3578a819p+0, 0x1.3592d2cfcaac9p-54},
    {0x1.21f49917ddc96p+0, 0x1.2a97e9494a5eep-55}, {0x1.22bdda27912d1p+0, 0x1.d34fb5577d69fp-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54}, {0x1.2451ffb82140ap+0, 0x1.acfcc911ca996p-55},
    {0x1.251ce4fb2a63fp+0, 0x1.ac155bef4f4a4p-55}, {0x1.25e85711ece75p+0, 0x1.3e1a24ac31b2cp-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55}, {0x1.2780e341ddf29p+0, 0x1.e067c05f9e76cp-54},
    {0x1.284dfe1f56381p+0, -0x1.a4c3a8c3f0d7ep-54}, {0x1.291ba7591bb70p+0, -0x1.2cc7228401cbdp-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55}, {0x1.2ab8a66d10f13p+0, -0x1.95743191690a7p-54},
    {0x1.2b87fd0dad990p+0, -0x1.10adcd6381aa4p-59}, {0x1.2c57e39771b2fp+0, -0x1.50145a6eb5124p-54},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54}, {0x1.2df961f641589p+0, 0x1.d16cffbbce198p-54},
    {0x1.2ecafa93e2f56p+0, 0x1.1ca0f45d52383p-56}, {0x1.2f9d24abd886bp+0, -0x1.53c55532bda93p-57},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55}, {0x1.31432edeeb2fdp+0, 0x1.959a3f3f3fcd1p-55},
    {0x1.32170fc4cd831p+0, 0x1.a9ce78e18047cp-55}, {0x1.32eb83ba8ea32p+0, -0x1.c45e83cb4f318p-54},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54}, {0x1.3496266e3fa2dp+0, -0x1.35a75930881a4p-55},
    {0x1.356c55f929ff1p+0, -0x1.b5cee5c4e4628p-55}, {0x1.36431a2de883bp+0, -0x1.c3144a06cb85ep-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54}, {0x1.37f26231e754ap+0, -0x1.9f5ca9eceb23cp-54},
    {0x1.38cae6d05d866p+0, -0x1.e958d3c9904bdp-54}, {0x1.39a401b7140efp+0, -0x1.9a9a5fc8e2934p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56}, {0x1.3b57fbfec6cf4p+0, 0x1.54c66e26fff18p-54},
    {0x1.3c32dc313a8e5p+0, -0x1.efff8375d29c3p-54}, {0x1.3d0e544ede173p+0, 0x1.fe8d08c284c71p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55}, {0x1.3ec70df1c5175p+0, -0x1.af6637b8c9bcap-55},
    {0x1.3fa4504ac801cp+0, -0x1.7d023f956f9f3p-54}, {0x1.40822c367a024p+0, 0x1.bddf8b6f4d048p-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58}, {0x1.423fb2709468ap+0, -0x1.8462dc0b314ddp-54},
    {0x1.431f5d950a897p+0, -0x1.1c7dde35f7999p-55}, {0x1.43ffa3f84b9d4p+0, 0x1.880be9704c003p-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59}, {0x1.45c2042a7d232p+0, -0x1.8641982fb1f8ep-57},
    {0x1.46a41ed1d0057p+0, 0x1.c944bd1648a76p-54}, {0x1.4786d668b3237p+0, -0x1.c20f0ed445733p-54},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56}, {0x1.494e1e192aed2p+0, -0x1.3b2895e499ea0p-55},
    {0x1.4a32af0d7d3dep+0, 0x1.9cb62f3d1be56p-54}, {0x1.4b17dea6db7d7p+0, -0x1.125b87f2897f0p-55},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56}, {0x1.4ce41b817c114p+0, 0x1.05e29690abd5dp-54},
    {0x1.4dcb299fddd0dp+0, 0x1.8ecdbbc6a7833p-54}, {0x1.4eb2d81d8abffp+0, -0x1.5257d2e5d7a52p-54},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54}, {0x1.508417f4531eep+0, 0x1.a249b49b7465fp-56},
    {0x1.516daa2cf6642p+0, -0x1.f768569bd93efp-55}, {0x1.5257de83f4eefp+0, -0x1.c998d43efef71p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55}, {0x1.542e2f4f6ad27p+0, 0x1.7926d192d5f7ep-55},
    {0x1.551a4ca5d920fp+0, -0x1.d689cefede59bp-55}, {0x1.56070dde910d2p+0, -0x1.0fb6e168eebf0p-54},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54}, {0x1.57e27dbe2c4cfp+0, -0x1.0b98c8a57b9c4p-54},
    {0x1.58d12d497c7fdp+0, 0x1.295e15b9a1de8p-55}, {0x1.59c0827ff07ccp+0, -0x1.7e2cee467e60fp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54}, {0x1.5ba11fba87a03p+0, -0x1.b77a14c233e1ap-54},
    {0x1.5c9268a5946b7p+0, 0x1.c4b1b816986a2p-60}, {0x1.5d84590998b93p+0, -0x1.cd6a7a8b45643p-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54}, {0x1.5f6a320dceb71p+0, -0x1.9eadde3cdcf92p-55},
    {0x1.605e1b976dc09p+0, -0x1.3e2429b56de47p-54}, {0x1.6152ae6cdf6f4p+0, 0x1.e4b3e4ab84c27p-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54}, {0x1.633dd1d1929fdp+0, 0x1.84710beb964e5p-54},
    {0x1.6434634ccc320p+0, -0x1.c483c759d8933p-55}, {0x1.652b9febc8fb7p+0, -0x1.ae3d5c9a73e09p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54}, {0x1.671c1c70833f6p+0, -0x1.e8732586c6134p-55},
    {0x1.68155d44ca973p+0, 0x1.038ae44f73e65p-57}, {0x1.690f4b19e9538p+0, 0x1.804bd9aeb445dp-55},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54}, {0x1.6b052fa75173ep+0, 0x1.a38f52c9a9d0ep-56},
    {0x1.6c012750bdabfp+0, -0x1.2895667ff0b0dp-56}, {0x1.6cfdcddd47645p+0, 0x1.c7aa9b6f17309p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57}, {0x1.6ef9298593ae5p+0, -0x1.0b9749e1ac8b2p-54},
    {0x1.6ff7df9519484p+0, -0x1.83c0f25860ef6p-55}, {0x1.70f7466f42e87p+0, 0x1.9d644d45aa65fp-58},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55}, {0x1.72f8286ead08ap+0, -0x1.20aa02cd62c72p-54},
    {0x1.73f9a48a58174p+0, -0x1.0a8d96c65d53cp-54}, {0x1.74fbd35d7cbfdp+0, 0x1.047fd618a6e1cp-54},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54}, {0x1.77024b1ab6e09p+0, 0x1.b7877169147f8p-54},
    {0x1.780694fde5d3fp+0, 0x1.866b80a02162dp-54}, {0x1.790b938ac1cf6p+0, 0x1.349a862aadd3ep-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55}, {0x1.7b17b0976cfdbp+0, -0x1.bebb58468dc88p-54},
    {0x1.7c1ed0130c132p+0, 0x1.f124cd1164dd6p-54}, {0x1.7d26a62ff86f0p+0, 0x1.1bddbfb72b8b4p-54},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56}, {0x1.7f3878491c491p+0, -0x1.07f11cf9311aep-55},
    {0x1.80427543e1a12p+0, -0x1.27c86626d972bp-54}, {0x1.814d2add106d9p+0, 0x1.464370d151d4dp-54},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54}, {0x1.8364c1eb941f7p+0, 0x1.99b9a31df2bd5p-54},
    {0x1.8471a4623c7adp+0, -0x1.8d684a341cdfbp-55}, {0x1.857f4179f5b21p+0, -0x1.ba748f8b216d0p-58},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54}, {0x1.879cad931a436p+0, 0x1.5d2d7d2db47bdp-55},
    {0x1.88ac7d98a6699p+0, 0x1.994c2f37cb53ap-54}, {0x1.89bd0a478580fp+0, 0x1.d53954475202bp-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54}, {0x1.8be05bad61778p+0, 0x1.ecb5efc43446ep-54},
    {0x1.8cf3216b5448cp+0, -0x1.0d55e32e9e3aap-56}, {0x1.8e06a5e0866d9p+0, -0x1.7114a6fc9b2e6p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55}, {0x1.902fed0282c8ap+0, 0x1.592ca85fe3fd2p-54},
    {0x1.9145b0b91ffc6p+0, -0x1.dd6792e582524p-54}, {0x1.925c353aa2fe2p+0, -0x1.3455fa639db7fp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57}, {0x1.948b82b5f98e5p+0, -0x1.dc3d6797d2d99p-55},
    {0x1.95a44cbc8520fp+0, -0x1.64b7c96a5f039p-56}, {0x1.96bdd9a7670b3p+0, -0x1.ba5967f19c896p-58},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54}, {0x1.98f33e47a22a2p+0, 0x1.cabdaa24c78edp-56},
    {0x1.9a0f170ca07bap+0, -0x1.173bd91cee632p-54}, {0x1.9b2bb4d53fe0dp+0, -0x1.dd84e4df6d518p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56}, {0x1.9d674194bb8d5p+0, -0x1.516bea3dd8233p-54},
    {0x1.9e86319e32323p+0, 0x1.824ca78e64c6ep-56}, {0x1.9fa5e8d07f29ep+0, -0x1.4a9ceaaf1facep-55},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54}, {0x1.a1e7aed8eb8bbp+0, 0x1.c6618ee8be70ep-54},
    {0x1.a309bec4a2d33p+0, 0x1.6305c7ddc36abp-54}, {0x1.a42c980460ad8p+0, -0x1.aa780589fb120p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54}, {0x1.a674a8af46052p+0, 0x1.50f5630670366p-57},
    {0x1.a799e1330b358p+0, 0x1.bcb7ecac563c7p-54}, {0x1.a8bfe53c12e59p+0, -0x1.4f867b2ba15a9p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54}, {0x1.ab0e521356ebap+0, 0x1.89c31dae94545p-55},
    {0x1.ac36bbfd3f37ap+0, -0x1.f9234cae76cd0p-55}, {0x1.ad5ff3a3c2774p+0, 0x1.7ef3bb6b1b8e5p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54}, {0x1.afb4ce622f2ffp+0, -0x1.4b2fc0f315ecdp-54},
    {0x1.b0e07298db666p+0, -0x1.bdef54c80e425p-54}, {0x1.b20ce6c9a8952p+0, 0x1.4dd024a0756ccp-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57}, {0x1.b468415b749b1p+0, -0x1.f763de9df7c90p-56},
    {0x1.b59728de5593ap+0, -0x1.c71dfbbba6de3p-54}, {0x1.b6c6e29f1c52ap+0, 0x1.2a8f352883f6ep-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56}, {0x1.b928cf22749e4p+0, -0x1.b721654cb65c6p-54},
    {0x1.ba5b030a1064ap+0, -0x1.efcd30e54292ep-54}, {0x1.bb8e0b79a6f1fp+0, -0x1.f52d1c9696205p-60},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55}, {0x1.bdf69c3f3a207p+0, -0x1.c262360ea5b52p-60},
    {0x1.bf2c25bd71e09p+0, -0x1.efdca3f6b9c73p-54}, {0x1.c06286141b33dp+0, -0x1.d8a5aa1fbca34p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55}, {0x1.c2d1cd9fa652cp+0, -0x1.6e51617c8a5d7p-54},
    {0x1.c40ab5fffd07ap+0, 0x1.b4537e083c60ap-54}, {0x1.c544778fafb22p+0, 0x1.12f072493b5afp-54},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54}, {0x1.c7ba88988c933p+0, -0x1.e76bbbe255559p-55},
    {0x1.c8f6d9406e7b5p+0, 0x1.1acbc48805c44p-56}, {0x1.ca3405751c4dbp+0, -0x1.7f2bed10d08f5p-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56}, {0x1.ccb0f2e6d1675p+0, -0x1.d220f86009093p-56},
    {0x1.cdf0b555dc3fap+0, -0x1.dd83b53829d72p-55}, {0x1.cf3155b5bab74p+0, -0x1.a08e9b86dff57p-54},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54}, {0x1.d1b532b08c968p+0, 0x1.55636219a36eep-54},
    {0x1.d2f87080d89f2p+0, -0x1.d487b719d8578p-54}, {0x1.d43c8eacaa1d6p+0, 0x1.3db53bf5a1614p-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55}, {0x1.d6c76e862e6d3p+0, 0x1.fe87a4a8165a0p-58},
    {0x1.d80e316c98398p+0, -0x1.11ec18beddfe8p-54}, {0x1.d955d71ff6075p+0, 0x1.a052dbb9af6bep-54},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54}, {0x1.dbe7cd63a8315p+0, -0x1.b76f1926b8be4p-54},
    {0x1.dd321f301b460p+0, 0x1.2da5778f018c3p-54}, {0x1.de7d5641c0658p+0, -0x1.ca5528e79ba8fp-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54}, {0x1.e11676b197d17p+0, -0x1.2b529bd5c7f44p-56},
    {0x1.e264614f5a129p+0, -0x1.7b627817a1496p-54}, {0x1.e3b333b16ee12p+0, -0x1.9f4a431fdc68bp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55}, {0x1.e653924676d76p+0, -0x1.63ff87522b735p-55},
    {0x1.e7a51fbc74c83p+0, 0x1.2d522ca0c8de2p-54}, {0x1.e8f7977cdb740p+0, -0x1.1089480b054b1p-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54}, {0x1.eb9f4867cca6ep+0, 0x1.4832f2293e4f2p-54},
    {0x1.ecf482d8e67f1p+0, -0x1.c93f3b411ad8cp-54}, {0x1.ee4aaa2188510p+0, 0x1.1c68da487568dp-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54}, {0x1.f0f9c1cb6412ap+0, -0x1.3220065181d45p-54},
    {0x1.f252b376bba97p+0, 0x1.3a1a5bf0d8e43p-54}, {0x1.f3ac948dd7274p+0, -0x1.95a5a3ed837dep-56},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54}, {0x1.f6632798844f8p+0, 0x1.fa37b3539343ep-54},
    {0x1.f7bfdad9cbe14p+0, -0x1.dbb12d006350ap-54}, {0x1.f91d802243c89p+0, -0x1.12ea8a779f689p-57},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55}, {0x1.fbdba3692d514p+0, -0x1.9677315098eb6p-56},
    {0x1.fd3c22b8f71f1p+0, 0x1.2eb74966579e7p-57}, {0x1.fe9d96b2a23d9p+0, 0x1.4a6037442fde3p-56},
};
// clang-format on

// ln 2 = kLn2Hi + kLn2Lo, kLn2Hi a multiple of 2^-42: e * kLn2Hi is exact.
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
// ln 2 / 256 = kStepHi + kStepMid + kStepLo, kStepHi a multiple of 2^-40 and
// kStepMid of 2^-72, so k * kStepHi and k * kStepMid are exact for |k| < 2^20.
constexpr double kStepHi = 0x1.62e42ff000000p-9;
constexpr double kStepMid = -0x1.718432a000000p-43;
constexpr double kStepLo = -0x1.b0e2633fe0685p-75;
constexpr double kInvStep = 0x1.71547652b82fep+8;  // 256 / ln 2
constexpr double kRoundInt = 0x1.8p52;             // adding and subtracting rounds to an integer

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
VELMORA_POW_INLINE DD log_dd(double ax) {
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
VELMORA_POW_INLINE Fast round_scaled(DD v, int scale, u64 sign, double& out) {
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

// One evaluation at 32 * frac fractional bits; returns false when the error
// interval straddles a rounding boundary.
bool slow_eval(double ax, double y, int frac, double& out) {
    const int n = frac + kInt;
    const double guard = 1.0 + 0x1p-40;  // keeps the error bounds (in doubles) upward
    // ln 2 = 2 atanh(1/3) = 2 sum 1 / ((2k + 1) 9^k 3).
    Fix t = fix_int(n, 1);
    div_u32(t, 3);
    Fix ln2 = t;
    int terms = 1;
    for (u32 k = 1;; ++k) {
        div_u32(t, 9);
        if (is_zero(t)) break;
        Fix term = t;
        div_u32(term, 2 * k + 1);
        add_to(ln2, term);
        ++terms;
    }
    shift_left(ln2, 1);
    const double err_ln2 = 3.0 * terms + 6.0;  // units of the last limb

    // ax = M 2^ex, M in [2^52, 2^53); log ax = e ln 2 + 2 atanh(u).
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
    SFix logx;
    u64 num, den;
    int e;
    if (mant > 0x16A09E667F3BCCULL) {  // M / 2^52 > sqrt(2): use M / 2^53
        num = (u64{1} << 53) - mant;
        den = mant + (u64{1} << 53);
        logx.neg = true;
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
    logx.mag = atanh;
    double err = 4.0 * aterms + 10.0;
    if (e != 0) {
        SFix el;
        el.neg = e < 0;
        el.mag = mul_u64(ln2, static_cast<u64>(e < 0 ? -e : e));
        logx = signed_add(el, logx);
        err += std::fabs(static_cast<double>(e)) * err_ln2;
    }

    // z = y log x, y = my 2^ey.
    const u64 yb = to_bits(y);
    u64 my = yb & kFracMask;
    int ey = static_cast<int>((yb >> 52) & 0x7FF) - 1075;
    if (((yb >> 52) & 0x7FF) == 0) {
        ey = -1074;
    } else {
        my |= u64{1} << 52;
    }
    SFix z;
    z.neg = logx.neg != (y < 0.0);
    z.mag = mul_u64(logx.mag, my);
    if (ey < 0) {
        if (-ey >= 32 * n) {
            z.mag = fix_zero(n);
        } else {
            shift_right(z.mag, -ey);
        }
    } else {
        shift_left(z.mag, ey);  // ey <= 11, |z| < 2^85: fits
    }
    err = (err * std::fabs(y) + 2.0) * guard;
    const double zd = z.neg ? -approx(z.mag) : approx(z.mag);
    if (zd > 1000.0) {
        out = from_bits(kExpMask);
        return true;
    }
    if (zd < -1000.0) {
        out = 0.0;
        return true;
    }

    // z = k ln 2 + r, 0 <= r < ln 2 (as computed).
    i64 k = static_cast<i64>(zd * 1.4426950408889634);
    SFix kl;
    kl.neg = k >= 0;  // subtract k ln 2
    kl.mag = mul_u64(ln2, static_cast<u64>(k < 0 ? -k : k));
    SFix r = signed_add(z, kl);
    SFix ln2s;
    ln2s.mag = ln2;
    while (r.neg && !is_zero(r.mag)) {
        r = signed_add(r, ln2s);
        --k;
    }
    r.neg = false;
    while (cmp(r.mag, ln2) >= 0) {
        sub_from(r.mag, ln2);
        ++k;
    }
    err = (err + std::fabs(static_cast<double>(k)) * err_ln2) * guard;

    // exp(r) = sum r^i / i!, 1 <= exp(r) < 2.
    Fix term = fix_int(n, 1);
    Fix sum = term;
    int eterms = 0;
    for (u32 i = 1;; ++i) {
        term = mul(term, r.mag);
        div_u32(term, i);
        if (is_zero(term)) break;
        add_to(sum, term);
        ++eterms;
    }
    err = (2.0 * err + 3.0 * eterms + 6.0) * 2.0;
    const int scale = static_cast<int>(k);
    out = fix_round(sum, scale);  // the best guess, should precision run out

    // The error interval [sum - err, sum + err], err = units 2^shift.
    int shift = 0;
    while (err >= 0x1p62) {
        err *= 0.5;
        ++shift;
    }
    if (shift >= 32 * (n - kInt)) return false;  // err >= 1: far too coarse
    Fix bound = fix_zero(n);
    add_u64(bound, static_cast<u64>(err) + 1);
    shift_left(bound, shift);
    Fix lo = sum;
    sub_from(lo, bound);
    Fix hi = sum;
    add_to(hi, bound);
    const double a = fix_round(lo, scale);
    const double b = fix_round(hi, scale);
    return to_bits(a) == to_bits(b);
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
VELMORA_POW_INLINE double pow_positive(double ax, double y, u64 sign) {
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
VELMORA_POW_INLINE double pow_any(double x, double y) {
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

// Where the compiler may assume a fused multiply-add, every build uses it. On
// x86-64 with GCC or clang the baseline has none: a second copy is compiled for
// processors with AVX2 and FMA and chosen at run time (not on Windows, where
// GCC cannot keep 32-byte stack slots aligned).
#if defined(__FMA__) || defined(__ARM_FEATURE_FMA) || defined(__FP_FAST_FMA)
#define VELMORA_POW_HAVE_FMA 1
#elif defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define VELMORA_POW_DISPATCH 1
#endif

#if VELMORA_POW_HAVE_FMA
double pow_fast_fma(double x, double y) { return pow_any<true>(x, y); }
#endif
#if VELMORA_POW_DISPATCH
[[gnu::target("avx2,fma")]] double pow_fast_fma(double x, double y) { return pow_any<true>(x, y); }

// Read once, before main; a call from an earlier static initialiser takes the
// portable copy, which gives the same bits.
const bool kCpuHasFma = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();
#endif

}  // namespace

double pow(double x, double y) noexcept {
#if VELMORA_POW_HAVE_FMA
    return pow_fast_fma(x, y);
#elif VELMORA_POW_DISPATCH
    if (kCpuHasFma) return pow_fast_fma(x, y);
    return pow_any<false>(x, y);
#else
    return pow_any<false>(x, y);
#endif
}

namespace detail {

double pow_portable(double x, double y) noexcept { return pow_any<false>(x, y); }

}  // namespace detail

}  // namespace velmora::math
