// Python face of Matrix, Vector and matvec, with the NumPy conversions.
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "../src/kernels.hpp"
#include "bindings.hpp"
#include "slots.hpp"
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
    // Each row is appended in one insert: one capacity check, a tight loop.
    for (std::size_t i = 0; i < rows; ++i) {
        const char* row = base + static_cast<py::ssize_t>(i) * s0;
        const auto element = [row, s1](std::size_t j) { return strided(row, s1, static_cast<py::ssize_t>(j)); };
        using Walk = kernels::Generated<decltype(element)>;
        out.insert(out.end(), Walk(&element, 0), Walk(&element, cols));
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

// ------------------------------------------------ callbacks

// The Python callable inside a ScalarFunction made by pybind11's conversion,
// called the way the conversion calls it, minus its per-call argument tuple:
// the element becomes a new float, an exception raised by the callable
// propagates unchanged, and the result converts as pybind11 converts a float
// result (a float is taken as it is; anything else through pybind11's cast,
// with its conversions and its cast error). Other functions are kept as given.
ScalarFunction direct_scalar_function(const ScalarFunction& f) {
    using PythonCallable = py::detail::type_caster_std_function_specializations::func_wrapper<double, double>;
    const auto* wrapped = f.target<PythonCallable>();
    if (wrapped == nullptr) return f;
    return [callable = py::reinterpret_borrow<py::object>(wrapped->hfunc.f)](double x) -> double {
        PyObject* args[2] = {nullptr, PyFloat_FromDouble(x)};
        if (args[1] == nullptr) throw py::error_already_set();
        PyObject* result = PyObject_Vectorcall(callable.ptr(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        Py_DECREF(args[1]);
        if (result == nullptr) throw py::error_already_set();
        auto owned = py::reinterpret_steal<py::object>(result);
        if (PyFloat_CheckExact(result)) return PyFloat_AS_DOUBLE(result);
        return std::move(owned).cast<double>();
    };
}

// ------------------------------------------------ operator fast paths

// One operator of the number protocol: its method names and the operation
// itself, which must be the one the registered method performs.
struct Add {
    static constexpr const char* name = "__add__";
    static constexpr binaryfunc PyNumberMethods::*member = &PyNumberMethods::nb_add;
    template <class T>
    static T apply(const T& a, const T& b) {
        return a + b;
    }
};
struct Subtract {
    static constexpr const char* name = "__sub__";
    static constexpr binaryfunc PyNumberMethods::*member = &PyNumberMethods::nb_subtract;
    template <class T>
    static T apply(const T& a, const T& b) {
        return a - b;
    }
};
struct MatrixProduct {
    static constexpr const char* name = "__matmul__";
    static constexpr binaryfunc PyNumberMethods::*member = &PyNumberMethods::nb_matrix_multiply;
    static Matrix apply(const Matrix& a, const Matrix& b) { return a.matmul(b); }
};

// a <op> b with both operands of class T.
template <class T, class Op>
PyObject* same_class_slot(PyObject* a, PyObject* b) {
    const py::detail::type_info* tinfo = nullptr;
    if (const T* x = slots::exact_value<T>(a, tinfo)) {
        if (const T* y = slots::same_class_value<T>(b, tinfo)) {
            return slots::result_or_error(tinfo, [x, y] { return Op::apply(*x, *y); });
        }
    }
    return slots::binary_fallback(a, b, Op::name, nullptr, Op::member, &same_class_slot<T, Op>);
}

// a * s (__mul__) and s * a (__rmul__).
template <class T>
PyObject* multiply_slot(PyObject* a, PyObject* b) {
    const py::detail::type_info* tinfo = nullptr;
    double s = 0.0;
    if (slots::exact_float(b, s)) {
        if (const T* x = slots::exact_value<T>(a, tinfo)) {
            return slots::result_or_error(tinfo, [x, s] { return *x * s; });
        }
    } else if (slots::exact_float(a, s)) {
        if (const T* x = slots::exact_value<T>(b, tinfo)) {
            return slots::result_or_error(tinfo, [x, s] { return s * *x; });
        }
    }
    return slots::binary_fallback(a, b, "__mul__", "__rmul__", &PyNumberMethods::nb_multiply, &multiply_slot<T>);
}

// a / s.
template <class T>
PyObject* divide_slot(PyObject* a, PyObject* b) {
    const py::detail::type_info* tinfo = nullptr;
    double s = 0.0;
    if (slots::exact_float(b, s)) {
        if (const T* x = slots::exact_value<T>(a, tinfo)) {
            return slots::result_or_error(tinfo, [x, s] { return *x / s; });
        }
    }
    return slots::binary_fallback(a, b, "__truediv__", nullptr, &PyNumberMethods::nb_true_divide,
                                  &divide_slot<T>);
}

// -a.
template <class T>
PyObject* negate_slot(PyObject* a) {
    const py::detail::type_info* tinfo = nullptr;
    if (const T* x = slots::exact_value<T>(a, tinfo)) {
        return slots::result_or_error(tinfo, [x] { return -*x; });
    }
    return slots::call_class_method(a, "__neg__", nullptr);
}

// ------------------------------------------------ construction and indexing fast paths

// The values of an exact list or tuple whose items are all exact floats: what
// the list constructor accepts in the first overload pass.
bool exact_floats(PyObject* obj, std::vector<double>& values) {
    if (!PyList_CheckExact(obj) && !PyTuple_CheckExact(obj)) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(obj);
    PyObject** items = PySequence_Fast_ITEMS(obj);
    values.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyFloat_CheckExact(items[i])) return false;
        values.push_back(PyFloat_AS_DOUBLE(items[i]));
    }
    return true;
}

// Vector(list of floats).
int vector_init_slot(PyObject* self, PyObject* args, PyObject* kwargs) {
    const py::detail::type_info* tinfo = slots::exact_class<Vector>(self);
    auto* inst = reinterpret_cast<py::detail::instance*>(self);
    if (tinfo != nullptr && PyTuple_GET_SIZE(args) == 1 && (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) &&
        !inst->get_value_and_holder().instance_registered()) {
        return slots::or_python_error(-1, [&] {
            std::vector<double> values;
            if (!exact_floats(PyTuple_GET_ITEM(args, 0), values)) return slots::call_init(self, args, kwargs);
            slots::install_value(inst, Vector(std::move(values)), tinfo);
            return 0;
        });
    }
    return slots::call_init(self, args, kwargs);
}

// v[i].
PyObject* vector_subscript_slot(PyObject* self, PyObject* key) {
    const py::detail::type_info* tinfo = nullptr;
    std::size_t i = 0;
    if (const Vector* v = slots::exact_value<Vector>(self, tinfo); v != nullptr && slots::exact_index(key, i)) {
        return slots::or_python_error<PyObject*>(nullptr, [v, i] { return PyFloat_FromDouble((*v)[i]); });
    }
    return slots::call_class_method(self, "__getitem__", key);
}

// v[i] as a sequence (iteration, `in`).
PyObject* vector_item_slot(PyObject* self, Py_ssize_t i) {
    const py::detail::type_info* tinfo = nullptr;
    if (const Vector* v = slots::exact_value<Vector>(self, tinfo); v != nullptr && i >= 0) {
        return slots::or_python_error<PyObject*>(
            nullptr, [v, i] { return PyFloat_FromDouble((*v)[static_cast<std::size_t>(i)]); });
    }
    auto key = py::reinterpret_steal<py::object>(PyLong_FromSsize_t(i));
    return key ? slots::call_class_method(self, "__getitem__", key.ptr()) : nullptr;
}

// len(v).
Py_ssize_t vector_length_slot(PyObject* self) {
    const py::detail::type_info* tinfo = nullptr;
    if (const Vector* v = slots::exact_value<Vector>(self, tinfo)) return static_cast<Py_ssize_t>(v->size());
    return slots::call_len(self);
}

// m[i, j].
PyObject* matrix_subscript_slot(PyObject* self, PyObject* key) {
    const py::detail::type_info* tinfo = nullptr;
    std::size_t i = 0, j = 0;
    if (const Matrix* m = slots::exact_value<Matrix>(self, tinfo);
        m != nullptr && PyTuple_CheckExact(key) && PyTuple_GET_SIZE(key) == 2 &&
        slots::exact_index(PyTuple_GET_ITEM(key, 0), i) && slots::exact_index(PyTuple_GET_ITEM(key, 1), j)) {
        return slots::or_python_error<PyObject*>(nullptr, [m, i, j] { return PyFloat_FromDouble((*m)(i, j)); });
    }
    return slots::call_class_method(self, "__getitem__", key);
}

template <class T>
void install_arithmetic_slots(py::handle cls) {
    slots::install(cls, &PyNumberMethods::nb_add, &same_class_slot<T, Add>);
    slots::install(cls, &PyNumberMethods::nb_subtract, &same_class_slot<T, Subtract>);
    slots::install(cls, &PyNumberMethods::nb_multiply, &multiply_slot<T>);
    slots::install(cls, &PyNumberMethods::nb_true_divide, &divide_slot<T>);
    slots::install(cls, &PyNumberMethods::nb_negative, &negate_slot<T>);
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
    auto cls = py::class_<Matrix>(m, "Matrix")
        .def(py::init<std::size_t, std::size_t, double>(), py::arg("rows"), py::arg("cols"), py::arg("fill") = 0.0)
        .def(py::init<std::size_t, std::size_t, std::vector<double>>(), "construct from flat data list",
             py::arg("rows"), py::arg("cols"), py::arg("data"))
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
        .def("apply", [](const Matrix& a, const ScalarFunction& f) { return a.apply(direct_scalar_function(f)); })
        .def("sum", by_reference(&Matrix::sum))
        .def("norm_frobenius", by_reference(&Matrix::norm_frobenius))
        .def("max", by_reference(&Matrix::max))
        .def("min", by_reference(&Matrix::min))
        .def("row", by_reference(&Matrix::row))
        .def("col", by_reference(&Matrix::col))
        .def("numpy", &matrix_to_array, "Return as numpy array")
        .def("__repr__", by_reference(&Matrix::repr))
        .def("__str__", by_reference(&Matrix::repr));
    install_arithmetic_slots<Matrix>(cls);
    slots::install(cls, &PyTypeObject::tp_as_mapping, &PyMappingMethods::mp_subscript, &matrix_subscript_slot);
    slots::install(cls, &PyNumberMethods::nb_matrix_multiply, &same_class_slot<Matrix, MatrixProduct>);
}

void register_vector(py::module_& m) {
    auto cls = py::class_<Vector>(m, "Vector")
        .def(py::init<std::size_t, double>(), py::arg("n"), py::arg("fill") = 0.0)
        .def(py::init(&vector_from_array), "Construct from 1D numpy array")
        .def(py::init<std::vector<double>>())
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
        .def("apply", [](const Vector& v, const ScalarFunction& f) { return v.apply(direct_scalar_function(f)); })
        .def("as_column", by_reference(&Vector::as_column))
        .def("as_row", by_reference(&Vector::as_row))
        .def("numpy", &vector_to_array, "Return as numpy array")
        .def("__repr__", by_reference(&Vector::repr))
        .def("__str__", by_reference(&Vector::repr));
    install_arithmetic_slots<Vector>(cls);
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    type->tp_init = &vector_init_slot;
    slots::install(cls, &PyTypeObject::tp_as_mapping, &PyMappingMethods::mp_subscript, &vector_subscript_slot);
    slots::install(cls, &PyTypeObject::tp_as_sequence, &PySequenceMethods::sq_item, &vector_item_slot);
    slots::install(cls, &PyTypeObject::tp_as_mapping, &PyMappingMethods::mp_length, &vector_length_slot);
    slots::install(cls, &PyTypeObject::tp_as_sequence, &PySequenceMethods::sq_length, &vector_length_slot);
}

}  // namespace

void register_dense(py::module_& m) {
    register_matrix(m);
    register_vector(m);
    m.def("matvec", &matvec, "Matrix-vector multiply");
}

}  // namespace velmora::bindings
