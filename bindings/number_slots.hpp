// Direct number slots for the arithmetic operators of Vector and Matrix.
//
// The operators are registered as ordinary methods (__add__, __mul__, ...).
// CPython reaches such methods from `a + b` through its generic slot
// functions, which look the method up and bind it on every call, and pybind11
// then resolves the overload, converts each argument through its type
// registry and returns the result through the same registry. On a 3-vector
// that bookkeeping costs several times the arithmetic. The slots below take
// the common case (operands of exactly the registered class, floats exactly
// float) straight to the library operation and build the result object as
// pybind11 builds a returned value. Every other case goes to the registered
// method, as CPython's generic slot would, so results, errors and messages are
// those of the methods.
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

#include <pybind11/pybind11.h>

namespace velmora::bindings::number_slots {

namespace py = pybind11;
namespace pyd = pybind11::detail;

/// The value of obj when obj is an initialised instance of exactly the
/// registered Python class of T (not a subclass) held the default way;
/// nullptr otherwise. Sets tinfo to the class's record.
template <class T>
[[nodiscard]] T* exact_value(PyObject* obj, const pyd::type_info*& tinfo) {
    tinfo = pyd::get_type_info(Py_TYPE(obj));
    if (tinfo == nullptr || tinfo->type != Py_TYPE(obj) || *tinfo->cpptype != typeid(T) ||
        tinfo->holder_enum_v != pyd::holder_enum_t::std_unique_ptr) {
        return nullptr;
    }
    auto* inst = reinterpret_cast<pyd::instance*>(obj);
    if (!inst->simple_layout) return nullptr;
    const pyd::value_and_holder vh = inst->get_value_and_holder();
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

/// A new Python object of the class recorded in tinfo that owns value, in the
/// state pybind11 gives a value returned by a bound function: value moved
/// into its own heap object, instance registered, default holder constructed.
template <class T>
[[nodiscard]] PyObject* adopt(T&& value, const pyd::type_info* tinfo) {
    auto owned = std::make_unique<T>(std::move(value));
    PyObject* obj = tinfo->type->tp_alloc(tinfo->type, 0);
    if (obj == nullptr) throw py::error_already_set();
    auto object = py::reinterpret_steal<py::object>(obj);  // released on failure below
    auto* inst = reinterpret_cast<pyd::instance*>(obj);
    inst->allocate_layout();
    pyd::value_and_holder vh = inst->get_value_and_holder();
    pyd::register_instance(inst, owned.get(), tinfo);
    vh.value_ptr() = owned.get();
    inst->owned = true;
    vh.set_instance_registered();
    new (std::addressof(vh.holder<std::unique_ptr<T>>())) std::unique_ptr<T>(std::move(owned));
    vh.set_holder_constructed();
    return object.release().ptr();
}

/// The Python object for compute(), or nullptr with the Python error set that
/// pybind11's dispatcher would raise for the same C++ exception.
template <class Compute>
[[nodiscard]] PyObject* result_or_error(const pyd::type_info* tinfo, Compute compute) noexcept {
    try {
        return adopt(compute(), tinfo);
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (...) {
        pyd::try_translate_exceptions();
    }
    return nullptr;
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
[[nodiscard]] inline PyObject* binary_fallback(PyObject* self, PyObject* other, const char* name,
                                               const char* rname, binaryfunc PyNumberMethods::*member,
                                               binaryfunc slot) {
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

/// Installs a slot function in a registered class, after its methods: setting
/// a dunder method makes CPython install its generic slot, which this replaces.
template <class Slot>
void install(py::handle cls, Slot PyNumberMethods::*member, Slot slot) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    type->tp_as_number->*member = slot;
    PyType_Modified(type);
}

}  // namespace velmora::bindings::number_slots
