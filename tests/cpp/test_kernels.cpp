// The optimised dense kernels against their plain reference loops, bit for
// bit, on every instruction set this processor runs, and the blocking of every
// instruction set's matrix product compiled for the baseline, so that the
// wider paths' tiling is checked on any machine.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../src/kernels.hpp"
#include "check.hpp"

namespace k = velmora::kernels;

namespace {

struct Shape {
    std::size_t p, q, r;
};

// Edges of every blocking: register tiles (4, 6 and 8 rows, 4, 8 and 16
// columns), k blocks of 256, row blocks of 96 and column panels of 2048.
const std::vector<Shape> kShapes = {
    {1, 1, 1},      {2, 2, 2},      {7, 7, 7},      {8, 8, 8},     {9, 9, 9},     {33, 33, 33},
    {100, 100, 100}, {257, 257, 257}, {2, 7, 9},    {9, 2, 7},     {7, 9, 2},     {33, 100, 257},
    {257, 33, 100}, {100, 257, 33}, {3, 300, 5},    {95, 255, 17}, {96, 256, 16}, {97, 257, 15},
    {4, 513, 8},    {193, 40, 31},  {6, 20, 8},     {12, 20, 24},  {13, 20, 25},  {5, 3, 2049},
    {13, 17, 2048}, {2, 1, 4100},   {300, 1, 300},
};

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
            for (std::size_t j = 0; j < r; ++j) c[i * r + j] = c[i * r + j] + aik * b[kk * r + j];
        }
    }
}

// Same bits, or both NaN (a NaN's payload is not part of the result).
bool same(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(x[i]) && std::isnan(y[i])) continue;
        if (std::memcmp(&x[i], &y[i], sizeof(double)) != 0) return false;
    }
    return true;
}

std::string describe(const char* what, const Shape& s) {
    return std::string(what) + " " + std::to_string(s.p) + "x" + std::to_string(s.q) + " @ " +
           std::to_string(s.q) + "x" + std::to_string(s.r);
}

template <class Product>
void check_products(const char* what, Product product) {
    std::mt19937_64 rng(42);
    for (const Shape& s : kShapes) {
        const std::vector<double> a = random_values(s.p * s.q, rng);
        const std::vector<double> b = random_values(s.q * s.r, rng);
        std::vector<double> expected(s.p * s.r, 0.0);
        std::vector<double> got(s.p * s.r, 0.0);
        matmul_reference(a.data(), b.data(), expected.data(), s.p, s.q, s.r);
        product(a.data(), b.data(), got.data(), s.p, s.q, s.r);
        if (!same(got, expected)) velmora::test::fail(__FILE__, __LINE__, describe(what, s));
    }
}

// Infinities, NaNs, signed zeros, subnormals and values whose products
// overflow, one element in a hundred: every element must meet them in the
// same order.
template <class Product>
void check_special_values(const char* what, Product product) {
    const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                               1e300, -1e300, 5e-324};
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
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
    CHECK(nans > 0 && infinities > 0 && nans + infinities < expected.size());
    product(a.data(), b.data(), got.data(), s.p, s.q, s.r);
    if (!same(got, expected)) velmora::test::fail(__FILE__, __LINE__, describe(what, s));
}

// The sums already in c are continued, not replaced.
template <class Product>
void check_continues_partial_sums(const char* what, Product product) {
    std::mt19937_64 rng(3);
    const Shape s{50, 600, 70};
    const std::vector<double> a = random_values(s.p * s.q, rng);
    const std::vector<double> b = random_values(s.q * s.r, rng);
    std::vector<double> expected = random_values(s.p * s.r, rng);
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
    double best = x[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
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
            for (double& v : x) v = specials[pick(rng)];
            const std::vector<double> got_max{k::max_element(isa, x.data(), n)};
            const std::vector<double> got_min{k::min_element(isa, x.data(), n)};
            if (!same(got_max, {extreme_reference<true>(x)}) || !same(got_min, {extreme_reference<false>(x)})) {
                velmora::test::fail(__FILE__, __LINE__, std::string(what) + " extremes, n = " + std::to_string(n));
            }
        }
        // Signed zeros only: the first one in storage order wins.
        std::vector<double> zeros(n, 0.0);
        zeros[n / 2] = -0.0;
        const double got = k::max_element(isa, zeros.data(), n);
        CHECK(std::signbit(got) == std::signbit(extreme_reference<true>(zeros)));
    }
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

int main() {
    // Each instruction set's blocking, compiled for the baseline.
    check_matmul("baseline blocking", k::gemm_accumulate<k::BaselineGemm>);
    check_matmul("AVX2 blocking", k::gemm_accumulate<k::Avx2Gemm>);
    check_matmul("AVX-512 blocking", k::gemm_accumulate<k::Avx512Gemm>);

    // The dispatched kernels on every path this processor runs.
    CHECK(k::supports(k::Isa::baseline));
    CHECK(k::supports(k::best_isa()));
    for (k::Isa isa : {k::Isa::baseline, k::Isa::avx2, k::Isa::avx512}) {
        if (!k::supports(isa)) {
            std::printf("kernels: %s not supported here, skipped\n", name(isa));
            continue;
        }
        check_matmul(name(isa), [isa](const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                                      std::size_t r) { k::matmul_accumulate(isa, a, b, c, p, q, r); });
        check_extremes(isa, name(isa));
        std::printf("kernels: %s checked\n", name(isa));
    }

    // Storage comes back empty with room for n, large or not.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20}) {
        const std::vector<double> storage = k::reserve_storage(n);
        CHECK(storage.empty() && storage.capacity() >= n);
    }
    CHECK_THROWS(std::length_error, k::reserve_storage(std::numeric_limits<std::size_t>::max() / 2), "vector");
    return velmora::test::report();
}
