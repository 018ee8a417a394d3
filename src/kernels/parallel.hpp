// How the cubic kernels split their work over the core's threads.
//
// Each instruction set contributes leaf kernels (dispatch.cpp compiles them
// per path); the drivers here are plain C++ that cut the output into tasks and
// run them on the pool (platform/threads.hpp). A task always computes whole
// elements of the output, and each element goes through the same operations in
// the same order as on one thread, so the bits never depend on the split, the
// thread count or which thread ran a task. Only independent elements are
// split: every element's chain over k, and LU's and Gauss-Jordan's sequence of
// pivot steps, stay in order.
#pragma once

#include <cstddef>

#include "kernels/elimination.hpp"
#include "numerics/fpenv.hpp"
#include "platform/threads.hpp"

namespace velmora::kernels {

/// threads::run for the kernels' tasks: each task computes in the IEEE
/// default environment whichever thread runs it, as the caller's operation
/// does (a worker's control register is its own, not the caller's).
template <class Body>
void run_tasks(std::size_t tasks, std::size_t width, const Body& body) {
    threads::run(tasks, width, [&body](std::size_t task, std::size_t slot) {
        const fpenv::DefaultEnvironment fp_env;
        threads::detail::call(body, task, slot);
    });
}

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

/// c (m x n, row stride ldc) continues each element's chain over k steps in
/// increasing order with the leaves' step, a (m x k, row stride lda) and b
/// (k x n, row stride ldb) packed as the leaves pack them, on up to width
/// threads.
void parallel_blocks(const BlockLeaves& leaves, std::size_t width, std::size_t m, std::size_t n, std::size_t k,
                     const double* a, std::size_t lda, const double* b, std::size_t ldb, double* c, std::size_t ldc);

/// kernels::lu_factor through the leaves, on up to `threads` threads (see
/// parallel.cpp).
[[nodiscard]] bool parallel_lu(const LuLeaves& leaves, std::size_t threads, double* a, std::size_t n, std::size_t* perm,
                               int& sign);

/// How many threads work of `operations` multiply-adds (or comparable steps)
/// should use, when each thread should get at least `per_thread` of them: 1
/// below that, never more than the thread count.
[[nodiscard]] std::size_t width_for(double operations, double per_thread) noexcept;

}  // namespace velmora::kernels
