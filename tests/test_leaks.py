"""Nothing leaks: callbacks, object lifecycles and failing calls, repeated.

Each test runs one operation many times (10^5 callback invocations, 10^4
object lifecycles, 10^4 failing calls) after a warm-up, then checks that the
reference counts of the arguments, the callables and the values they return
are what they were, that the Python heap (tracemalloc) has not grown, and that
the process's resident size (/proc/self/statm, which sees the core's own
allocations) has not grown. A leak of one Python object per callback or per
repetition exceeds the heap tolerance; the ODE and optimisation callbacks pass
vectors of 64 elements (a leaked copy per invocation would be 50 MiB over 10^5
of them), and lifecycles and failing calls move kilobytes through the core, so
a leak of that storage exceeds the resident-size tolerance many times over.
"""

import gc
import math
import os
import sys
import tracemalloc

import numpy as np
import pytest
from support import options, sanitized

import _Velmora as vm

la, ode, optim = vm.linalg, vm.ode, vm.optim

CALLBACKS = 10**5
LIFECYCLES = 10**4
FAILURES = 10**4

# A leaked Python object costs at least 32 bytes; 10^4 of them exceed this.
TRACED_TOLERANCE = 192 * 1024
# A lifecycle or failing call moves at least 4 KiB through the core; a leak of
# that storage would grow the process by 40 MiB or more over 10^4 repetitions.
RESIDENT_TOLERANCE = 12 * 1024 * 1024

# ASan holds freed memory in quarantine, so resident size says nothing there.
SANITIZED = sanitized()


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def refcounts(objects):
    return [sys.getrefcount(obj) for obj in objects]


def assert_flat(run, repeat, watched):
    """Runs run() `repeat` times and checks refcounts and memory against a warmed-up start."""
    for _ in range(3):
        run()
    gc.collect()
    before = refcounts(watched)
    tracemalloc.start()
    try:
        gc.collect()
        traced_start = tracemalloc.get_traced_memory()[0]
        resident_start = resident_bytes()
        for _ in range(repeat):
            run()
        gc.collect()
        traced = tracemalloc.get_traced_memory()[0] - traced_start
        resident = resident_bytes() - resident_start
    finally:
        tracemalloc.stop()
    assert refcounts(watched) == before
    assert traced < TRACED_TOLERANCE, f"the Python heap grew by {traced} bytes"
    if not SANITIZED:
        assert resident < RESIDENT_TOLERANCE, f"the process grew by {resident} bytes"


class Counting:
    """A callable that counts its calls."""

    def __init__(self, fn):
        self.fn, self.calls = fn, 0

    def __call__(self, *args):
        self.calls += 1
        return self.fn(*args)


# ---------------------------------------------------------------------------
# 10^5 callback invocations per algorithm


def scalar_apply():
    f = Counting(lambda x: x * 2.0)
    v = vm.Vector([float(i) for i in range(1000)])
    return (lambda: v.apply(f)), f, [f, v]


def matrix_apply():
    f = Counting(lambda x: x + 1.0)
    m = vm.Matrix(40, 25, 0.5)
    return (lambda: m.apply(f)), f, [f, m]


def field(kind):
    def make():
        f = Counting(lambda t, y: y * -1.0)
        y0 = vm.Vector([1.0] * 64)
        if kind == "euler":
            return (lambda: ode.euler(f, 0.0, 1.0, y0, 1 / 256)), f, [f, y0]
        if kind == "rk4":
            return (lambda: ode.rk4(f, 0.0, 1.0, y0, 1 / 64)), f, [f, y0]
        o = options(ode.RK45Options, dt_max=1 / 128)
        return (lambda: ode.rk45(f, 0.0, 1.0, y0, o)), f, [f, y0, o]

    return make


def minimiser(kind):
    def make():
        f = Counting(lambda v: v.dot(v))
        grad = Counting(lambda v: v * 2.0)
        x0 = vm.Vector([1.0] * 64)
        if kind == "numerical_grad":
            return (lambda: optim.numerical_grad(f, x0)), f, [f, x0]
        if kind == "gradient_descent":
            o = options(optim.GDOptions, tol=0.0, max_iter=1000)
            return (lambda: optim.gradient_descent(f, grad, x0, o)), grad, [f, grad, x0, o]
        if kind == "adam":
            o = options(optim.AdamOptions, tol=0.0, max_iter=1000)
            return (lambda: optim.adam(f, grad, x0, o)), grad, [f, grad, x0, o]
        small = vm.Vector([1.0, -2.0, 0.5])
        if kind == "newton":
            o = options(optim.NewtonOptions, tol=0.0, max_iter=100)
            return (lambda: optim.newton(f, small, o)), f, [f, small, o]
        o = options(optim.BFGSOptions, tol=0.0, max_iter=200)
        return (lambda: optim.bfgs(f, grad, small, o)), f, [f, grad, small, o]

    return make


@pytest.mark.parametrize(
    "make",
    [
        scalar_apply,
        matrix_apply,
        field("euler"),
        field("rk4"),
        field("rk45"),
        minimiser("numerical_grad"),
        minimiser("gradient_descent"),
        minimiser("adam"),
        minimiser("newton"),
        minimiser("bfgs"),
    ],
    ids=[
        "Vector.apply",
        "Matrix.apply",
        "ode.euler",
        "ode.rk4",
        "ode.rk45",
        "optim.numerical_grad",
        "optim.gradient_descent",
        "optim.adam",
        "optim.newton",
        "optim.bfgs",
    ],
)
def test_callback_invocations_leak_nothing(make):
    run, counter, watched = make()
    run()
    per_run = counter.calls
    assert per_run > 0
    repeat = math.ceil(CALLBACKS / per_run)
    assert_flat(run, repeat, watched)
    assert counter.calls >= per_run * (repeat + 1) >= CALLBACKS


# ---------------------------------------------------------------------------
# 10^4 lifecycles of every kind of object


def lifecycle(kind):
    data = [float(i) for i in range(1024)]
    array = np.arange(1024.0)
    grid = np.arange(1024.0).reshape(32, 32)
    y0 = vm.Vector([1.0] * 64)
    field_fn = lambda t, y: y  # noqa: E731
    A = vm.Matrix(24, 24, [float(i % 7 == 0) + (i % 25 == 0) * 24.0 for i in range(576)])
    runs = {
        "Vector(list)": (lambda: vm.Vector(data), [data]),
        "Vector(array)": (lambda: vm.Vector(array[::-1]), [array]),
        "Vector(n, fill)": (lambda: vm.Vector(1024, 0.5), []),
        "Matrix(rows, cols, data)": (lambda: vm.Matrix(32, 32, data), [data]),
        "Matrix(array)": (lambda: vm.Matrix(grid.T), [grid]),
        "numpy() exports": (lambda: (vm.Vector(data).numpy(), vm.Matrix(32, 32, data).numpy()), [data]),
        "arithmetic results": (lambda: (y0 + y0) * 2.0 - (-y0) / 3.0, [y0]),
        "LUResult and its factor views": (lambda: lu_views(A), [A]),
        "ODESolution and its state views": (lambda: solution_views(field_fn, y0), [field_fn, y0]),
        "OptimResult and its x view": (lambda: result_view(y0), [y0]),
        "options records": (lambda: options_records(), []),
        "instances made by __new__": (lambda: made_by_new(), []),
        "subclass instances": (lambda: Sub(data).sum(), [data]),
    }
    return runs[kind]


class Sub(vm.Vector):
    pass


def lu_views(A):
    r = la.lu(A)
    L, U = r.L, r.U
    del r  # the views keep the record alive, and release it with them
    return L.sum() + U.sum()


def solution_views(f, y0):
    sol = ode.euler(f, 0.0, 1.0, y0, 0.25)
    states = sol.y
    del sol
    return sum(s.sum() for s in states), states[0].numpy()


def result_view(x0):
    x = optim.gradient_descent(lambda v: 0.0, lambda v: v, x0, options(optim.GDOptions, max_iter=1)).x
    return x.sum()


def options_records():
    records = [ode.RK45Options(), optim.GDOptions(), optim.AdamOptions(), optim.NewtonOptions(), optim.BFGSOptions()]
    records[0].max_steps = 7
    records[1].lr = 0.5
    return vm.Vector(1024)


def made_by_new():
    v, m = vm.Vector.__new__(vm.Vector), vm.Matrix.__new__(vm.Matrix)
    return len(v), m.shape(), vm.Vector(1024)


LIFECYCLE_KINDS = [
    "Vector(list)",
    "Vector(array)",
    "Vector(n, fill)",
    "Matrix(rows, cols, data)",
    "Matrix(array)",
    "numpy() exports",
    "arithmetic results",
    "LUResult and its factor views",
    "ODESolution and its state views",
    "OptimResult and its x view",
    "options records",
    "instances made by __new__",
    "subclass instances",
]


@pytest.mark.parametrize("kind", LIFECYCLE_KINDS)
def test_object_lifecycles_leak_nothing(kind):
    run, watched = lifecycle(kind)
    assert_flat(run, LIFECYCLES, watched)


# ---------------------------------------------------------------------------
# 10^4 failing calls of every kind


class Raising:
    """Raises the same exception object on its n-th call."""

    def __init__(self, error, after, result):
        self.error, self.after, self.result, self.calls = error, after, result, 0

    def __call__(self, *args):
        self.calls += 1
        if self.calls % self.after == 0:
            raise self.error
        return self.result(*args)


def failing(kind):
    a, b = vm.Vector([1.0] * 1024), vm.Vector([1.0] * 512)
    singular = vm.Matrix(16, 16, 1.0)
    rhs = vm.Vector([1.0] * 16)
    error = KeyError("user")
    wrong = [1.0, 2.0]  # returned where a Vector is expected
    strings = ["x"] * 128
    raising_field = Raising(error, 3, lambda t, y: y * -1.0)
    raising_grad = Raising(error, 1, lambda v: v * 2.0)  # at once, with BFGS's 32 x 32 matrix made
    raising_scalar = Raising(error, 4, lambda x: x)  # after the 1024-element result is allocated
    y0 = vm.Vector([1.0] * 512)
    x0 = vm.Vector([1.0] * 32)
    cases = {
        "size mismatch": (lambda: a + b, ValueError, [a, b]),
        "index out of range": (lambda: a[5000], IndexError, [a]),
        "singular solve": (lambda: la.solve(singular, rhs), RuntimeError, [singular, rhs]),
        "wrong argument type": (lambda: la.solve(singular, strings), TypeError, [singular, strings]),
        "unconvertible list": (lambda: vm.Vector(strings), TypeError, [strings]),
        "apply callback raises": (lambda: a.apply(raising_scalar), KeyError, [a, raising_scalar, error]),
        "vector field raises": (
            lambda: ode.rk4(raising_field, 0.0, 1.0, y0, 0.1),
            KeyError,
            [raising_field, y0, error],
        ),
        "gradient raises": (
            lambda: optim.bfgs(lambda v: v.dot(v), raising_grad, x0),
            KeyError,
            [raising_grad, x0, error],
        ),
        "field returns a list": (lambda: ode.euler(lambda t, y: wrong, 0.0, 1.0, y0, 0.5), RuntimeError, [wrong, y0]),
        "gradient returns None": (
            lambda: optim.gradient_descent(lambda v: 0.0, lambda v: None, y0),
            RuntimeError,
            [y0],
        ),
        "field result of the wrong size": (lambda: ode.rk45(lambda t, y: a, 0.0, 1.0, y0), ValueError, [a, y0]),
    }
    return cases[kind]


FAILURE_KINDS = [
    "size mismatch",
    "index out of range",
    "singular solve",
    "wrong argument type",
    "unconvertible list",
    "apply callback raises",
    "vector field raises",
    "gradient raises",
    "field returns a list",
    "gradient returns None",
    "field result of the wrong size",
]


@pytest.mark.parametrize("kind", FAILURE_KINDS)
def test_failing_calls_leak_nothing(kind):
    call, expected, watched = failing(kind)

    def run():
        try:
            call()
        except expected as caught:
            # A raised exception object keeps its traceback, and raising the same
            # object again extends it; drop it so only the library's references count.
            caught.__traceback__ = None
            return
        raise AssertionError(f"{kind} did not raise {expected.__name__}")

    assert_flat(run, FAILURES, watched)
