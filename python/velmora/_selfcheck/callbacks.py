"""The self-check's callbacks: plain arithmetic on Python floats (IEEE doubles)
and sqrt, never the platform's math library, so that they give the same bits
everywhere.
"""

from __future__ import annotations

import math
from typing import Any

import _Velmora as vm


def van_der_pol(t: float, y: vm.Vector) -> vm.Vector:
    mu = 5.0
    return vm.Vector([y[1], mu * (1.0 - y[0] * y[0]) * y[1] - y[0]])


ARENSTORF_Y0 = [0.994, 0.0, 0.0, -2.00158510637908252240537862224]


def arenstorf(t: float, y: vm.Vector) -> vm.Vector:
    mu = 0.012277471
    nu = 1.0 - mu
    a = (y[0] + mu) * (y[0] + mu) + y[1] * y[1]
    b = (y[0] - nu) * (y[0] - nu) + y[1] * y[1]
    d1 = a * math.sqrt(a)
    d2 = b * math.sqrt(b)
    return vm.Vector(
        [
            y[2],
            y[3],
            y[0] + 2.0 * y[3] - nu * (y[0] + mu) / d1 - mu * (y[0] - nu) / d2,
            y[1] - 2.0 * y[2] - nu * y[1] / d1 - mu * y[1] / d2,
        ]
    )


def rosenbrock(x: vm.Vector) -> float:
    s = 0.0
    for i in range(len(x) - 1):
        a = x[i + 1] - x[i] * x[i]
        b = 1.0 - x[i]
        s = s + 100.0 * a * a + b * b
    return s


def rosenbrock_grad(x: vm.Vector) -> vm.Vector:
    n = len(x)
    g = [0.0] * n
    for i in range(n - 1):
        a = x[i + 1] - x[i] * x[i]
        g[i] = g[i] - 400.0 * x[i] * a - 2.0 * (1.0 - x[i])
        g[i + 1] = g[i + 1] + 200.0 * a
    return vm.Vector(g)


def bowl(x: vm.Vector) -> float:
    """sum_i (i + 1) (x_i - i / 10)^2 / 2: a badly scaled quadratic."""
    s = 0.0
    for i in range(len(x)):
        d = x[i] - 0.1 * i
        s = s + 0.5 * (i + 1) * d * d
    return s


def bowl_grad(x: vm.Vector) -> vm.Vector:
    return vm.Vector([(i + 1) * (x[i] - 0.1 * i) for i in range(len(x))])


# solve_ivp's right-hand sides: y is a float64 array, the results lists of floats.


def lotka_volterra(t: float, y: Any) -> list[float]:
    return [1.5 * y[0] - y[0] * y[1], y[0] * y[1] - 3.0 * y[1]]


def robertson(t: float, y: Any) -> list[float]:
    """The Robertson chemical kinetics: stiff, with rates from 0.04 to 3e7."""
    a = 0.04 * y[0]
    b = 1e4 * y[1] * y[2]
    c = 3e7 * y[1] * y[1]
    return [b - a, a - b - c, c]


def robertson_jac(t: float, y: Any) -> list[list[float]]:
    return [
        [-0.04, 1e4 * y[2], 1e4 * y[1]],
        [0.04, -1e4 * y[2] - 6e7 * y[1], -1e4 * y[1]],
        [0.0, 6e7 * y[1], 0.0],
    ]


def van_der_pol_stiff(t: float, y: Any) -> list[float]:
    mu = 1000.0
    return [y[1], mu * (1.0 - y[0] * y[0]) * y[1] - y[0]]
