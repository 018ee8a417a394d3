"""Reference models and helpers shared by the tests.

Builders of library values, exact comparisons of doubles, models of the
library's algorithms in their exact order of operations (the reductions, the
i-k-j matrix product, an exact fused multiply-add and the eliminations built
on it, the integrators), and what a test needs to start a child process on the
module under test. Tests import them with ``from support import ...``: pytest
puts this directory on sys.path, and tools/fuzz_surface.py puts it there
itself. Fixtures live in conftest.py.
"""

import json
import math
import os
import struct
import subprocess
import sys
from fractions import Fraction
from pathlib import Path

import numpy as np

import _Velmora as vm

# ---------------------------------------------------------------------------
# Builders


def vec(*values):
    """A Vector from its elements, given as Python numbers."""
    return vm.Vector([float(x) for x in values])


def mat(rows):
    """A Matrix from a list of rows of Python numbers."""
    n_rows = len(rows)
    n_cols = len(rows[0]) if rows else 0
    return vm.Matrix(n_rows, n_cols, [float(x) for row in rows for x in row])


def to_list(m):
    """A Matrix as a list of rows, for comparisons."""
    return [m.row(i) for i in range(m.rows())]


def values(v):
    """A Vector's elements as a list, read one by one through indexing."""
    return [v[i] for i in range(len(v))]


def options(cls, **fields):
    """An options record of class cls with the given fields set, the others at their defaults."""
    record = cls()
    for name, value in fields.items():
        setattr(record, name, value)
    return record


def sq(v):
    """f(v) = v . v"""
    return v.dot(v)


def sq_grad(v):
    return v * 2.0


# ---------------------------------------------------------------------------
# Comparing doubles exactly. `same` and `same_all` let any NaN match any NaN
# (a NaN's payload is not part of any contract); `bits`, `same_bits` and
# `assert_same_bits` compare every bit unless told any_nan=True.


def same(a, b):
    """Two floats with the same bits, or two NaNs; other values by ==."""
    if isinstance(a, float) and isinstance(b, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return struct.pack("<d", a) == struct.pack("<d", b)
    return a == b


def same_all(xs, ys):
    """Sequences of the same length whose elements are pairwise `same`."""
    xs, ys = list(xs), list(ys)
    return len(xs) == len(ys) and all(same(x, y) for x, y in zip(xs, ys))


def bits(x, any_nan=False):
    """The bit patterns of a double or an array of doubles, as int64; with any_nan, every NaN the same."""
    a = np.array(x, dtype=np.float64)
    if any_nan:
        a[np.isnan(a)] = np.nan
    return a.view(np.int64)


def same_bits(xs, ys, any_nan=False):
    """True when the two (doubles or arrays of them) have the same shape and the same bits."""
    return np.array_equal(bits(xs, any_nan), bits(ys, any_nan))


def assert_same_bits(got, expected, any_nan=False):
    """Asserts the same shape and the same bits, naming the first element that differs."""
    got, expected = bits(got, any_nan), bits(expected, any_nan)
    assert got.shape == expected.shape
    differ = got != expected
    assert not differ.any(), f"{differ.sum()} of {differ.size} elements differ, first at {np.argwhere(differ)[0]}"


# ---------------------------------------------------------------------------
# Reductions: one running value in index order, the order every optimised
# kernel must reproduce bit for bit.


def ordered_sum(xs):
    acc = 0.0
    for x in xs:
        acc = acc + x
    return acc


def ordered_dot(xs, ys):
    acc = 0.0
    for x, y in zip(xs, ys):
        acc = acc + x * y
    return acc


def first_extreme(xs, better):
    """The running best under better(x, best); a NaN never replaces it."""
    best = xs[0]
    for x in xs[1:]:
        if better(x, best):
            best = x
    return best


def ikj_product(a, b):
    """The i-k-j matrix product: every element one running sum from 0.0 over k in
    increasing order, each product and each sum rounded on its own (NumPy's
    elementwise multiply and add). a and b are 2-D arrays or lists of rows;
    the result is an array."""
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    c = np.zeros((a.shape[0], b.shape[1]))
    with np.errstate(all="ignore"):  # infinities and NaNs go through as IEEE says
        for k in range(a.shape[1]):
            c = c + a[:, k : k + 1] * b[k : k + 1, :]
    return c


# ---------------------------------------------------------------------------
# An exact fused multiply-add. For Python floats, by exact rational arithmetic
# (finite arguments). For NumPy arrays, valid without overflow or underflow:
# the product split exactly into two doubles (Dekker), the sum with the larger
# part exactly into two (Knuth), and the small parts added with rounding to odd
# before the one final rounding to nearest (Boldo and Melquiond), which makes
# the result a single correct rounding of a * b + c.


def fma_scalar(a, b, c):
    """a * b + c rounded once, for Python floats, by exact rational arithmetic."""
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        return (a * b) + c if a * b == 0 else 0.0  # the signs of zeros, as IEEE adds them
    return float(exact)


_SPLITTER = 2.0**27 + 1.0


def _split(a):
    t = _SPLITTER * a
    hi = t - (t - a)
    return hi, a - hi


def _two_sum(a, b):
    s = a + b
    bb = s - a
    return s, (a - (s - bb)) + (b - bb)


def _two_product(a, b):
    p = a * b
    ah, al = _split(a)
    bh, bl = _split(b)
    return p, ((ah * bh - p) + ah * bl + al * bh) + al * bl


def _add_round_to_odd(a, b):
    s, e = _two_sum(a, b)
    inexact_even = (e != 0) & ((s.view(np.int64) & 1) == 0)
    return np.where(inexact_even, np.nextafter(s, np.copysign(np.inf, e)), s)


def fma(a, b, c):
    """a * b + c rounded once, elementwise (finite values, no under- or overflow)."""
    a, b, c = np.broadcast_arrays(np.asarray(a, float), np.asarray(b, float), np.asarray(c, float))
    high, low = _two_product(a, b)
    big, small = _two_sum(c, high)
    r = big + _add_round_to_odd(small, low)
    # An exact zero takes the sign IEEE gives the sum of a zero product and c.
    product = a * b
    return np.where(r == 0, np.where((product == 0) & (c == 0), product + c, 0.0), r)


# ---------------------------------------------------------------------------
# Models of the plain elimination algorithms, in their exact order of
# operations. They take 2-D arrays or lists of rows and give arrays; a pivot
# under 1e-15 in magnitude raises ArithmeticError.


def model_lu(a):
    """Column-by-column elimination with first-largest pivoting; fused updates.
    Returns L, U, the permutation (a list) and its sign."""
    U = np.array(a, dtype=float)
    n = U.shape[0]
    L = np.eye(n)
    perm, sign = list(range(n)), 1
    for j in range(n):
        p, best = j, abs(U[j, j])
        for k in range(j + 1, n):
            if abs(U[k, j]) > best:
                p, best = k, abs(U[k, j])
        if best < 1e-15:
            raise ArithmeticError(f"singular at column {j}")
        if p != j:
            U[[j, p]] = U[[p, j]]
            L[[j, p], :j] = L[[p, j], :j]
            perm[j], perm[p] = perm[p], perm[j]
            sign = -sign
        f = U[j + 1 :, j] / U[j, j]
        L[j + 1 :, j] = f
        U[j + 1 :, j] = 0.0
        U[j + 1 :, j + 1 :] = fma(-f[:, None], U[j, j + 1 :][None, :], U[j + 1 :, j + 1 :])
    return L, U, perm, sign


def model_solve(a, b):
    """Permuted right-hand side, then forward and back substitution, one fused
    multiply-add per term in increasing index order."""
    L, U, perm, _ = model_lu(a)
    n = len(b)
    y = [0.0] * n
    for i in range(n):
        s = float(b[perm[i]])
        for j in range(i):
            s = fma_scalar(-float(L[i, j]), y[j], s)
        y[i] = s / float(L[i, i])
    x = [0.0] * n
    for i in reversed(range(n)):
        s = y[i]
        for k in range(i + 1, n):
            s = fma_scalar(-float(U[i, k]), x[k], s)
        x[i] = s / float(U[i, i])
    return np.array(x)


def model_transposed_product(a, b):
    """g[i] accumulates A[j][i] * b[j] with one fused multiply-add per row j, in increasing order."""
    a = np.asarray(a, dtype=float)
    g = np.zeros(a.shape[1])
    for j in range(a.shape[0]):
        g = fma(a[j], b[j], g)
    return g


def model_gauss_jordan(a, b):
    """Gauss-Jordan elimination on [A | b] with first-largest pivoting; fused updates."""
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    n = a.shape[0]
    M = np.hstack([a.reshape(n, n), b[:, None]])
    for t in range(n):
        p = t
        for j in range(t + 1, n):
            if abs(M[j, t]) > abs(M[p, t]):
                p = j
        if abs(M[p, t]) < 1e-15:
            raise ArithmeticError(f"singular at column {t}")
        M[[t, p]] = M[[p, t]]
        M[t, t:] = M[t, t:] / M[t, t]
        others = np.arange(n) != t
        E = M[others, t].copy()  # each read once, before its row changes
        M[others, t:] = fma(-E[:, None], M[t, t:][None, :], M[others, t:])
    return M[:, n].copy()


# ---------------------------------------------------------------------------
# Reference integrators in plain Python floats, performing the library's
# operations in the library's order, so that results compare bit for bit.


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


# ---------------------------------------------------------------------------
# Child processes


def child_environment(**variables):
    """The environment for a child that imports the very module under test,
    whatever put it on sys.path, with the given variables set."""
    env = dict(os.environ)
    module_dir = str(Path(vm.__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([module_dir] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    env.update(variables)
    return env


def child_results(script, inputs, folder, variable, settings):
    """{setting: {name: array}}: script run in a child process of its own for each
    setting of the environment variable (the core reads it once per process). Each
    child reads the arrays inputs from the file argv[1] (written once, in folder)
    and writes its results to the file argv[2] with np.savez."""
    inputs_path = folder / "inputs.npz"
    np.savez(inputs_path, **inputs)
    out = {}
    for setting in settings:
        path = folder / f"results-{setting or 'empty'}.npz"
        proc = subprocess.run(
            [sys.executable, "-c", script, str(inputs_path), str(path)],
            env=child_environment(**{variable: setting}),
            capture_output=True,
            text=True,
        )
        assert proc.returncode == 0, proc.stderr
        with np.load(path) as data:
            out[setting] = {name: data[name] for name in data.files}
    return out


def child_config(prelude="", **variables):
    """show_config(mode="dicts") in a child process that runs prelude first, with the
    given environment variables and none of the others that choose a path or a count
    (the core reads them once per process)."""
    env = child_environment()
    for name in ("VELMORA_ISA", "VELMORA_NUM_THREADS", "OMP_NUM_THREADS"):
        env.pop(name, None)
    env.update(variables)
    code = f"{prelude}\nimport json, velmora\nprint(json.dumps(velmora.show_config(mode='dicts')))"
    proc = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=False)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


def sanitized():
    """True inside a process that carries the AddressSanitizer runtime."""
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


# Class members that are machinery rather than the library's surface: every
# pybind11 class has the first five; __new__ is the inherited constructor bound
# to each class and __init_subclass__ the guard that keeps Python subclasses of
# different classes apart (bindings/instances.hpp).
MACHINERY_MEMBERS = frozenset(
    {"__module__", "__doc__", "__dict__", "__weakref__", "_pybind11_conduit_v1_", "__new__", "__init_subclass__"}
)


# ---------------------------------------------------------------------------
# The methods of Vector and Matrix, each with the kinds of its arguments in the
# surface fuzzer's words (tools/fuzz_surface.py draws a value of each kind:
# "vec", "mat", "float", "index", "key2" a matrix key, "scalar" a callable of
# one float). One list for the fuzzer and for tests/test_fuzz.py; the methods
# that write into self come last.

VECTOR_METHODS = {
    "size": [],
    "__len__": [],
    "__getitem__": ["index"],
    "__add__": ["vec"],
    "__sub__": ["vec"],
    "__mul__": ["float"],
    "__rmul__": ["float"],
    "__truediv__": ["float"],
    "__neg__": [],
    "dot": ["vec"],
    "norm": [],
    "normalized": [],
    "cross": ["vec"],
    "sum": [],
    "mean": [],
    "max": [],
    "min": [],
    "apply": ["scalar"],
    "as_column": [],
    "as_row": [],
    "numpy": [],
    "__repr__": [],
    "__str__": [],
    "__setitem__": ["index", "float"],
}
MATRIX_METHODS = {
    "rows": [],
    "cols": [],
    "shape": [],
    "__getitem__": ["key2"],
    "__add__": ["mat"],
    "__sub__": ["mat"],
    "__mul__": ["float"],
    "__rmul__": ["float"],
    "__truediv__": ["float"],
    "__neg__": [],
    "matmul": ["mat"],
    "__matmul__": ["mat"],
    "T": [],
    "apply": ["scalar"],
    "sum": [],
    "norm_frobenius": [],
    "max": [],
    "min": [],
    "row": ["index"],
    "col": ["index"],
    "numpy": [],
    "__repr__": [],
    "__str__": [],
    "__setitem__": ["key2", "float"],
}
MUTATING_METHODS = frozenset({"__setitem__"})
# Event problems of solve_ivp's tests


def falling(t, y):
    """Height and velocity under gravity."""
    return [y[1], -9.81]


def ground(t, y):
    """The height: a terminal event where it falls through zero."""
    return y[0]


ground.terminal = True
ground.direction = -1


def cubic(t, y):
    """Zero at y = 4.1, 4.5 and 4.9: on y = t, three sign changes in one step."""
    return (y[0] - 4.1) * (y[0] - 4.5) * (y[0] - 4.9)
