"""The self-check's cases of ode: Euler, RK4 and RK45 on stiff and orbital
problems, and RK45's options; solve_ivp's four methods with dense output,
events, t_eval and Jacobians, forwards and backwards, and a failing step.
"""

from __future__ import annotations

import math
from collections.abc import Iterable
from typing import Any

import _Velmora as vm
from _Velmora import ode
from velmora import math as vmath
from velmora._selfcheck.battery import Case
from velmora._selfcheck.callbacks import (
    ARENSTORF_Y0,
    arenstorf,
    lotka_volterra,
    robertson,
    robertson_jac,
    van_der_pol,
    van_der_pol_stiff,
)
from velmora._selfcheck.hashing import Hasher
from velmora._selfcheck.inputs import options, vector
from velmora.ode import OdeResult, solve_ivp


def outcome(result: OdeResult, grid: list[float]) -> tuple[Any, ...]:
    """Every field of a solve_ivp result but success (which status gives), and sol on the grid."""
    fields = (result.t, result.y, result.t_events, result.y_events, result.nfev, result.njev, result.nlu)
    dense = [] if result.sol is None else result.sol(grid)
    return tuple([] if x is None else x for x in fields) + (result.status, result.message, dense)


def record_ivp(h: Hasher, grid: list[float], *args: Any, **options: Any) -> None:
    """solve_ivp(*args, **options) into the hash, or the type of the error it raises."""
    h.record(lambda: outcome(solve_ivp(*args, **options), grid))


def event(function: Any, terminal: bool | int = False, direction: float = 0.0) -> Any:
    function.terminal = terminal
    function.direction = direction
    return function


def cases() -> Iterable[Case]:
    def decay(t: float, y: vm.Vector) -> vm.Vector:
        return y * -0.5 + vm.Vector(len(y), t)

    def minus(t: float, y: vm.Vector) -> vm.Vector:
        return -y

    def euler(h: Hasher) -> None:
        h.record(ode.euler, decay, 0.0, 10.0, vector(3, 1), 0.01)
        h.record(ode.euler, van_der_pol, 0.0, 3.0, vm.Vector([2.0, 0.0]), 0.0007)
        h.record(ode.euler, decay, 0.0, 1.0, vm.Vector(2), 0.0)

    def rk4(h: Hasher) -> None:
        h.record(ode.rk4, van_der_pol, 0.0, 10.0, vm.Vector([2.0, 0.0]), 0.001)
        h.record(ode.rk4, arenstorf, 0.0, 2.0, vm.Vector(ARENSTORF_Y0), 0.0003)

    def rk45(h: Hasher) -> None:
        # Tight tolerances: thousands of steps, each with a step-factor power.
        tight = options(ode.RK45Options, rtol=1e-10, atol=1e-12)
        sol = ode.rk45(van_der_pol, 0.0, 20.0, vm.Vector([2.0, 0.0]), tight)
        h.add(sol)
        h.record(ode.extract_component, sol, 1)
        h.record(ode.extract_component, sol, 2)
        period = 17.0652165601579625588917206249
        h.record(ode.rk45, arenstorf, 0.0, period, vm.Vector(ARENSTORF_Y0), tight)

    def rk45_options(h: Hasher) -> None:
        for fields in (
            {},
            {"rtol": 1e-3, "atol": 1e-6, "dt_init": 0.5, "dt_min": 1e-12, "dt_max": 1.0, "max_steps": 7},
            {"rtol": 1e-6, "atol": 1e-8, "dt_init": 0.1, "dt_min": 2.0, "dt_max": 1.0, "max_steps": 100},
        ):
            h.record(ode.rk45, minus, 0.0, 5.0, vm.Vector(3, 1.0), options(ode.RK45Options, **fields))
        h.record(ode.rk45, lambda t, y: vm.Vector(2), 0.0, 1.0, vm.Vector(3))

    def explicit(h: Hasher) -> None:
        grid = [0.25 * i for i in range(61)]
        for method in ("RK45", "DOP853"):
            fields = {"rtol": 1e-8, "atol": 1e-10, "dense_output": True}
            record_ivp(h, grid, lotka_volterra, (0.0, 15.0), [10.0, 5.0], method, **fields)

    def events(h: Hasher) -> None:
        # A terminal event; three zeros of a cubic inside one step of y' = 1
        # (from 0.111 to 1.111; and only its two rising ones); an oscillator
        # integrated backwards.
        ground = event(lambda t, y: y[0], terminal=True, direction=-1.0)
        record_ivp(h, [0.5], lambda t, y: [y[1], -9.81], (0.0, 10.0), [10.0, 0.0], events=ground, dense_output=True)
        roots = (0.45, 0.5, 0.55)

        def cubic(t: float, y: Any) -> float:
            return float((y[0] - roots[0]) * (y[0] - roots[1]) * (y[0] - roots[2]))

        def rising(t: float, y: Any) -> float:
            return cubic(t, y)

        for method in ("RK45", "DOP853", "Radau", "BDF"):
            record_ivp(h, [], lambda t, y: [1.0], (0.0, 2.0), [0.0], method, events=[cubic, event(rising, 0, 1.0)])
        backwards = [10.0 - 0.25 * i for i in range(41)]
        for method in ("RK45", "DOP853"):
            fields = {"rtol": 1e-9, "atol": 1e-12, "t_eval": backwards}
            record_ivp(h, [], lambda t, y: [y[1], -y[0]], (10.0, 0.0), [1.0, 0.0], method, **fields)

    def stiff(h: Hasher) -> None:
        # Robertson's kinetics over eleven decades, the dense output on a
        # logarithmic grid of correctly rounded powers of ten.
        grid = [vmath.pow(10.0, -6.0 + 0.5 * i) for i in range(23)]
        half = event(lambda t, y: y[0] - 0.5)
        for method in ("Radau", "BDF"):
            for jac in (None, robertson_jac):
                fields = {"rtol": 1e-6, "atol": [1e-8, 1e-14, 1e-6], "events": half, "dense_output": True, "jac": jac}
                record_ivp(h, grid, robertson, (0.0, 1e5), [1.0, 0.0, 0.0], method, **fields)

    def stiff_van_der_pol(h: Hasher) -> None:
        for method in ("Radau", "BDF"):
            record_ivp(h, [], van_der_pol_stiff, (0.0, 3000.0), [2.0, 0.0], method)

    def linear(h: Hasher) -> None:
        # Backwards with a constant Jacobian matrix (taken once) and t_eval.
        a = [[-0.5, 1.0], [-1.0, -0.5]]
        times = [5.0 - 0.5 * i for i in range(11)]

        def fun(t: float, y: Any) -> list[float]:
            return [a[0][0] * y[0] + a[0][1] * y[1], a[1][0] * y[0] + a[1][1] * y[1]]

        for method in ("Radau", "BDF"):
            record_ivp(h, [], fun, (5.0, 0.0), [1.0, 0.0], method, t_eval=times, jac=a, rtol=1e-8, atol=1e-10)

    def failure(h: Hasher) -> None:
        # The right-hand side turns NaN after t = 0.5: the step fails, status -1.
        def fun(t: float, y: Any) -> list[float]:
            return [math.nan if t > 0.5 else -y[0]]

        for method in ("RK45", "DOP853", "Radau", "BDF"):
            record_ivp(h, [], fun, (0.0, 1.0), [1.0], method)
        record_ivp(h, [], fun, (0.0, 1.0), [1.0], "LSODA")

    yield Case("ode.euler", euler)
    yield Case("ode.rk4", rk4)
    yield Case("ode.rk45", rk45)
    yield Case("ode.rk45_options", rk45_options)
    yield Case("ode.solve_ivp.explicit", explicit)
    yield Case("ode.solve_ivp.events", events)
    yield Case("ode.solve_ivp.stiff", stiff)
    yield Case("ode.solve_ivp.van_der_pol", stiff_van_der_pol)
    yield Case("ode.solve_ivp.linear", linear)
    yield Case("ode.solve_ivp.failure", failure)
