// Python face of the linalg area: the LUResult record and the submodule's
// functions, registered in their documented order, all positional only.
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "instances.hpp"
#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"

namespace py = pybind11;

namespace velmora::bindings {

void register_linalg(py::module_& m) {
    using linalg::LUResult;

    // No constructor: records come only from lu(). L and U hand out the stored
    // factors themselves (reference_internal keeps the record alive); perm is
    // converted to a new list on every read.
    auto lu_result = py::class_<LUResult>(m, "LUResult")
                         .def_readonly("L", &LUResult::L, py::return_value_policy::reference_internal)
                         .def_readonly("U", &LUResult::U, py::return_value_policy::reference_internal)
                         .def_readonly("perm", &LUResult::perm)
                         .def_readonly("sign", &LUResult::sign);
    instances::guard(lu_result);

    m.def("lu", &linalg::lu, "LU decomposition with partial pivoting");
    m.def("solve", &linalg::solve, "Solve A @ x = b");
    m.def("det", &linalg::det, "Determinant");
    m.def("inv", &linalg::inv, "Matrix inverse");
    m.def("lstsq", &linalg::lstsq, "Least-squares: argmin ||Ax - b||");
    // Takes its arguments by value, so pybind11 hands it copies.
    m.def("gauss_jordan", &linalg::gauss_jordan, "Gauss-Jordan solver");
    m.def("norm", [](const Vector& v) { return v.norm(); });
    m.def("norm_frobenius", [](const Matrix& M) { return M.norm_frobenius(); });
}

}  // namespace velmora::bindings
