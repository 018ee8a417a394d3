// The factorizations and solves of velmora._linalg beyond _Velmora.linalg,
// each a thin call into the core. python/velmora/linalg.py converts the
// arguments and is the public face; the names here are its private helpers.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "bindings.hpp"
#include "gil.hpp"
#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"

namespace py = pybind11;

namespace velmora::bindings {
namespace {

// About n^3 / 3 multiply-adds for a factorisation of order n.
std::size_t cubic_work(const Matrix& A) { return gil::work(A.rows(), A.cols(), A.cols()) / 3; }
// A triangular solve: n^2 / 2 per right-hand side.
std::size_t solve_work(const Matrix& T, std::size_t columns) { return gil::work(T.rows(), T.rows(), columns) / 2; }

// Matches the mode string exactly, case included. Any other text throws std::invalid_argument,
// which pybind11 raises in Python as ValueError.
linalg::QRMode qr_mode(const std::string& mode) {
    if (mode == "reduced") return linalg::QRMode::reduced;
    if (mode == "complete") return linalg::QRMode::complete;
    if (mode == "r") return linalg::QRMode::r;
    throw std::invalid_argument("qr: mode must be 'reduced', 'complete' or 'r', not '" + mode + "'");
}

}  // namespace

void register_factorizations(py::module_& m) {
    m.def("cholesky",
          [](const Matrix& A) { return gil::unlocked_for(cubic_work(A), [&] { return linalg::cholesky(A); }); });
    // Two triangular solves, one with L and one with its transpose, hence 2 columns in the
    // estimate: order 100 gives 100 * 100 * 2 / 2 = 10000. pybind11 tries overloads in
    // registration order, so a Vector b is matched here before the Matrix form below.
    m.def("cho_solve", [](const Matrix& L, const Vector& b) {
        return gil::unlocked_for(solve_work(L, 2), [&] { return linalg::cho_solve(L, b); });
    });
    m.def("cho_solve", [](const Matrix& L, const Matrix& b) {
        // Both solves run for each column of b: order 100 with 3 columns gives 100 * 100 * 6 / 2 =
        // 30000.
        return gil::unlocked_for(solve_work(L, 2 * b.cols()), [&] { return linalg::cho_solve(L, b); });
    });
    m.def("solve_triangular", [](const Matrix& T, const Vector& b, bool lower, bool unit_diagonal) {
        return gil::unlocked_for(solve_work(T, 1),
                                 [&] { return linalg::solve_triangular(T, b, lower, unit_diagonal); });
    });
    m.def("solve_triangular", [](const Matrix& T, const Matrix& b, bool lower, bool unit_diagonal) {
        return gil::unlocked_for(solve_work(T, b.cols()),
                                 [&] { return linalg::solve_triangular(T, b, lower, unit_diagonal); });
    });
    // F is the record that lu() returns. U is read here only for the order n; the 2 stands for the
    // forward and back substitutions.
    m.def("lu_solve", [](const linalg::LUResult& F, const Vector& b) {
        return gil::unlocked_for(solve_work(F.U, 2), [&] { return linalg::lu_solve(F, b); });
    });
    m.def("lu_solve", [](const linalg::LUResult& F, const Matrix& b) {
        return gil::unlocked_for(solve_work(F.U, 2 * b.cols()), [&] { return linalg::lu_solve(F, b); });
    });
    // The return type is spelled out because the branches differ: a lone R for mode "r", otherwise
    // the tuple (Q, R).
    m.def("qr", [](const Matrix& A, const std::string& mode) -> py::object {
        // Parsed first, so a bad mode fails before any factorisation work.
        const linalg::QRMode how = qr_mode(mode);
        linalg::QRResult result = gil::unlocked_for(cubic_work(A) * 4, [&] { return linalg::qr(A, how); });
        // Python objects are built only after unlocked_for has returned, since creating them needs
        // the interpreter lock.
        if (how == linalg::QRMode::r) return py::cast(std::move(result.R));
        return py::make_tuple(std::move(result.Q), std::move(result.R));
    });
    m.def("lstsq_qr", [](const Matrix& A, const Vector& b) {
        return gil::unlocked_for(cubic_work(A) * 2, [&] { return linalg::lstsq_qr(A, b); });
    });
    m.def("lstsq_qr", [](const Matrix& A, const Matrix& b) {
        return gil::unlocked_for(cubic_work(A) * 2, [&] { return linalg::lstsq_qr(A, b); });
    });
}

}  // namespace velmora::bindings
