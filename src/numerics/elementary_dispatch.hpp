// The two copies of a correctly rounded function, as pow has them: one whose
// error-free products use the fused multiply-add, one without (same bits,
// since a product's rounded value and exact error do not depend on how they
// are computed), chosen like the kernels' path (VELMORA_ISA=baseline selects
// the portable copy). Also the public scalar and array entry points, which run
// in the IEEE default environment.
#pragma once

#include <cstddef>

#include "numerics/fpenv.hpp"
#include "platform/cpu.hpp"

// name##_any<kFma>(double) and name##_array<kFma>(x, out, n) must be defined
// before the macro is used; VELMORA_ELEMENTWISE(name) defines the plain loop.
// A function without an array form of its own (sinh, cosh, tanh) leaves its
// name##_fma_n unused.
#define VELMORA_ELEMENTWISE(name)                                            \
    template <bool kFma>                                                     \
    void name##_array(const double* x, double* out, std::size_t n) {         \
        for (std::size_t i = 0; i < n; ++i) out[i] = name##_any<kFma>(x[i]); \
    }

#if VELMORA_BASELINE_FMA
#define VELMORA_FMA_COPY(name)                                  \
    double name##_fma(double x) { return name##_any<true>(x); } \
    [[maybe_unused]] void name##_fma_n(const double* x, double* out, std::size_t n) { name##_array<true>(x, out, n); }
#define VELMORA_USE_FMA() true
#elif VELMORA_X86_DISPATCH
#define VELMORA_FMA_COPY(name)                                                                                 \
    [[gnu::target("avx2,fma")]] double name##_fma(double x) { return name##_any<true>(x); }                    \
    [[gnu::target("avx2,fma"), maybe_unused]] void name##_fma_n(const double* x, double* out, std::size_t n) { \
        name##_array<true>(x, out, n);                                                                         \
    }
// Read once when the library loads (best_isa() is fixed for the process), so
// that a scalar call pays a load, not a call.
namespace velmora::math::dispatch {
inline const bool kUseFma = cpu::best_isa() >= cpu::Isa::avx2;
}  // namespace velmora::math::dispatch
#define VELMORA_USE_FMA() (::velmora::math::dispatch::kUseFma)
#else
#define VELMORA_FMA_COPY(name)                                   \
    double name##_fma(double x) { return name##_any<false>(x); } \
    [[maybe_unused]] void name##_fma_n(const double* x, double* out, std::size_t n) { name##_array<false>(x, out, n); }
#define VELMORA_USE_FMA() false
#endif

// A third copy of an array form written for the vectorizer (exp's and log's
// first pass), for processors with AVX-512: the same operations on each
// element, eight at a time, hence the same bits. Chosen where the kernels
// would take their AVX-512 path (VELMORA_ISA=avx2 or baseline pins the others).
#if VELMORA_X86_DISPATCH
// GCC's generic tuning would keep to 256-bit vectors even there.
#if defined(__clang__)
#define VELMORA_WIDE_TARGET "avx512f,avx512vl,avx512dq,avx2,fma"
#else
#define VELMORA_WIDE_TARGET "avx512f,avx512vl,avx512dq,avx2,fma,prefer-vector-width=512"
#endif
#define VELMORA_WIDE_COPY(name)                                                                            \
    [[gnu::target(VELMORA_WIDE_TARGET)]] void name##_wide_n(const double* x, double* out, std::size_t n) { \
        name##_array<true>(x, out, n);                                                                     \
    }
namespace velmora::math::dispatch {
inline const bool kUseWide = cpu::best_isa() >= cpu::Isa::avx512;
}  // namespace velmora::math::dispatch
#define VELMORA_WIDE_DISPATCH(name)            \
    if (::velmora::math::dispatch::kUseWide) { \
        name##_wide_n(x, out, n);              \
        return;                                \
    }
#else
#define VELMORA_WIDE_COPY(name)
#define VELMORA_WIDE_DISPATCH(name)
#endif

// Inside namespace velmora::math, after an anonymous namespace holding
// VELMORA_FMA_COPY(name): the public double name(double) and its array form
// on the calling thread, serial::name. VELMORA_WIDE_ENTRY(name) is the same
// with the AVX-512 copy of VELMORA_WIDE_COPY(name) for the array form.
#define VELMORA_SCALAR_ENTRY(name)                   \
    double name(double x) noexcept {                 \
        const fpenv::DefaultEnvironment fp_env;      \
        if (VELMORA_USE_FMA()) return name##_fma(x); \
        return name##_any<false>(x);                 \
    }
#define VELMORA_ARRAY_ENTRY(name, wider)                                      \
    void serial::name(const double* x, double* out, std::size_t n) noexcept { \
        const fpenv::DefaultEnvironment fp_env;                               \
        wider if (VELMORA_USE_FMA()) {                                        \
            name##_fma_n(x, out, n);                                          \
            return;                                                           \
        }                                                                     \
        name##_array<false>(x, out, n);                                       \
    }
#define VELMORA_ELEMENTARY_ENTRY(name) VELMORA_SCALAR_ENTRY(name) VELMORA_ARRAY_ENTRY(name, )
#define VELMORA_WIDE_ENTRY(name) VELMORA_SCALAR_ENTRY(name) VELMORA_ARRAY_ENTRY(name, VELMORA_WIDE_DISPATCH(name))
