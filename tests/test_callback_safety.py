"""Callbacks that change, keep, return or drop the objects being worked on.

Every algorithm that calls back into Python must survive a callback that
writes into the values it was given or into the object being worked on, that
drops the last outside reference to an argument, that hands back a view into a
record, that calls Velmora again, or that raises after partly changing things:
the call either finishes with the documented result or raises the callback's
own exception, and every object involved stays whole.
"""

import gc

import numpy as np
import pytest
from support import mat, options, sq, sq_grad, to_list, values, vec

import _Velmora as vm

ode = vm.ode
optim = vm.optim


class Boom(Exception):
    """The callback's own exception; it must reach the caller unchanged."""


def decay(t, y):
    return y * -1.0


INTEGRATORS = {
    "euler": lambda f, y0: ode.euler(f, 0.0, 1.0, y0, 0.125),
    "rk4": lambda f, y0: ode.rk4(f, 0.0, 1.0, y0, 0.125),
    "rk45": lambda f, y0: ode.rk45(f, 0.0, 1.0, y0),
}

MINIMISERS = {
    "gradient_descent": lambda f, g, x0: optim.gradient_descent(
        f, g, x0, options(optim.GDOptions, lr=0.1, max_iter=20)
    ),
    "adam": lambda f, g, x0: optim.adam(f, g, x0, options(optim.AdamOptions, lr=0.1, max_iter=20)),
    "bfgs": lambda f, g, x0: optim.bfgs(f, g, x0, options(optim.BFGSOptions, max_iter=20)),
}


def solution_snapshot(sol):
    return sol.t, sol.y_array().tolist()


def result_snapshot(res):
    return values(res.x), res.f_val, res.iterations, res.converged, res.message


# ---------------------------------------------------------------------------
# apply: the callback writes into the object being mapped


def test_vector_apply_reads_elements_written_by_the_callback():
    v = vec(1.0, 2.0, 3.0, 4.0)
    seen = []

    def f(x):
        i = len(seen)
        seen.append(x)
        if i + 1 < len(v):
            v[i + 1] = x * 10.0  # the next element, before it is read
        return x + 0.5

    r = v.apply(f)
    assert seen == [1.0, 10.0, 100.0, 1000.0]
    assert values(r) == [1.5, 10.5, 100.5, 1000.5]
    assert values(v) == [1.0, 10.0, 100.0, 1000.0]


def test_matrix_apply_reads_elements_written_by_the_callback():
    m = mat([[1, 2], [3, 4]])
    seen = []

    def f(x):
        seen.append(x)
        m[1, 1] = -x  # rewrites the last element on every call
        return 2.0 * x

    r = m.apply(f)
    assert seen == [1.0, 2.0, 3.0, -3.0]
    assert to_list(r) == [[2.0, 4.0], [6.0, -6.0]]
    assert to_list(m) == [[1.0, 2.0], [3.0, 3.0]]


@pytest.mark.parametrize("kind", ["vector", "matrix"])
def test_apply_callback_that_raises_after_writing_leaves_the_object_whole(kind):
    obj = vec(1.0, 2.0, 3.0) if kind == "vector" else mat([[1.0, 2.0, 3.0]])
    index = 0 if kind == "vector" else (0, 0)
    error = Boom("second call")
    calls = []

    def f(x):
        calls.append(x)
        obj[index] = 99.0
        if len(calls) == 2:
            raise error
        return x

    with pytest.raises(Boom) as info:
        obj.apply(f)
    assert info.value is error
    assert len(calls) == 2
    flat = values(obj) if kind == "vector" else obj.row(0)
    assert flat == [99.0, 2.0, 3.0]
    assert obj.sum() == 104.0
    assert obj.apply(lambda x: x).sum() == 104.0


@pytest.mark.parametrize("kind", ["vector", "matrix", "lu-factor", "solution-state", "result-x"])
def test_apply_callback_that_drops_the_last_outside_reference(kind):
    def make():
        if kind == "vector":
            return vec(1.0, 2.0, 3.0)
        if kind == "matrix":
            return mat([[1.0, 2.0, 3.0]])
        if kind == "lu-factor":
            return vm.linalg.lu(mat([[2.0, 1.0], [1.0, 3.0]])).U
        if kind == "solution-state":
            return ode.euler(lambda t, y: vec(1.0, 1.0, 1.0), 0.0, 1.0, vec(1.0, 2.0, 3.0), 0.5).y[0]
        res = optim.gradient_descent(sq, sq_grad, vec(1.0, 2.0, 3.0), options(optim.GDOptions, max_iter=0))
        return res.x

    holder = {"obj": make()}
    expected = holder["obj"].apply(lambda x: x * 3.0).sum()

    def f(x):
        holder.clear()
        gc.collect()
        np.zeros(64)  # reuse freed memory, if any was freed too early
        return x * 3.0

    assert holder["obj"].apply(f).sum() == expected
    assert holder == {}


def test_apply_callback_that_drops_the_last_reference_to_itself():
    class Scale:
        def __call__(self, x):
            holder.clear()
            gc.collect()
            return x * self.k

    holder = {"f": Scale()}
    holder["f"].k = 2.0
    v = vec(1.0, 2.0, 3.0)
    assert values(v.apply(holder["f"])) == [2.0, 4.0, 6.0]


def test_apply_callback_that_calls_back_into_velmora():
    v = vec(1.0, 2.0, 3.0)

    def f(x):
        # a nested map over the same vector, and a solve, from inside the map
        inner = v.apply(lambda y: y + x)
        return inner.sum() + vm.linalg.solve(mat([[2.0]]), vec(x))[0]

    r = v.apply(f)
    assert values(r) == [(6.0 + 3 * x) + x / 2.0 for x in (1.0, 2.0, 3.0)]


# ---------------------------------------------------------------------------
# ODE: the vector field writes into, keeps, returns or drops its argument


@pytest.mark.parametrize("method", INTEGRATORS)
def test_vector_field_that_writes_into_its_argument_changes_nothing(method):
    run = INTEGRATORS[method]

    def scribble(t, y):
        d = y * -1.0
        for i in range(len(y)):
            y[i] = 1e300  # the argument is the field's own copy
        return d

    y0 = vec(1.0, -2.0)
    reference = solution_snapshot(run(decay, vec(1.0, -2.0)))
    assert solution_snapshot(run(scribble, y0)) == reference
    assert values(y0) == [1.0, -2.0]


@pytest.mark.parametrize("method", INTEGRATORS)
def test_vector_field_arguments_kept_by_the_field_are_independent_copies(method):
    kept = []

    def keep(t, y):
        kept.append((y, values(y)))
        return y * -1.0

    sol = INTEGRATORS[method](keep, vec(1.0, 2.0))
    assert all(values(y) == snapshot for y, snapshot in kept)
    assert len({id(y) for y, _ in kept}) == len(kept)
    assert sol.y_array().shape == (len(sol.t), 2)


@pytest.mark.parametrize("method", INTEGRATORS)
def test_vector_field_returning_its_own_argument(method):
    run = INTEGRATORS[method]

    def same(t, y):
        for i in range(len(y)):
            y[i] = -y[i]
        return y

    assert solution_snapshot(run(same, vec(1.0, 2.0))) == solution_snapshot(run(decay, vec(1.0, 2.0)))


@pytest.mark.parametrize("method", INTEGRATORS)
def test_vector_field_that_drops_the_last_outside_reference_to_y0(method):
    holder = {"y0": vec(1.0, -2.0)}

    def f(t, y):
        holder.clear()
        gc.collect()
        return y * -1.0

    sol = INTEGRATORS[method](f, holder["y0"])
    assert solution_snapshot(sol) == solution_snapshot(INTEGRATORS[method](decay, vec(1.0, -2.0)))


@pytest.mark.parametrize("method", INTEGRATORS)
def test_vector_field_that_raises_after_writing_into_y0(method):
    y0 = vec(1.0, 2.0)
    error = Boom("third call")
    calls = []

    def f(t, y):
        calls.append(t)
        y0[0] = float(len(calls))  # the caller's object, not the integrator's copy
        if len(calls) == 3:
            raise error
        return y * -1.0

    with pytest.raises(Boom) as info:
        INTEGRATORS[method](f, y0)
    assert info.value is error
    assert values(y0) == [3.0, 2.0]
    # the same object integrates normally afterwards
    assert values(INTEGRATORS[method](decay, y0).y[0]) == [3.0, 2.0]


@pytest.mark.parametrize("method", INTEGRATORS)
def test_vector_field_that_integrates_inside_itself(method):
    def nested(t, y):
        inner = ode.rk4(decay, 0.0, 0.25, y, 0.125)
        return inner.y[-1] - y

    sol = INTEGRATORS[method](nested, vec(1.0))
    assert len(sol.t) == len(sol.y) >= 2
    assert all(np.isfinite(sol.y_array()).all() for _ in [0])


# ---------------------------------------------------------------------------
# Callbacks that hand back a view into a record. The value is copied out of the
# view; moving it would empty the record the view belongs to.


def stored_solution():
    return ode.euler(lambda t, y: vec(1.0, 2.0), 0.0, 1.0, vec(0.0, 0.0), 0.5)


def stored_result():
    return optim.gradient_descent(sq, lambda v: vec(1.0, 1.0), vec(3.0, 4.0), options(optim.GDOptions, max_iter=1))


@pytest.mark.parametrize("method", INTEGRATORS)
@pytest.mark.parametrize("record", ["solution-state", "result-x"])
def test_vector_field_returning_a_view_into_a_record_leaves_the_record_whole(method, record):
    source = stored_solution() if record == "solution-state" else stored_result()
    before = solution_snapshot(source) if record == "solution-state" else result_snapshot(source)

    def view(t, y):
        return source.y[1] if record == "solution-state" else source.x  # a view nothing else holds

    sol = INTEGRATORS[method](view, vec(0.0, 0.0))
    after = solution_snapshot(source) if record == "solution-state" else result_snapshot(source)
    assert after == before
    assert sol.y_array().shape == (len(sol.t), 2)


@pytest.mark.parametrize("name", MINIMISERS)
@pytest.mark.parametrize("record", ["solution-state", "result-x"])
def test_gradient_returning_a_view_into_a_record_leaves_the_record_whole(name, record):
    source = stored_solution() if record == "solution-state" else stored_result()
    before = solution_snapshot(source) if record == "solution-state" else result_snapshot(source)

    def grad(v):
        return source.y[1] if record == "solution-state" else source.x

    res = MINIMISERS[name](lambda v: 0.0, grad, vec(0.0, 0.0))
    after = solution_snapshot(source) if record == "solution-state" else result_snapshot(source)
    assert after == before
    assert len(res.x) == 2


def test_gradient_returning_the_running_result_of_an_outer_minimiser():
    outer = {}

    def grad(v):
        if "res" not in outer:
            outer["res"] = optim.gradient_descent(sq, sq_grad, v, options(optim.GDOptions, max_iter=1))
        return outer["res"].x

    res = optim.gradient_descent(sq, grad, vec(1.0, 1.0), options(optim.GDOptions, max_iter=3))
    assert values(outer["res"].x) == [1.0 - 0.001 * 2.0] * 2
    assert len(res.x) == 2


# ---------------------------------------------------------------------------
# Minimisers: objectives and gradients that write, drop, nest or raise


@pytest.mark.parametrize("name", MINIMISERS)
def test_callbacks_that_write_into_their_arguments_change_nothing(name):
    def f(v):
        value = v.dot(v)
        v[0] = float("nan")
        return value

    def grad(v):
        g = v * 2.0
        for i in range(len(v)):
            v[i] = -1e308
        return g

    x0 = vec(1.0, -1.0)
    reference = result_snapshot(MINIMISERS[name](sq, sq_grad, vec(1.0, -1.0)))
    assert result_snapshot(MINIMISERS[name](f, grad, x0)) == reference
    assert values(x0) == [1.0, -1.0]


def test_newton_objective_that_writes_into_its_argument_changes_nothing():
    def f(v):
        value = (v[0] - 1.0) ** 2 + (v[1] + 2.0) ** 2
        v[1] = 1e300
        return value

    def clean(v):
        return (v[0] - 1.0) ** 2 + (v[1] + 2.0) ** 2

    assert result_snapshot(optim.newton(f, vec(0.0, 0.0))) == result_snapshot(optim.newton(clean, vec(0.0, 0.0)))


def test_numerical_grad_objective_that_drops_the_last_outside_reference_to_x():
    holder = {"x": vec(1.0, 2.0, 3.0)}

    def f(v):
        holder.clear()  # x is the call's own argument, still held by the call
        gc.collect()
        np.ones(16)
        return v.dot(v)

    g = optim.numerical_grad(f, holder["x"])
    assert values(g) == values(optim.numerical_grad(sq, vec(1.0, 2.0, 3.0)))


@pytest.mark.parametrize("name", MINIMISERS)
def test_callback_that_raises_after_writing_into_x0(name):
    x0 = vec(1.0, 2.0)
    error = Boom("late")
    calls = []

    def grad(v):
        calls.append(1)
        x0[1] = -5.0
        if len(calls) == 2:
            raise error
        return v * 2.0

    with pytest.raises(Boom) as info:
        MINIMISERS[name](sq, grad, x0)
    assert info.value is error
    assert values(x0) == [1.0, -5.0]
    assert len(MINIMISERS[name](sq, sq_grad, x0).x) == 2


def test_objective_that_minimises_inside_itself():
    def f(v):
        inner = optim.newton(lambda u: (u[0] - v[0]) ** 2, vec(0.0), options(optim.NewtonOptions, max_iter=3))
        return inner.x[0] ** 2 + v[1] ** 2

    res = optim.bfgs(f, lambda v: v * 2.0, vec(1.0, 1.0), options(optim.BFGSOptions, max_iter=2))
    assert res.iterations == 2
    assert np.isfinite(res.f_val)
