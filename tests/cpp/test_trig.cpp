// velmora::math's sin, cos, tan, atan and atan2 against MPFR's correctly
// rounded functions, bit for bit: the special values of C's Annex F, every
// exponent of each domain, and the hard regions (the doubles closest to
// multiples of pi/2, found by continued fractions, the largest arguments,
// tiny and subnormal arguments, atan near 1 and huge, atan2 at extreme
// exponent ratios and at quotients halfway between two subnormals), and
// hard-to-round arguments: derived ones near 0 (within 2^-53 of an ulp of a
// midpoint, about 400 per function within 2^-40), where sin and cos are
// near +-1 and atan near pi/2, and found ones elsewhere.
// VELMORA_TRIG_SCALE=k multiplies the random sample counts by k (k = 1
// checks about 10^5 arguments per function plus the hard cases). Built twice:
// test_trig as the core has it, and test_trig_slow with the rounding tests made
// to fail almost always, so that the accurate path meets every kind of input.
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "check.hpp"
#include "mpfr_reference.hpp"
#include "numerics/trig.hpp"

namespace {

namespace vm = velmora::math;
using u64 = std::uint64_t;

u64 bits(double d) { return std::bit_cast<u64>(d); }
double from_bits(u64 b) { return std::bit_cast<double>(b); }

enum class Trig { sin, cos, tan, atan, atan2 };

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

// MPFR's f(a), or atan2(a, b), correctly rounded to double.
double correctly_rounded(Trig f, double a, double b) {
    static velmora::test::MpfrReference reference;
    switch (f) {
        case Trig::sin:
            return reference(mpfr_sin, a);
        case Trig::cos:
            return reference(mpfr_cos, a);
        case Trig::tan:
            return reference(mpfr_tan, a);
        case Trig::atan:
            return reference(mpfr_atan, a);
        case Trig::atan2:
            return reference(mpfr_atan2, a, b);
    }
    return 0.0;
}

long checked = 0;
int shown = 0;

// Same bits as MPFR (any NaN matches any NaN), from both copies.
void compare(Trig f, double a, double b = 1.0) {
    ++checked;
    const double want = correctly_rounded(f, a, b);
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
constexpr long kDivisor = 40;  // nearly every call takes the accurate path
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

// Hard to round near 0, derived: for small x, sin x = x - x^3/6 + ..., so
// sin x lies halfway between two doubles where x - sin x = (k + 1/2) ulp(x);
// the doubles nearest the solutions x_k (found by Newton's method at 256 bits
// from the leading term) are within a tiny fraction of an ulp of a midpoint.
// Likewise tan x - x, x - atan x, and 1 - cos x = (k + 1/2) 2^-53.
std::vector<double> hard_near_zero(Trig f) {
    std::vector<double> out;
    mpfr_t x, t, h, d, target;
    mpfr_inits2(256, x, t, h, d, target, static_cast<mpfr_ptr>(nullptr));
    std::mt19937_64 pick(static_cast<unsigned>(f) + 11);
    for (int e = -27; e <= -12; ++e) {
        // Below x = 2^(e+1): the largest k whose solution is in range.
        const double top = std::ldexp(1.0, e + 1);
        const double ulp = f == Trig::cos ? 0x1p-53 : std::ldexp(1.0, e - 52);
        const double scale =
            f == Trig::cos ? top * top / 2 : (f == Trig::sin ? top * top * top / 6 : top * top * top / 3);
        const double kmax = std::floor(scale / ulp);
        for (int i = 0; i < 24; ++i) {
            const double k = i < 8 ? kmax - i : std::floor(std::ldexp(static_cast<double>(pick() >> 11), -53) * kmax);
            if (k < 0) continue;
            mpfr_set_d(target, (k + 0.5) * ulp, MPFR_RNDN);  // exact: k < 2^53
            // The leading term's solution, then Newton on h(x) = g(x) - target.
            if (f == Trig::cos) {
                mpfr_mul_2ui(x, target, 1, MPFR_RNDN);
                mpfr_sqrt(x, x, MPFR_RNDN);
            } else {
                mpfr_mul_ui(x, target, f == Trig::sin ? 6 : 3, MPFR_RNDN);
                mpfr_cbrt(x, x, MPFR_RNDN);
            }
            for (int step = 0; step < 8; ++step) {
                switch (f) {
                    case Trig::sin:  // x - sin x, derivative 1 - cos x
                        mpfr_sin(t, x, MPFR_RNDN);
                        mpfr_sub(h, x, t, MPFR_RNDN);
                        mpfr_cos(d, x, MPFR_RNDN);
                        mpfr_ui_sub(d, 1, d, MPFR_RNDN);
                        break;
                    case Trig::tan:  // tan x - x, derivative tan^2 x
                        mpfr_tan(t, x, MPFR_RNDN);
                        mpfr_sub(h, t, x, MPFR_RNDN);
                        mpfr_sqr(d, t, MPFR_RNDN);
                        break;
                    case Trig::atan:  // x - atan x, derivative x^2 / (1 + x^2)
                        mpfr_atan(t, x, MPFR_RNDN);
                        mpfr_sub(h, x, t, MPFR_RNDN);
                        mpfr_sqr(t, x, MPFR_RNDN);
                        mpfr_add_ui(d, t, 1, MPFR_RNDN);
                        mpfr_div(d, t, d, MPFR_RNDN);
                        break;
                    default:  // 1 - cos x, derivative sin x
                        mpfr_cos(t, x, MPFR_RNDN);
                        mpfr_ui_sub(h, 1, t, MPFR_RNDN);
                        mpfr_sin(d, x, MPFR_RNDN);
                        break;
                }
                mpfr_sub(h, h, target, MPFR_RNDN);
                mpfr_div(h, h, d, MPFR_RNDN);
                mpfr_sub(x, x, h, MPFR_RNDN);
            }
            const double near = mpfr_get_d(x, MPFR_RNDN);
            out.push_back(std::nextafter(near, 0.0));
            out.push_back(near);
            out.push_back(std::nextafter(near, 1.0));
        }
    }
    mpfr_clears(x, t, h, d, target, static_cast<mpfr_ptr>(nullptr));
    return out;
}

// Hard to round where a function is flat, derived: the midpoints M between
// the doubles just below 1 for sin near pi/2, just above -1 for cos near pi,
// and just below pi/2 for atan of large x (one midpoint per binade of x up
// to 2^60, and a few each): the doubles nearest x = asin(M), acos(-M),
// tan(M) give values as close as 2^-31 (sin, cos) and 2^-59 (atan) of an
// ulp to M.
std::vector<double> hard_by_inverse(Trig f) {
    std::vector<double> out;
    mpfr_t m, x, t;
    mpfr_inits2(256, m, x, t, static_cast<mpfr_ptr>(nullptr));
    for (int i = 0; i < 400; ++i) {
        if (f == Trig::atan) {
            // Midpoints below pi/2 (ulp 2^-52) for atan x in each binade of x = 2^(i/6).
            mpfr_const_pi(t, MPFR_RNDN);
            mpfr_div_2ui(t, t, 1, MPFR_RNDN);
            mpfr_set_d(x, std::ldexp(1.0, -(i % 60) - 1), MPFR_RNDN);  // about 1/x
            mpfr_sub(m, t, x, MPFR_RNDN);                              // pi/2 - 1/x
            mpfr_mul_2ui(m, m, 52, MPFR_RNDN);
            mpfr_rint_floor(m, m, MPFR_RNDN);
            mpfr_sub_d(m, m, static_cast<double>(i / 60), MPFR_RNDN);
            mpfr_add_d(m, m, 0.5, MPFR_RNDN);
            mpfr_div_2ui(m, m, 52, MPFR_RNDN);
            mpfr_tan(x, m, MPFR_RNDN);
        } else {
            // M = 1 - (i + 1/2) 2^-53: sin x = M near pi/2, cos x = -M near pi.
            mpfr_set_ui(m, 1, MPFR_RNDN);
            mpfr_sub_d(m, m, (i + 0.5) * 0x1p-53, MPFR_RNDN);  // exact at 256 bits
            if (f == Trig::sin) {
                mpfr_asin(x, m, MPFR_RNDN);
            } else {
                mpfr_neg(m, m, MPFR_RNDN);
                mpfr_acos(x, m, MPFR_RNDN);
            }
        }
        const double near = mpfr_get_d(x, MPFR_RNDN);
        out.push_back(std::nextafter(near, 0.0));
        out.push_back(near);
        out.push_back(std::nextafter(near, HUGE_VAL));
    }
    mpfr_clears(m, x, t, static_cast<mpfr_ptr>(nullptr));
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

    // Hard to round: of 5 million random arguments per function (4 million
    // with exponents -26..10, 1 million with 10..1023), the twelve whose exact
    // value lies closest to a midpoint between two doubles (2^-20 to 2^-29 of
    // an ulp away), found with MPFR at 160 bits; with both signs.
    const std::pair<Trig, double> hard[] = {
        // sin
        {Trig::sin, 0x1.e2c371b66e00bp-10},
        {Trig::sin, 0x1.b1393f3bcb25ap+882},
        {Trig::sin, 0x1.bd51a65f7e33ep+733},
        {Trig::sin, 0x1.43f68adf89391p+2},
        {Trig::sin, 0x1.9071050e252f8p-6},
        {Trig::sin, 0x1.4c5a5f54e2878p+10},
        {Trig::sin, 0x1.30c7ee3923d5p-24},
        {Trig::sin, 0x1.fa58efb7bcd07p+4},
        {Trig::sin, 0x1.5899b7db8d598p-14},
        {Trig::sin, 0x1.01e2277e35e4p+372},
        {Trig::sin, 0x1.fbc06c8f36e4dp+8},
        {Trig::sin, 0x1.c4e48ede69a1fp-11},
        {Trig::sin, 0x1.703c885674327p+6},
        {Trig::sin, 0x1.d095c2b76a517p+3},
        {Trig::sin, 0x1.a729edc60b678p+0},
        {Trig::sin, 0x1.04135609b3ebfp+303},
        {Trig::sin, 0x1.ffd536cf650d3p+498},
        {Trig::sin, 0x1.aeca34e0c5f47p+669},
        {Trig::sin, 0x1.e24e145e74b7bp+361},
        {Trig::sin, 0x1.72f1f15743e76p+770},
        {Trig::sin, 0x1.b136174213061p+279},
        {Trig::sin, 0x1.91a31ea35872p+833},
        {Trig::sin, 0x1.44f8a669e5508p+622},
        {Trig::sin, 0x1.56ac3b727da4fp+825},
        // cos
        {Trig::cos, 0x1.04acb3a943471p+3},
        {Trig::cos, 0x1.349864e695422p-14},
        {Trig::cos, 0x1.118979fc5ab6fp-18},
        {Trig::cos, 0x1.a6e77c9121371p-21},
        {Trig::cos, 0x1.3eff9948bdde3p-22},
        {Trig::cos, 0x1.985950bc825f5p-12},
        {Trig::cos, 0x1.53d16f9d7af39p-7},
        {Trig::cos, 0x1.f7510632afea2p-18},
        {Trig::cos, 0x1.2dace1ecf8125p-22},
        {Trig::cos, 0x1.873b45a82223cp+546},
        {Trig::cos, 0x1.650bcfe8fde04p+11},
        {Trig::cos, 0x1.647dc619f6ebdp+938},
        {Trig::cos, 0x1.05da2751f7ce3p-6},
        {Trig::cos, 0x1.b2a3226069097p+1},
        {Trig::cos, 0x1.baa86aeae8bacp-19},
        {Trig::cos, 0x1.2ac9e7b1c9fa6p+904},
        {Trig::cos, 0x1.081b7c72eb2b5p+187},
        {Trig::cos, 0x1.741fb3e010c2fp+176},
        {Trig::cos, 0x1.85873f59f8755p+962},
        {Trig::cos, 0x1.6141d6f043b1cp+565},
        {Trig::cos, 0x1.27bfd9b79f0eap+775},
        {Trig::cos, 0x1.b00e022ccc484p+461},
        {Trig::cos, 0x1.a1850074cc37cp+357},
        {Trig::cos, 0x1.16c7e2af5846bp+647},
        // tan
        {Trig::tan, 0x1.29513371ecf1cp+10},
        {Trig::tan, 0x1.45e7ea5a82bcbp-7},
        {Trig::tan, 0x1.41724c0723899p-17},
        {Trig::tan, 0x1.0ed36785cd55dp-7},
        {Trig::tan, 0x1.bf174b21f5a7dp-2},
        {Trig::tan, 0x1.e63b3c2843cep+3},
        {Trig::tan, 0x1.3ddab2c45aba3p-17},
        {Trig::tan, 0x1.26d4cd418c95ap+99},
        {Trig::tan, 0x1.3652dd64abdc9p-24},
        {Trig::tan, 0x1.489bc1f82ed4ep-18},
        {Trig::tan, 0x1.6d5440c6a2248p-24},
        {Trig::tan, 0x1.e9e47ac2d7a6fp-23},
        {Trig::tan, 0x1.d6ff4eebb1b46p+4},
        {Trig::tan, 0x1.30d3638fdeb17p+737},
        {Trig::tan, 0x1.130b9dc566501p+726},
        {Trig::tan, 0x1.f18be7ffe1d43p+626},
        {Trig::tan, 0x1.7887a9f883fbcp+83},
        {Trig::tan, 0x1.cbe47bca043dcp+965},
        {Trig::tan, 0x1.f5f63d85e9613p+456},
        {Trig::tan, 0x1.f1304a37df47p+520},
        {Trig::tan, 0x1.6e298fce13ea4p+604},
        {Trig::tan, 0x1.eb1341de09081p+309},
        {Trig::tan, 0x1.7ac400015d14ap+304},
        {Trig::tan, 0x1.bf2366cc2198dp+919},
        // atan
        {Trig::atan, 0x1.f09caedc4a6c1p+1},
        {Trig::atan, 0x1.b074062ca61bep-2},
        {Trig::atan, 0x1.3da3f4c1a70b4p-12},
        {Trig::atan, 0x1.00ce6758eea44p+3},
        {Trig::atan, 0x1.f4d482e1eb8e5p+6},
        {Trig::atan, 0x1.602779cd4246dp-21},
        {Trig::atan, 0x1.d72f6b018bd31p-18},
        {Trig::atan, 0x1.a8da8f892b761p+3},
        {Trig::atan, 0x1.39603901b3479p-4},
        {Trig::atan, 0x1.e1ac034c59937p+1},
        {Trig::atan, 0x1.f2df745743db3p-7},
        {Trig::atan, 0x1.861fc0b6367fp-23},
        {Trig::atan, 0x1.54abfbebc45ecp+34},
        {Trig::atan, 0x1.fb39f1f321867p+17},
        {Trig::atan, 0x1.6860993f7fe2fp+23},
        {Trig::atan, 0x1.52bc68b21af6p+35},
        {Trig::atan, 0x1.63fc8c76d77bep+28},
        {Trig::atan, 0x1.c3b31ea9020b1p+29},
        {Trig::atan, 0x1.ff87bc6315414p+25},
        {Trig::atan, 0x1.f3e20819b61aep+46},
        {Trig::atan, 0x1.0a4d300b07c1fp+41},
        {Trig::atan, 0x1.ccdb149c1cbadp+47},
        {Trig::atan, 0x1.ca92fc7467ab4p+32},
        {Trig::atan, 0x1.ad4186c3b4feep+40},
    };
    for (const auto& [f, x] : hard) {
        compare(f, x);
        compare(f, -x);
    }

    for (Trig f : {Trig::sin, Trig::cos, Trig::tan, Trig::atan}) {
        for (double x : hard_near_zero(f)) {
            compare(f, x);
            compare(f, -x);
        }
    }

    for (Trig f : {Trig::sin, Trig::cos, Trig::atan}) {
        for (double x : hard_by_inverse(f)) {
            compare(f, x);
            compare(f, -x);
        }
    }

    // The array forms give the scalar functions' bits, and neither depends on
    // the caller's rounding mode.
    {
        std::vector<double> xs, ys;
        for (int i = 0; i < 3000; ++i) {
            xs.push_back(i % 3 == 0 ? random_exponent(-1074, 1023) : random_exponent(-5, 30));
            ys.push_back(random_exponent(-40, 40));
        }
        xs.push_back(inf);
        xs.push_back(nan);
        xs.push_back(-0.0);
        ys.resize(xs.size(), 1.0);
        const std::size_t n = xs.size();
        std::vector<double> s(n), c(n), t(n), a(n), a2(n);
        vm::serial::sin(xs.data(), s.data(), n);
        vm::serial::cos(xs.data(), c.data(), n);
        vm::serial::tan(xs.data(), t.data(), n);
        vm::serial::atan(xs.data(), a.data(), n);
        vm::serial::atan2(ys.data(), xs.data(), a2.data(), n);
        auto same = [](double u, double v) { return (std::isnan(u) && std::isnan(v)) || bits(u) == bits(v); };
        for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
            std::fesetround(mode);
            int differ = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (!same(s[i], vm::sin(xs[i])) || !same(c[i], vm::cos(xs[i])) || !same(t[i], vm::tan(xs[i])) ||
                    !same(a[i], vm::atan(xs[i])) || !same(a2[i], vm::atan2(ys[i], xs[i])))
                    ++differ;
            }
            std::fesetround(FE_TONEAREST);
            CHECK(differ == 0);
        }
        std::vector<double> in_place = xs;
        vm::serial::sin(in_place.data(), in_place.data(), n);
        CHECK(std::equal(in_place.begin(), in_place.end(), s.begin(), same));
    }

    std::printf("%ld arguments checked against MPFR\n", checked);
    return velmora::test::report();
}
