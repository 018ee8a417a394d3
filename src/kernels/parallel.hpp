// How the kernels split their work over the core's threads: every split
// (blocks of rows or columns, strips, LU's panels, the blocked product's
// tiles), the least work worth a thread, and the drivers that the kernels'
// entries (dispatch.cpp) call with each instruction set's leaves. This is the
// only part of the kernels that knows the pool (platform/threads.hpp).
//
// A kernel call reads the thread count once, at its entry (call_width()), and
// passes that width down; a driver narrows it to what its work is worth
// (fit()) and never reads the count again. A task always computes whole
// elements of the output, and each element goes through the same operations
// in the same order as on one thread, so the bits never depend on the split,
// the width or which thread ran a task. Only independent elements are split:
// every element's chain over k, and LU's and Gauss-Jordan's sequence of pivot
// steps, stay in order.
//
// A new parallel kernel is a leaf plus one call of a driver. The leaf computes
// one part of the output (rows [r0, r1), say) on one thread and is compiled
// per instruction set into dispatch.cpp's table; the kernel's entry there
// calls one driver with it:
//
//     const Table& t = table(isa);
//     parallel::for_blocks(parallel::fit(parallel::call_width(), work, parallel::kSweepWork), rows, 1,
//                          [&](std::size_t r0, std::size_t r1) { t.leaf(a, n, r0, r1); });
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "kernels/elimination.hpp"
#include "kernels/simd.hpp"

namespace velmora::kernels::parallel {

// ------------------------------------------------------------------ how many threads

// The least work worth a thread of its own, measured on the Xeon (Sapphire
// Rapids, 2 cores): fit() gives no thread less.

/// Multiply-adds of a product, a solve or an update (LU's and the inverse's,
/// and the whole of a Gauss-Jordan elimination).
inline constexpr double kProductWork = 1 << 18;
/// Fused multiply-adds of one Gauss-Jordan step.
inline constexpr double kStepWork = 1 << 16;
/// Elements of a sweep (transposed_product).
inline constexpr double kSweepWork = 1 << 16;
/// Pairs of elements turned by one rotation each (rotate_rows): about a
/// sweep element's cost, so the sweep's threshold; a queue holds many sweeps,
/// so a call is large and rarely near it.
inline constexpr double kRotationWork = 1 << 16;
/// Elements of one step of a reduction to tridiagonal or bidiagonal form
/// (symmetric_sweep, column_sums, reflector_rows): one fork and join per
/// reflector, each step memory-bound, so a thread needs much more than a
/// sweep's share. On the shared AMD EPYC (AVX-512) the tridiagonalisation
/// took 124 ms at n = 1000 on one thread, 126 on two and 131 on three, and
/// 1.7 s against 1.5 s on three at n = 2000.
inline constexpr double kReductionWork = 1 << 20;

[[nodiscard]] constexpr std::size_t ceil_div(std::size_t x, std::size_t d) noexcept { return (x + d - 1) / d; }
[[nodiscard]] constexpr std::size_t round_up(std::size_t x, std::size_t step) noexcept {
    return ceil_div(x, step) * step;
}

/// The threads one kernel call may use, the caller's included (>= 1): the
/// thread count, read by each call once, at its entry. Every driver takes it
/// (or less) as its width.
[[nodiscard]] std::size_t call_width() noexcept;

/// How many of width threads work of `operations` steps should use, when each
/// thread should get at least `per_thread` of them: 1 below twice that, never
/// more than width.
[[nodiscard]] constexpr std::size_t fit(std::size_t width, double operations, double per_thread) noexcept {
    if (width <= 1 || operations < 2.0 * per_thread) return 1;
    const double fits = operations / per_thread;
    return fits >= static_cast<double>(width) ? width : static_cast<std::size_t>(fits);
}

// ------------------------------------------------------------------ the general drivers

/// for_tasks' leaf behind one pointer, so that only parallel.cpp sees the pool.
using TaskFunction = void (*)(const void* leaf, std::size_t task, std::size_t slot);
void run_tasks(std::size_t width, std::size_t tasks, TaskFunction function, const void* leaf);

/// Runs leaf(task), or leaf(task, slot), once for every task in [0, tasks) on
/// up to width threads, the caller's among them. Tasks go in increasing order
/// to whichever thread is free, and each computes in the IEEE default
/// environment, as the caller's operation does (a worker's control register is
/// its own, not the caller's). slot, below width, is the running thread's own
/// number: an index into per-thread scratch. If tasks throw, the first
/// exception is rethrown once every task has finished or been skipped. The
/// step the other drivers are made of.
template <class Leaf>
void for_tasks(std::size_t width, std::size_t tasks, const Leaf& leaf) {
    run_tasks(
        width, tasks,
        [](const void* f, std::size_t task, std::size_t slot) {
            const Leaf& body = *static_cast<const Leaf*>(f);
            if constexpr (std::is_invocable_v<const Leaf&, std::size_t, std::size_t>) {
                body(task, slot);
            } else {
                body(task);
            }
        },
        &leaf);
}

/// Cuts [0, extent) into at most width contiguous blocks, each a whole
/// multiple of `align` long but the last, and runs leaf(begin, end) on each:
/// one block per thread, for parts of equal cost (rows of a product, columns
/// of a sweep).
template <class Leaf>
void for_blocks(std::size_t width, std::size_t extent, std::size_t align, const Leaf& leaf) {
    if (extent == 0) return;
    const std::size_t part = round_up(ceil_div(extent, std::max<std::size_t>(width, 1)), align);
    for_tasks(width, ceil_div(extent, part), [&](std::size_t block) {
        const std::size_t begin = block * part;
        leaf(begin, std::min(extent, begin + part));
    });
}

/// Cuts [0, extent) into strips `strip` long (the last may be shorter), hands
/// them out in increasing order to up to width threads, and runs
/// leaf(begin, end, scratch) on each, scratch being `room` doubles of the
/// running thread's own (uninitialised; null for room 0): for many parts of
/// uneven cost, or leaves that need room to work in.
template <class Leaf>
void for_strips(std::size_t width, std::size_t extent, std::size_t strip, std::size_t room, const Leaf& leaf) {
    const Scratch scratch(std::max<std::size_t>(width, 1) * room);
    for_tasks(width, ceil_div(extent, strip), [&](std::size_t s, std::size_t slot) {
        const std::size_t begin = s * strip;
        leaf(begin, std::min(extent, begin + strip), room == 0 ? nullptr : scratch.get() + slot * room);
    });
}

// ------------------------------------------------------------------ the drivers of the cubic kernels

/// One register-tile blocking's leaves: the sizes of its tiles and cache
/// blocks, packing b, and one packed block of rows.
struct BlockLeaves {
    std::size_t mr, nr, kc, mc, nc;
    /// pack_cols: b (kc x cols, row stride ldb) as NR-column slivers at dst.
    void (*pack_b)(const double* b, std::size_t ldb, std::size_t kc, std::size_t cols, double* dst);
    /// packed_block: c (mc x nc) continues over kc steps with a's rows packed
    /// into a_pack (mc x kc) and b_pack the packed columns.
    void (*block)(std::size_t mc, std::size_t nc, std::size_t kc, const double* a, std::size_t lda,
                  const double* b_pack, double* c, std::size_t ldc, double* a_pack);
};

/// c (m x n, row stride ldc) continues each element's chain over k steps in
/// increasing order with the leaves' step, a (m x k, row stride lda) and b
/// (k x n, row stride ldb) packed as the leaves pack them, on up to width
/// threads: blocks of rows, and of columns too when the rows are too few to go
/// round. Any update of a trailing matrix is this driver with its leaves.
void blocked_product(const BlockLeaves& leaves, std::size_t width, std::size_t m, std::size_t n, std::size_t k,
                     const double* a, std::size_t lda, const double* b, std::size_t ldb, double* c, std::size_t ldc);

/// The product's leaves for one instruction set.
struct ProductLeaves {
    /// The whole product c (p x r) += a (p x q) * b (q x r) on one thread.
    void (*whole)(const double* a, const double* b, double* c, std::size_t p, std::size_t q, std::size_t r);
    /// Whether whole() reads its operands in place (small enough not to pack).
    bool (*in_place)(std::size_t p, std::size_t q, std::size_t r);
    BlockLeaves blocks;  ///< the larger products' blocking
};

/// kernels::matmul_accumulate on up to width threads: below kProductWork a
/// thread on the caller's alone, a product read in place by blocks of rows,
/// a larger one by blocked_product.
void product(const ProductLeaves& leaves, std::size_t width, const double* a, const double* b, double* c, std::size_t p,
             std::size_t q, std::size_t r);

/// LU's leaves for one instruction set.
struct LuLeaves {
    std::size_t panel;  ///< columns eliminated before one trailing update (at most the update's KC)
    std::size_t base;   ///< blocks this narrow are eliminated column by column
    /// factor_columns: the unblocked step on columns [j0, j1), with scratch
    /// for (j1 - j0) x (n - j0) doubles.
    bool (*factor_columns)(double* a, std::size_t n, std::size_t j0, std::size_t j1, const Pivots& pivots,
                           double* scratch);
    /// unit_lower_rows: the rows [r0, r1) of U in the columns [c0, c1).
    void (*unit_lower_rows)(double* a, std::size_t n, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1);
    BlockLeaves update;  ///< the updates below a block: fused, multipliers negated
};

/// kernels::lu_factor through the leaves, in panels, on up to width threads
/// (see parallel.cpp).
[[nodiscard]] bool lu(const LuLeaves& leaves, std::size_t width, double* a, std::size_t n, std::size_t* perm,
                      int& sign);

/// Gauss-Jordan's leaves for one instruction set.
struct GaussJordanLeaves {
    /// The whole elimination on one thread.
    bool (*whole)(double* mv, std::size_t n);
    /// Step `step`'s pivot search and exchange; false for a pivot below the threshold.
    bool (*pivot)(double* mv, std::size_t n, std::size_t step);
    /// Step `step`'s update of the rows [r0, r1) (the pivot row excepted).
    void (*rows)(double* mv, std::size_t n, std::size_t step, std::size_t r0, std::size_t r1);
};

/// kernels::gauss_jordan on up to width threads: the steps in order, each
/// step's row updates split by blocks of rows.
[[nodiscard]] bool gauss_jordan(const GaussJordanLeaves& leaves, std::size_t width, double* mv, std::size_t n);

}  // namespace velmora::kernels::parallel
