// The optimised kernels against their plain reference loops, bit for bit, on
// every instruction set this processor runs (the product, LU's elimination,
// the triangular solves, the inverse's many right-hand sides, the transposed
// product, Gauss-Jordan, the elementwise loops and the extremes), and every
// instruction set's blocking of the product, the elimination and the inverse
// compiled for the baseline, so that the wider paths' tiling is checked on any
// machine. Also the rule by which VELMORA_ISA caps the dispatch.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check.hpp"
#include "kernels/elementwise.hpp"
#include "kernels/elimination.hpp"
#include "kernels/gemm.hpp"
#include "kernels/kernels.hpp"
#include "kernels/parallel.hpp"
#include "kernels/triangular.hpp"
#include "platform/thread_count.hpp"

namespace k = velmora::kernels;

namespace {

// One product: a p by q matrix times a q by r matrix into a p by r result, each stored row by row
// without gaps. The inner size q is the length of every running sum.
struct Shape {
    std::size_t p, q, r;
};

// Edges of every blocking: register tiles (4, 6 and 8 rows, 4, 8 and 16
// columns), k blocks of 256, row blocks of 96 and column panels of 2048.
const std::vector<Shape> kShapes = {
    {1, 1, 1},       {2, 2, 2},     {7, 7, 7},     {8, 8, 8},      {9, 9, 9},      {33, 33, 33},   {100, 100, 100},
    {257, 257, 257}, {2, 7, 9},     {9, 2, 7},     {7, 9, 2},      {33, 100, 257}, {257, 33, 100}, {100, 257, 33},
    {3, 300, 5},     {95, 255, 17}, {96, 256, 16}, {97, 257, 15},  {4, 513, 8},    {193, 40, 31},  {6, 20, 8},
    {12, 20, 24},    {13, 20, 25},  {5, 3, 2049},  {13, 17, 2048}, {2, 1, 4100},   {300, 1, 300},
};

// Draws n values and leaves rng advanced, so the order of the calls decides which input each case
// gets. A fixed seed in the caller therefore replays the same inputs in every run, which the
// memoised references depend on for their hits.
std::vector<double> random_values(std::size_t n, std::mt19937_64& rng) {
    std::normal_distribution<double> normal;
    std::vector<double> x(n);
    for (double& v : x) v = normal(rng);
    return x;
}

// The reference order: i-k-j, one running sum per element, separate multiply and add.
void matmul_reference(const double* a, const double* b, double* c, std::size_t p, std::size_t q, std::size_t r) {
    for (std::size_t i = 0; i < p; ++i) {
        for (std::size_t kk = 0; kk < q; ++kk) {
            const double aik = a[i * q + kk];
            // A zero aik is not skipped: 0 times an infinity or a NaN in b is NaN and has to reach
            // the sum. Each c element receives its terms in rising kk, so a blocked kernel has to
            // keep that order to round the same way.
            for (std::size_t j = 0; j < r; ++j) c[i * r + j] = c[i * r + j] + aik * b[kk * r + j];
        }
    }
}

// Same bits, or both NaN (a NaN's payload is not part of the result).
bool same(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(x[i]) && std::isnan(y[i])) continue;
        // The bytes are compared rather than the values because == would take 0.0 and -0.0 for
        // equal, and a kernel that loses the sign of a zero has to fail.
        if (std::memcmp(&x[i], &y[i], sizeof(double)) != 0) return false;
    }
    return true;
}

// A reference result computed once per input: every blocking, path and
// thread count is compared with the same plain loop's result, which would
// otherwise be recomputed for each of them (the loops are the slow part).
template <class Result>
class Memo {
public:
    // Looks the input up by its bytes and calls compute only on a miss. The key holds the values
    // but not the shape they stand for; shapes with equally many elements are told apart only
    // because each draws fresh values from the generator.
    template <class Compute>
    const Result& get(const std::vector<double>& input, Compute compute) {
        for (const auto& [key, result] : entries_) {
            if (key.size() == input.size() && std::memcmp(key.data(), input.data(), input.size() * sizeof(double)) == 0)
                return result;
        }
        // Callers hold the returned reference while later calls add entries. Appending to a deque
        // leaves references to its elements valid, where a growing vector would move them.
        entries_.emplace_back(input, compute());
        return entries_.back().second;
    }

private:
    std::deque<std::pair<std::vector<double>, Result>> entries_;
};

std::string describe(const char* what, const Shape& s) {
    return std::string(what) + " " + std::to_string(s.p) + "x" + std::to_string(s.q) + " @ " + std::to_string(s.q) +
           "x" + std::to_string(s.r);
}

template <class Product>
void check_products(const char* what, Product product) {
    // A static in a function template exists once per Product type. The same lambda called at
    // several thread counts thus finds its references ready, while another lambda type fills a
    // memo of its own.
    static Memo<std::vector<double>> references;
    std::mt19937_64 rng(42);
    for (const Shape& s : kShapes) {
        // Both operands share one vector so that a single key covers them: a takes the first p * q
        // values and b the q * r after them.
        std::vector<double> ab = random_values(s.p * s.q + s.q * s.r, rng);
        const double* a = ab.data();
        const double* b = ab.data() + s.p * s.q;
        const std::vector<double>& expected = references.get(ab, [&] {
            std::vector<double> c(s.p * s.r, 0.0);
            matmul_reference(a, b, c.data(), s.p, s.q, s.r);
            return c;
        });
        std::vector<double> got(s.p * s.r, 0.0);
        // The kernels add to what c holds, so got has to start at zero like the reference's c for
        // the two to agree.
        product(a, b, got.data(), s.p, s.q, s.r);
        if (!same(got, expected)) velmora::test::fail(__FILE__, __LINE__, describe(what, s));
    }
}

// Infinities, NaNs, signed zeros, subnormals and values whose products
// overflow, one element in a hundred: every element must meet them in the
// same order.
template <class Product>
void check_special_values(const char* what, Product product) {
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 5e-324};
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    // With 300 terms per sum, one element in a hundred special and three of the eight specials not
    // finite, a row of a holds about 300 * 0.01 * 3 / 8 = 1.1 non-finite values, and a column of b
    // as many. Roughly one result in ten then stays finite.
    const Shape s{37, 300, 41};
    std::vector<double> a = random_values(s.p * s.q, rng), b = random_values(s.q * s.r, rng);
    for (double& v : a) v = percent(rng) == 0 ? specials[pick(rng)] : v;
    for (double& v : b) v = percent(rng) == 0 ? specials[pick(rng)] : v;
    std::vector<double> expected(s.p * s.r, 0.0), got(s.p * s.r, 0.0);
    matmul_reference(a.data(), b.data(), expected.data(), s.p, s.q, s.r);
    std::size_t nans = 0, infinities = 0;
    for (double v : expected) {
        nans += std::isnan(v) ? 1 : 0;
        infinities += std::isinf(v) ? 1 : 0;
    }
    // Guards the test's own input: the expected result must mix NaNs, infinities and finite
    // numbers. If a change of seed or shape made all elements NaN, same() would accept any all-NaN
    // result and the comparison would prove nothing.
    CHECK(nans > 0 && infinities > 0 && nans + infinities < expected.size());
    product(a.data(), b.data(), got.data(), s.p, s.q, s.r);
    if (!same(got, expected)) velmora::test::fail(__FILE__, __LINE__, describe(what, s));
}

// The sums already in c are continued, not replaced.
template <class Product>
void check_continues_partial_sums(const char* what, Product product) {
    std::mt19937_64 rng(3);
    // The inner size 600 crosses the k blocks of 256 twice (256 + 256 + 88), so the sums are set
    // down and taken up again between blocks, on top of the values they began with.
    const Shape s{50, 600, 70};
    const std::vector<double> a = random_values(s.p * s.q, rng);
    const std::vector<double> b = random_values(s.q * s.r, rng);
    std::vector<double> expected = random_values(s.p * s.r, rng);
    // Has to be copied before the reference runs, since matmul_reference updates expected in place
    // and both sides must start from the same sums.
    std::vector<double> got = expected;
    matmul_reference(a.data(), b.data(), expected.data(), s.p, s.q, s.r);
    product(a.data(), b.data(), got.data(), s.p, s.q, s.r);
    if (!same(got, expected)) velmora::test::fail(__FILE__, __LINE__, describe(what, s));
}

template <class Product>
void check_matmul(const char* what, Product product) {
    check_products(what, product);
    check_special_values(what, product);
    check_continues_partial_sums(what, product);
}

template <bool Max>
double extreme_reference(const std::vector<double>& x) {
    // x must not be empty. A NaN in first place stays the answer, because every comparison with it
    // is false; a later NaN is passed over for the same reason. So {NaN, 1} gives NaN, while the
    // maximum of {1, NaN, 2} is 2.
    double best = x[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
        // The comparison is strict, so equal values keep the earlier one. This decides between 0.0
        // and -0.0, which compare equal but differ in their bits.
        if (Max ? best < x[i] : x[i] < best) best = x[i];
    }
    return best;
}

void check_extremes(k::Isa isa, const char* what) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, inf, -inf, nan};
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) - 1);
    for (std::size_t n : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257, 1000}) {
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<double> x(n);
            // Only nine distinct values are drawn, so ties, mixed zeros and NaNs in first place
            // turn up often, and the 200 trials move them through the vector lanes and the tail.
            for (double& v : x) v = specials[pick(rng)];
            // Wrapped in vectors of one element so that same() can judge them: NaN matches NaN,
            // and the two zeros are kept apart.
            const std::vector<double> got_max{k::max_element(isa, x.data(), n)};
            const std::vector<double> got_min{k::min_element(isa, x.data(), n)};
            if (!same(got_max, {extreme_reference<true>(x)}) || !same(got_min, {extreme_reference<false>(x)})) {
                velmora::test::fail(__FILE__, __LINE__, std::string(what) + " extremes, n = " + std::to_string(n));
            }
        }
        // Signed zeros only: the first one in storage order wins.
        std::vector<double> zeros(n, 0.0);
        // For n = 1 the index n / 2 is 0, so the negative zero is itself the first element and has
        // to be returned. From n = 2 on it lies behind a positive zero, which wins.
        zeros[n / 2] = -0.0;
        const double got = k::max_element(isa, zeros.data(), n);
        CHECK(std::signbit(got) == std::signbit(extreme_reference<true>(zeros)));
    }
}

// ---------------------------------------------------------------- linear algebra

// The plain column-by-column elimination: the reference order of lu_factor.
bool lu_reference(std::vector<double>& a, std::size_t n, std::vector<std::size_t>& perm, int& sign) {
    // The caller passes perm as the identity and sign as 1. On success a holds the multipliers of
    // L below the diagonal and U on and above it, and row i of the factored matrix is row perm[i]
    // of the input.
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t p = j;
        double best = std::abs(a[j * n + j]);
        for (std::size_t r = j + 1; r < n; ++r) {
            // Strictly greater, so among entries of equal size the topmost row becomes the pivot.
            // A kernel that took the last one would still factor the matrix, but with another
            // perm.
            if (std::abs(a[r * n + j]) > best) {
                p = r;
                best = std::abs(a[r * n + j]);
            }
        }
        if (best < 1e-15) return false;
        if (p != j) {
            // Whole rows are exchanged, the columns left of j included: those hold multipliers
            // already computed, which have to move with their rows for L to match perm.
            for (std::size_t c = 0; c < n; ++c) std::swap(a[j * n + c], a[p * n + c]);
            std::swap(perm[j], perm[p]);
            sign = -sign;
        }
        for (std::size_t r = j + 1; r < n; ++r) {
            const double f = a[r * n + j] / a[j * n + j];
            a[r * n + j] = f;
            // Fused, so the product is not rounded before it is subtracted; a kernel with a
            // separate multiply and subtract would differ in the last bit. Each element takes its
            // updates in rising j, the order a blocked elimination has to preserve.
            for (std::size_t c = j + 1; c < n; ++c) a[r * n + c] = std::fma(-f, a[j * n + c], a[r * n + c]);
        }
    }
    return true;
}

// Solves L y = rhs from the top, reading only the diagonal and what lies below it. The division is
// always done: with the unit diagonal from split() it changes no bits, and check_solves passes
// other diagonals.
void forward_reference(const double* l, const double* rhs, double* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double s = rhs[i];
        for (std::size_t j = 0; j < i; ++j) s = std::fma(-l[i * n + j], y[j], s);
        y[i] = s / l[i * n + i];
    }
}

void back_reference(const double* u, const double* y, double* x, std::size_t n) {
    // Counts from n - 1 down to 0. The test comes before the decrement, so the unsigned index
    // stops correctly at 0 and n = 0 runs no step.
    for (std::size_t i = n; i-- > 0;) {
        double s = y[i];
        // The terms are subtracted from the diagonal outwards, j rising from i + 1. Starting at
        // the far end would give the same sum in exact arithmetic but other bits.
        for (std::size_t j = i + 1; j < n; ++j) s = std::fma(-u[i * n + j], x[j], s);
        x[i] = s / u[i * n + i];
    }
}

// Column perm[c] of the inverse: e_c through both reference solves.
std::vector<double> inverse_reference(const std::vector<double>& l, const std::vector<double>& u,
                                      const std::vector<std::size_t>& perm, std::size_t n) {
    std::vector<double> r(n * n), e(n), y(n), x(n);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t i = 0; i < n; ++i) e[i] = i == c ? 1.0 : 0.0;
        forward_reference(l.data(), e.data(), y.data(), n);
        back_reference(u.data(), y.data(), x.data(), n);
        // With P A = L U the inverse is U^-1 L^-1 P, so the solution for e_c belongs in column
        // perm[c]. For perm = {1, 0} the first solution fills column 1 and the second column 0.
        for (std::size_t i = 0; i < n; ++i) r[i * n + perm[c]] = x[i];
    }
    return r;
}

bool gauss_jordan_reference(std::vector<double>& mv, std::size_t n) {
    // Each row holds the n coefficients followed by its right-hand side, hence the width n + 1.
    // After the last step the final column is the solution.
    const std::size_t w = n + 1;
    for (std::size_t t = 0; t < n; ++t) {
        std::size_t p = t;
        for (std::size_t j = t + 1; j < n; ++j) {
            if (std::abs(mv[j * w + t]) > std::abs(mv[p * w + t])) p = j;
        }
        if (std::abs(mv[p * w + t]) < 1e-15) return false;
        for (std::size_t k = 0; k < w; ++k) std::swap(mv[t * w + k], mv[p * w + k]);
        // Copied first because the next loop starts at k = t and overwrites the pivot itself with
        // d / d = 1; dividing by the element in place would divide the rest of the row by 1.
        const double d = mv[t * w + t];
        for (std::size_t k = t; k < w; ++k) mv[t * w + k] = mv[t * w + k] / d;
        for (std::size_t l = 0; l < n; ++l) {
            if (l == t) continue;
            // Saved for the same reason as d: the first pass of the loop below clears mv[l * w +
            // t], which is the multiplier for all the columns after it. Rows above t are reduced
            // as well, so no back substitution follows.
            const double e = mv[l * w + t];
            for (std::size_t k = t; k < w; ++k) mv[l * w + k] = std::fma(-e, mv[t * w + k], mv[l * w + k]);
        }
    }
    return true;
}

// Edges of the elimination's panels (128, 256) and their halves down to 16
// columns, its register tiles (4, 6, 8 rows; 4, 8, 16 columns) and row blocks
// (96), of the inverse's strips (8, 12, 16 columns) and row tiles (2, 3, 4),
// and sizes that the parallel drivers split.
const std::size_t kSquareSizes[] = {1,  2,  3,  5,  8,  13,  15,  16,  17,  31,  32,  33,  47,  48,
                                    49, 63, 64, 65, 97, 100, 127, 128, 129, 130, 161, 200, 257, 300};

// Both factors are full n by n arrays with explicit zeros in the other triangle, so they can be
// passed to the solves with a plain row stride of n.
struct Factors {
    std::vector<double> l, u;
};

// Splits a packed factorisation into unit-lower L and upper U.
Factors split(const std::vector<double>& packed, std::size_t n) {
    Factors f{std::vector<double>(n * n, 0.0), std::vector<double>(n * n, 0.0)};
    for (std::size_t i = 0; i < n; ++i) {
        // The packed diagonal belongs to U; that of L is not stored and is set to 1 below. For
        // example, packed {4, 2, 0.5, 3} splits into l = {1, 0, 0.5, 1} and u = {4, 2, 0, 3}.
        for (std::size_t j = 0; j < n; ++j) (j < i ? f.l : f.u)[i * n + j] = packed[i * n + j];
        f.l[i * n + i] = 1.0;
    }
    return f;
}

/// The plain loops' LU of one matrix and the inverse from its factors.
struct Elimination {
    // Starts as a copy of the input and is factored in place, so it ends as L and U in one array.
    std::vector<double> packed;
    std::vector<std::size_t> perm;
    int sign = 1;
    bool ok = false;
    // Stays empty when ok is false, since there are no complete factors to invert.
    std::vector<double> inverse;
};

// lu factors in place, updates perm and sign and returns whether it succeeded; inverse is then
// given the separate factors. Both are compared with the plain loops, first on random matrices of
// every size, then with an infinite multiplier, and at last lu alone on singular input.
template <class Lu, class Inverse>
void check_elimination(const std::string& what, Lu lu, Inverse inverse) {
    static Memo<Elimination> references;
    std::mt19937_64 rng(5);
    for (std::size_t n : kSquareSizes) {
        const std::vector<double> a = random_values(n * n, rng);
        const Elimination& expected = references.get(a, [&] {
            Elimination e{a, std::vector<std::size_t>(n), 1, false, {}};
            for (std::size_t i = 0; i < n; ++i) e.perm[i] = i;
            e.ok = lu_reference(e.packed, n, e.perm, e.sign);
            if (e.ok) {
                const Factors f = split(e.packed, n);
                e.inverse = inverse_reference(f.l, f.u, e.perm, n);
            }
            return e;
        });
        std::vector<double> got = a;
        std::vector<std::size_t> perm_got(n);
        for (std::size_t i = 0; i < n; ++i) perm_got[i] = i;
        int sign_got = 1;
        const bool ok_got = lu(got.data(), n, perm_got.data(), sign_got);
        const std::string where = what + ", n = " + std::to_string(n);
        // The inverse is tried only once the factors match bit for bit. From then on f equals the
        // factors behind expected.inverse, so a later difference can only come from the inverse
        // kernel and not from the elimination.
        if (!expected.ok || !ok_got || !same(got, expected.packed) || perm_got != expected.perm ||
            sign_got != expected.sign) {
            velmora::test::fail(__FILE__, __LINE__, where + ": LU");
            continue;
        }
        const Factors f = split(got, n);
        // Filled with -1.0 rather than zeros so that an element the kernel fails to write stands
        // out in the comparison.
        std::vector<double> r(n * n, -1.0);
        inverse(f.l.data(), f.u.data(), perm_got.data(), n, r.data());
        if (!same(r, expected.inverse)) velmora::test::fail(__FILE__, __LINE__, where + ": inverse");
    }
    // A non-finite multiplier: no leading term may be skipped.
    for (std::size_t n : {std::size_t{40}, std::size_t{70}}) {
        std::vector<double> packed = random_values(n * n, rng);
        // Moves the diagonal well away from zero, so that the NaNs below come from the planted
        // infinity and not from a division by a tiny pivot.
        for (std::size_t i = 0; i < n; ++i) packed[i * n + i] += 8.0;
        // Row n - 3, column 1 lies below the diagonal, so split() puts the infinity into L. For n
        // = 40 and the unit vector e_5, y[1] is 0 and row 37 computes -inf * 0 = NaN. A kernel
        // that starts at row 5 because the earlier y are zero would miss it.
        packed[(n - 3) * n + 1] = std::numeric_limits<double>::infinity();
        Factors f = split(packed, n);
        std::vector<std::size_t> perm(n);
        // Reversed rather than the identity, so that a solution written to column c instead of
        // perm[c] shows.
        for (std::size_t i = 0; i < n; ++i) perm[i] = n - 1 - i;
        std::vector<double> r(n * n);
        inverse(f.l.data(), f.u.data(), perm.data(), n, r.data());
        const std::vector<double> expected = inverse_reference(f.l, f.u, perm, n);
        std::size_t nans = 0;
        for (double v : expected) nans += std::isnan(v) ? 1 : 0;
        CHECK(nans > 0);
        if (!same(r, expected)) velmora::test::fail(__FILE__, __LINE__, what + ": inverse with an infinite multiplier");
    }
    // Singular: rejected at the same column's test (the part already
    // eliminated is not part of the contract).
    for (std::size_t n : {std::size_t{5}, std::size_t{60}, std::size_t{130}}) {
        std::vector<double> a = random_values(n * n, rng);
        // Doubling is exact, so the two rows keep the ratio 2 through every update and the doubled
        // one is chosen as pivot first. The multiplier of the other is then exactly 0.5, it
        // cancels to zeros without rounding error, and its zero pivot fails the 1e-15 test.
        for (std::size_t c = 0; c < n; ++c) a[(n - 1) * n + c] = a[0 * n + c] * 2.0;  // two dependent rows
        std::vector<double> b = a;
        std::vector<std::size_t> p1(n), p2(n);
        for (std::size_t i = 0; i < n; ++i) p1[i] = p2[i] = i;
        int s1 = 1, s2 = 1;
        const bool expected = lu_reference(a, n, p1, s1);
        CHECK(lu(b.data(), n, p2.data(), s2) == expected);
    }
}

void check_solves(k::Isa isa, const char* what) {
    std::mt19937_64 rng(9);
    for (std::size_t n : kSquareSizes) {
        // One full matrix serves both solves. Each reference reads only its own triangle and the
        // diagonal, so a kernel that touched the other triangle would meet random values there and
        // give different bits.
        std::vector<double> t = random_values(n * n, rng);
        // Both solves divide by the diagonal; the shift takes it away from zero, where the results
        // would grow out of range.
        for (std::size_t i = 0; i < n; ++i) t[i * n + i] += 4.0;
        const std::vector<double> rhs = random_values(n, rng);
        std::vector<double> expected(n), got(n);
        forward_reference(t.data(), rhs.data(), expected.data(), n);
        k::forward_substitution(isa, t.data(), rhs.data(), got.data(), n);
        if (!same(got, expected)) velmora::test::fail(__FILE__, __LINE__, std::string(what) + " forward");
        back_reference(t.data(), rhs.data(), expected.data(), n);
        k::back_substitution(isa, t.data(), rhs.data(), got.data(), n);
        if (!same(got, expected)) velmora::test::fail(__FILE__, __LINE__, std::string(what) + " back");
    }
    // The transposed product, g continuing its sums.
    for (std::size_t m : {1, 7, 50, 301, 1200}) {
        for (std::size_t n : {1, 3, 8, 17, 64, 100, 333}) {
            const std::vector<double> a = random_values(m * n, rng), b = random_values(m, rng);
            std::vector<double> expected = random_values(n, rng), got = expected;
            for (std::size_t j = 0; j < m; ++j) {
                // Row j of a, scaled by b[j], is added to all n sums before the next row, each
                // step fused. The kernel may split the work over the columns, but each sum has to
                // meet the rows in this order.
                for (std::size_t i = 0; i < n; ++i) expected[i] = std::fma(a[j * n + i], b[j], expected[i]);
            }
            k::transposed_product(isa, a.data(), b.data(), got.data(), m, n);
            if (!same(got, expected))
                velmora::test::fail(__FILE__, __LINE__, std::string(what) + " transposed product");
        }
    }
    // Gauss-Jordan, regular and singular.
    for (std::size_t n : {1, 2, 5, 16, 33, 70, 130}) {
        std::vector<double> mv = random_values(n * (n + 1), rng);
        std::vector<double> got = mv;
        const bool ok = gauss_jordan_reference(mv, n);
        CHECK(ok);
        CHECK(k::gauss_jordan(isa, got.data(), n) == ok);
        if (!same(got, mv)) velmora::test::fail(__FILE__, __LINE__, std::string(what) + " Gauss-Jordan");
        std::vector<double> singular(n * (n + 1), 1.0);
        // With all ones the first step subtracts row 0 from every other row and leaves zeros, so
        // for n > 1 the next pivot is 0 and the kernel must return false. For n = 1 the system is
        // 1 * x = 1, which is regular, hence the comparison with n > 1.
        CHECK(!k::gauss_jordan(isa, singular.data(), n) == (n > 1));
    }
}

// ---------------------------------------------------------------- the spectral sweeps

// rotate_rows against the rotations applied one by one over whole rows, and
// symmetric_sweep against its plain row-by-row loop: every size, including
// strips and column blocks cut short, gives the same bits.
void check_spectral_sweeps(k::Isa isa, const char* what) {
    std::mt19937_64 rng(21);
    for (std::size_t n : {1, 2, 5, 31, 32, 33, 100, 257}) {
        std::vector<k::PlaneRotation> g;
        std::uniform_int_distribution<std::size_t> row(0, n - 1);
        const std::vector<double> angles = random_values(4 * n + 3, rng);
        for (double angle : angles) {
            const std::size_t p = row(rng), q = row(rng);
            // A rotation needs two different rows. For n = 1 every draw is dropped and g stays
            // empty, so that case checks that a sweep with no rotations changes nothing.
            if (p == q) continue;
            // The squares of the two factors sum to 1 / (1 + angle^2), at most 1, so the rows
            // cannot grow over many sweeps; an angle of 1 gives 0.5 and 0.5. The comparison needs
            // only equal arithmetic, not an orthogonal transformation.
            g.push_back({p, q, 1.0 / (1.0 + angle * angle), angle / (1.0 + angle * angle)});
        }
        std::vector<double> expected = random_values(n * n, rng), got = expected;
        for (const k::PlaneRotation& r : g) {
            for (std::size_t i = 0; i < n; ++i) {
                // Both old values are read before either row is written, since each new value
                // needs both. The rotations share rows, so they have to take effect in the order
                // of g.
                const double x = expected[r.p * n + i], y = expected[r.q * n + i];
                expected[r.p * n + i] = r.c * x + r.s * y;
                expected[r.q * n + i] = r.c * y - r.s * x;
            }
        }
        k::rotate_rows(isa, got.data(), n, g.data(), g.size());
        if (!same(got, expected))
            velmora::test::fail(__FILE__, __LINE__, std::string(what) + " rotate_rows, n = " + std::to_string(n));
    }
    for (std::size_t m : {1, 3, 8, 9, 100, 401}) {
        for (bool pending : {false, true}) {
            // Rows are three elements longer than the part in use. same() compares the whole
            // buffer, so a kernel that writes past column m into this padding is caught.
            const std::size_t ld = m + 3;
            const std::vector<double> u = random_values(m, rng), w = random_values(m, rng), v = random_values(m, rng);
            std::vector<double> expected = random_values(m * ld, rng), got = expected;
            std::vector<double> p_expected = random_values(m, rng), p_got = p_expected;
            for (std::size_t j = 0; j < m; ++j) {
                double* row = expected.data() + j * ld;
                // The pending update is applied to row j before the product below reads that row,
                // so p is built from updated values. A kernel that does both in one pass has to
                // keep this order. Without pending, u and w must have no effect.
                for (std::size_t i = 0; i < m && pending; ++i) row[i] = row[i] - (u[j] * w[i] + w[j] * u[i]);
                for (std::size_t i = 0; i < m; ++i) p_expected[i] = p_expected[i] + row[i] * v[j];
            }
            k::symmetric_sweep(isa, got.data(), ld, m, u.data(), w.data(), pending, v.data(), p_got.data());
            if (!same(got, expected) || !same(p_got, p_expected))
                velmora::test::fail(__FILE__, __LINE__,
                                    std::string(what) + " symmetric_sweep, m = " + std::to_string(m));
        }
    }
}

// ---------------------------------------------------------------- elementwise

void check_elementwise(k::Isa isa, const char* what) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {0.0, -0.0, 1.5, -2.0, 1e308, -1e308, 5e-324, inf, nan};
    std::mt19937_64 rng(13);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) - 1);
    for (std::size_t n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 1001}) {
        std::vector<double> a = random_values(n, rng), b = random_values(n, rng);
        // Every third position gets a special in both operands, drawn separately, so pairs such as
        // inf + -inf (NaN) or 1e308 + 1e308 (overflow) can meet, with ordinary values beside them
        // in the same vector.
        for (std::size_t i = 0; i < n; i += 3) a[i] = specials[pick(rng)], b[i] = specials[pick(rng)];
        std::vector<double> sum(n), difference(n), scaled(n), negated(n);
        for (std::size_t i = 0; i < n; ++i) {
            sum[i] = a[i] + b[i];
            difference[i] = a[i] - b[i];
            scaled[i] = a[i] * 2.5;
            // The unary minus flips the sign bit, so 0.0 becomes -0.0. A kernel computing 0.0 -
            // a[i] would return 0.0 there and fail.
            negated[i] = -a[i];
        }
        const std::string where = std::string(what) + " elementwise, n = " + std::to_string(n);
        if (!same(k::add(isa, a.data(), b.data(), n), sum)) velmora::test::fail(__FILE__, __LINE__, where + " add");
        if (!same(k::subtract(isa, a.data(), b.data(), n), difference))
            velmora::test::fail(__FILE__, __LINE__, where + " subtract");
        if (!same(k::scale(isa, a.data(), 2.5, n), scaled)) velmora::test::fail(__FILE__, __LINE__, where + " scale");
        if (!same(k::negate(isa, a.data(), n), negated)) velmora::test::fail(__FILE__, __LINE__, where + " negate");
    }
}

// ---------------------------------------------------------------- the general drivers

// for_blocks and for_strips cover every index exactly once, in parts of the
// promised lengths and no more parts than the width allows; each thread of
// for_strips has scratch of its own; fit() narrows the width to the work.
void check_general_drivers() {
    // The width is the work divided by the least amount per thread, rounded down but not below 1:
    // 100 / 64 gives 1 and 128 / 64 gives 2. The next line shows the other limit, where 1e9 / 64
    // would allow far more than the 3 threads asked for.
    static_assert(k::parallel::fit(8, 100.0, 64.0) == 1 && k::parallel::fit(8, 128.0, 64.0) == 2);
    static_assert(k::parallel::fit(3, 1e9, 64.0) == 3 && k::parallel::fit(1, 1e9, 64.0) == 1);
    static_assert(k::parallel::ceil_div(49, 48) == 2 && k::parallel::round_up(49, 48) == 96);
    for (std::size_t width : {1, 2, 3, 7}) {
        for (std::size_t extent : {0, 1, 5, 47, 48, 49, 1000}) {
            for (std::size_t align : {1, 8, 48}) {
                // One counter per index, atomic because blocks may run on different threads. A
                // final count of 0 reveals a gap and 2 an overlap.
                std::vector<std::atomic<int>> seen(extent);
                std::atomic<std::size_t> parts{0};
                std::atomic<bool> aligned{true};
                k::parallel::for_blocks(width, extent, align, [&](std::size_t begin, std::size_t end) {
                    parts.fetch_add(1);
                    // Blocks start on a multiple of align and also end on one, except the block
                    // that reaches extent. With extent 49 and align 48 a cut at 48 is allowed, but
                    // one at 24 is not.
                    if (begin % align != 0 || (end != extent && end % align != 0)) aligned = false;
                    for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
                });
                bool once = parts.load() <= width;
                for (auto& n : seen) once = once && n.load() == 1;
                CHECK(once && aligned.load());
            }
            for (std::size_t strip : {1, 8, 48}) {
                constexpr std::size_t kRoom = 64;
                std::vector<std::atomic<int>> seen(extent);
                std::atomic<bool> whole{true}, own{true};
                k::parallel::for_strips(width, extent, strip, kRoom,
                                        [&](std::size_t begin, std::size_t end, double* x) {
                                            // Every strip has the full length except the last,
                                            // which takes the remainder: extent 49 in strips of 48
                                            // gives 48 and 1.
                                            if (end - begin != std::min(strip, extent - begin)) whole = false;
                                            for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
                                            // Scratch shared with another thread would not keep what this strip wrote.
                                            for (std::size_t i = 0; i < kRoom; ++i) x[i] = static_cast<double>(begin);
                                            // Yielding between writing the scratch and reading it
                                            // back gives other threads time to run their strips,
                                            // so that an overlap of the buffers has a chance to
                                            // show.
                                            for (int spin = 0; spin < 200; ++spin) std::this_thread::yield();
                                            for (std::size_t i = 0; i < kRoom; ++i)
                                                own = own && x[i] == static_cast<double>(begin);
                                        });
                bool once = true;
                for (auto& n : seen) once = once && n.load() == 1;
                CHECK(once && whole.load() && own.load());
            }
        }
    }
}

// ---------------------------------------------------------------- VELMORA_ISA

void check_isa_choice() {
    const k::Isa widest = velmora::cpu::choose_isa(nullptr);
    CHECK(velmora::cpu::supports(widest));
    for (k::Isa wider : {k::Isa::avx2, k::Isa::avx512}) {
        // The comparison relies on the enumerators being declared from narrow to wide, as do the
        // std::min calls below.
        if (wider > widest) CHECK(!velmora::cpu::supports(wider));
    }
    CHECK(velmora::cpu::choose_isa("baseline") == k::Isa::baseline);
    // The name is an upper limit and not a demand: on a processor whose widest set is the
    // baseline, asking for avx2 still gives the baseline.
    CHECK(velmora::cpu::choose_isa("avx2") == std::min(k::Isa::avx2, widest));
    CHECK(velmora::cpu::choose_isa("avx512") == std::min(k::Isa::avx512, widest));
    // Names have to match exactly. Another case, a trailing space or an empty string counts as
    // unknown and sets no limit.
    for (const char* unknown : {"", "AVX2", "sse2", "avx", "avx512 ", "native"})
        CHECK(velmora::cpu::choose_isa(unknown) == widest);
    CHECK(velmora::cpu::supports(velmora::cpu::best_isa()));
    CHECK(std::string(velmora::cpu::isa_name(k::Isa::avx512)) == "avx512");
}

const char* name(k::Isa isa) {
    switch (isa) {
        case k::Isa::baseline:
            return "baseline";
        case k::Isa::avx2:
            return "AVX2";
        case k::Isa::avx512:
            return "AVX-512";
    }
    return "?";
}

}  // namespace

/// One blocking's leaves for the parallel drivers, compiled for the baseline.
template <class B, class Step, bool NegateA>
k::parallel::BlockLeaves block_leaves() {
    // The values are matched to the members of BlockLeaves by position, so their order here has to
    // follow its declaration. NegateA is true for the elimination's update, which subtracts the
    // product, and false for the plain product.
    return {B::MR,
            B::NR,
            B::KC,
            B::MC,
            B::NC,
            [](const double* b, std::size_t ldb, std::size_t kc, std::size_t cols, double* dst) {
                k::pack_cols<B>(b, ldb, kc, cols, dst);
            },
            [](std::size_t mc, std::size_t nc, std::size_t kc, const double* a, std::size_t lda, const double* b_pack,
               double* c, std::size_t ldc,
               double* a_pack) { k::packed_block<B, Step, NegateA>(mc, nc, kc, a, lda, b_pack, c, ldc, a_pack); }};
}

template <class Arch>
k::parallel::LuLeaves lu_leaves() {
    // The update is instantiated with FusedMulAdd and a negated a to match the std::fma(-f, ...)
    // of lu_reference, whereas the product uses MulAdd to match the separate multiply and add of
    // matmul_reference. Exchanging the two would change the last bits.
    return {Arch::panel, Arch::base,
            [](double* a, std::size_t n, std::size_t j0, std::size_t j1, const k::Pivots& pivots, double* s) {
                return k::factor_columns<Arch::W>(a, n, j0, j1, pivots, s);
            },
            [](double* a, std::size_t n, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1) {
                k::unit_lower_rows<typename Arch::Rows>(a, n, r0, r1, c0, c1);
            },
            block_leaves<typename Arch::Update, k::FusedMulAdd, true>()};
}

template <class Arch>
void check_blocking(const std::string& what) {
    using B = typename Arch::Product;
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid throughout the call.
    check_matmul((what + " product blocking").c_str(), k::gemm_accumulate<B>);
    // Each way of reading the operands, whatever the sizes: gemm_accumulate picks
    // one by size, and both must give the same bits on every shape.
    check_matmul((what + " product, packed").c_str(), k::gemm_accumulate_reading<B, k::Operands::Packed>);
    check_matmul((what + " product, in place").c_str(), k::gemm_accumulate_reading<B, k::Operands::InPlace>);
    // Pins the rule by which gemm_accumulate chooses. The checks above would pass even if one
    // reading were never picked; these fail at compile time if the limit moves, with 256 cubed
    // still read in place and 257 cubed packed.
    static_assert(k::reads_in_place<B>(64, 64, 64) && k::reads_in_place<B>(256, 256, 256));
    static_assert(!k::reads_in_place<B>(257, 257, 257) && !k::reads_in_place<B>(1000, 100, 400));
    // The parallel drivers on this blocking, at several widths.
    const k::parallel::BlockLeaves product = block_leaves<B, k::MulAdd, false>();
    // Not const, because the loop below changes the panel width. The elimination lambda captures
    // it by reference and so sees the value set for the current width.
    k::parallel::LuLeaves lu = lu_leaves<Arch>();
    for (std::size_t width : {1, 2, 3}) {
        // The widest panels at odd thread counts, half as wide at even ones
        // (the kernel takes the widest only for large matrices).
        lu.panel = width % 2 == 1 ? Arch::panel : Arch::panel / 2;
        velmora::threads::set_count(width);
        const std::string at = what + ", " + std::to_string(width) + " thread(s)";
        check_matmul((at + " parallel product").c_str(),
                     [&](const double* a, const double* b, double* c, std::size_t p, std::size_t q, std::size_t r) {
                         // The driver takes the inner size q after r, unlike the p, q, r of the
                         // kernels. Each pointer is followed by its row stride: q for a, r for b
                         // and r for c.
                         k::parallel::blocked_product(product, width, p, r, q, a, q, b, r, c, r);
                     });
        check_elimination(
            at + " elimination blocking",
            [&](double* a, std::size_t n, std::size_t* perm, int& sign) {
                return k::parallel::lu(lu, width, a, n, perm, sign);
            },
            [](const double* l, const double* u, const std::size_t* perm, std::size_t n, double* r) {
                // Narrow strips for odd sizes, wide for even, so that both run on every size class.
                if (n % 2 == 1) {
                    // Scratch for one strip: n rows of STRIP right-hand sides solved together. It
                    // has to be sized by the same Solve type that inverse_columns is instantiated
                    // with, as the two strips may differ in width.
                    std::vector<double> x(n * Arch::Solve::STRIP);
                    k::inverse_columns<typename Arch::Solve>(l, u, perm, n, r, x.data());
                } else {
                    std::vector<double> x(n * Arch::WideSolve::STRIP);
                    k::inverse_columns<typename Arch::WideSolve>(l, u, perm, n, r, x.data());
                }
            });
    }
    // Without this the last width of the loop, 3, would stay in force for the checks that follow.
    velmora::threads::set_count(0);
}

int main() {
    // Each instruction set's blocking, compiled for the baseline.
    check_blocking<k::BaselineArch>("baseline");
    check_blocking<k::Avx2Arch>("AVX2");
    check_blocking<k::Avx512Arch>("AVX-512");
    check_isa_choice();
    check_general_drivers();

    // The dispatched kernels on every path this processor runs.
    CHECK(velmora::cpu::supports(k::Isa::baseline));
    CHECK(velmora::cpu::supports(velmora::cpu::best_isa()));
    for (k::Isa isa : {k::Isa::baseline, k::Isa::avx2, k::Isa::avx512}) {
        // Has to come before any kernel call: executing instructions the processor lacks would end
        // the whole program instead of failing one check. The skip is printed so that a shorter
        // run can be seen in the log.
        if (!velmora::cpu::supports(isa)) {
            std::printf("kernels: %s not supported here, skipped\n", name(isa));
            continue;
        }
        // The sweeps are cheap enough to run at a third count, 7, which also leaves uneven shares
        // for sizes such as 100 and 257.
        for (std::size_t count : {1, 3, 7}) {
            velmora::threads::set_count(count);
            const std::string at = std::string(name(isa)) + ", " + std::to_string(count) + " thread(s)";
            check_spectral_sweeps(isa, at.c_str());
        }
        for (std::size_t count : {1, 3}) {
            velmora::threads::set_count(count);
            const std::string at = std::string(name(isa)) + ", " + std::to_string(count) + " thread(s)";
            check_matmul(at.c_str(), [isa](const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                                           std::size_t r) { k::matmul_accumulate(isa, a, b, c, p, q, r); });
            check_elimination(
                at,
                [isa](double* a, std::size_t n, std::size_t* perm, int& sign) {
                    return k::lu_factor(isa, a, n, perm, sign);
                },
                [isa](const double* l, const double* u, const std::size_t* perm, std::size_t n, double* r) {
                    k::inverse_columns(isa, l, u, perm, n, r);
                });
            check_solves(isa, at.c_str());
        }
        // Ends the override before the elementwise and extremes checks, which are run once per
        // instruction set and not per thread count.
        velmora::threads::set_count(0);
        check_elementwise(isa, name(isa));
        check_extremes(isa, name(isa));
        std::printf("kernels: %s checked\n", name(isa));
    }
    // Storage comes back empty with room for n, large or not.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20}) {
        // Capacity may exceed n, so only a lower bound is checked. The largest case, 2^20 doubles,
        // takes 8 MiB.
        const std::vector<double> storage = k::reserve_storage(n);
        CHECK(storage.empty() && storage.capacity() >= n);
    }
    // Half the range of size_t, counted in doubles, is more than a vector can ever hold, so the
    // request has to fail with length_error before any memory is asked for.
    CHECK_THROWS(std::length_error, k::reserve_storage(std::numeric_limits<std::size_t>::max() / 2), "vector");
    return velmora::test::report();
}
