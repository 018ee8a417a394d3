// How much two busy cores of this machine give against one, with no library
// and no memory traffic at all: a loop of independent multiply-adds held in
// registers, run twice in a row on one thread, then once on each of two
// threads at the same moment. The ratio (both at once / one after the other)
// is the floor for any two-thread throughput figure here: 0.5 on two idle
// cores of their own, more where the cores share a physical core, a power
// budget or a host with other guests. Build and run from the repository:
//
//   g++ -std=c++20 -O2 -march=native -ffp-contract=off benchmarks/two_cores.cpp -o two_cores -pthread
//   ./two_cores
//
// Wall time, median of 7 rounds. Quote the CPU with the figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Lanes = double __attribute__((vector_size(64)));  // 8 doubles, one AVX-512 register or two AVX2 ones

constexpr int kChains = 12;  // enough independent chains to fill the pipelines
constexpr long kSteps = 20'000'000;

volatile double sink;

void spin() {
    Lanes acc[kChains];
    for (int i = 0; i < kChains; ++i) acc[i] = Lanes{} + (1.0 + i * 1e-9);
    const Lanes m = Lanes{} + 0.999999999, c = Lanes{} + 1e-9;
    for (long k = 0; k < kSteps; ++k) {
        for (int i = 0; i < kChains; ++i) acc[i] = acc[i] * m + c;
    }
    double total = 0.0;
    for (int i = 0; i < kChains; ++i) {
        for (int lane = 0; lane < 8; ++lane) total += acc[i][lane];
    }
    sink = total;
}

double seconds(void (*run)()) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    std::vector<double> in_a_row, at_once;
    for (int round = 0; round < 7; ++round) {
        in_a_row.push_back(seconds([] {
            spin();
            spin();
        }));
        at_once.push_back(seconds([] {
            std::thread other(spin);
            spin();
            other.join();
        }));
    }
    const double row = median(in_a_row), once = median(at_once);
    std::printf("two in a row %.1f ms, two at once %.1f ms: ratio %.2f\n", row * 1e3, once * 1e3, once / row);
}
