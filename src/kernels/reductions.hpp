// The sweeps of the reductions to tridiagonal form (linalg/eigh.cpp) and to
// bidiagonal form (linalg/svd.cpp), the leaves of kernels::symmetric_sweep,
// column_sums and reflector_rows: each part is a set of whole columns or whole
// rows that no other part touches, so splitting them changes no bit.
#pragma once

#include <cstddef>

namespace velmora::kernels {

/// The columns [c0, c1) of symmetric_sweep: for each row j of b (m rows,
/// row stride ld) in increasing order, the row's columns first take the
/// pending update b[j][i] := b[j][i] - (u[j] * w[i] + w[j] * u[i]) when
/// `pending`, then p[i] := p[i] + b[j][i] * v[j].
[[gnu::always_inline]] inline void symmetric_sweep_columns(double* b, std::size_t ld, std::size_t m, const double* u,
                                                           const double* w, bool pending, const double* v, double* p,
                                                           std::size_t c0, std::size_t c1) noexcept {
    for (std::size_t j = 0; j < m; ++j) {
        double* row = b + j * ld;
        if (pending) {
            const double uj = u[j];
            const double wj = w[j];
            for (std::size_t i = c0; i < c1; ++i) row[i] = row[i] - (uj * w[i] + wj * u[i]);
        }
        const double vj = v[j];
        for (std::size_t i = c0; i < c1; ++i) p[i] = p[i] + row[i] * vj;
    }
}

/// The columns [c0, c1) of column_sums: w[j] := w[j] + v[i] * a[i][j] for
/// each row i of a (row stride ld) in increasing order.
[[gnu::always_inline]] inline void column_sums_columns(const double* a, std::size_t ld, std::size_t rows,
                                                       const double* v, double* w, std::size_t c0,
                                                       std::size_t c1) noexcept {
    for (std::size_t i = 0; i < rows; ++i) {
        const double* row = a + i * ld;
        const double vi = v[i];
        for (std::size_t j = c0; j < c1; ++j) w[j] = w[j] + vi * row[j];
    }
}

/// The dot product of a and b (n values each) in four interleaved running
/// sums, sum k taking the terms j = k mod 4 in increasing j, then added as
/// (s0 + s1) + (s2 + s3): four independent chains instead of one long one,
/// in an order fixed here and not left to the compiler.
[[gnu::always_inline]] inline double dot_lanes(const double* a, const double* b, std::size_t n) noexcept {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        s0 = s0 + a[j] * b[j];
        s1 = s1 + a[j + 1] * b[j + 1];
        s2 = s2 + a[j + 2] * b[j + 2];
        s3 = s3 + a[j + 3] * b[j + 3];
    }
    if (j < n) s0 = s0 + a[j] * b[j];
    if (j + 1 < n) s1 = s1 + a[j + 1] * b[j + 1];
    if (j + 2 < n) s2 = s2 + a[j + 2] * b[j + 2];
    return (s0 + s1) + (s2 + s3);
}

/// The rows [r0, r1) of reflector_rows: row i of a (cols values, row stride
/// ld) first takes a[i][j] := a[i][j] - vl[i] * w[j] when `left`, then, when
/// sigma is not 0, a[i][j] := a[i][j] - f * vr[j] with
/// f = sigma * dot_lanes(row i, vr).
[[gnu::always_inline]] inline void reflector_rows_rows(double* a, std::size_t ld, std::size_t cols, const double* vl,
                                                       const double* w, bool left, double sigma, const double* vr,
                                                       std::size_t r0, std::size_t r1) noexcept {
    for (std::size_t i = r0; i < r1; ++i) {
        double* row = a + i * ld;
        if (left) {
            const double vi = vl[i];
            for (std::size_t j = 0; j < cols; ++j) row[j] = row[j] - vi * w[j];
        }
        if (sigma == 0.0) continue;
        const double f = sigma * dot_lanes(row, vr, cols);
        for (std::size_t j = 0; j < cols; ++j) row[j] = row[j] - f * vr[j];
    }
}

}  // namespace velmora::kernels
