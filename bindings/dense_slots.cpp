// Direct type slots of Matrix and Vector: the common case of their busiest
// special methods taken straight to the library (see slots.hpp). Built only
// with the fast paths (fast_paths.hpp).
#include <cstddef>
#include <utility>
#include <vector>

#include <pybind11/critical_section.h>
#include <pybind11/pybind11.h>

#include "fast_paths.hpp"
#include "gil.hpp"
#include "slots.hpp"
#include "velmora/dense.hpp"

namespace py = pybind11;

namespace velmora::bindings::fast_paths {

namespace {

// ------------------------------------------------ operator fast paths

// One operator of the number protocol: its method names, the operation
// itself, which must be the one the registered method performs, and its work
// (gil.hpp).
struct Add {
    static constexpr const char* name = "__add__";
    static constexpr binaryfunc PyNumberMethods::* member = &PyNumberMethods::nb_add;
    template <class T>
    static T apply(const T& a, const T& b) {
        return a + b;
    }
    template <class T>
    static std::size_t work(const T& a, const T& /*b*/) {
        return gil::elements(a);
    }
};
struct Subtract {
    static constexpr const char* name = "__sub__";
    static constexpr binaryfunc PyNumberMethods::* member = &PyNumberMethods::nb_subtract;
    template <class T>
    static T apply(const T& a, const T& b) {
        return a - b;
    }
    template <class T>
    static std::size_t work(const T& a, const T& /*b*/) {
        return gil::elements(a);
    }
};
struct MatrixProduct {
    static constexpr const char* name = "__matmul__";
    static constexpr binaryfunc PyNumberMethods::* member = &PyNumberMethods::nb_matrix_multiply;
    static Matrix apply(const Matrix& a, const Matrix& b) { return a.matmul(b); }
    static std::size_t work(const Matrix& a, const Matrix& b) { return gil::product_work(a, b); }
};

// The operands of a slot are the caller's: CPython holds a reference to each
// until the slot returns, so the values read below outlive the computation,
// which may run without the interpreter lock (slots::result_or_error).

// a <op> b with both operands of class T.
template <class T, class Op>
PyObject* same_class_slot(PyObject* a, PyObject* b) {
    const slots::TypeInfo* tinfo = nullptr;
    if (const T* x = slots::exact_value<T>(a, tinfo)) {
        if (const T* y = slots::same_class_value<T>(b, tinfo)) {
            return slots::result_or_error(tinfo, Op::work(*x, *y), [x, y] { return Op::apply(*x, *y); });
        }
    }
    return slots::binary_fallback(a, b, Op::name, nullptr, Op::member, &same_class_slot<T, Op>);
}

// a * s (__mul__) and s * a (__rmul__).
template <class T>
PyObject* multiply_slot(PyObject* a, PyObject* b) {
    const slots::TypeInfo* tinfo = nullptr;
    double s = 0.0;
    if (slots::exact_float(b, s)) {
        if (const T* x = slots::exact_value<T>(a, tinfo)) {
            return slots::result_or_error(tinfo, gil::elements(*x), [x, s] { return *x * s; });
        }
    } else if (slots::exact_float(a, s)) {
        if (const T* x = slots::exact_value<T>(b, tinfo)) {
            return slots::result_or_error(tinfo, gil::elements(*x), [x, s] { return s * *x; });
        }
    }
    return slots::binary_fallback(a, b, "__mul__", "__rmul__", &PyNumberMethods::nb_multiply, &multiply_slot<T>);
}

// a / s.
template <class T>
PyObject* divide_slot(PyObject* a, PyObject* b) {
    const slots::TypeInfo* tinfo = nullptr;
    double s = 0.0;
    if (slots::exact_float(b, s)) {
        if (const T* x = slots::exact_value<T>(a, tinfo)) {
            return slots::result_or_error(tinfo, gil::elements(*x), [x, s] { return *x / s; });
        }
    }
    return slots::binary_fallback(a, b, "__truediv__", nullptr, &PyNumberMethods::nb_true_divide, &divide_slot<T>);
}

// -a.
template <class T>
PyObject* negate_slot(PyObject* a) {
    const slots::TypeInfo* tinfo = nullptr;
    if (const T* x = slots::exact_value<T>(a, tinfo)) {
        return slots::result_or_error(tinfo, gil::elements(*x), [x] { return -*x; });
    }
    return slots::call_class_method(a, "__neg__", nullptr);
}

// ------------------------------------------------ construction and indexing fast paths

// The values of an exact list or tuple whose items are all exact floats: what
// the list constructor accepts in the first overload pass. The items are read
// in place, so on free-threaded CPython the list is locked meanwhile (another
// thread could grow it and move them); with the interpreter lock this is a no-op.
bool exact_floats(PyObject* obj, std::vector<double>& values) {
    if (!PyList_CheckExact(obj) && !PyTuple_CheckExact(obj)) return false;
    const py::scoped_critical_section locked{py::handle(obj)};
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(obj);
    PyObject** items = PySequence_Fast_ITEMS(obj);
    values.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyFloat_CheckExact(items[i])) return false;
        values.push_back(PyFloat_AS_DOUBLE(items[i]));
    }
    return true;
}

// Gives self its value unless it has one already: a second __init__ is
// ignored, as pybind11 ignores it, and the value it has may be in use by
// another thread. On free-threaded CPython the instance is locked from that
// test to the installation, so two threads cannot both install a value.
void install_once(PyObject* self, Vector&& value, const slots::TypeInfo* tinfo) {
    auto* inst = reinterpret_cast<slots::pyd::instance*>(self);
    const py::scoped_critical_section locked{py::handle(self)};
    if (!inst->get_value_and_holder().instance_registered()) slots::install_value(inst, std::move(value), tinfo);
}

// Vector(list of floats).
int vector_init_slot(PyObject* self, PyObject* args, PyObject* kwargs) {
    const slots::TypeInfo* tinfo = slots::exact_class<Vector>(self);
    if (tinfo != nullptr && PyTuple_GET_SIZE(args) == 1 && (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0)) {
        constexpr int kNotTaken = 1;
        const int status = slots::or_python_error(-1, [&] {
            std::vector<double> values;
            if (!exact_floats(PyTuple_GET_ITEM(args, 0), values)) return kNotTaken;
            install_once(self, Vector(std::move(values)), tinfo);
            return 0;
        });
        if (status != kNotTaken) return status;
    }
    return slots::call_init(self, args, kwargs);
}

// v[i].
PyObject* vector_subscript_slot(PyObject* self, PyObject* key) {
    const slots::TypeInfo* tinfo = nullptr;
    std::size_t i = 0;
    if (const Vector* v = slots::exact_value<Vector>(self, tinfo); v != nullptr && slots::exact_index(key, i)) {
        return slots::or_python_error<PyObject*>(nullptr, [v, i] { return PyFloat_FromDouble((*v)[i]); });
    }
    return slots::call_class_method(self, "__getitem__", key);
}

// v[i] as a sequence (iteration, `in`).
PyObject* vector_item_slot(PyObject* self, Py_ssize_t i) {
    const slots::TypeInfo* tinfo = nullptr;
    if (const Vector* v = slots::exact_value<Vector>(self, tinfo); v != nullptr && i >= 0) {
        return slots::or_python_error<PyObject*>(
            nullptr, [v, i] { return PyFloat_FromDouble((*v)[static_cast<std::size_t>(i)]); });
    }
    auto key = py::reinterpret_steal<py::object>(PyLong_FromSsize_t(i));
    return key ? slots::call_class_method(self, "__getitem__", key.ptr()) : nullptr;
}

// len(v).
Py_ssize_t vector_length_slot(PyObject* self) {
    const slots::TypeInfo* tinfo = nullptr;
    if (const Vector* v = slots::exact_value<Vector>(self, tinfo)) return static_cast<Py_ssize_t>(v->size());
    return slots::call_len(self);
}

// m[i, j].
PyObject* matrix_subscript_slot(PyObject* self, PyObject* key) {
    const slots::TypeInfo* tinfo = nullptr;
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

}  // namespace

void install_matrix_slots(py::handle cls) {
    install_arithmetic_slots<Matrix>(cls);
    slots::install(cls, &PyTypeObject::tp_as_mapping, &PyMappingMethods::mp_subscript, &matrix_subscript_slot);
    slots::install(cls, &PyNumberMethods::nb_matrix_multiply, &same_class_slot<Matrix, MatrixProduct>);
}

void install_vector_slots(py::handle cls) {
    install_arithmetic_slots<Vector>(cls);
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    type->tp_init = &vector_init_slot;
    slots::install(cls, &PyTypeObject::tp_as_mapping, &PyMappingMethods::mp_subscript, &vector_subscript_slot);
    slots::install(cls, &PyTypeObject::tp_as_sequence, &PySequenceMethods::sq_item, &vector_item_slot);
    slots::install(cls, &PyTypeObject::tp_as_mapping, &PyMappingMethods::mp_length, &vector_length_slot);
    slots::install(cls, &PyTypeObject::tp_as_sequence, &PySequenceMethods::sq_length, &vector_length_slot);
}

}  // namespace velmora::bindings::fast_paths
