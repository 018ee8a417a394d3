// The queued plane rotations of the eigen- and singular vectors
// (reflectors.hpp), compiled for each instruction set the build has and
// chosen by cpu::best_isa(), so that VELMORA_ISA pins them as it pins the
// kernels. A rotation is elementwise (two products and a sum or difference
// per element, never fused), so every path gives the same bits.
#include "linalg/reflectors.hpp"
#include "numerics/fpenv.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmora::linalg::reflectors {
namespace {

// Columns per strip: a strip of 1000 rows is 256 KiB, within a core's
// level-2 cache, and 32 columns are whole vectors on every path.
constexpr std::size_t kStrip = 32;

[[gnu::always_inline]] inline void strips(double* x, std::size_t n, const PlaneRotation* g, std::size_t count) {
    for (std::size_t j0 = 0; j0 < n; j0 += kStrip) {
        const std::size_t width = std::min(kStrip, n - j0);
        for (std::size_t t = 0; t < count; ++t) {
            rotate_rows(x + g[t].p * n + j0, x + g[t].q * n + j0, width, g[t].c, g[t].s);
        }
    }
}

/// The rotations in wavefront order: each takes the level one past the
/// last level of either of its rows, and they are sorted by level, stably.
/// Every row meets its rotations in the queue's order (a row's levels only
/// grow), so every element takes the same operations in the same order;
/// but the successive sweeps of the QR iteration now advance together
/// down the rows, and a strip's rows in use at once stay in the level-1
/// cache instead of each sweep passing over the whole strip.
std::vector<PlaneRotation> wavefront(std::size_t rows, const PlaneRotation* g, std::size_t count) {
    std::vector<std::size_t> row_level(rows, 0), level(count);
    std::size_t levels = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const std::size_t l = std::max(row_level[g[t].p], row_level[g[t].q]) + 1;
        row_level[g[t].p] = l;
        row_level[g[t].q] = l;
        level[t] = l;
        levels = std::max(levels, l);
    }
    std::vector<std::size_t> first(levels + 2, 0);
    for (std::size_t t = 0; t < count; ++t) ++first[level[t] + 1];
    for (std::size_t l = 1; l < first.size(); ++l) first[l] += first[l - 1];
    std::vector<PlaneRotation> out(count);
    for (std::size_t t = 0; t < count; ++t) out[first[level[t]]++] = g[t];
    return out;
}

void strips_baseline(double* x, std::size_t n, const PlaneRotation* g, std::size_t count) { strips(x, n, g, count); }

#if VELMORA_X86_DISPATCH
[[gnu::flatten]] __attribute__((target("avx2,fma"))) void strips_avx2(double* x, std::size_t n, const PlaneRotation* g,
                                                                      std::size_t count) {
    strips(x, n, g, count);
}
[[gnu::flatten]] __attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma"))) void strips_avx512(
    double* x, std::size_t n, const PlaneRotation* g, std::size_t count) {
    strips(x, n, g, count);
}
#endif

}  // namespace

void apply_rotations(cpu::Isa isa, double* x, std::size_t n, const PlaneRotation* queued, std::size_t count) {
    if (x == nullptr || count == 0) return;
    const std::vector<PlaneRotation> order = wavefront(n, queued, count);
    const PlaneRotation* g = order.data();
#if VELMORA_X86_DISPATCH
    if (isa == cpu::Isa::avx512) return strips_avx512(x, n, g, count);
    if (isa == cpu::Isa::avx2) return strips_avx2(x, n, g, count);
#else
    (void)isa;
#endif
    strips_baseline(x, n, g, count);
}

}  // namespace velmora::linalg::reflectors
