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
//   2. the fast path: log|x| in double-double (two table reductions and a short
//      polynomial, relative error below 2^-80), z = y log|x| in double-double,
//      then exp(z) = 2^(k/4096) exp(r) with two 64-entry tables and a degree-5
//      polynomial. The result carries a relative error below 2^-70.9 (the sum
//      of |z| 2^-80.5 <= 2^-70.95 from the log, 2^-78.5 from exp(r), and
//      < 2^-100 from the tables and double-double products); the rounding test
//      allows 2^-68, so it is rigorous with a margin of more than 7;
//   3. when the test cannot decide (about once in 2^14 random calls): results
//      that are exact or lie exactly halfway between two doubles are found and
//      rounded with integer arithmetic; every other result is computed with
//      fixed-point integer limbs at increasing precision (a Ziv loop with a
//      running error bound) until both ends of the error interval round to the
//      same double. Since such a result is not a rounding boundary, the loop
//      ends.
// Subnormal results are rounded once, from the unrounded value, on the
// subnormal grid. Results do not depend on the math library, only on IEEE
// double arithmetic in round-to-nearest without flush-to-zero.
#include "pow.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace velmora::math {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

constexpr u64 kSignBit = 0x8000000000000000ULL;
constexpr u64 kExpMask = 0x7FF0000000000000ULL;
constexpr u64 kFracMask = 0x000FFFFFFFFFFFFFULL;

double from_bits(u64 b) { return std::bit_cast<double>(b); }
u64 to_bits(double d) { return std::bit_cast<u64>(d); }

// 2^e for -1022 <= e <= 1023, built from its bits.
double pow2(int e) { return from_bits(static_cast<u64>(e + 1023) << 52); }

// ---------------------------------------------------------------------------
// Double-double arithmetic (Dekker, Knuth).

struct DD {
    double hi;
    double lo;
};

// a + b = s + e exactly, |a| >= |b| (or a == 0).
DD fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a + b = s + e exactly, any order of magnitude.
DD two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b = p + e exactly (no overflow, no underflow of the low part).
DD two_prod(double a, double b) {
    const double p = a * b;
#if defined(__FMA__) || defined(__ARM_FEATURE_FMA)
    return {p, std::fma(a, b, -p)};
#else
    constexpr double kSplit = 134217729.0;  // 2^27 + 1, Veltkamp's splitter
    const double ca = kSplit * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplit * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
#endif
}

DD dd_add(DD a, DD b) {
    DD s = two_sum(a.hi, b.hi);
    s.lo += a.lo + b.lo;
    return fast_two_sum(s.hi, s.lo);
}

DD dd_mul(DD a, DD b) {
    DD p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fast_two_sum(p.hi, p.lo);
}

// ---------------------------------------------------------------------------
// Tables (computed once at 300 bits with a multiple-precision library and
// written out as hexadecimal literals). The log reduction: x = 2^e m with
// m in [sqrt(2)/2, sqrt(2)), indexed by the top seven bits of the mantissa;
// kLogR1[i] approximates 1/m with ten bits (exactly 1 at both ends, so that
// log x near 1 carries no table term), then 1 + z (|z| < 2^-7) is reduced again
// by kLogR2[j] ~ 1/(1 + j 2^-13), j = -40..87, a multiple of 2^-24, leaving
// |z2| < 2^-14. The exp tables hold 2^(i/64) and 2^(i/4096).
constexpr double kLogR1[] = {
    0x1.0000000000000p+0, 0x1.fa00000000000p-1, 0x1.f600000000000p-1, 0x1.f280000000000p-1,
    0x1.ee80000000000p-1, 0x1.eb00000000000p-1, 0x1.e780000000000p-1, 0x1.e380000000000p-1,
    0x1.e000000000000p-1, 0x1.dc80000000000p-1, 0x1.d900000000000p-1, 0x1.d600000000000p-1,
    0x1.d280000000000p-1, 0x1.cf00000000000p-1, 0x1.cc00000000000p-1, 0x1.c880000000000p-1,
    0x1.c580000000000p-1, 0x1.c280000000000p-1, 0x1.bf80000000000p-1, 0x1.bc80000000000p-1,
    0x1.b980000000000p-1, 0x1.b680000000000p-1, 0x1.b380000000000p-1, 0x1.b080000000000p-1,
    0x1.ad80000000000p-1, 0x1.ab00000000000p-1, 0x1.a800000000000p-1, 0x1.a580000000000p-1,
    0x1.a300000000000p-1, 0x1.a000000000000p-1, 0x1.9d80000000000p-1, 0x1.9b00000000000p-1,
    0x1.9880000000000p-1, 0x1.9600000000000p-1, 0x1.9380000000000p-1, 0x1.9100000000000p-1,
    0x1.8e80000000000p-1, 0x1.8c00000000000p-1, 0x1.8980000000000p-1, 0x1.8780000000000p-1,
    0x1.8500000000000p-1, 0x1.8280000000000p-1, 0x1.8080000000000p-1, 0x1.7e00000000000p-1,
    0x1.7c00000000000p-1, 0x1.7980000000000p-1, 0x1.7780000000000p-1, 0x1.7580000000000p-1,
    0x1.7380000000000p-1, 0x1.7100000000000p-1, 0x1.6f00000000000p-1, 0x1.6d00000000000p-1,
    0x1.6b00000000000p-1, 0x1.6900000000000p+0, 0x1.6700000000000p+0, 0x1.6500000000000p+0,
    0x1.6300000000000p+0, 0x1.6180000000000p+0, 0x1.5f80000000000p+0, 0x1.5d80000000000p+0,
    0x1.5b80000000000p+0, 0x1.5a00000000000p+0, 0x1.5800000000000p+0, 0x1.5600000000000p+0,
    0x1.5480000000000p+0, 0x1.5280000000000p+0, 0x1.5100000000000p+0, 0x1.4f00000000000p+0,
    0x1.4d80000000000p+0, 0x1.4c00000000000p+0, 0x1.4a00000000000p+0, 0x1.4880000000000p+0,
    0x1.4700000000000p+0, 0x1.4500000000000p+0, 0x1.4380000000000p+0, 0x1.4200000000000p+0,
    0x1.4080000000000p+0, 0x1.3f00000000000p+0, 0x1.3d80000000000p+0, 0x1.3c00000000000p+0,
    0x1.3a80000000000p+0, 0x1.3900000000000p+0, 0x1.3780000000000p+0, 0x1.3600000000000p+0,
    0x1.3480000000000p+0, 0x1.3300000000000p+0, 0x1.3180000000000p+0, 0x1.3000000000000p+0,
    0x1.2e80000000000p+0, 0x1.2d80000000000p+0, 0x1.2c00000000000p+0, 0x1.2a80000000000p+0,
    0x1.2900000000000p+0, 0x1.2800000000000p+0, 0x1.2680000000000p+0, 0x1.2500000000000p+0,
    0x1.2400000000000p+0, 0x1.2280000000000p+0, 0x1.2180000000000p+0, 0x1.2000000000000p+0,
    0x1.1f00000000000p+0, 0x1.1d80000000000p+0, 0x1.1c80000000000p+0, 0x1.1b00000000000p+0,
    0x1.1a00000000000p+0, 0x1.1880000000000p+0, 0x1.1780000000000p+0, 0x1.1680000000000p+0,
    0x1.1500000000000p+0, 0x1.1400000000000p+0, 0x1.1300000000000p+0, 0x1.1180000000000p+0,
    0x1.1080000000000p+0, 0x1.0f80000000000p+0, 0x1.0e80000000000p+0, 0x1.0d00000000000p+0,
    0x1.0c00000000000p+0, 0x1.0b00000000000p+0, 0x1.0a00000000000p+0, 0x1.0900000000000p+0,
    0x1.0780000000000p+0, 0x1.0680000000000p+0, 0x1.0580000000000p+0, 0x1.0480000000000p+0,
    0x1.0380000000000p+0, 0x1.0280000000000p+0, 0x1.0180000000000p+0, 0x1.0000000000000p+0,
};

// -log(kLogR1[i]) as (hi, lo).
constexpr DD kLogT1[] = {
    {0x0.0p+0, 0x0.0p+0}, {0x1.82448a388a2aap-7, 0x1.04b16137f09a0p-62},
    {0x1.432a925980cc1p-6, -0x1.8cdaf39004192p-60}, {0x1.b5cc258b718e6p-6, 0x1.1b8afbfe81965p-62},
    {0x1.1ce5a62bc353ap-5, -0x1.c39390333b61cp-59}, {0x1.5715c4c03ceefp-5, -0x1.bbf88ec501b56p-61},
    {0x1.91b073efd7314p-5, 0x1.d60449ab527bfp-61}, {0x1.d52ed6405d86fp-5, 0x1.16aeb2214c8c0p-59},
    {0x1.08598b59e3a07p-4, -0x1.dd7009902bf32p-58}, {0x1.26536c3d8c369p-4, 0x1.d604be2dd16f0p-58},
    {0x1.4485e03dbdfadp-4, 0x1.1ba349aadbc6ep-58}, {0x1.5e95a4d9791cbp-4, 0x1.f38745c5c450ap-58},
    {0x1.7d33687c293c9p-4, -0x1.cf063e63e7075p-58}, {0x1.9c0c32d4d2548p-4, 0x1.fb0be3ccc1532p-59},
    {0x1.b6ac88dad5b1cp-4, -0x1.0057eed1ca59fp-59}, {0x1.d5f55659210e2p-4, 0x1.ce60c2a34a8fbp-59},
    {0x1.f0f70cdd992e3p-4, 0x1.f6c272c1dca71p-60}, {0x1.06135354d4b18p-3, 0x1.18a0d03ba5397p-58},
    {0x1.13c2605c398c3p-3, -0x1.fdd94f6508b88p-57}, {0x1.2188fd9807263p-3, -0x1.e7f50c701268fp-60},
    {0x1.2f677cbbc0a96p-3, -0x1.9fbd3e17e5527p-57}, {0x1.3d5e3126bc27fp-3, 0x1.97c284b6258aap-57},
    {0x1.4b6d6fefe22a4p-3, 0x1.767ab73ca8d5ep-57}, {0x1.59958ff1d52f1p-3, 0x1.f4d12c6bf5a87p-57},
    {0x1.67d6e9d785771p-3, -0x1.10614e0da5fb8p-57}, {0x1.73cb9074fd14dp-3, -0x1.521a000b4cf01p-57},
    {0x1.823c16551a3c2p-3, -0x1.1232ce70be781p-57}, {0x1.8e588ebac2dbfp-3, -0x1.46a9a5dd7ff12p-57},
    {0x1.9a8778debaa38p-3, 0x1.f47dfd871f87fp-57}, {0x1.a93ed3c8ad9e3p-3, 0x1.bcafa9de97203p-57},
    {0x1.b5971a213acdbp-3, -0x1.e2f8aadc42f8fp-57}, {0x1.c2028ab17f9b4p-3, 0x1.f11aa3853a5f1p-57},
    {0x1.ce816157f1988p-3, -0x1.5744132a297b0p-58}, {0x1.db13db0d48940p-3, 0x1.aa11d49f96cb9p-58},
    {0x1.e7ba35eb77e2ap-3, 0x1.11dc86c9b7564p-59}, {0x1.f474b134df229p-3, -0x1.27c77ded76aadp-58},
    {0x1.00a1c6adda473p-2, 0x1.8d688b9e17a8ap-56}, {0x1.07138604d5862p-2, 0x1.cdb16ed4e9138p-56},
    {0x1.0d8fb813eb1efp-2, -0x1.cdde2b0172bd5p-56}, {0x1.12c77cd00713bp-2, 0x1.4a4508fbcba26p-57},
    {0x1.1956d3b9bc2fap-2, 0x1.7b9d68d50a15dp-56}, {0x1.1ff0fe7cf47a7p-2, 0x1.5b513ff0c1450p-56},
    {0x1.25410494e56c7p-2, 0x1.7ac0ef77f252ap-56}, {0x1.2bef07cdc9354p-2, -0x1.82dad7fd86088p-56},
    {0x1.314f1e1d35ce4p-2, -0x1.3d69909e5c3dcp-56}, {0x1.3811728564cb2p-2, -0x1.e493a0702b236p-57},
    {0x1.3d81fb5946dbap-2, 0x1.c1eab1642e36dp-56}, {0x1.42f9f3ff62642p-2, -0x1.bbf082ccabbaep-56},
    {0x1.487970e958770p-2, 0x1.b8465cf25f4c6p-56}, {0x1.4f637ebba9810p-2, -0x1.58cb3124b9245p-56},
    {0x1.54f431b7be1a9p-2, -0x1.aacfdbbdab914p-56}, {0x1.5a8cadbbedfa1p-2, -0x1.e6c2bdfb3e037p-58},
    {0x1.602d08af091ecp-2, -0x1.6e8920c09b73fp-58}, {-0x1.5ff3070a793d4p-2, 0x1.bc60efafc6f6ep-57},
    {-0x1.5a42ab0f4cfe2p-2, 0x1.8ebcb7dee9a3dp-56}, {-0x1.548a2c3add263p-2, 0x1.819cf7e308ddbp-57},
    {-0x1.4ec973260026ap-2, 0x1.42a87d977dc5ep-56}, {-0x1.4a7373cecf997p-2, -0x1.cb140cabb6bdbp-56},
    {-0x1.44a41b463c47cp-2, 0x1.d70c8309edcfcp-56}, {-0x1.3ecc460ef5f50p-2, 0x1.4313e09807affp-58},
    {-0x1.38ebdb38ed321p-2, 0x1.3e8cc159afd10p-56}, {-0x1.347dd9a987d55p-2, 0x1.4dd4c580919f8p-57},
    {-0x1.2e8e2bae11d31p-2, 0x1.8f4cdb95ebdf9p-56}, {-0x1.2895a13de86a3p-2, -0x1.7ad24c13f040ep-56},
    {-0x1.241558bfd1404p-2, 0x1.9bae06a5c872dp-65}, {-0x1.1e0d0c33716bep-2, -0x1.e55361a93fe61p-57},
    {-0x1.1980d2dd4236fp-2, -0x1.9d3d1b0e4d147p-56}, {-0x1.136870293a8b0p-2, -0x1.7b66298edd24ap-56},
    {-0x1.0ed005f657da4p-2, -0x1.c56bd2abfe82ap-56}, {-0x1.0a324e27390e3p-2, -0x1.7dcfde8061c03p-56},
    {-0x1.0402594b4d041p-2, 0x1.28ec217a5022dp-57}, {-0x1.feb0233e607ccp-3, -0x1.6e32d5e8c707fp-57},
    {-0x1.f550a564b7b37p-3, -0x1.c5f6dfd018c37p-61}, {-0x1.e8c0252aa5a60p-3, 0x1.6e03a39bfc89bp-59},
    {-0x1.df46c0c722d2fp-3, -0x1.05616f20722e7p-57}, {-0x1.d5c216b4fbb91p-3, -0x1.6e443597e4d40p-57},
    {-0x1.cc320c0176502p-3, -0x1.039a653793a85p-57}, {-0x1.c2968558c18c1p-3, 0x1.73dee38a3fb6bp-57},
    {-0x1.b8ef670420c3bp-3, 0x1.999bd0ee3fe88p-57}, {-0x1.af3c94e80bff3p-3, 0x1.398cff3641985p-58},
    {-0x1.a57df28244dcdp-3, 0x1.b9af132a24e39p-59}, {-0x1.9bb362e7dfb83p-3, -0x1.575e31f003e0cp-57},
    {-0x1.91dcc8c340bdep-3, -0x1.aaf77bfd17182p-58}, {-0x1.87fa06520c911p-3, 0x1.bf7fdbfa08d9ap-57},
    {-0x1.7e0afd630c274p-3, 0x1.83e270efcc373p-58}, {-0x1.740f8f54037a5p-3, 0x1.b264062a84cdbp-58},
    {-0x1.6a079d0f7aad2p-3, 0x1.eedcbac2a7f18p-62}, {-0x1.5ff3070a793d4p-3, 0x1.bc60efafc6f6ep-58},
    {-0x1.55d1ad4232d6fp-3, 0x1.ac8966e060839p-58}, {-0x1.4f099f4a230b2p-3, -0x1.a0a02a1b24794p-61},
    {-0x1.44d2b6ccb7d1ep-3, -0x1.9f4f6543e1f88p-57}, {-0x1.3a8eb2d31a376p-3, 0x1.220a8abf098f4p-60},
    {-0x1.303d718e47fd3p-3, 0x1.6b9c7d96091fap-63}, {-0x1.29552f81ff523p-3, -0x1.301771c407dbfp-57},
    {-0x1.1eed90e2dc2c3p-3, 0x1.4e47b44db8540p-57}, {-0x1.14785846742acp-3, -0x1.a28813e3a7f07p-57},
    {-0x1.0d77e7cd08e59p-3, -0x1.9a5dc5e9030acp-57}, {-0x1.02ebb42bf3d4bp-3, 0x1.f4b9c01cb92c6p-59},
    {-0x1.f7b79fec37ddfp-4, 0x1.87e897ed01783p-59}, {-0x1.e27076e2af2e6p-4, 0x1.61578001e0162p-60},
    {-0x1.d4313d66cb35dp-4, -0x1.790dd951d90fap-58}, {-0x1.beba818146765p-4, 0x1.e2db7c7d5a130p-58},
    {-0x1.b05b49bee43fep-4, -0x1.160c7c252f298p-58}, {-0x1.9ab42462033adp-4, 0x1.2099e1c184e8ep-59},
    {-0x1.8c345d6319b21p-4, 0x1.4a697ab3424a9p-61}, {-0x1.765bf23a6be13p-4, -0x1.0ff28ef6a592fp-58},
    {-0x1.67bb0726ec0fcp-4, 0x1.b692c214ddbecp-58}, {-0x1.590cafdf01c28p-4, -0x1.3d5c8aaea76d2p-58},
    {-0x1.42edcbea646f0p-4, -0x1.ddd4f935996c9p-59}, {-0x1.341d7961bd1d1p-4, 0x1.b599f227becbbp-58},
    {-0x1.253f62f0a1417p-4, 0x1.c125963fc4cfdp-62}, {-0x1.0ed839b5526fep-4, -0x1.7256ea8988a68p-61},
    {-0x1.ffae9119b9303p-5, -0x1.ba13162a9c446p-60}, {-0x1.e19070c276016p-5, 0x1.19918a7a17dc1p-59},
    {-0x1.c355dd0921f2dp-5, 0x1.9b2a03e3be3a7p-60}, {-0x1.95c830ec8e3ebp-5, -0x1.f5a0e80520bf2p-59},
    {-0x1.77458f632dcfcp-5, -0x1.18d3ca87b9296p-59}, {-0x1.58a5bafc8e4d5p-5, 0x1.ce55c2b4e2b72p-59},
    {-0x1.39e87b9febd60p-5, 0x1.5bfa937f551bbp-59}, {-0x1.1b0d98923d980p-5, 0x1.e9ae889bac481p-60},
    {-0x1.d91a66c543cc4p-6, 0x1.d34e608cbdaabp-62}, {-0x1.9ace7551cc514p-6, -0x1.3409c1df8167fp-60},
    {-0x1.5c45a51b8d389p-6, 0x1.b10b6c3ec21b4p-60}, {-0x1.1d7f7eb9eebe7p-6, 0x1.d41fe63d2dbf9p-61},
    {-0x1.bcf712c74384cp-7, 0x1.f6842688f499ap-62}, {-0x1.3e7295d25a7d9p-7, 0x1.ff29a11443a06p-65},
    {-0x1.7ee11ebd82e94p-8, 0x1.61e96e2fc5d90p-62}, {0x0.0p+0, 0x0.0p+0},
};

constexpr double kLogR2[] = {
    0x1.0141920000000p+0, 0x1.01397e0000000p+0, 0x1.01316b0000000p+0, 0x1.0129580000000p+0,
    0x1.0121450000000p+0, 0x1.0119340000000p+0, 0x1.0111220000000p+0, 0x1.0109110000000p+0,
    0x1.0101010000000p+0, 0x1.00f8f10000000p+0, 0x1.00f0e20000000p+0, 0x1.00e8d30000000p+0,
    0x1.00e0c50000000p+0, 0x1.00d8b70000000p+0, 0x1.00d0aa0000000p+0, 0x1.00c89d0000000p+0,
    0x1.00c0900000000p+0, 0x1.00b8850000000p+0, 0x1.00b0790000000p+0, 0x1.00a86f0000000p+0,
    0x1.00a0640000000p+0, 0x1.00985a0000000p+0, 0x1.0090510000000p+0, 0x1.0088480000000p+0,
    0x1.0080400000000p+0, 0x1.0078380000000p+0, 0x1.0070310000000p+0, 0x1.00682a0000000p+0,
    0x1.0060240000000p+0, 0x1.00581e0000000p+0, 0x1.0050190000000p+0, 0x1.0048140000000p+0,
    0x1.0040100000000p+0, 0x1.00380c0000000p+0, 0x1.0030090000000p+0, 0x1.0028060000000p+0,
    0x1.0020040000000p+0, 0x1.0018020000000p+0, 0x1.0010010000000p+0, 0x1.0008000000000p+0,
    0x1.0000000000000p+0, 0x1.fff0000000000p-1, 0x1.ffe0020000000p-1, 0x1.ffd0040000000p-1,
    0x1.ffc0080000000p-1, 0x1.ffb00c0000000p-1, 0x1.ffa0120000000p-1, 0x1.ff90180000000p-1,
    0x1.ff80200000000p-1, 0x1.ff70280000000p-1, 0x1.ff60320000000p-1, 0x1.ff503c0000000p-1,
    0x1.ff40480000000p-1, 0x1.ff30540000000p-1, 0x1.ff20620000000p-1, 0x1.ff10700000000p-1,
    0x1.ff00800000000p-1, 0x1.fef0900000000p-1, 0x1.fee0a20000000p-1, 0x1.fed0b40000000p-1,
    0x1.fec0c80000000p-1, 0x1.feb0dc0000000p-1, 0x1.fea0f20000000p-1, 0x1.fe91080000000p-1,
    0x1.fe81200000000p-1, 0x1.fe71380000000p-1, 0x1.fe61500000000p-1, 0x1.fe516c0000000p-1,
    0x1.fe41860000000p-1, 0x1.fe31a40000000p-1, 0x1.fe21c00000000p-1, 0x1.fe11de0000000p-1,
    0x1.fe01fe0000000p-1, 0x1.fdf21e0000000p-1, 0x1.fde2400000000p-1, 0x1.fdd2620000000p-1,
    0x1.fdc2860000000p-1, 0x1.fdb2aa0000000p-1, 0x1.fda2ce0000000p-1, 0x1.fd92f40000000p-1,
    0x1.fd831c0000000p-1, 0x1.fd73440000000p-1, 0x1.fd636e0000000p-1, 0x1.fd53980000000p-1,
    0x1.fd43c20000000p-1, 0x1.fd33ee0000000p-1, 0x1.fd241c0000000p-1, 0x1.fd144a0000000p-1,
    0x1.fd047a0000000p-1, 0x1.fcf4aa0000000p-1, 0x1.fce4da0000000p-1, 0x1.fcd50c0000000p-1,
    0x1.fcc5400000000p-1, 0x1.fcb5740000000p-1, 0x1.fca5a80000000p-1, 0x1.fc95de0000000p-1,
    0x1.fc86160000000p-1, 0x1.fc764e0000000p-1, 0x1.fc66860000000p-1, 0x1.fc56c00000000p-1,
    0x1.fc46fa0000000p-1, 0x1.fc37360000000p-1, 0x1.fc27740000000p-1, 0x1.fc17b20000000p-1,
    0x1.fc07f00000000p-1, 0x1.fbf8300000000p-1, 0x1.fbe8700000000p-1, 0x1.fbd8b20000000p-1,
    0x1.fbc8f40000000p-1, 0x1.fbb9380000000p-1, 0x1.fba97e0000000p-1, 0x1.fb99c20000000p-1,
    0x1.fb8a0a0000000p-1, 0x1.fb7a500000000p-1, 0x1.fb6a9a0000000p-1, 0x1.fb5ae20000000p-1,
    0x1.fb4b2e0000000p-1, 0x1.fb3b780000000p-1, 0x1.fb2bc60000000p-1, 0x1.fb1c120000000p-1,
    0x1.fb0c620000000p-1, 0x1.fafcb00000000p-1, 0x1.faed000000000p-1, 0x1.fadd520000000p-1,
    0x1.facda40000000p-1, 0x1.fabdf80000000p-1, 0x1.faae4c0000000p-1, 0x1.fa9ea00000000p-1,
};

// -log(kLogR2[j]) as (hi, lo).
constexpr DD kLogT2[] = {
    {-0x1.40c8b0c7878dfp-8, 0x1.507c7dc3a6133p-65}, {-0x1.38bea977bdbbap-8, 0x1.21fb39f962104p-64},
    {-0x1.30b5605512e7ep-8, -0x1.732937a4ab8c0p-62}, {-0x1.28abd69b789f9p-8, -0x1.3294eb089f740p-64},
    {-0x1.20a20c46e082fp-8, -0x1.f14542ea56c5cp-63}, {-0x1.1899ff233ceeep-8, -0x1.7f23f447d911ep-63},
    {-0x1.1090b28c80773p-8, 0x1.62902e8e87446p-63}, {-0x1.088824569ddf2p-8, 0x1.66f47e4e1b84fp-62},
    {-0x1.0080549588b35p-8, -0x1.d96638cf4e121p-62}, {-0x1.f0f088aa68fbep-9, -0x1.bc921aec622bdp-63},
    {-0x1.e0e1e5432adaep-9, -0x1.9dc2dcaa12ab9p-64}, {-0x1.d0d2c0ed3ffa7p-9, 0x1.664069e205be3p-63},
    {-0x1.c0c519e091e60p-9, -0x1.abda43e613e46p-63}, {-0x1.b0b6f1f50b6b7p-9, -0x1.10410163121dap-66},
    {-0x1.a0aa4782974f5p-9, -0x1.59dc6a6864131p-63}, {-0x1.909d1c41222b6p-9, -0x1.76fa39f5f7f53p-63},
    {-0x1.808f7028982e7p-9, -0x1.a5a68ee312f7ep-63}, {-0x1.70854050e73e9p-9, 0x1.ead1f20a2951ep-64},
    {-0x1.60789131fd7dap-9, 0x1.189bfb0152931p-63}, {-0x1.506f5ea3c9ce1p-9, -0x1.5fa49dfda717dp-64},
    {-0x1.4063acbe3c648p-9, -0x1.3b073e9362a8ap-65}, {-0x1.305978e94539bp-9, 0x1.d80c14ac02303p-63},
    {-0x1.2050c34cd63edp-9, -0x1.78efaa4120d04p-64}, {-0x1.10478d20e0e10p-9, -0x1.7ac6c953dbfaap-64},
    {-0x1.003fd55d5885ep-9, 0x1.8f993666949d8p-65}, {-0x1.e06f3a346074bp-10, -0x1.05b397698a3aep-64},
    {-0x1.c061c6deb99b5p-10, 0x1.57d5934d1cac6p-64}, {-0x1.a05352a9a5cc4p-10, 0x1.b86e008c9cf77p-66},
    {-0x1.8047dc051183ep-10, 0x1.83062d1854fc2p-64}, {-0x1.603b64a0e9362p-10, 0x1.65a3246988e56p-65},
    {-0x1.4031eb2d1c46ap-10, 0x1.aaf060eabba0cp-64}, {-0x1.202771199a468p-10, 0x1.82575cbaaa28dp-64},
    {-0x1.001ff55655887p-10, -0x1.9abe6bc64f98bp-65}, {-0x1.c02ef22681649p-11, 0x1.c312f6d5b16eep-65},
    {-0x1.8023f700a2184p-11, -0x1.4d5a47502c0f1p-65}, {-0x1.4016fb1af8929p-11, 0x1.c9d7c2e0a7683p-66},
    {-0x1.000ffd5575588p-11, -0x1.f779c0dbfb888p-65}, {-0x1.800dfe2013c0cp-12, -0x1.28c66e18879a1p-66},
    {-0x1.0007ff5559559p-12, 0x1.df332a0e20f84p-66}, {-0x1.fff8002aa9aabp-14, -0x1.10e6678af0afcp-70},
    {0x0.0p+0, 0x0.0p+0}, {0x1.0004001555d56p-13, -0x1.ddd88863f53f6p-67},
    {0x1.ffeffeaaa2ab1p-13, 0x1.1bbc04dc4d931p-69}, {0x1.7ff1fe1fec40cp-12, 0x1.3da118bb93449p-66},
    {0x1.ffdffaaa6ab11p-12, 0x1.333c56c543710p-67}, {0x1.3fe8fb1a5cd29p-11, 0x1.d2b639033b402p-68},
    {0x1.7fdbf6ff5e185p-11, 0x1.195a3a7fabb2dp-65}, {0x1.bfd0f22429a4bp-11, -0x1.8920e284cfe14p-66},
    {0x1.ffbfeaa8ab114p-11, -0x1.0fecbee461786p-65}, {0x1.1fd871166666dp-10, -0x1.5c828ce7b338ep-65},
    {0x1.3fcdeb283a474p-10, -0x1.f48e6770dd86fp-65}, {0x1.5fc46499c3573p-10, 0x1.9b4cc695ebe9fp-64},
    {0x1.7fb7dbfaf185cp-10, -0x1.864aac86c192ep-71}, {0x1.9fac529bb3ef4p-10, 0x1.fce8fbf42ed33p-66},
    {0x1.bf9dc6cbf7a01p-10, 0x1.08bf19a9eff39p-64}, {0x1.df903a1ba89bep-10, -0x1.a89a961160e43p-64},
    {0x1.ff7faa9ab1166p-10, 0x1.e29e0f6a93947p-64}, {0x1.0fb80d0c7cf8ap-9, -0x1.450e7c26b2ba2p-63},
    {0x1.1faec3333549ap-9, 0x1.6e4b74475013ep-64}, {0x1.2fa5f8c974588p-9, -0x1.46ae53a8548abp-64},
    {0x1.3f9bac972c78ep-9, -0x1.9ca797616ca3bp-63}, {0x1.4f91dfc44ee83p-9, -0x1.76c1cc8e65286p-63},
    {0x1.5f8690f8cca1ap-9, 0x1.9e207e4d49ddap-63}, {0x1.6f7bc17c953f1p-9, -0x1.0243757bf0f68p-63},
    {0x1.7f6f6fd7986b3p-9, 0x1.a2726d7205eb8p-63}, {0x1.8f639d71c4147p-9, 0x1.7037578777d4ap-63},
    {0x1.9f584a53068c5p-9, -0x1.6f61f8c674ae8p-63}, {0x1.af4973234c42bp-9, 0x1.bd17e196f3831p-63},
    {0x1.bf3d1cca81d14p-9, -0x1.e7cf2d38c0b8ap-63}, {0x1.cf2d421092ca3p-9, 0x1.1ad5430f87138p-64},
    {0x1.df1fe83d6976ep-9, 0x1.6e9229cf844a9p-64}, {0x1.ef110ba8f0842p-9, 0x1.460c6499cdff7p-67},
    {0x1.ff00ac2b10bc0p-9, 0x1.6821ad5a97dfep-63}, {0x1.077865d5d9835p-8, 0x1.19ba27cbac6ddp-62},
    {0x1.0f6fb4095f86ap-8, -0x1.f2da187381922p-62}, {0x1.176741b40ded4p-8, 0x1.698ae234b459ep-62},
    {0x1.1f5e0db9d803fp-8, 0x1.012a3b649e088p-63}, {0x1.2755192eb05b6p-8, -0x1.071202d08f382p-63},
    {0x1.2f4c64168993cp-8, -0x1.1de21d1cd4bd0p-63}, {0x1.3742ed3d55b69p-8, -0x1.2ab9ffed56306p-62},
    {0x1.3f38b48f06490p-8, -0x1.3b0dae357a990p-64}, {0x1.472ebb3f8ce0fp-8, -0x1.c92e8cf225da6p-62},
    {0x1.4f240002da5a2p-8, 0x1.8ba9db0c85b8dp-62}, {0x1.5719841cdf414p-8, -0x1.01afb9e4677a4p-63},
    {0x1.5f0f47918bf0fp-8, -0x1.27e193bacf9a2p-62}, {0x1.670448fcd0234p-8, -0x1.1729566e9f0fcp-62},
    {0x1.6ef8884a9b3a9p-8, -0x1.2793c01056beep-64}, {0x1.76ed06dedc9c4p-8, 0x1.f63120708649fp-62},
    {0x1.7ee0c33d82f99p-8, 0x1.26159871d269ep-62}, {0x1.86d4beda7c969p-8, -0x1.15e2a09faa54fp-62},
    {0x1.8ec8f9b9b787ap-8, -0x1.75544fe7f9418p-68}, {0x1.96bc72472182ap-8, 0x1.f8111ce2179bcp-62},
    {0x1.9eaf286ea7cb9p-8, -0x1.be29bbfc91f4ap-62}, {0x1.a6a21dc4374c2p-8, -0x1.5e1082c9e836ep-64},
    {0x1.ae95524bbc944p-8, -0x1.8177d4bd8c71ap-63}, {0x1.b687c45123da0p-8, 0x1.4dd4d310bdd5ep-62},
    {0x1.be7973c058fa2p-8, -0x1.c765bacfb6fd9p-62}, {0x1.c66b624d475e5p-8, -0x1.dd4c2b5076cf0p-62},
    {0x1.ce5d8ffbda117p-8, -0x1.2013e5ff7bf03p-64}, {0x1.d64efaf7fbf2fp-8, -0x1.a598da88f76e4p-62},
    {0x1.de40a50d976eap-8, 0x1.4198f5ee5b9f0p-62}, {0x1.e6318c5896471p-8, -0x1.439b276fd9861p-62},
    {0x1.ee21b0c4e2417p-8, -0x1.43c2e0a83b426p-65}, {0x1.f612143664bbep-8, -0x1.1de8153587fd3p-62},
    {0x1.fe02b6b106791p-8, -0x1.e44b538c673f4p-67}, {0x1.02f94b185813ep-7, 0x1.52a56dd2cbaafp-62},
    {0x1.06f15a58a4fb0p-7, -0x1.094f7c724ccc7p-63}, {0x1.0ae9080f5dcc5p-7, -0x1.5c51a42dda121p-61},
    {0x1.0ee0d542765edp-7, 0x1.c26973f9a5bc1p-63}, {0x1.12d840dfe2165p-7, -0x1.75583e816bc7bp-61},
    {0x1.16cf4add9473fp-7, -0x1.96f7bc7b9d525p-61}, {0x1.1ac6f569809a7p-7, -0x1.d4de988eee477p-61},
    {0x1.1ebdbd319983ep-7, 0x1.a90b2ce21c0bap-61}, {0x1.22b5258bd21b6p-7, -0x1.231c97d8a2471p-65},
    {0x1.26abab0e1ce14p-7, -0x1.1d0caa2be0924p-61}, {0x1.2aa2d1266c76fp-7, -0x1.109b5591e79b2p-61},
    {0x1.2e991452b2f7ap-7, -0x1.8e4734fbd2927p-61}, {0x1.328ff818e2a6ap-7, -0x1.90d8b78a2a80dp-62},
    {0x1.3685f8deed4efp-7, -0x1.db7df39a31682p-64}, {0x1.3a7c9a42c4c0bp-7, -0x1.f141d6c7f67b9p-61},
    {0x1.3e7258925a8c3p-7, 0x1.c40c3abc5586bp-61}, {0x1.4268b7839ff8cp-7, -0x1.8d7cb08d28ba3p-61},
    {0x1.465eb494865d7p-7, 0x1.1d008af4a5419p-61}, {0x1.4a544fbafea0cp-7, 0x1.a91795b9cb7f9p-61},
    {0x1.4e4a0a3cf9adfp-7, -0x1.3acde32cb8ce4p-63}, {0x1.523f62c86829ep-7, -0x1.9163b2ca972a3p-66},
    {0x1.5634daab3a81fp-7, 0x1.1ad90ad72c7e0p-66}, {0x1.5a2a71e761137p-7, -0x1.fa5a446c883c1p-61},
};

// 2^(i/64) as (hi, lo).
constexpr DD kExpA[] = {
    {0x1.0000000000000p+0, 0x0.0p+0}, {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55}, {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54}, {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54}, {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55}, {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54}, {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54}, {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55}, {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55}, {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54}, {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55}, {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59}, {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56}, {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55}, {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54}, {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54}, {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54}, {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55}, {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55}, {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54}, {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54}, {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57}, {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56}, {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54}, {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54}, {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56}, {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55}, {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56}, {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55}, {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54}, {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54}, {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54}, {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

// 2^(i/4096) as (hi, lo).
constexpr DD kExpB[] = {
    {0x1.0000000000000p+0, 0x0.0p+0}, {0x1.000b175effdc7p+0, 0x1.ae8e38c59c72ap-54},
    {0x1.00162f3904052p+0, -0x1.7b5d0d58ea8f4p-58}, {0x1.0021478e11ce6p+0, 0x1.4115cb6b16a8ep-54},
    {0x1.002c605e2e8cfp+0, -0x1.d7c96f201bb2fp-55}, {0x1.003779a95f959p+0, 0x1.84711d4c35e9fp-54},
    {0x1.0042936faa3d8p+0, -0x1.0484245243777p-55}, {0x1.004dadb113da0p+0, -0x1.4b237da2025f9p-54},
    {0x1.0058c86da1c0ap+0, -0x1.5e00e62d6b30dp-56}, {0x1.0063e3a559473p+0, 0x1.a1d6cedbb9481p-54},
    {0x1.006eff583fc3dp+0, -0x1.4acf197a00142p-54}, {0x1.007a1b865a8cap+0, -0x1.eaf2ea42391a5p-57},
    {0x1.0085382faef83p+0, 0x1.da93f90835f75p-56}, {0x1.00905554425d4p+0, -0x1.6a79084ab093cp-55},
    {0x1.009b72f41a12bp+0, 0x1.86364f8fbe8f8p-54}, {0x1.00a6910f3b6fdp+0, -0x1.82e8e14e3110ep-55},
    {0x1.00b1afa5abcbfp+0, -0x1.4f6b2a7609f71p-55}, {0x1.00bcceb7707ecp+0, -0x1.e1a258ea8f71bp-56},
    {0x1.00c7ee448ee02p+0, 0x1.4362ca5bc26f1p-56}, {0x1.00d30e4d0c483p+0, 0x1.095a56c919d02p-54},
    {0x1.00de2ed0ee0f5p+0, -0x1.406ac4e81a645p-57}, {0x1.00e94fd0398e0p+0, 0x1.b5a6902767e09p-54},
    {0x1.00f4714af41d3p+0, -0x1.91b2060859321p-54}, {0x1.00ff93412315cp+0, 0x1.427068ab22306p-55},
    {0x1.010ab5b2cbd11p+0, 0x1.c1d0660524e08p-54}, {0x1.0115d89ff3a8bp+0, -0x1.e7bdfb3204be8p-54},
    {0x1.0120fc089ff63p+0, 0x1.843aa8b9cbbc6p-55}, {0x1.012c1fecd613bp+0, -0x1.34104ee7edae9p-56},
    {0x1.0137444c9b5b5p+0, -0x1.2b6aeb6176892p-56}, {0x1.01426927f5278p+0, 0x1.a8cd33b8a1bb3p-56},
    {0x1.014d8e7ee8d2fp+0, 0x1.2edc08e5da99ap-56}, {0x1.0158b4517bb88p+0, 0x1.57ba2dc7e0c73p-55},
    {0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54}, {0x1.016f0169949edp+0, -0x1.90565902c5f44p-54},
    {0x1.017a28af25567p+0, 0x1.70fc41c5c2d53p-55}, {0x1.018550706ab62p+0, 0x1.4b9a6e145d76cp-54},
    {0x1.019078ad6a19fp+0, -0x1.008eff5142bf9p-56}, {0x1.019ba16628de2p+0, -0x1.77669f033c7dep-54},
    {0x1.01a6ca9aac5f3p+0, -0x1.09bb78eeead0ap-54}, {0x1.01b1f44af9f9ep+0, 0x1.371231477ece5p-54},
    {0x1.01bd1e77170b4p+0, 0x1.5e7626621eb5bp-56}, {0x1.01c8491f08f08p+0, -0x1.bc72b100828a5p-54},
    {0x1.01d37442d5070p+0, -0x1.ce39cbbab8bbep-57}, {0x1.01de9fe280ac8p+0, 0x1.16996709da2e2p-55},
    {0x1.01e9cbfe113efp+0, -0x1.c11f5239bf535p-55}, {0x1.01f4f8958c1c6p+0, 0x1.e1d4eb5edc6b3p-55},
    {0x1.020025a8f6a35p+0, -0x1.afb99946ee3f0p-54}, {0x1.020b533856324p+0, -0x1.8f06d8a148a32p-54},
    {0x1.02168143b0281p+0, -0x1.2bf310fc54eb6p-55}, {0x1.0221afcb09e3ep+0, -0x1.c95a035eb4175p-54},
    {0x1.022cdece68c4fp+0, -0x1.491793e46834dp-54}, {0x1.02380e4dd22adp+0, -0x1.3e8d0d9c49091p-56},
    {0x1.02433e494b755p+0, -0x1.314aa16278aa3p-54}, {0x1.024e6ec0da046p+0, 0x1.48daf888e9651p-55},
    {0x1.02599fb483385p+0, 0x1.56dc8046821f4p-55}, {0x1.0264d1244c719p+0, 0x1.45b42356b9d47p-54},
    {0x1.027003103b10ep+0, -0x1.082ef51b61d7ep-56}, {0x1.027b357854772p+0, 0x1.2106ed0920a34p-56},
    {0x1.0286685c9e059p+0, -0x1.fd4cf26ea5d0fp-54}, {0x1.02919bbd1d1d8p+0, -0x1.09f8775e78084p-54},
    {0x1.029ccf99d720ap+0, 0x1.64cbba902ca27p-58}, {0x1.02a803f2d170dp+0, 0x1.4383ef231d207p-54},
    {0x1.02b338c811703p+0, 0x1.4a47a505b3a47p-54}, {0x1.02be6e199c811p+0, 0x1.e47120223467fp-54},
};


// ln 2 = kLn2Hi + kLn2Mid + kLn2Lo; kLn2Hi has 42 bits, so e * kLn2Hi is exact.
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Mid = 0x1.ef35793c76730p-45;
constexpr double kLn2Lo = 0x1.f97b57a079a19p-103;
// ln 2 / 4096 = kStepHi + kStepMid + kStepLo; kStepHi has 30 bits, so k * kStepHi
// is exact for |k| < 2^23.
constexpr double kStepHi = 0x1.62e42fe800000p-13;
constexpr double kStepMid = 0x1.e8e7bcd5e4f1ep-43;
constexpr double kStepLo = -0x1.8cff81a12a17ep-97;
constexpr double kInvStep = 0x1.71547652b82fep+12;  // 4096 / ln 2
constexpr double kRoundInt = 0x1.8p52;               // adding and subtracting rounds to an integer

// Relative error allowed for the fast path's result (see the head of the file).
// The tests build a copy with a far larger one, to send nearly every argument
// down the exact-case and multiple-precision paths.
#ifdef VELMORA_POW_FAST_ERROR
constexpr double kFastError = VELMORA_POW_FAST_ERROR;
#else
constexpr double kFastError = 0x1p-68;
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

// log(ax) in double-double, ax > 0 finite; relative error below 2^-80.5.
DD log_dd(double ax) {
    u64 bits = to_bits(ax);
    int e = -1023;
    if ((bits & kExpMask) == 0) {  // subnormal: scale by 2^54, exactly
        bits = to_bits(ax * 0x1p54);
        e -= 54;
    }
    e += static_cast<int>(bits >> 52);
    const int i = static_cast<int>((bits >> 45) & 127);
    double m = from_bits((bits & kFracMask) | (u64{1023} << 52));
    if (i >= 53) {  // m >= 1.4140625: take m / 2 in [0.707, 1)
        m *= 0.5;
        e += 1;
    }
    // 1 + z = m * r1, exactly, as a double-double.
    const DD p = two_prod(m, kLogR1[i]);
    const DD z = two_sum(p.hi - 1.0, p.lo);  // p.hi - 1 is exact (Sterbenz)
    // Second reduction: 1 + z2 = (1 + z) r2 = z r2 + (r2 - 1) + 1.
    const double t = z.hi * 8192.0;
    const int j = static_cast<int>((t + kRoundInt) - kRoundInt);
    const double r2 = kLogR2[j + 40];
    const DD q = two_prod(z.hi, r2);
    const DD s = two_sum(q.hi, r2 - 1.0);
    const DD z2 = fast_two_sum(s.hi, (s.lo + q.lo) + z.lo * r2);
    // log1p(z2) = z2 - z2^2/2 + z2^3 (1/3 - z2/4 + z2^2/5 - z2^3/6), |z2| < 2^-14.
    const double h = z2.hi;
    DD sq = two_prod(h, h);
    sq.lo += 2.0 * h * z2.lo;
    const double poly = 0x1.5555555555555p-2 + h * (-0.25 + h * (0.2 + h * -0x1.5555555555555p-3));
    const double cubic = (h * sq.hi) * poly;
    DD l1p = two_sum(h, -0.5 * sq.hi);
    l1p.lo += (z2.lo - 0.5 * sq.lo) + cubic;
    l1p = fast_two_sum(l1p.hi, l1p.lo);
    DD sum = dd_add(dd_add(kLogT1[i], kLogT2[j + 40]), l1p);
    if (e != 0) {
        const double ed = static_cast<double>(e);
        const DD mid = two_prod(ed, kLn2Mid);
        DD a = fast_two_sum(ed * kLn2Hi, mid.hi);
        a.lo += mid.lo + ed * kLn2Lo;
        sum = dd_add(a, sum);
    }
    return sum;
}

enum class Fast { done, undecided };

// Rounds 2^scale (v.hi + v.lo), whose relative error is at most kFastError, to a
// double with the given sign bit if the error interval allows it.
Fast round_scaled(DD v, int scale, u64 sign, double& out) {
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

// ax^y for ax > 0 finite, ax != 1, y finite nonzero, with the given sign bit.
double pow_positive(double ax, double y, u64 sign) {
    const double ay = std::fabs(y);
    if (ay >= 0x1p64) {
        // |y log x| >= 2^64 * 2^-53.1 > 2^10.9: overflow or underflow.
        const bool big = (ax > 1.0) == (y > 0.0);
        return from_bits(sign | (big ? kExpMask : 0));
    }
    const DD lx = log_dd(ax);
    DD z = two_prod(y, lx.hi);
    z = fast_two_sum(z.hi, z.lo + y * lx.lo);
    if (z.hi > 709.79) return from_bits(sign | kExpMask);
    if (z.hi < -745.2) return from_bits(sign);
    // exp(z) = 2^(k / 4096) exp(r), |r| <= ln 2 / 8192 (+ a hair).
    const double kd = (z.hi * kInvStep + kRoundInt) - kRoundInt;
    const int k = static_cast<int>(kd);
    const double rhi = z.hi - kd * kStepHi;  // exact
    const DD m = two_prod(kd, kStepMid);
    DD r = two_sum(rhi, -m.hi);
    r = fast_two_sum(r.hi, ((r.lo - m.lo) + z.lo) - kd * kStepLo);
    const double h = r.hi;
    const double p = h * h * (0.5 + h * (0x1.5555555555555p-3 + h * (0x1.5555555555555p-5 + h * 0x1.1111111111111p-7))) +
                     h * r.lo;
    DD er = fast_two_sum(1.0, h);
    er = fast_two_sum(er.hi, er.lo + (r.lo + p));
    const DD scale = dd_mul(kExpA[(k >> 6) & 63], kExpB[k & 63]);
    const DD v = dd_mul(scale, er);
    double out;
    if (round_scaled(v, k >> 12, sign, out) == Fast::done) {
        VELMORA_POW_COUNT(pow_stats_fast);
        return out;
    }
    if (exact_case(ax, y, out)) {
        VELMORA_POW_COUNT(pow_stats_exact);
        return from_bits(sign | to_bits(out));
    }
    VELMORA_POW_COUNT(pow_stats_slow);
    return from_bits(sign | to_bits(slow_path(ax, y)));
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

}  // namespace

double pow(double x, double y) noexcept {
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
    if (ax == 1.0) return from_bits(sign | to_bits(1.0));                     // x == -1
    return pow_positive(ax, y, sign);
}

}  // namespace velmora::math
