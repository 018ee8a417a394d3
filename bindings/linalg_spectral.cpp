// Python face of the spectral decompositions for velmora._linalg: eigh,
// eigvalsh, svd, svdvals, cond, pinv and matrix_rank, positional only (the
// package's velmora.linalg gives them NumPy's argument names and defaults).
#include <pybind11/stl.h>

#include <cstddef>
#include <optional>
#include <tuple>

#include "bindings.hpp"
#include "gil.hpp"
#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"

namespace py = pybind11;

namespace velmora::bindings {

namespace {

// A decomposition of an m x n matrix costs of the order of m * n * min(m, n)
// multiply-adds.
std::size_t decomposition_work(const Matrix& A) {
    const std::size_t k = A.rows() < A.cols() ? A.rows() : A.cols();
    return gil::work(A.rows(), A.cols(), k);
}

}  // namespace

void register_spectral(py::module_& m) {
    m.def(
        "eigh",
        [](const Matrix& A) {
            linalg::EighResult r = gil::unlocked_for(decomposition_work(A), [&] { return linalg::eigh(A); });
            return std::make_tuple(std::move(r.w), std::move(r.V));
        },
        "Eigenvalues (ascending) and eigenvectors of a symmetric matrix, lower triangle read");
    m.def(
        "eigvalsh",
        [](const Matrix& A) { return gil::unlocked_for(decomposition_work(A), [&] { return linalg::eigvalsh(A); }); },
        "Eigenvalues (ascending) of a symmetric matrix, lower triangle read");
    m.def(
        "svd",
        [](const Matrix& A, bool full_matrices) {
            linalg::SVDResult r =
                gil::unlocked_for(decomposition_work(A), [&] { return linalg::svd(A, full_matrices); });
            return std::make_tuple(std::move(r.U), std::move(r.s), std::move(r.Vt));
        },
        "Singular value decomposition (U, s, Vt)");
    m.def(
        "svdvals",
        [](const Matrix& A) { return gil::unlocked_for(decomposition_work(A), [&] { return linalg::svdvals(A); }); },
        "Singular values, descending");
    m.def(
        "cond",
        [](const Matrix& A) { return gil::unlocked_for(decomposition_work(A), [&] { return linalg::cond(A); }); },
        "2-norm condition number");
    m.def(
        "pinv",
        [](const Matrix& A, double rcond) {
            return gil::unlocked_for(decomposition_work(A), [&] { return linalg::pinv(A, rcond); });
        },
        "Moore-Penrose pseudo-inverse");
    m.def(
        "matrix_rank",
        [](const Matrix& A, std::optional<double> tol) {
            return gil::unlocked_for(decomposition_work(A),
                                     [&] { return tol ? linalg::matrix_rank(A, *tol) : linalg::matrix_rank(A); });
        },
        "Numerical rank from the singular values");
}

}  // namespace velmora::bindings
