// The kernels compiled once per instruction set, the table that dispatches to
// them, and the storage helper.
#include "kernels/kernels.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "kernels/elementwise.hpp"
#include "kernels/elimination.hpp"
#include "kernels/gemm.hpp"
#include "kernels/parallel.hpp"
#include "kernels/triangular.hpp"
#include "platform/threads.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmora::kernels {

namespace {

// Below this many multiply-adds (about 12 x 12 x 12), or with very few rows or
// columns, the blocked kernel's setup costs more than its register tiles save:
// from 16 x 16 x 16 up it took half the plain loop's time or less on every path
// (Xeon, Sapphire Rapids).
constexpr std::size_t kSmallProduct = 2048;

// The least work worth a thread of its own (measured on the Xeon, Sapphire
// Rapids, 2 cores): multiply-adds of a product or a solve, fused
// multiply-adds of one Gauss-Jordan step, elements of a sweep.
constexpr double kProductWork = 1 << 18;
// One step of gauss_jordan counts n * (n - step) of these, so n = 256 at step 0 comes to exactly
// 65536, one thread's worth.
constexpr double kRowsWork = 1 << 16;
// Compared with m * n in transposed_product: a 256 x 256 matrix is one thread's worth.
constexpr double kSweepWork = 1 << 16;

// From this size LU takes its widest panels (one thread: 256 columns took
// 140 ms at n = 2000 against 166 ms for 128, and 21 ms at n = 1000 against 18).
constexpr std::size_t kWidePanels = 1536;

// From this size the inverse runs in wide strips (WideSolve in blocking.hpp);
// below it their padding and the leading zeros they cannot skip cost more
// than their longer chains save.
constexpr std::size_t kWideStrips = 768;

// Division rounded up: ceil_div(10, 4) is 13 / 4 = 3, and x = 0 gives 0. The divisor must not be
// zero, and x + d - 1 must fit in size_t.
constexpr std::size_t ceil_div(std::size_t x, std::size_t d) { return (x + d - 1) / d; }
// The next multiple of step, by division rather than a bit mask, because a step need not be a
// power of two: Avx2Arch has tiles of 6 rows, and round_up(34, 6) is 6 * 6 = 36.
constexpr std::size_t round_up(std::size_t x, std::size_t step) { return ceil_div(x, step) * step; }

// The reference order itself: i-k-j, each c(i, j) one running sum over k.
void matmul_plain(const double* a, const double* b, double* c, std::size_t p, std::size_t q, std::size_t r) {
    // Adds to what c already holds and never clears it, so the caller supplies the starting
    // values. With k outside j, the inner loop walks one row of b and one row of c in memory
    // order.
    for (std::size_t i = 0; i < p; ++i) {
        double* ci = c + i * r;
        for (std::size_t k = 0; k < q; ++k) {
            // A zero here is not skipped: zero times an infinity or a NaN in b must still put a
            // NaN into c.
            const double aik = a[i * q + k];
            const double* bk = b + k * r;
            // One multiply and one add, each rounded, as in the blocked kernels' MulAdd. For q = 3
            // an element is ((c + a0*b0) + a1*b1) + a2*b2. A fused operation or another grouping
            // would round differently, and results would then depend on which path a size takes.
            for (std::size_t j = 0; j < r; ++j) ci[j] = ci[j] + aik * bk[j];
        }
    }
}

/// One instruction set's kernels: the whole kernels that run on one thread,
/// and the leaves of the parallel drivers (parallel.hpp).
struct Table {
    // VELMORA_KERNEL_TABLE fills this struct by position, so a field added or moved here needs the
    // same change in the macro's initializer. The compiler cannot catch every slip: add and
    // subtract, or max_element and min_element, have the same type and would swap silently. This
    // first entry is the whole product on one thread, with sizes in the order p, q, r.
    void (*matmul)(const double*, const double*, double*, std::size_t, std::size_t, std::size_t);
    // Tells from p, q and r whether the product reads its operands without packing. It only looks
    // at sizes, so the macro compiles it without TARGET.
    bool (*product_in_place)(std::size_t, std::size_t, std::size_t);
    // Tile and block sizes with the packing and block functions built for them. They belong
    // together: the functions are instantiated from the same Blocking that supplies the numbers.
    BlockLeaves product;
    // Panel and base widths, the two elimination leaves, and a second BlockLeaves for the trailing
    // update, which uses FusedMulAdd where the product uses MulAdd.
    LuLeaves lu;
    // The two single right-hand-side solves. They have no range arguments, so a call always does
    // the whole system.
    void (*forward_substitution)(const double*, const double*, double*, std::size_t);
    void (*back_substitution)(const double*, const double*, double*, std::size_t);
    /// The inverse's strips, narrow and wide.
    struct Strips {
        // Columns per strip. It has to be the STRIP of the SolveTile that solve was instantiated
        // with, since inverse_columns uses it both to place strips and to size their scratch.
        std::size_t width;
        // Arguments in order: l, u, perm, n, the result r, the strip's first column, whether
        // leading zeros may be skipped, and scratch of n * width doubles.
        void (*solve)(const double*, const double*, const std::size_t*, std::size_t, double*, std::size_t, bool,
                      double*);
    } narrow, wide;
    // The last two arguments are a half-open range within n, which lets threads share one product.
    void (*transposed_product)(const double*, const double*, double*, std::size_t, std::size_t, std::size_t,
                               std::size_t);
    // The whole elimination on one thread. The next two entries are the same work cut into steps
    // for the threaded driver: first the pivot of step t, then the update of rows l0 up to l1.
    bool (*gauss_jordan)(double*, std::size_t);
    bool (*gauss_jordan_pivot)(double*, std::size_t, std::size_t);
    void (*gauss_jordan_rows)(double*, std::size_t, std::size_t, std::size_t, std::size_t);
    // The four elementwise kernels append n elements to the vector instead of overwriting it, so
    // it must arrive empty, with its capacity already reserved.
    void (*add)(std::vector<double>&, const double*, const double*, std::size_t);
    void (*subtract)(std::vector<double>&, const double*, const double*, std::size_t);
    void (*scale)(std::vector<double>&, const double*, double, std::size_t);
    void (*negate)(std::vector<double>&, const double*, std::size_t);
    double (*max_element)(const double*, std::size_t);
    double (*min_element)(const double*, std::size_t);
};

/// A blocking's sizes and leaves, for the table.
template <class B>
constexpr BlockLeaves block_leaves(decltype(BlockLeaves::pack_b) pack_b, decltype(BlockLeaves::block) block) {
    // Filled by position, in the order of BlockLeaves' fields. For Avx512Arch's product the
    // numbers are 8, 16, 256, 96 and 2048, where 16 is NV * W = 2 * 8.
    return {B::MR, B::NR, B::KC, B::MC, B::NC, pack_b, block};
}

// The kernels of one instruction set: each function is compiled with TARGET
// and flattened, so that every template below it is compiled for TARGET too.
#define VELMORA_KERNEL_TABLE(NAME, TARGET, ARCH)                                                                       \
    namespace NAME {                                                                                                   \
    using Product = ARCH::Product;                                                                                     \
    using Update = ARCH::Update;                                                                                       \
    [[gnu::flatten]] TARGET void matmul(const double* a, const double* b, double* c, std::size_t p, std::size_t q,     \
                                        std::size_t r) {                                                               \
        gemm_accumulate<Product>(a, b, c, p, q, r);                                                                    \
    }                                                                                                                  \
    bool product_in_place(std::size_t p, std::size_t q, std::size_t r) { return reads_in_place<Product>(p, q, r); }    \
    [[gnu::flatten]] TARGET void product_pack_b(const double* b, std::size_t ldb, std::size_t kc, std::size_t cols,    \
                                                double* dst) {                                                         \
        pack_cols<Product>(b, ldb, kc, cols, dst);                                                                     \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void product_block(std::size_t mc, std::size_t nc, std::size_t kc, const double* a,        \
                                               std::size_t lda, const double* b_pack, double* c, std::size_t ldc,      \
                                               double* a_pack) {                                                       \
        packed_block<Product, MulAdd, false>(mc, nc, kc, a, lda, b_pack, c, ldc, a_pack);                              \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET bool factor_columns(double* a, std::size_t n, std::size_t j0, std::size_t j1,              \
                                                const Pivots& pivots, double* s) {                                     \
        return kernels::factor_columns<ARCH::W>(a, n, j0, j1, pivots, s);                                              \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void unit_lower_rows(double* a, std::size_t n, std::size_t r0, std::size_t r1,             \
                                                 std::size_t c0, std::size_t c1) {                                     \
        kernels::unit_lower_rows<ARCH::Rows>(a, n, r0, r1, c0, c1);                                                    \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void update_pack_b(const double* b, std::size_t ldb, std::size_t kc, std::size_t cols,     \
                                               double* dst) {                                                          \
        pack_cols<Update>(b, ldb, kc, cols, dst);                                                                      \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void update_block(std::size_t mc, std::size_t nc, std::size_t kc, const double* a,         \
                                              std::size_t lda, const double* b_pack, double* c, std::size_t ldc,       \
                                              double* a_pack) {                                                        \
        packed_block<Update, FusedMulAdd, true>(mc, nc, kc, a, lda, b_pack, c, ldc, a_pack);                           \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void forward_substitution(const double* l, const double* rhs, double* y, std::size_t n) {  \
        kernels::forward_substitution(l, rhs, y, n);                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void back_substitution(const double* u, const double* y, double* x, std::size_t n) {       \
        kernels::back_substitution(u, y, x, n);                                                                        \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void inverse_strip(const double* l, const double* u, const std::size_t* perm,              \
                                               std::size_t n, double* r, std::size_t c0, bool skip, double* x) {       \
        kernels::inverse_strip<ARCH::Solve>(l, u, perm, n, r, c0, skip, x);                                            \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void inverse_wide_strip(const double* l, const double* u, const std::size_t* perm,         \
                                                    std::size_t n, double* r, std::size_t c0, bool skip, double* x) {  \
        kernels::inverse_strip<ARCH::WideSolve>(l, u, perm, n, r, c0, skip, x);                                        \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void transposed_product(const double* a, const double* b, double* g, std::size_t m,        \
                                                    std::size_t n, std::size_t i0, std::size_t i1) {                   \
        kernels::transposed_product(a, b, g, m, n, i0, i1);                                                            \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET bool gauss_jordan(double* mv, std::size_t n) { return kernels::gauss_jordan(mv, n); }      \
    [[gnu::flatten]] TARGET bool gauss_jordan_pivot(double* mv, std::size_t n, std::size_t t) {                        \
        return kernels::gauss_jordan_pivot(mv, n, t);                                                                  \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void gauss_jordan_rows(double* mv, std::size_t n, std::size_t t, std::size_t l0,           \
                                                   std::size_t l1) {                                                   \
        kernels::gauss_jordan_rows(mv, n, t, l0, l1);                                                                  \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void add(std::vector<double>& out, const double* a, const double* b, std::size_t n) {      \
        const auto f = [a, b](std::size_t i) { return a[i] + b[i]; };                                                  \
        append_generated(out, n, f);                                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void subtract(std::vector<double>& out, const double* a, const double* b, std::size_t n) { \
        const auto f = [a, b](std::size_t i) { return a[i] - b[i]; };                                                  \
        append_generated(out, n, f);                                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void scale(std::vector<double>& out, const double* a, double s, std::size_t n) {           \
        const auto f = [a, s](std::size_t i) { return a[i] * s; };                                                     \
        append_generated(out, n, f);                                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void negate(std::vector<double>& out, const double* a, std::size_t n) {                    \
        const auto f = [a](std::size_t i) { return -a[i]; };                                                           \
        append_generated(out, n, f);                                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET double max_element(const double* x, std::size_t n) {                                       \
        return extreme_lanes<ARCH::W, true>(x, n);                                                                     \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET double min_element(const double* x, std::size_t n) {                                       \
        return extreme_lanes<ARCH::W, false>(x, n);                                                                    \
    }                                                                                                                  \
    constexpr Table table{&matmul,                                                                                     \
                          &product_in_place,                                                                           \
                          block_leaves<Product>(&product_pack_b, &product_block),                                      \
                          {ARCH::panel, ARCH::base, &factor_columns, &unit_lower_rows,                                 \
                           block_leaves<Update>(&update_pack_b, &update_block)},                                       \
                          &forward_substitution,                                                                       \
                          &back_substitution,                                                                          \
                          {ARCH::Solve::STRIP, &inverse_strip},                                                        \
                          {ARCH::WideSolve::STRIP, &inverse_wide_strip},                                               \
                          &transposed_product,                                                                         \
                          &gauss_jordan,                                                                               \
                          &gauss_jordan_pivot,                                                                         \
                          &gauss_jordan_rows,                                                                          \
                          &add,                                                                                        \
                          &subtract,                                                                                   \
                          &scale,                                                                                      \
                          &negate,                                                                                     \
                          &max_element,                                                                                \
                          &min_element};                                                                               \
    }

#define VELMORA_NO_TARGET
// Each use of the macro opens its own namespace with the same function names inside, which is why
// the wrappers call kernels::gauss_jordan and the like in full: unqualified, the name would find
// the wrapper itself. This set has no target attribute, so it is compiled with the build's own
// flags and exists on every platform.
VELMORA_KERNEL_TABLE(baseline, VELMORA_NO_TARGET, BaselineArch)
#if VELMORA_X86_DISPATCH
// AVX2 with hardware FMA (std::fma becomes one instruction instead of a
// library call; a*b+c is still never contracted).
VELMORA_KERNEL_TABLE(avx2, __attribute__((target("avx2,fma"))), Avx2Arch)
VELMORA_KERNEL_TABLE(avx512, __attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma"))), Avx512Arch)
#endif
#undef VELMORA_KERNEL_TABLE
#undef VELMORA_NO_TARGET

const Table& table(Isa isa) noexcept {
#if VELMORA_X86_DISPATCH
    // Nothing here asks the processor what it supports. The caller must pass an Isa the machine
    // can run, or the first kernel called may hit an illegal instruction.
    if (isa == Isa::avx512) return avx512::table;
    if (isa == Isa::avx2) return avx2::table;
#else
    (void)isa;
#endif
    // Also the answer for every Isa when dispatch is compiled out, so callers need no conditional
    // code. The tables are constants with static lifetime, and the reference stays valid.
    return baseline::table;
}

}  // namespace

// Returns a vector of size 0 with room for n elements. Reserving instead of resizing avoids
// writing zeros that the kernels would overwrite at once, and leaves the memory untouched until
// after the huge page hint.
std::vector<double> reserve_storage(std::size_t n) {
    std::vector<double> out;
    // Past this check n * sizeof(double) cannot overflow, which the byte count below relies on.
    if (n > out.max_size()) throw std::length_error("vector");
    out.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // 4 MiB, or 524288 doubles: a square matrix reaches it from 725 x 725 (525625 elements).
    constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;
    constexpr std::uintptr_t kPage = 4096;
    const std::size_t bytes = n * sizeof(double);
    if (bytes >= kHugeThreshold) {
        // Only whole pages inside the block may be advised; the hint is
        // advisory, so a refusal changes nothing.
        const auto start = reinterpret_cast<std::uintptr_t>(out.data());
        // Rounds up to a page boundary, as madvise requires of its address: 8207 & ~4095 gives
        // 8192 for a start of 4112. At most 4095 bytes are passed over, far below the threshold,
        // so the length left cannot wrap below zero.
        const std::uintptr_t first_page = (start + kPage - 1) & ~(kPage - 1);
        ::madvise(reinterpret_cast<void*>(first_page), bytes - (first_page - start), MADV_HUGEPAGE);
    }
#endif
    // Returned by move or in place, which keeps the reserved buffer. A copy of this empty vector
    // would lose both the capacity and the hint.
    return out;
}

// Adds the p x q by q x r product to c, choosing among four routes by size: the plain loop, the
// blocked kernel on one thread, whole rows per thread read in place, or packed blocks shared by
// the threads.
void matmul_accumulate(Isa isa, const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                       std::size_t r) {
    // An empty product adds nothing, so c stays as it is. This also keeps r = 0 away from the
    // division below.
    if (p == 0 || q == 0 || r == 0) return;
    // Dividing the limit by r avoids forming p * q * r in integers. For 12 x 12 x 12, 144 < 2048 /
    // 12 = 170 takes the plain loop; for 16 x 16 x 16, 256 is not below 128 and goes on to the
    // blocked kernel. Once r exceeds 2048 the quotient is 0 and only the tests on p and r can
    // choose the plain loop.
    if (p < 2 || r < 4 || p * q < kSmallProduct / r) {
        matmul_plain(a, b, c, p, q, r);
        return;
    }
    const Table& t = table(isa);
    // Computed in double, where a huge product loses some precision but cannot wrap around to a
    // small count.
    const double work = static_cast<double>(p) * static_cast<double>(q) * static_cast<double>(r);
    const std::size_t width = width_for(work, kProductWork);
    if (width == 1) {
        t.matmul(a, b, c, p, q, r);
    } else if (t.product_in_place(p, q, r)) {
        // Small enough to read in place: each thread takes whole rows.
        const std::size_t rows = round_up(ceil_div(p, width), t.product.mr);
        // The number of parts is worked out again from the rounded size, as rounding can leave
        // fewer parts than threads: p = 20 with width 4 and tiles of 8 rows gives rows = 8 and
        // three parts of 8, 8 and 4. Each part writes only its own rows of c.
        run_tasks(ceil_div(p, rows), width, [&](std::size_t part) {
            const std::size_t i0 = part * rows;
            t.matmul(a + i0 * q, b, c + i0 * r, std::min(rows, p - i0), q, r);
        });
    } else {
        // The sizes go in as rows, columns, shared dimension (p, r, q), not in the p, q, r order
        // of matmul. Each matrix is followed by its row stride: q for a, r for b and c.
        parallel_blocks(t.product, width, p, r, q, a, q, b, r, c, r);
    }
}

// Factors a in place through parallel_lu, whose result, perm and sign pass straight through.
bool lu_factor(Isa isa, double* a, std::size_t n, std::size_t* perm, int& sign) {
    // Wide panels halve the passes over the trailing matrix, which pays when
    // it is large; below that their longer elimination costs more.
    LuLeaves leaves = table(isa).lu;
    // Halves the local copy, 256 to 128, and leaves the shared table alone. The update's KC stays
    // 256, so a narrower panel still fits in one block of k, and 128 still halves evenly down to
    // base = 16.
    if (n < kWidePanels) leaves.panel /= 2;
    return parallel_lu(leaves, threads::count(), a, n, perm, sign);
}

// Runs on the calling thread at any size: each unknown depends on those before it.
void forward_substitution(Isa isa, const double* l, const double* rhs, double* y, std::size_t n) noexcept {
    table(isa).forward_substitution(l, rhs, y, n);
}

// The second half of a solve: its y is what forward_substitution produced.
void back_substitution(Isa isa, const double* u, const double* y, double* x, std::size_t n) noexcept {
    table(isa).back_substitution(u, y, x, n);
}

// Cuts the n columns of r into strips and solves each one separately against the same l and u.
// Strips write different columns, so threads can take them in any order.
void inverse_columns(Isa isa, const double* l, const double* u, const std::size_t* perm, std::size_t n, double* r) {
    const Table& t = table(isa);
    const Table::Strips& strips = n >= kWideStrips ? t.wide : t.narrow;
    // Checked once for all strips. Zero times an infinity or a NaN is NaN, so passing over a
    // right-hand side's leading zeros gives the same result only if l holds finite values there.
    const bool skip = finite_below_diagonal(l, n);
    // For n = 100 this is about 666667, some 2.5 times kProductWork.
    const double work = 2.0 / 3.0 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n);
    const std::size_t width = width_for(work, kProductWork);
    // Sized for a full strip even where the last one is partly padding. At n = 1000 Avx2Arch's
    // wide strips have 48 columns: 21 strips, the last starting at column 960 with 40 real
    // columns.
    const std::size_t room = n * strips.width;
    const Scratch x(width * room);  // one strip per thread
    // Scratch is chosen by slot, the thread's place, and not by strip number s: there are only
    // width buffers, usually fewer than strips, and each is reused from strip to strip.
    run_tasks(ceil_div(n, strips.width), width, [&](std::size_t s, std::size_t slot) {
        strips.solve(l, u, perm, n, r, s * strips.width, skip, x.get() + slot * room);
    });
}

void transposed_product(Isa isa, const double* a, const double* b, double* g, std::size_t m, std::size_t n) {
    // With either size zero, g is left untouched.
    if (m == 0 || n == 0) return;
    const Table& t = table(isa);
    const std::size_t width = width_for(static_cast<double>(m) * static_cast<double>(n), kSweepWork);
    // Parts of whole cache lines, so that no two threads write one line.
    const std::size_t part = round_up(ceil_div(n, width), 8);
    // Splits n, so each task has its own range of g. For n = 100 and width 3, 34 rounds up to 40
    // and the ranges are 0 to 40, 40 to 80 and 80 to 100. Counting parts from the rounded size
    // keeps every range non-empty.
    run_tasks(ceil_div(n, part), width,
              [&](std::size_t s) { t.transposed_product(a, b, g, m, n, s * part, std::min(n, (s + 1) * part)); });
}

// Uses the single-thread kernel when the whole elimination is too small to share; otherwise drives
// it step by step, one pivot on this thread and then the row updates in parallel.
bool gauss_jordan(Isa isa, double* mv, std::size_t n) {
    const Table& t = table(isa);
    const double nd = static_cast<double>(n);
    const std::size_t threads = width_for(nd * nd * nd / 2, kProductWork);
    if (threads == 1) return t.gauss_jordan(mv, n);
    for (std::size_t step = 0; step < n; ++step) {
        // The pivot must come first, as the row updates of this step depend on it. On failure the
        // function stops here, and mv keeps the changes of the steps already done.
        if (!t.gauss_jordan_pivot(mv, n, step)) return false;
        // Every other row takes this step's update: rows are independent.
        const std::size_t width = std::min(threads, width_for(nd * (nd - static_cast<double>(step)), kRowsWork));
        // The width is chosen afresh because the work shrinks with each step: at n = 400, step 0
        // counts 160000 operations, about 2.4 times kRowsWork, while step 300 counts 40000, less
        // than one thread's worth.
        const std::size_t part = ceil_div(n, width);
        // All parts must be finished before the loop goes on, since the next pivot works on rows
        // updated here.
        run_tasks(width, width,
                  [&](std::size_t s) { t.gauss_jordan_rows(mv, n, step, s * part, std::min(n, (s + 1) * part)); });
    }
    return true;
}

// The pattern of all four elementwise functions: reserve room for n, let the kernel append n
// results, return the vector. The inputs are only read, and a failed allocation throws before any
// arithmetic.
std::vector<double> add(Isa isa, const double* a, const double* b, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).add(out, a, b, n);
    return out;
}

std::vector<double> subtract(Isa isa, const double* a, const double* b, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).subtract(out, a, b, n);
    return out;
}

// Every element is multiplied, even for s = 0, so infinities and NaNs become NaN and negative
// elements become -0.0.
std::vector<double> scale(Isa isa, const double* a, double s, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).scale(out, a, s, n);
    return out;
}

std::vector<double> negate(Isa isa, const double* a, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).negate(out, a, n);
    return out;
}

// Runs on the calling thread at any n, in lanes of the table's vector width: 2, 4 or 8 doubles.
double max_element(Isa isa, const double* x, std::size_t n) noexcept { return table(isa).max_element(x, n); }

// The same kernel template as max_element, with its boolean argument reversed.
double min_element(Isa isa, const double* x, std::size_t n) noexcept { return table(isa).min_element(x, n); }

}  // namespace velmora::kernels
