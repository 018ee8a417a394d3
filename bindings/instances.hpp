// How Python makes instances of the module's classes, and what it may do with
// them, made safe for every way in: each class is guarded where it is
// registered, in every build.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <typeinfo>

#include <pybind11/pybind11.h>

#include "fast_paths.hpp"

namespace velmora::bindings::instances {

/// Python can make an instance of a bound class without running __init__:
/// Vector.__new__(Vector), or a subclass whose __init__ keeps self and skips
/// the base's. pybind11 allocates the C++ value of such an instance on its
/// first use, uninitialised, and every method would then read garbage (a
/// Matrix with a random shape indexing random memory). The class's first-use
/// allocation holds a default-constructed value instead, so such an instance
/// is an empty one. The defaults own no memory, so pybind11 releasing the
/// storage without running the destructor loses nothing. pybind11 has no
/// public hook for that allocation: this is the one place, outside the fast
/// paths, that sets a field of its class records.
template <class T>
void default_value_for_uninitialised() {
    auto* info = pybind11::detail::get_type_info(typeid(T));
    if (info == nullptr) throw std::logic_error("class guarded before it was registered");
    info->operator_new = [](std::size_t) -> void* { return new T(); };
}

/// Pickling with protocol 0 or 1 (copyreg._reduce_ex) looks for the first
/// class in the MRO whose __new__ is its own, finds pybind11's shared base
/// class and calls it with the object; pybind11 then throws a C++ exception
/// out of a C slot and the process aborts. With a __new__ of its own, the same
/// tp_new as before bound to the class, the search stops at the class itself
/// and pickling fails with TypeError "cannot pickle", as other protocols do.
inline void own_new(pybind11::handle cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    PyObject* inherited = PyDict_GetItemString(type->tp_base->tp_dict, "__new__");
    if (inherited == nullptr || !PyCFunction_Check(inherited)) throw std::logic_error("base class without __new__");
    auto own = pybind11::reinterpret_steal<pybind11::object>(
        PyCFunction_NewEx(reinterpret_cast<PyCFunctionObject*>(inherited)->m_ml, cls.ptr(), nullptr));
    if (!own || PyDict_SetItemString(type->tp_dict, "__new__", own.ptr()) != 0) throw pybind11::error_already_set();
    PyType_Modified(type);
}

/// Frees an instance of the class of T; PyObject_Free under a name of its own.
template <class T>
void free_instance(void* self) {
    PyObject_Free(self);
}

/// Frees an instance of a Python subclass of the class of T that the garbage
/// collector tracks; PyObject_GC_Del under a name of its own.
template <class T>
void free_tracked_instance(void* self) {
    PyObject_GC_Del(self);
}

/// Whether cls is a class defined in Python that derives from base.
inline bool derived_in_python(pybind11::handle cls, pybind11::handle base) {
    if (!PyType_Check(cls.ptr())) return false;
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    return (type->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0 &&
           PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(base.ptr())) != 0;
}

/// Python lets `obj.__class__ = other` retag an instance with another class of
/// the same memory layout, and every pybind11 class has the same layout: a
/// Vector retagged as a Matrix would have its value read as a Matrix's shape
/// and storage, and freed as one (heap corruption, then an abort). CPython
/// refuses the assignment between classes that free their instances through
/// different functions ("deallocator differs"), so each class gets its own:
/// distinct functions have distinct addresses.
///
/// Python subclasses need the same: CPython gives each of them the generic
/// PyObject_GC_Del, and CPython 3.15 then lets a subclass of Vector be
/// retagged as a subclass of Matrix (3.10 to 3.14 refuse it on other grounds). The class's __init_subclass__ gives every class
/// derived from it in Python a free function of the class's own, so that such
/// classes exchange instances only among themselves.
template <class T>
void own_free(pybind11::handle cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (type->tp_free != PyObject_Free) throw std::logic_error("class freed other than by PyObject_Free");
    type->tp_free = &free_instance<T>;
    PyType_Modified(type);

    pybind11::object base = pybind11::reinterpret_borrow<pybind11::object>(cls);
    pybind11::cpp_function init_subclass(
        [base](pybind11::handle derived, const pybind11::kwargs& kwargs) {
            // A class statement calls it with the new class; by hand it may be
            // called on the class itself (nothing to do) or on a class derived
            // from it in Python, never on anything else.
            if (derived.ptr() != base.ptr()) {
                if (!derived_in_python(derived, base)) {
                    throw pybind11::type_error("__init_subclass__ needs a class derived from this one");
                }
                auto* sub = reinterpret_cast<PyTypeObject*>(derived.ptr());
                if (sub->tp_free == PyObject_GC_Del) {
                    sub->tp_free = &free_tracked_instance<T>;
                } else if (sub->tp_free == PyObject_Free) {
                    sub->tp_free = &free_instance<T>;
                }
                PyType_Modified(sub);
            }
            // The rest of the chain, as a class statement's own __init_subclass__ would.
            pybind11::module_::import("builtins").attr("super")(base, derived).attr("__init_subclass__")(**kwargs);
        },
        pybind11::name("__init_subclass__"));
    cls.attr("__init_subclass__") = pybind11::module_::import("builtins").attr("classmethod")(init_subclass);
}

/// Guards a registered class against instances made without __init__, against
/// the pickling protocols that would abort and against retagging.
template <class T, class... Options>
void guard(const pybind11::class_<T, Options...>& cls) {
    default_value_for_uninitialised<T>();
    own_new(cls);
    own_free<T>(cls);
}

}  // namespace velmora::bindings::instances
