"""velmora.ode.solve_ivp: SciPy's interface on the compiled core, checked against
SciPy as the oracle and against closed forms; events, dense output, t_eval,
failures and argument errors."""

import math

import numpy as np
import pytest
import scipy.integrate
from support import cubic, falling, ground

import _Velmora
from velmora import ode
from velmora.ode import solve_ivp

METHODS = ["RK45", "DOP853"]
MU = 0.012277471  # the Arenstorf orbit's mass ratio
ARENSTORF_Y0 = [0.994, 0.0, 0.0, -2.00158510637908252240537862224]
ARENSTORF_PERIOD = 17.0652165601579625588917206249


def decay(t, y):
    return -0.5 * y


def oscillator(t, y):
    return [y[1], -y[0]]


def arenstorf(t, y):
    r1 = ((y[0] + MU) ** 2 + y[1] ** 2) ** 1.5
    r2 = ((y[0] - 1 + MU) ** 2 + y[1] ** 2) ** 1.5
    return [
        y[2],
        y[3],
        y[0] + 2 * y[3] - (1 - MU) * (y[0] + MU) / r1 - MU * (y[0] - 1 + MU) / r2,
        y[1] - 2 * y[2] - (1 - MU) * y[1] / r1 - MU * y[1] / r2,
    ]


def lotka_volterra(t, y):
    return np.array([1.5 * y[0] - y[0] * y[1], -3.0 * y[1] + y[0] * y[1]])


# (right-hand side, t_span, y0, closed form or None)
PROBLEMS = {
    "decay": (decay, (0.0, 10.0), [2.0, 4.0], lambda t: np.array([2.0, 4.0]) * math.exp(-0.5 * t)),
    "oscillator": (oscillator, (0.0, 10.0), [1.0, 0.0], lambda t: np.array([math.cos(t), -math.sin(t)])),
    "arenstorf": (arenstorf, (0.0, ARENSTORF_PERIOD), ARENSTORF_Y0, None),
    "lotka_volterra": (lotka_volterra, (0.0, 15.0), [10.0, 5.0], None),
}
TOLERANCES = [pytest.param((1e-3, 1e-6), id="default-tol"), pytest.param((1e-8, 1e-11), id="tight-tol")]


def both(fun, t_span, y0, **options):
    """(Velmora's result, SciPy's) for the same call."""
    return solve_ivp(fun, t_span, y0, **options), scipy.integrate.solve_ivp(fun, t_span, y0, **options)


# ------------------------------------------------------------------ problems x methods


@pytest.mark.parametrize("tolerances", TOLERANCES)
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("problem", list(PROBLEMS))
def test_final_state_and_calls_match_scipy(problem, method, tolerances):
    fun, t_span, y0, exact = PROBLEMS[problem]
    rtol, atol = tolerances
    ours, theirs = both(fun, t_span, y0, method=method, rtol=rtol, atol=atol)
    assert (ours.status, ours.success) == (0, True)
    assert ours.t[0] == t_span[0] and ours.t[-1] == t_span[1]
    assert ours.y.shape == (len(y0), len(ours.t))
    # The same method with the same controller: the same steps, or nearly.
    assert ours.nfev <= 1.2 * theirs.nfev
    scale = np.abs(theirs.y[:, -1]) + 1.0
    tolerance = 100 * rtol if problem == "arenstorf" else 10 * rtol
    assert np.all(np.abs(ours.y[:, -1] - theirs.y[:, -1]) <= tolerance * scale)
    if exact is not None:
        ours_error = np.max(np.abs(ours.y[:, -1] - exact(t_span[1])))
        theirs_error = np.max(np.abs(theirs.y[:, -1] - exact(t_span[1])))
        assert ours_error <= 10 * theirs_error + 1e-15


@pytest.mark.parametrize("method", METHODS)
def test_arenstorf_orbit_closes(method):
    # The orbit is periodic: after one period the state is the initial one.
    sol = solve_ivp(arenstorf, (0.0, ARENSTORF_PERIOD), ARENSTORF_Y0, method=method, rtol=1e-10, atol=1e-12)
    assert np.max(np.abs(sol.y[:, -1] - ARENSTORF_Y0)) < 1e-5


@pytest.mark.parametrize("method", METHODS)
def test_the_same_call_gives_the_same_bits(method):
    first = solve_ivp(lotka_volterra, (0.0, 15.0), [10.0, 5.0], method=method, dense_output=True)
    second = solve_ivp(lotka_volterra, (0.0, 15.0), [10.0, 5.0], method=method, dense_output=True)
    assert first.y.tobytes() == second.y.tobytes()
    times = np.linspace(0.0, 15.0, 31)
    assert first.sol(times).tobytes() == second.sol(times).tobytes()


def test_result_has_scipys_fields():
    ours, theirs = both(oscillator, (0.0, 1.0), [1.0, 0.0])
    assert sorted(ours) == sorted(theirs)
    assert ours.t_events is None and ours.y_events is None and ours.sol is None
    assert ours.message == "The solver reached the end of the integration interval."
    assert (ours.njev, ours.nlu) == (0, 0)
    assert isinstance(ours, ode.OdeResult) and ours["nfev"] == ours.nfev


def test_the_extensions_integrators_are_the_same_objects():
    assert ode.rk45 is _Velmora.ode.rk45
    assert ode.ODESolution is _Velmora.ode.ODESolution


# ------------------------------------------------------------------ events


@pytest.mark.parametrize("method", METHODS)
def test_falling_ball_impact_time(method):
    sol = solve_ivp(falling, (0.0, 10.0), [10.0, 0.0], method=method, events=ground)
    impact = math.sqrt(2 * 10.0 / 9.81)
    assert (sol.status, sol.message) == (1, "A terminal event occurred.")
    assert len(sol.t_events) == 1 and sol.t_events[0].shape == (1,)
    assert abs(sol.t_events[0][0] - impact) < 1e-9
    assert sol.y_events[0].shape == (1, 2)
    assert abs(sol.y_events[0][0, 0]) < 1e-9 and abs(sol.y_events[0][0, 1] + 9.81 * impact) < 1e-8
    assert sol.t[-1] == sol.t_events[0][0]


@pytest.mark.parametrize("method", METHODS)
def test_three_sign_changes_inside_one_step_are_all_found(method):
    # y = t; the steps grow tenfold on a field the methods integrate exactly.
    sol = solve_ivp(lambda t, y: [1.0], (0.0, 10.0), [0.0], method=method, events=cubic, dense_output=True)
    inside = [t for t in sol.sol.ts if 4.1 <= t <= 4.9]
    assert inside == [], "the three zeros must lie inside one step for this test"
    np.testing.assert_allclose(sol.t_events[0], [4.1, 4.5, 4.9], rtol=0, atol=1e-12)
    np.testing.assert_allclose(sol.y_events[0][:, 0], [4.1, 4.5, 4.9], rtol=0, atol=1e-12)


def position(t, y):
    return y[0]


@pytest.mark.parametrize(
    "direction, zeros",
    [(0, [0.5, 1.5, 2.5, 3.5]), (1, [1.5, 3.5]), (-1, [0.5, 2.5])],
    ids=["both", "rising", "falling"],
)
@pytest.mark.parametrize("method", METHODS)
def test_direction_selects_the_crossings(method, direction, zeros):
    def event(t, y):
        return y[0]

    event.direction = direction
    sol = solve_ivp(oscillator, (0.0, 4 * math.pi), [1.0, 0.0], method=method, events=[event], rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(sol.t_events[0], np.array(zeros) * math.pi, rtol=0, atol=1e-8)
    assert sol.status == 0


@pytest.mark.parametrize("terminal, count, status", [(False, 4, 0), (True, 1, 1), (3, 3, 1)], ids=["no", "true", "3"])
def test_terminal_count_stops_at_that_occurrence(terminal, count, status):
    def event(t, y):
        return y[0]

    event.terminal = terminal
    sol = solve_ivp(oscillator, (0.0, 4 * math.pi), [1.0, 0.0], events=event, rtol=1e-10, atol=1e-12)
    assert (len(sol.t_events[0]), sol.status) == (count, status)
    if status == 1:
        assert sol.t[-1] == sol.t_events[0][-1]
        assert abs(sol.t[-1] - (count - 0.5) * math.pi) < 1e-8


def test_events_from_several_functions_are_kept_apart(recorder):
    def upper(t, y):
        return y[0] - 0.5

    lower = recorder(lambda t, y: y[0] + 0.5)
    sol = solve_ivp(oscillator, (0.0, 2 * math.pi), [1.0, 0.0], events=[upper, lower], rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(sol.t_events[0], [math.pi / 3, 5 * math.pi / 3], atol=1e-8)
    np.testing.assert_allclose(sol.t_events[1], [2 * math.pi / 3, 4 * math.pi / 3], atol=1e-8)
    assert lower.calls[0][0] == 0.0 and list(lower.calls[0][1]) == [1.0, 0.0]


# ------------------------------------------------------------------ dense output and t_eval


@pytest.mark.parametrize("method", METHODS)
def test_dense_output_is_as_accurate_as_scipys(method):
    ours, theirs = both(oscillator, (0.0, 10.0), [1.0, 0.0], method=method, dense_output=True, rtol=1e-6, atol=1e-9)
    times = np.linspace(0.0, 10.0, 1001)
    exact = np.array([np.cos(times), -np.sin(times)])
    ours_error = np.max(np.abs(ours.sol(times) - exact))
    theirs_error = np.max(np.abs(theirs.sol(times) - exact))
    assert ours_error <= 1.1 * theirs_error
    # DOP853's interpolant costs SciPy's three calls a step, RK45's none.
    assert ours.nfev == theirs.nfev
    assert ours.sol(times).shape == (2, 1001) and ours.sol(2.5).shape == (2,)
    np.testing.assert_array_equal(ours.sol(ours.t), ours.y)
    assert (ours.sol.t_min, ours.sol.t_max, ours.sol.n_segments) == (0.0, 10.0, len(ours.t) - 1)


@pytest.mark.parametrize("method", METHODS)
def test_t_eval_reads_the_continuous_extension(method, recorder):
    t_eval = np.linspace(0.0, 10.0, 41)
    plain = solve_ivp(oscillator, (0.0, 10.0), [1.0, 0.0], method=method, dense_output=True)
    fun = recorder(oscillator)
    sol = solve_ivp(fun, (0.0, 10.0), [1.0, 0.0], method=method, t_eval=t_eval)
    np.testing.assert_array_equal(sol.t, t_eval)
    np.testing.assert_array_equal(sol.y, plain.sol(t_eval))
    assert sol.nfev == fun.count
    if method == "RK45":
        assert sol.nfev == plain.nfev  # the extension costs no calls
    assert list(sol.y[:, 0]) == [1.0, 0.0]


def test_backward_integration_matches_the_closed_form_and_scipy():
    ours, theirs = both(decay, (10.0, 0.0), [1.0, 2.0], rtol=1e-8, atol=1e-10, dense_output=True)
    assert ours.t[-1] == 0.0 and np.all(np.diff(ours.t) < 0)
    np.testing.assert_allclose(ours.y[:, -1], np.array([1.0, 2.0]) * math.exp(5.0), rtol=1e-7)
    assert ours.nfev == theirs.nfev
    assert abs(ours.sol(5.0)[0] - math.exp(2.5)) < 1e-6
    assert not ours.sol.ascending
    sol = solve_ivp(decay, (10.0, 0.0), [1.0], t_eval=[10.0, 7.5, 2.5])
    assert list(sol.t) == [10.0, 7.5, 2.5]


def test_args_reach_fun_and_the_events():
    def fun(t, y, a, b):
        return [a * y[0] + b]

    def event(t, y, a, b):
        return y[0] - a

    sol = solve_ivp(fun, (0.0, 2.0), [0.0], args=(1.0, 1.0), events=event, rtol=1e-10, atol=1e-12)
    # y = e^t - 1 reaches 1 at t = ln 2.
    assert abs(sol.t_events[0][0] - math.log(2.0)) < 1e-9
    assert abs(sol.y[0, -1] - (math.exp(2.0) - 1.0)) < 1e-8


def test_vectorized_fun_gets_columns_and_gives_the_same_bits():
    shapes = []

    def columns(t, y):
        shapes.append(y.shape)
        return np.vstack([y[1], -y[0]])

    sol = solve_ivp(columns, (0.0, 5.0), [1.0, 0.0], vectorized=True)
    plain = solve_ivp(oscillator, (0.0, 5.0), [1.0, 0.0])
    assert set(shapes) == {(2, 1)}
    assert sol.y.tobytes() == plain.y.tobytes()


def test_first_step_and_max_step_are_kept():
    sol = solve_ivp(lambda t, y: [1.0], (0.0, 1.0), [0.0], first_step=0.125, max_step=0.25)
    steps = np.diff(sol.t)
    assert steps[0] == 0.125 and np.all(steps <= 0.25)
    # A given first step needs no evaluation for its estimate.
    assert sol.nfev == 1 + 6 * (len(sol.t) - 1)


def test_fun_gets_a_new_float64_array_each_call():
    seen = []

    def fun(t, y):
        seen.append(y)
        assert y.dtype == np.float64 and y.shape == (1,)
        return -y

    solve_ivp(fun, (0.0, 1.0), [1])
    assert len({id(y) for y in seen}) == len(seen)


# ------------------------------------------------------------------ failures


@pytest.mark.parametrize("method", METHODS)
def test_non_finite_fun_is_reported_promptly(method, recorder):
    fun = recorder(lambda t, y: [math.nan] if t > 1.0 else [1.0])
    sol = solve_ivp(fun, (0.0, 10.0), [0.0], method=method)
    assert (sol.status, sol.success) == (-1, False)
    assert sol.message.startswith("fun returned a value that is not finite")
    assert sol.t[-1] <= 1.0 + 1e-9
    assert fun.count < 1000


def test_non_finite_at_the_start_fails_at_once():
    sol = solve_ivp(lambda t, y: [math.nan], (0.0, 1.0), [0.0])
    assert (sol.status, sol.nfev, list(sol.t)) == (-1, 1, [0.0])
    assert sol.message == "fun returned a value that is not finite at t = 0."


def test_step_size_underflow_is_reported():
    # y' = y^2 from y(0) = 1 blows up at t = 1.
    sol = solve_ivp(lambda t, y: y * y, (0.0, 2.0), [1.0])
    assert (sol.status, sol.success) == (-1, False)
    assert sol.message.startswith("The step size fell below the spacing of numbers near t = 0.99")
    assert sol.t[-1] < 1.0


def test_exceptions_in_fun_and_events_propagate():
    def fun(t, y):
        if t > 0.5:
            raise ZeroDivisionError("from fun")
        return [1.0]

    with pytest.raises(ZeroDivisionError, match="from fun"):
        solve_ivp(fun, (0.0, 1.0), [0.0])

    def event(t, y):
        raise KeyError("from the event")

    with pytest.raises(KeyError, match="from the event"):
        solve_ivp(lambda t, y: [1.0], (0.0, 1.0), [0.0], events=event)


# ------------------------------------------------------------------ argument errors


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [[1.0, 0.0]]), ValueError, r"y0 must be one-dimensional, not of shape \(1, 2\)"),
        (lambda: solve_ivp(lambda t, y: [1.0, 2.0, 3.0], (0.0, 1.0), [1.0, 0.0]), ValueError, r"fun returned an array of shape \(3,\), expected \(2,\)"),
        (lambda: solve_ivp(lambda t, y: np.zeros((2, 2)), (0.0, 1.0), [1.0, 0.0]), ValueError, r"fun returned an array of shape \(2, 2\), expected \(2,\)"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], method="RK23"), ValueError, 'method must be one of "RK45", "DOP853", "Radau", "BDF", not "RK23"'),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], atol=[1e-6, 1e-6, 1e-6]), ValueError, r"atol must be a number or of shape \(2,\), not of shape \(3,\)"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], atol=-1.0), ValueError, "atol must be non-negative"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], t_eval=[0.5, 2.0]), ValueError, "t_eval values must lie within t_span"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], t_eval=[0.5, 0.2]), ValueError, r"t_eval must be increasing \(t_span runs forwards\)"),
        (lambda: solve_ivp(oscillator, (1.0, 0.0), [1.0, 0.0], t_eval=[0.2, 0.5]), ValueError, r"t_eval must be decreasing \(t_span runs backwards\)"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], first_step=0.0), ValueError, "first_step must be positive"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], first_step=2.0), ValueError, "first_step exceeds the span of t_span"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], max_step=0.0), ValueError, "max_step must be positive"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0, 2.0), [1.0, 0.0]), ValueError, r"t_span must be two numbers \(t0, t_bound\)"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1j, 0.0]), ValueError, "complex states are not supported"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], jac=np.eye(3)), ValueError, r"jac must be callable or of shape \(2, 2\)"),
        (lambda: solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], args=1.0), TypeError, r"args must be a tuple"),
        (lambda: solve_ivp(None, (0.0, 1.0), [1.0]), TypeError, "fun must be callable"),
    ],
    ids=[
        "y0-2d", "fun-size", "fun-shape", "unknown-method", "atol-shape",
        "atol-negative", "t_eval-outside", "t_eval-unsorted", "t_eval-backwards", "first_step-zero",
        "first_step-too-large", "max_step-zero", "t_span-length", "complex", "jac-shape", "args-scalar", "fun-none",
    ],
)  # fmt: skip
def test_argument_errors_have_messages(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_bad_terminal_is_rejected():
    def event(t, y):
        return y[0]

    event.terminal = -1
    with pytest.raises(ValueError, match="an event's terminal must be a bool or a non-negative int, not -1"):
        solve_ivp(oscillator, (0.0, 1.0), [1.0, 0.0], events=event)


def test_an_empty_span_returns_the_initial_point_twice_as_scipy_does(recorder):
    fun = recorder(oscillator)
    ours, theirs = solve_ivp(fun, (1.0, 1.0), [1.0, 0.0]), scipy.integrate.solve_ivp(oscillator, (1.0, 1.0), [1.0, 0.0])
    assert list(ours.t) == list(theirs.t) == [1.0, 1.0]
    np.testing.assert_array_equal(ours.y, theirs.y)
    # Nothing to integrate: fun is not called (SciPy calls it once).
    assert (ours.status, ours.nfev, fun.count) == (0, 0, 0)


@pytest.mark.parametrize(
    "fun",
    [
        pytest.param(lambda t, y: [y[1], -y[0]], id="list"),
        pytest.param(lambda t, y: (y[1], -y[0]), id="tuple"),
        pytest.param(lambda t, y: np.array([y[1], -y[0]]), id="array"),
        pytest.param(lambda t, y: np.array([[0.0, 1.0], [-1.0, 0.0]]) @ y, id="product"),
        pytest.param(lambda t, y: _Velmora.Vector([y[1], -y[0]]), id="Vector"),
        pytest.param(lambda t, y: [0, -y[0]] if t == 0.0 else [y[1], -y[0]], id="int-element"),
    ],
)
def test_any_array_like_result_is_read(fun):
    sol = solve_ivp(fun, (0.0, 3.0), [1.0, 0.0])
    plain = solve_ivp(oscillator, (0.0, 3.0), [1.0, 0.0])
    assert sol.y.tobytes() == plain.y.tobytes()


def test_a_number_is_the_derivative_of_a_one_component_state():
    sol = solve_ivp(lambda t, y: 2.0, (0.0, 1.0), [1.0])
    assert abs(sol.y[0, -1] - 3.0) < 1e-12


@pytest.mark.parametrize("terminal", [np.True_, np.int64(1), 1], ids=["numpy-bool", "numpy-int", "int"])
def test_terminal_takes_numpys_bools_and_ints(terminal):
    def event(t, y):
        return y[0] - 0.5

    event.terminal = terminal
    sol = solve_ivp(lambda t, y: [-y[0]], (0.0, 1.0), [1.0], events=event, rtol=1e-10, atol=1e-12)
    assert sol.status == 1 and abs(sol.t[-1] - math.log(2.0)) < 1e-9


def test_events_backwards_see_the_direction_of_integration():
    # Backwards from t = 4 pi, y0 = cos t falls through zero (in the direction of
    # integration) at t = 7 pi / 2 and 3 pi / 2, and rises at 5 pi / 2 and pi / 2.
    def event(t, y):
        return y[0]

    event.direction = -1
    ours, theirs = both(oscillator, (4 * math.pi, 0.0), [1.0, 0.0], events=event, rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(ours.t_events[0], [3.5 * math.pi, 1.5 * math.pi], atol=1e-8)
    np.testing.assert_allclose(ours.t_events[0], theirs.t_events[0], atol=1e-8)


def test_a_large_system_matches_scipy():
    rates = np.linspace(0.1, 2.0, 200)
    ours, theirs = both(lambda t, y: -rates * y + np.sin(t), (0.0, 5.0), np.ones(200), method="DOP853")
    assert ours.nfev == theirs.nfev
    np.testing.assert_allclose(ours.y[:, -1], theirs.y[:, -1], rtol=1e-12, atol=1e-14)


def test_t_eval_stops_at_a_terminal_event():
    sol = solve_ivp(falling, (0.0, 10.0), [10.0, 0.0], events=ground, t_eval=np.arange(0.0, 10.0, 0.5))
    assert list(sol.t) == [0.0, 0.5, 1.0]
    assert sol.status == 1 and abs(sol.t_events[0][0] - math.sqrt(2 * 10.0 / 9.81)) < 1e-9
