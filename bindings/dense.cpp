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
#include "gil.hpp"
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

// An incoming array is read with the lock held: its buffer belongs to Python,
// and another thread could resize or free it (ndarray.resize(refcheck=False)).
// An outgoing array is new and reachable by no other thread until it is
// returned, so it is filled without the lock.

// count doubles from source into the new array's storage.
void fill_array(double* out, const double* source, std::size_t count) {
    gil::unlocked_for(count, [&] {
        if (count != 0) std::memcpy(out, source, count * sizeof(double));
    });
}

py::array_t<double> matrix_to_array(const Matrix& m) {
    py::array_t<double> out({static_cast<py::ssize_t>(m.rows()), static_cast<py::ssize_t>(m.cols())});
    fill_array(out.mutable_data(), m.data(), m.element_count());
    return out;
}

py::array_t<double> vector_to_array(const Vector& v) {
    py::array_t<double> out(static_cast<py::ssize_t>(v.size()));
    fill_array(out.mutable_data(), v.data(), v.size());
    return out;
}

// ------------------------------------------------ classes

// A method bound straight from a member pointer receives self as a pointer,
// and pybind11 converts None to a null pointer: Vector.sum(None) would call
// through it. Taking self by reference rejects None with TypeError, like any
// other object of the wrong class.
template <class T, class R, class... Args, bool NoExcept>
auto by_reference(R (T::*method)(Args...) const noexcept(NoExcept)) {
    return [method](const T& self, Args... args) -> R { return (self.*method)(std::forward<Args>(args)...); };
}

// The work of a call that reads each element of self once.
struct Elements {
    template <class T, class... Args>
    std::size_t operator()(const T& self, const Args&... /*args*/) const noexcept {
        return gil::elements(self);
    }
};

// The text forms: formatting an element costs about 580 instructions, the
// work of 512 elements of the cheapest sweep (gil.hpp).
struct TextWork {
    template <class T>
    std::size_t operator()(const T& self) const noexcept {
        return gil::work(gil::elements(self), 512);
    }
};

// As by_reference, run without the interpreter lock once the call's work,
// measure(self, args...), is large enough (gil.hpp).
template <class Measure = Elements, class T, class R, class... Args, bool NoExcept>
auto unlocked(R (T::*method)(Args...) const noexcept(NoExcept), Measure measure = {}) {
    return [method, measure](const T& self, Args... args) -> R {
        return gil::unlocked_for(measure(self, args...),
                                 [&]() -> R { return (self.*method)(std::forward<Args>(args)...); });
    };
}

// f() without the lock once a's elements are enough work: the operators,
// whose other operand is a scalar or has as many elements (or they fail).
template <class T, class F>
auto elementwise(const T& a, F f) {
    return gil::unlocked_for(gil::elements(a), f);
}

// The row or the column: one element of each of the other dimension.
struct RowWork {
    std::size_t operator()(const Matrix& m, std::size_t /*i*/) const noexcept { return m.cols(); }
};
struct ColWork {
    std::size_t operator()(const Matrix& m, std::size_t /*j*/) const noexcept { return m.rows(); }
};
struct ProductWork {
    std::size_t operator()(const Matrix& a, const Matrix& b) const noexcept { return gil::product_work(a, b); }
};

// A new matrix of rows x cols, filled or built by make, without the lock when large.
template <class Make>
Matrix new_matrix(std::size_t rows, std::size_t cols, Make make) {
    return gil::unlocked_for(gil::work(rows, cols), make);
}

void register_matrix(py::module_& m) {
    auto cls =
        py::class_<Matrix>(m, "Matrix")
            .def(py::init([](std::size_t rows, std::size_t cols, double fill) {
                     return new_matrix(rows, cols, [&] { return Matrix(rows, cols, fill); });
                 }),
                 py::arg("rows"), py::arg("cols"), py::arg("fill") = 0.0)
            .def(py::init([](std::size_t rows, std::size_t cols, FloatList data) {
                     return Matrix(rows, cols, std::move(data.values));
                 }),
                 "construct from flat data list", py::arg("rows"), py::arg("cols"), py::arg("data"))
            .def(py::init(&matrix_from_array), "Construct from 2D numpy array")
            .def_static("zeros",
                        [](std::size_t rows, std::size_t cols) {
                            return new_matrix(rows, cols, [&] { return Matrix::zeros(rows, cols); });
                        })
            .def_static("ones",
                        [](std::size_t rows, std::size_t cols) {
                            return new_matrix(rows, cols, [&] { return Matrix::ones(rows, cols); });
                        })
            .def_static("eye", [](std::size_t n) { return new_matrix(n, n, [&] { return Matrix::eye(n); }); })
            .def("rows", by_reference(&Matrix::rows))
            .def("cols", by_reference(&Matrix::cols))
            .def("shape", by_reference(&Matrix::shape))
            .def("__getitem__", [](const Matrix& a, Index2 ij) { return a(ij.first, ij.second); })
            .def("__setitem__", [](Matrix& a, Index2 ij, double x) { a(ij.first, ij.second) = x; })
            .def("__add__", [](const Matrix& a, const Matrix& b) { return elementwise(a, [&] { return a + b; }); })
            .def("__sub__", [](const Matrix& a, const Matrix& b) { return elementwise(a, [&] { return a - b; }); })
            .def("__mul__", [](const Matrix& a, double s) { return elementwise(a, [&] { return a * s; }); })
            .def("__rmul__", [](const Matrix& a, double s) { return elementwise(a, [&] { return s * a; }); })
            .def("__truediv__", [](const Matrix& a, double s) { return elementwise(a, [&] { return a / s; }); })
            .def("__neg__", [](const Matrix& a) { return elementwise(a, [&] { return -a; }); })
            .def("matmul", unlocked(&Matrix::matmul, ProductWork()))
            .def("__matmul__", unlocked(&Matrix::matmul, ProductWork()))
            .def("T", unlocked(&Matrix::T))
            // Callbacks need the lock: apply keeps it throughout.
            .def("apply", [](const Matrix& a, const ScalarFunction& f) { return a.apply(direct_call(f)); })
            .def("sum", unlocked(&Matrix::sum))
            .def("norm_frobenius", unlocked(&Matrix::norm_frobenius))
            .def("max", unlocked(&Matrix::max))
            .def("min", unlocked(&Matrix::min))
            .def("row", unlocked(&Matrix::row, RowWork()))
            .def("col", unlocked(&Matrix::col, ColWork()))
            .def("numpy", &matrix_to_array, "Return as numpy array")
            .def("__repr__", unlocked(&Matrix::repr, TextWork()))
            .def("__str__", unlocked(&Matrix::repr, TextWork()));
    instances::guard(cls);
    fast_paths::install_matrix_slots(cls);
}

void register_vector(py::module_& m) {
    auto cls =
        py::class_<Vector>(m, "Vector")
            .def(py::init(
                     [](std::size_t n, double fill) { return gil::unlocked_for(n, [&] { return Vector(n, fill); }); }),
                 py::arg("n"), py::arg("fill") = 0.0)
            .def(py::init(&vector_from_array), "Construct from 1D numpy array")
            .def(py::init([](FloatList values) { return Vector(std::move(values.values)); }))
            .def("size", by_reference(&Vector::size))
            .def("__len__", by_reference(&Vector::size))
            .def("__getitem__", [](const Vector& v, std::size_t i) { return v[i]; })
            .def("__setitem__", [](Vector& v, std::size_t i, double x) { v[i] = x; })
            .def("__add__", [](const Vector& a, const Vector& b) { return elementwise(a, [&] { return a + b; }); })
            .def("__sub__", [](const Vector& a, const Vector& b) { return elementwise(a, [&] { return a - b; }); })
            .def("__mul__", [](const Vector& v, double s) { return elementwise(v, [&] { return v * s; }); })
            .def("__rmul__", [](const Vector& v, double s) { return elementwise(v, [&] { return s * v; }); })
            .def("__truediv__", [](const Vector& v, double s) { return elementwise(v, [&] { return v / s; }); })
            .def("__neg__", [](const Vector& v) { return elementwise(v, [&] { return -v; }); })
            .def("dot", unlocked(&Vector::dot))
            .def("norm", unlocked(&Vector::norm))
            .def("normalized", unlocked(&Vector::normalized))
            .def("cross", by_reference(&Vector::cross))
            .def("sum", unlocked(&Vector::sum))
            .def("mean", unlocked(&Vector::mean))
            .def("max", unlocked(&Vector::max))
            .def("min", unlocked(&Vector::min))
            // Callbacks need the lock: apply keeps it throughout.
            .def("apply", [](const Vector& v, const ScalarFunction& f) { return v.apply(direct_call(f)); })
            .def("as_column", unlocked(&Vector::as_column))
            .def("as_row", unlocked(&Vector::as_row))
            .def("numpy", &vector_to_array, "Return as numpy array")
            .def("__repr__", unlocked(&Vector::repr, TextWork()))
            .def("__str__", unlocked(&Vector::repr, TextWork()));
    instances::guard(cls);
    fast_paths::install_vector_slots(cls);
}

}  // namespace

void register_dense(py::module_& m) {
    register_matrix(m);
    register_vector(m);
    m.def(
        "matvec",
        [](const Matrix& A, const Vector& x) {
            return gil::unlocked_for(gil::work(A.rows(), A.cols() + 1), [&] { return matvec(A, x); });
        },
        "Matrix-vector multiply");
}

}  // namespace velmora::bindings
