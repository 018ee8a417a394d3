// Registration entry points, one per area, called in order by the module entry.
#pragma once

#include <pybind11/pybind11.h>

namespace velmora::bindings {

void register_dense(pybind11::module_& m);
void register_linalg(pybind11::module_& m);
void register_ode(pybind11::module_& m);
void register_optim(pybind11::module_& m);

// The package's velmora._linalg (bindings/linalg_extra.cpp), one group each.
void register_factorizations(pybind11::module_& m);
void register_spectral(pybind11::module_& m);

}  // namespace velmora::bindings
