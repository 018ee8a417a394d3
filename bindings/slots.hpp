// The tools of the direct type slots for the busiest special methods of
// Vector and Matrix (dense_slots.cpp) and of the direct callback path.
//
// The special methods (__add__, __getitem__, __init__, ...) are registered as
// ordinary methods. CPython reaches such methods from `a + b`, `v[i]` or
// `Vector(xs)` through its generic slot functions, which look the method up
// and bind it on every call, and pybind11 then resolves the overload, converts
// each argument through its type registry and returns the result through the
// same registry. On a 3-vector that bookkeeping costs several times the work.
// The slots take the common case (objects of exactly the registered class,
// floats exactly float, indices exactly int) straight to the library and
// build results as pybind11 builds them. Every other case goes to the
// registered method, as CPython's generic slot would, so results, errors and
// messages are those of the methods.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include <pybind11/pybind11.h>

#include "fast_paths.hpp"
#include "gil.hpp"

namespace velmora::bindings::slots {

namespace py = pybind11;
namespace pyd = pybind11::detail;

using TypeInfo = pyd::type_info;

/// The record of T's registered Python class; throws std::logic_error before
/// the class is registered.
template <class T>
[[nodiscard]] const TypeInfo* registered() {
    const TypeInfo* info = pyd::get_type_info(typeid(T));
    if (info == nullptr) throw std::logic_error("class used before it was registered");
    return info;
}

/// The record of obj's class when that class is exactly the registered Python
/// class of T (not a subclass), with T held the default way in the instance
/// itself; nullptr otherwise.
template <class T>
[[nodiscard]] const pyd::type_info* exact_class(PyObject* obj) {
    const pyd::type_info* tinfo = pyd::get_type_info(Py_TYPE(obj));
    if (tinfo == nullptr || tinfo->type != Py_TYPE(obj) || *tinfo->cpptype != typeid(T) ||
        tinfo->holder_enum_v != pyd::holder_enum_t::std_unique_ptr ||
        !reinterpret_cast<pyd::instance*>(obj)->simple_layout) {
        return nullptr;
    }
    return tinfo;
}

/// The value of obj when obj is an initialised instance of exactly the
/// registered Python class of T; nullptr otherwise. Sets tinfo to the class's
/// record.
template <class T>
[[nodiscard]] T* exact_value(PyObject* obj, const pyd::type_info*& tinfo) {
    tinfo = exact_class<T>(obj);
    if (tinfo == nullptr) return nullptr;
    const pyd::value_and_holder vh = reinterpret_cast<pyd::instance*>(obj)->get_value_and_holder();
    return vh.holder_constructed() ? vh.value_ptr<T>() : nullptr;
}

/// The value of obj when obj has the same exact class as a value already
/// found by exact_value<T>; nullptr otherwise.
template <class T>
[[nodiscard]] T* same_class_value(PyObject* obj, const pyd::type_info* tinfo) {
    if (Py_TYPE(obj) != tinfo->type) return nullptr;
    const pyd::value_and_holder vh = reinterpret_cast<pyd::instance*>(obj)->get_value_and_holder();
    return vh.holder_constructed() ? vh.value_ptr<T>() : nullptr;
}

/// Gives an allocated instance of the class recorded in tinfo its value, in
/// the state pybind11 leaves an instance after a bound constructor or a
/// returned value: value moved into its own heap object, instance registered,
/// default holder constructed.
template <class T>
void install_value(pyd::instance* inst, T&& value, const pyd::type_info* tinfo) {
    auto owned = std::make_unique<T>(std::move(value));
    pyd::value_and_holder vh = inst->get_value_and_holder();
    pyd::register_instance(inst, owned.get(), tinfo);
    vh.value_ptr() = owned.get();
    inst->owned = true;
    vh.set_instance_registered();
    new (std::addressof(vh.holder<std::unique_ptr<T>>())) std::unique_ptr<T>(std::move(owned));
    vh.set_holder_constructed();
}

/// A new Python object of the class recorded in tinfo that owns value.
template <class T>
[[nodiscard]] PyObject* adopt(T&& value, const pyd::type_info* tinfo) {
    PyObject* obj = tinfo->type->tp_alloc(tinfo->type, 0);
    if (obj == nullptr) throw py::error_already_set();
    auto object = py::reinterpret_steal<py::object>(obj);  // released if the value cannot be installed
    auto* inst = reinterpret_cast<pyd::instance*>(obj);
    inst->allocate_layout();
    install_value(inst, std::move(value), tinfo);
    return object.release().ptr();
}

/// Runs body(); a C++ exception becomes the Python error pybind11's dispatcher
/// would set for it, and failure is returned as `failed`.
template <class R, class Body>
[[nodiscard]] R or_python_error(R failed, Body body) noexcept {
    try {
        return body();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (...) {
        pyd::try_translate_exceptions();
    }
    return failed;
}

/// The Python object for compute(), or nullptr with the Python error set that
/// pybind11's dispatcher would raise for the same C++ exception. compute runs
/// without the interpreter lock when its work is large enough (gil.hpp); the
/// object is made with the lock held.
template <class Compute>
[[nodiscard]] PyObject* result_or_error(const pyd::type_info* tinfo, std::size_t work, Compute compute) noexcept {
    return or_python_error<PyObject*>(nullptr, [&] { return adopt(gil::unlocked_for(work, compute), tinfo); });
}

/// The value of an exact non-negative int that fits a size, as pybind11
/// converts an index; false for anything else (left to the method).
[[nodiscard]] inline bool exact_index(PyObject* obj, std::size_t& index) {
    if (!PyLong_CheckExact(obj)) return false;
    index = PyLong_AsSize_t(obj);
    if (index == static_cast<std::size_t>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

/// type(self).<name>(self, *args), or NotImplemented when the class has no such
/// method: the call CPython's generic slot makes.
[[nodiscard]] inline PyObject* call_class_method(PyObject* self, const char* name, PyObject* other) {
    PyObject* method = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), name);
    if (method == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
        PyErr_Clear();
        Py_RETURN_NOTIMPLEMENTED;
    }
    PyObject* args[] = {self, other};
    PyObject* result = PyObject_Vectorcall(method, args, other == nullptr ? 1 : 2, nullptr);
    Py_DECREF(method);
    return result;
}

/// The rest of CPython's generic binary slot, for operands the fast path does
/// not take: the left operand's method when its class uses this slot, then the
/// right operand's reflected method (rname, or nullptr for none) when its class
/// does. `slot` is this slot function and `member` its place in the table.
[[nodiscard]] inline PyObject* binary_fallback(PyObject* self, PyObject* other, const char* name, const char* rname,
                                               binaryfunc PyNumberMethods::* member, binaryfunc slot) {
    const auto uses_slot = [&](PyObject* obj) {
        const PyNumberMethods* table = Py_TYPE(obj)->tp_as_number;
        return table != nullptr && table->*member == slot;
    };
    const bool try_other = Py_TYPE(self) != Py_TYPE(other) && rname != nullptr && uses_slot(other);
    if (uses_slot(self)) {
        PyObject* result = call_class_method(self, name, other);
        if (result != Py_NotImplemented || Py_TYPE(other) == Py_TYPE(self)) return result;
        Py_DECREF(result);
    }
    if (try_other) return call_class_method(other, rname, self);
    Py_RETURN_NOTIMPLEMENTED;
}

/// The Python float value of obj when obj is exactly a float.
[[nodiscard]] inline bool exact_float(PyObject* obj, double& value) {
    if (!PyFloat_CheckExact(obj)) return false;
    value = PyFloat_AS_DOUBLE(obj);
    return true;
}

/// self.__init__(*args, **kwargs), which must return None: the call CPython's
/// generic initialisation slot makes.
[[nodiscard]] inline int call_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* init = PyObject_GetAttrString(self, "__init__");
    if (init == nullptr) return -1;
    PyObject* result = PyObject_Call(init, args, kwargs);
    Py_DECREF(init);
    if (result == nullptr) return -1;
    const bool is_none = result == Py_None;
    if (!is_none)
        PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'", Py_TYPE(result)->tp_name);
    Py_DECREF(result);
    return is_none ? 0 : -1;
}

/// len(self) through type(self).__len__: the call CPython's generic length
/// slot makes, with its checks of the result.
[[nodiscard]] inline Py_ssize_t call_len(PyObject* self) {
    PyObject* result = call_class_method(self, "__len__", nullptr);
    if (result == nullptr) return -1;
    PyObject* index = PyNumber_Index(result);
    Py_DECREF(result);
    if (index == nullptr) return -1;
    if (PyNumber_AsSsize_t(index, nullptr) < 0) {  // clipped, never an error
        Py_DECREF(index);
        PyErr_SetString(PyExc_ValueError, "__len__() should return >= 0");
        return -1;
    }
    const Py_ssize_t n = PyNumber_AsSsize_t(index, PyExc_OverflowError);
    Py_DECREF(index);
    return n;
}

/// Installs a slot function in a registered class, after its methods: setting
/// a special method makes CPython install its generic slot, which this replaces.
template <class Table, class Slot>
void install(py::handle cls, Table* PyTypeObject::* table, Slot Table::* member, Slot slot) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    type->*table->*member = slot;
    PyType_Modified(type);
}

template <class Slot>
void install(py::handle cls, Slot PyNumberMethods::* member, Slot slot) {
    install(cls, &PyTypeObject::tp_as_number, member, slot);
}

}  // namespace velmora::bindings::slots
