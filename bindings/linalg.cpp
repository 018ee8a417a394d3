// Python face of the linalg area: the LUResult record and the submodule's
// functions, registered in their documented order, all positional only.
#include <pybind11/stl.h>

#include <cstddef>
#include <utility>

#include "bindings.hpp"
#include "gil.hpp"
#include "instances.hpp"
#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"

namespace py = pybind11;

namespace velmora::bindings {

namespace {

// A factorisation of A's order n: about n^3 / 3 multiply-adds.
std::size_t factor_work(const Matrix& A) { return gil::work(A.rows(), A.rows(), A.rows()) / 3; }

}  // namespace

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

    // Each runs without the interpreter lock once its work is large enough
    // (gil.hpp): about n^3 / 3 multiply-adds for a factorisation of order n.
    m.def(
        "lu", [](const Matrix& A) { return gil::unlocked_for(factor_work(A), [&] { return linalg::lu(A); }); },
        "LU decomposition with partial pivoting");
    m.def(
        "solve",
        [](const Matrix& A, const Vector& b) {
            return gil::unlocked_for(factor_work(A), [&] { return linalg::solve(A, b); });
        },
        "Solve A @ x = b");
    m.def(
        "det", [](const Matrix& A) { return gil::unlocked_for(factor_work(A), [&] { return linalg::det(A); }); },
        "Determinant");
    m.def(
        "inv", [](const Matrix& A) { return gil::unlocked_for(factor_work(A), [&] { return linalg::inv(A); }); },
        "Matrix inverse");
    // A^T A costs rows * cols^2 multiply-adds before its factorisation.
    m.def(
        "lstsq",
        [](const Matrix& A, const Vector& b) {
            return gil::unlocked_for(gil::work(A.rows(), A.cols(), A.cols()), [&] { return linalg::lstsq(A, b); });
        },
        "Least-squares: argmin ||Ax - b||");
    // Takes its arguments by value, so pybind11 hands it copies.
    m.def(
        "gauss_jordan",
        [](Matrix A, Vector b) {
            const std::size_t amount = factor_work(A);
            return gil::unlocked_for(amount, [&] { return linalg::gauss_jordan(std::move(A), std::move(b)); });
        },
        "Gauss-Jordan solver");
    m.def("norm", [](const Vector& v) { return gil::unlocked_for(gil::elements(v), [&] { return v.norm(); }); });
    m.def("norm_frobenius",
          [](const Matrix& M) { return gil::unlocked_for(gil::elements(M), [&] { return M.norm_frobenius(); }); });
}

}  // namespace velmora::bindings
