// Python face of solve_ivp, the compiled module velmora._ivp (python/velmora/ode.py
// checks the arguments and builds the result). The user's fun, event functions
// and jac are called with NumPy arrays and their results read back here, at the
// boundary; the interpreter lock is held throughout, since every step calls back.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "velmora/ivp.hpp"

namespace py = pybind11;
namespace pyd = pybind11::detail;

namespace velmora::bindings {

namespace {

// A new float64 array of the given shape holding a copy of values.
py::object new_array(std::span<const double> values, std::span<const Py_intptr_t> shape) {
    const auto& api = pyd::npy_api::get();
    // A null data pointer and null strides make NumPy allocate its own C-contiguous block, so the
    // array shares no memory with values, and a callback may keep or change it without touching
    // the solver's state.
    PyObject* descr = api.PyArray_DescrFromType_(pyd::npy_api::NPY_DOUBLE_);
    if (descr == nullptr) throw py::error_already_set();
    // PyArray_NewFromDescr takes over the reference to descr.
    PyObject* array = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, static_cast<int>(shape.size()), shape.data(),
                                                nullptr, nullptr, 0, nullptr);
    if (array == nullptr) throw py::error_already_set();
    // The length of the copy comes from values, not from shape, so the caller must pass a shape
    // whose product is values.size(). The test for empty avoids handing memcpy the null pointer
    // that an empty span may hold.
    if (!values.empty()) std::memcpy(pyd::array_proxy(array)->data, values.data(), values.size() * sizeof(double));
    return py::reinterpret_steal<py::object>(array);
}

// Writes the shape the way Python prints a tuple, for the error message of read_values: "()" for
// no dimensions, "(3,)" for one and "(3, 4)" for two. The lone comma appears only when nd is 1.
std::string shape_text(PyObject* array) {
    const auto* proxy = pyd::array_proxy(array);
    std::string text = "(";
    for (int d = 0; d < proxy->nd; ++d) {
        text += std::to_string(proxy->dimensions[d]);
        if (proxy->nd == 1 || d + 1 < proxy->nd) text += d + 1 < proxy->nd ? ", " : ",";
    }
    return text + ")";
}

// The same text for the expected shape, which exists as a span and not as an array; both overloads
// must format alike, since the message sets one beside the other.
std::string shape_text(std::span<const Py_intptr_t> shape) {
    std::string text = "(";
    for (std::size_t d = 0; d < shape.size(); ++d) {
        text += std::to_string(shape[d]);
        if (shape.size() == 1 || d + 1 < shape.size()) text += d + 1 < shape.size() ? ", " : ",";
    }
    return text + ")";
}

// Whether an array's shape is the expected one; for a vectorized fun's single
// calls, (n,) is accepted for (n, 1) as well, and () for (1,) or (1, 1).
bool same_shape(PyObject* array, std::span<const Py_intptr_t> shape, bool column) {
    const auto* proxy = pyd::array_proxy(array);
    // Accepting (n,) for (n, 1) needs no rearranging afterwards, because both hold the same n
    // values in the same order in contiguous memory.
    if (column && proxy->nd == 1 && proxy->dimensions[0] == shape[0]) return true;
    // A number for a state of one component, as NumPy's broadcasting takes it.
    if (proxy->nd == 0 && shape.size() <= 2 && shape[0] == 1 && (shape.size() == 1 || shape[1] == 1)) return true;
    // The ranks must agree before the loop, which reads proxy->dimensions at each index of shape.
    // Beyond the two cases above nothing is broadcast: (1, n) is refused where (n,) is expected.
    if (proxy->nd != static_cast<int>(shape.size())) return false;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (proxy->dimensions[d] != shape[d]) return false;
    }
    return true;
}

// Reads what a callback returned into out, which has the product of shape
// values. The common results are read straight from the object: a C-contiguous
// float64 array, a list or tuple of floats (NumPy's float64 scalars are floats).
// Anything else goes through numpy.asarray(value, dtype=float64).
void read_values(PyObject* value, std::span<double> out, std::span<const Py_intptr_t> shape, bool column,
                 const char* who) {
    const auto& api = pyd::npy_api::get();
    // Lists are read here only where the expected result is a single column of values; a nested
    // list for a matrix goes to NumPy below.
    if ((PyList_CheckExact(value) || PyTuple_CheckExact(value)) && (shape.size() == 1 || column)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(value);
        PyObject** items = PySequence_Fast_ITEMS(value);
        // A wrong length only turns this path off. The value then reaches NumPy and same_shape,
        // which raises the error naming both shapes. All items are checked before the first is
        // written, so a list such as [1.0, 2] leaves out untouched here and is converted below.
        bool all_floats = size == static_cast<Py_ssize_t>(out.size());
        for (Py_ssize_t i = 0; all_floats && i < size; ++i) all_floats = PyFloat_Check(items[i]);
        if (all_floats) {
            for (Py_ssize_t i = 0; i < size; ++i) out[static_cast<std::size_t>(i)] = PyFloat_AS_DOUBLE(items[i]);
            return;
        }
    }
    py::object converted;
    PyObject* array = value;
    const bool direct =
        api.PyArray_Check_(value) &&
        pyd::array_descriptor_proxy(pyd::array_proxy(value)->descr)->type_num == pyd::npy_api::NPY_DOUBLE_ &&
        pyd::check_flags(value, pyd::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | pyd::npy_api::NPY_ARRAY_ALIGNED_);
    // A strided or transposed float64 array lacks the contiguous flag, so it is converted too: the
    // memcpy at the end reads the elements as one unbroken row-major block.
    if (!direct) {
        PyObject* descr = api.PyArray_DescrFromType_(pyd::npy_api::NPY_DOUBLE_);
        if (descr == nullptr) throw py::error_already_set();
        // The call takes over the reference to descr, so descr is not released here, even on
        // failure. The two zeros set no limit on the number of dimensions, which is left to
        // same_shape.
        array = api.PyArray_FromAny_(value, descr, 0, 0,
                                     pyd::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | pyd::npy_api::NPY_ARRAY_ALIGNED_ |
                                         pyd::npy_api::NPY_ARRAY_ENSUREARRAY_,
                                     nullptr);
        if (array == nullptr) throw py::error_already_set();
        // Keeps the new array alive until the values are copied out; array itself is a bare
        // pointer. On the direct path converted stays empty and the caller's reference to value
        // does that job.
        converted = py::reinterpret_steal<py::object>(array);
    }
    if (!same_shape(array, shape, column)) {
        throw py::value_error(std::string(who) + " returned an array of shape " + shape_text(array) + ", expected " +
                              shape_text(shape));
    }
    // The shape test above makes this length right: out holds the product of shape, and each
    // accepted alternative shape has that same number of elements, a 0-d array being taken only
    // where one value is expected.
    std::memcpy(out.data(), pyd::array_proxy(array)->data, out.size() * sizeof(double));
}

// One Python callable with the extra arguments of args=, called as f(t, y, *args).
class PythonCall {
public:
    PythonCall(py::object f, py::tuple args) : f_(std::move(f)), args_(std::move(args)) {}

    py::object operator()(double t, py::object y) const {
        const std::size_t extra = args_.size();
        PyObject* stack[16];
        std::vector<PyObject*> heap;
        // The slots are one spare, t, y and the extra arguments, so up to 13 extras fit on the
        // stack and a longer args allocates the vector. With two extras, five slots are used and
        // four arguments are passed.
        PyObject** argv = extra + 3 <= 16 ? stack : (heap.resize(extra + 3), heap.data());
        py::object time = py::reinterpret_steal<py::object>(PyFloat_FromDouble(t));
        if (!time) throw py::error_already_set();
        // The spare slot belongs to PY_VECTORCALL_ARGUMENTS_OFFSET: the callee may overwrite the
        // entry before the first argument for a while, which lets a bound method put self there
        // without copying the arguments. That is why the call passes argv + 1.
        argv[0] = nullptr;
        argv[1] = time.ptr();
        argv[2] = y.ptr();
        // These are borrowed references; args_, time and y own the objects until the call has
        // returned.
        for (std::size_t i = 0; i < extra; ++i) argv[3 + i] = PyTuple_GET_ITEM(args_.ptr(), static_cast<Py_ssize_t>(i));
        PyObject* value =
            PyObject_Vectorcall(f_.ptr(), argv + 1, (2 + extra) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        if (value == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(value);
    }

private:
    py::object f_;
    py::tuple args_;
};

// Adapts the callable to the solver's single-state signature. A vectorized fun sees the state as
// one column, (n, 1), and the same flag lets read_values accept a flat (n,) result from it.
ode::IvpFunction rhs(const std::shared_ptr<PythonCall>& call, std::size_t n, bool vectorized) {
    const std::vector<Py_intptr_t> shape = vectorized ? std::vector<Py_intptr_t>{static_cast<Py_intptr_t>(n), 1}
                                                      : std::vector<Py_intptr_t>{static_cast<Py_intptr_t>(n)};
    return [call, shape, vectorized](double t, std::span<const double> y, std::span<double> dydt) {
        const py::object value = (*call)(t, new_array(y, shape));
        read_values(value.ptr(), dydt, shape, vectorized, "fun");
    };
}

// Evaluates k states in one call. Y is passed on as row-major n x k, so component i of state j is
// Y[i * k + j]. The shape is built per call because k may change between calls, and a flat result
// is refused here.
ode::IvpVectorizedFunction rhs_many(const std::shared_ptr<PythonCall>& call, std::size_t n) {
    return [call, n](double t, std::span<const double> Y, std::size_t k, std::span<double> dYdt) {
        const std::array<Py_intptr_t, 2> shape{static_cast<Py_intptr_t>(n), static_cast<Py_intptr_t>(k)};
        const py::object value = (*call)(t, new_array(Y, shape));
        read_values(value.ptr(), dYdt, shape, false, "fun");
    };
}

// The result must be n x n and lands in J row by row. A plain number is accepted as well when n is
// 1, through same_shape.
ode::IvpJacobian jacobian(const std::shared_ptr<PythonCall>& call, std::size_t n) {
    return [call, n](double t, std::span<const double> y, std::span<double> J) {
        const std::array<Py_intptr_t, 1> state{static_cast<Py_intptr_t>(n)};
        const std::array<Py_intptr_t, 2> shape{static_cast<Py_intptr_t>(n), static_cast<Py_intptr_t>(n)};
        const py::object value = (*call)(t, new_array(y, state));
        read_values(value.ptr(), J, shape, false, "jac");
    };
}

py::object as_array(const std::vector<double>& values, std::size_t rows, std::size_t cols) {
    const std::array<Py_intptr_t, 2> shape{static_cast<Py_intptr_t>(rows), static_cast<Py_intptr_t>(cols)};
    return new_array(values, shape);
}

// The recorded states, points x n row-major, as SciPy's y: n x points.
py::object transposed(const std::vector<double>& y, std::size_t points, std::size_t n) {
    // With 2 points and n = 3, component 0 of point 1 moves from y[3] to out[1].
    std::vector<double> out(y.size());
    for (std::size_t k = 0; k < points; ++k) {
        for (std::size_t i = 0; i < n; ++i) out[i * points + k] = y[k * n + i];
    }
    return as_array(out, n, points);
}

// solve(fun, t0, t_bound, y0, method, rtol, atol, first_step, max_step,
// dense_output, t_eval, events, args, vectorized, jac, jac_matrix):
// (t, y, t_events, y_events, nfev, njev, nlu, status, message, sol).
py::tuple solve(py::object fun, double t0, double t_bound, std::vector<double> y0, std::string method, double rtol,
                std::vector<double> atol, double first_step, double max_step, bool dense_output,
                std::optional<std::vector<double>> t_eval, py::list events, py::tuple args, bool vectorized,
                py::object jac, std::optional<std::vector<double>> jac_matrix) {
    // Taken now because y0 is moved into the solver further down, while n is still needed to shape
    // the results.
    const std::size_t n = y0.size();
    auto call = std::make_shared<PythonCall>(fun, args);
    ode::IvpOptions options;
    options.method = std::move(method);
    options.rtol = rtol;
    options.atol = std::move(atol);
    options.first_step = first_step;
    options.max_step = max_step;
    options.dense_output = dense_output;
    // The separate flag keeps an empty t_eval distinct from None.
    if (t_eval) {
        options.has_t_eval = true;
        options.t_eval = std::move(*t_eval);
    }
    if (vectorized) options.fun_vectorized = rhs_many(call, n);
    if (!jac.is_none()) options.jac = jacobian(std::make_shared<PythonCall>(jac, args), n);
    // A constant matrix replaces a callable set just above. The copy runs over the length of J, so
    // the matrix must hold n * n values in row-major order, like the result of jacobian.
    if (jac_matrix) {
        options.jac_constant = true;
        options.jac = [J = std::move(*jac_matrix)](double, std::span<const double>, std::span<double> out) {
            std::copy(J.begin(), J.end(), out.begin());
        };
    }
    std::vector<ode::IvpEvent> event_list;
    for (const py::handle item : events) {
        // Each entry is a tuple of the callable, the terminal count and the direction. The count
        // is cast to an unsigned type, so a negative one raises an error.
        const auto entry = item.cast<py::tuple>();
        auto event_call = std::make_shared<PythonCall>(py::reinterpret_borrow<py::object>(entry[0]), args);
        const std::array<Py_intptr_t, 1> shape{static_cast<Py_intptr_t>(n)};
        ode::IvpEvent event;
        event.fun = [event_call, shape](double t, std::span<const double> y) {
            const py::object value = (*event_call)(t, new_array(y, shape));
            if (PyFloat_CheckExact(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
            const double g = PyFloat_AsDouble(value.ptr());
            // PyFloat_AsDouble returns -1.0 both for a failure and for a true value of -1, so only
            // the pending Python error tells them apart.
            if (g == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            return g;
        };
        event.terminal = entry[1].cast<std::size_t>();
        event.direction = entry[2].cast<int>();
        event_list.push_back(std::move(event));
    }

    ode::IvpResult r = ode::solve_ivp(rhs(call, n, vectorized), t0, t_bound, std::move(y0), options, event_list);

    const std::size_t points = r.t.size();
    const std::array<Py_intptr_t, 1> t_shape{static_cast<Py_intptr_t>(points)};
    py::list t_events, y_events;
    // States at events stay one row per event time, (count, n), unlike y, which is transposed. An
    // event that never occurred gives arrays of shape (0,) and (0, n).
    for (std::size_t k = 0; k < r.t_events.size(); ++k) {
        const std::array<Py_intptr_t, 1> shape{static_cast<Py_intptr_t>(r.t_events[k].size())};
        t_events.append(new_array(r.t_events[k], shape));
        y_events.append(as_array(r.y_events[k], r.t_events[k].size(), n));
    }
    py::object sol = r.sol ? py::cast(r.sol) : py::none();
    return py::make_tuple(new_array(r.t, t_shape), transposed(r.y, points, n), t_events, y_events, r.nfev, r.njev,
                          r.nlu, r.status, r.message, sol);
}

// y(t) for one time (shape (n,)) or for each of several (shape (n, m)).
py::object evaluate(const ode::IvpDenseSolution& sol, double t) {
    std::vector<double> y(sol.n());
    sol.evaluate(t, y);
    const std::array<Py_intptr_t, 1> shape{static_cast<Py_intptr_t>(sol.n())};
    return new_array(y, shape);
}

// The buffer y is reused for each time and spread over column j of the row-major result: with n =
// 2 and 3 times, time 1 fills out[1] and out[4]. An empty ts gives shape (n, 0).
py::object evaluate_many(const ode::IvpDenseSolution& sol, const std::vector<double>& ts) {
    const std::size_t n = sol.n(), m = ts.size();
    std::vector<double> y(n), out(n * m);
    for (std::size_t j = 0; j < m; ++j) {
        sol.evaluate(ts[j], y);
        for (std::size_t i = 0; i < n; ++i) out[i * m + j] = y[i];
    }
    return as_array(out, n, m);
}

}  // namespace

}  // namespace velmora::bindings

PYBIND11_MODULE(_ivp, m) {
    namespace vb = velmora::bindings;
    m.doc() = "solve_ivp's compiled core (velmora.ode.solve_ivp)";
    // No constructor is bound, so Python obtains instances only from solve, whose cast of r.sol
    // needs this registration.
    py::class_<velmora::ode::IvpDenseSolution, std::shared_ptr<velmora::ode::IvpDenseSolution>>(m, "DenseSolution")
        .def("evaluate", &vb::evaluate)
        .def("evaluate_many", &vb::evaluate_many)
        .def_property_readonly("ts", [](const velmora::ode::IvpDenseSolution& s) { return s.ts(); })
        .def_property_readonly("n", &velmora::ode::IvpDenseSolution::n);
    m.def("methods", &velmora::ode::ivp_methods);
    // No argument names are declared, so solve must be called with all its arguments by position,
    // in the order of its signature.
    m.def("solve", &vb::solve);
}
