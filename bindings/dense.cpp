// Python face of Matrix, Vector and matvec, with the NumPy conversions.
#include <cstring>
#include <stdexcept>

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "../src/kernels.hpp"
#include "bindings.hpp"
#include "velmora/dense.hpp"

namespace py = pybind11;

namespace velmora::bindings {

namespace {

// Anything NumPy can turn into float64, read in place when it already is one.
using InputArray = py::array_t<double, py::array::forcecast>;
using Index2 = std::pair<std::size_t, std::size_t>;

// Element k of a one-dimensional walk through an array, honouring any stride
// (negative, zero or not a multiple of the element size).
inline double strided(const char* base, py::ssize_t stride, py::ssize_t k) {
    double x;
    std::memcpy(&x, base + k * stride, sizeof x);
    return x;
}

// Elements (i, j) at byte offsets i * s0 + j * s1 from the array's data, in
// row-major order, copied straight into storage of the final size (no zero
// fill first, one pass over the data).
std::vector<double> copy_elements(const InputArray& a, std::size_t rows, std::size_t cols, py::ssize_t s0,
                                  py::ssize_t s1) {
    constexpr auto kItem = static_cast<py::ssize_t>(sizeof(double));
    if (rows == 0 || cols == 0) return {};
    // A broadcast view can describe more elements than any storage holds.
    if (rows > std::vector<double>().max_size() / cols) throw std::length_error("vector");
    std::vector<double> out = kernels::reserve_storage(rows * cols);
    const auto* base = reinterpret_cast<const char*>(a.data());
    if (s1 == kItem && (rows == 1 || s0 == static_cast<py::ssize_t>(cols) * kItem)) {
        const auto* first = reinterpret_cast<const double*>(base);
        out.insert(out.end(), first, first + rows * cols);
        return out;
    }
    for (std::size_t i = 0; i < rows; ++i) {
        const char* row = base + static_cast<py::ssize_t>(i) * s0;
        for (std::size_t j = 0; j < cols; ++j) out.push_back(strided(row, s1, static_cast<py::ssize_t>(j)));
    }
    return out;
}

Matrix matrix_from_array(const InputArray& a) {
    if (a.ndim() != 2) throw std::invalid_argument("2d array expected");
    const auto rows = static_cast<std::size_t>(a.shape(0));
    const auto cols = static_cast<std::size_t>(a.shape(1));
    return Matrix(rows, cols, copy_elements(a, rows, cols, a.strides(0), a.strides(1)));
}

Vector vector_from_array(const InputArray& a) {
    if (a.ndim() != 1) throw std::invalid_argument("expected 1d array");
    const auto n = static_cast<std::size_t>(a.shape(0));
    return Vector(copy_elements(a, 1, n, 0, a.strides(0)));
}

py::array_t<double> matrix_to_array(const Matrix& m) {
    py::array_t<double> out({static_cast<py::ssize_t>(m.rows()), static_cast<py::ssize_t>(m.cols())});
    if (m.element_count() != 0) std::memcpy(out.mutable_data(), m.data(), m.element_count() * sizeof(double));
    return out;
}

py::array_t<double> vector_to_array(const Vector& v) {
    py::array_t<double> out(static_cast<py::ssize_t>(v.size()));
    if (!v.empty()) std::memcpy(out.mutable_data(), v.data(), v.size() * sizeof(double));
    return out;
}

void register_matrix(py::module_& m) {
    py::class_<Matrix>(m, "Matrix")
        .def(py::init<std::size_t, std::size_t, double>(), py::arg("rows"), py::arg("cols"), py::arg("fill") = 0.0)
        .def(py::init<std::size_t, std::size_t, std::vector<double>>(), "construct from flat data list",
             py::arg("rows"), py::arg("cols"), py::arg("data"))
        .def(py::init(&matrix_from_array), "Construct from 2D numpy array")
        .def_static("zeros", &Matrix::zeros)
        .def_static("ones", &Matrix::ones)
        .def_static("eye", &Matrix::eye)
        .def("rows", &Matrix::rows)
        .def("cols", &Matrix::cols)
        .def("shape", &Matrix::shape)
        .def("__getitem__", [](const Matrix& a, Index2 ij) { return a(ij.first, ij.second); })
        .def("__setitem__", [](Matrix& a, Index2 ij, double x) { a(ij.first, ij.second) = x; })
        .def("__add__", [](const Matrix& a, const Matrix& b) { return a + b; })
        .def("__sub__", [](const Matrix& a, const Matrix& b) { return a - b; })
        .def("__mul__", [](const Matrix& a, double s) { return a * s; })
        .def("__rmul__", [](const Matrix& a, double s) { return s * a; })
        .def("__truediv__", [](const Matrix& a, double s) { return a / s; })
        .def("__neg__", [](const Matrix& a) { return -a; })
        .def("matmul", &Matrix::matmul)
        .def("__matmul__", &Matrix::matmul)
        .def("T", &Matrix::T)
        .def("apply", [](const Matrix& a, const ScalarFunction& f) { return a.apply(f); })
        .def("sum", &Matrix::sum)
        .def("norm_frobenius", &Matrix::norm_frobenius)
        .def("max", &Matrix::max)
        .def("min", &Matrix::min)
        .def("row", &Matrix::row)
        .def("col", &Matrix::col)
        .def("numpy", &matrix_to_array, "Return as numpy array")
        .def("__repr__", &Matrix::repr)
        .def("__str__", &Matrix::repr);
}

void register_vector(py::module_& m) {
    py::class_<Vector>(m, "Vector")
        .def(py::init<std::size_t, double>(), py::arg("n"), py::arg("fill") = 0.0)
        .def(py::init(&vector_from_array), "Construct from 1D numpy array")
        .def(py::init<std::vector<double>>())
        .def("size", &Vector::size)
        .def("__len__", &Vector::size)
        .def("__getitem__", [](const Vector& v, std::size_t i) { return v[i]; })
        .def("__setitem__", [](Vector& v, std::size_t i, double x) { v[i] = x; })
        .def("__add__", [](const Vector& a, const Vector& b) { return a + b; })
        .def("__sub__", [](const Vector& a, const Vector& b) { return a - b; })
        .def("__mul__", [](const Vector& v, double s) { return v * s; })
        .def("__rmul__", [](const Vector& v, double s) { return s * v; })
        .def("__truediv__", [](const Vector& v, double s) { return v / s; })
        .def("__neg__", [](const Vector& v) { return -v; })
        .def("dot", &Vector::dot)
        .def("norm", &Vector::norm)
        .def("normalized", &Vector::normalized)
        .def("cross", &Vector::cross)
        .def("sum", &Vector::sum)
        .def("mean", &Vector::mean)
        .def("max", &Vector::max)
        .def("min", &Vector::min)
        .def("apply", [](const Vector& v, const ScalarFunction& f) { return v.apply(f); })
        .def("as_column", &Vector::as_column)
        .def("as_row", &Vector::as_row)
        .def("numpy", &vector_to_array, "Return as numpy array")
        .def("__repr__", &Vector::repr)
        .def("__str__", &Vector::repr);
}

}  // namespace

void register_dense(py::module_& m) {
    register_matrix(m);
    register_vector(m);
    m.def("matvec", &matvec, "Matrix-vector multiply");
}

}  // namespace velmora::bindings
