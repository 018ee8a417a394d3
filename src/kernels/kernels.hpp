// The kernels the algorithms call: storage helpers and the optimised dense
// loops, each behind one function that takes the instruction set to run.
//
// dispatch.cpp compiles the kernels once per instruction set the build has
// (platform/cpu.hpp) and routes each call to its path, so that every path can
// be pinned, in tests and through VELMORA_ISA; parallel.hpp's drivers split
// the larger calls over the threads. Every path performs the same
// IEEE operations on every element in the same order (vectorising only across
// independent elements, never contracting a multiply and an add), so results
// are bit-identical whichever path runs. The portable baseline is written in
// C++ with GCC/clang vector extensions.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "platform/cpu.hpp"

namespace velmora::kernels {

using cpu::Isa;

// ------------------------------------------------------------------ storage

/// Empty storage with room for n doubles, to be filled with insert() or
/// assign() (one pass, no zero fill). Blocks of 4 MiB and more first ask the
/// system for huge pages, as NumPy does for its arrays: a large result is then
/// written without thousands of page faults and TLB misses. Throws
/// std::length_error("vector") if n exceeds what the storage can hold.
[[nodiscard]] std::vector<double> reserve_storage(std::size_t n);

/// Random-access iterator over f(0), f(1), ...: inserting a range of them into
/// storage from reserve_storage() writes each element once, with one capacity
/// check, instead of zero-filling the storage and overwriting it.
template <class F>
class Generated {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = const double*;
    using reference = double;

    Generated(const F* f, std::size_t i) noexcept : f_(f), i_(i) {}
    double operator*() const { return (*f_)(i_); }
    Generated& operator++() noexcept {
        ++i_;
        return *this;
    }
    Generated operator++(int) noexcept {
        Generated old = *this;
        ++i_;
        return old;
    }
    Generated& operator--() noexcept {
        --i_;
        return *this;
    }
    Generated& operator+=(difference_type d) noexcept {
        i_ += static_cast<std::size_t>(d);
        return *this;
    }
    friend difference_type operator-(const Generated& x, const Generated& y) noexcept {
        return static_cast<difference_type>(x.i_ - y.i_);
    }
    friend bool operator==(const Generated& x, const Generated& y) noexcept { return x.i_ == y.i_; }

private:
    const F* f_;
    std::size_t i_;
};

// ------------------------------------------------------------------ kernels
// Each takes the path to run, which the processor must support
// (cpu::best_isa(), or a path for which cpu::supports() is true). Every path
// gives the same bits.

/// c (p x r) += a (p x q) * b (q x r), all row-major and contiguous: each c(i, j)
/// continues one running sum over k in increasing order, with a separate
/// multiply and add at each step (the plain i-k-j loop's bits). Small or thin
/// products take the plain loop, which is then faster than packing.
void matmul_accumulate(Isa isa, const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                       std::size_t r);

/// Gaussian elimination with partial pivoting of a (n x n, row-major) in
/// place, with exactly the operations of the plain column-by-column loop: for
/// each column j, the first row of largest magnitude is the pivot (strict >,
/// so a NaN never displaces the current best); a best pivot of magnitude below
/// 1e-15 (absolute, not scaled) stops the factorisation with false, a then
/// partly eliminated; otherwise the rows are exchanged whole, and each row k
/// below takes the multiplier f = a[k][j] / a[j][j] and, in every column c > j,
/// a[k][c] := fma(-f, a[j][c], a[k][c]), in increasing j for every element.
/// Afterwards the multipliers lie below the diagonal and U on and above it;
/// perm and sign take the row exchanges. Throws only std::bad_alloc.
[[nodiscard]] bool lu_factor(Isa isa, double* a, std::size_t n, std::size_t* perm, int& sign);

/// Solves L * y = rhs (L lower-triangular n x n, non-zero diagonal): each y[i]
/// is rhs[i] with the terms j < i subtracted in increasing j, each as one
/// fused multiply-add, then divided by L[i][i].
void forward_substitution(Isa isa, const double* l, const double* rhs, double* y, std::size_t n) noexcept;

/// Solves U * x = y (U upper-triangular), from the last row up, each row's
/// terms k > i in increasing k, each one fused multiply-add, then divided by U[i][i].
void back_substitution(Isa isa, const double* u, const double* y, double* x, std::size_t n) noexcept;

/// r (n x n) := the inverse from the factors of P * A = L * U (perm as from
/// lu_factor): column perm[c] of r is e_c solved by forward_substitution and
/// back_substitution, bit for bit. Throws only std::bad_alloc.
void inverse_columns(Isa isa, const double* l, const double* u, const std::size_t* perm, std::size_t n, double* r);

/// g[i] := fma(A[j][i], b[j], g[i]) for every row j of A (m x n) in increasing
/// order. Throws only std::bad_alloc (starting the threads).
void transposed_product(Isa isa, const double* a, const double* b, double* g, std::size_t m, std::size_t n);

/// One plane rotation of rows p and q: p := c * p + s * q, q := c * q - s * p.
struct PlaneRotation {
    std::size_t p, q;
    double c, s;
};

/// The rotations g[0], ..., g[count-1] in order on the rows of x (n columns,
/// row-major; every row index below x's rows), each element of rows p and q
/// taking p := c * p + s * q, q := c * q - s * p with separate multiplies and
/// adds. Columns are independent, so the work is split into strips of
/// columns, each taking every rotation in the order given: every element
/// meets the same operations in the same order at every width. Throws only
/// std::bad_alloc (starting the threads).
void rotate_rows(Isa isa, double* x, std::size_t n, const PlaneRotation* g, std::size_t count);

/// One sweep of the symmetric tridiagonalisation over its trailing block b
/// (m x m, row stride ld): for each row j in increasing order, the row first
/// takes the pending rank-2 update b[j][i] := b[j][i] - (u[j] * w[i] +
/// w[j] * u[i]) when `pending` (the two products summed in that order, so b
/// stays exactly symmetric), then p[i] := p[i] + b[j][i] * v[j] for every
/// column i: each p[i] sums over j in increasing order, separate multiplies
/// and adds. Columns are independent and split over the threads. Throws only
/// std::bad_alloc (starting the threads).
void symmetric_sweep(Isa isa, double* b, std::size_t ld, std::size_t m, const double* u, const double* w, bool pending,
                     const double* v, double* p);

/// w[j] := w[j] + v[i] * a[i][j] for every row i of a (rows x cols, row
/// stride ld) in increasing order, separate multiplies and adds (the left
/// reflector's sums of the bidiagonalisation). Columns are split over the
/// threads. Throws only std::bad_alloc (starting the threads).
void column_sums(Isa isa, const double* a, std::size_t ld, std::size_t rows, std::size_t cols, const double* v,
                 double* w);

/// For each row i of a (rows x cols, row stride ld): first, when `left`,
/// a[i][j] := a[i][j] - vl[i] * w[j]; then, when sigma is not 0,
/// a[i][j] := a[i][j] - f * vr[j] with f = sigma * (row i . vr), the dot
/// product in four interleaved running sums (terms j = k mod 4 in sum k, in
/// increasing j, added as (s0 + s1) + (s2 + s3)). Rows are split over the
/// threads. Throws only std::bad_alloc (starting the threads).
void reflector_rows(Isa isa, double* a, std::size_t ld, std::size_t rows, std::size_t cols, const double* vl,
                    const double* w, bool left, double sigma, const double* vr);

/// Gauss-Jordan elimination with partial pivoting on the augmented n x (n+1)
/// matrix mv (n >= 1), one fused multiply-add per eliminated entry. Returns
/// false at the first column whose best pivot has magnitude below 1e-15.
/// Throws only std::bad_alloc (starting the threads).
[[nodiscard]] bool gauss_jordan(Isa isa, double* mv, std::size_t n);

/// Elementwise results in fresh storage (from reserve_storage): a[i] + b[i],
/// a[i] - b[i], a[i] * s, -a[i].
[[nodiscard]] std::vector<double> add(Isa isa, const double* a, const double* b, std::size_t n);
[[nodiscard]] std::vector<double> subtract(Isa isa, const double* a, const double* b, std::size_t n);
[[nodiscard]] std::vector<double> scale(Isa isa, const double* a, double s, std::size_t n);
[[nodiscard]] std::vector<double> negate(Isa isa, const double* a, std::size_t n);

/// The largest element by the rule "best < x replaces best", so the first of
/// equal elements wins and a NaN never replaces; n >= 1.
[[nodiscard]] double max_element(Isa isa, const double* x, std::size_t n) noexcept;
/// As max_element with the rule "x < best replaces best".
[[nodiscard]] double min_element(Isa isa, const double* x, std::size_t n) noexcept;

}  // namespace velmora::kernels
