// Internal: the building blocks of the kernels, as templates that kernels.cpp
// compiles once per instruction set (and the C++ tests once more for the
// baseline, so that every instruction set's blocking is checked on any
// machine). Not part of the public headers.
//
// The split follows BLIS: packing routines copy panels of the operands into
// the order the register tile reads them; one macro-kernel walks the cache
// blocks and register tiles; a micro-kernel, chosen by the caller, updates one
// register tile. The matrix product passes a micro-kernel with a separate
// multiply and add, LU's trailing update one with a fused multiply-add.
//
// Same bits on every path: every element goes through the same IEEE
// operations in the same order as in the plain loop; vectors only group
// independent elements, and -ffp-contract=off keeps a*b+c from being fused.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "fma.hpp"
#include "kernels.hpp"

/// Unrolls the next loop completely (its trip count is a small constant), so
/// that register tiles stay in registers and lanes become one vector operation.
#define VELMORA_UNROLL _Pragma("GCC unroll 32")

namespace velmora::kernels {

// ------------------------------------------------------------ SIMD vocabulary

/// W doubles as one GCC/clang vector; where the target's registers are
/// narrower, the compiler splits it. The helpers take vectors by reference,
/// so no vector crosses a call ABI.
template <std::size_t W>
struct Lanes;
template <>
struct Lanes<2> {
    using type = double __attribute__((vector_size(16)));
};
template <>
struct Lanes<4> {
    using type = double __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
    using type = double __attribute__((vector_size(64)));
};
template <std::size_t W>
using Vec = typename Lanes<W>::type;

template <class V>
inline constexpr std::size_t lanes_of = sizeof(V) / sizeof(double);

template <class V>
[[gnu::always_inline]] inline void load(V& v, const double* p) {
    std::memcpy(&v, p, sizeof(V));
}
template <class V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof(V));
}

/// The two register-tile steps. MulAdd: acc := acc + a * b, two roundings
/// (the matrix product). FusedMulAdd: acc := fma(a, b, acc), one rounding
/// (elimination and substitution).
struct MulAdd {
    template <class V>
    [[gnu::always_inline]] static void step(V& acc, double a, const V& b) {
        acc = acc + a * b;
    }
};
struct FusedMulAdd {
    template <class V>
    [[gnu::always_inline]] static void step(V& acc, double a, const V& b) {
        step(acc, a, b, std::make_index_sequence<lanes_of<V>>{});
    }
    // One vector built from its lanes: GCC and clang both turn this into one
    // vector fused multiply-add where the target has one (a loop over the
    // lanes stays scalar with GCC).
    template <class V, std::size_t... L>
    [[gnu::always_inline]] static void step(V& acc, double a, const V& b, std::index_sequence<L...>) {
        acc = V{math::fma(a, b[L], acc[L])...};
    }
};

/// Scratch of n doubles starting on a cache line (a vector load never splits
/// across two lines), uninitialised.
class Scratch {
public:
    Scratch() = default;
    /// Nothing is allocated for n = 0.
    explicit Scratch(std::size_t n) {
        if (n == 0) return;
        storage_ = std::make_unique_for_overwrite<double[]>(n + 8);
        void* p = storage_.get();
        std::size_t space = (n + 8) * sizeof(double);
        data_ = static_cast<double*>(std::align(64, n * sizeof(double), p, space));
    }
    double* get() const noexcept { return data_; }

private:
    std::unique_ptr<double[]> storage_;
    double* data_ = nullptr;
};

// ------------------------------------------------------------ blocking

/// A register tile of MR rows by NR = NV * W columns, and cache blocks of KC
/// (shared dimension), MC rows and NC columns. MC must be a multiple of MR.
/// A product whose operands hold at most IN_PLACE_ELEMENTS doubles together
/// (and one block of k) reads them without packing.
template <std::size_t W_, std::size_t MR_, std::size_t NV_, std::size_t KC_, std::size_t MC_, std::size_t NC_,
          std::size_t IN_PLACE_ELEMENTS_ = 0>
struct Blocking {
    static constexpr std::size_t W = W_, MR = MR_, NV = NV_, NR = NV_ * W_, KC = KC_, MC = MC_, NC = NC_;
    static constexpr std::size_t IN_PLACE_ELEMENTS = IN_PLACE_ELEMENTS_;
    static_assert(MC % MR == 0 && NC % NR == 0, "only the last block of rows or columns has a partial tile");
};

/// The many right-hand sides of the inverse: ROWS rows of the triangular
/// factor by NV vectors of W right-hand sides in registers.
template <std::size_t W_, std::size_t ROWS_, std::size_t NV_>
struct SolveTile {
    static constexpr std::size_t W = W_, ROWS = ROWS_, NV = NV_, STRIP = NV_ * W_;
};

/// Everything one instruction set's kernels are tuned by.
///   Product: the matrix product's blocking (separate multiply and add: one
///     vector multiply and one add per step, so enough accumulators to cover
///     the add latency, and few loads per step).
///   Update: LU's trailing update; KC is at least the panel width.
///   panel: columns LU eliminates before one trailing update.
///   Solve: the inverse's tile.
///   W: the width of the elementwise and extreme loops.
/// Baseline x86-64 has 16 registers of 2 doubles, AVX2 16 of 4, AVX-512 32 of 8.
/// On AVX-512, 8 x 16 tiles (16 accumulators) measured faster than 12 x 16 at
/// every size tried (no partial tiles at multiples of 8), and strips of 16
/// right-hand sides faster than 32 (the strip stays in L1 longer).
/// Products up to 256 x 256 x 256 (a and b 1 MiB together) read their
/// operands in place: on the Xeon (Sapphire Rapids) this was measured on,
/// that was faster at every size from 32 to 256 on all three paths, by 10 to
/// 30 per cent, packing's copy costing more than its cache benefit.
inline constexpr std::size_t kInPlace = 2 * 256 * 256;
struct BaselineArch {
    static constexpr std::size_t W = 2;
    using Product = Blocking<2, 4, 2, 256, 96, 2048, kInPlace>;
    using Update = Blocking<2, 4, 2, 48, 96, 2048>;
    static constexpr std::size_t panel = 48;
    using Solve = SolveTile<2, 2, 4>;
};
struct Avx2Arch {
    static constexpr std::size_t W = 4;
    using Product = Blocking<4, 6, 2, 256, 96, 2048, kInPlace>;
    using Update = Blocking<4, 6, 2, 48, 96, 2048>;
    static constexpr std::size_t panel = 48;
    using Solve = SolveTile<4, 3, 3>;
};
struct Avx512Arch {
    static constexpr std::size_t W = 8;
    using Product = Blocking<8, 8, 2, 256, 96, 2048, kInPlace>;
    using Update = Blocking<8, 8, 2, 64, 96, 2048>;
    static constexpr std::size_t panel = 64;
    using Solve = SolveTile<8, 4, 2>;
};

// ------------------------------------------------------------ packing

/// a (rows x depth, row stride lda) as slivers of MR rows, step-major,
/// zero-padded below; negated when Negate (negation is exact).
template <class B, bool Negate>
[[gnu::always_inline]] inline void pack_rows(const double* a, std::size_t lda, std::size_t rows, std::size_t depth,
                                             double* dst) {
    for (std::size_t ir = 0; ir < rows; ir += B::MR) {
        const std::size_t mr = std::min(B::MR, rows - ir);
        double* d = dst + ir * depth;
        const double* src = a + ir * lda;
        for (std::size_t k = 0; k < depth; ++k) {
            std::size_t m = 0;
            for (; m < mr; ++m) d[k * B::MR + m] = Negate ? -src[m * lda + k] : src[m * lda + k];
            for (; m < B::MR; ++m) d[k * B::MR + m] = 0.0;
        }
    }
}

/// b (depth x cols, row stride ldb) as slivers of NR columns, step-major,
/// zero-padded on the right.
template <class B>
[[gnu::always_inline]] inline void pack_cols(const double* b, std::size_t ldb, std::size_t depth, std::size_t cols,
                                             double* dst) {
    for (std::size_t jr = 0; jr < cols; jr += B::NR) {
        const std::size_t nr = std::min(B::NR, cols - jr);
        double* d = dst + jr * depth;
        const double* src = b + jr;
        for (std::size_t k = 0; k < depth; ++k) {
            std::size_t j = 0;
            for (; j < nr; ++j) d[k * B::NR + j] = src[k * ldb + j];
            for (; j < B::NR; ++j) d[k * B::NR + j] = 0.0;
        }
    }
}

// ------------------------------------------------------------ micro-kernel

/// c (MR x NR, row stride ldc) continues from the values it holds: they are
/// loaded into the accumulators, kc steps are taken in increasing order, each
/// element taking Step with its row's value of a and its column's of b, and
/// the results are stored back. Row m's value at step k is ap[m * a_row +
/// k * a_step]; the NR values of step k start at bp + k * b_step. A packed
/// sliver has a_row = 1, a_step = MR and b_step = NR; an operand read in
/// place has its row stride there instead.
template <class B, class Step>
[[gnu::always_inline]] inline void micro_tile(std::size_t kc, const double* ap, std::size_t a_row, std::size_t a_step,
                                              const double* bp, std::size_t b_step, double* c, std::size_t ldc) {
    using V = Vec<B::W>;
    V acc[B::MR][B::NV];
    VELMORA_UNROLL
    for (std::size_t m = 0; m < B::MR; ++m) {
        VELMORA_UNROLL
        for (std::size_t v = 0; v < B::NV; ++v) load(acc[m][v], c + m * ldc + v * B::W);
    }
    for (std::size_t k = 0; k < kc; ++k) {
        V b[B::NV];
        VELMORA_UNROLL
        for (std::size_t v = 0; v < B::NV; ++v) load(b[v], bp + v * B::W);
        VELMORA_UNROLL
        for (std::size_t m = 0; m < B::MR; ++m) {
            const double a = ap[m * a_row];
            VELMORA_UNROLL
            for (std::size_t v = 0; v < B::NV; ++v) Step::step(acc[m][v], a, b[v]);  // FP order: increasing k
        }
        ap += a_step;
        bp += b_step;
    }
    VELMORA_UNROLL
    for (std::size_t m = 0; m < B::MR; ++m) {
        VELMORA_UNROLL
        for (std::size_t v = 0; v < B::NV; ++v) store(c + m * ldc + v * B::W, acc[m][v]);
    }
}

// ------------------------------------------------------------ macro-kernel

/// How macro_kernel reaches its operands. Packed: each cache block of a and
/// b is first copied into the order the register tile reads (BLIS's way,
/// which keeps large operands streaming from cache). InPlace: full register
/// tiles read a and b where they are and only the partial slivers at the
/// bottom and right edges are packed; for operands small enough to stay in
/// cache, the copy would cost more than it saves.
enum class Operands { Packed, InPlace };

/// Packing space for macro_kernel on an m x n result with depth k. Read in
/// place, only a partial sliver of rows or of columns is packed (none when m
/// and n are whole numbers of tiles).
template <class B, Operands How = Operands::Packed>
struct PackSizes {
    std::size_t a, b;
    PackSizes(std::size_t m, std::size_t n, std::size_t k)
        : a(std::min(B::KC, k) *
            (How == Operands::InPlace ? (m % B::MR != 0 ? B::MR : 0) : std::min(B::MC, round_up(m, B::MR)))),
          b(std::min(B::KC, k) *
            (How == Operands::InPlace ? (n % B::NR != 0 ? B::NR : 0) : std::min(B::NC, round_up(n, B::NR)))) {}

private:
    static std::size_t round_up(std::size_t x, std::size_t step) { return (x + step - 1) / step * step; }
};

/// c (m x n, row stride ldc) continues each element's chain over the k steps
/// t = 0 ... k-1 in increasing order, element (i, j) taking
/// Step(c, a(i, t), b(t, j)) with a (m x k, row stride lda; negated when
/// NegateA, which needs Packed) and b (k x n, row stride ldb). Blocks of k are
/// taken in increasing order and every register tile reloads what the previous
/// block left in c, so no element's chain is ever split or reordered. a_pack
/// and b_pack hold PackSizes<B, How>(m, n, k) doubles.
template <class B, class Step, bool NegateA, Operands How = Operands::Packed>
[[gnu::always_inline]] inline void macro_kernel(std::size_t m, std::size_t n, std::size_t k, const double* a,
                                                std::size_t lda, const double* b, std::size_t ldb, double* c,
                                                std::size_t ldc, double* a_pack, double* b_pack) {
    constexpr std::size_t MR = B::MR, NR = B::NR;
    constexpr bool in_place = How == Operands::InPlace;
    static_assert(!(in_place && NegateA), "a negated operand is read through its packed copy");
    alignas(64) double edge[MR * NR];
    for (std::size_t jc = 0; jc < n; jc += B::NC) {
        const std::size_t nc = std::min(B::NC, n - jc);
        for (std::size_t pc = 0; pc < k; pc += B::KC) {  // FP order: k blocks in increasing order
            const std::size_t kc = std::min(B::KC, k - pc);
            if (!in_place) pack_cols<B>(b + pc * ldb + jc, ldb, kc, nc, b_pack);
            for (std::size_t ic = 0; ic < m; ic += B::MC) {
                const std::size_t mc = std::min(B::MC, m - ic);
                const std::size_t full_rows = in_place ? mc / MR * MR : mc;
                if (!in_place) {
                    pack_rows<B, NegateA>(a + ic * lda + pc, lda, mc, kc, a_pack);
                } else if (full_rows < mc) {
                    pack_rows<B, false>(a + (ic + full_rows) * lda + pc, lda, mc - full_rows, kc, a_pack);
                }
                for (std::size_t jr = 0; jr < nc; jr += NR) {
                    const std::size_t nr = std::min(NR, nc - jr);
                    const double* bp = b_pack + jr * kc;
                    std::size_t b_step = NR;
                    if (in_place && nr == NR) {
                        bp = b + pc * ldb + jc + jr;
                        b_step = ldb;
                    } else if (in_place) {
                        pack_cols<B>(b + pc * ldb + jc + jr, ldb, kc, nr, b_pack);
                        bp = b_pack;
                    }
                    for (std::size_t ir = 0; ir < mc; ir += MR) {
                        const std::size_t mr = std::min(MR, mc - ir);
                        const double* ap = a_pack + ir * kc;
                        std::size_t a_row = 1, a_step = MR;
                        if (in_place && ir < full_rows) {
                            ap = a + (ic + ir) * lda + pc;
                            a_row = lda;
                            a_step = 1;
                        } else if (in_place) {
                            ap = a_pack;
                        }
                        double* ct = c + (ic + ir) * ldc + jc + jr;
                        if (mr == MR && nr == NR) {
                            micro_tile<B, Step>(kc, ap, a_row, a_step, bp, b_step, ct, ldc);
                            continue;
                        }
                        // A partial tile runs on a full-size copy; the padding
                        // rows and columns are computed and dropped.
                        for (std::size_t i = 0; i < MR; ++i) {
                            for (std::size_t j = 0; j < NR; ++j) {
                                edge[i * NR + j] = (i < mr && j < nr) ? ct[i * ldc + j] : 0.0;
                            }
                        }
                        micro_tile<B, Step>(kc, ap, a_row, a_step, bp, b_step, edge, NR);
                        for (std::size_t i = 0; i < mr; ++i) {
                            for (std::size_t j = 0; j < nr; ++j) ct[i * ldc + j] = edge[i * NR + j];
                        }
                    }
                }
            }
        }
    }
}

/// Whether a product of these sizes reads its operands in place: one block of
/// k, and a and b small enough together to stay in the level-2 cache while
/// every register tile passes over them.
template <class B>
constexpr bool reads_in_place(std::size_t p, std::size_t q, std::size_t r) {
    return q <= B::KC && (p + r) * q <= B::IN_PLACE_ELEMENTS;
}

/// c (p x r) += a (p x q) * b (q x r), all row-major and contiguous, each
/// element one running sum over k in increasing order with a separate multiply
/// and add: bit-identical to the plain i-k-j loop. The operands are read as How
/// says.
template <class B, Operands How>
[[gnu::always_inline]] inline void gemm_accumulate_reading(const double* a, const double* b, double* c, std::size_t p,
                                                           std::size_t q, std::size_t r) {
    const PackSizes<B, How> sizes(p, r, q);
    const Scratch a_pack(sizes.a), b_pack(sizes.b);
    macro_kernel<B, MulAdd, false, How>(p, r, q, a, q, b, r, c, r, a_pack.get(), b_pack.get());
}

/// The same, reading the operands in place or packed as their sizes suit.
template <class B>
[[gnu::always_inline]] inline void gemm_accumulate(const double* a, const double* b, double* c, std::size_t p,
                                                   std::size_t q, std::size_t r) {
    if (p == 0 || q == 0 || r == 0) return;
    if (reads_in_place<B>(p, q, r)) {
        gemm_accumulate_reading<B, Operands::InPlace>(a, b, c, p, q, r);
    } else {
        gemm_accumulate_reading<B, Operands::Packed>(a, b, c, p, q, r);
    }
}

// ------------------------------------------------------------ LU

/// A pivot of smaller magnitude counts as zero. The threshold is absolute, not
/// scaled by the size of the entries, and applies to LU and Gauss-Jordan alike.
inline constexpr double kPivotThreshold = 1e-15;

/// Gaussian elimination with partial pivoting on a (n x n, row-major) in
/// place: afterwards the multipliers lie below the diagonal and U on and above
/// it. perm and sign receive the row exchanges. Returns false at the first
/// column whose best pivot is below the threshold (a is then partly eliminated).
///
/// Blocked right-looking elimination: a panel of columns is eliminated (its
/// rows exchanged over the full width at once), the panel's rows of U right of
/// it are finished, and the rest of the matrix takes the panel's updates in one
/// macro-kernel pass with the fused micro-kernel. Each element still sees the
/// same pivot rows, multipliers and fused multiply-adds, in the same order, as
/// in the column-by-column loop: rows move whole, and a pending update of a
/// moved row travels with it.
template <class Arch>
[[gnu::always_inline]] inline bool lu_factor(double* a, std::size_t n, std::size_t* perm, int& sign) {
    using B = typename Arch::Update;
    constexpr std::size_t kPanel = Arch::panel;
    static_assert(B::KC >= kPanel, "one k block per panel");
    Scratch a_pack, b_pack;
    if (n > kPanel) {
        const PackSizes<B> sizes(n - kPanel, n - kPanel, kPanel);
        a_pack = Scratch(sizes.a);
        b_pack = Scratch(sizes.b);
    }
    for (std::size_t j0 = 0; j0 < n; j0 += kPanel) {
        const std::size_t j_end = std::min(n, j0 + kPanel);
        for (std::size_t j = j0; j < j_end; ++j) {
            // First row of largest magnitude: strict > keeps the lowest index on
            // a tie, and a NaN never displaces the current best.
            std::size_t p = j;
            double best = std::abs(a[j * n + j]);
            for (std::size_t k = j + 1; k < n; ++k) {
                const double candidate = std::abs(a[k * n + j]);
                if (candidate > best) {
                    p = k;
                    best = candidate;
                }
            }
            if (best < kPivotThreshold) return false;
            if (p != j) {
                // The whole row: the multipliers left of j move with it, as
                // do the entries right of the panel still owed this panel's updates.
                std::swap_ranges(a + j * n, a + j * n + n, a + p * n);
                std::swap(perm[j], perm[p]);
                sign = -sign;
            }
            // Within the panel only; right of it, every row waits until the
            // panel's exchanges are all known.
            const double* uj = a + j * n;
            const double pivot = uj[j];
            for (std::size_t k = j + 1; k < n; ++k) {
                double* uk = a + k * n;
                const double f = uk[j] / pivot;
                uk[j] = f;
                // FP order: U[k][c] - f * U[j][c] as one fused multiply-add;
                // the columns are independent.
                for (std::size_t c = j + 1; c < j_end; ++c) uk[c] = math::fma(-f, uj[c], uk[c]);
            }
        }
        // The panel's rows of U right of the panel: row i takes the updates of
        // the pivot rows above it in the panel, in increasing order, each of
        // those rows already final.
        for (std::size_t i = j0 + 1; i < j_end; ++i) {
            double* ui = a + i * n;
            for (std::size_t j = j0; j < i; ++j) {
                const double f = ui[j];
                const double* uj = a + j * n;
                for (std::size_t c = j_end; c < n; ++c) ui[c] = math::fma(-f, uj[c], ui[c]);
            }
        }
        if (j_end < n) {
            // Trailing update: a[k][c] := fma(-a[k][j], a[j][c], a[k][c]) for
            // j = j0 ... j_end-1 in increasing order, every k, c >= j_end.
            const std::size_t rest = n - j_end;
            macro_kernel<B, FusedMulAdd, true>(rest, rest, j_end - j0, a + j_end * n + j0, n, a + j0 * n + j_end, n,
                                               a + j_end * n + j_end, n, a_pack.get(), b_pack.get());
        }
    }
    return true;
}

// ------------------------------------------------------------ triangular solves

/// Solves L * y = rhs for a lower-triangular n x n L with a non-zero diagonal.
/// Each y[i] subtracts the known terms in increasing j, each as one fused
/// multiply-add, then divides by the diagonal (exact for LU's unit diagonal).
[[gnu::always_inline]] inline void forward_substitution(const double* l, const double* rhs, double* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double* li = l + i * n;
        double s = rhs[i];
        for (std::size_t j = 0; j < i; ++j) s = math::fma(-li[j], y[j], s);  // s - L[i][j] * y[j], rounded once
        y[i] = s / li[i];
    }
}

/// Solves U * x = y for an upper-triangular n x n U with a non-zero diagonal,
/// from the last row up; each row's terms in increasing k, each one fused
/// multiply-add.
[[gnu::always_inline]] inline void back_substitution(const double* u, const double* y, double* x, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) {
        const double* ui = u + i * n;
        double s = y[i];
        for (std::size_t k = i + 1; k < n; ++k) s = math::fma(-ui[k], x[k], s);  // s - U[i][k] * x[k], rounded once
        x[i] = s / ui[i];
    }
}

/// Whether every entry strictly below L's diagonal is finite.
[[gnu::always_inline]] inline bool finite_below_diagonal(const double* l, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (!std::isfinite(l[i * n + j])) return false;
        }
    }
    return true;
}

/// The inverse's right-hand sides, one strip of S::STRIP columns at a time,
/// held in x (row i at x + i * STRIP).

/// Forward substitution, rows [i0, i0 + rows): row i continues from the value
/// in x with the terms j = j_begin ... i-1 in increasing j, each one fused
/// multiply-add with coefficient -l[i][j], then divides by l[i][i]. The terms
/// of rows before the tile (already final) are taken by all the tile's rows
/// at once, sharing each load; then each row takes the tile's rows before it.
template <class S>
[[gnu::always_inline]] inline void forward_tile(const double* l, std::size_t n, std::size_t i0, std::size_t rows,
                                                std::size_t j_begin, double* x) {
    using V = Vec<S::W>;
    constexpr std::size_t R = S::ROWS, NV = S::NV, STRIP = S::STRIP;
    V acc[R][NV];
    for (std::size_t r = 0; r < rows; ++r) {
        VELMORA_UNROLL
        for (std::size_t v = 0; v < NV; ++v) load(acc[r][v], x + (i0 + r) * STRIP + v * S::W);
    }
    if (rows == R) {
        for (std::size_t j = j_begin; j < i0; ++j) {
            V xj[NV];
            VELMORA_UNROLL
            for (std::size_t v = 0; v < NV; ++v) load(xj[v], x + j * STRIP + v * S::W);
            VELMORA_UNROLL
            for (std::size_t r = 0; r < R; ++r) {
                const double neg_l = -l[(i0 + r) * n + j];
                VELMORA_UNROLL
                for (std::size_t v = 0; v < NV; ++v)
                    FusedMulAdd::step(acc[r][v], neg_l, xj[v]);  // FP order: increasing j
            }
        }
    } else {
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t j = j_begin; j < i0; ++j) {
                V xj[NV];
                VELMORA_UNROLL
                for (std::size_t v = 0; v < NV; ++v) load(xj[v], x + j * STRIP + v * S::W);
                const double neg_l = -l[(i0 + r) * n + j];
                VELMORA_UNROLL
                for (std::size_t v = 0; v < NV; ++v) FusedMulAdd::step(acc[r][v], neg_l, xj[v]);
            }
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t i = i0 + r;
        for (std::size_t q = 0; q < r; ++q) {
            const double neg_l = -l[i * n + i0 + q];
            VELMORA_UNROLL
            for (std::size_t v = 0; v < NV; ++v) FusedMulAdd::step(acc[r][v], neg_l, acc[q][v]);
        }
        const double d = l[i * n + i];
        VELMORA_UNROLL
        for (std::size_t v = 0; v < NV; ++v) acc[r][v] = acc[r][v] / d;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        VELMORA_UNROLL
        for (std::size_t v = 0; v < NV; ++v) store(x + (i0 + r) * STRIP + v * S::W, acc[r][v]);
    }
}

/// Back substitution of row i: continues from the value in x with the terms
/// k = i+1 ... n-1 in increasing k, each one fused multiply-add with
/// coefficient -u[i][k], then divides by u[i][i]. (Row i needs the row just
/// below it first, so rows cannot share loads here as they do forward.)
template <class S>
[[gnu::always_inline]] inline void backward_row(const double* u, std::size_t n, std::size_t i, double* x) {
    using V = Vec<S::W>;
    constexpr std::size_t NV = S::NV, STRIP = S::STRIP;
    const double* ui = u + i * n;
    double* xi = x + i * STRIP;
    V acc[NV];
    VELMORA_UNROLL
    for (std::size_t v = 0; v < NV; ++v) load(acc[v], xi + v * S::W);
    for (std::size_t k = i + 1; k < n; ++k) {
        const double neg_u = -ui[k];
        const double* xk = x + k * STRIP;
        VELMORA_UNROLL
        for (std::size_t v = 0; v < NV; ++v) {
            V xv;
            load(xv, xk + v * S::W);
            FusedMulAdd::step(acc[v], neg_u, xv);  // FP order: increasing k, as back_substitution
        }
    }
    VELMORA_UNROLL
    for (std::size_t v = 0; v < NV; ++v) {
        const V q = acc[v] / ui[i];
        store(xi + v * S::W, q);
    }
}

/// The inverse from the factors of P * A = L * U: for c = 0 ... n-1, the unit
/// vector e_c is solved exactly as solve() solves the permuted right-hand side
/// of A's column perm[c] (forward_substitution, then back_substitution), and
/// the solution becomes column perm[c] of r (n x n). STRIP right-hand sides
/// run side by side, each element with its own chain of fused multiply-adds.
///
/// With every multiplier finite, the leading zeros of e_c stay exactly +0.0
/// through the forward substitution (-L * +0.0 is a zero, and +0.0 or 1.0 plus
/// a zero is unchanged), so those terms are skipped: a strip starts at its
/// first unit row. A non-finite multiplier (an input holding inf or NaN) turns
/// such a term into NaN, so then nothing is skipped. x is scratch of
/// n * STRIP doubles.
template <class S>
[[gnu::always_inline]] inline void inverse_columns(const double* l, const double* u, const std::size_t* perm,
                                                   std::size_t n, double* r, double* x) {
    constexpr std::size_t STRIP = S::STRIP;
    const bool skip_leading_zeros = finite_below_diagonal(l, n);
    for (std::size_t c0 = 0; c0 < n; c0 += STRIP) {
        const std::size_t cols = std::min(STRIP, n - c0);  // the rest is padding
        const std::size_t start = skip_leading_zeros ? c0 : 0;
        std::fill(x, x + start * STRIP, 0.0);
        for (std::size_t i = start; i < n; ++i) {
            for (std::size_t q = 0; q < STRIP; ++q) x[i * STRIP + q] = (c0 + q == i) ? 1.0 : 0.0;  // e_c's rows
        }
        for (std::size_t i0 = start; i0 < n; i0 += S::ROWS) {
            forward_tile<S>(l, n, i0, std::min(S::ROWS, n - i0), start, x);
        }
        // From the last row up, in place: row i of x turns from y[i] into
        // x[i] once the rows below it are final.
        for (std::size_t i = n; i-- > 0;) backward_row<S>(u, n, i, x);
        for (std::size_t k = 0; k < n; ++k) {
            const double* xk = x + k * STRIP;
            double* rk = r + k * n;
            for (std::size_t q = 0; q < cols; ++q) rk[perm[c0 + q]] = xk[q];
        }
    }
}

/// g[i] := A[j][i] * b[j] + g[i] for every row j in increasing order, one
/// fused multiply-add per term, with A (m x n, row-major) swept row by row so
/// that the n independent sums advance together.
[[gnu::always_inline]] inline void transposed_product(const double* a, const double* b, double* g, std::size_t m,
                                                      std::size_t n) {
    for (std::size_t j = 0; j < m; ++j) {
        const double* aj = a + j * n;
        const double bj = b[j];
        for (std::size_t i = 0; i < n; ++i) g[i] = math::fma(aj[i], bj, g[i]);
    }
}

/// Gauss-Jordan elimination on the augmented n x (n+1) matrix mv (n >= 1).
/// Returns false at the first column whose best pivot is below the threshold.
[[gnu::always_inline]] inline bool gauss_jordan(double* mv, std::size_t n) {
    const std::size_t w = n + 1;  // row width of the augmented matrix [A | b]
    for (std::size_t t = 0; t < n; ++t) {
        // Strict > keeps the lowest row on a tie; a NaN is never chosen.
        std::size_t p = t;
        for (std::size_t j = t + 1; j < n; ++j) {
            if (std::abs(mv[j * w + t]) > std::abs(mv[p * w + t])) p = j;
        }
        if (std::abs(mv[p * w + t]) < kPivotThreshold) return false;
        if (p != t) std::swap_ranges(mv + t * w, mv + t * w + w, mv + p * w);

        // Columns left of t are already zero in every row, so both sweeps start at t.
        double* mt = mv + t * w;
        const double D = mt[t];
        for (std::size_t k = t; k < w; ++k) mt[k] = mt[k] / D;
        for (std::size_t l = 0; l < n; ++l) {
            if (l == t) continue;
            double* ml = mv + l * w;
            const double E = ml[t];  // read once, before the row changes
            for (std::size_t k = t; k < w; ++k)
                ml[k] = math::fma(-E, mt[k], ml[k]);  // M[l][k] - E * M[t][k], rounded once
        }
    }
    return true;
}

// ------------------------------------------------------------ elementwise, extremes

/// out (empty, capacity >= n) receives f(0) ... f(n-1); elements are
/// independent, so the vector width changes no bit.
template <class F>
[[gnu::always_inline]] inline void append_generated(std::vector<double>& out, std::size_t n, const F& f) {
    out.insert(out.end(), Generated<F>(&f, 0), Generated<F>(&f, n));
}

template <bool Max>
[[gnu::always_inline]] inline bool better(double x, double best) {
    return Max ? best < x : x < best;
}

template <bool Max>
[[gnu::always_inline]] inline double extreme_sequential(const double* x, std::size_t n) {
    double best = x[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (better<Max>(x[i], best)) best = x[i];
    }
    return best;
}

/// Running extreme over 2W interleaved lanes, exact for the sequential rule
/// "better(x, best) replaces best": every lane starts from x[0] and applies the
/// rule to its own elements, so the lanes' winner has the value of the
/// sequential result. Only signed zeros compare equal with different bits; when
/// the winner is zero the sequential scan decides which zero comes first.
template <std::size_t W, bool Max>
[[gnu::always_inline]] inline double extreme_lanes(const double* x, std::size_t n) {
    using V = Vec<W>;
    const double first = x[0];
    // A NaN first element is never replaced; short inputs gain nothing.
    if (first != first || n < 4 * W) return extreme_sequential<Max>(x, n);
    V best0 = first - V{}, best1 = best0;  // first in every lane (first - 0.0 == first)
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        V v0, v1;
        load(v0, x + i);
        load(v1, x + i + W);
        best0 = (Max ? best0 < v0 : v0 < best0) ? v0 : best0;
        best1 = (Max ? best1 < v1 : v1 < best1) ? v1 : best1;
    }
    double best = first;
    for (std::size_t l = 0; l < W; ++l) {
        if (better<Max>(best0[l], best)) best = best0[l];
        if (better<Max>(best1[l], best)) best = best1[l];
    }
    for (; i < n; ++i) {
        if (better<Max>(x[i], best)) best = x[i];
    }
    return best == 0.0 ? extreme_sequential<Max>(x, n) : best;
}

}  // namespace velmora::kernels
