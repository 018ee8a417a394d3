// The pybind11 releases the bindings are written for, and the build's choice
// of fast paths: direct type slots for Vector and Matrix (dense_slots.cpp) and
// direct calls of Python callbacks (callbacks.hpp). Both rest on pybind11's
// internals. Configured with -DVELMORA_FAST_PATHS=OFF, the module is built
// without them and uses only pybind11's generic machinery, with the same
// results, errors and messages.
#pragma once

#include <pybind11/pybind11.h>

#ifndef VELMORA_FAST_PATHS
#define VELMORA_FAST_PATHS 1
#endif

// The bindings are tested against pybind11 3.1 (the pin in pyproject.toml).
// 3.0 releases build, but write other signatures than the type stubs describe
// (Callable parameters; no SupportsIndex before 3.0.2), and 3.0.0 registers
// the module again when it is imported a second time.
#if PYBIND11_VERSION_MAJOR != 3 || PYBIND11_VERSION_MINOR != 1
#error "Velmora's bindings are tested with pybind11 3.1 only: install it (pip install 'pybind11>=3.1,<3.2')"
#endif

// What the fast paths read: the Python callable inside pybind11's std::function
// wrapper, and the instance layout and holder kinds of the smart-holder internals.
#if VELMORA_FAST_PATHS && !(defined(PYBIND11_HAS_TYPE_CASTER_STD_FUNCTION_SPECIALIZATIONS) && \
                            defined(PYBIND11_HAS_INTERNALS_WITH_SMART_HOLDER_SUPPORT))
#error \
    "Velmora's fast paths need pybind11's std::function wrapper specialisations and smart-holder internals: use pybind11 3.1, or configure with -DVELMORA_FAST_PATHS=OFF"
#endif

namespace velmora::bindings::fast_paths {

#if VELMORA_FAST_PATHS
/// Installs the direct type slots of the registered Matrix and Vector classes,
/// after their methods.
void install_matrix_slots(pybind11::handle cls);
void install_vector_slots(pybind11::handle cls);
#else
inline void install_matrix_slots(pybind11::handle /*cls*/) {}
inline void install_vector_slots(pybind11::handle /*cls*/) {}
#endif

}  // namespace velmora::bindings::fast_paths
