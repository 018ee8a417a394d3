// Module entry of _Velmora: the docstring, then each area in registration order.
#include "bindings.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_Velmora, m) {
    m.doc() = "Velmora: a dense numerical computing library with Python bindings";
    velmora::bindings::register_dense(m);  // Matrix, Vector, matvec
    auto linalg = m.def_submodule("linalg", "Linear algebra routines");
    velmora::bindings::register_linalg(linalg);
    auto ode = m.def_submodule("ode", "ODE solvers");
    velmora::bindings::register_ode(ode);
    auto optim = m.def_submodule("optim", "Optimization algorithms");
    velmora::bindings::register_optim(optim);
}
