// The symmetric eigenproblem: Householder tridiagonalisation (Golub and Van
// Loan, Matrix Computations, 4th ed., 8.3.1), the implicit symmetric QR step
// with Wilkinson's shift on the tridiagonal matrix (GVL 8.3.2), and the
// back-transformation of the eigenvectors in compact WY blocks on the product
// kernel (reflectors.hpp).
//
// The iteration is a fixed sequence of + - * / and square roots on the
// tridiagonal entries alone, so the eigenvalues are the same bits with or
// without eigenvectors, and no step depends on the thread count or the path.
#include "numerics/fpenv.hpp"
#include "velmora/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "linalg/reflectors.hpp"

namespace velmora::linalg {
namespace {

using reflectors::kEpsilon;
using reflectors::ReflectorSet;

constexpr const char* kEighNotSquare = "eigh: matrix must be square";
constexpr const char* kEighNotFinite = "eigh: matrix contains NaN or infinity";
constexpr const char* kEighNoConvergence = "eigh: the tridiagonal QR iteration did not converge";

// Iterations allowed per eigenvalue, as LAPACK allows its QL/QR: two or three
// are typical, so reaching this means a fault, reported rather than looped on.
constexpr std::size_t kIterationsPerValue = 30;

// An off-diagonal entry this small next to its diagonal neighbours, or
// absolutely (the matrix is scaled to a largest entry in [0.5, 1)), is
// treated as zero: it changes no eigenvalue by more than its own size.
constexpr double kNegligible = std::numeric_limits<double>::min() / kEpsilon;

/// The symmetric matrix whose lower triangle is A's, scaled by 2^-exponent
/// so that its largest magnitude lies in [0.5, 1).
std::vector<double> symmetric_copy(const Matrix& A, int& exponent, const char* not_finite) {
    const std::size_t n = A.rows();
    const double* src = A.data();
    std::vector<double> a(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            const double x = src[i * n + j];
            if (!std::isfinite(x)) throw std::invalid_argument(not_finite);
            a[i * n + j] = x;
            a[j * n + i] = x;
        }
    }
    exponent = reflectors::scale_exponent(a.data(), a.size());
    reflectors::scale_by_power_of_two(a.data(), a.size(), -exponent);
    return a;
}

/// Reduces the symmetric a (n x n, both triangles held) to tridiagonal form
/// Q^T * a * Q = T, Q = H_0 * ... * H_{n-3}; h receives the reflectors, d
/// and e T's diagonal and off-diagonal. a is overwritten.
///
/// Step k forms the reflector of row k right of the diagonal (the trailing
/// block stays exactly symmetric, so row k is column k), p := tau * S * v
/// over the trailing block S, w := p - (tau * p^T v / 2) * v, and
/// S := S - (v * w^T + w * v^T). The update of step k is applied to each row
/// in the same pass that sums that row into p of step k + 1 (one sweep over
/// the matrix per step, not two); every element takes the same operations in
/// the same order as with the update applied whole before the next step.
void tridiagonalize(double* a, std::size_t n, ReflectorSet& h, std::vector<double>& d, std::vector<double>& e) {
    const kernels::Isa isa = cpu::best_isa();
    std::vector<double> v(n), p(n), w(n);
    // The update not yet applied: rows and columns from `from` on take
    // a[i][j] := a[i][j] - (pv[i - from] * pw[j - from] + pw[i - from] * pv[j - from]).
    std::vector<double> pv(n), pw(n);
    bool pending = false;
    std::size_t from = 0;
    const auto update_row = [&](std::size_t i, std::size_t j0) {
        double* row = a + i * n;
        const double vi = pv[i - from];
        const double wi = pw[i - from];
        const double* vj = pv.data() - from;
        const double* wj = pw.data() - from;
        for (std::size_t j = j0; j < n; ++j) row[j] = row[j] - (vi * wj[j] + wi * vj[j]);
    };
    std::size_t k = 0;
    for (; k + 2 < n; ++k) {
        if (pending) update_row(k, k);
        d[k] = a[k * n + k];
        const std::size_t m = n - k - 1;
        double* x = a + k * n + k + 1;
        const double tau = reflectors::make_reflector(x, m, 1);
        e[k] = x[0];
        h.tau[k] = tau;
        v[0] = 1.0;
        for (std::size_t i = 1; i < m; ++i) v[i] = x[i];
        std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), h.row(k) + k + 1);
        if (tau == 0.0) {
            if (pending) {
                for (std::size_t i = k + 1; i < n; ++i) update_row(i, k + 1);
            }
            pending = false;
            continue;
        }
        // p = tau * S * v, swept row by row: each p[i] sums S[j][i] * v[j]
        // over j in increasing order, row j updated just before (the pending
        // update's vectors start at row from = k, so S's rows at offset 1).
        std::fill(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(m), 0.0);
        kernels::symmetric_sweep(isa, a + (k + 1) * n + k + 1, n, m, pv.data() + 1, pw.data() + 1, pending, v.data(),
                                 p.data());
        double pvp = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            p[i] = tau * p[i];
            pvp = pvp + p[i] * v[i];
        }
        const double half = 0.5 * tau * pvp;
        for (std::size_t i = 0; i < m; ++i) w[i] = p[i] - half * v[i];
        // The two products of (i, j) and (j, i) are summed in one order, so
        // S stays exactly symmetric.
        std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), pv.begin());
        std::copy(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(m), pw.begin());
        from = k + 1;
        pending = true;
    }
    if (pending) {
        for (std::size_t i = from; i < n; ++i) update_row(i, from);
    }
    for (std::size_t i = k; i < n; ++i) d[i] = a[i * n + i];
    if (n >= 2) e[n - 2] = a[(n - 2) * n + (n - 1)];
}

bool negligible(double e, double a, double b) {
    return std::fabs(e) <= kEpsilon * (std::fabs(a) + std::fabs(b)) || std::fabs(e) <= kNegligible;
}

/// Wilkinson's shift of the trailing 2 x 2 block [a b; b c]: its eigenvalue
/// nearer to c.
double wilkinson_shift(double a, double b, double c) {
    const double delta = 0.5 * (a - c);
    const double denominator = delta + std::copysign(reflectors::scaled_hypot(delta, b), delta);
    return c - b * (b / denominator);
}

/// The implicit QR iteration on the tridiagonal (d, e) until every
/// off-diagonal entry is negligible, each rotation also applied to the rows
/// of zt (n x n) when it is given. False when the iterations run out.
bool tridiagonal_qr(std::vector<double>& d, std::vector<double>& e, double* zt, std::size_t n) {
    if (n < 2) return true;
    const std::size_t limit = kIterationsPerValue * n;
    std::size_t iterations = 0;
    reflectors::RotationQueue rotations(zt, n);
    std::size_t end = n - 1;
    while (end > 0) {
        std::size_t start = end;
        while (start > 0) {
            const std::size_t i = start - 1;
            if (negligible(e[i], d[i], d[i + 1])) {
                e[i] = 0.0;
                break;
            }
            --start;
        }
        if (start == end) {
            --end;
            continue;
        }
        if (++iterations > limit) return false;
        // One implicit QR step on the unreduced block [start, end]: the
        // rotation of the shifted first column, then the bulge chased down.
        const double mu = wilkinson_shift(d[end - 1], e[end - 1], d[end]);
        double x = d[start] - mu;
        double z = e[start];
        for (std::size_t k = start; k < end; ++k) {
            const reflectors::Rotation g = reflectors::rotation_for(x, z);
            const double c = g.c;
            const double s = g.s;
            if (k > start) e[k - 1] = g.r;
            const double dk = d[k];
            const double dk1 = d[k + 1];
            const double ek = e[k];
            // R * T * R^T on rows and columns k and k + 1, R = [c s; -s c].
            const double p = c * dk + s * ek;
            const double q = c * ek + s * dk1;
            const double lower = c * ek - s * dk;
            const double corner = c * dk1 - s * ek;
            d[k] = c * p + s * q;
            e[k] = c * q - s * p;
            d[k + 1] = c * corner - s * lower;
            if (k + 1 < end) {
                x = e[k];
                z = s * e[k + 1];
                e[k + 1] = c * e[k + 1];
            }
            rotations.push(k, k + 1, c, s);
        }
    }
    return true;
}

/// The eigenvalues (ascending) and, with vectors, the rows of V^T in the
/// same order, before the sign convention.
struct Spectrum {
    std::vector<double> w;
    std::vector<double> vt;
};

Spectrum symmetric_spectrum(const Matrix& A, bool vectors) {
    if (A.rows() != A.cols()) throw std::invalid_argument(kEighNotSquare);
    const std::size_t n = A.rows();
    int exponent = 0;
    std::vector<double> a = symmetric_copy(A, exponent, kEighNotFinite);
    ReflectorSet h(n, 1, n >= 2 ? n - 2 : 0);
    std::vector<double> d(n), e(n >= 1 ? n - 1 : 0);
    tridiagonalize(a.data(), n, h, d, e);
    a.clear();
    a.shrink_to_fit();
    std::vector<double> zt;
    if (vectors) {
        zt.assign(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) zt[i * n + i] = 1.0;
    }
    if (!tridiagonal_qr(d, e, vectors ? zt.data() : nullptr, n)) {
        throw std::runtime_error(kEighNoConvergence);
    }
    const std::vector<std::size_t> order = reflectors::sorting_order<true>(d);
    Spectrum out;
    out.w.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.w[i] = std::ldexp(d[order[i]], exponent);
    if (vectors) {
        out.vt.resize(n * n);
        for (std::size_t i = 0; i < n; ++i) {
            std::copy(zt.begin() + static_cast<std::ptrdiff_t>(order[i] * n),
                      zt.begin() + static_cast<std::ptrdiff_t>(order[i] * n + n),
                      out.vt.begin() + static_cast<std::ptrdiff_t>(i * n));
        }
        reflectors::multiply_by_transpose(h, out.vt.data(), n);
    }
    return out;
}

}  // namespace

EighResult eigh(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    Spectrum s = symmetric_spectrum(A, true);
    const std::size_t n = A.rows();
    reflectors::positive_largest_rows(s.vt.data(), n, n);
    Matrix V(n, n);
    double* v = V.data();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) v[j * n + i] = s.vt[i * n + j];
    }
    Vector w(n);
    std::copy(s.w.begin(), s.w.end(), w.data());
    return {std::move(w), std::move(V)};
}

Vector eigvalsh(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    const Spectrum s = symmetric_spectrum(A, false);
    Vector w(s.w.size());
    std::copy(s.w.begin(), s.w.end(), w.data());
    return w;
}

}  // namespace velmora::linalg
