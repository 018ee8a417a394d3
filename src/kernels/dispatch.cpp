// The kernels compiled once per instruction set, the table of them, and each
// kernel's entry: the routing of a call to its instruction set's copy and to
// the driver that splits it over the threads (parallel.hpp, which alone knows
// the pool), and the storage helper.
#include "kernels/kernels.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "kernels/elementwise.hpp"
#include "kernels/elimination.hpp"
#include "kernels/gemm.hpp"
#include "kernels/parallel.hpp"
#include "kernels/reductions.hpp"
#include "kernels/rotations.hpp"
#include "kernels/triangular.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmora::kernels {

namespace {

// How a call is routed by its size; how it is split over the threads, and the
// least work worth a thread, are parallel.hpp's.

// Below this many multiply-adds (about 12 x 12 x 12), or with very few rows or
// columns, the blocked kernel's setup costs more than its register tiles save:
// from 16 x 16 x 16 up it took half the plain loop's time or less on every path
// (Xeon, Sapphire Rapids).
constexpr std::size_t kSmallProduct = 2048;

// From this size LU takes its widest panels (one thread: 256 columns took
// 140 ms at n = 2000 against 166 ms for 128, and 21 ms at n = 1000 against 18).
constexpr std::size_t kWidePanels = 1536;

// From this size the inverse runs in wide strips (WideSolve in blocking.hpp);
// below it their padding and the leading zeros they cannot skip cost more
// than their longer chains save.
constexpr std::size_t kWideStrips = 768;

// The reference order itself: i-k-j, each c(i, j) one running sum over k.
void matmul_plain(const double* a, const double* b, double* c, std::size_t p, std::size_t q, std::size_t r) {
    // All three matrices are dense and row-major: a is p by q, b is q by r and c is p by r. The
    // sums start from what c already holds, so a caller who wants the plain product must zero c
    // first.
    for (std::size_t i = 0; i < p; ++i) {
        double* ci = c + i * r;
        for (std::size_t k = 0; k < q; ++k) {
            // No shortcut is taken when this entry is zero: zero times an infinity or a NaN in b
            // is NaN, and skipping the row would lose it from c. Holding the entry in a local also
            // spares the inner loop a reload after each store to c.
            const double aik = a[i * q + k];
            const double* bk = b + k * r;
            // The loop runs along one row of b and one row of c, so every access is contiguous.
            // The product is rounded before the addition, as with the separate multiply and add of
            // the tiled kernel; a fused step here would change the last bits.
            for (std::size_t j = 0; j < r; ++j) ci[j] = ci[j] + aik * bk[j];
        }
    }
}

/// One instruction set's kernels: the whole kernels that run on one thread,
/// and the leaves of the parallel drivers (parallel.hpp).
struct Table {
    // The macro below fills a Table by position, so the order of these fields must match its
    // initializer. Several neighbours share a signature (the two substitutions, narrow and wide,
    // add and subtract, the two extremes), and a swap between them would compile without a word.
    parallel::ProductLeaves product;
    // Besides the leaf functions this holds the panel and base widths as plain run-time numbers,
    // which is what lets lu_factor change the panel width in a copy without compiling another set
    // of kernels.
    parallel::LuLeaves lu;
    // Both substitutions handle one right-hand side from start to end on the calling thread, so
    // they are whole kernels and take no range of columns.
    void (*forward_substitution)(const double*, const double*, double*, std::size_t);
    void (*back_substitution)(const double*, const double*, double*, std::size_t);
    /// The inverse's strips, narrow and wide: solve() fills the columns
    /// [c0, c0 + columns) of the inverse, with scratch of n x columns doubles.
    struct Strips {
        // The strip width is STRIP of the SolveTile that solve was compiled with, BACK vectors of
        // W doubles. Narrow and wide come to 8 and 16 columns on the baseline, 12 and 48 on AVX2,
        // and 16 and 64 on AVX-512.
        std::size_t columns;
        // The width is not an argument: the kernel has it as a compile-time constant and gets only
        // n and the first column c0. So columns and solve must come from the same SolveTile, or
        // the driver's steps and the scratch size would not fit what the kernel fills.
        void (*solve)(const double*, const double*, const std::size_t*, std::size_t, double*, std::size_t, bool,
                      double*);
    } narrow, wide;
    /// transposed_product's leaf: the columns [c0, c1) of g.
    void (*transposed_product)(const double*, const double*, double*, std::size_t, std::size_t, std::size_t,
                               std::size_t);
    // Filled by position with the whole elimination, the step for a single pivot t, and the work
    // of that step on a range of rows, so that the driver can run the first alone or share out the
    // last between pivots.
    parallel::GaussJordanLeaves gauss_jordan;
    /// rotate_rows' leaf: the columns [c0, c1) of x.
    void (*rotation_strip)(double*, std::size_t, const PlaneRotation*, std::size_t, std::size_t, std::size_t);
    /// symmetric_sweep's leaf: the columns [c0, c1) of b and p.
    void (*symmetric_sweep)(double*, std::size_t, std::size_t, const double*, const double*, bool, const double*,
                            double*, std::size_t, std::size_t);
    /// column_sums' leaf: the columns [c0, c1) of w.
    void (*column_sums)(const double*, std::size_t, std::size_t, const double*, double*, std::size_t, std::size_t);
    /// reflector_rows' leaf: the rows [r0, r1) of a.
    void (*reflector_rows)(double*, std::size_t, std::size_t, const double*, const double*, bool, double, const double*,
                           std::size_t, std::size_t);
    // The four elementwise kernels take the vector itself, not a pointer to its data: it arrives
    // from reserve_storage with room for n values but a size of zero, and the kernel has to grow
    // it to n as it writes.
    void (*add)(std::vector<double>&, const double*, const double*, std::size_t);
    void (*subtract)(std::vector<double>&, const double*, const double*, std::size_t);
    void (*scale)(std::vector<double>&, const double*, double, std::size_t);
    void (*negate)(std::vector<double>&, const double*, std::size_t);
    // Both extremes are one template, extreme_lanes, compiled with the flag true for the largest
    // and false for the smallest, over as many lanes as the instruction set's W.
    double (*max_element)(const double*, std::size_t);
    double (*min_element)(const double*, std::size_t);
};

/// A blocking's sizes and leaves, for the table.
template <class B>
constexpr parallel::BlockLeaves block_leaves(decltype(parallel::BlockLeaves::pack_b) pack_b,
                                             decltype(parallel::BlockLeaves::block) block) {
    // The template constants become ordinary values here, so drivers that are compiled once can
    // cut the work to fit any instruction set's tiles. For AVX2's product this gives tiles of 6 by
    // 8 and blocks of 256, 96 and 2048: 96 rows are 16 whole tiles and 2048 columns are 256. The
    // parameter types are taken from BlockLeaves itself, so they follow a change of its
    // signatures.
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
    [[gnu::flatten]] TARGET void rotation_strip(double* x, std::size_t n, const PlaneRotation* g, std::size_t count,   \
                                                std::size_t c0, std::size_t c1) {                                      \
        kernels::rotation_strip(x, n, g, count, c0, c1);                                                               \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void symmetric_sweep(double* b, std::size_t ld, std::size_t m, const double* u,            \
                                                 const double* w, bool pending, const double* v, double* p,            \
                                                 std::size_t c0, std::size_t c1) {                                     \
        kernels::symmetric_sweep_columns(b, ld, m, u, w, pending, v, p, c0, c1);                                       \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void column_sums(const double* a, std::size_t ld, std::size_t rows, const double* v,       \
                                             double* w, std::size_t c0, std::size_t c1) {                              \
        kernels::column_sums_columns(a, ld, rows, v, w, c0, c1);                                                       \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void reflector_rows(double* a, std::size_t ld, std::size_t cols, const double* vl,         \
                                                const double* w, bool left, double sigma, const double* vr,            \
                                                std::size_t r0, std::size_t r1) {                                      \
        kernels::reflector_rows_rows(a, ld, cols, vl, w, left, sigma, vr, r0, r1);                                     \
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
    constexpr Table table{{&matmul, &product_in_place, block_leaves<Product>(&product_pack_b, &product_block)},        \
                          {ARCH::panel, ARCH::base, &factor_columns, &unit_lower_rows,                                 \
                           block_leaves<Update>(&update_pack_b, &update_block)},                                       \
                          &forward_substitution,                                                                       \
                          &back_substitution,                                                                          \
                          {ARCH::Solve::STRIP, &inverse_strip},                                                        \
                          {ARCH::WideSolve::STRIP, &inverse_wide_strip},                                               \
                          &transposed_product,                                                                         \
                          {&gauss_jordan, &gauss_jordan_pivot, &gauss_jordan_rows},                                    \
                          &rotation_strip,                                                                             \
                          &symmetric_sweep,                                                                            \
                          &column_sums,                                                                                \
                          &reflector_rows,                                                                             \
                          &add,                                                                                        \
                          &subtract,                                                                                   \
                          &scale,                                                                                      \
                          &negate,                                                                                     \
                          &max_element,                                                                                \
                          &min_element};                                                                               \
    }

#define VELMORA_NO_TARGET
// An empty target leaves this copy on the build's own flags, so it is the one that runs wherever
// the program does. Each expansion opens its own namespace, which lets the copies share function
// names. Inside it a wrapper hides the template it is named after, hence the kernels:: in front of
// those calls: without it the name would find the wrapper first. product_in_place goes without
// TARGET because it only compares sizes.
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
    // The processor is not asked here what it supports. The caller must pass an instruction set
    // that this machine can run, since the functions in the chosen table use its instructions
    // unconditionally.
    if (isa == Isa::avx512) return avx512::table;
    if (isa == Isa::avx2) return avx2::table;
#else
    (void)isa;
#endif
    // Reached for any other value of isa, and for every value in a build without x86 dispatch. The
    // tables are constants with static lifetime, so the returned reference stays valid and can be
    // shared by all threads.
    return baseline::table;
}

}  // namespace

// Returns an empty vector with capacity for at least n doubles, not a vector of n elements:
// callers must append, and indexing before that is undefined. Leaving the size at zero avoids
// writing zeros over memory that is about to be filled anyway.
std::vector<double> reserve_storage(std::size_t n) {
    std::vector<double> out;
    // reserve would throw the same exception type past this limit; testing first settles the
    // message text, whatever the standard library's own wording is.
    if (n > out.max_size()) throw std::length_error("vector");
    // The allocation has to come before the hint, which needs its address, and the hint before the
    // first element is written, because a fresh page gets its physical memory when it is first
    // touched.
    out.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // 4 MiB is 524288 doubles, so a square result takes the hint from 725 by 725 up (525625
    // doubles), while 724 by 724 (524176) falls just short.
    constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;
    constexpr std::uintptr_t kPage = 4096;
    // This cannot wrap: reserve has just succeeded, so a block of n doubles exists in the address
    // space.
    const std::size_t bytes = n * sizeof(double);
    // The threshold also keeps the length below from going negative: rounding the start up skips
    // less than one page, far less than 4 MiB. An n of zero, whose data pointer may be null, never
    // gets past this test.
    if (bytes >= kHugeThreshold) {
        // Only whole pages inside the block may be advised; the hint is
        // advisory, so a refusal changes nothing.
        const auto start = reinterpret_cast<std::uintptr_t>(out.data());
        // Rounds the start up to a page boundary, which madvise requires; the mask works only
        // because kPage is a power of two. A block at 0x10010 becomes 0x1100f after the addition
        // and 0x11000 after the mask, so 4080 bytes are skipped and taken off the length too. A
        // start already on a boundary stays where it is.
        const std::uintptr_t first_page = (start + kPage - 1) & ~(kPage - 1);
        ::madvise(reinterpret_cast<void*>(first_page), bytes - (first_page - start), MADV_HUGEPAGE);
    }
#endif
    // The buffer itself does not move when the vector is returned, so the hint still covers the
    // memory that the caller fills.
    return out;
}

// Adds the product of a and b to c, by one of three routes: nothing to do, the plain loop, or the
// tiled product split over the threads. The choice is one of speed only, so a new route must add
// the terms of each entry in the same order of k and with the same rounding.
void matmul_accumulate(Isa isa, const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                       std::size_t r) {
    // An empty shared dimension means a sum of no terms, so c rightly keeps its values. The test
    // for r must also stay ahead of the next condition, which divides by r.
    if (p == 0 || q == 0 || r == 0) return;
    // Dividing the limit by r instead of multiplying all three sizes keeps huge dimensions from
    // overflowing. For 12 x 12 x 12, 2048 / 12 is 170 and 144 is below it, so the plain loop runs;
    // for 13 x 13 x 13, 2048 / 13 is 157 and 169 is not, so the tiles do. Once r exceeds 2048 the
    // quotient is zero, and only the tests on p and r can still choose the plain loop.
    if (p < 2 || r < 4 || p * q < kSmallProduct / r) {
        matmul_plain(a, b, c, p, q, r);
        return;
    }
    // The driver gets the in-place test along with the packing and block leaves, so whether the
    // operands are packed is settled behind this call, not here.
    parallel::product(table(isa).product, parallel::call_width(), a, b, c, p, q, r);
}

// Works on a itself and passes perm and sign through for the driver to fill; the driver's result
// is returned unchanged. The leaves are copied out of the table because the table is constant and
// shared, while the panel width depends on n.
bool lu_factor(Isa isa, double* a, std::size_t n, std::size_t* perm, int& sign) {
    // Wide panels halve the passes over the trailing matrix, which pays when
    // it is large; below that their longer elimination costs more.
    parallel::LuLeaves leaves = table(isa).lu;
    // At n = 1535 the panel is 128 columns and at 1536 it is 256. Half a panel still reaches the
    // base of 16 by exact halving (128, 64, 32, 16), and it stays within the update's KC of 256,
    // so one pass of the register tiles still takes a whole panel. Other values of panel or base
    // should keep both properties.
    if (n < kWidePanels) leaves.panel /= 2;
    return parallel::lu(leaves, parallel::call_width(), a, n, perm, sign);
}

void forward_substitution(Isa isa, const double* l, const double* rhs, double* y, std::size_t n) noexcept {
    // No permutation is passed, unlike in inverse_columns, so rhs must already be in the row order
    // of the factorization. Each unknown depends on those before it, which is why a single
    // right-hand side is not split over threads.
    table(isa).forward_substitution(l, rhs, y, n);
}

void back_substitution(Isa isa, const double* u, const double* y, double* x, std::size_t n) noexcept {
    // Takes the y that forward_substitution produced and works from the last unknown to the first,
    // so the forward pass must be complete before this call.
    table(isa).back_substitution(u, y, x, n);
}

// Fills r with the inverse, strip by strip: each strip solves with l and then with u for its own
// columns of the permuted identity. Strips share only read-only input and write different columns
// of r, so they can run in any order.
void inverse_columns(Isa isa, const double* l, const double* u, const std::size_t* perm, std::size_t n, double* r) {
    const Table& t = table(isa);
    // On AVX2 an n of 767 runs in strips of 12 columns and an n of 768 in 16 strips of 48. The
    // scratch grows with the strip, so both the width and the kernel are taken from this one
    // choice.
    const Table::Strips& strips = n >= kWideStrips ? t.wide : t.narrow;
    // Leading zeros of the identity's columns may be skipped only while the multipliers below the
    // diagonal are finite, since zero times an infinity or a NaN is NaN and has to reach the
    // result. One scan here, before the threads start, serves every strip.
    const bool skip = finite_below_diagonal(l, n);
    // About n cubed / 6 multiply-adds for the forward pass over the identity without its leading
    // zeros, and n cubed / 2 for the back substitution. The factors are doubles because 2 / 3 in
    // integers is zero and n cubed could overflow.
    const double work = 2.0 / 3.0 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n);
    // Scratch is one strip wide: on the baseline's narrow strips an n of 1000 needs 8000 doubles.
    // The lambda leaves the strip's end unnamed because the kernel works from c0 and n, also for a
    // last strip that n cuts short: with strips of 16 and n = 100, the one at column 96 has four
    // real columns.
    parallel::for_strips(parallel::fit(parallel::call_width(), work, parallel::kProductWork), n, strips.columns,
                         n * strips.columns,
                         [&](std::size_t c0, std::size_t, double* x) { strips.solve(l, u, perm, n, r, c0, skip, x); });
}

void transposed_product(Isa isa, const double* a, const double* b, double* g, std::size_t m, std::size_t n) {
    // With m zero this returns before touching g, which then keeps whatever the caller put there.
    if (m == 0 || n == 0) return;
    const Table& t = table(isa);
    // Parts of whole cache lines, so that no two threads write one line.
    const double work = static_cast<double>(m) * static_cast<double>(n);
    // The 8 is the number of doubles in a 64-byte cache line, and parts are cut at multiples of
    // it. Each entry of g is computed by one thread alone, so there are no partial sums to merge
    // and the number of threads does not alter the result.
    parallel::for_blocks(parallel::fit(parallel::call_width(), work, parallel::kSweepWork), n, 8,
                         [&](std::size_t c0, std::size_t c1) { t.transposed_product(a, b, g, m, n, c0, c1); });
}

void rotate_rows(Isa isa, double* x, std::size_t n, const PlaneRotation* g, std::size_t count) {
    // No rotations, or no columns, leave x exactly as it is.
    if (n == 0 || count == 0) return;
    const Table& t = table(isa);
    // One block of whole strips per thread (every column costs the same):
    // strips handed out in turn put neighbouring strips on different threads
    // at once, and the cache line each row's strips share at their border
    // then passes between the cores at every rotation (at n = 1000 three
    // threads took as long as one).
    const double work = static_cast<double>(count) * static_cast<double>(n);
    // A rotation of two rows combines entries of the same column only, so each part can apply the
    // whole sequence g to its own columns without waiting for the others. Within a part the
    // rotations must keep their order, since a later one may use a row that an earlier one
    // changed.
    parallel::for_blocks(parallel::fit(parallel::call_width(), work, parallel::kRotationWork), n, kRotationStrip,
                         [&](std::size_t c0, std::size_t c1) { t.rotation_strip(x, n, g, count, c0, c1); });
}

void symmetric_sweep(Isa isa, double* b, std::size_t ld, std::size_t m, const double* u, const double* w, bool pending,
                     const double* v, double* p) {
    if (m == 0) return;
    const Table& t = table(isa);
    // Parts of whole cache lines' worth of columns.
    const double work = static_cast<double>(m) * static_cast<double>(m);
    // One column range cuts both b and p, so a thread writes only its own share of each, while u,
    // w and v are read by all. The estimate counts the full m by m block, and ld, the distance
    // between rows, may differ from m.
    parallel::for_blocks(
        parallel::fit(parallel::call_width(), work, parallel::kReductionWork), m, 8,
        [&](std::size_t c0, std::size_t c1) { t.symmetric_sweep(b, ld, m, u, w, pending, v, p, c0, c1); });
}

void column_sums(Isa isa, const double* a, std::size_t ld, std::size_t rows, std::size_t cols, const double* v,
                 double* w) {
    // With no rows w is not written at all, so a caller who expects zeros for the empty sums must
    // have stored them beforehand.
    if (rows == 0 || cols == 0) return;
    const Table& t = table(isa);
    const double work = static_cast<double>(rows) * static_cast<double>(cols);
    // Cutting by columns gives each entry of w to a single thread, which adds up all the rows for
    // it. Cutting by rows would need a partial w per thread and a final addition, whose rounding
    // would depend on the number of threads.
    parallel::for_blocks(parallel::fit(parallel::call_width(), work, parallel::kReductionWork), cols, 8,
                         [&](std::size_t c0, std::size_t c1) { t.column_sums(a, ld, rows, v, w, c0, c1); });
}

void reflector_rows(Isa isa, double* a, std::size_t ld, std::size_t rows, std::size_t cols, const double* vl,
                    const double* w, bool left, double sigma, const double* vr) {
    if (rows == 0 || cols == 0) return;
    const Table& t = table(isa);
    const double work = static_cast<double>(rows) * static_cast<double>(cols);
    // Here the cut is by rows, in steps of a single row: a thread writes whole rows of a, so two
    // threads can meet only at the border between their parts. The vectors and sigma are only read
    // and are shared by all parts.
    parallel::for_blocks(
        parallel::fit(parallel::call_width(), work, parallel::kReductionWork), rows, 1,
        [&](std::size_t r0, std::size_t r1) { t.reflector_rows(a, ld, cols, vl, w, left, sigma, vr, r0, r1); });
}

bool gauss_jordan(Isa isa, double* mv, std::size_t n) {
    // No size test is made here: the driver receives the whole kernel as well as the pivot and row
    // leaves, together with the thread count, and works on mv in place.
    return parallel::gauss_jordan(table(isa).gauss_jordan, parallel::call_width(), mv, n);
}

std::vector<double> add(Isa isa, const double* a, const double* b, std::size_t n) {
    // The room must be reserved before the kernel appends: growing on the way would copy the
    // values already written and move them to a block without the huge-page hint. The three
    // functions below rely on the same order.
    std::vector<double> out = reserve_storage(n);
    table(isa).add(out, a, b, n);
    return out;
}

std::vector<double> subtract(Isa isa, const double* a, const double* b, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    // The order of the operands matters here, unlike in add: the kernel computes a[i] - b[i].
    table(isa).subtract(out, a, b, n);
    return out;
}

std::vector<double> scale(Isa isa, const double* a, double s, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).scale(out, a, s, n);
    return out;
}

std::vector<double> negate(Isa isa, const double* a, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    // The kernel flips the sign of each value instead of subtracting it from zero, so 0.0 becomes
    // -0.0, where 0.0 - 0.0 would give 0.0.
    table(isa).negate(out, a, n);
    return out;
}

// Runs on the calling thread whatever n is, as min_element does; the instruction set only changes
// the number of lanes, 2, 4 or 8.
double max_element(Isa isa, const double* x, std::size_t n) noexcept { return table(isa).max_element(x, n); }

double min_element(Isa isa, const double* x, std::size_t n) noexcept { return table(isa).min_element(x, n); }

}  // namespace velmora::kernels
