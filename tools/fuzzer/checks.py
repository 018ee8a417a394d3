"""Whole-object checks and snapshots: a library object after a case is whole,
and one the case had no business changing is unchanged.
"""

import math
import struct

import numpy as np
from support import same

import _Velmora as vm
from fuzzer.outcomes import Violation

la, ode, optim = vm.linalg, vm.ode, vm.optim


def check_vector(v):
    n = len(v)
    if not (isinstance(n, int) and n >= 0 and n == v.size()):
        raise Violation(f"Vector size {n!r} vs size() {v.size()!r}")
    arr = v.numpy()
    if arr.dtype != np.float64 or arr.shape != (n,) or not arr.flags.c_contiguous or not arr.flags.owndata:
        raise Violation(f"Vector.numpy() gave {arr.dtype} {arr.shape} {arr.flags}")
    for i in sorted({0, n // 2, n - 1}):
        if 0 <= i < n and not same(v[i], float(arr[i])):
            raise Violation(f"Vector[{i}] = {v[i]!r} but numpy() has {arr[i]!r}")
    try:
        v[n]
    except IndexError:
        pass
    else:
        raise Violation(f"Vector[{n}] did not raise IndexError")
    if n <= 64:
        text = repr(v)
        if not (text.startswith("Vector([") and text.endswith("])") and text.count(",") == max(n - 1, 0)):
            raise Violation(f"Vector repr {text!r}")


def check_matrix(m):
    p, q = m.shape()
    if (p, q) != (m.rows(), m.cols()) or not all(isinstance(x, int) and x >= 0 for x in (p, q)):
        raise Violation(f"Matrix shape {(p, q)} vs rows/cols {(m.rows(), m.cols())}")
    if p * q > 1 << 24:
        raise Violation(f"a live Matrix of shape {(p, q)}")
    if p < 1 << 31 and q < 1 << 31:
        arr = m.numpy()
        if arr.dtype != np.float64 or arr.shape != (p, q) or not arr.flags.c_contiguous:
            raise Violation(f"Matrix.numpy() gave {arr.dtype} {arr.shape}")
        if p and q and not same(m[p - 1, q - 1], float(arr[p - 1, q - 1])):
            raise Violation("Matrix element disagrees with numpy()")
        if p and len(m.row(p - 1)) != q:
            raise Violation("Matrix.row has the wrong length")
        if q and len(m.col(q - 1)) != p:
            raise Violation("Matrix.col has the wrong length")
    for key in ((p, 0), (0, q)):
        try:
            m[key]
        except IndexError:
            pass
        else:
            raise Violation(f"Matrix{list(key)} did not raise IndexError")
    if p <= 16:
        text = repr(m)
        if not text.startswith(f"Matrix({p}x{q}):\n") or text.count("\n") != p + 1:
            raise Violation(f"Matrix repr {text!r}")


def check_lu(r):
    perm = r.perm
    n = len(perm)
    if sorted(perm) != list(range(n)) or r.sign not in ((1, -1) if n else (1, -1, 0)):
        raise Violation(f"LUResult perm {perm!r} sign {r.sign!r}")
    for factor in (r.L, r.U):
        check_matrix(factor)
        if factor.shape() != (n, n):
            raise Violation(f"LUResult factor of shape {factor.shape()} for n = {n}")


def check_solution(sol):
    t, y = sol.t, sol.y
    if len(t) != len(y) or not all(isinstance(x, float) for x in t):
        raise Violation(f"ODESolution with {len(t)} times and {len(y)} states")
    for state in y:
        check_vector(state)
    sizes = {len(state) for state in y}
    if len(sizes) > 1:
        raise Violation(f"ODESolution states of sizes {sorted(sizes)}")
    shape = sol.y_array().shape
    if shape != ((len(y), sizes.pop()) if y else (0,)) or sol.t_array().shape != (len(t),):
        raise Violation(f"ODESolution arrays of shapes {shape}, {sol.t_array().shape}")


def check_result(res):
    check_vector(res.x)
    fields = (res.f_val, res.iterations, res.converged, res.message)
    if not (
        isinstance(fields[0], float)
        and isinstance(fields[1], int)
        and fields[1] >= 0
        and isinstance(fields[2], bool)
        and isinstance(fields[3], str)
    ):
        raise Violation(f"OptimResult fields {fields!r}")


OPTION_FIELDS = {
    ode.RK45Options: {
        "rtol": float,
        "atol": float,
        "dt_init": float,
        "dt_min": float,
        "dt_max": float,
        "max_steps": int,
    },
    optim.GDOptions: {"lr": float, "tol": float, "max_iter": int},
    optim.AdamOptions: {"lr": float, "beta1": float, "beta2": float, "eps": float, "tol": float, "max_iter": int},
    optim.NewtonOptions: {"tol": float, "max_iter": int, "h": float, "lambda_": float},
    optim.BFGSOptions: {"tol": float, "max_iter": int},
}


def check_options(opts):
    for name, kind in OPTION_FIELDS[type(opts)].items():
        value = getattr(opts, name)
        if type(value) is not kind or (kind is int and not 0 <= value < 1 << 64):
            raise Violation(f"{type(opts).__name__}.{name} reads {value!r}")


def check_whole(obj):
    if isinstance(obj, vm.Vector):
        check_vector(obj)
    elif isinstance(obj, vm.Matrix):
        check_matrix(obj)
    elif isinstance(obj, la.LUResult):
        check_lu(obj)
    elif isinstance(obj, ode.ODESolution):
        check_solution(obj)
    elif isinstance(obj, optim.OptimResult):
        check_result(obj)
    elif type(obj) in OPTION_FIELDS:
        check_options(obj)


def floats_of(values):
    return tuple(struct.pack("<d", x) if not math.isnan(x) else b"nan" for x in values)


def snapshot(obj):
    """The value of a library object or array, for an exact comparison."""
    if isinstance(obj, vm.Vector):
        return ("Vector", floats_of(obj.numpy().tolist()))
    if isinstance(obj, vm.Matrix):
        p, q = obj.shape()
        if p * q > 1 << 20 or p >= 1 << 31 or q >= 1 << 31:
            return ("Matrix", p, q)
        return ("Matrix", p, q, floats_of(obj.numpy().ravel().tolist()))
    if isinstance(obj, la.LUResult):
        return ("LUResult", snapshot(obj.L), snapshot(obj.U), tuple(obj.perm), obj.sign)
    if isinstance(obj, ode.ODESolution):
        return ("ODESolution", floats_of(obj.t), tuple(snapshot(y) for y in obj.y))
    if isinstance(obj, optim.OptimResult):
        return ("OptimResult", snapshot(obj.x), floats_of([obj.f_val]), obj.iterations, obj.converged, obj.message)
    if type(obj) in OPTION_FIELDS:
        return tuple(
            (name, floats_of([value]) if isinstance(value, float) else value)
            for name, value in ((name, getattr(obj, name)) for name in OPTION_FIELDS[type(obj)])
        )
    if isinstance(obj, np.ndarray):
        try:
            return ("ndarray", obj.dtype.str, obj.shape, obj.strides, obj.tobytes())
        except Exception:
            return ("ndarray", obj.dtype.str, obj.shape, obj.strides)
    return None


# The library's own types: a case checks every object of them it meets.
LIBRARY_TYPES = (vm.Vector, vm.Matrix, la.LUResult, ode.ODESolution, optim.OptimResult) + tuple(OPTION_FIELDS)
