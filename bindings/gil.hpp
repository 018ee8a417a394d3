// When a call lets other Python threads run: the core's work on library values
// runs without the interpreter lock once it is large enough to pay for
// handing the lock over and taking it back.
//
// What runs unlocked touches no Python object: arguments have been converted
// (library objects are read in place, their Python objects kept alive by the
// caller's references for the whole call), and results go back to Python
// after the lock is taken again. Another thread may write elements of an
// argument meanwhile (v[i] = x, m[i, j] = x); no Python operation frees,
// moves or resizes a library object's storage while Python code can still
// reach it, so the call then sees either value of that element, as NumPy's
// calls do. docs/scaling.md lists what each kind of object guarantees.
#pragma once

#include <cstddef>
#include <limits>
#include <utility>

#include <pybind11/pybind11.h>

#include "velmora/dense.hpp"

namespace velmora::bindings::gil {

/// The work, in elements read or written or multiply-adds, from which a call
/// runs without the lock. Handing the lock over and taking it back costs 460
/// instructions when no other thread waits for it (CPython 3.11, pybind11 3.1;
/// counted with valgrind --tool=callgrind, which runs the AVX2 kernels, on the
/// 2-core Intel Xeon with AVX-512 of the CI machine; about 50 ns there). The
/// cheapest work, Vector.max, costs 0.9 instructions per element, the
/// elementwise sum 1.5 and the product about 1 per multiply-add: from 2^16
/// the lock costs a call less than 1 %, and smaller calls keep it and pay
/// nothing but this comparison.
inline constexpr std::size_t kMinWorkWithoutLock = std::size_t{1} << 16;

/// a * b, or the largest size where the product does not fit.
[[nodiscard]] constexpr std::size_t work(std::size_t a, std::size_t b) noexcept {
    std::size_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::size_t>::max() : product;
}

[[nodiscard]] constexpr std::size_t work(std::size_t a, std::size_t b, std::size_t c) noexcept {
    return work(work(a, b), c);
}

// ------------------------------------------------ the work of a call

[[nodiscard]] inline std::size_t elements(const Vector& v) noexcept { return v.size(); }
[[nodiscard]] inline std::size_t elements(const Matrix& m) noexcept { return m.element_count(); }

/// a @ b: a multiply-add per term of each element, and each element written.
[[nodiscard]] inline std::size_t product_work(const Matrix& a, const Matrix& b) noexcept {
    return work(a.rows(), b.cols(), a.cols() + 1);
}

// ------------------------------------------------ running it

/// compute(), run without the lock when amount reaches kMinWorkWithoutLock.
/// The lock is held again before compute's result or exception leaves.
template <class Compute>
decltype(auto) unlocked_for(std::size_t amount, Compute&& compute) {
    if (amount < kMinWorkWithoutLock) return std::forward<Compute>(compute)();
    const pybind11::gil_scoped_release unlocked;
    return std::forward<Compute>(compute)();
}

}  // namespace velmora::bindings::gil
