// velmora::math's sin, cos, tan, atan and atan2 against the C library's, in ns
// per call over 10^6 doubles, and NumPy's per-element time for the same sizes
// (benchmarks/trig_numpy.py prints it, to put beside these figures). Build and
// run from the repository:
//
//   g++ -std=c++20 -O2 -ffp-contract=off -Isrc -o trig_bench benchmarks/trig_bench.cpp
//       src/numerics/trig.cpp src/platform/cpu.cpp     (one command)
//   ./trig_bench
//
// Times are the thread's CPU time (so that a busy machine's other work is not
// counted), best of several passes; calls are independent, so this is
// throughput. POSIX only. Quote the CPU with the figures.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "numerics/trig.hpp"

namespace {

double cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The array form over the whole set (the loop a NumPy-style array call runs).
template <void (*F)(const double*, double*, std::size_t) noexcept>
double ns_per_element(const std::vector<double>& x) {
    std::vector<double> out(x.size());
    double best = 1e300;
    for (int pass = 0; pass < 7; ++pass) {
        const double start = cpu_ns();
        F(x.data(), out.data(), x.size());
        best = std::min(best, (cpu_ns() - start) / static_cast<double>(x.size()));
    }
    volatile double keep = out[x.size() / 2];
    (void)keep;
    return best;
}

template <class F>
double ns_per_call(const std::vector<double>& x, const std::vector<double>& y, F f) {
    std::vector<double> out(x.size());
    double best = 1e300;
    for (int pass = 0; pass < 7; ++pass) {
        const double start = cpu_ns();
        for (std::size_t i = 0; i < x.size(); ++i) out[i] = f(x[i], y[i]);
        best = std::min(best, (cpu_ns() - start) / static_cast<double>(x.size()));
    }
    volatile double keep = out[x.size() / 2];
    (void)keep;
    return best;
}

}  // namespace

int main() {
    namespace vm = velmora::math;
    std::mt19937_64 rng(7);
    const std::size_t n = 1000000;
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    struct Set {
        const char* name;
        std::vector<double> x, y;
    };
    Set small{"x uniform in (-10, 10)", {}, {}};
    Set wide{"x uniform in (-1e6, 1e6)", {}, {}};
    Set huge{"|x| = m 2^e, e uniform in 20..1023", {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        small.x.push_back(uni(-10.0, 10.0));
        small.y.push_back(uni(-10.0, 10.0));
        wide.x.push_back(uni(-1e6, 1e6));
        wide.y.push_back(uni(-1e6, 1e6));
        huge.x.push_back(std::ldexp(uni(1.0, 2.0), std::uniform_int_distribution<int>(20, 1023)(rng)));
        huge.y.push_back(1.0);
    }
    std::printf("%-36s %-6s %10s %10s %7s\n", "arguments", "f", "velmora ns", "libc ns", "ratio");
    for (const Set* s : {&small, &wide, &huge}) {
        struct Row {
            const char* f;
            double ours, libc;
        };
        const Row rows[] = {
            {"sin", ns_per_call(s->x, s->y, [](double a, double) { return vm::sin(a); }),
             ns_per_call(s->x, s->y, [](double a, double) { return std::sin(a); })},
            {"cos", ns_per_call(s->x, s->y, [](double a, double) { return vm::cos(a); }),
             ns_per_call(s->x, s->y, [](double a, double) { return std::cos(a); })},
            {"tan", ns_per_call(s->x, s->y, [](double a, double) { return vm::tan(a); }),
             ns_per_call(s->x, s->y, [](double a, double) { return std::tan(a); })},
            {"atan", ns_per_call(s->x, s->y, [](double a, double) { return vm::atan(a); }),
             ns_per_call(s->x, s->y, [](double a, double) { return std::atan(a); })},
            {"atan2", ns_per_call(s->x, s->y, [](double a, double b) { return vm::atan2(a, b); }),
             ns_per_call(s->x, s->y, [](double a, double b) { return std::atan2(a, b); })},
        };
        for (const Row& r : rows)
            std::printf("%-36s %-6s %10.1f %10.1f %7.2f\n", s->name, r.f, r.ours, r.libc, r.ours / r.libc);
        std::printf("%-36s %-6s %10.1f %10.1f   (array forms, ns per element)\n", s->name, "sin/cos",
                    ns_per_element<vm::serial::sin>(s->x), ns_per_element<vm::serial::cos>(s->x));
    }
    return 0;
}
