// Python callables as library callables: the one place where a callback's
// result is checked on its way back into the core.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include "velmora/dense.hpp"

// A Vector returned by a callback is copied out of the Python object, never
// moved out of it. pybind11 moves when the result has no other reference, but
// such an object may be a view into a record that owns the value
// (OptimResult.x, a state of ODESolution.y): moving would empty the record.
template <>
struct pybind11::detail::move_if_unreferenced<velmora::Vector> : std::false_type {};

namespace velmora::bindings {

inline constexpr const char* kNoneIsNotAVector =
    "Unable to cast Python instance of type <class 'NoneType'> to C++ type '?' "
    "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)";

/// Wraps a callable whose result must be a Vector. pybind11 reports a None
/// result for a class held by value as a failed overload match, which would
/// reach the caller as a TypeError about its own arguments; it is a result
/// that does not convert, and is reported as one (RuntimeError). An empty
/// callable stays empty, so it still fails only when invoked.
template <class... Args>
[[nodiscard]] std::function<Vector(Args...)> vector_callback(std::function<Vector(Args...)> f) {
    if (!f) return f;
    return [f = std::move(f)](Args... args) -> Vector {
        try {
            return f(std::forward<Args>(args)...);
        } catch (const pybind11::reference_cast_error&) {
            throw pybind11::cast_error(kNoneIsNotAVector);
        }
    };
}

}  // namespace velmora::bindings
