// velmora::math's correctly rounded functions (exp, exp2, expm1, log, log2,
// log10, log1p, sinh, cosh, tanh, cbrt, hypot) against MPFR, bit for bit: on
// random doubles over the whole domain, the hard regions (near 1 for the
// logarithms, near 0, near overflow and underflow), cubes and Pythagorean
// pairs. VELMORA_ELEMENTARY_SCALE=k multiplies the counts by k. Built twice:
// test_elementary as the core has it, and test_elementary_slow with the fast
// paths' rounding tests made to fail almost always, so that the accurate path
// meets every kind of input. ctest also runs it with VELMORA_ISA=baseline (the
// copies without the fused multiply-add).
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "check.hpp"
#include "mpfr_reference.hpp"
#include "numerics/elementary.hpp"

namespace {

using u64 = std::uint64_t;

using Unary = double (*)(double) noexcept;
using MpfrUnary = velmora::test::MpfrReference::Unary;

velmora::test::MpfrReference reference;
int shown = 0;
long checked = 0;

bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<u64>(a) == std::bit_cast<u64>(b);
}

void report(const char* name, double x, double got, double want) {
    char what[200];
    std::snprintf(what, sizeof what, "%s(%a) = %a, MPFR %a", name, x, got, want);
    if (shown++ < 20) {
        velmora::test::fail(__FILE__, __LINE__, what);
    } else {
        ++velmora::test::failures;
    }
}

struct Function {
    const char* name;
    Unary f;
    MpfrUnary m;
    double lo, hi;  // the interesting interval for uniform samples
    double centre;  // the hard region: centre + tiny offsets
};

void compare(const Function& f, double x) {
    ++checked;
    const double got = f.f(x);
    const double want = reference(f.m, x);
    if (!same(got, want)) report(f.name, x, got, want);
}

}  // namespace

int main() {
    const char* scale_text = std::getenv("VELMORA_ELEMENTARY_SCALE");
    const long scale = scale_text != nullptr ? std::atol(scale_text) : 1;
#ifdef VELMORA_ELEMENTARY_SLOW_TEST
    const long count = 4000 * scale;  // every argument takes the accurate path
#else
    const long count = 60000 * scale;
#endif
    using namespace velmora;
    const Function functions[] = {
        {"exp", math::exp, mpfr_exp, -746.0, 710.0, 0.0},      {"exp2", math::exp2, mpfr_exp2, -1076.0, 1025.0, 0.0},
        {"expm1", math::expm1, mpfr_expm1, -42.0, 710.0, 0.0}, {"log", math::log, mpfr_log, 0.0, 4.0, 1.0},
        {"log2", math::log2, mpfr_log2, 0.0, 4.0, 1.0},        {"log10", math::log10, mpfr_log10, 0.0, 20.0, 1.0},
        {"log1p", math::log1p, mpfr_log1p, -1.0, 4.0, 0.0},    {"sinh", math::sinh, mpfr_sinh, -711.0, 711.0, 0.0},
        {"cosh", math::cosh, mpfr_cosh, -711.0, 711.0, 0.0},   {"tanh", math::tanh, mpfr_tanh, -23.0, 23.0, 0.0},
        {"cbrt", math::cbrt, mpfr_cbrt, -8.0, 8.0, 0.0},
    };
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const Function& f : functions) {
        // Special values: the function and MPFR agree on them too.
        for (double x : {0.0, -0.0, 1.0, -1.0, HUGE_VAL, -HUGE_VAL, std::nan(""), 0x1p-1074, -0x1p-1074, 0x1p-1022,
                         0x1.fffffffffffffp+1023, -0x1.fffffffffffffp+1023, 2.0, 10.0, 1000.0, 0x1p-54, -0x1p-54})
            compare(f, x);
        for (long i = 0; i < count; ++i) {
            compare(f, f.lo + (f.hi - f.lo) * (0.5 + 0.5 * unit(rng)));                   // the interval
            compare(f, std::bit_cast<double>(rng()));                                     // any double
            compare(f, f.centre + std::ldexp(unit(rng), -static_cast<int>(rng() % 60)));  // near the centre
        }
    }
    // cbrt of cubes and their neighbours (exact results and the closest calls).
    const Function& cbrt = functions[10];
    for (long i = 0; i < count; ++i) {
        const double root =
            std::ldexp(std::floor(std::ldexp(1.0 + 0.5 * (1.0 + unit(rng)), 17)), static_cast<int>(rng() % 600) - 317);
        const double cube = root * root * root;
        compare(cbrt, cube);
        compare(cbrt, std::nextafter(cube, 0.0));
    }
    // hypot: any pair, pairs a few binades apart, Pythagorean triples, subnormals.
    auto hypot_check = [](double x, double y) {
        ++checked;
        const double got = math::hypot(x, y);
        const double want = reference(mpfr_hypot, x, y);
        if (!same(got, want)) {
            char what[200];
            std::snprintf(what, sizeof what, "hypot(%a, %a) = %a, MPFR %a", x, y, got, want);
            velmora::test::fail(__FILE__, __LINE__, what);
        }
    };
    hypot_check(HUGE_VAL, std::nan(""));
    hypot_check(std::nan(""), -HUGE_VAL);
    for (long i = 0; i < count; ++i) {
        const double x = std::bit_cast<double>(rng());
        hypot_check(x, std::bit_cast<double>(rng()));
        hypot_check(x, x * std::ldexp(unit(rng), -static_cast<int>(rng() % 40)));
        const double p = static_cast<double>(rng() % 4000 + 1), q = static_cast<double>(rng() % 4000 + 1);
        const int e = static_cast<int>(rng() % 2000) - 1070;
        hypot_check(std::ldexp(p * p - q * q, e), std::ldexp(2.0 * p * q, e));
        hypot_check(std::ldexp(unit(rng), -1060), std::ldexp(unit(rng), -1062));
    }
    std::printf("%ld arguments checked\n", checked);
    return velmora::test::report();
}
