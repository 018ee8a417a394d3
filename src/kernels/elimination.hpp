// The eliminations: LU's blocked right-looking factorisation (its trailing
// update through the product's macro-kernel) and Gauss-Jordan's row updates.
// Each element sees exactly the pivot rows, multipliers and fused
// multiply-adds of the plain column-by-column loop, in the same order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "kernels/gemm.hpp"
#include "numerics/fma.hpp"

namespace velmora::kernels {

/// A pivot of smaller magnitude counts as zero. The threshold is absolute, not
/// scaled by the size of the entries, and applies to LU and Gauss-Jordan alike.
inline constexpr double kPivotThreshold = 1e-15;

/// kernels::lu_factor (kernels.hpp) for one instruction set's tuning.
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

}  // namespace velmora::kernels
