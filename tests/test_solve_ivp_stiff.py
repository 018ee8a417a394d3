"""velmora.ode.solve_ivp with the implicit methods Radau and BDF: stiff problems
against SciPy as the oracle and against closed forms, Jacobians (none, callable,
constant matrix), events and dense output, backward integration and failures."""

import math

import numpy as np
import pytest
import scipy.integrate
from support import cubic, falling, ground

from velmora.ode import solve_ivp

METHODS = ["Radau", "BDF"]


def robertson(t, y):
    return [
        -0.04 * y[0] + 1e4 * y[1] * y[2],
        0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1],
        3e7 * y[1] * y[1],
    ]


def robertson_jac(t, y):
    return [
        [-0.04, 1e4 * y[2], 1e4 * y[1]],
        [0.04, -1e4 * y[2] - 6e7 * y[1], -1e4 * y[1]],
        [0.0, 6e7 * y[1], 0.0],
    ]


def van_der_pol(t, y):
    return [y[1], 1000.0 * (1.0 - y[0] * y[0]) * y[1] - y[0]]


def van_der_pol_jac(t, y):
    return [[0.0, 1.0], [-2000.0 * y[0] * y[1] - 1.0, 1000.0 * (1.0 - y[0] * y[0])]]


def decay(t, y):
    return -y


def decay_jac(t, y):
    return [[-1.0]]


# y' = A y with eigenvalues -1 (eigenvector (1, 1)) and -1000 (eigenvector (1, -1)).
STIFF_MATRIX = np.array([[-500.5, 499.5], [499.5, -500.5]])


def linear(t, y):
    return STIFF_MATRIX @ y


def linear_jac(t, y):
    return STIFF_MATRIX


def linear_exact(t):
    return math.exp(-t) * np.array([1.0, 1.0]) + math.exp(-1000.0 * t) * np.array([1.0, -1.0])


# Reference solutions at the end of the span: SciPy's Radau at rtol 1e-13 and
# 1e-7 times the problem's atol with the analytic Jacobian; its Radau at rtol
# 3e-14 and LSODA at 1e-13 agree with them to 2e-13 (Robertson) and 2e-11
# (Van der Pol), far below the errors compared.
ROBERTSON_END = np.array([0.017865921142100054, 7.274751468436561e-08, 0.9821340061103855])
VAN_DER_POL_END = np.array([-1.510606936745855, 0.001178380000727207])

# name: (fun, jac callable, constant jac or None, t_span, y0, rtol, atol, state at the end)
# Van der Pol runs at rtol = atol = 1e-6: at SciPy's default rtol 1e-3 the state
# at t = 3000, just past a sharp transition, carries a phase error whose size
# moves by 2x between SciPy's own runs with and without jac.
PROBLEMS = {
    "robertson": (robertson, robertson_jac, None, (0.0, 1e5), [1.0, 0.0, 0.0], 1e-6, [1e-8, 1e-14, 1e-6], ROBERTSON_END),
    "van_der_pol": (van_der_pol, van_der_pol_jac, None, (0.0, 3000.0), [2.0, 0.0], 1e-6, 1e-6, VAN_DER_POL_END),
    "decay": (decay, decay_jac, [[-1.0]], (0.0, 10.0), [1.0], 1e-8, 1e-12, np.array([math.exp(-10.0)])),
    "linear": (linear, linear_jac, STIFF_MATRIX, (0.0, 10.0), [2.0, 0.0], 1e-6, 1e-9, linear_exact(10.0)),
}  # fmt: skip

CASES = [
    pytest.param(problem, method, kind, id=f"{problem}-{method}-{kind}")
    for problem, entry in PROBLEMS.items()
    for method in METHODS
    for kind in (["none", "callable"] + (["matrix"] if entry[2] is not None else []))
]


def jac_of(problem, kind):
    _, jac, matrix, *_ = PROBLEMS[problem]
    return {"none": None, "callable": jac, "matrix": matrix}[kind]


# ------------------------------------------------------------------ problems x methods x Jacobians


@pytest.mark.parametrize("problem, method, kind", CASES)
def test_final_state_and_counts_against_scipy(problem, method, kind, recorder):
    fun, _, _, t_span, y0, rtol, atol, end = PROBLEMS[problem]
    jac = jac_of(problem, kind)
    counted = recorder(jac) if callable(jac) else jac
    ours = solve_ivp(fun, t_span, y0, method=method, rtol=rtol, atol=atol, jac=counted)
    theirs = scipy.integrate.solve_ivp(fun, t_span, y0, method=method, rtol=rtol, atol=atol, jac=jac)
    assert (ours.status, ours.success) == (0, True) and theirs.status == 0
    assert ours.message == "The solver reached the end of the integration interval."
    assert ours.t[0] == t_span[0] and ours.t[-1] == t_span[1]
    assert ours.y.shape == (len(y0), len(ours.t))
    ours_error = np.max(np.abs(ours.y[:, -1] - end))
    theirs_error = np.max(np.abs(theirs.y[:, -1] - end))
    assert ours_error <= 10 * theirs_error + 1e-15
    # Velmora's nfev counts the evaluations of its finite-difference Jacobians
    # (n each); SciPy's leaves out those of its own (n for each of its njev).
    theirs_calls = theirs.nfev + (len(y0) * theirs.njev if jac is None else 0)
    assert ours.nfev <= 1.2 * theirs_calls
    # Jacobians and factorisations: as many as SciPy's, within a margin. Radau
    # factors 2.2x as often as SciPy's on Van der Pol (1380 vs 636 at rtol
    # 1e-6): it refactors whenever the step size changes, keeping the step only
    # for a proposed growth in [1, 1.2), as RADAU5 does.
    assert 1 <= ours.njev <= 1.5 * theirs.njev + 2
    assert 1 <= ours.nlu <= 2.5 * theirs.nlu + 4
    if kind == "callable":
        assert counted.count == ours.njev
    if kind == "matrix":
        assert ours.njev == 1  # a constant Jacobian is taken once


@pytest.mark.parametrize("method", METHODS)
def test_robertson_conserves_mass(method):
    # y0 + y1 + y2 = 1 is invariant, and both methods keep it to rounding.
    sol = solve_ivp(robertson, (0.0, 1e5), [1.0, 0.0, 0.0], method=method, rtol=1e-6, atol=[1e-8, 1e-14, 1e-6])
    assert np.max(np.abs(sol.y.sum(axis=0) - 1.0)) < 1e-12


@pytest.mark.parametrize("method", METHODS)
def test_stiff_methods_take_few_steps_where_rk45_takes_many(method):
    # The fast mode (rate 1000) dies out at once; an explicit method stays
    # bound to steps of about 2.8 / 1000, the implicit ones are not.
    stiff = solve_ivp(linear, (0.0, 10.0), [2.0, 0.0], method=method)
    explicit = solve_ivp(linear, (0.0, 10.0), [2.0, 0.0], method="RK45")
    assert len(stiff.t) * 20 < len(explicit.t)
    np.testing.assert_allclose(stiff.y[:, -1], linear_exact(10.0), rtol=2e-2)


@pytest.mark.parametrize("method", METHODS)
def test_the_same_call_gives_the_same_bits(method):
    def run():
        return solve_ivp(van_der_pol, (0.0, 3000.0), [2.0, 0.0], method=method, dense_output=True)

    first, second = run(), run()
    assert first.y.tobytes() == second.y.tobytes()
    assert (first.nfev, first.njev, first.nlu) == (second.nfev, second.njev, second.nlu)
    times = np.linspace(0.0, 3000.0, 301)
    assert first.sol(times).tobytes() == second.sol(times).tobytes()


@pytest.mark.parametrize("method", METHODS)
def test_jacobian_as_list_array_or_constant_gives_the_same_bits(method):
    as_list = solve_ivp(linear, (0.0, 2.0), [2.0, 0.0], method=method, jac=lambda t, y: STIFF_MATRIX.tolist())
    as_array = solve_ivp(linear, (0.0, 2.0), [2.0, 0.0], method=method, jac=linear_jac)
    assert as_list.y.tobytes() == as_array.y.tobytes()
    constant = solve_ivp(linear, (0.0, 2.0), [2.0, 0.0], method=method, jac=STIFF_MATRIX.tolist())
    np.testing.assert_allclose(constant.y[:, -1], linear_exact(2.0), rtol=1e-2)
    assert constant.njev == 1


@pytest.mark.parametrize("method", METHODS)
def test_vectorized_fun_gets_columns_and_gives_the_same_bits(method):
    shapes = set()

    def columns(t, y):
        shapes.add(y.shape)
        return STIFF_MATRIX @ y

    sol = solve_ivp(columns, (0.0, 10.0), [2.0, 0.0], method=method, vectorized=True)
    plain = solve_ivp(linear, (0.0, 10.0), [2.0, 0.0], method=method)
    # The finite-difference Jacobian too calls fun one column at a time.
    assert shapes == {(2, 1)}
    assert sol.y.tobytes() == plain.y.tobytes() and sol.nfev == plain.nfev


def test_args_reach_jac():
    seen = []

    def fun(t, y, rate):
        return [-rate * y[0]]

    def jac(t, y, rate):
        seen.append(rate)
        return [[-rate]]

    sol = solve_ivp(fun, (0.0, 1.0), [1.0], method="BDF", jac=jac, args=(50.0,), rtol=1e-8, atol=1e-12)
    assert seen and set(seen) == {50.0}
    assert abs(sol.y[0, -1] - math.exp(-50.0)) < 1e-10


# ------------------------------------------------------------------ events and dense output


def half_consumed(t, y):
    return y[0] - 0.5


half_consumed.terminal = True


@pytest.mark.parametrize("method", METHODS)
def test_threshold_crossing_on_robertson(method):
    options = dict(rtol=1e-6, atol=[1e-8, 1e-14, 1e-6], events=half_consumed)
    ours = solve_ivp(robertson, (0.0, 1e5), [1.0, 0.0, 0.0], method=method, **options)
    theirs = scipy.integrate.solve_ivp(robertson, (0.0, 1e5), [1.0, 0.0, 0.0], method=method, **options)
    reference = scipy.integrate.solve_ivp(
        robertson, (0.0, 1e5), [1.0, 0.0, 0.0], method="Radau", jac=robertson_jac, rtol=1e-12,
        atol=[1e-14, 1e-20, 1e-12], events=half_consumed,
    ).t_events[0][0]  # fmt: skip
    assert (ours.status, ours.message) == (1, "A terminal event occurred.")
    assert ours.t_events[0].shape == (1,) and ours.y_events[0].shape == (1, 3)
    event_time = ours.t_events[0][0]
    assert abs(event_time - reference) <= 10 * abs(theirs.t_events[0][0] - reference) + 1e-9 * reference
    # Located to full precision on the step's continuous extension.
    assert abs(ours.y_events[0][0, 0] - 0.5) < 1e-12
    assert ours.t[-1] == event_time
    np.testing.assert_array_equal(ours.y[:, -1], ours.y_events[0][0])


@pytest.mark.parametrize("method", METHODS)
def test_falling_ball_impact_time(method):
    ours, theirs = (
        solve(falling, (0.0, 10.0), [10.0, 0.0], method=method, events=ground)
        for solve in (solve_ivp, scipy.integrate.solve_ivp)
    )
    impact = math.sqrt(2 * 10.0 / 9.81)
    assert ours.status == 1
    # Radau's collocation is exact on the parabola; BDF's first steps, at
    # order 1, are not: its error is SciPy's (1.2e-3 at these tolerances).
    ours_error = abs(ours.t_events[0][0] - impact)
    assert ours_error <= max(1e-9, 1.01 * abs(theirs.t_events[0][0] - impact))
    if method == "Radau":
        assert ours_error < 1e-9


@pytest.mark.parametrize("method", METHODS)
def test_three_sign_changes_inside_one_step_are_all_found(method):
    sol = solve_ivp(lambda t, y: [1.0], (0.0, 10.0), [0.0], method=method, events=cubic, dense_output=True)
    assert [t for t in sol.sol.ts if 4.1 <= t <= 4.9] == [], "the three zeros must lie inside one step"
    np.testing.assert_allclose(sol.t_events[0], [4.1, 4.5, 4.9], rtol=0, atol=1e-12)


@pytest.mark.parametrize("method", METHODS)
def test_dense_output_is_as_accurate_as_scipys(method):
    options = dict(method=method, dense_output=True, rtol=1e-6, atol=1e-9, jac=STIFF_MATRIX)
    ours = solve_ivp(linear, (0.0, 10.0), [2.0, 0.0], **options)
    theirs = scipy.integrate.solve_ivp(linear, (0.0, 10.0), [2.0, 0.0], **options)
    times = np.concatenate([np.linspace(0.0, 0.01, 201), np.linspace(0.01, 10.0, 1000)])
    exact = np.array([linear_exact(t) for t in times]).T
    ours_error = np.max(np.abs(ours.sol(times) - exact))
    theirs_error = np.max(np.abs(theirs.sol(times) - exact))
    assert ours_error <= 1.5 * theirs_error
    np.testing.assert_allclose(ours.sol(times), theirs.sol(times), rtol=0, atol=10 * theirs_error)
    # The interpolants go through the steps' states exactly.
    np.testing.assert_array_equal(ours.sol(ours.t), ours.y)
    assert ours.sol(2.5).shape == (2,) and ours.sol(times).shape == (2, len(times))


@pytest.mark.parametrize("method", METHODS)
def test_t_eval_costs_no_calls(method, recorder):
    t_eval = np.geomspace(1e-6, 1e5, 45)
    t_eval[0] = 0.0
    options = dict(method=method, rtol=1e-6, atol=[1e-8, 1e-14, 1e-6])
    dense = solve_ivp(robertson, (0.0, 1e5), [1.0, 0.0, 0.0], dense_output=True, **options)
    fun = recorder(robertson)
    sol = solve_ivp(fun, (0.0, 1e5), [1.0, 0.0, 0.0], t_eval=t_eval, **options)
    np.testing.assert_array_equal(sol.t, t_eval)
    np.testing.assert_array_equal(sol.y, dense.sol(t_eval))
    assert sol.nfev == fun.count == dense.nfev


# ------------------------------------------------------------------ backwards


# dy/dt = -A y backwards in time is dy/ds = A y in s = -t: as stiff and as stable.
def linear_backwards(t, y):
    return -(STIFF_MATRIX @ y)


def linear_backwards_exact(t):
    return math.exp(t) * np.array([1.0, 1.0]) + math.exp(1000.0 * t) * np.array([1.0, -1.0])


@pytest.mark.parametrize("kind", ["none", "matrix"])
@pytest.mark.parametrize("method", METHODS)
def test_backward_integration_matches_the_closed_form_and_scipy(method, kind):
    jac = None if kind == "none" else -STIFF_MATRIX
    options = dict(method=method, rtol=1e-6, atol=1e-9, jac=jac, dense_output=True)
    ours = solve_ivp(linear_backwards, (0.0, -10.0), [2.0, 0.0], **options)
    theirs = scipy.integrate.solve_ivp(linear_backwards, (0.0, -10.0), [2.0, 0.0], **options)
    assert ours.status == 0 and ours.t[-1] == -10.0 and np.all(np.diff(ours.t) < 0)
    exact = linear_backwards_exact(-10.0)
    ours_error = np.max(np.abs(ours.y[:, -1] - exact))
    assert ours_error <= 10 * np.max(np.abs(theirs.y[:, -1] - exact))
    theirs_calls = theirs.nfev + (2 * theirs.njev if jac is None else 0)
    assert ours.nfev <= 1.2 * theirs_calls
    assert not ours.sol.ascending
    assert abs(ours.sol(-5.0)[0] - math.exp(-5.0)) < 1e-7


@pytest.mark.parametrize("method", METHODS)
def test_events_backwards(method):
    def event(t, y):
        return y[0] - math.exp(-3.0)

    sol = solve_ivp(linear_backwards, (0.0, -10.0), [2.0, 0.0], method=method, events=event, rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(sol.t_events[0], [-3.0], atol=1e-7)


# ------------------------------------------------------------------ failures


@pytest.mark.parametrize("method", METHODS)
def test_non_finite_fun_is_reported_promptly(method, recorder):
    fun = recorder(lambda t, y: [math.nan] if t > 1.0 else [-y[0]])
    sol = solve_ivp(fun, (0.0, 10.0), [1.0], method=method)
    assert (sol.status, sol.success) == (-1, False)
    assert sol.message.startswith("fun returned non-finite values down to the smallest step size at t = ")
    assert sol.t[-1] <= 1.0 + 1e-9
    assert fun.count < 1000


@pytest.mark.parametrize("method", METHODS)
def test_non_finite_at_the_start_fails_at_once(method):
    sol = solve_ivp(lambda t, y: [math.nan], (0.0, 1.0), [0.0], method=method)
    assert (sol.status, sol.nfev, list(sol.t)) == (-1, 1, [0.0])
    assert sol.message == "fun returned a non-finite value at t = 0."


@pytest.mark.parametrize("method", METHODS)
def test_non_finite_jacobian_is_reported(method):
    calls = []

    def jac(t, y):  # the second Jacobian, wherever the method asks for it, is NaN
        calls.append(t)
        return np.full((3, 3), math.nan) if len(calls) > 1 else robertson_jac(t, y)

    sol = solve_ivp(robertson, (0.0, 1e5), [1.0, 0.0, 0.0], method=method, jac=jac, rtol=1e-6, atol=1e-10)
    assert (sol.status, sol.success, sol.njev) == (-1, False, 2)
    assert sol.message == f"The Jacobian has a non-finite entry at t = {calls[1]:.17g}."
    assert sol.t[-1] <= calls[1] < 1e5

    at_start = solve_ivp(decay, (0.0, 10.0), [1.0], method=method, jac=[[math.inf]])
    assert (at_start.status, at_start.message, list(at_start.t)) == (
        -1,
        "The Jacobian has a non-finite entry at t = 0.",
        [0.0],
    )


@pytest.mark.parametrize("method", METHODS)
def test_step_size_underflow_is_reported(method):
    # y' = y^2 from y(0) = 1 blows up at t = 1.
    sol = solve_ivp(lambda t, y: y * y, (0.0, 2.0), [1.0], method=method)
    assert (sol.status, sol.success) == (-1, False)
    assert sol.message.startswith("Required step size is less than spacing between numbers")
    # An implicit step can land just past the pole, as SciPy's do.
    assert abs(sol.t[-1] - 1.0) < 0.01


@pytest.mark.parametrize(
    "jac, message",
    [
        (lambda t, y: np.eye(3), r"jac returned an array of shape \(3, 3\), expected \(2, 2\)"),
        (lambda t, y: [1.0, 2.0], r"jac returned an array of shape \(2,\), expected \(2, 2\)"),
        (np.eye(3), r"jac must be callable or of shape \(2, 2\), not of shape \(3, 3\)"),
        ([1.0, 2.0], r"jac must be callable or of shape \(2, 2\), not of shape \(2,\)"),
    ],
    ids=["callable-3x3", "callable-vector", "matrix-3x3", "matrix-vector"],
)
@pytest.mark.parametrize("method", METHODS)
def test_jac_of_the_wrong_shape_raises(method, jac, message):
    with pytest.raises(ValueError, match=message):
        solve_ivp(linear, (0.0, 1.0), [2.0, 0.0], method=method, jac=jac)


@pytest.mark.parametrize("method", METHODS)
def test_exceptions_in_fun_and_jac_propagate(method):
    def fun(t, y):
        if t > 0.5:
            raise ZeroDivisionError("from fun")
        return -y

    with pytest.raises(ZeroDivisionError, match="from fun"):
        solve_ivp(fun, (0.0, 1.0), [1.0], method=method)

    def jac(t, y):
        raise KeyError("from jac")

    with pytest.raises(KeyError, match="from jac"):
        solve_ivp(decay, (0.0, 1.0), [1.0], method=method, jac=jac)
