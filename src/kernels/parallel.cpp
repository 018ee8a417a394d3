// The drivers that split the kernels' work over the pool (parallel.hpp).
#include "kernels/parallel.hpp"

#include <algorithm>
#include <memory>

#include "numerics/fpenv.hpp"
#include "platform/threads.hpp"

namespace velmora::kernels::parallel {

std::size_t call_width() noexcept { return threads::count(); }

void run_tasks(std::size_t width, std::size_t tasks, TaskFunction function, const void* leaf) {
    threads::run(tasks, width, [function, leaf](std::size_t task, std::size_t slot) {
        const fpenv::DefaultEnvironment fp_env;
        function(leaf, task, slot);
    });
}

void blocked_product(const BlockLeaves& leaves, std::size_t width, std::size_t m, std::size_t n, std::size_t k,
                     const double* a, std::size_t lda, const double* b, std::size_t ldb, double* c, std::size_t ldc) {
    if (m == 0 || n == 0 || k == 0) return;
    width = std::max<std::size_t>(width, 1);
    const std::size_t nr = leaves.nr;
    const Scratch b_pack(std::min(leaves.kc, k) * round_up(std::min(leaves.nc, n), nr));
    const std::size_t a_room = leaves.mc * std::min(leaves.kc, k);  // one block of rows, packed
    const Scratch a_packs(width * a_room);
    // Blocks of at most mc rows, as many for every thread: the same number of
    // blocks each, as even as whole register tiles allow.
    const std::size_t per_thread = ceil_div(m, width * leaves.mc);
    const std::size_t mc = std::min(leaves.mc, round_up(ceil_div(m, width * per_thread), leaves.mr));
    const std::size_t row_blocks = ceil_div(m, mc);
    for (std::size_t jc = 0; jc < n; jc += leaves.nc) {
        const std::size_t nc = std::min(leaves.nc, n - jc);
        // Too few blocks of rows to go round: split the columns too (each
        // part packs its rows again, a small cost next to its tiles).
        std::size_t part = nc;
        if (width > 1 && row_blocks < 2 * width) {
            part = round_up(std::max<std::size_t>(ceil_div(nc, ceil_div(2 * width, row_blocks)), 4 * nr), nr);
        }
        const std::size_t parts = ceil_div(nc, part);
        for (std::size_t pc = 0; pc < k; pc += leaves.kc) {  // FP order: k blocks in increasing order
            const std::size_t kc = std::min(leaves.kc, k - pc);
            const double* bk = b + pc * ldb + jc;
            for_blocks(width, nc, nr, [&](std::size_t j0, std::size_t j1) {
                leaves.pack_b(bk + j0, ldb, kc, j1 - j0, b_pack.get() + j0 * kc);
            });
            for_tasks(width, row_blocks * parts, [&](std::size_t t, std::size_t slot) {
                const std::size_t i0 = t / parts * mc, j0 = t % parts * part;
                leaves.block(std::min(mc, m - i0), std::min(part, nc - j0), kc, a + i0 * lda + pc, lda,
                             b_pack.get() + j0 * kc, c + i0 * ldc + jc + j0, ldc, a_packs.get() + slot * a_room);
            });
        }
    }
}

void product(const ProductLeaves& leaves, std::size_t width, const double* a, const double* b, double* c, std::size_t p,
             std::size_t q, std::size_t r) {
    width = fit(width, static_cast<double>(p) * static_cast<double>(q) * static_cast<double>(r), kProductWork);
    if (width == 1) {
        leaves.whole(a, b, c, p, q, r);
    } else if (leaves.in_place(p, q, r)) {
        // Small enough to read in place: each thread takes whole rows.
        for_blocks(width, p, leaves.blocks.mr,
                   [&](std::size_t i0, std::size_t i1) { leaves.whole(a + i0 * q, b, c + i0 * r, i1 - i0, q, r); });
    } else {
        blocked_product(leaves.blocks, width, p, r, q, a, q, b, r, c, r);
    }
}

namespace {

/// Eliminates columns [j0, j1) of a, every update of the columns before j0
/// already taken, by halves: the left half, then the right half's rows of U
/// beside the left half's multipliers and the product update of the rows
/// below, then the right half. Each element of the right half so takes the
/// updates of the left half's columns in increasing order, then its own.
/// scratch has room for leaves.base x n doubles.
bool factor_block(const LuLeaves& leaves, std::size_t width, double* a, std::size_t n, std::size_t j0, std::size_t j1,
                  const Pivots& pivots, double* scratch) {
    if (j1 - j0 <= leaves.base) return leaves.factor_columns(a, n, j0, j1, pivots, scratch);
    const std::size_t mid = j0 + round_up((j1 - j0) / 2, leaves.base);
    if (!factor_block(leaves, width, a, n, j0, mid, pivots, scratch)) return false;
    leaves.unit_lower_rows(a, n, j0, mid, mid, j1);
    const std::size_t rows = n - mid, cols = j1 - mid, depth = mid - j0;
    const double work = static_cast<double>(rows) * static_cast<double>(cols) * static_cast<double>(depth);
    blocked_product(leaves.update, fit(width, work, kProductWork), rows, cols, depth, a + mid * n + j0, n,
                    a + j0 * n + mid, n, a + mid * n + mid, n);
    return factor_block(leaves, width, a, n, mid, j1, pivots, scratch);
}

/// The rest of the panel [j0, j1) once it is eliminated, on up to width
/// threads: its row exchanges (exchanged, in column order) in the columns
/// outside it, the multipliers left of it and the entries right of it, split
/// by columns, which are independent; then its rows of U right of it, and the
/// update of the trailing matrix by the panel.
void finish_panel(const LuLeaves& leaves, std::size_t width, const std::size_t* exchanged, double* a, std::size_t n,
                  std::size_t j0, std::size_t j1) {
    constexpr std::size_t kPart = 256;  // columns a task exchanges (a few cache lines of every row)
    const std::size_t left = ceil_div(j0, kPart), right = ceil_div(n - j1, kPart);
    for_tasks(width, left + right, [&](std::size_t t) {
        const std::size_t c0 = t < left ? t * kPart : j1 + (t - left) * kPart;
        const std::size_t c1 = std::min(t < left ? j0 : n, c0 + kPart);
        for (std::size_t j = j0; j < j1; ++j) {
            const std::size_t q = exchanged[j];
            if (q != j) std::swap_ranges(a + j * n + c0, a + j * n + c1, a + q * n + c0);
        }
    });
    if (j1 == n) return;
    // The rows of U: columns are independent; parts of whole register tiles
    // (48 columns: 6 tiles of 8, 4 of 12 or 3 of 16).
    const std::size_t rest = n - j1;
    for_blocks(width, rest, 48,
               [&](std::size_t c0, std::size_t c1) { leaves.unit_lower_rows(a, n, j0, j1, j1 + c0, j1 + c1); });
    blocked_product(leaves.update, width, rest, rest, j1 - j0, a + j1 * n + j0, n, a + j0 * n + j1, n, a + j1 * n + j1,
                    n);
}

}  // namespace

// Right-looking LU in panels: each panel is eliminated (factor_block, its row
// exchanges made within the panel at once), the rest of its rows follow the
// exchanges, the panel's rows of U right of it are finished (split by
// columns), then the rest of the matrix takes the panel's updates in one
// product pass (split by rows and columns). Every element sees the pivot rows,
// multipliers and fused multiply-adds of the column-by-column loop in the same
// order: the panels go left to right, and within each the columns do too.
bool lu(const LuLeaves& leaves, std::size_t width, double* a, std::size_t n, std::size_t* perm, int& sign) {
    const Scratch scratch(leaves.base * n);  // factor_columns' block of columns
    const std::unique_ptr<std::size_t[]> exchanged(new std::size_t[n]);
    for (std::size_t j0 = 0; j0 < n; j0 += leaves.panel) {
        const std::size_t j1 = std::min(n, j0 + leaves.panel);
        const Pivots pivots{perm, &sign, exchanged.get(), j0, j1};
        if (!factor_block(leaves, width, a, n, j0, j1, pivots, scratch.get())) return false;
        const std::size_t rest = n - j1, depth = j1 - j0;
        const double work = static_cast<double>(rest) * static_cast<double>(rest) * static_cast<double>(depth);
        finish_panel(leaves, fit(width, std::max(work, static_cast<double>(n) * depth), kProductWork), exchanged.get(),
                     a, n, j0, j1);
    }
    return true;
}

bool gauss_jordan(const GaussJordanLeaves& leaves, std::size_t width, double* mv, std::size_t n) {
    const double nd = static_cast<double>(n);
    width = fit(width, nd * nd * nd / 2, kProductWork);  // what the whole elimination is worth
    if (width == 1) return leaves.whole(mv, n);
    for (std::size_t step = 0; step < n; ++step) {
        if (!leaves.pivot(mv, n, step)) return false;
        // Every other row takes this step's update: rows are independent.
        for_blocks(fit(width, nd * (nd - static_cast<double>(step)), kStepWork), n, 1,
                   [&](std::size_t r0, std::size_t r1) { leaves.rows(mv, n, step, r0, r1); });
    }
    return true;
}

}  // namespace velmora::kernels::parallel
