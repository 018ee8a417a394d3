// The triangular solves of the LU factors: one right-hand side, the
// inverse's many right-hand sides in register strips. Each element's fused
// multiply-adds run in the order of the plain substitution loops.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernels/blocking.hpp"
#include "kernels/simd.hpp"
#include "numerics/fma.hpp"

namespace velmora::kernels {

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

/// Forward substitution in register tiles of S::ROWS rows by S::TILE
/// columns, x's row i at x + i * ldx: rows [i0, i0 + rows) continue from the
/// values in x with the terms j = j_begin ... i-1 in increasing j, each one
/// fused multiply-add with coefficient -l[i][j] (row stride ldl), and when
/// Divide, then divide by l[i][i]. The terms of rows before the tile (already
/// final) are taken by all the tile's rows at once, sharing each load; then
/// each row takes the tile's rows before it.
template <class S, bool Divide>
[[gnu::always_inline]] inline void forward_tile(const double* l, std::size_t ldl, std::size_t i0, std::size_t rows,
                                                std::size_t j_begin, double* x, std::size_t ldx) {
    using V = Vec<S::W>;
    constexpr std::size_t R = S::ROWS, NV = S::NV;
    V acc[R][NV];
    for (std::size_t r = 0; r < rows; ++r) {
        VELMORA_UNROLL
        for (std::size_t v = 0; v < NV; ++v) load(acc[r][v], x + (i0 + r) * ldx + v * S::W);
    }
    if (rows == R) {
        for (std::size_t j = j_begin; j < i0; ++j) {
            V xj[NV];
            VELMORA_UNROLL
            for (std::size_t v = 0; v < NV; ++v) load(xj[v], x + j * ldx + v * S::W);
            VELMORA_UNROLL
            for (std::size_t r = 0; r < R; ++r) {
                const double neg_l = -l[(i0 + r) * ldl + j];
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
                for (std::size_t v = 0; v < NV; ++v) load(xj[v], x + j * ldx + v * S::W);
                const double neg_l = -l[(i0 + r) * ldl + j];
                VELMORA_UNROLL
                for (std::size_t v = 0; v < NV; ++v) FusedMulAdd::step(acc[r][v], neg_l, xj[v]);
            }
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t i = i0 + r;
        for (std::size_t q = 0; q < r; ++q) {
            const double neg_l = -l[i * ldl + i0 + q];
            VELMORA_UNROLL
            for (std::size_t v = 0; v < NV; ++v) FusedMulAdd::step(acc[r][v], neg_l, acc[q][v]);
        }
        if constexpr (Divide) {
            const double d = l[i * ldl + i];
            VELMORA_UNROLL
            for (std::size_t v = 0; v < NV; ++v) acc[r][v] = acc[r][v] / d;
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        VELMORA_UNROLL
        for (std::size_t v = 0; v < NV; ++v) store(x + (i0 + r) * ldx + v * S::W, acc[r][v]);
    }
}

/// LU's rows of U beside a block of multipliers: with L the unit
/// lower-triangular block a[r0..r1) x [r0..r1) (row stride n), each row i of
/// a[r0..r1) x [c0, c1) takes the terms j = r0 ... i-1 in increasing j, each
/// a[i][c] := fma(-a[i][j], a[j][c], a[i][c]): the pivot rows above it in the
/// block, each already final. Columns are independent; register tiles take
/// S::TILE of them at a time, the rest one by one.
template <class S>
[[gnu::always_inline]] inline void unit_lower_rows(double* a, std::size_t n, std::size_t r0, std::size_t r1,
                                                   std::size_t c0, std::size_t c1) {
    std::size_t c = c0;
    for (; c + S::TILE <= c1; c += S::TILE) {
        for (std::size_t i0 = r0; i0 < r1; i0 += S::ROWS) {
            forward_tile<S, false>(a, n, i0, std::min(S::ROWS, r1 - i0), r0, a + c, n);
        }
    }
    for (; c < c1; ++c) {
        for (std::size_t i = r0 + 1; i < r1; ++i) {
            const double* ai = a + i * n;
            double s = ai[c];
            for (std::size_t j = r0; j < i; ++j) s = math::fma(-ai[j], a[j * n + c], s);  // FP order: increasing j
            a[i * n + c] = s;
        }
    }
}

/// Back substitution of row i: continues from the value in x with the terms
/// k = i+1 ... n-1 in increasing k, each one fused multiply-add with
/// coefficient -u[i][k], then divides by u[i][i]. (Row i needs the row just
/// below it first, so rows cannot share loads here as they do forward.)
template <class S>
[[gnu::always_inline]] inline void backward_row(const double* u, std::size_t n, std::size_t i, double* x) {
    using V = Vec<S::W>;
    constexpr std::size_t NV = S::BACK, STRIP = S::STRIP;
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
/// run side by side, each element with its own chain of fused multiply-adds;
/// strips are independent of one another.
///
/// With every multiplier finite, the leading zeros of e_c stay exactly +0.0
/// through the forward substitution (-L * +0.0 is a zero, and +0.0 or 1.0 plus
/// a zero is unchanged), so those terms are skipped (skip_leading_zeros, from
/// finite_below_diagonal): a strip starts at its first unit row. A non-finite
/// multiplier (an input holding inf or NaN) turns such a term into NaN, so
/// then nothing is skipped.

/// The strip of columns [c0, c0 + STRIP) (those below n) of the inverse; x is
/// scratch of n * STRIP doubles.
template <class S>
[[gnu::always_inline]] inline void inverse_strip(const double* l, const double* u, const std::size_t* perm,
                                                 std::size_t n, double* r, std::size_t c0, bool skip_leading_zeros,
                                                 double* x) {
    constexpr std::size_t STRIP = S::STRIP;
    const std::size_t cols = std::min(STRIP, n - c0);  // the rest is padding
    const std::size_t start = skip_leading_zeros ? c0 : 0;
    std::fill(x, x + start * STRIP, 0.0);
    for (std::size_t i = start; i < n; ++i) {
        for (std::size_t q = 0; q < STRIP; ++q) x[i * STRIP + q] = (c0 + q == i) ? 1.0 : 0.0;  // e_c's rows
    }
    // Each forward tile's columns on their own, rows in order; a tile's
    // columns have leading zeros down to its own first unit row.
    for (std::size_t q0 = 0; q0 < STRIP; q0 += S::TILE) {
        const std::size_t first = skip_leading_zeros ? std::min(n, c0 + q0) : 0;
        for (std::size_t i0 = first; i0 < n; i0 += S::ROWS) {
            forward_tile<S, true>(l, n, i0, std::min(S::ROWS, n - i0), first, x + q0, STRIP);
        }
    }
    // From the last row up, in place: row i of x turns from y[i] into x[i]
    // once the rows below it are final.
    for (std::size_t i = n; i-- > 0;) backward_row<S>(u, n, i, x);
    for (std::size_t k = 0; k < n; ++k) {
        const double* xk = x + k * STRIP;
        double* rk = r + k * n;
        for (std::size_t q = 0; q < cols; ++q) rk[perm[c0 + q]] = xk[q];
    }
}

/// Every strip of the inverse, on one thread; x is scratch of n * STRIP doubles.
template <class S>
[[gnu::always_inline]] inline void inverse_columns(const double* l, const double* u, const std::size_t* perm,
                                                   std::size_t n, double* r, double* x) {
    const bool skip_leading_zeros = finite_below_diagonal(l, n);
    for (std::size_t c0 = 0; c0 < n; c0 += S::STRIP) inverse_strip<S>(l, u, perm, n, r, c0, skip_leading_zeros, x);
}

}  // namespace velmora::kernels
