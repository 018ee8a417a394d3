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

}  // namespace velmora::kernels
