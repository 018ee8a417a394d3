// velmora.math's compiled half, the module _math: the correctly rounded
// functions of velmora/math.hpp and the exact ones (sqrt, fabs, ...) as plain
// CPython functions (METH_O, METH_FASTCALL), not pybind11 bindings, so that a
// call with a float costs what the standard module's does. Each tests for an
// exact float first, then an int (or another real number), then takes a
// Vector, a Matrix or anything NumPy reads as an array, and gives the same form
// back: a float, a Vector, a Matrix or a float64 array of the same shape, with
// the same bits element by element.
#include <Python.h>

#include <cmath>
#include <cstddef>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

#include "gil.hpp"
#include "velmora/dense.hpp"
#include "velmora/math.hpp"

namespace py = pybind11;

namespace velmora::bindings {

namespace {

using Scalar = double (*)(double);
using Array = void (*)(const double*, double*, std::size_t);
using Binary = double (*)(double, double);
using BinaryArray = void (*)(const double*, const double*, double*, std::size_t);

/// The instructions one element costs, roughly, for the lock's threshold.
constexpr std::size_t kElementWork = 64;

// ------------------------------------------------------------ arrays

/// numpy, imported on the first array argument (import velmora never imports it).
py::module_ numpy() { return py::module_::import("numpy"); }

/// x as a C-contiguous float64 NumPy array: itself when it is one already.
py::object as_float_array(py::handle x) {
    py::module_ np = numpy();
    return np.attr("asarray")(x, py::arg("dtype") = np.attr("float64"), py::arg("order") = "C");
}

/// The doubles of a C-contiguous float64 array, as a buffer view.
class DoubleBuffer {
public:
    explicit DoubleBuffer(py::handle array, bool writable) {
        const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
        if (PyObject_GetBuffer(array.ptr(), &view_, flags) != 0) throw py::error_already_set();
    }
    ~DoubleBuffer() { PyBuffer_Release(&view_); }
    DoubleBuffer(const DoubleBuffer&) = delete;
    DoubleBuffer& operator=(const DoubleBuffer&) = delete;
    [[nodiscard]] double* data() const { return static_cast<double*>(view_.buf); }
    [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(view_.len) / sizeof(double); }

private:
    Py_buffer view_{};
};

// f over n doubles, without the lock when the work pays for it.
void run_array(Array f, const double* x, double* out, std::size_t n) {
    gil::unlocked_for(gil::work(n, kElementWork), [&] { f(x, out, n); });
}

/// f over a Vector, a Matrix or an array, in the same form; a null handle
/// when x is none of them.
py::object unary_form(py::handle x, Array f) {
    if (py::isinstance<Vector>(x)) {
        const auto& v = x.cast<const Vector&>();
        Vector r(v.size());
        run_array(f, v.data(), r.data(), v.size());
        return py::cast(std::move(r));
    }
    if (py::isinstance<Matrix>(x)) {
        const auto& a = x.cast<const Matrix&>();
        Matrix r(a.rows(), a.cols());
        run_array(f, a.data(), r.data(), a.element_count());
        return py::cast(std::move(r));
    }
    if (PyObject_CheckBuffer(x.ptr()) == 0 && !py::hasattr(x, "__array__")) return {};
    py::object in = as_float_array(x);
    py::object out = numpy().attr("empty_like")(in);
    const DoubleBuffer src(in, false);
    const DoubleBuffer dst(out, true);
    run_array(f, src.data(), dst.data(), src.size());
    return out;
}

// ------------------------------------------------------------ unary functions

/// One function of one argument: float, int and real numbers give a float,
/// the other forms their own.
template <Scalar F, Array A>
PyObject* unary(PyObject* /*module*/, PyObject* x) {
    if (PyFloat_CheckExact(x)) return PyFloat_FromDouble(F(PyFloat_AS_DOUBLE(x)));
    if (PyLong_Check(x) || PyFloat_Check(x)) {
        const double d = PyFloat_AsDouble(x);  // OverflowError for an int beyond the doubles
        if (d == -1.0 && PyErr_Occurred()) return nullptr;
        return PyFloat_FromDouble(F(d));
    }
    try {
        py::object r = unary_form(x, A);
        if (r) return r.release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return nullptr;
    }
    // Any other real number (__float__, __index__), or the standard module's TypeError.
    const double d = PyFloat_AsDouble(x);
    if (d == -1.0 && PyErr_Occurred()) return nullptr;
    return PyFloat_FromDouble(F(d));
}

/// The array form of a scalar function that has none of its own.
template <Scalar F>
void each(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = F(x[i]);
}

double fabs_(double x) { return std::fabs(x); }
double floor_(double x) { return std::floor(x); }
double ceil_(double x) { return std::ceil(x); }
double trunc_(double x) { return std::trunc(x); }

// ------------------------------------------------------------ binary functions

/// A real number as a double, or false with the standard module's TypeError.
bool real(PyObject* x, double& d) {
    if (PyFloat_CheckExact(x)) {
        d = PyFloat_AS_DOUBLE(x);
        return true;
    }
    d = PyFloat_AsDouble(x);
    return !(d == -1.0 && PyErr_Occurred());
}

bool is_real(PyObject* x) { return PyFloat_Check(x) || PyLong_Check(x); }

/// The array form of a binary function that has none of its own.
template <Binary F>
void each2(const double* a, const double* b, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = F(a[i], b[i]);
}

template <Binary F, BinaryArray A>
py::object binary_form(py::handle a, py::handle b) {
    // A Vector or Matrix with a real number or another of the same shape.
    const bool va = py::isinstance<Vector>(a), vb = py::isinstance<Vector>(b);
    const bool ma = py::isinstance<Matrix>(a), mb = py::isinstance<Matrix>(b);
    if (va || vb || ma || mb) {
        const bool ra = is_real(a.ptr()), rb = is_real(b.ptr());
        const double sa = ra ? PyFloat_AsDouble(a.ptr()) : 0.0, sb = rb ? PyFloat_AsDouble(b.ptr()) : 0.0;
        if (PyErr_Occurred()) throw py::error_already_set();
        auto combine = [&](auto tag) -> py::object {
            using T = decltype(tag);
            const T* pa = ra ? nullptr : &a.cast<const T&>();
            const T* pb = rb ? nullptr : &b.cast<const T&>();
            const T& shape = pa != nullptr ? *pa : *pb;
            T r = shape;
            if constexpr (std::is_same_v<T, Vector>) {
                if (pa != nullptr && pb != nullptr && pa->size() != pb->size())
                    throw py::value_error("operands of different sizes");
            } else {
                if (pa != nullptr && pb != nullptr && pa->shape() != pb->shape())
                    throw py::value_error("operands of different shapes");
            }
            double* out = r.data();
            const std::size_t count = [&] {
                if constexpr (std::is_same_v<T, Vector>) {
                    return r.size();
                } else {
                    return r.element_count();
                }
            }();
            for (std::size_t i = 0; i < count; ++i)
                out[i] = F(pa != nullptr ? pa->data()[i] : sa, pb != nullptr ? pb->data()[i] : sb);
            return py::cast(std::move(r));
        };
        if ((va || ra) && (vb || rb)) return combine(Vector{});
        if ((ma || ra) && (mb || rb)) return combine(Matrix{});
        throw py::type_error("operands must be of the same kind: two Vectors, two Matrices, or one with a number");
    }
    // Arrays, broadcast as NumPy does.
    py::module_ np = numpy();
    py::tuple both = np.attr("broadcast_arrays")(as_float_array(a), as_float_array(b));
    py::object xa = as_float_array(both[0]);
    py::object xb = as_float_array(both[1]);
    py::object out = np.attr("empty_like")(xa);
    const DoubleBuffer pa(xa, false), pb(xb, false), po(out, true);
    gil::unlocked_for(gil::work(po.size(), kElementWork), [&] { A(pa.data(), pb.data(), po.data(), po.size()); });
    return out;
}

bool is_form(PyObject* x) {
    return !is_real(x) && (PyObject_CheckBuffer(x) != 0 || PyObject_HasAttrString(x, "__array__") != 0 ||
                           py::isinstance<Vector>(x) || py::isinstance<Matrix>(x));
}

template <Binary F, BinaryArray A = each2<F>>
PyObject* binary(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, const char* name) {
    if (nargs != 2) {
        PyErr_Format(PyExc_TypeError, "%s expected 2 arguments, got %zd", name, nargs);
        return nullptr;
    }
    PyObject* a = args[0];
    PyObject* b = args[1];
    if (PyFloat_CheckExact(a) && PyFloat_CheckExact(b))
        return PyFloat_FromDouble(F(PyFloat_AS_DOUBLE(a), PyFloat_AS_DOUBLE(b)));
    if (is_form(a) || is_form(b)) {
        try {
            return binary_form<F, A>(a, b).release().ptr();
        } catch (py::error_already_set& e) {
            e.restore();
            return nullptr;
        } catch (py::builtin_exception& e) {
            e.set_error();
            return nullptr;
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            return nullptr;
        } catch (const std::exception& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
            return nullptr;
        }
    }
    double x, y;
    if (!real(a, x) || !real(b, y)) return nullptr;
    return PyFloat_FromDouble(F(x, y));
}

double copysign_(double x, double y) { return std::copysign(x, y); }
double fmod_(double x, double y) { return std::fmod(x, y); }

#define VELMORA_BINARY(fn, name) \
    [](PyObject* m, PyObject* const* args, Py_ssize_t nargs) -> PyObject* { return binary<fn>(m, args, nargs, name); }
// A binary function with an array form of its own (split over the core's threads).
#define VELMORA_BINARY_ARRAY(fn, name)                                      \
    [](PyObject* m, PyObject* const* args, Py_ssize_t nargs) -> PyObject* { \
        return binary<fn, fn>(m, args, nargs, name);                        \
    }

// ------------------------------------------------------------ the table

#define VELMORA_UNARY(name, doc) {#name, unary<math::name, math::name>, METH_O, doc}
#define VELMORA_EACH(name, fn, doc) {#name, unary<fn, each<fn>>, METH_O, doc}

PyMethodDef kFunctions[] = {
    VELMORA_UNARY(exp, "exp(x, /)\n--\n\ne raised to the power x, correctly rounded."),
    VELMORA_UNARY(exp2, "exp2(x, /)\n--\n\n2 raised to the power x, correctly rounded."),
    VELMORA_UNARY(expm1, "expm1(x, /)\n--\n\nexp(x) - 1, correctly rounded, accurate near 0."),
    VELMORA_UNARY(log, "log(x, /)\n--\n\nThe natural logarithm of x, correctly rounded."),
    VELMORA_UNARY(log2, "log2(x, /)\n--\n\nThe base-2 logarithm of x, correctly rounded."),
    VELMORA_UNARY(log10, "log10(x, /)\n--\n\nThe base-10 logarithm of x, correctly rounded."),
    VELMORA_UNARY(log1p, "log1p(x, /)\n--\n\nlog(1 + x), correctly rounded, accurate near 0."),
    VELMORA_UNARY(sinh, "sinh(x, /)\n--\n\nThe hyperbolic sine of x, correctly rounded."),
    VELMORA_UNARY(cosh, "cosh(x, /)\n--\n\nThe hyperbolic cosine of x, correctly rounded."),
    VELMORA_UNARY(tanh, "tanh(x, /)\n--\n\nThe hyperbolic tangent of x, correctly rounded."),
    VELMORA_UNARY(cbrt, "cbrt(x, /)\n--\n\nThe real cube root of x, correctly rounded."),
    VELMORA_UNARY(sqrt, "sqrt(x, /)\n--\n\nThe square root of x, rounded to nearest (IEEE); nan below 0."),
    VELMORA_UNARY(sin, "sin(x, /)\n--\n\nThe sine of x (in radians), correctly rounded."),
    VELMORA_UNARY(cos, "cos(x, /)\n--\n\nThe cosine of x (in radians), correctly rounded."),
    VELMORA_UNARY(tan, "tan(x, /)\n--\n\nThe tangent of x (in radians), correctly rounded."),
    VELMORA_UNARY(atan, "atan(x, /)\n--\n\nThe arc tangent of x, in radians in [-pi/2, pi/2], correctly rounded."),
    VELMORA_EACH(fabs, fabs_, "fabs(x, /)\n--\n\nThe absolute value of x."),
    VELMORA_EACH(_floor, floor_, "_floor(x, /)\n--\n\nfloor(x) element by element, as floats."),
    VELMORA_EACH(_ceil, ceil_, "_ceil(x, /)\n--\n\nceil(x) element by element, as floats."),
    VELMORA_EACH(_trunc, trunc_, "_trunc(x, /)\n--\n\ntrunc(x) element by element, as floats."),
    {"pow", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(+VELMORA_BINARY(math::pow, "pow"))),
     METH_FASTCALL, "pow(x, y, /)\n--\n\nx raised to the power y, correctly rounded."},
    {"hypot", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(+VELMORA_BINARY(math::hypot, "hypot"))),
     METH_FASTCALL, "hypot(x, y, /)\n--\n\nsqrt(x * x + y * y), correctly rounded, without overflow or underflow."},
    {"atan2", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(+VELMORA_BINARY_ARRAY(math::atan2, "atan2"))),
     METH_FASTCALL,
     "atan2(y, x, /)\n--\n\nThe angle of the point (x, y), in radians in [-pi, pi], correctly rounded, with C's signed "
     "zeros."},
    {"copysign", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(+VELMORA_BINARY(copysign_, "copysign"))),
     METH_FASTCALL, "copysign(x, y, /)\n--\n\nx with the sign of y."},
    {"fmod", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(+VELMORA_BINARY(fmod_, "fmod"))), METH_FASTCALL,
     "fmod(x, y, /)\n--\n\nx - n y for the integer n that truncates x / y (exact)."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

}  // namespace velmora::bindings

PYBIND11_MODULE(_math, m) {
    m.doc() = "Correctly rounded elementary functions: the compiled half of velmora.math";
    if (PyModule_AddFunctions(m.ptr(), velmora::bindings::kFunctions) != 0) throw py::error_already_set();
}
