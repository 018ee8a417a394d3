"""Generated callables: good ones most of the time, and ones that raise, return
the wrong type or size, write into their arguments, hand back views into
records or call back into Velmora, each within a budget of calls.
"""

import gc
import math
import threading
from fractions import Fraction

import numpy as np

import _Velmora as vm
from fuzzer.checks import snapshot
from fuzzer.hostile import BadFloat, FloatReturnsStr, SubVector, uninitialised
from fuzzer.outcomes import CALL_BUDGET, Budget, FuzzAbort, FuzzError, raise_own, user_code

la, ode, optim = vm.linalg, vm.ode, vm.optim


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
