// Instances that Python makes without running __init__.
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

/// Python can make an instance of a bound class without running __init__:
/// Vector.__new__(Vector), or a subclass whose __init__ keeps self and skips
/// the base's. pybind11 allocates the C++ value of such an instance on its first
/// use, uninitialised, and every method would then read garbage (a Matrix with
/// a random shape indexing random memory). Each class's first-use allocation
/// holds a default-constructed value instead, so such an instance is an empty
/// one. These defaults own no memory, so pybind11 releasing the storage
/// without running the destructor loses nothing.
template <class... T>
void default_values_for_uninitialised() {
    const auto install = [](const std::type_info& type, void* (*allocate)(std::size_t)) {
        auto* info = pybind11::detail::get_type_info(type);
        if (info == nullptr) throw std::logic_error("class registered after its default value");
        info->operator_new = allocate;
    };
    (install(typeid(T), [](std::size_t) -> void* { return new T(); }), ...);
}

/// Every class of the module: called once, after registration.
inline void default_values_for_uninitialised_instances() {
    default_values_for_uninitialised<Matrix, Vector, linalg::LUResult, ode::Odesoln, ode::RK45Option,
                                     optim::OptimResult, optim::GDOption, optim::AdamOptim,
                                     optim::NewtonOptim, optim::BFGSOptions>();
}

}  // namespace velmora::bindings
