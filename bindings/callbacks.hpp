// Python callables as library callables: the one place where a callback's
// arguments go out to Python and its result is checked on its way back into
// the core.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include "fast_paths.hpp"
#include "velmora/dense.hpp"

#if VELMORA_FAST_PATHS
#include "slots.hpp"
#endif

// A Vector returned by a callback is copied out of the Python object, never
// moved out of it. pybind11 moves when the result has no other reference, but
// such an object may be a view into a record that owns the value
// (OptimResult.x, a state of ODESolution.y): moving would empty the record.
// pybind11 offers no other hook for this, so it holds in every build.
template <>
struct pybind11::detail::move_if_unreferenced<velmora::Vector> : std::false_type {};

namespace velmora::bindings {

inline constexpr const char* kNoneIsNotAVector =
    "Unable to cast Python instance of type <class 'NoneType'> to C++ type '?' "
    "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)";

/// f, with a result that must be a Vector checked. pybind11 reports a None
/// result for a class held by value as a failed overload match, which would
/// reach the caller as a TypeError about its own arguments; it is a result
/// that does not convert, and is reported as one (RuntimeError). An empty
/// callable stays empty, so it still fails only when invoked.
template <class R, class... A>
[[nodiscard]] std::function<R(A...)> with_checked_result(std::function<R(A...)> f) {
    if constexpr (std::is_same_v<R, Vector>) {
        if (!f) return f;
        return [f = std::move(f)](A... args) -> Vector {
            try {
                return f(std::forward<A>(args)...);
            } catch (const pybind11::reference_cast_error&) {
                throw pybind11::cast_error(kNoneIsNotAVector);
            }
        };
    } else {
        return f;
    }
}

#if VELMORA_FAST_PATHS

// ------------------------------------------------ the direct call path
//
// pybind11 calls a Python callable held in a std::function by building an
// argument tuple and converting each argument and the result through its type
// registry: for a callback on a 3-vector that bookkeeping costs several times
// the callee's own work. Direct<R(A...)> makes the same call directly: one
// vectorcall, a new float for a double, a Vector argument as a Python Vector
// holding a copy of the value, and the result converted as pybind11 converts
// it (the common case read straight from the object, every other case through
// pybind11's own cast, with its conversions and its errors).
namespace direct {

/// The Python callable inside a std::function made by pybind11's conversion,
/// or nullptr for an empty function or one that holds a C++ function.
template <class R, class... A>
[[nodiscard]] PyObject* python_callable(const std::function<R(A...)>& f) {
    using Wrapped = pybind11::detail::type_caster_std_function_specializations::func_wrapper<R, A...>;
    const auto* wrapped = f.template target<Wrapped>();
    return wrapped == nullptr ? nullptr : wrapped->hfunc.f.ptr();
}

/// One argument of a call, as a Python object.
template <class T>
class Argument;

/// A double: a new float for each call.
template <>
class Argument<double> {
public:
    [[nodiscard]] pybind11::object operator()(double x, const slots::TypeInfo* /*vector_class*/) const {
        auto object = pybind11::reinterpret_steal<pybind11::object>(PyFloat_FromDouble(x));
        if (!object) throw pybind11::error_already_set();
        return object;
    }
};

/// A Vector: a Python Vector that holds a copy of the library's value. The
/// object made for one call is used again for the next once nothing refers to
/// it any more (no reference but this one, no weak reference): the callee can
/// then no more tell it from a new object than it could tell two new objects at
/// one address apart, and it gets its copy of the value all the same, written
/// over whatever it did to the object last time. That saves allocating,
/// registering and releasing an object per call.
template <>
class Argument<Vector> {
public:
    Argument() = default;
    // A copy starts without an object: two callables never share one.
    Argument(const Argument& /*other*/) {}
    Argument& operator=(const Argument& /*other*/) { return *this; }

    [[nodiscard]] pybind11::object operator()(const Vector& value, const slots::TypeInfo* vector_class) {
        if (object_ && unreachable_elsewhere(object_.ptr())) {
            if (Vector* held = slots::same_class_value<Vector>(object_.ptr(), vector_class)) {
                *held = value;  // may reallocate: safe only because nothing else can read it
                return object_;
            }
        }
        object_ = pybind11::reinterpret_steal<pybind11::object>(slots::adopt(Vector(value), vector_class));
        return object_;
    }

private:
    // Whether no other code can reach obj: this is the only reference and
    // there is no weak one. Then no other thread can be reading its value
    // either (a call that reads an object, with the interpreter lock released
    // or not, holds a reference to it). Free-threaded CPython cannot tell this
    // from the count, which other threads change without a lock, so there every
    // call gets a new object.
    static bool unreachable_elsewhere(PyObject* obj) noexcept {
#ifdef Py_GIL_DISABLED
        (void)obj;
        return false;
#else
        return Py_REFCNT(obj) == 1 && !may_have_weak_references(obj);
#endif
    }

    // Whether the instance's weak reference list, where its type keeps one, is
    // not empty; true for a type that keeps none where it can be read.
    static bool may_have_weak_references(PyObject* obj) noexcept {
        const Py_ssize_t offset = Py_TYPE(obj)->tp_weaklistoffset;
        return offset <= 0 || *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj) + offset) != nullptr;
    }

    pybind11::object object_;
};

/// A double result: a float as it is, anything else through pybind11's cast.
[[nodiscard]] inline double result(pybind11::object value, std::type_identity<double> /*type*/,
                                   const slots::TypeInfo* /*vector_class*/) {
    if (PyFloat_CheckExact(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
    return std::move(value).cast<double>();
}

/// A Vector result, copied out of the Python object (see the top of this file).
[[nodiscard]] inline Vector result(pybind11::object value, std::type_identity<Vector> /*type*/,
                                   const slots::TypeInfo* vector_class) {
    if (const Vector* held = slots::same_class_value<Vector>(value.ptr(), vector_class)) return *held;
    return std::move(value).cast<Vector>();
}

/// The Python callable of a std::function<R(A...)>, called directly.
template <class R, class... A>
class Call {
public:
    explicit Call(PyObject* callable)
        : callable_(pybind11::reinterpret_borrow<pybind11::object>(callable)),
          vector_class_(slots::registered<Vector>()) {}

    R operator()(A... args) { return call(std::index_sequence_for<A...>(), args...); }

private:
    template <std::size_t... I>
    R call(std::index_sequence<I...> /*indices*/, const std::remove_cvref_t<A>&... args) {
        // The argument objects live until the call has returned.
        const std::array<pybind11::object, sizeof...(A)> objects{std::get<I>(arguments_)(args, vector_class_)...};
        PyObject* argv[] = {nullptr, objects[I].ptr()...};
        PyObject* value =
            PyObject_Vectorcall(callable_.ptr(), argv + 1, sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        if (value == nullptr) throw pybind11::error_already_set();
        return result(pybind11::reinterpret_steal<pybind11::object>(value), std::type_identity<R>(), vector_class_);
    }

    pybind11::object callable_;
    const slots::TypeInfo* vector_class_;
    std::tuple<Argument<std::remove_cvref_t<A>>...> arguments_;
};

}  // namespace direct

#endif  // VELMORA_FAST_PATHS

/// f as the library calls it, its result checked by with_checked_result. A
/// Python callable is called through the direct path where the build has it;
/// otherwise, and for any other function, f is called as pybind11 made it.
template <class R, class... A>
[[nodiscard]] std::function<R(A...)> direct_call(std::function<R(A...)> f) {
#if VELMORA_FAST_PATHS
    if (PyObject* callable = direct::python_callable(f)) {
        return with_checked_result(std::function<R(A...)>(direct::Call<R, A...>(callable)));
    }
#endif
    return with_checked_result(std::move(f));
}

}  // namespace velmora::bindings
