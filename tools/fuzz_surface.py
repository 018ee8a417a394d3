"""Fuzzer over the whole Python surface of _Velmora, meant to run as a child process.

Every case calls one constructor, method, operator, function or attribute of
the module with generated arguments: plausible values most of the time, and
otherwise wrong types and extreme values (negative and 2**64-sized integers,
NaN and infinities, huge sizes, strings, nested and ragged lists, arrays of odd
dtypes, shapes and strides, objects whose __float__, __index__ or __len__ lie
or raise, callables that raise, return the wrong type or size, write into their
arguments, hand back views into records or call back into Velmora). Options
records carry absurd values with small iteration limits, and every generated
callable stops with its own exception after a budget of calls, so no case can
run for long.

A case may end with a result, or with TypeError, ValueError, IndexError,
RuntimeError, MemoryError, OverflowError, or an exception raised by the
generated code itself (which must arrive unchanged); AttributeError only from
assigning or deleting attributes. After every case each library object involved
is checked to be whole, and objects the case had no business changing are
checked to be unchanged. Any other outcome is reported as a JSON line on
stdout, and the exit status is 1.

Before a case runs, its number and description are written to the log file, so
that when the process dies (a crash, a sanitizer abort, a kill after a hang)
the last line of the log names the case that killed it. A case is rebuilt from
(seed, number) alone, so it can be replayed on its own:

    python tools/fuzz_surface.py --seed 7 --cases 20000 --log fuzz.log
    python tools/fuzz_surface.py --seed 7 --only 1234 --verbose

tests/test_fuzz.py runs it in the test suite; it shares the tests' helpers
(tests/support.py).
"""

import argparse
import array
import copy
import faulthandler
import gc
import json
import math
import operator
import os
import pickle
import random
import struct
import sys
import threading
import traceback
import warnings
from fractions import Fraction
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))  # the tests' shared helpers
from support import MATRIX_METHODS, MUTATING_METHODS, VECTOR_METHODS, options, same, sanitized  # noqa: E402

import _Velmora as vm  # noqa: E402

la, ode, optim = vm.linalg, vm.ode, vm.optim

ALLOWED = (TypeError, ValueError, IndexError, RuntimeError, MemoryError, OverflowError)
CALL_BUDGET = 300  # calls of one generated callable within one case
CASE_TIMEOUT = 60.0  # seconds; a case running longer is a hang


# ASan's operator new aborts on a request it cannot satisfy instead of throwing
# std::bad_alloc, so under ASan only sizes that are rejected before any
# allocation are generated. Elsewhere the address space is capped (below) so
# that an impossible size fails fast with MemoryError; where the cap does not
# hold (qemu-user does not apply it to the program it emulates), such a size
# would run until memory is exhausted, and the same sizes as under ASan are
# generated.
SANITIZED = sanitized()
ALLOCATIONS_FAIL_FAST = not SANITIZED  # set by cap_address_space() when the driver runs


class FuzzError(Exception):
    """Raised by generated code: the user's own exception."""


class FuzzAbort(BaseException):
    """A user exception that is not an Exception."""


class Budget(FuzzError):
    """A generated callable has been called too often in one case."""


class Violation(Exception):
    """A library object found broken, or changed when it should not be."""


# ---------------------------------------------------------------------------
# Exceptions raised by generated code are recorded, so that the driver can tell
# the user's own exception (allowed, must arrive unchanged) from one the library
# made up.

USER_RAISED = []
CALLBACK_RAISES = []  # raised on purpose by a generated callable, in order


def user_code(fn):
    def wrapped(*args, **kwargs):
        try:
            return fn(*args, **kwargs)
        except BaseException as exc:
            USER_RAISED.append(exc)
            raise

    return wrapped


def raise_own(exc, callback=False):
    if callback:
        CALLBACK_RAISES.append(exc)
    raise exc


# ---------------------------------------------------------------------------
# Whole-object checks and snapshots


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


# ---------------------------------------------------------------------------
# Hostile objects: numbers, sequences and arrays that lie or raise


class BadFloat:
    """__float__ raises the user's own exception."""

    @user_code
    def __float__(self):
        raise_own(FuzzError("__float__"))

    def __repr__(self):
        return "BadFloat()"


class BadIndex:
    @user_code
    def __index__(self):
        raise_own(FuzzError("__index__"))

    def __repr__(self):
        return "BadIndex()"


class HugeIndex:
    def __index__(self):
        return 2**70

    def __repr__(self):
        return "HugeIndex()"


class GoodIndex:
    def __index__(self):
        return 2

    def __float__(self):
        return 2.0

    def __repr__(self):
        return "GoodIndex()"


class FloatReturnsStr:
    def __float__(self):
        return "1.0"

    def __repr__(self):
        return "FloatReturnsStr()"


class LyingSequence:
    """Claims a length it does not have, then raises part way."""

    def __init__(self, length, fail_at):
        self.length, self.fail_at = length, fail_at

    def __len__(self):
        return self.length

    @user_code
    def __getitem__(self, i):
        if i >= self.fail_at:
            if i >= self.length:
                raise IndexError(i)
            raise_own(FuzzError(f"__getitem__({i})"))
        return 1.0

    def __repr__(self):
        return f"LyingSequence(len={self.length}, fail_at={self.fail_at})"


class BadArray:
    """__array__ raises."""

    @user_code
    def __array__(self, dtype=None, copy=None):
        raise_own(FuzzError("__array__"))

    def __repr__(self):
        return "BadArray()"


class SubVector(vm.Vector):
    pass


class SubMatrix(vm.Matrix):
    pass


def uninitialised(cls):
    """An instance made by __new__ alone: __init__ never ran."""
    return cls.__new__(cls)


def nested(depth):
    value = [1.0]
    for _ in range(depth):
        value = [value]
    return value


SPECIAL_FLOATS = [
    0.0,
    -0.0,
    1.0,
    -1.5,
    0.5,
    5e-324,
    -5e-324,
    2.2250738585072014e-308,
    1e-300,
    1e300,
    1.7976931348623157e308,
    -1.7976931348623157e308,
    math.inf,
    -math.inf,
    math.nan,
    -math.nan,
    1e16,
    3.0,
    -7.25,
]

HUGE_SIZES = [2**61, 2**62, 2**63 - 1, 2**63, 2**64 - 1]  # rejected before allocating
IMPOSSIBLE_SIZES = [2**33, 2**40, 2**59]  # reach the allocator and fail
BAD_INTS = [-1, -(2**63), -(2**64), 2**64, 2**100]


# ---------------------------------------------------------------------------
# Generated callables


class Callback:
    """A generated callable of one shape ('scalar', 'field', 'objective',
    'gradient') and one behaviour, with a budget of calls per case."""

    def __init__(self, case, shape, mode, rng):
        self.case, self.shape, self.mode = case, shape, mode
        self.calls = 0
        self.kept = []
        self.trigger = rng.randint(1, 4)
        self.size_delta = rng.choice([-1, 1, 5, -100])

    def __repr__(self):
        return f"callback({self.shape}:{self.mode})"

    def good(self, args):
        if self.shape == "scalar":
            return args[0] * 0.5 - 1.0
        if self.shape == "field":
            return args[1] * -1.0
        if self.shape == "objective":
            return args[0].dot(args[0])
        return args[0] * 2.0

    def state_arg(self, args):
        return args[1] if self.shape == "field" else args[0]

    @user_code
    def __call__(self, *args):
        self.calls += 1
        self.case.callback_calls += 1
        if self.calls > CALL_BUDGET:
            raise_own(Budget(f"{self!r} called {self.calls} times"), callback=True)
        mode = self.mode
        if mode == "good":
            return self.good(args)
        if mode == "raise":
            if self.calls >= self.trigger:
                raise_own(FuzzError(f"{self!r} call {self.calls}"), callback=True)
            return self.good(args)
        if mode == "raise_base":
            if self.calls >= self.trigger:
                raise_own(FuzzAbort(f"{self!r} call {self.calls}"), callback=True)
            return self.good(args)
        if mode == "mutate_arg":  # the argument is the callback's own copy
            result = self.good(args)
            arg = self.state_arg(args)
            if isinstance(arg, vm.Vector):
                for i in range(len(arg)):
                    arg[i] = math.nan
            return result
        if mode == "mutate_outer":
            for obj in self.case.library_objects():
                if isinstance(obj, vm.Vector) and len(obj):
                    obj[0] = float(self.calls)
                elif isinstance(obj, vm.Matrix) and obj.rows() and obj.cols():
                    obj[0, 0] = float(self.calls)
            return self.good(args)
        if mode == "gc":
            gc.collect()
            return self.good(args)
        if mode == "reenter":
            state = self.state_arg(args)
            if isinstance(state, vm.Vector):
                state.apply(lambda x: x)
                la.norm(state)
                optim.numerical_grad(lambda v: v.dot(v), state)
                vm.matvec(vm.Matrix.eye(len(state)), state)
            else:
                vm.Vector([state]).apply(abs)
            return self.good(args)
        if mode == "recurse":
            if self.case.depth < 1:
                self.case.depth += 1
                try:
                    self.case.invoke()
                except BaseException:
                    pass
                finally:
                    self.case.depth -= 1
            return self.good(args)
        if mode == "thread":
            box = []
            worker = threading.Thread(target=lambda: box.append(vm.Vector([1.0, 2.0]).sum()))
            worker.start()
            worker.join(10.0)
            return self.good(args)
        if mode == "view":
            view = self.case.view_vector()
            return view if self.shape in ("field", "gradient") else view.sum()
        if mode == "wrong_size":
            if self.shape in ("field", "gradient"):
                n = len(self.state_arg(args))
                return vm.Vector(max(n + self.size_delta, 0), 1.0)
            return self.good(args)
        if mode == "self_argument":
            return self.state_arg(args)
        if mode == "keep_and_check":
            # arguments kept from earlier calls must still hold what they held then
            for kept, values in self.kept:
                if snapshot(kept) != values:
                    self.case.callback_problems.append(f"{self!r}: an argument kept from an earlier call changed")
            arg = self.state_arg(args)
            if isinstance(arg, vm.Vector):
                self.kept.append((arg, snapshot(arg)))
            return self.good(args)
        wrong = {
            "none": None,
            "str": "1.0",
            "list": [1.0, 2.0],
            "ndarray": np.ones(2),
            "int": 3,
            "bool": True,
            "huge_int": 2**2000,
            "nan": math.nan,
            "inf": math.inf,
            "complex": 1 + 2j,
            "bad_float": BadFloat(),
            "float_str": FloatReturnsStr(),
            "matrix": vm.Matrix(2, 2),
            "vector": vm.Vector([1.0, 2.0]),
            "fraction": Fraction(1, 3),
            "numpy_scalar": np.float32(1.5),
            "subclass": SubVector([1.0]),
            "uninitialised": uninitialised(vm.Vector),
        }
        return wrong[mode]


CALLBACK_MODES = ["good"] * 20 + [
    "raise",
    "raise_base",
    "mutate_arg",
    "mutate_outer",
    "gc",
    "reenter",
    "recurse",
    "thread",
    "view",
    "wrong_size",
    "self_argument",
    "keep_and_check",
    "none",
    "str",
    "list",
    "ndarray",
    "int",
    "bool",
    "huge_int",
    "nan",
    "inf",
    "complex",
    "bad_float",
    "float_str",
    "matrix",
    "vector",
    "fraction",
    "numpy_scalar",
    "subclass",
    "uninitialised",
]
MUTATING_MODES = {"mutate_outer", "recurse"}


# ---------------------------------------------------------------------------
# Value generation: each generator returns (value, description)


class Case:
    """One call: a target, its arguments, and what it touched."""

    def __init__(self, seed, index):
        self.seed, self.number = seed, index
        self.rng = random.Random(f"{seed}:{index}")
        self.n = self.rng.choice([0, 1, 2, 3, 3, 4, 5])
        self.hostility = self.rng.choice([0.0, 0.05, 0.15, 0.3])  # chance that an argument is of the wrong kind
        self.objects = []  # every library object made for the case
        self.callbacks = []
        self.callback_calls = 0
        self.depth = 0
        self.views = []
        self.view_snapshots = []  # records behind views, as they were made
        self.callback_problems = []
        self.mutating = False

    # -- bookkeeping
    def keep(self, value):
        if (
            isinstance(value, (vm.Vector, vm.Matrix, la.LUResult, ode.ODESolution, optim.OptimResult))
            or type(value) in OPTION_FIELDS
        ):
            self.objects.append(value)
        return value

    def library_objects(self):
        return list(self.objects)

    def view_vector(self):
        if not self.views:
            sol = ode.euler(lambda t, y: vm.Vector([1.0, -1.0]), 0.0, 1.0, vm.Vector([0.5, 0.25]), 0.5)
            res = optim.gradient_descent(
                lambda v: v.dot(v), lambda v: v * 2.0, vm.Vector([1.0, 2.0]), options(optim.GDOptions, max_iter=2)
            )
            self.views = [sol, res]
            for record in self.views:
                self.keep(record)
                self.view_snapshots.append((record, snapshot(record)))
        record = self.views[self.rng.randrange(2)]
        return record.y[self.rng.randrange(len(record.y))] if isinstance(record, ode.ODESolution) else record.x

    # -- primitive values
    def double(self):
        r = self.rng.random()
        if r < 0.55:
            return self.rng.choice(SPECIAL_FLOATS)
        if r < 0.85:
            return self.rng.uniform(-10, 10)
        return self.rng.choice(
            [
                2**53 + 1,
                -3,
                0,
                True,
                np.float64(2.5),
                np.float32(0.1),
                np.int64(-4),
                GoodIndex(),
                Fraction(1, 3),
                10**400 if self.rng.random() < 0.5 else 2**1024,
            ]
        )

    def doubles(self, n):
        """n floats for the contents of a Vector or Matrix."""
        return [
            self.rng.choice(SPECIAL_FLOATS) if self.rng.random() < 0.4 else self.rng.uniform(-10, 10) for _ in range(n)
        ]

    def size(self):
        r = self.rng.random()
        if r < 0.75:
            return self.rng.choice([0, 1, 2, 3, self.n, self.n, 5])
        if r < 0.85:
            return self.rng.choice(HUGE_SIZES + (IMPOSSIBLE_SIZES if ALLOCATIONS_FAIL_FAST else []))
        if r < 0.95:
            return self.rng.choice(
                BAD_INTS + [2.0, 2.5, True, np.uint64(3), np.int64(-1), GoodIndex(), HugeIndex(), BadIndex(), "3"]
            )
        return self.rng.choice([1000, 7])

    def index(self):
        r = self.rng.random()
        if r < 0.8:
            return self.rng.choice([0, 1, 2, 3, 4, self.n, max(self.n - 1, 0)])
        return self.rng.choice(
            BAD_INTS + HUGE_SIZES + [1.0, -0.0, np.int32(1), GoodIndex(), BadIndex(), HugeIndex(), None, "0"]
        )

    # -- library values
    def vector(self, size=None):
        kind = self.rng.random()
        n = self.n if size is None else size
        if kind < 0.8:
            value = vm.Vector(self.doubles(n))
        elif kind < 0.86:
            value = self.view_vector()
        elif kind < 0.92:
            value = SubVector(self.doubles(n))
        elif kind < 0.96:
            value = uninitialised(vm.Vector)
        else:
            value = vm.Vector(self.doubles(self.rng.choice([0, 1, 7, 64])))
        return self.keep(value)

    def matrix(self):
        kind = self.rng.random()
        if kind < 0.6:
            p = q = self.n
        elif kind < 0.85:
            p, q = self.rng.choice([0, 1, 2, 3, 4]), self.rng.choice([0, 1, 2, 3, 4])
        elif kind < 0.9:
            p, q = self.rng.choice(
                [(1000, 1), (1, 1000), (0, 1000)] + ([(2**62, 0), (0, 2**62)] if ALLOCATIONS_FAIL_FAST else [])
            )
        else:
            special = self.rng.random()
            if special < 0.35:
                lu = self.keep(la.lu(vm.Matrix.eye(self.n) * 2.0))
                return self.keep(lu.L if self.rng.random() < 0.5 else lu.U)
            if special < 0.65:
                return self.keep(uninitialised(vm.Matrix))
            p = q = self.n
            return self.keep(SubMatrix(p, q, self.doubles(p * q)))
        if p * q <= 4096:
            return self.keep(vm.Matrix(p, q, self.doubles(p * q)))
        return self.keep(vm.Matrix(p, q, self.double() if self.rng.random() < 0.5 else 0.0))

    def array_like(self, ndim):
        rng = self.rng
        r = rng.random()
        if r < 0.45:
            shape = (self.n,) if ndim == 1 else (self.n, rng.choice([self.n, 0, 1, 3]))
            dtype = rng.choice(
                [
                    "<f8",
                    "<f8",
                    ">f8",
                    "<f4",
                    "<f2",
                    "<i1",
                    "<i8",
                    "<u8",
                    "|b1",
                    "<c16",
                    "|O",
                    "<U3",
                    "<M8[D]",
                    "<m8[s]",
                    "|V8",
                ]
            )
            doubled = tuple(2 * extent for extent in shape)  # every other element is taken below
            base = np.arange(int(np.prod(doubled)), dtype=np.float64).reshape(doubled)
            base = (base - 3.5) * rng.choice([1.0, 1e300, -1e-310])
            layout = rng.choice(
                [
                    "c",
                    "fortran",
                    "transposed",
                    "reversed",
                    "stepped",
                    "readonly",
                    "misaligned",
                    "broadcast",
                    "zero-stride",
                ]
            )
            arr = base[::2, ::2] if ndim == 2 else base[::2]
            if layout == "fortran":
                arr = np.asfortranarray(arr)
            elif layout == "transposed":
                arr = arr.T
            elif layout == "reversed":
                arr = arr[::-1]
            elif layout == "stepped":
                arr = base[1::2, 1::2] if ndim == 2 else base[1::2]
            elif layout == "readonly":
                arr = arr.copy()
                arr.flags.writeable = False
            elif layout == "misaligned" and arr.size:
                raw = np.zeros(arr.size * 8 + 3, dtype=np.uint8)
                view = raw[3 : 3 + arr.size * 8].view(np.float64).reshape(arr.shape)
                view[...] = arr
                arr = view
            elif layout in ("broadcast", "zero-stride"):
                arr = np.broadcast_to(np.float64(rng.choice(SPECIAL_FLOATS)), shape)
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    converted = arr.astype(dtype) if dtype != "<f8" else arr
            except (TypeError, ValueError):
                converted = arr
            return converted, f"ndarray({converted.dtype.str} {converted.shape} {layout})"
        if r < 0.55:
            shapes = [(), (0,), (1, 1, 1), (2, 0, 2), (3,), (2, 2)]
            shape = rng.choice(shapes)
            return np.full(shape, rng.choice(SPECIAL_FLOATS)), f"ndarray(full {shape})"
        if r < 0.62:
            # huge views of one element; under ASan only empty ones, since every
            # size NumPy can describe is one the library would try to allocate
            shapes = (
                [(2**40,), (2**20, 2**20), (2**33, 1), (1, 2**59), (0, 2**59)]
                if ALLOCATIONS_FAIL_FAST
                else [(0, 2**59), (2**59, 0)]
            )
            shape = rng.choice([s for s in shapes if len(s) == ndim] or shapes)
            return np.broadcast_to(np.float64(1.0), shape), f"ndarray(broadcast {shape})"
        if r < 0.75:
            rows = (
                [[self.double() for _ in range(self.n)] for _ in range(self.n)]
                if ndim == 2
                else [self.double() for _ in range(self.n)]
            )
            return rows, "nested list"
        return self.hostile()

    def flat_list(self):
        r = self.rng.random()
        count = self.n * self.n if r < 0.6 else self.rng.choice([0, 1, 3, 4, 9])
        kind = self.rng.random()
        values = self.doubles(count)
        if kind < 0.6:
            return values, f"list[{count}]"
        if kind < 0.7:
            return tuple(values), f"tuple[{count}]"
        if kind < 0.8:
            return [
                self.rng.choice([1, 2, True, 2**70, BadFloat(), GoodIndex(), None, "x"]) for _ in range(count)
            ], f"mixed list[{count}]"
        if kind < 0.85:
            return array.array("d", values), f"array.array[{count}]"
        if kind < 0.9:
            return (x for x in values), f"generator[{count}]"
        if kind < 0.95:
            return LyingSequence(
                self.rng.choice([count, 2**40 if ALLOCATIONS_FAIL_FAST else count + 5, 10]), self.rng.choice([0, 1, 5])
            ), "LyingSequence"
        return np.array(values), f"ndarray[{count}]"

    def callable(self, shape):
        r = self.rng.random()
        if r < 0.9:
            mode = self.rng.choice(CALLBACK_MODES)
            cb = Callback(self, shape, mode, self.rng)
            self.callbacks.append(cb)
            if mode in MUTATING_MODES:
                self.mutating = True
            return cb, repr(cb)
        other = self.rng.choice(
            [
                None,
                None,
                3,
                "f",
                math.sin,
                abs,
                vm.Vector,
                lambda: 1.0,
                lambda *a: None,
                np.sin if shape == "scalar" else print,
            ]
        )
        if other is print:
            other = None
        return other, f"plain {getattr(other, '__name__', repr(other))}"

    def options(self, cls):
        opts = self.keep(cls())
        fields = OPTION_FIELDS[cls]
        for name, kind in fields.items():
            if self.rng.random() < 0.5:
                continue
            if kind is int:
                setattr(opts, name, self.rng.choice([0, 1, 2, 3, 5, 12]))
            else:
                setattr(opts, name, self.rng.choice(SPECIAL_FLOATS))
        for name, kind in fields.items():  # every limit kept small
            if kind is int and getattr(opts, name) > 12:
                setattr(opts, name, self.rng.choice([0, 1, 3, 12]))
        return opts, f"{cls.__name__}({', '.join(f'{k}={getattr(opts, k)!r}' for k in fields)})"

    def record(self, kind):
        if kind == "solution":
            n = self.rng.choice([0, 1, 2])
            sol = ode.rk4(lambda t, y: y * -1.0, 0.0, self.rng.choice([0.0, 0.5, 1.0]), vm.Vector([1.0] * n), 0.25)
            if self.rng.random() < 0.1:
                sol = uninitialised(ode.ODESolution)
            return self.keep(sol), f"ODESolution({len(sol.t)} points, size {n})"
        if kind == "lu":
            r = la.lu(
                vm.Matrix(self.n, self.n, [float(i == j) * 2.0 + 0.25 for i in range(self.n) for j in range(self.n)])
            )
            if self.rng.random() < 0.1:
                r = uninitialised(la.LUResult)
            return self.keep(r), f"LUResult(n={len(r.perm)})"
        res = optim.gradient_descent(
            lambda v: v.dot(v),
            lambda v: v * 2.0,
            vm.Vector(self.doubles(self.n)),
            options(optim.GDOptions, max_iter=self.rng.choice([0, 1])),
        )
        if self.rng.random() < 0.1:
            res = uninitialised(optim.OptimResult)
        return self.keep(res), "OptimResult"

    def hostile(self):
        rng = self.rng
        pool = [
            (None, "None"),
            ("abc", "'abc'"),
            (b"\x00\x01", "bytes"),
            ([], "[]"),
            ([[]], "[[]]"),
            ([[1.0], [1.0, 2.0]], "ragged"),
            ([[1.0, "x"], [2.0, 3.0]], "list with str"),
            (nested(40), "nested 40"),
            (nested(2000), "nested 2000"),
            ({}, "{}"),
            ({1.0: 2.0}, "dict"),
            ({1.0, 2.0}, "set"),
            (object(), "object()"),
            (1 + 2j, "complex"),
            (BadFloat(), "BadFloat"),
            (BadIndex(), "BadIndex"),
            (HugeIndex(), "HugeIndex"),
            (FloatReturnsStr(), "FloatReturnsStr"),
            (BadArray(), "BadArray"),
            (LyingSequence(3, 1), "LyingSequence"),
            (range(3), "range(3)"),
            (memoryview(b"abcdefgh"), "memoryview"),
            (np.array(["a", "b"]), "str array"),
            (np.array([None, 1.0], dtype=object), "object array"),
            (np.zeros(2, dtype=[("a", "<f8"), ("b", "<i4")]), "structured array"),
            (np.array(1.5), "0-d array"),
            (np.zeros((1, 1, 1, 1)), "4-d array"),
            (np.ma.masked_array([1.0, 2.0], [0, 1]), "masked"),
            (np.matrix([[1.0, 2.0]]), "np.matrix"),
            (np.array([1 + 1j]), "complex array"),
            (vm.Matrix(2, 2), "Matrix(2,2)"),
            (vm.Vector([1.0]), "Vector([1])"),
            (uninitialised(vm.Matrix), "Matrix.__new__"),
            (uninitialised(vm.Vector), "Vector.__new__"),
            (optim.GDOptions(), "GDOptions()"),
            (ode.RK45Options(), "RK45Options()"),
            (vm, "module"),
            (vm.Vector, "class Vector"),
            (lambda *a: None, "lambda"),
        ] + [(x, repr(x)) for x in SPECIAL_FLOATS + BAD_INTS + HUGE_SIZES + [0, 1, 3, True, False]]
        value, desc = rng.choice(pool)
        self.keep(value)
        return value, desc

    # -- slots
    def value(self, slot):
        if self.rng.random() < self.hostility:
            return self.hostile()
        if slot in ("float", "t0", "t_end", "dt", "eps"):
            x = self.double()
            if slot == "t_end" and self.rng.random() < 0.7:
                x = self.rng.choice([0.0, 0.5, 1.0, 1e-13, -1.0])
            if slot == "dt" and self.rng.random() < 0.7:
                x = self.rng.choice([0.1, 0.25, 1.0, 1e-300, 0.0, -0.1])
            return x, repr(x)
        if slot == "size":
            x = self.size()
            return x, repr(x)
        if slot == "index":
            x = self.index()
            return x, repr(x)
        if slot == "key2":
            i, j = self.index(), self.index()
            form = self.rng.choice(["tuple", "tuple", "list", "triple", "single", "str"])
            key = {"tuple": (i, j), "list": [i, j], "triple": (i, j, 0), "single": (i,), "str": "0,0"}[form]
            return key, repr(key)
        if slot == "vec":
            v = self.vector()
            return v, f"Vector[{len(v)}]"
        if slot == "mat":
            m = self.matrix()
            return m, f"Matrix{m.shape()}"
        if slot == "flist":
            return self.flat_list()
        if slot in ("array1", "array2"):
            return self.array_like(int(slot[-1]))
        if slot in ("scalar", "field", "objective", "gradient"):
            return self.callable(slot)
        if slot.startswith("opts_"):
            cls = {
                "rk45": ode.RK45Options,
                "gd": optim.GDOptions,
                "adam": optim.AdamOptions,
                "newton": optim.NewtonOptions,
                "bfgs": optim.BFGSOptions,
            }[slot[5:]]
            if self.rng.random() < 0.1:
                other = self.rng.choice(list(OPTION_FIELDS))
                return self.options(other)
            return self.options(cls)
        if slot in ("solution", "lu", "result"):
            return self.record(slot)
        if slot == "class":  # the class argument of __new__
            r = self.rng.random()
            cls = (
                self.rng.choice([c for c, _ in CLASSES] + [SubVector, SubMatrix])
                if r < 0.8
                else self.rng.choice([int, object, type, None, 3])
            )
            return cls, getattr(cls, "__name__", repr(cls))
        if slot == "protocol":
            x = self.rng.choice([0, 1, 2, 3, 4, 5, -1, 6, None])
            return x, repr(x)
        if slot == "any":
            r = self.rng.random()
            if r < 0.5:
                x = self.double()
                return x, repr(x)
            if r < 0.7:
                x = self.size()
                return x, repr(x)
            return self.hostile()
        raise AssertionError(slot)

    # -- the call
    def build(self, target):
        self.target = target
        self.args, descs = [], []
        slots = list(target.slots)
        if slots and self.rng.random() < 0.08:  # one argument too few or too many
            if self.rng.random() < 0.5:
                slots.pop(self.rng.randrange(len(slots)))
            else:
                slots.append("any")
        for slot in slots:
            value, desc = self.value(slot)
            self.args.append(value)
            descs.append(desc)
        self.kwargs = {}
        if target.keywords and self.args and self.rng.random() < 0.25:
            # the last few arguments passed by keyword instead
            count = self.rng.randint(1, len(self.args))
            cut = len(self.args) - count
            names = target.keywords[cut : len(self.args)]
            if len(names) == count:
                self.kwargs = dict(zip(names, self.args[cut:]))
                self.args = self.args[:cut]
        if self.rng.random() < 0.03:
            self.kwargs["bogus"] = 1.0
        self.mutating = self.mutating or target.mutates
        self.warnings_as_errors = self.rng.random() < 0.2
        kw = "".join(f", {k}=<{type(v).__name__}>" for k, v in self.kwargs.items())
        self.description = f"{target.name}({', '.join(descs)}{kw})" + (
            " [warnings as errors]" if self.warnings_as_errors else ""
        )

    def invoke(self):
        if self.target.operator and not any(isinstance(a, LIBRARY_TYPES) for a in self.args):
            return None  # plain Python (pow(2**53 + 1, 2**64) would run for ever), nothing of the library's
        return self.target.call(*self.args, **self.kwargs)


# ---------------------------------------------------------------------------
# The surface: every constructor, method, operator, function and attribute


class Target:
    """One entry of the surface. `attribute`: assigning or deleting, where
    AttributeError is an answer. `self_class`: a helper of this driver reaches a
    member of that class through its first argument, so AttributeError is the
    helper's own answer to a first argument of another class. `operator`: called
    through Python's operator protocol, where operands that are not library
    objects get their own types' behaviour."""

    def __init__(
        self,
        name,
        call,
        slots=(),
        keywords=(),
        mutates=False,
        attribute=False,
        covers=(),
        self_class=None,
        operator=False,
    ):
        self.name, self.call, self.slots, self.keywords = name, call, tuple(slots), tuple(keywords)
        self.mutates, self.attribute, self.self_class, self.operator = mutates, attribute, self_class, operator
        self.covers = set(covers) or {name}


def method(cls, name, slots=(), **kw):
    """cls.name(self, *args): self is sometimes of the wrong class."""
    self_slot = {"Vector": "vec", "Matrix": "mat", "LUResult": "lu", "ODESolution": "solution", "OptimResult": "result"}
    prefix = cls.__module__.partition(".")[2]

    def call(self, *args, **kwargs):
        return getattr(cls, name)(self, *args, **kwargs)

    return Target(f"{prefix}.{cls.__name__}.{name}".lstrip("."), call, (self_slot[cls.__name__],) + tuple(slots), **kw)


def attribute_targets(cls, self_slot, fields, writable):
    """Get, set and delete through the class's own descriptor, so that an object of
    the wrong class reaches the library's accessor too."""
    prefix = f"{cls.__module__.split('.')[-1]}.{cls.__name__}"
    targets = []
    for field in fields:
        d = vars(cls)[field]
        covers = [f"{prefix}.{field}"]
        targets.append(Target(f"{prefix}.{field} (get)", d.__get__, [self_slot], covers=covers))
        targets.append(
            Target(
                f"{prefix}.{field} (set)",
                d.__set__,
                [self_slot, "any"],
                mutates=writable,
                attribute=True,
                covers=covers,
            )
        )
        targets.append(Target(f"{prefix}.{field} (delete)", d.__delete__, [self_slot], attribute=True, covers=covers))
    return targets


BINARY_OPERATORS = [
    operator.add,
    operator.sub,
    operator.mul,
    operator.truediv,
    operator.matmul,
    operator.floordiv,
    operator.mod,
    operator.pow,
    operator.lt,
    operator.eq,
    operator.iadd,
    operator.isub,
    operator.imul,
    operator.itruediv,
    operator.imatmul,
    operator.and_,
    divmod,
]
UNARY_OPERATORS = [
    operator.neg,
    operator.pos,
    operator.abs,
    operator.invert,
    bool,
    list,
    iter,
    hash,
    copy.copy,
    copy.deepcopy,
    pickle.dumps,
    len,
    float,
    int,
    repr,
    str,
]


CLASSES = [
    (vm.Vector, "Vector"),
    (vm.Matrix, "Matrix"),
    (la.LUResult, "linalg.LUResult"),
    (ode.ODESolution, "ode.ODESolution"),
    (ode.RK45Options, "ode.RK45Options"),
    (optim.OptimResult, "optim.OptimResult"),
    (optim.GDOptions, "optim.GDOptions"),
    (optim.AdamOptions, "optim.AdamOptions"),
    (optim.NewtonOptions, "optim.NewtonOptions"),
    (optim.BFGSOptions, "optim.BFGSOptions"),
]


def build_targets():
    t = []
    # Vector
    t.append(
        Target("Vector(n, fill)", vm.Vector, ["size", "float"], ["n", "fill"], covers=["Vector", "Vector.__init__"])
    )
    t.append(Target("Vector(array)", vm.Vector, ["array1"], covers=["Vector.__init__"]))
    t.append(Target("Vector(list)", vm.Vector, ["flist"], covers=["Vector.__init__"]))
    # __init__ on an existing object: ignored, or the first one for an object made by __new__
    t.append(
        Target(
            "Vector.__init__ again",
            lambda v, *a: vm.Vector.__init__(v, *a),
            ["vec", "flist"],
            covers=["Vector.__init__"],
            mutates=True,
        )
    )
    for cls, name in CLASSES:
        t.append(Target(f"{name}.__new__", cls.__new__, ["class"], covers=[f"{name}.__new__"]))
        t.append(
            Target(
                f"{name}.__init_subclass__",
                cls.__init_subclass__.__func__,
                ["class"],
                covers=[f"{name}.__init_subclass__"],
            )
        )
    for name, slots in VECTOR_METHODS.items():
        t.append(method(vm.Vector, name, slots, mutates=name in MUTATING_METHODS))
    # Matrix
    t.append(
        Target(
            "Matrix(rows, cols, fill)",
            vm.Matrix,
            ["size", "size", "float"],
            ["rows", "cols", "fill"],
            covers=["Matrix", "Matrix.__init__"],
        )
    )
    t.append(
        Target(
            "Matrix(rows, cols, data)",
            vm.Matrix,
            ["size", "size", "flist"],
            ["rows", "cols", "data"],
            covers=["Matrix.__init__"],
        )
    )
    t.append(Target("Matrix(array)", vm.Matrix, ["array2"], covers=["Matrix.__init__"]))
    t.append(
        Target(
            "Matrix.__init__ again",
            lambda m, *a: vm.Matrix.__init__(m, *a),
            ["mat", "size", "size"],
            covers=["Matrix.__init__"],
            mutates=True,
        )
    )
    for name, slots in [("zeros", ["size", "size"]), ("ones", ["size", "size"]), ("eye", ["size"])]:
        t.append(Target(f"Matrix.{name}", getattr(vm.Matrix, name), slots))
    for name, slots in MATRIX_METHODS.items():
        t.append(method(vm.Matrix, name, slots, mutates=name in MUTATING_METHODS))
    # operators through Python's own protocol, both operand orders
    for op in BINARY_OPERATORS:
        for left, right in [
            ("vec", "any"),
            ("any", "vec"),
            ("vec", "vec"),
            ("mat", "any"),
            ("any", "mat"),
            ("mat", "mat"),
            ("vec", "float"),
            ("float", "vec"),
            ("mat", "float"),
            ("float", "mat"),
            ("mat", "vec"),
        ]:
            t.append(
                Target(
                    f"operator.{op.__name__}({left}, {right})",
                    op,
                    [left, right],
                    covers=["operators"],
                    operator=True,
                    mutates=op.__name__.startswith("i"),
                )
            )  # in place, for operands that have it
    for operand in ("vec", "mat", "lu", "solution", "result", "opts_gd"):
        t.append(
            Target(
                f"pickle.dumps({operand}, protocol)",
                pickle.dumps,
                [operand, "protocol"],
                covers=["operators"],
                operator=True,
            )
        )
    for op in UNARY_OPERATORS:
        for operand in ("vec", "mat", "lu", "solution", "result"):
            t.append(Target(f"{op.__name__}({operand})", op, [operand], covers=["operators"], operator=True))
    # indexing and membership through Python's own protocols
    for op, pairs in [
        (operator.getitem, [("vec", "index"), ("mat", "key2"), ("vec", "any"), ("mat", "any")]),
        (operator.contains, [("vec", "float"), ("vec", "any")]),
    ]:
        for left, right in pairs:
            t.append(
                Target(
                    f"operator.{op.__name__}({left}, {right})", op, [left, right], covers=["operators"], operator=True
                )
            )
    t.append(
        Target(
            "operator.setitem(vec, index, float)",
            operator.setitem,
            ["vec", "index", "float"],
            covers=["operators"],
            operator=True,
            mutates=True,
        )
    )
    t.append(
        Target(
            "operator.setitem(mat, key2, float)",
            operator.setitem,
            ["mat", "key2", "float"],
            covers=["operators"],
            operator=True,
            mutates=True,
        )
    )
    t.append(Target("matvec", vm.matvec, ["mat", "vec"]))
    # linalg
    t.append(Target("linalg.LUResult()", la.LUResult, [], covers=["linalg.LUResult", "linalg.LUResult.__init__"]))
    t += attribute_targets(la.LUResult, "lu", ["L", "U", "perm", "sign"], writable=False)
    t.append(
        Target(
            "linalg.LUResult.L[i, j] = x",
            lambda r, k, x: r.L.__setitem__(k, x),
            ["lu", "key2", "float"],
            mutates=True,
            covers=["linalg.LUResult.L"],
            self_class=la.LUResult,
        )
    )
    for name, slots in [
        ("lu", ["mat"]),
        ("solve", ["mat", "vec"]),
        ("det", ["mat"]),
        ("inv", ["mat"]),
        ("lstsq", ["mat", "vec"]),
        ("gauss_jordan", ["mat", "vec"]),
        ("norm", ["vec"]),
        ("norm_frobenius", ["mat"]),
    ]:
        t.append(Target(f"linalg.{name}", getattr(la, name), slots))
    # ode
    t.append(Target("ode.ODESolution()", ode.ODESolution, [], covers=["ode.ODESolution", "ode.ODESolution.__init__"]))
    t += attribute_targets(ode.ODESolution, "solution", ["t", "y"], writable=False)
    t.append(
        Target(
            "ode.ODESolution.y[k][i] = x",
            lambda s, k, i, x: s.y[k].__setitem__(i, x),
            ["solution", "index", "index", "float"],
            mutates=True,
            covers=["ode.ODESolution.y"],
            self_class=ode.ODESolution,
        )
    )
    t.append(method(ode.ODESolution, "t_array"))
    t.append(method(ode.ODESolution, "y_array"))
    t.append(Target("ode.RK45Options()", ode.RK45Options, [], covers=["ode.RK45Options", "ode.RK45Options.__init__"]))
    t.append(
        Target("ode.RK45Options(bad)", ode.RK45Options, ["any"], covers=["ode.RK45Options", "ode.RK45Options.__init__"])
    )
    t += attribute_targets(ode.RK45Options, "opts_rk45", list(OPTION_FIELDS[ode.RK45Options]), writable=True)
    fixed = ["field", "t0", "t_end", "vec", "dt"]
    t.append(Target("ode.euler", ode.euler, fixed, ["f", "t0", "t_end", "y0", "dt"]))
    t.append(Target("ode.rk4", ode.rk4, fixed, ["f", "t0", "t_end", "y0", "dt"]))
    t.append(
        Target("ode.rk45", ode.rk45, ["field", "t0", "t_end", "vec", "opts_rk45"], ["f", "t0", "t_end", "y0", "opts"])
    )
    t.append(
        Target(
            "ode.rk45 (default opts)",
            ode.rk45,
            ["field", "t0", "t_end", "vec"],
            ["f", "t0", "t_end", "y0"],
            covers=["ode.rk45"],
        )
    )
    t.append(Target("ode.extract_component", ode.extract_component, ["solution", "index"]))
    # optim
    t.append(
        Target("optim.OptimResult()", optim.OptimResult, [], covers=["optim.OptimResult", "optim.OptimResult.__init__"])
    )
    t += attribute_targets(
        optim.OptimResult, "result", ["x", "f_val", "iterations", "converged", "message"], writable=False
    )
    t.append(
        Target(
            "optim.OptimResult.x[i] = x",
            lambda r, i, x: r.x.__setitem__(i, x),
            ["result", "index", "float"],
            mutates=True,
            covers=["optim.OptimResult.x"],
            self_class=optim.OptimResult,
        )
    )
    for cls, slot in [
        (optim.GDOptions, "opts_gd"),
        (optim.AdamOptions, "opts_adam"),
        (optim.NewtonOptions, "opts_newton"),
        (optim.BFGSOptions, "opts_bfgs"),
    ]:
        t.append(
            Target(
                f"optim.{cls.__name__}()", cls, [], covers=[f"optim.{cls.__name__}", f"optim.{cls.__name__}.__init__"]
            )
        )
        t.append(
            Target(
                f"optim.{cls.__name__}(bad)",
                cls,
                ["any"],
                covers=[f"optim.{cls.__name__}", f"optim.{cls.__name__}.__init__"],
            )
        )
        t += attribute_targets(cls, slot, list(OPTION_FIELDS[cls]), writable=True)
    t.append(Target("optim.numerical_grad", optim.numerical_grad, ["objective", "vec", "eps"], ["f", "x", "eps"]))
    for name, opts in [("gradient_descent", "opts_gd"), ("adam", "opts_adam"), ("bfgs", "opts_bfgs")]:
        t.append(
            Target(
                f"optim.{name}",
                getattr(optim, name),
                ["objective", "gradient", "vec", opts],
                ["f", "grad", "x0", "opts"],
            )
        )
        t.append(
            Target(
                f"optim.{name} (default opts)",
                getattr(optim, name),
                ["objective", "gradient", "vec"],
                ["f", "grad", "x0"],
                covers=[f"optim.{name}"],
            )
        )
    t.append(Target("optim.newton", optim.newton, ["objective", "vec", "opts_newton"], ["f", "x0", "opts"]))
    t.append(
        Target("optim.newton (default opts)", optim.newton, ["objective", "vec"], ["f", "x0"], covers=["optim.newton"])
    )
    return t


TARGETS = build_targets()


def target_weights(targets):
    """Operators share a sixth of the cases; the algorithms that call back into
    Python get four times the share of a plain method."""
    plain = [t for t in targets if not t.operator]
    operators = len(targets) - len(plain)
    heavy = {"callback": 4.0, "linalg": 2.0}
    weights = []
    for t in targets:
        if t.operator:
            weights.append(len(plain) / 5.0 / operators)
        elif any(slot in ("field", "objective", "gradient", "scalar") for slot in t.slots):
            weights.append(heavy["callback"])
        elif t.name.startswith("linalg.") and "LUResult" not in t.name:
            weights.append(heavy["linalg"])
        else:
            weights.append(1.0)
    return weights


WEIGHTS = target_weights(TARGETS)

# pybind11's cross-module conduit is pybind11's own, not part of the library.
NOT_LIBRARY = {"_pybind11_conduit_v1_", "__doc__", "__module__", "__dict__", "__weakref__"}


def surface():
    """Every public name of the module tree: functions, classes and their members."""
    names = set()
    for mod, prefix in ((vm, ""), (la, "linalg."), (ode, "ode."), (optim, "optim.")):
        for name, obj in vars(mod).items():
            if name.startswith("_") or isinstance(obj, type(vm)):
                continue
            names.add(prefix + name)
            if isinstance(obj, type):
                names.update(f"{prefix}{name}.{member}" for member in vars(obj) if member not in NOT_LIBRARY)
    return names


def uncovered():
    covered = set()
    for target in TARGETS:
        covered |= target.covers
    return sorted(surface() - covered)


# ---------------------------------------------------------------------------
# Running cases


LIBRARY_TYPES = (vm.Vector, vm.Matrix, la.LUResult, ode.ODESolution, optim.OptimResult) + tuple(OPTION_FIELDS)


def answered_elsewhere(case, outcome):
    """True when the exception is not the library's to answer for."""
    target, args = case.target, case.args
    if isinstance(outcome, AttributeError):
        if target.attribute or (target.self_class and args and not isinstance(args[0], target.self_class)):
            return True
    if target.operator:
        # Python and NumPy answer for operands that are not library objects, and
        # NumPy for a library object met inside one of its own loops.
        return not all(isinstance(a, LIBRARY_TYPES) for a in args) or any(
            isinstance(a, (np.ndarray, np.generic)) for a in args
        )
    return False


def run_case(seed, index, verbose=False):
    """Runs one case; returns None or a dict describing what went wrong."""
    USER_RAISED.clear()
    CALLBACK_RAISES.clear()
    case = Case(seed, index)
    target = case.rng.choices(TARGETS, WEIGHTS)[0]
    try:
        with warnings.catch_warnings(), np.errstate(all="ignore"):
            warnings.simplefilter("ignore")
            case.build(target)
    except Exception:
        return {
            "seed": seed,
            "case": index,
            "call": target.name,
            "problems": ["the driver could not build the case"],
            "traceback": traceback.format_exc()[-2000:],
        }
    if verbose:
        print(f"case {index}: {case.description}", flush=True)
    before = {}
    for obj in case.args + list(case.kwargs.values()) + case.library_objects():
        snap = snapshot(obj)
        if snap is not None:
            before[id(obj)] = (obj, snap)
    outcome, result = None, None
    with warnings.catch_warnings():
        warnings.simplefilter("error" if case.warnings_as_errors else "ignore")
        try:
            result = case.invoke()
        except BaseException as exc:  # every outcome is judged below
            outcome = exc
    problems = list(case.callback_problems)
    if outcome is not None:
        own = any(outcome is e for e in USER_RAISED)
        nested = any(cb.mode == "recurse" for cb in case.callbacks)
        if CALLBACK_RAISES and not nested and outcome is not CALLBACK_RAISES[0]:
            # the first exception a callback raises ends the algorithm and must arrive unchanged
            problems.append(f"a callback raised {CALLBACK_RAISES[0]!r} but the call raised {outcome!r}")
        elif not (own or isinstance(outcome, ALLOWED) or answered_elsewhere(case, outcome)):
            problems.append(f"disallowed exception {type(outcome).__name__}: {outcome}")
    else:
        case.keep(result)
        arguments = case.args + list(case.kwargs.values())
        if (
            isinstance(result, (vm.Vector, vm.Matrix))
            and any(result is a for a in arguments)
            and "__init__" not in target.name
        ):
            problems.append("the result is one of the arguments")
    try:
        for obj in case.library_objects():
            check_whole(obj)
        if not case.mutating:
            for obj, snap in list(before.values()) + case.view_snapshots:
                if snapshot(obj) != snap:
                    problems.append(f"{type(obj).__name__} changed by a call that had no business changing it")
    except BaseException as exc:
        problems.append(f"broken object: {type(exc).__name__}: {exc}")
    if not problems:
        return None
    detail = "".join(traceback.format_exception(outcome)) if isinstance(outcome, BaseException) else ""
    return {"seed": seed, "case": index, "call": case.description, "problems": problems, "traceback": detail[-2000:]}


def cap_address_space():
    """Makes an impossible allocation fail fast with MemoryError (not under ASan,
    whose shadow memory needs the whole address space). Returns whether it
    does: an allocation beyond the cap is tried once."""
    if SANITIZED:
        return False
    import resource

    with open("/proc/self/statm") as statm:
        size = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    limit = size + (1 << 30)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        beyond = bytearray(2 << 30)
    except MemoryError:
        return True
    del beyond
    return False


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--cases", type=int, default=1000)
    parser.add_argument("--start", type=int, default=0, help="number of the first case")
    parser.add_argument("--only", type=int, help="run this one case")
    parser.add_argument("--log", help="file that names each case before it runs")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--list-uncovered", action="store_true", help="public names no target calls")
    args = parser.parse_args(argv)

    if args.list_uncovered:
        missing = uncovered()
        print(json.dumps(missing))
        return 1 if missing else 0

    faulthandler.enable()
    global ALLOCATIONS_FAIL_FAST
    ALLOCATIONS_FAIL_FAST = cap_address_space()
    sys.setrecursionlimit(3000)
    indices = [args.only] if args.only is not None else range(args.start, args.start + args.cases)
    log = open(args.log, "a", buffering=1) if args.log else None
    failures = 0
    ran = 0
    for index in indices:
        if log:
            log.write(f"{args.seed} {index}\n")
        faulthandler.dump_traceback_later(CASE_TIMEOUT, exit=True)
        report = run_case(args.seed, index, verbose=args.verbose or args.only is not None)
        faulthandler.cancel_dump_traceback_later()
        ran += 1
        if report:
            failures += 1
            print(json.dumps(report), flush=True)
    if log:
        log.write("done\n")
        log.close()
    print(json.dumps({"summary": True, "seed": args.seed, "cases": ran, "failures": failures}), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
