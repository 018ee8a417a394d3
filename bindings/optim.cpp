// Python face of the optim area: the result record, the four options records
// and the minimisers, with objectives and gradients taken as Python callables.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "callbacks.hpp"
#include "instances.hpp"
#include "velmora/optim.hpp"

namespace py = pybind11;

namespace velmora::bindings {

void register_optim(py::module_& m) {
    using namespace velmora::optim;

    // No constructor: results come only from the minimisers. def_readonly hands
    // out x by reference_internal, so it refers into the record and keeps it alive.
    auto result = py::class_<OptimResult>(m, "OptimResult")
                      .def_readonly("x", &OptimResult::x)
                      .def_readonly("f_val", &OptimResult::f_val)
                      .def_readonly("iterations", &OptimResult::iterations)
                      .def_readonly("converged", &OptimResult::converged)
                      .def_readonly("message", &OptimResult::message);
    instances::guard(result);

    auto gd = py::class_<GDOption>(m, "GDOptions")
                  .def(py::init<>())
                  .def_readwrite("lr", &GDOption::lr)
                  .def_readwrite("tol", &GDOption::tol)
                  .def_readwrite("max_iter", &GDOption::max_iter);
    instances::guard(gd);

    auto adam_options = py::class_<AdamOptim>(m, "AdamOptions")
                            .def(py::init<>())
                            .def_readwrite("lr", &AdamOptim::lr)
                            .def_readwrite("beta1", &AdamOptim::beta1)
                            .def_readwrite("beta2", &AdamOptim::beta2)
                            .def_readwrite("eps", &AdamOptim::eps)
                            .def_readwrite("tol", &AdamOptim::tol)
                            .def_readwrite("max_iter", &AdamOptim::max_iter);
    instances::guard(adam_options);

    auto newton_options = py::class_<NewtonOptim>(m, "NewtonOptions")
                              .def(py::init<>())
                              .def_readwrite("tol", &NewtonOptim::tol)
                              .def_readwrite("max_iter", &NewtonOptim::max_iter)
                              .def_readwrite("h", &NewtonOptim::h)
                              .def_readwrite("lambda_", &NewtonOptim::lambda_);
    instances::guard(newton_options);

    auto bfgs_options = py::class_<BFGSOptions>(m, "BFGSOptions")
                            .def(py::init<>())
                            .def_readwrite("tol", &BFGSOptions::tol)
                            .def_readwrite("max_iter", &BFGSOptions::max_iter);
    instances::guard(bfgs_options);

    // The default options objects are built here, once; each call copies them.
    // Each is described by the call that builds it, which signatures show in
    // place of the object's address. Objectives and gradients are called through
    // direct_call (callbacks.hpp); gradients that return None are reported like
    // any other result that is not a Vector. Every function here calls back into
    // Python and keeps the interpreter lock throughout.
    m.def(
        "numerical_grad",
        [](ObjectiveFunction f, const Vector& x, double eps) {
            return numerical_grad(direct_call(std::move(f)), x, eps);
        },
        py::arg("f"), py::arg("x"), py::arg("eps") = 1e-7);
    m.def(
        "gradient_descent",
        [](ObjectiveFunction f, GradientFunction grad, Vector x0, GDOption opts) {
            return gradient_descent(direct_call(std::move(f)), direct_call(std::move(grad)), std::move(x0), opts);
        },
        py::arg("f"), py::arg("grad"), py::arg("x0"), py::arg_v("opts", GDOption{}, "GDOptions()"));
    m.def(
        "adam",
        [](ObjectiveFunction f, GradientFunction grad, Vector x0, AdamOptim opts) {
            return adam(direct_call(std::move(f)), direct_call(std::move(grad)), std::move(x0), opts);
        },
        py::arg("f"), py::arg("grad"), py::arg("x0"), py::arg_v("opts", AdamOptim{}, "AdamOptions()"));
    m.def(
        "newton",
        [](ObjectiveFunction f, Vector x0, NewtonOptim opts) {
            return newton(direct_call(std::move(f)), std::move(x0), opts);
        },
        py::arg("f"), py::arg("x0"), py::arg_v("opts", NewtonOptim{}, "NewtonOptions()"));
    m.def(
        "bfgs",
        [](ObjectiveFunction f, GradientFunction grad, Vector x0, BFGSOptions opts) {
            return bfgs(direct_call(std::move(f)), direct_call(std::move(grad)), std::move(x0), opts);
        },
        py::arg("f"), py::arg("grad"), py::arg("x0"), py::arg_v("opts", BFGSOptions{}, "BFGSOptions()"));
}

}  // namespace velmora::bindings
