// The kernels compiled once per instruction set, the table that dispatches to
// them, and the storage helper.
#include "kernels/kernels.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "kernels/elementwise.hpp"
#include "kernels/elimination.hpp"
#include "kernels/gemm.hpp"
#include "kernels/triangular.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmora::kernels {

namespace {

// Below this many multiply-adds (about 12 x 12 x 12), or with very few rows or
// columns, the blocked kernel's setup costs more than its register tiles save:
// from 16 x 16 x 16 up it took half the plain loop's time or less on every path
// (Xeon, Sapphire Rapids).
constexpr std::size_t kSmallProduct = 2048;

// The reference order itself: i-k-j, each c(i, j) one running sum over k.
void matmul_plain(const double* a, const double* b, double* c, std::size_t p, std::size_t q, std::size_t r) {
    for (std::size_t i = 0; i < p; ++i) {
        double* ci = c + i * r;
        for (std::size_t k = 0; k < q; ++k) {
            const double aik = a[i * q + k];
            const double* bk = b + k * r;
            for (std::size_t j = 0; j < r; ++j) ci[j] = ci[j] + aik * bk[j];
        }
    }
}

/// One instruction set's kernels.
struct Table {
    void (*matmul)(const double*, const double*, double*, std::size_t, std::size_t, std::size_t);
    bool (*lu_factor)(double*, std::size_t, std::size_t*, int&);
    void (*forward_substitution)(const double*, const double*, double*, std::size_t);
    void (*back_substitution)(const double*, const double*, double*, std::size_t);
    void (*inverse_columns)(const double*, const double*, const std::size_t*, std::size_t, double*);
    void (*transposed_product)(const double*, const double*, double*, std::size_t, std::size_t);
    bool (*gauss_jordan)(double*, std::size_t);
    void (*add)(std::vector<double>&, const double*, const double*, std::size_t);
    void (*subtract)(std::vector<double>&, const double*, const double*, std::size_t);
    void (*scale)(std::vector<double>&, const double*, double, std::size_t);
    void (*negate)(std::vector<double>&, const double*, std::size_t);
    double (*max_element)(const double*, std::size_t);
    double (*min_element)(const double*, std::size_t);
};

// The kernels of one instruction set: each function is compiled with TARGET
// and flattened, so that every template below it is compiled for TARGET too.
#define VELMORA_KERNEL_TABLE(NAME, TARGET, ARCH)                                                                       \
    namespace NAME {                                                                                                   \
    [[gnu::flatten]] TARGET void matmul(const double* a, const double* b, double* c, std::size_t p, std::size_t q,     \
                                        std::size_t r) {                                                               \
        gemm_accumulate<ARCH::Product>(a, b, c, p, q, r);                                                              \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET bool lu_factor(double* a, std::size_t n, std::size_t* perm, int& sign) {                   \
        return kernels::lu_factor<ARCH>(a, n, perm, sign);                                                             \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void forward_substitution(const double* l, const double* rhs, double* y, std::size_t n) {  \
        kernels::forward_substitution(l, rhs, y, n);                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void back_substitution(const double* u, const double* y, double* x, std::size_t n) {       \
        kernels::back_substitution(u, y, x, n);                                                                        \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void inverse_columns(const double* l, const double* u, const std::size_t* perm,            \
                                                 std::size_t n, double* r) {                                           \
        const Scratch x(n * ARCH::Solve::STRIP);                                                                       \
        kernels::inverse_columns<ARCH::Solve>(l, u, perm, n, r, x.get());                                              \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void transposed_product(const double* a, const double* b, double* g, std::size_t m,        \
                                                    std::size_t n) {                                                   \
        kernels::transposed_product(a, b, g, m, n);                                                                    \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET bool gauss_jordan(double* mv, std::size_t n) { return kernels::gauss_jordan(mv, n); }      \
    [[gnu::flatten]] TARGET void add(std::vector<double>& out, const double* a, const double* b, std::size_t n) {      \
        const auto f = [a, b](std::size_t i) { return a[i] + b[i]; };                                                  \
        append_generated(out, n, f);                                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void subtract(std::vector<double>& out, const double* a, const double* b, std::size_t n) { \
        const auto f = [a, b](std::size_t i) { return a[i] - b[i]; };                                                  \
        append_generated(out, n, f);                                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void scale(std::vector<double>& out, const double* a, double s, std::size_t n) {           \
        const auto f = [a, s](std::size_t i) { return a[i] * s; };                                                     \
        append_generated(out, n, f);                                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET void negate(std::vector<double>& out, const double* a, std::size_t n) {                    \
        const auto f = [a](std::size_t i) { return -a[i]; };                                                           \
        append_generated(out, n, f);                                                                                   \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET double max_element(const double* x, std::size_t n) {                                       \
        return extreme_lanes<ARCH::W, true>(x, n);                                                                     \
    }                                                                                                                  \
    [[gnu::flatten]] TARGET double min_element(const double* x, std::size_t n) {                                       \
        return extreme_lanes<ARCH::W, false>(x, n);                                                                    \
    }                                                                                                                  \
    constexpr Table table{&matmul,                                                                                     \
                          &lu_factor,                                                                                  \
                          &forward_substitution,                                                                       \
                          &back_substitution,                                                                          \
                          &inverse_columns,                                                                            \
                          &transposed_product,                                                                         \
                          &gauss_jordan,                                                                               \
                          &add,                                                                                        \
                          &subtract,                                                                                   \
                          &scale,                                                                                      \
                          &negate,                                                                                     \
                          &max_element,                                                                                \
                          &min_element};                                                                               \
    }

#define VELMORA_NO_TARGET
VELMORA_KERNEL_TABLE(baseline, VELMORA_NO_TARGET, BaselineArch)
#if VELMORA_X86_DISPATCH
// AVX2 with hardware FMA (std::fma becomes one instruction instead of a
// library call; a*b+c is still never contracted).
VELMORA_KERNEL_TABLE(avx2, __attribute__((target("avx2,fma"))), Avx2Arch)
VELMORA_KERNEL_TABLE(avx512, __attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma"))), Avx512Arch)
#endif
#undef VELMORA_KERNEL_TABLE
#undef VELMORA_NO_TARGET

const Table& table(Isa isa) noexcept {
#if VELMORA_X86_DISPATCH
    if (isa == Isa::avx512) return avx512::table;
    if (isa == Isa::avx2) return avx2::table;
#else
    (void)isa;
#endif
    return baseline::table;
}

}  // namespace

std::vector<double> reserve_storage(std::size_t n) {
    std::vector<double> out;
    if (n > out.max_size()) throw std::length_error("vector");
    out.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;
    constexpr std::uintptr_t kPage = 4096;
    const std::size_t bytes = n * sizeof(double);
    if (bytes >= kHugeThreshold) {
        // Only whole pages inside the block may be advised; the hint is
        // advisory, so a refusal changes nothing.
        const auto start = reinterpret_cast<std::uintptr_t>(out.data());
        const std::uintptr_t first_page = (start + kPage - 1) & ~(kPage - 1);
        ::madvise(reinterpret_cast<void*>(first_page), bytes - (first_page - start), MADV_HUGEPAGE);
    }
#endif
    return out;
}

void matmul_accumulate(Isa isa, const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                       std::size_t r) {
    if (p == 0 || q == 0 || r == 0) return;
    if (p < 2 || r < 4 || p * q < kSmallProduct / r) {
        matmul_plain(a, b, c, p, q, r);
        return;
    }
    table(isa).matmul(a, b, c, p, q, r);
}

bool lu_factor(Isa isa, double* a, std::size_t n, std::size_t* perm, int& sign) {
    return table(isa).lu_factor(a, n, perm, sign);
}

void forward_substitution(Isa isa, const double* l, const double* rhs, double* y, std::size_t n) noexcept {
    table(isa).forward_substitution(l, rhs, y, n);
}

void back_substitution(Isa isa, const double* u, const double* y, double* x, std::size_t n) noexcept {
    table(isa).back_substitution(u, y, x, n);
}

void inverse_columns(Isa isa, const double* l, const double* u, const std::size_t* perm, std::size_t n, double* r) {
    table(isa).inverse_columns(l, u, perm, n, r);
}

void transposed_product(Isa isa, const double* a, const double* b, double* g, std::size_t m, std::size_t n) noexcept {
    table(isa).transposed_product(a, b, g, m, n);
}

bool gauss_jordan(Isa isa, double* mv, std::size_t n) noexcept { return table(isa).gauss_jordan(mv, n); }

std::vector<double> add(Isa isa, const double* a, const double* b, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).add(out, a, b, n);
    return out;
}

std::vector<double> subtract(Isa isa, const double* a, const double* b, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).subtract(out, a, b, n);
    return out;
}

std::vector<double> scale(Isa isa, const double* a, double s, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).scale(out, a, s, n);
    return out;
}

std::vector<double> negate(Isa isa, const double* a, std::size_t n) {
    std::vector<double> out = reserve_storage(n);
    table(isa).negate(out, a, n);
    return out;
}

double max_element(Isa isa, const double* x, std::size_t n) noexcept { return table(isa).max_element(x, n); }

double min_element(Isa isa, const double* x, std::size_t n) noexcept { return table(isa).min_element(x, n); }

}  // namespace velmora::kernels
