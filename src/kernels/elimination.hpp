// The eliminations' leaves: LU's unblocked step on a block of columns (the
// recursive and parallel driver is kernels/parallel.cpp) and Gauss-Jordan's
// pivot steps and row updates. Each element sees exactly the pivot rows,
// multipliers and fused multiply-adds of the plain column-by-column loop, in
// the same order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "kernels/simd.hpp"
#include "numerics/fma.hpp"

namespace velmora::kernels {

/// A pivot of smaller magnitude counts as zero. The threshold is absolute, not
/// scaled by the size of the entries, and applies to LU and Gauss-Jordan alike.
inline constexpr double kPivotThreshold = 1e-15;

/// Where LU's unblocked step records its row exchanges. Rows are exchanged at
/// once in the columns [c0, c1) (the panel being eliminated); the rest of
/// each row follows later, by the recorded exchanges in order (LU's driver),
/// before any of those columns is read again.
struct Pivots {
    std::size_t* perm;       ///< the row permutation
    int* sign;               ///< its sign
    std::size_t* exchanged;  ///< exchanged[j]: the row exchanged with row j at column j (j for none)
    std::size_t c0, c1;
};

/// The unblocked step of LU (kernels::lu_factor in kernels.hpp), on the
/// columns [j0, j1) of a (n x n, row-major) that have taken every update of
/// the columns before j0: column by column, the pivot search over rows j ...
/// n-1, the exchange of rows, the multipliers, and their updates of the
/// columns left in [j0, j1) only. The columns right of j1 take this block's
/// updates later (unit_lower_rows and the trailing product); a row exchanged
/// here carries its pending updates with it. Returns false at a pivot below
/// the threshold (a is then partly eliminated).
///
/// The block's columns, rows j0 ... n-1, are worked on in s (room for
/// (j1 - j0) x (n - j0) doubles) one column after another, so that the
/// search, the divisions and the updates of a column run down contiguous
/// memory, W rows at a time: rows are independent, and every element takes the
/// same division and fused multiply-adds in the same order as in the
/// row-by-row loop.
template <std::size_t W>
[[gnu::always_inline]] inline bool factor_columns(double* a, std::size_t n, std::size_t j0, std::size_t j1,
                                                  const Pivots& pivots, double* s) {
    using V = Vec<W>;
    const std::size_t cols = j1 - j0, rows = n - j0;
    for (std::size_t r = 0; r < rows; ++r) {
        const double* ar = a + (j0 + r) * n + j0;
        for (std::size_t c = 0; c < cols; ++c) s[c * rows + r] = ar[c];
    }
    bool regular = true;
    for (std::size_t c = 0; c < cols && regular; ++c) {
        double* col = s + c * rows;  // column j0 + c; row j0 + r at col[r]
        // First row of largest magnitude: strict > keeps the lowest index on
        // a tie, and a NaN never displaces the current best.
        std::size_t p = c;
        double best = std::abs(col[c]);
        for (std::size_t r = c + 1; r < rows; ++r) {
            const double candidate = std::abs(col[r]);
            if (candidate > best) {
                p = r;
                best = candidate;
            }
        }
        if (best < kPivotThreshold) {
            regular = false;
            break;
        }
        const std::size_t j = j0 + c, q = j0 + p;
        pivots.exchanged[j] = q;
        if (p != c) {
            // The rows, here and in the rest of the panel: the multipliers
            // left of the column move with them, as do the entries right of
            // the block still owed its updates.
            std::swap_ranges(a + j * n + pivots.c0, a + j * n + j0, a + q * n + pivots.c0);
            std::swap_ranges(a + j * n + j1, a + j * n + pivots.c1, a + q * n + j1);
            for (std::size_t d = 0; d < cols; ++d) std::swap(s[d * rows + c], s[d * rows + p]);
            std::swap(pivots.perm[j], pivots.perm[q]);
            *pivots.sign = -*pivots.sign;
        }
        // The multipliers, then the updates of the block's columns right of
        // this one: U[k][d] - f * U[j][d] as one fused multiply-add.
        const double pivot = col[c];
        std::size_t r = c + 1;
        for (; r + W <= rows; r += W) {
            V f;
            load(f, col + r);
            store(col + r, f / pivot);
        }
        for (; r < rows; ++r) col[r] = col[r] / pivot;
        for (std::size_t d = c + 1; d < cols; ++d) {
            double* other = s + d * rows;
            const double u = other[c];  // the pivot row's entry in this column
            std::size_t k = c + 1;
            for (; k + W <= rows; k += W) {
                V f, x;
                load(f, col + k);
                load(x, other + k);
                const V neg_f = -f;
                FusedMulAdd::step(x, u, neg_f);  // fma(u, -f, x): the same single rounding
                store(other + k, x);
            }
            for (; k < rows; ++k) other[k] = math::fma(-col[k], u, other[k]);
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        double* ar = a + (j0 + r) * n + j0;
        for (std::size_t c = 0; c < cols; ++c) ar[c] = s[c * rows + r];
    }
    return regular;
}

/// Gauss-Jordan's pivot step t on the augmented n x (n+1) matrix mv: the
/// first row of largest magnitude in column t comes to row t and is divided by
/// its pivot. Returns false when that pivot is below the threshold.
[[gnu::always_inline]] inline bool gauss_jordan_pivot(double* mv, std::size_t n, std::size_t t) {
    const std::size_t w = n + 1;  // row width of the augmented matrix [A | b]
    // Strict > keeps the lowest row on a tie; a NaN is never chosen.
    std::size_t p = t;
    for (std::size_t j = t + 1; j < n; ++j) {
        if (std::abs(mv[j * w + t]) > std::abs(mv[p * w + t])) p = j;
    }
    if (std::abs(mv[p * w + t]) < kPivotThreshold) return false;
    if (p != t) std::swap_ranges(mv + t * w, mv + t * w + w, mv + p * w);
    // Columns left of t are already zero in every row, so the sweeps start at t.
    double* mt = mv + t * w;
    const double D = mt[t];
    for (std::size_t k = t; k < w; ++k) mt[k] = mt[k] / D;
    return true;
}

/// Gauss-Jordan's elimination of column t from the rows [l0, l1) other than
/// t, after gauss_jordan_pivot(mv, n, t). Rows are independent.
[[gnu::always_inline]] inline void gauss_jordan_rows(double* mv, std::size_t n, std::size_t t, std::size_t l0,
                                                     std::size_t l1) {
    const std::size_t w = n + 1;
    const double* mt = mv + t * w;
    for (std::size_t l = l0; l < l1; ++l) {
        if (l == t) continue;
        double* ml = mv + l * w;
        const double E = ml[t];                                                   // read once, before the row changes
        for (std::size_t k = t; k < w; ++k) ml[k] = math::fma(-E, mt[k], ml[k]);  // M[l][k] - E * M[t][k], rounded once
    }
}

/// Gauss-Jordan elimination on the augmented n x (n+1) matrix mv (n >= 1), on
/// one thread. Returns false at the first column whose best pivot is below the
/// threshold.
[[gnu::always_inline]] inline bool gauss_jordan(double* mv, std::size_t n) {
    for (std::size_t t = 0; t < n; ++t) {
        if (!gauss_jordan_pivot(mv, n, t)) return false;
        gauss_jordan_rows(mv, n, t, 0, n);
    }
    return true;
}

}  // namespace velmora::kernels
