"""Reference integrators in plain Python floats, performing the library's
operations in the library's order, so that results compare bit for bit."""

import math
from fractions import Fraction

import _Velmora as vm


def _add(a, b):
    return [x + y for x, y in zip(a, b)]


def _scale(a, s):
    return [x * s for x in a]


def call(f, t, y):
    """f at (t, y), given a new Vector as the library gives one; the result as a list."""
    return list(f(t, vm.Vector(list(y))))


def reference_euler(f, t0, t_end, y0, dt):
    t, y = t0, list(y0)
    ts, ys = [t], [y]
    while t < t_end - 1e-12:
        h = t_end - t if t_end - t < dt else dt
        y = _add(y, _scale(call(f, t, y), h))
        t = t + h
        ts.append(t)
        ys.append(y)
    return ts, ys


def reference_rk4(f, t0, t_end, y0, dt):
    t, y = t0, list(y0)
    ts, ys = [t], [y]
    while t < t_end - 1e-12:
        h = t_end - t if t_end - t < dt else dt
        t_new = t + h
        k1 = _scale(call(f, t, y), h)
        k2 = _scale(call(f, t + h * 0.5, _add(y, _scale(k1, 0.5))), h)
        k3 = _scale(call(f, t + h * 0.5, _add(y, _scale(k2, 0.5))), h)
        k4 = _scale(call(f, t_new, _add(y, k3)), h)
        s = _add(_add(_add(k1, _add(k2, k2)), _add(k3, k3)), k4)
        y = _add(y, _scale(s, 1.0 / 6.0))
        t = t_new
        ts.append(t)
        ys.append(y)
    return ts, ys


F = Fraction
DP_A = [
    [],
    [F(1, 5)],
    [F(3, 40), F(9, 40)],
    [F(44, 45), F(-56, 15), F(32, 9)],
    [F(19372, 6561), F(-25360, 2187), F(64448, 6561), F(-212, 729)],
    [F(9017, 3168), F(-355, 33), F(46732, 5247), F(49, 176), F(-5103, 18656)],
]
DP_B = [F(35, 384), F(0), F(500, 1113), F(125, 192), F(-2187, 6784), F(11, 84), F(0)]
DP_B_HAT = [F(5179, 57600), F(0), F(7571, 16695), F(393, 640), F(-92097, 339200), F(187, 2100), F(1, 40)]
# Each error weight is the double nearest the exact fraction b - b_hat.
DP_E = [float(b - bh) for b, bh in zip(DP_B, DP_B_HAT)]


def combine(start, terms):
    """start + c1*k1 + c2*k2 + ..., left to right, skipping zero coefficients."""
    acc = start
    for c, k in terms:
        if c != 0:
            acc = _add(acc, _scale(k, float(c)))
    return acc


def reference_rk45(f, t0, t_end, y0, rtol=1e-6, atol=1e-8, dt_init=1e-3, dt_min=1e-12, dt_max=1.0):
    t, y = t0, list(y0)
    ts, ys = [t], [y]
    dt = dt_init
    while t < t_end - 1e-12:
        h = t_end - t if t_end - t < dt else dt
        t_new = t + h
        times = [t, t + h / 5, t + (h * 3) / 10, t + (h * 4) / 5, t + (h * 8) / 9, t_new]
        ks = []
        for i, ti in enumerate(times):
            ks.append(_scale(call(f, ti, combine(y, zip(DP_A[i], ks))), h))
        y5 = combine(y, zip(DP_B, ks))
        ks.append(_scale(call(f, t_new, y5), h))
        err = combine(_scale(ks[0], DP_E[0]), zip(DP_E[1:], ks[1:]))
        total = 0.0
        for ei, yi, y5i in zip(err, y, y5):
            q = ei / (atol + rtol * max(abs(yi), abs(y5i)))
            total += q * q
        norm = math.sqrt(total / len(y)) if y else 0.0  # an empty state has no error
        if norm <= 1.0:
            t, y = t_new, y5
            ts.append(t)
            ys.append(y)
        factor = 10.0 if norm == 0.0 else 0.9 * norm**-0.2
        factor = max(min(factor, 10.0), 0.1)
        dt = min(max(h * factor, dt_min), dt_max)
    return ts, ys


def states(sol):
    return [list(v) for v in sol.y]
