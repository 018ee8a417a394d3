// The queued plane rotations of the eigen- and singular vectors
// (reflectors.hpp): put in wavefront order here, then applied by
// kernels::rotate_rows on the chosen instruction set, in strips of columns
// over the threads. A rotation is elementwise (two products and a sum or
// difference per element, never fused), so every path and every thread count
// gives the same bits.
#include "linalg/reflectors.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmora::linalg::reflectors {
namespace {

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

}  // namespace

void apply_rotations(cpu::Isa isa, double* x, std::size_t n, const PlaneRotation* queued, std::size_t count) {
    if (x == nullptr || count == 0) return;
    const std::vector<PlaneRotation> order = wavefront(n, queued, count);
    kernels::rotate_rows(isa, x, n, order.data(), order.size());
}

}  // namespace velmora::linalg::reflectors
