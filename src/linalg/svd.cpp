// The singular value decomposition and what rests on it (cond, pinv,
// matrix_rank): Golub-Kahan Householder bidiagonalisation (Golub and Van
// Loan, Matrix Computations, 4th ed., 5.4.8), the implicit-shift Golub-Kahan
// SVD step on the bidiagonal matrix with the zero-diagonal chase (GVL 8.6.2),
// and the back-transformation of both sets of vectors in compact WY blocks on
// the product kernel (reflectors.hpp). A wide matrix is decomposed through
// its transpose.
//
// The iteration is a fixed sequence of + - * / and square roots on the
// bidiagonal entries alone, so the singular values are the same bits with or
// without vectors, and no step depends on the thread count or the path.
#include "numerics/fpenv.hpp"
#include "velmora/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"
#include "linalg/reflectors.hpp"

namespace velmora::linalg {
namespace {

using reflectors::kEpsilon;
using reflectors::ReflectorSet;

constexpr const char* kSvdNoConvergence = "svd: the bidiagonal QR iteration did not converge";
constexpr const char* kCondEmpty = "cond: matrix must not be empty";

// Golub-Kahan steps allowed per singular value (two or three are typical).
constexpr std::size_t kIterationsPerValue = 30;

// Off-diagonal entries this small (absolutely; the matrix is scaled to a
// largest entry in [0.5, 1)) are zero, as are those negligible next to
// their diagonal neighbours.
constexpr double kNegligible = std::numeric_limits<double>::min() / kEpsilon;

std::string not_finite_message(const char* name) { return std::string(name) + ": matrix contains NaN or infinity"; }

/// A tall working copy (rows >= cols) of A or of its transpose, scaled by
/// 2^-exponent so that its largest magnitude lies in [0.5, 1).
struct Tall {
    std::size_t m = 0, n = 0;
    bool transposed = false;
    int exponent = 0;
    std::vector<double> a;
};

Tall tall_copy(const Matrix& A, const char* name) {
    Tall t;
    t.transposed = A.rows() < A.cols();
    t.m = t.transposed ? A.cols() : A.rows();
    t.n = t.transposed ? A.rows() : A.cols();
    const double* src = A.data();
    if (!reflectors::all_finite(src, A.element_count())) throw std::invalid_argument(not_finite_message(name));
    t.a.resize(t.m * t.n);
    if (t.transposed) {
        for (std::size_t i = 0; i < A.rows(); ++i) {
            for (std::size_t j = 0; j < A.cols(); ++j) t.a[j * t.n + i] = src[i * A.cols() + j];
        }
    } else {
        std::copy(src, src + A.element_count(), t.a.begin());
    }
    t.exponent = reflectors::scale_exponent(t.a.data(), t.a.size());
    reflectors::scale_by_power_of_two(t.a.data(), t.a.size(), -t.exponent);
    return t;
}

/// Reduces a (m x n, m >= n) to upper bidiagonal form
/// Q_L^T * a * Q_R = B with Q_L = H_0 ... H_{n-1} (left, into `left`) and
/// Q_R = G_0 ... G_{n-3} (right, into `right`); d and e receive B's diagonal
/// and superdiagonal. a is overwritten.
void bidiagonalize(double* a, std::size_t m, std::size_t n, ReflectorSet& left, ReflectorSet& right,
                   std::vector<double>& d, std::vector<double>& e) {
    const kernels::Isa isa = cpu::best_isa();
    std::vector<double> vl(m), vr(n), w(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The left reflector of column k, for the columns right of it:
        // w = tau * v^T * a[k:, k+1:], summed row by row.
        const std::size_t rows = m - k;
        double* x = a + k * n + k;
        const double tau = reflectors::make_reflector(x, rows, n);
        d[k] = x[0];
        left.tau[k] = tau;
        vl[0] = 1.0;
        for (std::size_t i = 1; i < rows; ++i) vl[i] = x[i * n];
        std::copy(vl.begin(), vl.begin() + static_cast<std::ptrdiff_t>(rows), left.row(k) + k);
        const std::size_t cols = n - k - 1;
        const bool left_update = tau != 0.0 && cols > 0;
        if (left_update) {
            std::fill(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(cols), 0.0);
            kernels::column_sums(isa, a + k * n + k + 1, n, rows, cols, vl.data(), w.data());
            for (std::size_t j = 0; j < cols; ++j) w[j] = tau * w[j];
        }
        // Each row takes a := a - v[i] * w; each row below then takes
        // a := a - (sigma * (row . u)) * u for the right reflector u of row k
        // (formed from row k once it is updated), both in one pass.
        const auto left_row = [&](std::size_t i) {
            double* row = a + (k + i) * n + k + 1;
            const double vi = vl[i];
            for (std::size_t j = 0; j < cols; ++j) row[j] = row[j] - vi * w[j];
        };
        if (left_update) left_row(0);
        double sigma = 0.0;
        if (k + 2 < n) {
            // The right reflector of row k, for the rows below it.
            double* y = a + k * n + k + 1;
            sigma = reflectors::make_reflector(y, cols, 1);
            e[k] = y[0];
            right.tau[k] = sigma;
            vr[0] = 1.0;
            for (std::size_t j = 1; j < cols; ++j) vr[j] = y[j];
            std::copy(vr.begin(), vr.begin() + static_cast<std::ptrdiff_t>(cols), right.row(k) + k + 1);
        } else if (k + 1 < n) {
            e[k] = a[k * n + k + 1];
        }
        if (rows > 1) {
            kernels::reflector_rows(isa, a + (k + 1) * n + k + 1, n, rows - 1, cols, vl.data() + 1, w.data(),
                                    left_update, sigma, vr.data());
        }
    }
}

bool negligible(double e, double a, double b) {
    return std::fabs(e) <= kEpsilon * (std::fabs(a) + std::fabs(b)) || std::fabs(e) <= kNegligible;
}

/// The eigenvalue of the symmetric [a b; b c] nearer to c.
double wilkinson_shift(double a, double b, double c) {
    const double delta = 0.5 * (a - c);
    const double denominator = delta + std::copysign(reflectors::scaled_hypot(delta, b), delta);
    if (denominator == 0.0) return c;
    return c - b * (b / denominator);
}

/// The bidiagonal (d, e) of order n and the queues of the rotations of the
/// rows of U^T and V^T (either without rows when no vectors are wanted).
struct Bidiagonal {
    std::vector<double>& d;
    std::vector<double>& e;
    reflectors::RotationQueue& ut;
    reflectors::RotationQueue& vt;
    std::size_t n;

    void rotate_left(std::size_t i, std::size_t j, double c, double s) const { ut.push(i, j, c, s); }
    void rotate_right(std::size_t i, std::size_t j, double c, double s) const { vt.push(i, j, c, s); }

    /// With d[i] = 0 (i < end): rotations from the left on rows j and i,
    /// j = i+1 ... end, chase e[i] out of row i.
    void chase_row(std::size_t i, std::size_t end) const {
        double f = e[i];
        e[i] = 0.0;
        for (std::size_t j = i + 1; j <= end; ++j) {
            const reflectors::Rotation g = reflectors::rotation_for(d[j], f);
            d[j] = g.r;
            if (j < end) {
                f = -g.s * e[j];
                e[j] = g.c * e[j];
            }
            rotate_left(j, i, g.c, g.s);
        }
    }

    /// With d[end] = 0: rotations from the right on columns j and end,
    /// j = end-1 ... start, chase e[end-1] out of column end.
    void chase_column(std::size_t start, std::size_t end) const {
        double f = e[end - 1];
        e[end - 1] = 0.0;
        for (std::size_t j = end; j-- > start;) {
            const reflectors::Rotation g = reflectors::rotation_for(d[j], f);
            d[j] = g.r;
            if (j > start) {
                f = -g.s * e[j - 1];
                e[j - 1] = g.c * e[j - 1];
            }
            rotate_right(j, end, g.c, g.s);
        }
    }

    /// One implicit-shift Golub-Kahan step on the unreduced block [p, q].
    void golub_kahan_step(std::size_t p, std::size_t q) const {
        // The shift from the trailing 2 x 2 of B^T * B, in the block's entries
        // divided by its largest magnitude (the rotation needs only the
        // direction of the shifted first column).
        double big = 0.0;
        for (std::size_t i = p; i <= q; ++i) big = std::max(big, std::fabs(d[i]));
        for (std::size_t i = p; i < q; ++i) big = std::max(big, std::fabs(e[i]));
        const double dm = d[q - 1] / big;
        const double dq = d[q] / big;
        const double em = e[q - 1] / big;
        const double ep = q - 1 > p ? e[q - 2] / big : 0.0;
        const double mu = wilkinson_shift(dm * dm + ep * ep, dm * em, dq * dq + em * em);
        const double dp = d[p] / big;
        double y = dp * dp - mu;
        double z = dp * (e[p] / big);
        for (std::size_t k = p; k < q; ++k) {
            // From the right on columns k and k + 1: zero z, make the bulge
            // below the diagonal.
            const reflectors::Rotation g = reflectors::rotation_for(y, z);
            if (k > p) e[k - 1] = g.r;
            const double dk = d[k];
            const double ek = e[k];
            d[k] = g.c * dk + g.s * ek;
            e[k] = g.c * ek - g.s * dk;
            const double bulge = g.s * d[k + 1];
            d[k + 1] = g.c * d[k + 1];
            rotate_right(k, k + 1, g.c, g.s);
            // From the left on rows k and k + 1: zero the bulge, make the next
            // one right of the superdiagonal.
            const reflectors::Rotation h = reflectors::rotation_for(d[k], bulge);
            d[k] = h.r;
            const double ek2 = e[k];
            const double dk1 = d[k + 1];
            e[k] = h.c * ek2 + h.s * dk1;
            d[k + 1] = h.c * dk1 - h.s * ek2;
            if (k + 1 < q) {
                y = e[k];
                z = h.s * e[k + 1];
                e[k + 1] = h.c * e[k + 1];
            }
            rotate_left(k, k + 1, h.c, h.s);
        }
    }
};

/// Drives (d, e) to diagonal form; false when the iterations run out.
bool bidiagonal_qr(const Bidiagonal& b) {
    const std::size_t n = b.n;
    if (n < 2) return true;
    std::vector<double>& d = b.d;
    std::vector<double>& e = b.e;
    double norm = 0.0;
    for (std::size_t i = 0; i < n; ++i) norm = std::max(norm, std::fabs(d[i]));
    for (std::size_t i = 0; i + 1 < n; ++i) norm = std::max(norm, std::fabs(e[i]));
    // A diagonal entry this small is set to zero and chased out: a change
    // of B by no more than epsilon times its norm.
    const double tiny_diagonal = kEpsilon * norm;
    const std::size_t limit = kIterationsPerValue * n;
    std::size_t iterations = 0;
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
        std::size_t zero = end + 1;
        for (std::size_t i = start; i <= end; ++i) {
            if (std::fabs(d[i]) <= tiny_diagonal) {
                d[i] = 0.0;
                zero = i;
                break;
            }
        }
        if (zero < end) {
            b.chase_row(zero, end);
            continue;
        }
        if (zero == end) {
            b.chase_column(start, end);
            continue;
        }
        if (++iterations > limit) return false;
        b.golub_kahan_step(start, end);
    }
    return true;
}

/// The singular values of the tall copy in descending order, with the
/// order that sorts them, and the rows of the vectors when asked for: ut
/// (n or m rows of m: the left vectors of the tall copy) and vt (n x n).
struct Decomposition {
    std::vector<double> s;
    std::vector<double> ut, vt;
};

Decomposition decompose(Tall& t, bool vectors, bool full) {
    const std::size_t m = t.m, n = t.n;
    ReflectorSet left(m, 0, n);
    ReflectorSet right(n, 1, n >= 2 ? n - 2 : 0);
    std::vector<double> d(n), e(n >= 1 ? n - 1 : 0);
    bidiagonalize(t.a.data(), m, n, left, right, d, e);
    t.a.clear();
    t.a.shrink_to_fit();
    std::vector<double> ubt, vbt;
    if (vectors) {
        ubt.assign(n * n, 0.0);
        vbt.assign(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            ubt[i * n + i] = 1.0;
            vbt[i * n + i] = 1.0;
        }
    }
    {
        reflectors::RotationQueue left_rotations(vectors ? ubt.data() : nullptr, n);
        reflectors::RotationQueue right_rotations(vectors ? vbt.data() : nullptr, n);
        const Bidiagonal b{d, e, left_rotations, right_rotations, n};
        if (!bidiagonal_qr(b)) throw std::runtime_error(kSvdNoConvergence);
    }
    // Non-negative values: a negative one passes its sign to its right vector.
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::signbit(d[i])) continue;
        d[i] = -d[i];
        if (vectors) {
            for (std::size_t j = 0; j < n; ++j) vbt[i * n + j] = -vbt[i * n + j];
        }
    }
    const std::vector<std::size_t> order = reflectors::sorting_order<false>(d);
    Decomposition out;
    out.s.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.s[i] = std::ldexp(d[order[i]], t.exponent);
    if (!vectors) return out;
    const std::size_t left_rows = full ? m : n;
    out.ut.assign(left_rows * m, 0.0);
    out.vt.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(ubt.begin() + static_cast<std::ptrdiff_t>(order[i] * n),
                  ubt.begin() + static_cast<std::ptrdiff_t>(order[i] * n + n),
                  out.ut.begin() + static_cast<std::ptrdiff_t>(i * m));
        std::copy(vbt.begin() + static_cast<std::ptrdiff_t>(order[i] * n),
                  vbt.begin() + static_cast<std::ptrdiff_t>(order[i] * n + n),
                  out.vt.begin() + static_cast<std::ptrdiff_t>(i * n));
    }
    for (std::size_t i = n; i < left_rows; ++i) out.ut[i * m + i] = 1.0;
    reflectors::multiply_by_transpose(left, out.ut.data(), left_rows);
    reflectors::multiply_by_transpose(right, out.vt.data(), n);
    return out;
}

/// rows x cols of the transpose of x (cols x rows, row-major).
Matrix transposed(const std::vector<double>& x, std::size_t rows, std::size_t cols) {
    Matrix out(rows, cols);
    double* o = out.data();
    for (std::size_t i = 0; i < cols; ++i) {
        for (std::size_t j = 0; j < rows; ++j) o[j * cols + i] = x[i * rows + j];
    }
    return out;
}

Matrix rows_of(const std::vector<double>& x, std::size_t rows, std::size_t cols) {
    return Matrix(rows, cols, std::vector<double>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(rows * cols)));
}

/// Negates rows a_i and b_i (a: rows of na values, b: of nb) for each of the
/// first `pairs` i where a_i's largest magnitude is negative, then each
/// further row of a on its own.
void sign_convention(double* a, std::size_t rows_a, std::size_t na, double* b, std::size_t nb, std::size_t pairs) {
    for (std::size_t i = 0; i < rows_a; ++i) {
        double* row = a + i * na;
        if (!reflectors::largest_is_negative(row, na, 1)) continue;
        for (std::size_t j = 0; j < na; ++j) row[j] = -row[j];
        if (i < pairs) {
            for (std::size_t j = 0; j < nb; ++j) b[i * nb + j] = -b[i * nb + j];
        }
    }
}

Vector to_vector(const std::vector<double>& x) {
    Vector v(x.size());
    std::copy(x.begin(), x.end(), v.data());
    return v;
}

std::vector<double> singular_values(const Matrix& A, const char* name) {
    Tall t = tall_copy(A, name);
    return decompose(t, false, false).s;
}

}  // namespace

SVDResult svd(const Matrix& A, bool full_matrices) {
    const fpenv::DefaultEnvironment fp_env;
    Tall t = tall_copy(A, "svd");
    const std::size_t m = t.m, n = t.n;
    Decomposition r = decompose(t, true, full_matrices);
    const std::size_t left_rows = full_matrices ? m : n;
    if (!t.transposed) {
        // A = U * S * V^T with U^T's rows in r.ut, V^T in r.vt.
        sign_convention(r.ut.data(), left_rows, m, r.vt.data(), n, n);
        return {transposed(r.ut, m, left_rows), to_vector(r.s), rows_of(r.vt, n, n)};
    }
    // A^T = U' * S * V'^T, so A = V' * S * U'^T: A's left vectors are V''s.
    sign_convention(r.vt.data(), n, n, r.ut.data(), m, n);
    sign_convention(r.ut.data() + n * m, left_rows - n, m, nullptr, 0, 0);
    return {transposed(r.vt, n, n), to_vector(r.s), rows_of(r.ut, left_rows, m)};
}

Vector svdvals(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    return to_vector(singular_values(A, "svdvals"));
}

double cond(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    if (A.element_count() == 0) throw std::invalid_argument(kCondEmpty);
    const std::vector<double> s = singular_values(A, "cond");
    if (s.back() == 0.0) return std::numeric_limits<double>::infinity();
    return s.front() / s.back();
}

Matrix pinv(const Matrix& A, double rcond) {
    const fpenv::DefaultEnvironment fp_env;
    const std::size_t m = A.rows(), n = A.cols();
    Matrix P(n, m);
    if (A.element_count() == 0) return P;
    Tall t = tall_copy(A, "pinv");
    const Decomposition r = decompose(t, true, false);
    const std::size_t k = r.s.size();
    const double cutoff = rcond * r.s.front();
    // A^+ = V * S^+ * U^T as the product (V * S^+) (n x k) times U^T
    // (k x m). For a wide A the tall copy is A^T, whose vectors swap sides.
    const std::vector<double>& ut = t.transposed ? r.vt : r.ut;  // k rows of m
    const std::vector<double>& vt = t.transposed ? r.ut : r.vt;  // k rows of n
    std::vector<double> vs(n * k, 0.0);
    for (std::size_t i = 0; i < k; ++i) {
        if (!(r.s[i] > cutoff)) continue;  // NumPy's rule: values <= rcond * s_max count as zero
        for (std::size_t j = 0; j < n; ++j) vs[j * k + i] = vt[i * n + j] / r.s[i];
    }
    kernels::matmul_accumulate(cpu::best_isa(), vs.data(), ut.data(), P.data(), n, k, m);
    return P;
}

std::size_t matrix_rank(const Matrix& A) {
    const fpenv::DefaultEnvironment fp_env;
    if (A.element_count() == 0) return 0;
    const std::vector<double> s = singular_values(A, "matrix_rank");
    const double tol = s.front() * static_cast<double>(std::max(A.rows(), A.cols())) * kEpsilon;
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [tol](double x) { return x > tol; }));
}

std::size_t matrix_rank(const Matrix& A, double tol) {
    const fpenv::DefaultEnvironment fp_env;
    if (A.element_count() == 0) return 0;
    const std::vector<double> s = singular_values(A, "matrix_rank");
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [tol](double x) { return x > tol; }));
}

}  // namespace velmora::linalg
