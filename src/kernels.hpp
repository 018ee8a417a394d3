// Internal: run-time choice of SIMD kernels, and the blocked matrix product
// that every instruction set shares. Not part of the public headers.
//
// The library is built for baseline x86-64; the hot kernels are compiled again
// for AVX2 and AVX-512 and picked per call from what the processor reports.
// Every path performs the same IEEE operations on every element in the same
// order (vectorising only across independent elements, never contracting a
// multiply and an add), so results are bit-identical whichever path runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VELMORA_X86_DISPATCH 1
/// Compiles one function for AVX2 with hardware FMA (std::fma becomes one
/// instruction instead of a library call; a*b+c is still never contracted).
#define VELMORA_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define VELMORA_TARGET_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma")))
/// Compiles a function three times (AVX-512, AVX2 + FMA, baseline); the loader
/// binds the best one the processor supports. Put it on a loop-heavy function
/// that is not a template. With GCC 12 an exception thrown in or through such a
/// function terminates the program: keep it noexcept (allocate and throw
/// outside). Functions with VELMORA_TARGET_* and an explicit choice by
/// supports() have no such limit.
#define VELMORA_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VELMORA_X86_DISPATCH 0
#define VELMORA_TARGET_AVX2
#define VELMORA_TARGET_AVX512
#define VELMORA_CLONES
#endif

namespace velmora::kernels {

/// Instruction sets with kernels of their own.
enum class Isa { baseline, avx2, avx512 };

/// Whether this processor and its operating system can run kernels built for isa.
/// Reads the processor description that the compiler's runtime fills in at load
/// time: the library itself keeps no state.
[[nodiscard]] inline bool supports(Isa isa) noexcept {
#if VELMORA_X86_DISPATCH
    switch (isa) {
        case Isa::baseline:
            return true;
        case Isa::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case Isa::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx2") &&
                   __builtin_cpu_supports("fma");
    }
    return false;
#else
    return isa == Isa::baseline;
#endif
}

/// The widest instruction set this processor supports.
[[nodiscard]] inline Isa best_isa() noexcept {
    if (supports(Isa::avx512)) return Isa::avx512;
    if (supports(Isa::avx2)) return Isa::avx2;
    return Isa::baseline;
}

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

// ------------------------------------------------------------ matrix product

/// W doubles in one SIMD register (GCC vector extension; the compiler splits
/// a type wider than the target's registers).
template <std::size_t W>
struct SimdOf;
template <>
struct SimdOf<2> {
    using type = double __attribute__((vector_size(16)));
};
template <>
struct SimdOf<4> {
    using type = double __attribute__((vector_size(32)));
};
template <>
struct SimdOf<8> {
    using type = double __attribute__((vector_size(64)));
};

/// Blocking of the product for one instruction set: a register tile of MR rows
/// by NR = NV * W columns, and cache blocks of KC (shared dimension), MC rows
/// and NC columns. MC must be a multiple of MR.
template <std::size_t W_, std::size_t MR_, std::size_t NV_, std::size_t KC_, std::size_t MC_, std::size_t NC_>
struct GemmShape {
    static constexpr std::size_t W = W_, MR = MR_, NV = NV_, NR = NV_ * W_, KC = KC_, MC = MC_, NC = NC_;
    static_assert(MC % MR == 0);
};

// 16 registers of 2 (SSE2) or 4 (AVX2) doubles: 8 (SSE2) or 12 (AVX2)
// accumulators, 2 rows of B, one broadcast of A and one product. AVX-512 has
// 32 registers of 8 doubles. KC keeps one sliver of A and of B in L1, MC a
// block of A in L2.
using BaselineGemm = GemmShape<2, 4, 2, 256, 96, 2048>;
using Avx2Gemm = GemmShape<4, 6, 2, 256, 96, 2048>;
using Avx512Gemm = GemmShape<8, 8, 2, 256, 96, 2048>;

/// c (MR x NR, row stride ldc) continues from the partial sums it holds: they
/// are loaded into the accumulators, kc steps of k are added in increasing
/// order, and the sums are stored back. ap holds the MR values of A for each
/// k, bp the NR values of B for each k.
template <class S>
[[gnu::always_inline]] inline void gemm_micro_tile(std::size_t kc, const double* ap, const double* bp, double* c,
                                                  std::size_t ldc) {
    using V = typename SimdOf<S::W>::type;
    V acc[S::MR][S::NV];
    for (std::size_t m = 0; m < S::MR; ++m) {
        for (std::size_t v = 0; v < S::NV; ++v) std::memcpy(&acc[m][v], c + m * ldc + v * S::W, sizeof(V));
    }
    for (std::size_t k = 0; k < kc; ++k) {
        V b[S::NV];
        for (std::size_t v = 0; v < S::NV; ++v) std::memcpy(&b[v], bp + v * S::W, sizeof(V));
        for (std::size_t m = 0; m < S::MR; ++m) {
            const double a = ap[m];
            // FP order: one running sum per element, separate multiply and add.
            for (std::size_t v = 0; v < S::NV; ++v) acc[m][v] = acc[m][v] + a * b[v];
        }
        ap += S::MR;
        bp += S::NR;
    }
    for (std::size_t m = 0; m < S::MR; ++m) {
        for (std::size_t v = 0; v < S::NV; ++v) std::memcpy(c + m * ldc + v * S::W, &acc[m][v], sizeof(V));
    }
}

/// c (p x r) += a (p x q) * b (q x r), all row-major and contiguous, with each
/// element of c continuing its own running sum over k = 0 ... q-1 in increasing
/// order: bit-identical to the plain i-k-j loop. Blocks of k are taken in
/// increasing order and each register tile reloads the sums left in c by the
/// previous block, so no element is ever split into separate partial sums.
template <class S>
[[gnu::always_inline]] inline void gemm_accumulate(const double* a, const double* b, double* c, std::size_t p,
                                                   std::size_t q, std::size_t r) {
    constexpr std::size_t MR = S::MR, NR = S::NR, KC = S::KC, MC = S::MC, NC = S::NC;
    if (p == 0 || q == 0 || r == 0) return;
    const std::size_t kc_max = std::min(KC, q);
    const std::size_t nc_max = std::min(NC, (r + NR - 1) / NR * NR);
    const std::size_t mc_max = std::min(MC, (p + MR - 1) / MR * MR);
    // Packed panels: every element is written before it is read.
    const auto b_panel = std::make_unique_for_overwrite<double[]>(kc_max * nc_max);
    const auto a_block = std::make_unique_for_overwrite<double[]>(kc_max * mc_max);
    alignas(64) double edge[MR * NR];

    for (std::size_t jc = 0; jc < r; jc += NC) {
        const std::size_t nc = std::min(NC, r - jc);
        for (std::size_t pc = 0; pc < q; pc += KC) {  // FP order: k blocks in increasing order
            const std::size_t kc = std::min(KC, q - pc);
            // B(pc.., jc..) as slivers of NR columns, k-major, zero-padded on the right.
            for (std::size_t jr = 0; jr < nc; jr += NR) {
                const std::size_t nr = std::min(NR, nc - jr);
                double* dst = b_panel.get() + jr * kc;
                const double* src = b + pc * r + jc + jr;
                for (std::size_t k = 0; k < kc; ++k) {
                    std::size_t j = 0;
                    for (; j < nr; ++j) dst[k * NR + j] = src[k * r + j];
                    for (; j < NR; ++j) dst[k * NR + j] = 0.0;
                }
            }
            for (std::size_t ic = 0; ic < p; ic += MC) {
                const std::size_t mc = std::min(MC, p - ic);
                // A(ic.., pc..) as slivers of MR rows, k-major, zero-padded below.
                for (std::size_t ir = 0; ir < mc; ir += MR) {
                    const std::size_t mr = std::min(MR, mc - ir);
                    double* dst = a_block.get() + ir * kc;
                    const double* src = a + (ic + ir) * q + pc;
                    for (std::size_t k = 0; k < kc; ++k) {
                        std::size_t m = 0;
                        for (; m < mr; ++m) dst[k * MR + m] = src[m * q + k];
                        for (; m < MR; ++m) dst[k * MR + m] = 0.0;
                    }
                }
                for (std::size_t jr = 0; jr < nc; jr += NR) {
                    const std::size_t nr = std::min(NR, nc - jr);
                    const double* bp = b_panel.get() + jr * kc;
                    for (std::size_t ir = 0; ir < mc; ir += MR) {
                        const std::size_t mr = std::min(MR, mc - ir);
                        const double* ap = a_block.get() + ir * kc;
                        double* ct = c + (ic + ir) * r + jc + jr;
                        if (mr == MR && nr == NR) {
                            gemm_micro_tile<S>(kc, ap, bp, ct, r);
                            continue;
                        }
                        // A partial tile runs in a full-size copy; the padding
                        // rows and columns are computed and dropped.
                        for (std::size_t m = 0; m < MR; ++m) {
                            for (std::size_t j = 0; j < NR; ++j) {
                                edge[m * NR + j] = (m < mr && j < nr) ? ct[m * r + j] : 0.0;
                            }
                        }
                        gemm_micro_tile<S>(kc, ap, bp, edge, NR);
                        for (std::size_t m = 0; m < mr; ++m) {
                            for (std::size_t j = 0; j < nr; ++j) ct[m * r + j] = edge[m * NR + j];
                        }
                    }
                }
            }
        }
    }
}

/// c (p x r) += a (p x q) * b (q x r) on the given path (which the processor
/// must support), bit-identical on every path. Small or thin products take the
/// plain i-k-j loop, which is then faster than packing.
void matmul_accumulate(Isa isa, const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                       std::size_t r);

/// The largest element by the rule "best < x replaces best", so the first of
/// equal elements wins and a NaN never replaces; n >= 1. Same result on every path.
[[nodiscard]] double max_element(Isa isa, const double* x, std::size_t n) noexcept;
/// As max_element with the rule "x < best replaces best".
[[nodiscard]] double min_element(Isa isa, const double* x, std::size_t n) noexcept;

}  // namespace velmora::kernels
