// velmora::math::pow against the C library's pow, in ns per call, on the
// arguments the library uses (the RK45 step factor x^-0.2, Adam's bias
// corrections beta^t) and across the domain. Build and run from the repository:
//
//   g++ -std=c++20 -O2 -ffp-contract=off -Isrc benchmarks/pow_bench.cpp src/numerics/pow.cpp src/platform/cpu.cpp -o pow_bench
//   ./pow_bench
//
// Times are the thread's CPU time (so that a busy machine's other work is not
// counted), best of several passes over 2^16 precomputed arguments; calls are
// independent, so this is throughput. POSIX only. Quote the CPU with the figures.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "numerics/pow.hpp"

namespace {

struct Args {
    const char* name;
    std::vector<double> x, y;
};

double cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

template <class F>
double ns_per_call(const Args& a, F f, double& sink) {
    double best = 1e300;
    for (int pass = 0; pass < 15; ++pass) {
        const double start = cpu_ns();
        double acc = 0.0;
        for (std::size_t i = 0; i < a.x.size(); ++i) acc += f(a.x[i], a.y[i]);
        const double took = cpu_ns() - start;
        sink += acc;
        best = std::min(best, took / static_cast<double>(a.x.size()));
    }
    return best;
}

}  // namespace

int main() {
    std::mt19937_64 rng(7);
    const std::size_t n = 1 << 16;
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::vector<Args> sets;
    Args step{"x in (0, 1e6), y = -0.2", {}, {}};
    Args bias{"beta in (0.8, 0.9999), t in 1..1e6", {}, {}};
    Args bias_small{"beta in (0.8, 0.9999), t in 1..1000", {}, {}};
    Args domain{"x = m 2^e (e in -1074..1023), |y log x| < 745", {}, {}};
    Args near1{"x = 1 +- k 2^-53 (|k| <= 1e5), |y log x| < 745", {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        step.x.push_back(uni(0.0, 1e6));
        step.y.push_back(-0.2);
        bias.x.push_back(uni(0.8, 0.9999));
        bias.y.push_back(static_cast<double>(std::uniform_int_distribution<int>(1, 1000000)(rng)));
        bias_small.x.push_back(uni(0.8, 0.9999));
        bias_small.y.push_back(static_cast<double>(std::uniform_int_distribution<int>(1, 1000)(rng)));
        const double x = std::ldexp(uni(1.0, 2.0), std::uniform_int_distribution<int>(-1074, 1023)(rng));
        domain.x.push_back(x);
        domain.y.push_back(uni(-745.0, 709.0) / std::log(x));
        const double d = static_cast<double>(std::uniform_int_distribution<int>(-100000, 100000)(rng)) * 0x1p-53;
        near1.x.push_back(1.0 + d);
        near1.y.push_back(d == 0.0 ? 1.0 : uni(-745.0, 709.0) / std::log1p(d));
    }
    sets = {step, bias, bias_small, domain, near1};
    double sink = 0.0;
    // "portable" is the copy without the fused multiply-add (what a processor
    // without FMA runs); on such a processor both velmora columns show it.
    std::printf("%-50s %12s %12s %12s %7s\n", "arguments", "velmora ns", "portable ns", "libc ns", "ratio");
    for (const Args& a : sets) {
        const double ours = ns_per_call(a, [](double x, double y) { return velmora::math::pow(x, y); }, sink);
        const double portable =
            ns_per_call(a, [](double x, double y) { return velmora::math::detail::pow_portable(x, y); }, sink);
        const double libc = ns_per_call(a, [](double x, double y) { return std::pow(x, y); }, sink);
        std::printf("%-50s %12.1f %12.1f %12.1f %7.2f\n", a.name, ours, portable, libc, ours / libc);
    }
    return sink == 42.0;  // keeps the sums alive
}
