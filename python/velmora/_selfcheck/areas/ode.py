"""The self-check's cases of ode: Euler, RK4 and RK45 on stiff and orbital
problems, and RK45's options.
"""

from __future__ import annotations

from collections.abc import Iterable

import _Velmora as vm
from _Velmora import ode
from velmora._selfcheck.battery import Case
from velmora._selfcheck.callbacks import ARENSTORF_Y0, arenstorf, van_der_pol
from velmora._selfcheck.hashing import Hasher
from velmora._selfcheck.inputs import options, vector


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

    yield Case("ode.euler", euler)
    yield Case("ode.rk4", rk4)
    yield Case("ode.rk45", rk45)
    yield Case("ode.rk45_options", rk45_options)
