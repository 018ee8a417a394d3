// velmora::math::pow against MPFR's correctly rounded pow, bit for bit: Annex F
// special cases, the library's own argument ranges, the whole domain, and the
// hard cases (exact and halfway results, the overflow and underflow edges,
// subnormal results, x near 1, huge |y|). VELMORA_POW_SCALE=k multiplies the
// random sample counts by k (the default, k = 1, checks about 1.4 million
// arguments in test_pow). Every argument goes through both pow and the portable
// copy without the fused multiply-add. Built twice: test_pow as the core has it, and
// test_pow_slow with the fast path's rounding test made to fail almost always,
// so that the exact-case and multiple-precision paths meet every kind of input.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "check.hpp"
#include "mpfr_reference.hpp"
#include "numerics/pow.hpp"
#include "platform/cpu.hpp"

namespace {

using u64 = std::uint64_t;

u64 bits(double d) { return std::bit_cast<u64>(d); }
double from_bits(u64 b) { return std::bit_cast<double>(b); }

// MPFR's pow, correctly rounded to double.
double reference(double x, double y) {
    static velmora::test::MpfrReference correctly_rounded;
    return correctly_rounded(mpfr_pow, x, y);
}

long checked = 0;
int shown = 0;

// Same bits (any NaN matches any NaN), from pow (on x86-64 the fused
// multiply-add copy where the processor has one) and from the portable copy.
void compare(double x, double y) {
    ++checked;
    const double want = reference(x, y);
    const double got = velmora::math::pow(x, y);
    const double portable = velmora::math::detail::pow_portable(x, y);
    auto same_as_want = [want](double v) { return (std::isnan(want) && std::isnan(v)) || bits(want) == bits(v); };
    const bool same = same_as_want(got) && same_as_want(portable);
    if (!same) {
        char what[200];
        std::snprintf(what, sizeof what, "pow(%a, %a) = %a (portable %a), MPFR %a (x %016llx y %016llx)", x, y, got,
                      portable, want, static_cast<unsigned long long>(bits(x)),
                      static_cast<unsigned long long>(bits(y)));
        if (shown++ < 20)
            velmora::test::fail(__FILE__, __LINE__, what);
        else
            ++velmora::test::failures;
    }
}

std::mt19937_64 rng(20261214);
double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
// The build with a huge fast-path error bound (test_pow_slow) sends nearly every
// call down the slower paths: it runs a twentieth of the samples.
#ifdef VELMORA_POW_FAST_ERROR
constexpr long kDivisor = 20;
#else
constexpr long kDivisor = 1;
#endif
long scale_count(long n) {
    const char* s = std::getenv("VELMORA_POW_SCALE");
    return (s ? n * std::atol(s) : n) / (2 * kDivisor);
}

// A random double with a uniformly random exponent in [lo, hi] (binary exponents).
double random_exponent(int lo, int hi) {
    const int e = std::uniform_int_distribution<int>(lo, hi)(rng);
    const double m = 1.0 + std::ldexp(static_cast<double>(rng() >> 12), -52);
    return std::ldexp(m, e);
}

}  // namespace

// pow's copy follows the kernels' path: where the build does not assume FMA,
// VELMORA_ISA=baseline (ctest pow_baseline) selects the portable copy, and a
// processor with AVX2 and FMA otherwise runs the FMA copy.
void check_copy() {
    namespace cpu = velmora::cpu;
    const bool fma = velmora::math::pow_uses_fma();
    const char* isa = std::getenv("VELMORA_ISA");
    if (isa != nullptr && std::strcmp(isa, "baseline") == 0) {
        CHECK(cpu::best_isa() == cpu::Isa::baseline);
        CHECK(fma == static_cast<bool>(VELMORA_BASELINE_FMA));
    } else if (isa == nullptr && cpu::supports(cpu::Isa::avx2)) {
        CHECK(fma);
    }
    std::printf("pow's copy: %s (VELMORA_ISA %s)\n", fma ? "fma" : "portable", isa != nullptr ? isa : "unset");
}

int main() {
    using velmora::math::pow;
    check_copy();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();

    // Annex F, with the expected bits written out.
    CHECK(pow(nan, 0.0) == 1.0 && pow(nan, -0.0) == 1.0 && pow(1.0, nan) == 1.0 && pow(-1.0, inf) == 1.0 &&
          pow(-1.0, -inf) == 1.0);
    CHECK(std::isnan(pow(nan, 1.0)) && std::isnan(pow(2.0, nan)) && std::isnan(pow(-2.0, 0.5)) &&
          std::isnan(pow(-tiny, -1.5)));
    CHECK(bits(pow(-0.0, 3.0)) == bits(-0.0) && bits(pow(-0.0, 4.0)) == bits(0.0) && bits(pow(-0.0, 0.5)) == bits(0.0));
    CHECK(pow(-0.0, -3.0) == -inf && pow(0.0, -3.0) == inf && pow(-0.0, -4.0) == inf && pow(-0.0, -inf) == inf);
    CHECK(pow(0.5, inf) == 0.0 && pow(0.5, -inf) == inf && pow(2.0, inf) == inf && pow(-2.0, -inf) == 0.0);
    CHECK(pow(-inf, 3.0) == -inf && pow(-inf, 2.0) == inf && pow(-inf, 0.5) == inf &&
          bits(pow(-inf, -3.0)) == bits(-0.0) && bits(pow(-inf, -2.0)) == bits(0.0) && pow(inf, -1.0) == 0.0 &&
          pow(inf, 0.1) == inf);
    CHECK(pow(-2.0, 3.0) == -8.0 && pow(-2.0, -1075.0) == -0.0 && std::signbit(pow(-2.0, -1075.0)) &&
          pow(-3.0, 1e300) == inf && pow(-0.5, 1e300) == 0.0);
    // clang-format off
    const double specials[] = {0.0, -0.0, inf, -inf, nan, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 3.0, -3.0, 1.5, -1.5,
                               tiny, -tiny, big, -big, 0x1p-1022, 0x1.fffffffffffffp-1, 0x1.0000000000001p0,
                               1e300, -1e300, 1e-300, 0x1p53, -0x1p53, 0x1.0000000000001p52, 0x1p64, 0.25, -0.25, 1e-5};
    // clang-format on
    for (double x : specials)
        for (double y : specials) compare(x, y);

    // The library's ranges: the RK45 step factor and Adam's bias corrections.
    for (long i = 0; i < scale_count(400000); ++i) compare(uniform(0.0, 1e6), -0.2);
    for (long i = 0; i < scale_count(100000); ++i) compare(random_exponent(-1074, 1023), -0.2);
    for (long i = 0; i < scale_count(400000); ++i)
        compare(uniform(0.8, 0.9999), static_cast<double>(std::uniform_int_distribution<int>(1, 1000000)(rng)));
    for (long i = 0; i < scale_count(100000); ++i)
        compare(uniform(0.8, 0.9999), static_cast<double>(std::uniform_int_distribution<int>(1, 3000)(rng)));

    // The whole domain: random bit patterns, then random exponents with y
    // chosen so that the result is in range (or just outside it).
    for (long i = 0; i < scale_count(200000); ++i) compare(from_bits(rng()), from_bits(rng()));
    for (long i = 0; i < scale_count(500000); ++i) {
        const double x = random_exponent(-1074, 1023);
        const double target = uniform(-760.0, 720.0);
        double y = target / std::log(x);
        if (rng() & 1) y = std::nearbyint(y);
        compare((rng() & 1) ? x : -x, y);
    }
    // The edges: results near overflow, near and below the subnormal range.
    for (long i = 0; i < scale_count(200000); ++i) {
        const double x = random_exponent(-60, 60);
        const double targets[] = {uniform(708.0, 710.0), uniform(-746.0, -744.0), uniform(-744.0, -708.0)};
        compare(x, targets[i % 3] / std::log(x));
    }
    // x near 1 and huge |y|.
    for (long i = 0; i < scale_count(200000); ++i) {
        const double d = static_cast<double>(std::uniform_int_distribution<int>(-100000, 100000)(rng));
        const double x = 1.0 + d * 0x1p-53;
        compare(x, uniform(-1e20, 1e20));
        compare(x, uniform(-750.0, 750.0) / std::log1p(d * 0x1p-53));
    }
    compare(0x1.fffffffffffffp-1, 0x1p64);
    compare(0x1.0000000000001p0, -0x1p70);
    compare(0x1.0000000000001p0, 0x1.6p61);

    // Exact results and midpoints: c^n and c^(n/2^k) for odd c (an odd part of
    // up to 54 bits, so some are halfway between two doubles), at every scale.
    for (long i = 0; i < scale_count(100000); ++i) {
        const int n = std::uniform_int_distribution<int>(2, 34)(rng);
        const double cmax = std::pow(2.0, 54.0 / n);
        double c = std::floor(uniform(3.0, cmax));
        if (std::fmod(c, 2.0) == 0.0) c += 1.0;
        const int e = std::uniform_int_distribution<int>(-1074 / n - 60, 1024 / n)(rng);
        const double x = std::ldexp(c, e);
        compare(x, n);
        compare(-x, n);
        const int k = std::uniform_int_distribution<int>(1, 5)(rng);
        // x = s^(2^k) with s = c 2^e, so that x^(n / 2^k) = s^n.
        double s = std::ldexp(c, std::uniform_int_distribution<int>(-1074 >> k, 1023 >> k)(rng));
        double xs = s;
        bool ok = true;
        for (int j = 0; j < k; ++j) {
            if (std::fabs(xs) > 0x1p26 * 0x1p26 && xs * xs == inf) ok = false;
            xs *= xs;
        }
        if (ok && xs != 0.0 && std::isfinite(xs) && std::fabs(xs) >= 0x1p-1022) compare(xs, std::ldexp(n | 1, -k));
    }
    for (int e = -1100; e <= 1100; ++e) {  // powers of two, exact or at 2^-1075
        compare(2.0, e);
        compare(0.5, e);
        compare(-2.0, e);
        compare(4.0, e * 0.5);
        compare(0x1p-1074, e * 0x1p-10);
    }
    for (double c = 67108865.0; c < 134217728.0; c += 2.0 * 1009.0) {  // 27-bit odd c: c^2 is a midpoint
        compare(c, 2.0);
        compare(c * 0x1p-560, 2.0);  // subnormal
        compare(c * c, 0.5);
    }

    std::printf("%ld arguments checked against MPFR\n", checked);
    return velmora::test::report();
}
