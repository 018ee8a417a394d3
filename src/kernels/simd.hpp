// The SIMD vocabulary of the kernels: GCC/clang vectors of W doubles, their
// loads and stores, the two register-tile steps (a separate multiply and add,
// or one fused multiply-add), and aligned scratch. Compiled once per
// instruction set with the kernels that use it (dispatch.cpp).
//
// Same bits on every path: vectors only group independent elements, and
// -ffp-contract=off keeps a*b+c from being fused; only FusedMulAdd fuses.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "numerics/fma.hpp"

/// Unrolls the next loop completely (its trip count is a small constant), so
/// that register tiles stay in registers and lanes become one vector operation.
#define VELMORA_UNROLL _Pragma("GCC unroll 32")
namespace velmora::kernels {

/// W doubles as one GCC/clang vector; where the target's registers are
/// narrower, the compiler splits it. The helpers take vectors by reference,
/// so no vector crosses a call ABI.
template <std::size_t W>
struct Lanes;
template <>
struct Lanes<2> {
    using type = double __attribute__((vector_size(16)));
};
template <>
struct Lanes<4> {
    using type = double __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
    using type = double __attribute__((vector_size(64)));
};
template <std::size_t W>
using Vec = typename Lanes<W>::type;

template <class V>
inline constexpr std::size_t lanes_of = sizeof(V) / sizeof(double);

template <class V>
[[gnu::always_inline]] inline void load(V& v, const double* p) {
    std::memcpy(&v, p, sizeof(V));
}
template <class V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof(V));
}

/// The two register-tile steps. MulAdd: acc := acc + a * b, two roundings
/// (the matrix product). FusedMulAdd: acc := fma(a, b, acc), one rounding
/// (elimination and substitution).
struct MulAdd {
    template <class V>
    [[gnu::always_inline]] static void step(V& acc, double a, const V& b) {
        acc = acc + a * b;
    }
};
struct FusedMulAdd {
    template <class V>
    [[gnu::always_inline]] static void step(V& acc, double a, const V& b) {
        step(acc, a, b, std::make_index_sequence<lanes_of<V>>{});
    }
    // One vector built from its lanes: GCC and clang both turn this into one
    // vector fused multiply-add where the target has one (a loop over the
    // lanes stays scalar with GCC).
    template <class V, std::size_t... L>
    [[gnu::always_inline]] static void step(V& acc, double a, const V& b, std::index_sequence<L...>) {
        acc = V{math::fma(a, b[L], acc[L])...};
    }
};

/// Scratch of n doubles starting on a cache line (a vector load never splits
/// across two lines), uninitialised.
class Scratch {
public:
    Scratch() = default;
    /// Nothing is allocated for n = 0.
    explicit Scratch(std::size_t n) {
        if (n == 0) return;
        storage_ = std::make_unique_for_overwrite<double[]>(n + 8);
        void* p = storage_.get();
        std::size_t space = (n + 8) * sizeof(double);
        data_ = static_cast<double*>(std::align(64, n * sizeof(double), p, space));
    }
    double* get() const noexcept { return data_; }

private:
    std::unique_ptr<double[]> storage_;
    double* data_ = nullptr;
};

}  // namespace velmora::kernels
