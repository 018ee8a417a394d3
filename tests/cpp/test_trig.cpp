// velmora::math's sin, cos, tan, atan and atan2 against MPFR's correctly
// rounded functions, bit for bit: the special values of C's Annex F, every
// exponent of each domain, and the hard regions (the doubles closest to
// multiples of pi/2, found by continued fractions, the largest arguments,
// tiny and subnormal arguments, atan near 1 and huge, atan2 at extreme
// exponent ratios and at quotients halfway between two subnormals).
// VELMORA_TRIG_SCALE=k multiplies the random sample counts by k (k = 1
// checks about 10^5 arguments per function plus the hard cases). Built twice:
// test_trig as the core has it, and test_trig_slow with the rounding tests made
// to fail almost always, so that the accurate path meets every kind of input.
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "check.hpp"
#include "mpfr_trig.hpp"
#include "numerics/trig.hpp"

namespace {

namespace vm = velmora::math;
using velmora::test::Trig;
using u64 = std::uint64_t;

u64 bits(double d) { return std::bit_cast<u64>(d); }
double from_bits(u64 b) { return std::bit_cast<double>(b); }

const char* name(Trig f) {
    switch (f) {
        case Trig::sin:
            return "sin";
        case Trig::cos:
            return "cos";
        case Trig::tan:
            return "tan";
        case Trig::atan:
            return "atan";
        case Trig::atan2:
            return "atan2";
    }
    return "?";
}

double ours(Trig f, double a, double b) {
    switch (f) {
        case Trig::sin:
            return vm::sin(a);
        case Trig::cos:
            return vm::cos(a);
        case Trig::tan:
            return vm::tan(a);
        case Trig::atan:
            return vm::atan(a);
        case Trig::atan2:
            return vm::atan2(a, b);
    }
    return 0.0;
}

// The copy without the fused multiply-add (on x86-64 with AVX2 and FMA, the
// functions above run the other copy).
double portable(Trig f, double a, double b) {
    switch (f) {
        case Trig::sin:
            return vm::detail::sin_portable(a);
        case Trig::cos:
            return vm::detail::cos_portable(a);
        case Trig::tan:
            return vm::detail::tan_portable(a);
        case Trig::atan:
            return vm::detail::atan_portable(a);
        case Trig::atan2:
            return vm::detail::atan2_portable(a, b);
    }
    return 0.0;
}

long checked = 0;
int shown = 0;

// Same bits as MPFR (any NaN matches any NaN), from both copies.
void compare(Trig f, double a, double b = 1.0) {
    static velmora::test::MpfrTrig reference;
    ++checked;
    const double want = reference(f, a, b);
    const double got = ours(f, a, b);
    const double other = portable(f, a, b);
    auto same = [want](double v) { return (std::isnan(want) && std::isnan(v)) || bits(want) == bits(v); };
    if (same(got) && same(other)) return;
    char what[200];
    if (f == Trig::atan2) {
        std::snprintf(what, sizeof what, "atan2(%a, %a) = %a (portable %a), MPFR %a", a, b, got, other, want);
    } else {
        std::snprintf(what, sizeof what, "%s(%a) = %a (portable %a), MPFR %a", name(f), a, got, other, want);
    }
    if (shown++ < 20) {
        velmora::test::fail(__FILE__, __LINE__, what);
    } else {
        ++velmora::test::failures;
    }
}

void compare_unary(double x) {
    for (Trig f : {Trig::sin, Trig::cos, Trig::tan, Trig::atan}) compare(f, x);
}

std::mt19937_64 rng(20270104);
#ifdef VELMORA_TRIG_FAST_ERROR
constexpr long kDivisor = 20;  // nearly every call takes the accurate path
#else
constexpr long kDivisor = 1;
#endif
long scale_count(long n) {
    const char* s = std::getenv("VELMORA_TRIG_SCALE");
    return (s != nullptr ? n * std::atol(s) : n) / kDivisor;
}

// A random double with a uniformly random binary exponent in [lo, hi] (below
// -1022: a subnormal with that many significant bits) and a random sign.
double random_exponent(int lo, int hi) {
    const int e = std::uniform_int_distribution<int>(lo, hi)(rng);
    const double m = 1.0 + std::ldexp(static_cast<double>(rng() >> 12), -52);
    const double x = std::ldexp(m, e);
    return (rng() & 1) != 0 ? -x : x;
}

// The doubles m 2^e (2^52 <= m < 2^53) closest to multiples of pi/2, for
// every exponent e: with alpha = frac(2^e 2/pi), m alpha is nearest an
// integer for m a denominator of a convergent of alpha's continued fraction
// (or a small multiple of one, to reach the binade).
std::vector<double> near_multiples_of_half_pi() {
    std::vector<double> out;
    mpfr_t two_over_pi, alpha, t;
    mpfr_inits2(1400, two_over_pi, alpha, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(t, MPFR_RNDN);
    mpfr_ui_div(two_over_pi, 2, t, MPFR_RNDN);
    for (int e = -52; e <= 971; ++e) {
        mpfr_mul_2si(alpha, two_over_pi, e, MPFR_RNDN);
        mpfr_frac(alpha, alpha, MPFR_RNDN);
        // Convergents p/q of alpha, q < 2^53.
        double q_prev = 0.0, q = 1.0;  // exact: every q < 2^53
        mpfr_set(t, alpha, MPFR_RNDN);
        std::vector<double> qs;
        for (int step = 0; step < 80 && !mpfr_zero_p(t); ++step) {
            mpfr_ui_div(t, 1, t, MPFR_RNDN);
            const double a = std::floor(mpfr_get_d(t, MPFR_RNDZ));
            mpfr_frac(t, t, MPFR_RNDN);
            if (a > 0x1p53) break;
            const double q_next = a * q + q_prev;
            if (q_next >= 0x1p53) break;
            q_prev = q;
            q = q_next;
            qs.push_back(q);
        }
        for (std::size_t i = qs.size() > 3 ? qs.size() - 3 : 0; i < qs.size(); ++i) {
            const double base = qs[i];
            const double j0 = std::ceil(0x1p52 / base);
            for (double j = j0; j < j0 + 2.0; j += 1.0) {
                const double m = base * j;
                if (m >= 0x1p52 && m < 0x1p53) out.push_back(std::ldexp(m, e));
            }
        }
    }
    mpfr_clears(two_over_pi, alpha, t, static_cast<mpfr_ptr>(nullptr));
    return out;
}

}  // namespace

int main() {
    std::printf("trig's copy: %s\n", vm::trig_uses_fma() ? "fma" : "portable");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();
    const double pi = 0x1.921fb54442d18p+1;
    const double half_pi = 0x1.921fb54442d18p+0;

    // Annex F, with the expected bits written out.
    CHECK(bits(vm::sin(0.0)) == bits(0.0) && bits(vm::sin(-0.0)) == bits(-0.0));
    CHECK(bits(vm::tan(0.0)) == bits(0.0) && bits(vm::tan(-0.0)) == bits(-0.0));
    CHECK(bits(vm::atan(-0.0)) == bits(-0.0) && vm::cos(0.0) == 1.0 && vm::cos(-0.0) == 1.0);
    CHECK(std::isnan(vm::sin(inf)) && std::isnan(vm::cos(-inf)) && std::isnan(vm::tan(inf)) &&
          std::isnan(vm::sin(nan)) && std::isnan(vm::atan(nan)) && std::isnan(vm::atan2(nan, 1.0)) &&
          std::isnan(vm::atan2(1.0, nan)));
    CHECK(vm::atan(inf) == half_pi && vm::atan(-inf) == -half_pi);
    CHECK(vm::sin(tiny) == tiny && vm::sin(-tiny) == -tiny && vm::tan(tiny) == tiny && vm::atan(-tiny) == -tiny);
    CHECK(bits(vm::atan2(0.0, 0.0)) == bits(0.0) && bits(vm::atan2(-0.0, 0.0)) == bits(-0.0));
    CHECK(vm::atan2(0.0, -0.0) == pi && vm::atan2(-0.0, -0.0) == -pi);
    CHECK(vm::atan2(0.0, -1.0) == pi && vm::atan2(-0.0, -tiny) == -pi && bits(vm::atan2(-0.0, 2.0)) == bits(-0.0));
    CHECK(vm::atan2(1.0, 0.0) == half_pi && vm::atan2(-1.0, -0.0) == -half_pi && vm::atan2(tiny, 0.0) == half_pi);
    CHECK(vm::atan2(1.0, -inf) == pi && vm::atan2(-1.0, -inf) == -pi && bits(vm::atan2(-1.0, inf)) == bits(-0.0));
    CHECK(vm::atan2(inf, 1.0) == half_pi && vm::atan2(-inf, -1.0) == -half_pi && vm::atan2(inf, 0.0) == half_pi);
    CHECK(vm::atan2(inf, inf) == pi / 4 && vm::atan2(-inf, inf) == -pi / 4);
    CHECK(vm::atan2(inf, -inf) == 0x1.2d97c7f3321d2p+1 && vm::atan2(-inf, -inf) == -0x1.2d97c7f3321d2p+1);
    // A quotient halfway between two subnormals rounds down: atan2 is below it.
    CHECK(vm::atan2(3 * tiny, 2.0) == tiny && vm::atan2(-3 * tiny, 2.0) == -tiny);

    // clang-format off
    const double specials[] = {0.0, -0.0, inf, -inf, nan, tiny, -tiny, big, -big, 0x1p-1022, -0x1p-1022,
                               0x1p-26, 0x1.fffffffffffffp-27, 0x1p-27, 0x1.fffffffffffffp-28, 1.0, -1.0, 0.5,
                               pi, half_pi, pi / 4, 2 * pi, 0x1p20, 0x1.fffffffffffffp19, 1e22, 0x1p1023, 1e300,
                               0x1.921fb54442d18p-1, 0x1.921fb54442d19p-1, 6381956970095103.0 * 0x1p797};
    // clang-format on
    for (double x : specials) {
        compare_unary(x);
        compare_unary(-x);
        for (double y : specials) compare(Trig::atan2, x, y);
    }

    // Every exponent of the domain, both signs.
    for (Trig f : {Trig::sin, Trig::cos, Trig::tan, Trig::atan}) {
        for (long i = 0; i < scale_count(60000); ++i) compare(f, random_exponent(-1074, 1023));
        for (long i = 0; i < scale_count(40000); ++i) compare(f, random_exponent(-5, 30));
    }
    for (long i = 0; i < scale_count(60000); ++i)
        compare(Trig::atan2, random_exponent(-1074, 1023), random_exponent(-1074, 1023));
    for (long i = 0; i < scale_count(40000); ++i)
        compare(Trig::atan2, random_exponent(-20, 20), random_exponent(-20, 20));

    // The doubles closest to multiples of pi/2, and their neighbours.
    for (double x : near_multiples_of_half_pi()) {
        for (double v : {x, std::nextafter(x, 0.0), std::nextafter(x, inf)}) {
            compare(Trig::sin, v);
            compare(Trig::cos, -v);
            compare(Trig::tan, v);
        }
    }
    for (int k = 1; k <= 20000; ++k) {  // RN(k pi/2) and its neighbours
        const double x = k * half_pi;
        compare(Trig::sin, x);
        compare(Trig::cos, std::nextafter(x, 0.0));
        compare(Trig::tan, std::nextafter(x, inf));
    }
    // The largest arguments and the Cody-Waite / Payne-Hanek boundary.
    for (long i = 0; i < scale_count(20000); ++i) {
        compare(Trig::sin, random_exponent(1000, 1023));
        compare(Trig::cos, random_exponent(1000, 1023));
        compare(Trig::tan, random_exponent(1000, 1023));
        compare(Trig::sin, std::ldexp(random_exponent(-1, -1), 21));
        compare(Trig::tan, std::ldexp(random_exponent(-1, -1), 21));
    }
    for (u64 k = 0; k < 2000; ++k) {
        compare_unary(from_bits(bits(big) - k));
        compare_unary(from_bits(bits(0x1p20) - 1000 + k));
    }
    // Tiny and subnormal arguments, and the thresholds of the shortcuts.
    for (long i = 0; i < scale_count(10000); ++i) {
        compare_unary(random_exponent(-1074, -1000));
        compare_unary(random_exponent(-30, -24));
    }
    for (double t : {0x1p-26, 0x1p-27}) {
        for (int k = -500; k <= 500; ++k) compare_unary(from_bits(bits(t) + k));
    }
    // atan near 1, large, and huge; atan2 at extreme exponent ratios.
    for (int k = -3000; k <= 3000; ++k) {
        compare(Trig::atan, from_bits(bits(1.0) + k));
        compare(Trig::atan2, from_bits(bits(1.0) + k), 1.0);
        compare(Trig::atan2, -1.0, from_bits(bits(1.0) + k));
    }
    for (long i = 0; i < scale_count(10000); ++i) compare(Trig::atan, random_exponent(20, 1023));
    for (long i = 0; i < scale_count(20000); ++i) {
        const double y = random_exponent(-1074, 1023);
        const int gap = std::uniform_int_distribution<int>(-1100, 1100)(rng);
        const double x = std::ldexp(random_exponent(0, 0), std::ilogb(y) + gap);
        compare(Trig::atan2, y, x);
        compare(Trig::atan2, x, y);
    }
    for (int gap = 880; gap <= 920; ++gap) {
        for (int k = 0; k < 50; ++k) {
            const double y = random_exponent(-200, 200);
            const double x = std::ldexp(random_exponent(0, 0), std::ilogb(y) + gap);
            compare(Trig::atan2, y, x);
            compare(Trig::atan2, x, y);
        }
    }
    // Quotients on and halfway between subnormals: odd multiples of 2^-1074
    // over powers of two and over small odd numbers.
    for (u64 m = 1; m < 2000; m += 2) {
        for (int e = -3; e <= 60; e += 3) {
            compare(Trig::atan2, from_bits(m), std::ldexp(1.0, e));
            compare(Trig::atan2, -from_bits(m * 977), std::ldexp(3.0, e));
            compare(Trig::atan2, std::ldexp(static_cast<double>(m), -1030), std::ldexp(1.0, e + 40));
        }
    }

    std::printf("%ld arguments checked against MPFR\n", checked);
    return velmora::test::report();
}
