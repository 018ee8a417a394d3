// What each instruction set's kernels are tuned by: the register tiles and
// cache blocks of the product and of LU's trailing update, LU's panel width,
// and the inverse's tile. Changing a number here changes speed, never a bit.
#pragma once

#include <cstddef>

namespace velmora::kernels {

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

/// Many right-hand sides of a triangular solve, side by side: a forward tile
/// of ROWS rows by NV vectors of W right-hand sides (TILE columns) in
/// registers, and a strip of STRIP = BACK vectors, which the back
/// substitution holds in registers at once (each row's chain is sequential,
/// so its only independent work is across columns) and the forward tiles
/// cover TILE columns at a time.
template <std::size_t W_, std::size_t ROWS_, std::size_t NV_, std::size_t BACK_ = NV_>
struct SolveTile {
    static constexpr std::size_t W = W_, ROWS = ROWS_, NV = NV_, TILE = NV_ * W_, BACK = BACK_, STRIP = BACK_ * W_;
    static_assert(STRIP % TILE == 0, "a strip is whole forward tiles");
};

/// Everything one instruction set's kernels are tuned by.
///   Product: the matrix product's blocking (separate multiply and add: one
///     vector multiply and one add per step, so enough accumulators to cover
///     the add latency, and few loads per step).
///   Update: LU's trailing update (fused, multipliers negated); its KC is the
///     panel width, so that one pass of the register tiles takes a panel.
///   panel: the widest block of columns LU eliminates before one trailing
///     update (smaller matrices take half of it), by halves down to `base`
///     columns, which are eliminated column by column.
///   Rows: LU's tile for the rows of U beside each block of multipliers.
///   Solve, WideSolve: the inverse's strips; the wide one for large matrices,
///     where enough independent chains keep the back substitution from waiting
///     on each fused multiply-add in turn.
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
    static constexpr std::size_t panel = 256, base = 16;
    using Update = Blocking<2, 4, 2, panel, 96, 2048>;
    using Rows = SolveTile<2, 2, 4>;
    using Solve = SolveTile<2, 2, 4>;
    using WideSolve = SolveTile<2, 2, 4, 8>;
};
struct Avx2Arch {
    static constexpr std::size_t W = 4;
    using Product = Blocking<4, 6, 2, 256, 96, 2048, kInPlace>;
    static constexpr std::size_t panel = 256, base = 16;
    using Update = Blocking<4, 6, 2, panel, 96, 2048>;
    using Rows = SolveTile<4, 3, 3>;
    using Solve = SolveTile<4, 3, 3>;
    using WideSolve = SolveTile<4, 3, 3, 12>;
};
struct Avx512Arch {
    static constexpr std::size_t W = 8;
    using Product = Blocking<8, 8, 2, 256, 96, 2048, kInPlace>;
    static constexpr std::size_t panel = 256, base = 16;
    using Update = Blocking<8, 8, 2, panel, 96, 2048>;
    using Rows = SolveTile<8, 4, 2>;
    using Solve = SolveTile<8, 4, 2>;
    using WideSolve = SolveTile<8, 4, 2, 8>;
};

}  // namespace velmora::kernels
