// Python face of Matrix, Vector and matvec, with the NumPy conversions.
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "callbacks.hpp"
#include "fast_paths.hpp"
#include "instances.hpp"
#include "velmora/dense.hpp"

namespace velmora::bindings {

/// The list of doubles of the list constructors.
struct FloatList {
    std::vector<double> values;
};

}  // namespace velmora::bindings

/// A list of doubles converts as pybind11 converts any sequence to one, except
/// that an object that claims to be a sequence but has no length (a NumPy array
/// of no dimensions) does not convert: pybind11's conversion would raise
/// "len() of unsized object" out of the overload set, where the set should go
/// on to its next member.
template <>
class pybind11::detail::type_caster<velmora::bindings::FloatList> {
    using Sequence = make_caster<std::vector<double>>;

public:
    PYBIND11_TYPE_CASTER(velmora::bindings::FloatList, Sequence::name);

    bool load(handle src, bool convert) {
        if (PySequence_Check(src.ptr()) && PySequence_Size(src.ptr()) < 0) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw error_already_set();
            PyErr_Clear();
            return false;
        }
        Sequence sequence;
        if (!sequence.load(src, convert)) return false;
        value.values = cast_op<std::vector<double>&&>(std::move(sequence));
        return true;
    }

    static handle cast(const velmora::bindings::FloatList& src, return_value_policy policy, handle parent) {
        return Sequence::cast(src.values, policy, parent);
    }
};

namespace py = pybind11;

namespace velmora::bindings {

namespace {

// Anything NumPy can turn into float64, read in place when it already is one.
using InputArray = py::array_t<double, py::array::forcecast>;
using Index2 = std::pair<std::size_t, std::size_t>;

Matrix matrix_from_array(const InputArray& a) {
    if (a.ndim() != 2) throw std::invalid_argument("2d array expected");
    return Matrix::from_strided(a.data(), static_cast<std::size_t>(a.shape(0)), static_cast<std::size_t>(a.shape(1)),
                                a.strides(0), a.strides(1));
}

Vector vector_from_array(const InputArray& a) {
    if (a.ndim() != 1) throw std::invalid_argument("expected 1d array");
    return Vector::from_strided(a.data(), static_cast<std::size_t>(a.shape(0)), a.strides(0));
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

// ------------------------------------------------ classes

// A method bound straight from a member pointer receives self as a pointer,
// and pybind11 converts None to a null pointer: Vector.sum(None) would call
// through it. Taking self by reference rejects None with TypeError, like any
// other object of the wrong class.
template <class T, class R, class... Args>
auto by_reference(R (T::*method)(Args...) const) {
    return [method](const T& self, Args... args) -> R { return (self.*method)(std::forward<Args>(args)...); };
}

template <class T, class R, class... Args>
auto by_reference(R (T::*method)(Args...) const noexcept) {
    return [method](const T& self, Args... args) -> R { return (self.*method)(std::forward<Args>(args)...); };
}

void register_matrix(py::module_& m) {
    auto cls =
        py::class_<Matrix>(m, "Matrix")
            .def(py::init<std::size_t, std::size_t, double>(), py::arg("rows"), py::arg("cols"), py::arg("fill") = 0.0)
            .def(py::init([](std::size_t rows, std::size_t cols, FloatList data) {
                     return Matrix(rows, cols, std::move(data.values));
                 }),
                 "construct from flat data list", py::arg("rows"), py::arg("cols"), py::arg("data"))
            .def(py::init(&matrix_from_array), "Construct from 2D numpy array")
            .def_static("zeros", &Matrix::zeros)
            .def_static("ones", &Matrix::ones)
            .def_static("eye", &Matrix::eye)
            .def("rows", by_reference(&Matrix::rows))
            .def("cols", by_reference(&Matrix::cols))
            .def("shape", by_reference(&Matrix::shape))
            .def("__getitem__", [](const Matrix& a, Index2 ij) { return a(ij.first, ij.second); })
            .def("__setitem__", [](Matrix& a, Index2 ij, double x) { a(ij.first, ij.second) = x; })
            .def("__add__", [](const Matrix& a, const Matrix& b) { return a + b; })
            .def("__sub__", [](const Matrix& a, const Matrix& b) { return a - b; })
            .def("__mul__", [](const Matrix& a, double s) { return a * s; })
            .def("__rmul__", [](const Matrix& a, double s) { return s * a; })
            .def("__truediv__", [](const Matrix& a, double s) { return a / s; })
            .def("__neg__", [](const Matrix& a) { return -a; })
            .def("matmul", by_reference(&Matrix::matmul))
            .def("__matmul__", by_reference(&Matrix::matmul))
            .def("T", by_reference(&Matrix::T))
            .def("apply", [](const Matrix& a, const ScalarFunction& f) { return a.apply(direct_call(f)); })
            .def("sum", by_reference(&Matrix::sum))
            .def("norm_frobenius", by_reference(&Matrix::norm_frobenius))
            .def("max", by_reference(&Matrix::max))
            .def("min", by_reference(&Matrix::min))
            .def("row", by_reference(&Matrix::row))
            .def("col", by_reference(&Matrix::col))
            .def("numpy", &matrix_to_array, "Return as numpy array")
            .def("__repr__", by_reference(&Matrix::repr))
            .def("__str__", by_reference(&Matrix::repr));
    instances::guard(cls);
    fast_paths::install_matrix_slots(cls);
}

void register_vector(py::module_& m) {
    auto cls = py::class_<Vector>(m, "Vector")
                   .def(py::init<std::size_t, double>(), py::arg("n"), py::arg("fill") = 0.0)
                   .def(py::init(&vector_from_array), "Construct from 1D numpy array")
                   .def(py::init([](FloatList values) { return Vector(std::move(values.values)); }))
                   .def("size", by_reference(&Vector::size))
                   .def("__len__", by_reference(&Vector::size))
                   .def("__getitem__", [](const Vector& v, std::size_t i) { return v[i]; })
                   .def("__setitem__", [](Vector& v, std::size_t i, double x) { v[i] = x; })
                   .def("__add__", [](const Vector& a, const Vector& b) { return a + b; })
                   .def("__sub__", [](const Vector& a, const Vector& b) { return a - b; })
                   .def("__mul__", [](const Vector& v, double s) { return v * s; })
                   .def("__rmul__", [](const Vector& v, double s) { return s * v; })
                   .def("__truediv__", [](const Vector& v, double s) { return v / s; })
                   .def("__neg__", [](const Vector& v) { return -v; })
                   .def("dot", by_reference(&Vector::dot))
                   .def("norm", by_reference(&Vector::norm))
                   .def("normalized", by_reference(&Vector::normalized))
                   .def("cross", by_reference(&Vector::cross))
                   .def("sum", by_reference(&Vector::sum))
                   .def("mean", by_reference(&Vector::mean))
                   .def("max", by_reference(&Vector::max))
                   .def("min", by_reference(&Vector::min))
                   .def("apply", [](const Vector& v, const ScalarFunction& f) { return v.apply(direct_call(f)); })
                   .def("as_column", by_reference(&Vector::as_column))
                   .def("as_row", by_reference(&Vector::as_row))
                   .def("numpy", &vector_to_array, "Return as numpy array")
                   .def("__repr__", by_reference(&Vector::repr))
                   .def("__str__", by_reference(&Vector::repr));
    instances::guard(cls);
    fast_paths::install_vector_slots(cls);
}

}  // namespace

void register_dense(py::module_& m) {
    register_matrix(m);
    register_vector(m);
    m.def("matvec", &matvec, "Matrix-vector multiply");
}

}  // namespace velmora::bindings
