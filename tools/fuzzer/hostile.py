"""Hostile objects: numbers, sequences and arrays that lie or raise, and the
extreme values and sizes.
"""

import math

import _Velmora as vm
from fuzzer.outcomes import FuzzError, raise_own, user_code

la, ode, optim = vm.linalg, vm.ode, vm.optim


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
