// Python callables as library callables: the one place where a callback's
// result is checked on its way back into the core.
#pragma once

#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include "slots.hpp"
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

// ------------------------------------------------ the direct call path
//
// pybind11 calls a Python callable held in a std::function by building an
// argument tuple and converting each argument and the result through its type
// registry: for a callback on a 3-vector that bookkeeping costs several times
// the callee's own work. The callables below make the same call directly: one
// vectorcall, a new float for a double, a Vector argument as a Python Vector
// holding a copy of the value, and the result converted as pybind11 converts
// it (the common case read straight from the object, every other case through
// pybind11's own cast, with its conversions and its errors).

/// The Python callable inside a std::function made by pybind11's conversion,
/// or nullptr for an empty function or one that holds a C++ function.
template <class R, class... A>
[[nodiscard]] PyObject* python_callable(const std::function<R(A...)>& f) {
    using Wrapped = pybind11::detail::type_caster_std_function_specializations::func_wrapper<R, A...>;
    const auto* wrapped = f.template target<Wrapped>();
    return wrapped == nullptr ? nullptr : wrapped->hfunc.f.ptr();
}

/// The Vector argument of a callback: a Python Vector that holds a copy of the
/// library's value. The object made for one call is used again for the next
/// once nothing refers to it any more (no reference but this one, no weak
/// reference): the callee can then no more tell it from a new object than it
/// could tell two new objects at one address apart, and it gets its copy of the
/// value all the same, written over whatever it did to the object last time.
/// That saves allocating, registering and releasing an object per call.
class VectorArgument {
public:
    VectorArgument() = default;
    // A copy starts without an object: two callables never share one.
    VectorArgument(const VectorArgument& /*other*/) {}
    VectorArgument& operator=(const VectorArgument& /*other*/) { return *this; }

    /// The argument for one call (a borrowed reference, valid until the next).
    [[nodiscard]] PyObject* hold(const Vector& value) {
        if (object_ && Py_REFCNT(object_.ptr()) == 1 &&
            reinterpret_cast<pybind11::detail::instance*>(object_.ptr())->weakrefs == nullptr) {
            if (Vector* held = slots::same_class_value<Vector>(object_.ptr(), vector_class_)) {
                *held = value;
                return object_.ptr();
            }
        }
        if (vector_class_ == nullptr) vector_class_ = pybind11::detail::get_type_info(typeid(Vector));
        object_ = pybind11::reinterpret_steal<pybind11::object>(slots::adopt(Vector(value), vector_class_));
        return object_.ptr();
    }

    /// The registered class of Vector, once an argument has been made.
    [[nodiscard]] const pybind11::detail::type_info* vector_class() const noexcept { return vector_class_; }

private:
    pybind11::object object_;
    const pybind11::detail::type_info* vector_class_ = nullptr;
};

/// A Vector result, copied out of the Python object (see the top of this file).
[[nodiscard]] inline Vector vector_result(pybind11::object result,
                                         const pybind11::detail::type_info* vector_class) {
    if (vector_class != nullptr) {
        if (const Vector* value = slots::same_class_value<Vector>(result.ptr(), vector_class)) return *value;
    }
    return std::move(result).cast<Vector>();
}

/// A double result: a float as it is, anything else through pybind11's cast.
[[nodiscard]] inline double double_result(pybind11::object result) {
    if (PyFloat_CheckExact(result.ptr())) return PyFloat_AS_DOUBLE(result.ptr());
    return std::move(result).cast<double>();
}

/// VectorField f, calling its Python callable directly. Results that are not
/// Vectors are reported as vector_callback reports them.
[[nodiscard]] inline VectorField direct_vector_field(VectorField f) {
    PyObject* fn = python_callable(f);
    if (fn == nullptr) return vector_callback(std::move(f));
    return vector_callback(VectorField(
        [callable = pybind11::reinterpret_borrow<pybind11::object>(fn), arg = VectorArgument()](
            double t, const Vector& y) mutable -> Vector {
            PyObject* time = PyFloat_FromDouble(t);
            if (time == nullptr) throw pybind11::error_already_set();
            const auto time_owner = pybind11::reinterpret_steal<pybind11::object>(time);
            PyObject* args[3] = {nullptr, time, arg.hold(y)};
            PyObject* result =
                PyObject_Vectorcall(callable.ptr(), args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
            if (result == nullptr) throw pybind11::error_already_set();
            return vector_result(pybind11::reinterpret_steal<pybind11::object>(result), arg.vector_class());
        }));
}

/// GradientFunction f, calling its Python callable directly, reported as
/// vector_callback reports it.
[[nodiscard]] inline GradientFunction direct_gradient(GradientFunction f) {
    PyObject* fn = python_callable(f);
    if (fn == nullptr) return vector_callback(std::move(f));
    return vector_callback(GradientFunction(
        [callable = pybind11::reinterpret_borrow<pybind11::object>(fn), arg = VectorArgument()](
            const Vector& x) mutable -> Vector {
            PyObject* args[2] = {nullptr, arg.hold(x)};
            PyObject* result =
                PyObject_Vectorcall(callable.ptr(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
            if (result == nullptr) throw pybind11::error_already_set();
            return vector_result(pybind11::reinterpret_steal<pybind11::object>(result), arg.vector_class());
        }));
}

/// ObjectiveFunction f, calling its Python callable directly.
[[nodiscard]] inline ObjectiveFunction direct_objective(ObjectiveFunction f) {
    PyObject* fn = python_callable(f);
    if (fn == nullptr) return f;
    return [callable = pybind11::reinterpret_borrow<pybind11::object>(fn), arg = VectorArgument()](
               const Vector& x) mutable -> double {
        PyObject* args[2] = {nullptr, arg.hold(x)};
        PyObject* result = PyObject_Vectorcall(callable.ptr(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        if (result == nullptr) throw pybind11::error_already_set();
        return double_result(pybind11::reinterpret_steal<pybind11::object>(result));
    };
}

}  // namespace velmora::bindings
