// The product's loop nest, after BLIS: packing routines copy panels of the
// operands into the order the register tile reads them; one macro-kernel
// walks the cache blocks and register tiles; a micro-kernel, chosen by the
// caller, updates one register tile. The matrix product passes a micro-kernel
// with a separate multiply and add, LU's trailing update one with a fused
// multiply-add. Every element goes through the same IEEE operations in the
// same order as in the plain i-k-j loop, whatever the blocking.
#pragma once

#include <algorithm>
#include <cstddef>

#include "kernels/blocking.hpp"
#include "kernels/simd.hpp"
#include "numerics/fma.hpp"

namespace velmora::kernels {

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

/// The register tiles of one block of c (mc x nc, row stride ldc), each
/// continuing its elements' chains over kc steps in increasing order. Packed:
/// a_pack holds the block's rows of a as MR-row slivers (pack_rows) and b_pack
/// its columns of b as NR-column slivers (pack_cols); a and b are not read.
/// InPlace: a (row stride lda) and b (row stride ldb) point at the block's
/// first step and full slivers are read there; a_pack holds the block's last,
/// partial sliver of rows if it has one, and a partial sliver of columns is
/// packed into b_sliver (room for kc x NR).
template <class B, class Step, Operands How>
[[gnu::always_inline]] inline void block_tiles(std::size_t mc, std::size_t nc, std::size_t kc, const double* a,
                                               std::size_t lda, const double* a_pack, const double* b, std::size_t ldb,
                                               const double* b_pack, double* b_sliver, double* c, std::size_t ldc) {
    constexpr std::size_t MR = B::MR, NR = B::NR;
    constexpr bool in_place = How == Operands::InPlace;
    const std::size_t full_rows = in_place ? mc / MR * MR : mc;
    alignas(64) double edge[MR * NR];
    for (std::size_t jr = 0; jr < nc; jr += NR) {
        const std::size_t nr = std::min(NR, nc - jr);
        const double* bp = b_pack + jr * kc;
        std::size_t b_step = NR;
        if (in_place && nr == NR) {
            bp = b + jr;
            b_step = ldb;
        } else if (in_place) {
            pack_cols<B>(b + jr, ldb, kc, nr, b_sliver);
            bp = b_sliver;
        }
        for (std::size_t ir = 0; ir < mc; ir += MR) {
            const std::size_t mr = std::min(MR, mc - ir);
            const double* ap = a_pack + ir * kc;
            std::size_t a_row = 1, a_step = MR;
            if (in_place && ir < full_rows) {
                ap = a + ir * lda;
                a_row = lda;
                a_step = 1;
            } else if (in_place) {
                ap = a_pack;
            }
            double* ct = c + ir * ldc + jr;
            if (mr == MR && nr == NR) {
                micro_tile<B, Step>(kc, ap, a_row, a_step, bp, b_step, ct, ldc);
                continue;
            }
            // A partial tile runs on a full-size copy; the padding rows and
            // columns are computed and dropped.
            for (std::size_t i = 0; i < MR; ++i) {
                for (std::size_t j = 0; j < NR; ++j) edge[i * NR + j] = (i < mr && j < nr) ? ct[i * ldc + j] : 0.0;
            }
            micro_tile<B, Step>(kc, ap, a_row, a_step, bp, b_step, edge, NR);
            for (std::size_t i = 0; i < mr; ++i) {
                for (std::size_t j = 0; j < nr; ++j) ct[i * ldc + j] = edge[i * NR + j];
            }
        }
    }
}

/// One block of a parallel product: packs the block's rows of a (mc x kc,
/// row stride lda; negated when NegateA) into a_pack (room for MC x KC) and
/// runs its register tiles against b_pack, the block's packed columns of b.
template <class B, class Step, bool NegateA>
[[gnu::always_inline]] inline void packed_block(std::size_t mc, std::size_t nc, std::size_t kc, const double* a,
                                                std::size_t lda, const double* b_pack, double* c, std::size_t ldc,
                                                double* a_pack) {
    pack_rows<B, NegateA>(a, lda, mc, kc, a_pack);
    block_tiles<B, Step, Operands::Packed>(mc, nc, kc, nullptr, 0, a_pack, nullptr, 0, b_pack, nullptr, c, ldc);
}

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
    constexpr bool in_place = How == Operands::InPlace;
    static_assert(!(in_place && NegateA), "a negated operand is read through its packed copy");
    for (std::size_t jc = 0; jc < n; jc += B::NC) {
        const std::size_t nc = std::min(B::NC, n - jc);
        for (std::size_t pc = 0; pc < k; pc += B::KC) {  // FP order: k blocks in increasing order
            const std::size_t kc = std::min(B::KC, k - pc);
            if (!in_place) pack_cols<B>(b + pc * ldb + jc, ldb, kc, nc, b_pack);
            for (std::size_t ic = 0; ic < m; ic += B::MC) {
                const std::size_t mc = std::min(B::MC, m - ic);
                const std::size_t full_rows = mc / B::MR * B::MR;
                if (!in_place) {
                    pack_rows<B, NegateA>(a + ic * lda + pc, lda, mc, kc, a_pack);
                } else if (full_rows < mc) {
                    pack_rows<B, false>(a + (ic + full_rows) * lda + pc, lda, mc - full_rows, kc, a_pack);
                }
                block_tiles<B, Step, How>(mc, nc, kc, a + ic * lda + pc, lda, a_pack, b + pc * ldb + jc, ldb, b_pack,
                                          b_pack, c + ic * ldc + jc, ldc);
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

/// g[i] := A[j][i] * b[j] + g[i] for every row j in increasing order and
/// every column i in [i0, i1), one fused multiply-add per term, with A (m x n,
/// row-major) swept row by row so that the independent sums advance together.
[[gnu::always_inline]] inline void transposed_product(const double* a, const double* b, double* g, std::size_t m,
                                                      std::size_t n, std::size_t i0, std::size_t i1) {
    for (std::size_t j = 0; j < m; ++j) {
        const double* aj = a + j * n;
        const double bj = b[j];
        for (std::size_t i = i0; i < i1; ++i) g[i] = math::fma(aj[i], bj, g[i]);
    }
}

}  // namespace velmora::kernels
