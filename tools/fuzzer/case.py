"""One case: its arguments, generated from (seed, number) alone, each
generator returning (value, description).
"""

import array
import math
import random
import warnings
from fractions import Fraction

import numpy as np
from support import options

import _Velmora as vm
from fuzzer import outcomes
from fuzzer.callbacks import CALLBACK_MODES, MUTATING_MODES, Callback
from fuzzer.checks import LIBRARY_TYPES, OPTION_FIELDS, snapshot
from fuzzer.hostile import (
    BAD_INTS,
    HUGE_SIZES,
    IMPOSSIBLE_SIZES,
    SPECIAL_FLOATS,
    BadArray,
    BadFloat,
    BadIndex,
    FloatReturnsStr,
    GoodIndex,
    HugeIndex,
    LyingSequence,
    SubMatrix,
    SubVector,
    nested,
    uninitialised,
)
from fuzzer.targets import CLASSES

la, ode, optim = vm.linalg, vm.ode, vm.optim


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
            return self.rng.choice(HUGE_SIZES + (IMPOSSIBLE_SIZES if outcomes.ALLOCATIONS_FAIL_FAST else []))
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
                [(1000, 1), (1, 1000), (0, 1000)] + ([(2**62, 0), (0, 2**62)] if outcomes.ALLOCATIONS_FAIL_FAST else [])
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
                if outcomes.ALLOCATIONS_FAIL_FAST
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
                self.rng.choice([count, 2**40 if outcomes.ALLOCATIONS_FAIL_FAST else count + 5, 10]),
                self.rng.choice([0, 1, 5]),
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
