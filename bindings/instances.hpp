// How Python makes instances of the module's classes, made safe for every way in.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <typeinfo>

#include <pybind11/pybind11.h>

#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"
#include "velmora/ode.hpp"
#include "velmora/optim.hpp"

namespace velmora::bindings {

namespace instances {

inline pybind11::detail::type_info* registered(const std::type_info& type) {
    auto* info = pybind11::detail::get_type_info(type);
    if (info == nullptr) throw std::logic_error("class guarded before it was registered");
    return info;
}

/// Python can make an instance of a bound class without running __init__:
/// Vector.__new__(Vector), or a subclass whose __init__ keeps self and skips
/// the base's. pybind11 allocates the C++ value of such an instance on its
/// first use, uninitialised, and every method would then read garbage (a
/// Matrix with a random shape indexing random memory). The class's first-use
/// allocation holds a default-constructed value instead, so such an instance
/// is an empty one. The defaults own no memory, so pybind11 releasing the
/// storage without running the destructor loses nothing.
template <class T>
void default_value_for_uninitialised() {
    registered(typeid(T))->operator_new = [](std::size_t) -> void* { return new T(); };
}

/// Pickling with protocol 0 or 1 (copyreg._reduce_ex) looks for the first
/// class in the MRO whose __new__ is its own, finds pybind11's shared base
/// class and calls it with the object; pybind11 then throws a C++ exception
/// out of a C slot and the process aborts. With a __new__ of its own, the same
/// tp_new as before bound to the class, the search stops at the class itself
/// and pickling fails with TypeError "cannot pickle", as other protocols do.
template <class T>
void own_new() {
    auto* type = registered(typeid(T))->type;
    PyObject* inherited = PyDict_GetItemString(type->tp_base->tp_dict, "__new__");
    if (inherited == nullptr || !PyCFunction_Check(inherited)) throw std::logic_error("base class without __new__");
    auto own = pybind11::reinterpret_steal<pybind11::object>(
        PyCFunction_NewEx(reinterpret_cast<PyCFunctionObject*>(inherited)->m_ml, reinterpret_cast<PyObject*>(type), nullptr));
    if (!own || PyDict_SetItemString(type->tp_dict, "__new__", own.ptr()) != 0) throw pybind11::error_already_set();
    PyType_Modified(type);
}

template <class... T>
void guard() {
    (default_value_for_uninitialised<T>(), ...);
    (own_new<T>(), ...);
}

}  // namespace instances

/// Every class of the module: called once, after registration.
inline void guard_instance_creation() {
    instances::guard<Matrix, Vector, linalg::LUResult, ode::Odesoln, ode::RK45Option, optim::OptimResult,
                     optim::GDOption, optim::AdamOptim, optim::NewtonOptim, optim::BFGSOptions>();
}

}  // namespace velmora::bindings
