"""The direct callback path of the integrators and minimisers, and the
integrators' in-place stage sums.

Callbacks are called with one vectorcall; the Vector argument object is used
again for the next call only while nothing else refers to it, and results are
read straight from exact Vector and float objects. These tests hold the path
to what the generic conversion gave: each call sees its own copy of the value,
kept arguments keep their values, weak references die as with new objects,
and every other kind of result converts as before. The stage sums are checked
bit for bit against plain-Python integrators on states of many sizes.
"""

import weakref

import numpy as np
import pytest
from support import options, reference_euler, reference_rk4, reference_rk45, same_bits, states

import _Velmora as vm

ode, optim = vm.ode, vm.optim

SIZES = [0, 1, 2, 3, 7, 8, 9, 33]


def linear_field(n):
    """y' = -0.3 y + 0.1 t + a small coupling to the next component: distinct stages."""

    def f(t, y):
        return vm.Vector([-0.3 * y[i] + 0.1 * t + 0.01 * y[(i + 1) % n] for i in range(n)])

    return f


def start(n):
    return [1.0 + 0.25 * i for i in range(n)]


# ---------------------------------------------------------------------------
# In-place stage sums, bit for bit


@pytest.mark.parametrize("n", SIZES)
def test_euler_gives_the_bits_of_the_plain_update(n):
    f = linear_field(n)
    sol = ode.euler(f, 0.0, 1.0, vm.Vector(start(n)), 0.07)
    ts, ys = reference_euler(f, 0.0, 1.0, start(n), 0.07)
    assert sol.t == ts
    assert all(same_bits(a, b) for a, b in zip(states(sol), ys))


@pytest.mark.parametrize("n", SIZES)
def test_rk4_gives_the_bits_of_the_plain_update(n):
    f = linear_field(n)
    sol = ode.rk4(f, 0.0, 1.0, vm.Vector(start(n)), 0.07)
    ts, ys = reference_rk4(f, 0.0, 1.0, start(n), 0.07)
    assert sol.t == ts
    assert all(same_bits(a, b) for a, b in zip(states(sol), ys))


@pytest.mark.parametrize("n", [n for n in SIZES if n > 0])
@pytest.mark.parametrize("tolerances", [(1e-6, 1e-8), (1e-10, 1e-12)], ids=["default", "tight"])
def test_rk45_gives_the_bits_of_the_plain_stages(n, tolerances):
    rtol, atol = tolerances
    f = linear_field(n)
    sol = ode.rk45(f, 0.0, 2.0, vm.Vector(start(n)), options(ode.RK45Options, rtol=rtol, atol=atol))
    ts, ys = reference_rk45(f, 0.0, 2.0, start(n), rtol, atol)
    assert sol.t == ts
    assert all(same_bits(a, b) for a, b in zip(states(sol), ys))


# ---------------------------------------------------------------------------
# Arguments


INTEGRATORS = {
    "euler": lambda f, y0: ode.euler(f, 0.0, 0.5, y0, 0.1),
    "rk4": lambda f, y0: ode.rk4(f, 0.0, 0.5, y0, 0.1),
    "rk45": lambda f, y0: ode.rk45(f, 0.0, 0.5, y0, options(ode.RK45Options, max_steps=20)),
}


@pytest.mark.parametrize("integrate", INTEGRATORS.values(), ids=INTEGRATORS.keys())
def test_field_arguments_kept_by_the_callee_keep_their_values(integrate):
    field = linear_field(3)
    kept, seen = [], []

    def keeping(t, y):
        kept.append(y)
        seen.append(list(y))
        return field(t, y)

    integrate(keeping, vm.Vector(start(3)))
    assert len({id(y) for y in kept}) == len(kept) > 1
    assert [list(y) for y in kept] == seen


@pytest.mark.parametrize("integrate", INTEGRATORS.values(), ids=INTEGRATORS.keys())
def test_changes_to_an_argument_do_not_reach_the_next_call(integrate):
    field = linear_field(3)
    clean, meddled = [], []

    def recording(t, y):
        clean.append((t, list(y)))
        return field(t, y)

    def meddling(t, y):
        meddled.append((t, list(y)))
        result = field(t, y)
        y[0] = 1e9
        return result

    integrate(recording, vm.Vector(start(3)))
    integrate(meddling, vm.Vector(start(3)))
    assert meddled == clean


@pytest.mark.parametrize("integrate", INTEGRATORS.values(), ids=INTEGRATORS.keys())
def test_weak_references_to_arguments_die_as_with_new_objects(integrate):
    field = linear_field(2)
    refs = []

    def watching(t, y):
        assert all(r() is None for r in refs)  # earlier arguments are gone
        refs.append(weakref.ref(y))
        return field(t, y)

    integrate(watching, vm.Vector(start(2)))
    assert len(refs) > 1


def test_a_field_may_return_its_argument():
    sol = ode.rk45(lambda t, y: y, 0.0, 1.0, vm.Vector([1.0, 2.0]))
    reference = ode.rk45(lambda t, y: vm.Vector(list(y)), 0.0, 1.0, vm.Vector([1.0, 2.0]))
    assert sol.t == reference.t
    assert states(sol) == states(reference)


def test_objective_and_gradient_arguments_kept_by_the_callee_keep_their_values():
    points, seen = [], []

    def f(x):
        points.append(x)
        seen.append(list(x))
        return x.dot(x)

    def grad(x):
        points.append(x)
        seen.append(list(x))
        return x * 2.0

    opts = optim.BFGSOptions()
    opts.max_iter = 3
    optim.bfgs(f, grad, vm.Vector([1.0, -2.0]), opts)
    assert len({id(x) for x in points}) == len(points) > 10
    assert [list(x) for x in points] == seen


# ---------------------------------------------------------------------------
# Results


class SubVector(vm.Vector):
    pass


@pytest.mark.parametrize(
    ("result", "expected"),
    [
        (lambda y: vm.Vector([-y[0]]), None),
        (lambda y: SubVector([-y[0]]), None),
        (lambda y: [-y[0]], RuntimeError),
        (lambda y: None, RuntimeError),
    ],
    ids=["vector", "subclass", "list", "none"],
)
def test_field_results_convert_as_before(result, expected):
    def f(t, y):
        return result(y)

    if expected is None:
        sol = ode.rk4(f, 0.0, 1.0, vm.Vector([1.0]), 0.5)
        reference = ode.rk4(lambda t, y: vm.Vector([-y[0]]), 0.0, 1.0, vm.Vector([1.0]), 0.5)
        assert states(sol) == states(reference)
    else:
        with pytest.raises(expected):
            ode.rk4(f, 0.0, 1.0, vm.Vector([1.0]), 0.5)


@pytest.mark.parametrize(
    "value",
    [2.5, 2, np.float64(2.5), np.int32(2), True],
    ids=["float", "int", "numpy-float", "numpy-int", "bool"],
)
def test_objective_results_convert_like_floats(value):
    g = optim.numerical_grad(lambda x: value, vm.Vector([1.0, 2.0]))
    assert list(g) == [0.0, 0.0]


def test_objective_result_that_is_not_a_number_is_a_runtime_error():
    with pytest.raises(RuntimeError):
        optim.numerical_grad(lambda x: "2.5", vm.Vector([1.0]))


def test_gradient_returning_none_is_a_runtime_error():
    with pytest.raises(RuntimeError, match="NoneType"):
        optim.gradient_descent(lambda x: 0.0, lambda x: None, vm.Vector([1.0]))
