"""The ode submodule: ODESolution, the fixed-step integrators and RK45."""

import gc
import math
import weakref

import numpy as np
import pytest
from scipy.integrate import solve_ivp
from support import options, reference_rk4, reference_rk45, states, vec

import _Velmora as vm

ode = vm.ode


def decay(t, y):
    return -y


def rotation(t, y):
    """y0' = y1, y1' = -y0 + 0.1 t: a non-autonomous two-dimensional field."""
    return vec(y[1], -y[0] + 0.1 * t)


def fixed(method):
    """Adapts euler/rk4 to the (f, t0, t_end, y0) shape shared with rk45."""
    return lambda f, t0, t_end, y0: method(f, t0, t_end, y0, 0.1)


INTEGRATORS = [
    pytest.param(fixed(ode.euler), id="euler"),
    pytest.param(fixed(ode.rk4), id="rk4"),
    pytest.param(ode.rk45, id="rk45"),
]


# --- Fixed-step frame --------------------------------------------------------


def test_euler_accumulates_time_and_stops_within_margin(recorder):
    f = recorder(decay)
    sol = ode.euler(f, 0.0, 1.0, vec(1.0), 0.1)
    assert len(sol.t) == 11
    assert sol.t[-1] == 0.9999999999999999
    assert f.count == 10
    assert [args[0] for args in f.calls] == sol.t[:-1]
    assert list(sol.y[1]) == [0.9]


def test_rk4_shortens_last_step_to_land_on_end(recorder):
    f = recorder(decay)
    sol = ode.rk4(f, 0.0, 1.0, vec(1.0), 0.3)
    assert sol.t == [0.0, 0.3, 0.6, 0.8999999999999999, 1.0]
    assert f.count == 16
    assert [args[0] for args in f.calls[:4]] == [0.0, 0.15, 0.15, 0.3]


def test_rk4_step_larger_than_interval_is_one_step(recorder):
    f = recorder(decay)
    sol = ode.rk4(f, 0.0, 1.0, vec(1.0), 2.0)
    assert sol.t == [0.0, 1.0]
    assert f.count == 4


def test_rk4_first_step_uses_classic_weights():
    sol = ode.rk4(decay, 0.0, 1.0, vec(1.0), 0.1)
    assert round(sol.y[1][0], 7) == 0.9048375


@pytest.mark.parametrize(
    ("field", "y0", "dt"),
    [
        (rotation, [1.0, -0.5], 0.1),
        (rotation, [1.0, -0.5], 0.3),
        (rotation, [1.0, -0.5], 0.07),
        # From zero the new state is the weighted sum itself: multiplied by the
        # double nearest 1/6, not divided element by element by 6.
        (lambda t, y: vec(1.3, 2.3, 5.1), [0.0, 0.0, 0.0], 1.0),
    ],
    ids=["dt-0.1", "dt-0.3", "dt-0.07", "weights"],
)
def test_rk4_matches_reference_order_of_operations_bit_for_bit(field, y0, dt):
    sol = ode.rk4(field, 0.25, 3.0, vm.Vector(y0), dt)
    ts, ys = reference_rk4(field, 0.25, 3.0, y0, dt)
    assert sol.t == ts
    assert states(sol) == ys


@pytest.mark.parametrize("method", [ode.euler, ode.rk4], ids=["euler", "rk4"])
@pytest.mark.parametrize("t_end", [0.0, -1.0, 1e-12, 5e-13], ids=["equal", "before", "margin", "inside-margin"])
def test_fixed_step_without_room_returns_initial_point(method, t_end, recorder):
    f = recorder(decay)
    sol = method(f, 0.0, t_end, vec(2.0), 0.1)
    assert sol.t == [0.0]
    assert states(sol) == [[2.0]]
    assert f.count == 0


@pytest.mark.parametrize("method", [ode.euler, ode.rk4], ids=["euler", "rk4"])
@pytest.mark.parametrize("dt", [0.0, -0.0, -0.1])
@pytest.mark.parametrize("t_end", [1.0, -1.0], ids=["forward", "backward"])
def test_nonpositive_dt_is_rejected_before_evaluation(method, dt, t_end, recorder):
    f = recorder(decay)
    with pytest.raises(ValueError, match=r"^dt must be positive$"):
        method(f, 0.0, t_end, vec(1.0), dt)
    assert f.count == 0


@pytest.mark.parametrize("method", [ode.euler, ode.rk4], ids=["euler", "rk4"])
@pytest.mark.parametrize(
    ("t0", "t_end", "steps_before"),
    [(1e20, 2e20, 0), (2.0**53 - 3, 2.0**53 + 8, 3)],
    ids=["from-start", "after-some-steps"],
)
def test_step_that_cannot_move_time_raises(method, t0, t_end, steps_before, recorder):
    f = recorder(lambda t, y: vec(0.0))
    with pytest.raises(ValueError, match=r"^dt too small to advance time$"):
        method(f, t0, t_end, vec(1.0), 1.0)
    evaluations_per_step = 1 if method is ode.euler else 4
    assert f.count == steps_before * evaluations_per_step


# --- Callbacks and bad input, shared by all three integrators ----------------


@pytest.mark.parametrize("method", INTEGRATORS)
def test_field_result_of_wrong_size_is_reported_state_first(method):
    with pytest.raises(ValueError, match=r"^vector size mismatch: 2 vs 3$"):
        method(lambda t, y: vec(1.0, 2.0, 3.0), 0.0, 1.0, vec(1.0, 1.0))


@pytest.mark.parametrize(
    ("method", "evaluations"),
    [(fixed(ode.rk4), 4), (ode.rk45, 7)],
    ids=["rk4", "rk45"],
)
def test_wrong_size_at_any_stage_names_state_size_first(method, evaluations):
    for bad_stage in range(evaluations):
        calls = []

        def f(t, y, bad_stage=bad_stage, calls=calls):
            calls.append(t)
            return vec(1.0) if len(calls) - 1 == bad_stage else vec(0.0, 0.0)

        with pytest.raises(ValueError, match=r"^vector size mismatch: 2 vs 1$"):
            method(f, 0.0, 1.0, vec(1.0, 1.0))
        assert len(calls) == bad_stage + 1


@pytest.mark.parametrize("method", INTEGRATORS)
def test_exception_from_field_reaches_caller_unchanged(method):
    error = KeyError("x")

    def f(t, y):
        raise error

    with pytest.raises(KeyError) as info:
        method(f, 0.0, 1.0, vec(1.0))
    assert info.value is error


@pytest.mark.parametrize("method", INTEGRATORS)
@pytest.mark.parametrize("result", [[1.0], np.array([1.0]), 1.0, None], ids=["list", "array", "float", "none"])
def test_field_returning_non_vector_raises_runtime_error(method, result):
    with pytest.raises(RuntimeError, match=r"^Unable to cast Python instance"):
        method(lambda t, y: result, 0.0, 1.0, vec(1.0))


@pytest.mark.parametrize("method", INTEGRATORS)
def test_none_field_fails_only_when_evaluated(method):
    assert method(None, 0.0, 0.0, vec(1.0)).t == [0.0]
    with pytest.raises(RuntimeError):
        method(None, 0.0, 1.0, vec(1.0))


@pytest.mark.parametrize("method", INTEGRATORS)
def test_non_callable_field_is_a_type_error(method):
    with pytest.raises(TypeError):
        method(3.0, 0.0, 1.0, vec(1.0))


@pytest.mark.parametrize("method", INTEGRATORS)
def test_field_receives_copies_and_y0_is_unchanged(method):
    def meddling(t, y):
        result = rotation(t, y)
        y[0] = 1e9  # must not leak into the integration
        return result

    y0 = vec(1.0, -0.5)
    clean = method(rotation, 0.0, 1.0, vec(1.0, -0.5))
    sol = method(meddling, 0.0, 1.0, y0)
    assert list(y0) == [1.0, -0.5]
    assert sol.t == clean.t
    assert states(sol) == states(clean)


@pytest.mark.parametrize("method", [ode.euler, ode.rk4], ids=["euler", "rk4"])
def test_keyword_arguments(method):
    sol = method(f=decay, t0=0.0, t_end=0.5, y0=vec(1.0), dt=0.25)
    assert sol.t == [0.0, 0.25, 0.5]


# --- Empty states ------------------------------------------------------------


@pytest.mark.parametrize("method", [ode.euler, ode.rk4], ids=["euler", "rk4"])
def test_fixed_step_integrates_empty_state(method):
    sol = method(lambda t, y: vm.Vector([]), 0.0, 1.0, vm.Vector([]), 0.1)
    assert len(sol.t) == 11
    assert all(len(v) == 0 for v in sol.y)
    assert sol.y_array().shape == (11, 0)


def test_rk45_integrates_empty_state_with_growing_steps(recorder):
    f = recorder(lambda t, y: vm.Vector([]))
    sol = ode.rk45(f, 0.0, 3.0, vm.Vector([]))
    assert sol.t == pytest.approx([0.0, 0.001, 0.011, 0.111, 1.111, 2.111, 3.0])
    assert sol.t[-1] == 3.0
    assert f.count == 7 * 6
    assert sol.y_array().shape == (7, 0)


# --- ODESolution -------------------------------------------------------------


@pytest.fixture
def solution():
    return ode.rk4(rotation, 0.0, 1.0, vec(1.0, -0.5), 0.25)


def test_solution_has_no_constructor():
    with pytest.raises(TypeError):
        ode.ODESolution()


@pytest.mark.parametrize("name", ["t", "y"])
def test_solution_fields_are_read_only(solution, name):
    with pytest.raises(AttributeError):
        setattr(solution, name, [])


def test_t_is_a_new_list_of_copies(solution):
    times = solution.t
    times.append(9.0)
    times[0] = 5.0
    assert solution.t == [0.0, 0.25, 0.5, 0.75, 1.0]
    assert solution.t is not solution.t


def test_y_elements_refer_to_stored_states(solution):
    first = solution.y[0]
    first[0] = 7.0
    assert solution.y[0][0] == 7.0
    assert solution.y_array()[0, 0] == 7.0
    assert ode.extract_component(solution, 0)[0] == 7.0


@pytest.mark.parametrize("wrong", [None, 1.0, vec(1.0)], ids=["none", "float", "vector"])
def test_y_of_an_object_that_is_not_a_solution_is_a_type_error(wrong):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        ode.ODESolution.y.fget(wrong)


def test_y_signature_names_the_class():
    assert ode.ODESolution.y.fget.__doc__.startswith("(arg0: _Velmora.ode.ODESolution) -> list[_Velmora.Vector]")


def test_y_list_changes_leave_solution_alone(solution):
    ys = solution.y
    ys.clear()
    assert len(solution.y) == 5


def test_y_element_keeps_solution_alive():
    sol = ode.rk4(rotation, 0.0, 1.0, vec(1.0, -0.5), 0.25)
    alive = weakref.ref(sol)
    state = sol.y[-1]
    expected = list(state)
    del sol
    gc.collect()
    assert alive() is not None
    assert list(state) == expected
    del state
    gc.collect()
    assert alive() is None


def test_arrays_are_new_c_contiguous_float64_copies(solution):
    t_arr, y_arr = solution.t_array(), solution.y_array()
    assert t_arr.dtype == np.float64 and y_arr.dtype == np.float64
    assert t_arr.shape == (5,) and y_arr.shape == (5, 2)
    assert y_arr.strides == (16, 8)
    assert t_arr.flags.c_contiguous and y_arr.flags.c_contiguous
    assert t_arr.flags.writeable and y_arr.flags.writeable
    assert t_arr.tolist() == solution.t
    assert y_arr.tolist() == states(solution)
    t_arr[0] = 3.0
    y_arr[0, 0] = 3.0
    assert solution.t[0] == 0.0
    assert solution.y[0][0] == 1.0
    assert solution.t_array() is not solution.t_array()


def test_extract_component_walks_states(solution):
    assert ode.extract_component(solution, 1) == [v[1] for v in solution.y]


def test_extract_component_out_of_range(solution):
    with pytest.raises(IndexError, match=r"^component index out of range$"):
        ode.extract_component(solution, 2)


@pytest.mark.parametrize(
    "call",
    [
        lambda s: ode.extract_component(s, -1),
        lambda s: ode.extract_component(s, 1.0),
        lambda s: ode.extract_component(sol=s, idx=0),
    ],
    ids=["negative", "float", "keywords"],
)
def test_extract_component_argument_conversion(solution, call):
    with pytest.raises(TypeError):
        call(solution)


# --- RK45Options -------------------------------------------------------------


def test_rk45_options_defaults():
    opts = ode.RK45Options()
    assert (opts.rtol, opts.atol, opts.dt_init, opts.dt_min, opts.dt_max, opts.max_steps) == (
        1e-6,
        1e-8,
        0.001,
        1e-12,
        1.0,
        1000000,
    )


@pytest.mark.parametrize("value", [-1, 2.0], ids=["negative", "float"])
def test_max_steps_is_unsigned(value):
    opts = ode.RK45Options()
    with pytest.raises(TypeError):
        opts.max_steps = value
    assert opts.max_steps == 1000000


def test_rk45_default_options_match_fresh_record():
    with_default = ode.rk45(rotation, 0.0, 2.0, vec(1.0, -0.5))
    explicit = ode.rk45(f=rotation, t0=0.0, t_end=2.0, y0=vec(1.0, -0.5), opts=ode.RK45Options())
    assert with_default.t == explicit.t
    assert states(with_default) == states(explicit)


def test_rk45_leaves_options_unchanged():
    opts = ode.RK45Options()
    opts.rtol, opts.dt_init, opts.max_steps = 1e-3, 0.5, 7
    ode.rk45(rotation, 0.0, 5.0, vec(1.0, -0.5), opts)
    assert (opts.rtol, opts.atol, opts.dt_init, opts.dt_min, opts.dt_max, opts.max_steps) == (
        1e-3,
        1e-8,
        0.5,
        1e-12,
        1.0,
        7,
    )


# --- RK45 --------------------------------------------------------------------


def test_rk45_constant_field_grows_step_to_dt_max(recorder):
    f = recorder(lambda t, y: vec(1.0))
    sol = ode.rk45(f, 0.0, 10.0, vec(0.0))
    expected = [0.0, 0.001, 0.011, 0.111] + [k + 0.111 for k in range(1, 10)] + [10.0]
    assert sol.t == pytest.approx(expected, rel=1e-12)
    assert sol.t[-1] == 10.0
    assert f.count == 91
    assert ode.extract_component(sol, 0) == pytest.approx(sol.t, rel=1e-12)


def test_rk45_attempt_limit_ends_quietly():
    sol = ode.rk45(lambda t, y: vec(1.0), 0.0, 10.0, vec(0.0), options(ode.RK45Options, max_steps=3))
    assert sol.t == pytest.approx([0.0, 0.001, 0.011, 0.111], rel=1e-12)


@pytest.mark.parametrize(
    ("t_end", "opts"),
    [(1.0, options(ode.RK45Options, max_steps=0)), (0.0, None), (-1.0, None), (1e-12, None)],
    ids=["no-attempts", "equal", "before", "margin"],
)
def test_rk45_without_attempts_returns_initial_point(t_end, opts, recorder):
    f = recorder(decay)
    args = (f, 0.0, t_end, vec(2.0)) + ((opts,) if opts is not None else ())
    sol = ode.rk45(*args)
    assert sol.t == [0.0]
    assert states(sol) == [[2.0]]
    assert f.count == 0


def test_rk45_nan_field_rejects_every_attempt(recorder):
    f = recorder(lambda t, y: vec(float("nan")))
    sol = ode.rk45(f, 0.0, 1.0, vec(1.0), options(ode.RK45Options, max_steps=5))
    assert sol.t == [0.0]
    assert f.count == 35
    # The sixth evaluation of each attempt is at t0 + h: the step shrinks tenfold.
    attempted = [f.calls[7 * k + 5][0] for k in range(5)]
    assert attempted == pytest.approx([1e-3, 1e-4, 1e-5, 1e-6, 1e-7], rel=1e-12)


def test_rk45_rejected_step_retries_at_dt_min(recorder):
    f = recorder(lambda t, y: vec(float("nan")))
    ode.rk45(f, 0.0, 1.0, vec(1.0), options(ode.RK45Options, max_steps=4, dt_min=1e-4))
    assert [f.calls[7 * k + 5][0] for k in range(4)] == pytest.approx([1e-3, 1e-4, 1e-4, 1e-4], rel=1e-12)


def test_rk45_decay_accepts_every_attempt(recorder):
    f = recorder(decay)
    sol = ode.rk45(f, 0.0, 1.0, vec(1.0))
    assert len(sol.t) == 8
    assert f.count == 7 * 7
    steps = np.diff(sol.t)
    assert steps[:3] == pytest.approx([0.001, 0.01, 0.1], rel=1e-12)
    assert steps[3:6] == pytest.approx([0.23] * 3, rel=0.05)
    assert sol.t[-1] == 1.0
    assert abs(sol.y[-1][0] - math.exp(-1.0)) < 1e-7


@pytest.mark.parametrize(
    "opts",
    [
        {},
        {"rtol": 1e-9, "atol": 1e-12},
        {"rtol": 1e-3, "atol": 1e-6, "dt_init": 0.5},
        {"dt_max": 0.05, "dt_min": 0.01},
    ],
    ids=["defaults", "tight", "loose", "bounded"],
)
def test_rk45_matches_reference_order_of_operations_bit_for_bit(opts, recorder):
    f = recorder(rotation)
    sol = ode.rk45(f, 0.25, 6.0, vec(1.0, -0.5), options(ode.RK45Options, **opts))
    g = recorder(rotation)
    ts, ys = reference_rk45(g, 0.25, 6.0, [1.0, -0.5], **opts)
    assert [args[0] for args in f.calls] == [args[0] for args in g.calls]
    assert sol.t == ts
    assert states(sol) == ys


@pytest.mark.parametrize("h", [0.1, 0.7])
def test_rk45_stage_times_multiply_before_dividing(h, recorder):
    f = recorder(lambda t, y: vec(1.0))
    ode.rk45(f, 0.0, 1.0, vec(0.0), options(ode.RK45Options, dt_init=h, max_steps=1))
    expected = [0.0, h / 5, (h * 3) / 10, (h * 4) / 5, (h * 8) / 9, h, h]
    assert [args[0] for args in f.calls] == expected


@pytest.mark.parametrize(
    ("dt_init", "dt_min", "dt_max", "first_h", "second_h"),
    [(5.0, 1e-12, 0.5, 5.0, 0.5), (1e-15, 1e-13, 1.0, 1e-15, 1e-13)],
    ids=["above-dt-max", "below-dt-min"],
)
def test_rk45_bounds_apply_from_second_attempt(dt_init, dt_min, dt_max, first_h, second_h, recorder):
    f = recorder(lambda t, y: vec(1.0))
    ode.rk45(
        f, 0.0, 10.0, vec(0.0), options(ode.RK45Options, dt_init=dt_init, dt_min=dt_min, dt_max=dt_max, max_steps=2)
    )
    assert f.count == 14
    assert f.calls[5][0] == first_h  # t0 + h of the first attempt
    assert f.calls[12][0] - f.calls[7][0] == pytest.approx(second_h, rel=1e-9)


def test_rk45_zero_dt_init_records_repeated_point_then_uses_dt_min():
    sol = ode.rk45(
        lambda t, y: vec(1.0), 0.0, 1.0, vec(0.0), options(ode.RK45Options, dt_init=0.0, dt_min=0.25, max_steps=2)
    )
    assert sol.t == [0.0, 0.0, 0.25]


def test_rk45_dt_max_wins_over_larger_dt_min():
    sol = ode.rk45(
        lambda t, y: vec(1.0), 0.0, 1.0, vec(0.0), options(ode.RK45Options, dt_min=0.5, dt_max=0.2, max_steps=3)
    )
    assert sol.t == pytest.approx([0.0, 0.001, 0.201, 0.401], rel=1e-12)


@pytest.mark.parametrize(
    ("field", "t0", "t_end", "opts"),
    [
        (lambda t, y: vec(float("nan")), 0.0, 1.0, {"dt_min": 0.0}),
        (decay, 0.0, 1.0, {"dt_init": -0.5}),
        (decay, 0.0, 1.0, {"dt_max": -0.5}),
        (decay, 0.0, 1.0, {"dt_max": float("nan"), "dt_min": float("nan")}),
        (decay, 0.0, 1.0, {"rtol": 0.0, "atol": 0.0}),
        (decay, 0.0, 1.0, {"dt_init": float("inf"), "dt_max": float("inf")}),
        (decay, 1e20, 2e20, {}),  # steps too small to move the time
    ],
    ids=[
        "nan-field-no-floor",
        "negative-dt-init",
        "negative-dt-max",
        "nan-bounds",
        "zero-tolerance",
        "infinite-steps",
        "stuck-time",
    ],
)
def test_rk45_attempt_limit_bounds_any_options(field, t0, t_end, opts, recorder):
    f = recorder(field)
    sol = ode.rk45(f, t0, t_end, vec(1.0), options(ode.RK45Options, max_steps=40, **opts))
    assert f.count <= 7 * 40
    assert len(sol.t) <= 41


# --- Accuracy against known solutions and SciPy ----------------------------------


PROBLEMS = [
    pytest.param(decay, lambda t: [math.exp(-t)], [1.0], 0.0, 2.0, id="decay"),
    pytest.param(
        lambda t, y: vec(y[1], -y[0]),
        lambda t: [math.cos(t), -math.sin(t)],
        [1.0, 0.0],
        0.0,
        10.0,
        id="oscillator",
    ),
    pytest.param(
        lambda t, y: vec(y[0] * (1.0 - y[0])),
        lambda t: [1.0 / (1.0 + 9.0 * math.exp(-t))],
        [0.1],
        0.0,
        8.0,
        id="logistic",
    ),
    pytest.param(
        lambda t, y: vec(math.cos(t) * y[0]),
        lambda t: [math.exp(math.sin(t))],
        [1.0],
        0.0,
        6.0,
        id="time-dependent",
    ),
]


def _numpy_field(f):
    return lambda t, y: np.array(list(f(t, vm.Vector(list(map(float, y))))))


@pytest.mark.parametrize(("f", "exact", "y0", "t0", "t_end"), PROBLEMS)
@pytest.mark.parametrize("rtol", [1e-6, 1e-9])
def test_rk45_agrees_with_solve_ivp_and_exact_solution(f, exact, y0, t0, t_end, rtol):
    atol = rtol * 1e-2
    sol = ode.rk45(f, t0, t_end, vm.Vector(y0), options(ode.RK45Options, rtol=rtol, atol=atol))
    assert sol.t[-1] == t_end
    oracle = solve_ivp(_numpy_field(f), (t0, t_end), y0, method="RK45", rtol=rtol, atol=atol, t_eval=sol.t)
    assert oracle.success
    ours = sol.y_array()
    truth = np.array([exact(t) for t in sol.t])
    ours_error = np.abs(ours - truth).max()
    scipy_error = np.abs(oracle.y.T - truth).max()
    # Same pair of methods, same tolerances: errors of the same size, and both
    # within what the tolerance promises over the interval.
    assert ours_error < 10 * rtol
    assert ours_error < 2 * scipy_error + 10 * atol


def _final_error(method, dt):
    sol = method(lambda t, y: vec(y[1], -y[0]), 0.0, 2.0, vec(1.0, 0.0), dt)
    return math.hypot(sol.y[-1][0] - math.cos(2.0), sol.y[-1][1] + math.sin(2.0))


@pytest.mark.parametrize(
    ("method", "order", "dt"),
    [(ode.euler, 1, 1e-3), (ode.rk4, 4, 0.05)],
    ids=["euler", "rk4"],
)
def test_fixed_step_order_when_step_is_halved(method, order, dt):
    ratio = _final_error(method, dt) / _final_error(method, dt / 2)
    assert math.log2(ratio) == pytest.approx(order, abs=0.1)
