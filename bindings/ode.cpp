// Python face of the ode submodule: ODESolution, RK45Options and the
// integrators, with the solution's NumPy exports.
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/functional.h>  // Python callables (and None) as VectorField
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "callbacks.hpp"
#include "gil.hpp"
#include "instances.hpp"
#include "velmora/ode.hpp"

namespace py = pybind11;

namespace velmora::bindings {

namespace {

// The field is called through direct_call (callbacks.hpp); fields that
// return None are reported like any other result that is not a Vector. The
// integrators call back into Python at every step and keep the interpreter
// lock throughout.
ode::Odesoln euler(VectorField f, double t0, double t_end, Vector y0, double dt) {
    return ode::euler(direct_call(std::move(f)), t0, t_end, std::move(y0), dt);
}

ode::Odesoln rk4(VectorField f, double t0, double t_end, Vector y0, double dt) {
    return ode::rk4(direct_call(std::move(f)), t0, t_end, std::move(y0), dt);
}

ode::Odesoln rk45(VectorField f, double t0, double t_end, Vector y0, ode::RK45Option opts) {
    return ode::rk45(direct_call(std::move(f)), t0, t_end, std::move(y0), opts);
}

// The stored states, which the property hands out by reference_internal: a
// new list on every read whose Vectors refer to the states in the solution
// and keep it alive, so writes through them change the record.
std::vector<Vector*> states_by_reference(ode::Odesoln& sol) {
    std::vector<Vector*> states;
    states.reserve(sol.y.size());
    for (Vector& state : sol.y) states.push_back(&state);
    return states;
}

// The arrays are new and reachable by no other thread until returned, and the
// solution's states never change size: both are filled without the lock once
// large (gil.hpp).
py::array_t<double> times_array(const ode::Odesoln& sol) {
    py::array_t<double> out(static_cast<py::ssize_t>(sol.t.size()));
    double* data = out.mutable_data();
    gil::unlocked_for(sol.t.size(), [&] { std::copy(sol.t.begin(), sol.t.end(), data); });
    return out;
}

// Row k holds state k; the width is the size of the first state. A record
// without states (never produced by the integrators) gives shape (0,).
py::array_t<double> states_array(const ode::Odesoln& sol) {
    if (sol.y.empty()) {
        return py::array_t<double>(0);
    }
    const std::size_t rows = sol.y.size();
    const std::size_t cols = sol.y.front().size();
    py::array_t<double> out({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
    double* data = out.mutable_data();
    // Every element is written, row by row, so no zero fill goes first. A
    // stored state shorter than the first fails as the checked read of its
    // first missing element would, element by element.
    gil::unlocked_for(gil::work(rows, cols), [&] {
        for (std::size_t k = 0; k < rows; ++k) {
            const Vector& state = sol.y[k];
            if (state.size() < cols) throw std::out_of_range(vector_index_error(state.size()));
            std::copy(state.data(), state.data() + cols, data + k * cols);
        }
    });
    return out;
}

}  // namespace

void register_ode(py::module_& m) {
    auto solution = py::class_<ode::Odesoln>(m, "ODESolution")
                        .def_property_readonly("t", [](const ode::Odesoln& sol) { return sol.t; })
                        .def_property_readonly("y", &states_by_reference, py::return_value_policy::reference_internal)
                        .def("t_array", &times_array)
                        .def("y_array", &states_array);
    instances::guard(solution);

    auto options = py::class_<ode::RK45Option>(m, "RK45Options")
                       .def(py::init<>())
                       .def_readwrite("rtol", &ode::RK45Option::rtol)
                       .def_readwrite("atol", &ode::RK45Option::atol)
                       .def_readwrite("dt_init", &ode::RK45Option::dt_init)
                       .def_readwrite("dt_min", &ode::RK45Option::dt_min)
                       .def_readwrite("dt_max", &ode::RK45Option::dt_max)
                       .def_readwrite("max_steps", &ode::RK45Option::max_steps);
    instances::guard(options);

    m.def("euler", &euler, "Euler method", py::arg("f"), py::arg("t0"), py::arg("t_end"), py::arg("y0"), py::arg("dt"));
    m.def("rk4", &rk4, "Classic 4th-order Runge-Kutta", py::arg("f"), py::arg("t0"), py::arg("t_end"), py::arg("y0"),
          py::arg("dt"));
    // The default options object is built here, once (each call copies it), and
    // signatures show it as the call that builds it.
    m.def("rk45", &rk45, "Dormand-Prince RK45 (adaptive step)", py::arg("f"), py::arg("t0"), py::arg("t_end"),
          py::arg("y0"), py::arg_v("opts", ode::RK45Option(), "RK45Options()"));
    m.def("extract_component", [](const ode::Odesoln& sol, std::size_t idx) {
        return gil::unlocked_for(sol.y.size(), [&] { return ode::extract_component(sol, idx); });
    });
}

}  // namespace velmora::bindings
