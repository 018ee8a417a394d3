// Lists every argument where velmora::math::pow and the C library's pow differ,
// with MPFR's correctly rounded verdict, on the library's ranges and across the
// domain; also counts how often pow's fast rounding test could not decide.
// Build and run from the repository (Debian: apt-get install libmpfr-dev):
//
//   g++ -std=c++20 -O2 -ffp-contract=off -DVELMORA_POW_STATS -Isrc benchmarks/pow_glibc_diff.cpp src/numerics/pow.cpp src/platform/cpu.cpp -lmpfr -lgmp -o pow_glibc_diff
//   ./pow_glibc_diff [k]     # k times the default sample sizes
//   GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA ./pow_glibc_diff   # glibc's non-FMA pow
//
// Each difference is printed as: x and y (hex bits), velmora's, libc's and
// MPFR's results, and which of the two MPFR agrees with.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "../tests/cpp/mpfr_reference.hpp"
#include "numerics/pow.hpp"

namespace velmora::math {
extern long pow_stats_fast, pow_stats_exact, pow_stats_slow, pow_stats_slow_rounds;
}

namespace {

using u64 = std::uint64_t;
u64 bits(double d) { return std::bit_cast<u64>(d); }

// MPFR's pow, correctly rounded to double.
double reference(double x, double y) {
    static velmora::test::MpfrReference correctly_rounded;
    return correctly_rounded(mpfr_pow, x, y);
}

struct Tally {
    long calls = 0, differ = 0, ours_wrong = 0, libc_wrong = 0;
};

void run(const char* name, long n, std::mt19937_64& rng, double (*draw_x)(std::mt19937_64&),
         double (*draw_y)(std::mt19937_64&)) {
    using namespace velmora::math;
    const long fast0 = pow_stats_fast, exact0 = pow_stats_exact, slow0 = pow_stats_slow;
    const long rounds0 = pow_stats_slow_rounds;
    Tally t;
    for (long i = 0; i < n; ++i) {
        const double x = draw_x(rng), y = draw_y(rng);
        const double ours = velmora::math::pow(x, y);
        const double libc = std::pow(x, y);
        const double want = reference(x, y);
        ++t.calls;
        if (bits(ours) != bits(want)) ++t.ours_wrong;
        if (bits(libc) != bits(want)) ++t.libc_wrong;
        if (bits(ours) != bits(libc)) {
            ++t.differ;
            std::printf("  %016llx %016llx  %a  %a  %a  %s\n", static_cast<unsigned long long>(bits(x)),
                        static_cast<unsigned long long>(bits(y)), ours, libc, want,
                        bits(ours) == bits(want) ? "velmora right"
                                                 : (bits(libc) == bits(want) ? "libc right" : "neither right"));
        }
    }
    const long undecided = (pow_stats_exact - exact0) + (pow_stats_slow - slow0);
    std::printf(
        "%s: %ld calls, %ld differ from libc; velmora wrong %ld, libc wrong %ld; fast test undecided %ld "
        "(%ld exact/midpoint, %ld to the slow path, %ld slow rounds; %ld decided by the fast test)\n\n",
        name, t.calls, t.differ, t.ours_wrong, t.libc_wrong, undecided, pow_stats_exact - exact0,
        pow_stats_slow - slow0, pow_stats_slow_rounds - rounds0, pow_stats_fast - fast0);
}

double uni(std::mt19937_64& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

}  // namespace

int main(int argc, char** argv) {
    const long k = argc > 1 ? std::atol(argv[1]) : 1;
    std::mt19937_64 rng(11);
    run(
        "x in (0, 1e6), y = -0.2", 200000 * k, rng, [](std::mt19937_64& r) { return uni(r, 0.0, 1e6); },
        [](std::mt19937_64&) { return -0.2; });
    run(
        "beta in (0.8, 0.9999), t in 1..1e6", 20000 * k, rng, [](std::mt19937_64& r) { return uni(r, 0.8, 0.9999); },
        [](std::mt19937_64& r) { return static_cast<double>(std::uniform_int_distribution<int>(1, 1000000)(r)); });
    run(
        "beta in (0.8, 0.9999), t in 1..10000", 20000 * k, rng, [](std::mt19937_64& r) { return uni(r, 0.8, 0.9999); },
        [](std::mt19937_64& r) { return static_cast<double>(std::uniform_int_distribution<int>(1, 10000)(r)); });
    // Across the domain: x = m 2^e with e uniform, y putting x^y in (or just
    // beyond) the double range, half of them integers.
    static double last_x;
    run(
        "domain: x = m 2^e, e in -1074..1023, y log x in (-760, 720)", 100000 * k, rng,
        [](std::mt19937_64& r) {
            last_x = std::ldexp(uni(r, 1.0, 2.0), std::uniform_int_distribution<int>(-1074, 1023)(r));
            return last_x;
        },
        [](std::mt19937_64& r) {
            const double y = uni(r, -760.0, 720.0) / std::log(last_x);
            return (r() & 1) ? std::nearbyint(y) : y;
        });
    return 0;
}
