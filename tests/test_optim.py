"""Tests of the optim submodule: the result record, the options records, the
numerical gradient and the four minimisers, through the Python surface."""

import math
import sys

import numpy as np
import pytest
import scipy.optimize
from support import options, sq, sq_grad, values, vec

import _Velmora as vm

optim = vm.optim


def shifted_sq(v):
    """(v0 - 1)^2 + (v1 + 2)^2, minimum at (1, -2)."""
    return (v[0] - 1.0) ** 2 + (v[1] + 2.0) ** 2


def linear(v):
    return v[0] + v[1]


# Each minimiser called in one uniform way: run(f, grad, x0, opts).
MINIMISERS = {
    "gradient_descent": (optim.gradient_descent, optim.GDOptions),
    "adam": (optim.adam, optim.AdamOptions),
    "newton": (lambda f, grad, x0, opts: optim.newton(f, x0, opts), optim.NewtonOptions),
    "bfgs": (optim.bfgs, optim.BFGSOptions),
}
WITH_GRAD = ["gradient_descent", "adam", "bfgs"]


def run(name, f, grad, x0, **fields):
    fn, cls = MINIMISERS[name]
    return fn(f, grad, x0, options(cls, **fields))


# --- module surface -------------------------------------------------------------


def test_optim_result_has_no_constructor():
    cls = optim.OptimResult
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"{cls.__module__}.{cls.__qualname__}: No constructor defined!"


@pytest.mark.parametrize("field", ["x", "f_val", "iterations", "converged", "message"])
def test_result_properties_are_read_only(field):
    result = optim.gradient_descent(sq, sq_grad, vec(1.0), options(optim.GDOptions, max_iter=0))
    with pytest.raises(AttributeError):
        setattr(result, field, getattr(result, field))


def test_result_x_refers_into_the_record():
    result = optim.gradient_descent(sq, sq_grad, vec(1.0, 2.0), options(optim.GDOptions, max_iter=0))
    result.x[0] = 5.0
    assert values(result.x) == [5.0, 2.0]


def test_result_x_keeps_the_record_alive():
    result = optim.gradient_descent(sq, sq_grad, vec(1.0, 2.0), options(optim.GDOptions, max_iter=0))
    before = sys.getrefcount(result)
    x = result.x
    assert sys.getrefcount(result) == before + 1
    del result
    assert values(x) == [1.0, 2.0]


# --- options records --------------------------------------------------------------

DEFAULTS = {
    "GDOptions": {"lr": 0.001, "tol": 1e-6, "max_iter": 1000},
    "AdamOptions": {"lr": 0.001, "beta1": 0.9, "beta2": 0.999, "eps": 1e-8, "tol": 1e-6, "max_iter": 10000},
    "NewtonOptions": {"tol": 1e-8, "max_iter": 100, "h": 1e-5, "lambda_": 1e-6},
    "BFGSOptions": {"tol": 1e-6, "max_iter": 1000},
}


@pytest.mark.parametrize("cls_name", DEFAULTS)
def test_fresh_options_hold_the_defaults(cls_name):
    opts = getattr(optim, cls_name)()
    assert {name: getattr(opts, name) for name in DEFAULTS[cls_name]} == DEFAULTS[cls_name]
    assert type(opts.max_iter) is int


@pytest.mark.parametrize("cls_name", DEFAULTS)
def test_options_constructor_takes_no_arguments(cls_name):
    with pytest.raises(TypeError):
        getattr(optim, cls_name)(1)


@pytest.mark.parametrize("cls_name", DEFAULTS)
@pytest.mark.parametrize("value", [-1, 2.5, 2**64], ids=["negative", "float", "too_large"])
def test_max_iter_rejects_non_unsigned_values(cls_name, value):
    opts = getattr(optim, cls_name)()
    with pytest.raises(TypeError):
        opts.max_iter = value
    assert opts.max_iter == DEFAULTS[cls_name]["max_iter"]


@pytest.mark.parametrize("cls_name", DEFAULTS)
def test_real_fields_accept_ints(cls_name):
    opts = getattr(optim, cls_name)()
    opts.tol = 1
    assert opts.tol == 1.0 and type(opts.tol) is float
    opts.max_iter = 2**64 - 1
    assert opts.max_iter == 2**64 - 1


@pytest.mark.parametrize("name", MINIMISERS)
def test_omitted_opts_behave_as_fresh_options(name):
    fn, cls = MINIMISERS[name]
    x0 = vec(0.5, -1.5)
    fresh = fn(sq, sq_grad, x0, cls())
    omitted = optim.newton(sq, x0) if name == "newton" else fn(sq, sq_grad, x0)
    assert (values(omitted.x), omitted.f_val, omitted.iterations, omitted.message) == (
        values(fresh.x),
        fresh.f_val,
        fresh.iterations,
        fresh.message,
    )


def test_gradient_descent_default_lr_and_max_iter():
    # lr 0.001 multiplies each coordinate by 0.998 per update: 1000 updates, no convergence.
    result = optim.gradient_descent(sq, sq_grad, vec(1.0, 1.0))
    assert (result.iterations, result.converged) == (1000, False)
    assert values(result.x) == pytest.approx([0.998**1000] * 2, rel=1e-12)


# --- shared conventions of the minimisers -----------------------------------------


@pytest.mark.parametrize("name", MINIMISERS)
def test_start_point_and_options_are_not_changed(name):
    x0 = vec(1.0, -2.0)
    _, cls = MINIMISERS[name]
    opts = options(cls, max_iter=5)
    fields = {n: getattr(opts, n) for n in DEFAULTS[cls.__name__]}
    MINIMISERS[name][0](sq, sq_grad, x0, opts)
    assert values(x0) == [1.0, -2.0]
    assert {n: getattr(opts, n) for n in fields} == fields


@pytest.mark.parametrize("name", MINIMISERS)
def test_exception_from_objective_passes_through_unchanged(name):
    error = KeyError("x")

    def f(v):
        raise error

    with pytest.raises(KeyError) as info:
        run(name, f, sq_grad, vec(1.0, 1.0), max_iter=3)
    assert info.value is error


@pytest.mark.parametrize("name", WITH_GRAD)
def test_exception_from_gradient_passes_through_unchanged(name, recorder):
    error = ZeroDivisionError("boom")

    def grad(v):
        raise error

    f = recorder(sq)
    with pytest.raises(ZeroDivisionError) as info:
        run(name, f, grad, vec(1.0, 1.0))
    assert info.value is error
    assert f.count == 0


@pytest.mark.parametrize("name", MINIMISERS)
def test_objective_result_that_does_not_convert_raises_runtime_error(name):
    with pytest.raises(RuntimeError):
        run(name, lambda v: "1.0", sq_grad, vec(1.0, 1.0), max_iter=3)


@pytest.mark.parametrize("name", WITH_GRAD)
@pytest.mark.parametrize(
    "grad",
    [lambda v: [1.0, 1.0], lambda v: np.array([1.0, 1.0]), lambda v: 2.0, lambda v: None],
    ids=["list", "ndarray", "float", "none"],
)
def test_gradient_result_that_is_not_a_vector_raises_runtime_error(name, grad):
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type"):
        run(name, sq, grad, vec(1.0, 1.0), max_iter=3)


@pytest.mark.parametrize("name", MINIMISERS)
def test_objective_may_return_an_int(name):
    result = run(name, lambda v: 3, lambda v: vec(0.0, 0.0), vec(1.0, 1.0), max_iter=2)
    assert result.f_val == 3.0 and type(result.f_val) is float


@pytest.mark.parametrize("name", MINIMISERS)
def test_none_objective_fails_when_invoked(name):
    with pytest.raises(RuntimeError):
        run(name, None, sq_grad, vec(1.0, 1.0), max_iter=2)


@pytest.mark.parametrize(
    "name, accepted",
    [("gradient_descent", True), ("adam", True), ("bfgs", False)],
)
def test_none_gradient_fails_only_when_invoked(name, accepted):
    # With max_iter 0 gradient descent and Adam never call grad; BFGS always does once.
    if accepted:
        result = run(name, sq, None, vec(1.0, 1.0), max_iter=0)
        assert result.f_val == 2.0
    else:
        with pytest.raises(RuntimeError):
            run(name, sq, None, vec(1.0, 1.0), max_iter=0)
    with pytest.raises(RuntimeError):
        run(name, sq, None, vec(1.0, 1.0), max_iter=1)


@pytest.mark.parametrize(
    "name, fields, grad",
    [
        ("gradient_descent", {"lr": math.inf}, sq_grad),
        ("gradient_descent", {"tol": math.nan}, sq_grad),
        ("adam", {"beta1": 1.0}, sq_grad),
        ("adam", {"eps": 0.0, "beta2": 1.0}, sq_grad),
        ("newton", {"h": 0.0}, None),
        ("newton", {"h": math.inf}, None),
        ("bfgs", {"tol": -1.0}, lambda v: vec(math.nan, math.nan)),
    ],
    ids=[
        "gd_lr_inf",
        "gd_tol_nan",
        "adam_beta1_one",
        "adam_eps_zero",
        "newton_h_zero",
        "newton_h_inf",
        "bfgs_nan_gradient",
    ],
)
def test_degenerate_options_end_within_max_iter(name, fields, grad):
    result = run(name, sq, grad, vec(1.0, 2.0), max_iter=7, **fields)
    assert not result.converged
    assert result.iterations <= 7


@pytest.mark.parametrize("name", MINIMISERS)
def test_arguments_may_be_passed_by_keyword(name):
    fn, cls = MINIMISERS[name]
    opts = options(cls, max_iter=20)
    if name == "newton":
        by_keyword = optim.newton(opts=opts, x0=vec(1.0), f=sq)
    else:
        by_keyword = getattr(optim, name)(opts=opts, x0=vec(1.0), grad=sq_grad, f=sq)
    positional = fn(sq, sq_grad, vec(1.0), opts)
    assert (by_keyword.x[0], by_keyword.iterations) == (positional.x[0], positional.iterations)
    assert by_keyword.x[0] != 1.0


# --- numerical gradient -------------------------------------------------------------


def test_numerical_grad_of_empty_vector_calls_nothing(recorder):
    f = recorder(sq)
    assert len(optim.numerical_grad(f, vm.Vector([]))) == 0
    assert f.count == 0


def test_numerical_grad_evaluates_forward_then_backward_per_coordinate(recorder):
    eps = 1e-7
    f = recorder(sq)
    g = optim.numerical_grad(f, vec(1.0, 2.0))
    assert [values(args[0]) for args in f.calls] == [
        [1.0 + eps, 2.0],
        [1.0 - eps, 2.0],
        [1.0, 2.0 + eps],
        [1.0, 2.0 - eps],
    ]
    fp, fm, gp, gm = [sq(args[0]) for args in f.calls]
    assert values(g) == [(fp - fm) / (eps + eps), (gp - gm) / (eps + eps)]
    assert values(g) == pytest.approx([2.0, 4.0], rel=1e-7)


def test_numerical_grad_takes_eps_by_keyword(recorder):
    f = recorder(sq)
    g = optim.numerical_grad(f=f, x=vec(3.0), eps=0.5)
    assert [values(args[0]) for args in f.calls] == [[3.5], [2.5]]
    assert values(g) == [6.0]


def test_numerical_grad_with_zero_eps_gives_nan():
    assert math.isnan(optim.numerical_grad(sq, vec(1.0), eps=0.0)[0])


def test_numerical_grad_callee_cannot_change_the_point():
    def f(v):
        v[0] = 100.0
        return 0.0

    x = vec(1.0, 2.0)
    optim.numerical_grad(f, x)
    assert values(x) == [1.0, 2.0]


# --- gradient descent -----------------------------------------------------------------


def test_gradient_descent_with_zero_max_iter_returns_start(recorder):
    grad = recorder(sq_grad)
    result = optim.gradient_descent(sq, grad, vec(1.0, 2.0), options(optim.GDOptions, max_iter=0))
    assert (values(result.x), result.f_val, result.iterations, result.converged, result.message) == (
        [1.0, 2.0],
        5.0,
        0,
        False,
        "max iterations reached",
    )
    assert grad.count == 0


def test_gradient_descent_converged_at_start_makes_no_update(recorder):
    grad = recorder(lambda v: vec(1e-7, 0.0))
    f = recorder(sq)
    result = optim.gradient_descent(f, grad, vec(1.0, 2.0))
    assert (values(result.x), result.iterations, result.converged) == ([1.0, 2.0], 0, True)
    assert (grad.count, f.count) == (1, 1)


def test_gradient_descent_on_square_takes_67_updates(recorder):
    grad = recorder(sq_grad)
    f = recorder(sq)
    result = optim.gradient_descent(f, grad, vec(1.0, 1.0), options(optim.GDOptions, lr=0.1))
    # The same updates in Python doubles: x - lr * g.
    x = [1.0, 1.0]
    for _ in range(67):
        x = [xi - 0.1 * (xi * 2.0) for xi in x]
    assert (result.iterations, result.converged, result.message) == (67, True, "converged : |grad| < tol")
    assert values(result.x) == x
    assert result.f_val == sq(vec(*x))
    assert (grad.count, f.count) == (68, 1)


@pytest.mark.parametrize(
    "fields, grad",
    [({"tol": 0.0}, lambda v: vec(0.0, 0.0)), ({}, lambda v: vec(math.nan, 0.0))],
    ids=["zero_tol", "nan_gradient"],
)
def test_gradient_descent_that_cannot_converge_runs_to_max_iter(recorder, fields, grad):
    grad = recorder(grad)
    result = optim.gradient_descent(sq, grad, vec(1.0, 2.0), options(optim.GDOptions, max_iter=9, **fields))
    assert (result.iterations, result.converged, result.message) == (9, False, "max iterations reached")
    assert grad.count == 9


def test_gradient_descent_rejects_gradient_of_wrong_size():
    with pytest.raises(ValueError, match="^vector size mismatch: 2 vs 3$"):
        optim.gradient_descent(sq, lambda v: vec(1.0, 1.0, 1.0), vec(1.0, 2.0))


def test_gradient_descent_accepts_wrong_size_gradient_that_passes_the_test():
    result = optim.gradient_descent(sq, lambda v: vec(0.0, 0.0, 0.0), vec(1.0, 2.0))
    assert (result.converged, result.iterations) == (True, 0)


def test_gradient_descent_with_none_objective_fails_only_at_the_end(recorder):
    grad = recorder(sq_grad)
    with pytest.raises(RuntimeError):
        optim.gradient_descent(None, grad, vec(1.0, 1.0), options(optim.GDOptions, max_iter=4))
    assert grad.count == 4


# --- Adam ----------------------------------------------------------------------------------


def adam_reference(x, grad, steps, lr=0.001, beta1=0.9, beta2=0.999, eps=1e-8):
    """Adam's updates in Python doubles, for bit-for-bit comparison."""
    n = len(x)
    m, v = [0.0] * n, [0.0] * n
    for t in range(1, steps + 1):
        g = grad(x)
        m = [beta1 * m[i] + (1.0 - beta1) * g[i] for i in range(n)]
        v = [beta2 * v[i] + (1.0 - beta2) * g[i] * g[i] for i in range(n)]
        c1 = 1.0 - math.pow(beta1, float(t))
        c2 = 1.0 - math.pow(beta2, float(t))
        x = [x[i] - (lr * (m[i] / c1)) / (eps + math.sqrt(v[i] / c2)) for i in range(n)]
    return x


def test_adam_with_zero_max_iter_returns_start(recorder):
    grad = recorder(sq_grad)
    result = optim.adam(sq, grad, vec(1.0, 2.0), options(optim.AdamOptions, max_iter=0))
    assert (values(result.x), result.f_val, result.iterations, result.converged, result.message) == (
        [1.0, 2.0],
        5.0,
        0,
        False,
        "maximum iterations reached",
    )
    assert grad.count == 0


def test_adam_converged_at_start_counts_one_iteration(recorder):
    grad = recorder(lambda v: vec(0.0, 1e-7))
    result = optim.adam(sq, grad, vec(1.0, 2.0))
    assert (values(result.x), result.iterations, result.converged, result.message) == (
        [1.0, 2.0],
        1,
        True,
        "converged!",
    )
    assert grad.count == 1


def test_adam_first_update_moves_about_lr_against_the_gradient():
    result = optim.adam(sq, lambda v: vec(3.0, 0.0, -1e-3), vec(1.0, 2.0, -4.0), options(optim.AdamOptions, max_iter=1))
    assert result.x[1] == 2.0
    expected = [1.0 - 0.001 * 3.0 / (1e-8 + 3.0), 2.0, -4.0 + 0.001 * 1e-3 / (1e-8 + 1e-3)]
    assert values(result.x) == pytest.approx(expected, rel=0, abs=1e-15)


def test_adam_updates_match_reference_bit_for_bit():
    grad = lambda x: [2.0 * xi for xi in x]  # noqa: E731
    opts = options(optim.AdamOptions, lr=0.05, beta1=0.8, beta2=0.99, eps=1e-6, max_iter=25)
    result = optim.adam(sq, sq_grad, vec(1.0, -2.0, 0.0), opts)
    expected = adam_reference([1.0, -2.0, 0.0], grad, 25, lr=0.05, beta1=0.8, beta2=0.99, eps=1e-6)
    assert values(result.x) == expected
    assert (result.iterations, result.converged, result.message) == (25, False, "maximum iterations reached")


def test_adam_single_step_on_square():
    result = optim.adam(sq, sq_grad, vec(1.0, -2.0), options(optim.AdamOptions, max_iter=1))
    assert values(result.x) == pytest.approx([0.999, -1.999], abs=1e-10)
    assert (result.iterations, result.converged, result.message) == (1, False, "maximum iterations reached")


def test_adam_converged_iterations_count_gradient_evaluations(recorder):
    grad = recorder(sq_grad)
    result = optim.adam(sq, grad, vec(1.0, -2.0), options(optim.AdamOptions, lr=0.1))
    assert result.converged
    assert result.iterations == grad.count


def test_adam_with_zero_tol_runs_to_max_iter(recorder):
    grad = recorder(lambda v: vec(0.0, 0.0))
    result = optim.adam(sq, grad, vec(1.0, 2.0), options(optim.AdamOptions, tol=0.0, max_iter=6))
    assert (result.iterations, result.converged, result.message) == (6, False, "maximum iterations reached")
    assert grad.count == 6


def test_adam_rejects_short_gradient():
    with pytest.raises(IndexError, match="^vector index 1is out of range$"):
        optim.adam(sq, lambda v: vec(1.0), vec(1.0, 2.0))


def test_adam_ignores_extra_gradient_elements_except_in_the_norm():
    # The third element keeps the norm above tol; the first two drive the update.
    opts = options(optim.AdamOptions, max_iter=3)
    long = optim.adam(sq, lambda v: vec(2.0 * v[0], 2.0 * v[1], 1.0), vec(1.0, -2.0), opts)
    exact = optim.adam(sq, sq_grad, vec(1.0, -2.0), opts)
    assert values(long.x) == values(exact.x)
    converged = optim.adam(sq, lambda v: vec(0.0, 0.0, 1.0), vec(1.0, -2.0), opts)
    assert not converged.converged


# --- Newton ----------------------------------------------------------------------------------


def test_newton_with_zero_max_iter_calls_f_once(recorder):
    f = recorder(sq)
    result = optim.newton(f, vec(1.0, 2.0), options(optim.NewtonOptions, max_iter=0))
    assert (values(result.x), result.f_val, result.iterations, result.converged, result.message) == (
        [1.0, 2.0],
        5.0,
        0,
        False,
        "max iterations reached",
    )
    assert f.count == 1


def test_newton_on_shifted_quadratic_takes_two_steps(recorder):
    f = recorder(shifted_sq)
    result = optim.newton(f, vec(0.0, 0.0))
    assert (result.iterations, result.converged, result.message) == (2, True, "converged : ||grad|| < tolerance")
    assert values(result.x) == pytest.approx([1.0, -2.0], abs=1e-9)
    assert f.count == 31


def test_newton_evaluates_gradient_then_hessian_in_order(recorder):
    h = 0.25
    f = recorder(shifted_sq)
    optim.newton(f, vec(1.0, 2.0), options(optim.NewtonOptions, h=h, max_iter=1))
    points = [values(args[0]) for args in f.calls]
    assert points[:13] == [
        # gradient: forward then backward per coordinate
        [1 + h, 2],
        [1 - h, 2],
        [1, 2 + h],
        [1, 2 - h],
        # Hessian: f(x) first, then the upper triangle row by row
        [1, 2],
        [1 + h, 2],
        [1 - h, 2],
        [1 + h, 2 + h],
        [1 + h, 2 - h],
        [1 - h, 2 + h],
        [1 - h, 2 - h],
        [1, 2 + h],
        [1, 2 - h],
    ]
    assert len(points) == 14  # and f_val at the new point


def test_newton_iteration_cost_grows_as_2n2_plus_2n_plus_1(recorder):
    f = recorder(sq)
    optim.newton(f, vec(1.0, 2.0, 3.0), options(optim.NewtonOptions, max_iter=1))
    assert f.count == 2 * 9 + 2 * 3 + 1 + 1


def test_newton_singular_hessian_ends_the_run(recorder):
    f = recorder(linear)
    result = optim.newton(f, vec(0.0, 0.0), options(optim.NewtonOptions, lambda_=0.0))
    assert (values(result.x), result.f_val, result.iterations, result.converged, result.message) == (
        [0.0, 0.0],
        0.0,
        0,
        False,
        "Hessian is singular",
    )
    assert f.count == 14


def test_newton_singular_hessian_reports_the_failing_iteration():
    # A quadratic bowl for one step, then a flat plateau with a zero Hessian.
    def f(v):
        return 0.0 if v[0] > 0.5 else (v[0] - 1.0) ** 2

    result = optim.newton(f, vec(0.0), options(optim.NewtonOptions, lambda_=0.0, tol=-1.0))
    assert (result.iterations, result.message) == (1, "Hessian is singular")
    assert result.x[0] == pytest.approx(1.0, abs=1e-5)


def test_newton_damping_makes_linear_objective_solvable():
    result = optim.newton(linear, vec(0.0, 0.0), options(optim.NewtonOptions, max_iter=1))
    assert values(result.x) == pytest.approx([-1e6, -1e6], rel=1e-6)
    assert (result.iterations, result.converged, result.message) == (1, False, "max iterations reached")


def test_newton_at_exact_minimum_converges_without_steps(recorder):
    f = recorder(sq)
    result = optim.newton(f, vec(0.0, 0.0))
    assert (result.iterations, result.converged) == (0, True)
    assert f.count == 5


def test_newton_does_not_swallow_objective_errors_in_the_hessian():
    # Calls 1-4 build the gradient, call 5 is f(x); call 6 is the first Hessian point.
    error = ValueError("inside the Hessian")
    count = 0

    def f(v):
        nonlocal count
        count += 1
        if count == 6:
            raise error
        return sq(v)

    with pytest.raises(ValueError) as info:
        optim.newton(f, vec(1.0, 2.0), options(optim.NewtonOptions, lambda_=0.0))
    assert info.value is error


# --- BFGS --------------------------------------------------------------------------------


def test_bfgs_with_zero_max_iter_still_calls_grad(recorder):
    grad = recorder(sq_grad)
    f = recorder(sq)
    result = optim.bfgs(f, grad, vec(1.0, 2.0), options(optim.BFGSOptions, max_iter=0))
    assert (values(result.x), result.f_val, result.iterations, result.converged, result.message) == (
        [1.0, 2.0],
        5.0,
        0,
        False,
        "max iterations reached",
    )
    assert (grad.count, f.count) == (1, 1)


def test_bfgs_converged_at_start(recorder):
    f = recorder(sq)
    result = optim.bfgs(f, lambda v: vec(0.0, 0.0), vec(1.0, 2.0))
    assert (result.iterations, result.converged, result.message) == (0, True, "converged")
    assert f.count == 1


def test_bfgs_on_square_shrinks_by_tenths(recorder):
    grad = recorder(sq_grad)
    f = recorder(sq)
    result = optim.bfgs(f, grad, vec(1.0, 1.0))
    assert (result.iterations, result.converged, result.message) == (140, True, "converged")
    assert (grad.count, f.count) == (141, 841)
    assert values(result.x) == pytest.approx([0.8 * 0.9**139] * 2, rel=1e-6)


def test_bfgs_single_iteration_on_square(recorder):
    grad = recorder(sq_grad)
    f = recorder(sq)
    result = optim.bfgs(f, grad, vec(1.0, 1.0), options(optim.BFGSOptions, max_iter=1))
    assert values(result.x) == [0.8, 0.8]
    assert result.f_val == pytest.approx(1.28)
    assert (result.iterations, result.converged, result.message) == (1, False, "max iterations reached")
    assert (grad.count, f.count) == (2, 7)


def test_bfgs_skips_update_without_curvature():
    result = optim.bfgs(lambda v: 0.0, lambda v: vec(1.0, 0.0), vec(0.0, 0.0), options(optim.BFGSOptions, max_iter=10))
    assert values(result.x) == pytest.approx([-1.0, 0.0])
    assert (result.iterations, result.converged, result.message) == (10, False, "max iterations reached")


def test_bfgs_line_search_gives_up_after_fifty_trials(recorder):
    f = recorder(lambda v: math.nan)
    result = optim.bfgs(f, lambda v: vec(1.0, 0.0), vec(0.0, 0.0), options(optim.BFGSOptions, max_iter=1))
    alpha = 0.1
    for _ in range(50):
        alpha *= 0.5
    assert values(result.x) == [-alpha, 0.0]
    assert f.count == 4 + 1 + 50 + 1


def test_bfgs_rejects_gradient_of_wrong_size_at_first_direction():
    with pytest.raises(ValueError, match="^mat-vec shape argument mismatch$"):
        optim.bfgs(sq, lambda v: vec(1.0, 1.0, 1.0), vec(1.0, 2.0))


def test_bfgs_rejects_gradient_that_changes_size():
    sizes = iter([2, 3])
    with pytest.raises(ValueError, match="^vector size mismatch: 3 vs 2$"):
        optim.bfgs(sq, lambda v: vm.Vector(next(sizes), 1.0), vec(1.0, 2.0))


# --- against SciPy ---------------------------------------------------------------------


A = np.array([[4.0, 1.0, 0.5], [1.0, 3.0, 0.2], [0.5, 0.2, 2.0]])
B = np.array([1.0, -2.0, 0.5])


def quadratic(v):
    x = v.numpy()
    return float(0.5 * x @ A @ x - B @ x)


def quadratic_grad(v):
    return vm.Vector(A @ v.numpy() - B)


def rosenbrock(v):
    return 100.0 * (v[1] - v[0] ** 2) ** 2 + (1.0 - v[0]) ** 2


def rosenbrock_grad(v):
    return vec(-400.0 * v[0] * (v[1] - v[0] ** 2) - 2.0 * (1.0 - v[0]), 200.0 * (v[1] - v[0] ** 2))


PROBLEMS = {
    "quadratic": (quadratic, quadratic_grad, [0.0, 0.0, 0.0]),
    "rosenbrock": (rosenbrock, rosenbrock_grad, [-1.2, 1.0]),
}


@pytest.mark.parametrize(
    "name, problem, fields, atol",
    [
        ("gradient_descent", "quadratic", {"lr": 0.1}, 1e-6),
        ("gradient_descent", "rosenbrock", {"lr": 1e-3, "tol": 1e-4, "max_iter": 100000}, 1e-3),
        ("adam", "quadratic", {"lr": 0.01}, 1e-6),
        ("adam", "rosenbrock", {"lr": 0.01, "tol": 1e-4, "max_iter": 100000}, 1e-3),
        ("newton", "quadratic", {}, 1e-8),
        ("newton", "rosenbrock", {}, 1e-6),
        ("bfgs", "quadratic", {}, 1e-6),
        ("bfgs", "rosenbrock", {"max_iter": 10000}, 1e-6),
    ],
    ids=lambda value: value if isinstance(value, str) else None,
)
def test_minimiser_reaches_the_minimum_found_by_scipy(name, problem, fields, atol):
    f, grad, start = PROBLEMS[problem]
    oracle = scipy.optimize.minimize(
        lambda x: f(vm.Vector(x)),
        np.array(start),
        jac=lambda x: grad(vm.Vector(x)).numpy(),
        method="BFGS",
        options={"gtol": 1e-9},
    )
    assert oracle.success
    result = run(name, f, grad, vm.Vector(start), **fields)
    assert result.converged
    assert values(result.x) == pytest.approx(list(oracle.x), abs=atol)
    assert result.f_val == pytest.approx(oracle.fun, abs=atol)
