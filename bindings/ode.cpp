// Python face of the ode submodule: ODESolution, RK45Options and the
// integrators, with the solution's NumPy exports.
#include <algorithm>
#include <cstddef>
#include <utility>

#include <pybind11/functional.h>  // Python callables (and None) as VectorField
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "callbacks.hpp"
#include "velmora/ode.hpp"

namespace py = pybind11;

namespace velmora::bindings {

namespace {

// The field is called through the direct path of callbacks.hpp; fields that
// return None are reported like any other result that is not a Vector.
ode::Odesoln euler(VectorField f, double t0, double t_end, Vector y0, double dt) {
    return ode::euler(direct_vector_field(std::move(f)), t0, t_end, std::move(y0), dt);
}

ode::Odesoln rk4(VectorField f, double t0, double t_end, Vector y0, double dt) {
    return ode::rk4(direct_vector_field(std::move(f)), t0, t_end, std::move(y0), dt);
}

ode::Odesoln rk45(VectorField f, double t0, double t_end, Vector y0, ode::RK45Option opts) {
    return ode::rk45(direct_vector_field(std::move(f)), t0, t_end, std::move(y0), opts);
}

// A new list whose Vectors refer to the states stored in the solution; each
// keeps the solution (self) alive, so writes through them change the record.
py::list states_by_reference(const py::object& self) {
    auto& sol = self.cast<ode::Odesoln&>();
    py::list out;
    for (Vector& state : sol.y) {
        out.append(py::cast(&state, py::return_value_policy::reference_internal, self));
    }
    return out;
}

py::array_t<double> times_array(const ode::Odesoln& sol) {
    py::array_t<double> out(static_cast<py::ssize_t>(sol.t.size()));
    std::copy(sol.t.begin(), sol.t.end(), out.mutable_data());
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
    // stored state shorter than the first fails the checked read of its first
    // missing element, as reading it element by element would.
    for (std::size_t k = 0; k < rows; ++k) {
        const Vector& state = sol.y[k];
        if (state.size() < cols) {
            static_cast<void>(state[state.size()]);  // throws std::out_of_range
        }
        std::copy(state.data(), state.data() + cols, data + k * cols);
    }
    return out;
}

}  // namespace

void register_ode(py::module_& m) {
    py::class_<ode::Odesoln>(m, "ODESolution")
        .def_property_readonly("t", [](const ode::Odesoln& sol) { return sol.t; })
        .def_property_readonly("y", &states_by_reference)
        .def("t_array", &times_array)
        .def("y_array", &states_array);

    py::class_<ode::RK45Option>(m, "RK45Options")
        .def(py::init<>())
        .def_readwrite("rtol", &ode::RK45Option::rtol)
        .def_readwrite("atol", &ode::RK45Option::atol)
        .def_readwrite("dt_init", &ode::RK45Option::dt_init)
        .def_readwrite("dt_min", &ode::RK45Option::dt_min)
        .def_readwrite("dt_max", &ode::RK45Option::dt_max)
        .def_readwrite("max_steps", &ode::RK45Option::max_steps);

    m.def("euler", &euler, "Euler method", py::arg("f"), py::arg("t0"), py::arg("t_end"),
          py::arg("y0"), py::arg("dt"));
    m.def("rk4", &rk4, "Classic 4th-order Runge-Kutta", py::arg("f"), py::arg("t0"),
          py::arg("t_end"), py::arg("y0"), py::arg("dt"));
    m.def("rk45", &rk45, "Dormand-Prince RK45 (adaptive step)", py::arg("f"), py::arg("t0"),
          py::arg("t_end"), py::arg("y0"), py::arg("opts") = ode::RK45Option());
    m.def("extract_component", &ode::extract_component);
}

}  // namespace velmora::bindings
