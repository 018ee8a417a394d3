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

#include "numerics/fma.hpp"

namespace velmora::kernels {

/// A pivot of smaller magnitude counts as zero. The threshold is absolute, not
/// scaled by the size of the entries, and applies to LU and Gauss-Jordan alike.
inline constexpr double kPivotThreshold = 1e-15;

/// The unblocked step of LU (kernels::lu_factor in kernels.hpp), on the
/// columns [j0, j1) of a (n x n, row-major) that have taken every update of
/// the columns before j0: column by column, the pivot search over rows j ...
/// n-1, the exchange of whole rows, the multipliers, and their updates of the
/// columns left in [j0, j1) only. The columns right of j1 take this block's
/// updates later (unit_lower_rows and the trailing product); a row exchanged
/// here carries its pending updates with it. Returns false at a pivot below
/// the threshold.
[[gnu::always_inline]] inline bool factor_columns(double* a, std::size_t n, std::size_t j0, std::size_t j1,
                                                  std::size_t* perm, int& sign) {
    for (std::size_t j = j0; j < j1; ++j) {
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
            // The whole row: the multipliers left of j move with it, as do the
            // entries right of the block still owed its updates.
            std::swap_ranges(a + j * n, a + j * n + n, a + p * n);
            std::swap(perm[j], perm[p]);
            sign = -sign;
        }
        const double* uj = a + j * n;
        const double pivot = uj[j];
        for (std::size_t k = j + 1; k < n; ++k) {
            double* uk = a + k * n;
            const double f = uk[j] / pivot;
            uk[j] = f;
            // FP order: U[k][c] - f * U[j][c] as one fused multiply-add; the
            // columns are independent.
            for (std::size_t c = j + 1; c < j1; ++c) uk[c] = math::fma(-f, uj[c], uk[c]);
        }
    }
    return true;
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
