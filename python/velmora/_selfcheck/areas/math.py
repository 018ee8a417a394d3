"""The self-check's cases of velmora.math: every correctly rounded function over
every binade of its domain, its edges, hard cases and special values, in each
form (a float, an int, an array, a Vector, a Matrix); hypot's exact results,
cbrt's exact cubes, pow's special cases and exact powers, and arrays large
enough to split over three threads.
"""

from __future__ import annotations

from collections.abc import Callable, Iterable
from typing import Any

import numpy as np

import _Velmora as vm
from velmora import math as vmath
from velmora._selfcheck.battery import Case
from velmora._selfcheck.hashing import Hasher
from velmora._selfcheck.inputs import MATH_DOMAINS, SPECIAL, binades, math_arguments, splitmix64, uniform

# Arguments per function, a sample of them through the scalar form.
COUNT = 4096
SCALAR_STRIDE = 16
# Above 3 x 16384 elements an array form splits over three threads (src/math.cpp),
# in chunks of 4096 with a partial one at the end.
SPLIT = 3 * 16384 + 1234


def cube_roots_exact() -> Any:
    """Exact cubes k^3 · 2^(3j) (k below 2^17, so k^3 is exact; up to near the largest double) of both
    signs, and their neighbours."""
    # ldexp's exponents as int32: its only integer loop on every platform (C's int).
    j = np.arange(-340, 324, 3, dtype=np.int32)
    k = (splitmix64(len(j), 31) >> np.uint64(47)).astype(np.int64) | 1
    cubes = np.ldexp((k * k * k).astype(np.float64), 3 * j)
    cubes = np.concatenate([cubes, np.ldexp(1.0, 3 * np.arange(-358, 342, 50, dtype=np.int32)), [8.0, 27.0, 1000.0]])
    return np.concatenate([cubes, -cubes, np.nextafter(cubes, 0.0), np.nextafter(cubes, np.inf)])


def pythagorean() -> tuple[Any, Any]:
    """The legs of Pythagorean triples scaled by powers of two, subnormal to near the largest double, both orders
    and signs: the results are exact."""
    legs = np.array([(3, 4), (5, 12), (8, 15), (7, 24), (20, 21), (9, 40), (12, 35), (11, 60)], dtype=np.float64)
    scales = np.ldexp(1.0, np.arange(-1074, 1019, 29, dtype=np.int32))
    x = (legs[:, :1] * scales).reshape(-1)
    y = (legs[:, 1:] * scales).reshape(-1)
    return np.concatenate([x, -y, y]), np.concatenate([y, x, -x])


def special_pairs(extra: list[float]) -> tuple[Any, Any]:
    """Every special value against every special value and the extra exponents."""
    x, y = np.meshgrid(np.array(SPECIAL), np.array(SPECIAL + extra), indexing="ij")
    return x.reshape(-1), y.reshape(-1)


def scalars(h: Hasher, f: Callable[..., Any], *columns: Any) -> None:
    """f through its scalar form (Python floats) on every SCALAR_STRIDE-th argument."""
    h.add([f(*args) for args in zip(*(c[::SCALAR_STRIDE].tolist() for c in columns))])


def cases() -> Iterable[Case]:
    def unary(name: str, seed: int, extra: Callable[[], Any] | None = None) -> Callable[[Hasher], None]:
        f = getattr(vmath, name)

        def run(h: Hasher) -> None:
            x = math_arguments(name, COUNT, seed)
            if extra is not None:
                x = np.concatenate([x, extra()])
            h.record(f, x)
            h.record(f, vm.Vector(x))
            h.record(f, vm.Matrix(x[:COUNT].reshape(64, COUNT // 64)))
            scalars(h, f, x)
            h.add([f(k) for k in (0, 1, 2, 10, -3, 2**60)])

        return run

    def hypot(h: Hasher) -> None:
        ties = pythagorean()
        # The second argument's binade runs through the first's at every distance.
        x = binades(COUNT, 41, 0, 2046)
        y = binades(COUNT, 42, 0, 2046)[(np.arange(COUNT) * 1031) % COUNT]
        pairs = special_pairs([3.0, -4.0, 1e-310])
        for a, b in (ties, (x, y), pairs):
            h.record(vmath.hypot, a, b)
            h.record(vmath.hypot, vm.Vector(a), vm.Vector(b))
            scalars(h, vmath.hypot, a, b)
        h.record(vmath.hypot, vm.Matrix(x.reshape(64, 64)), vm.Matrix(y.reshape(64, 64)))
        h.record(vmath.hypot, vm.Vector(x), 3.0)
        h.record(vmath.hypot, 1e-300, x)

    def arc_tangent(h: Hasher) -> None:
        # Every binade of y against every binade of x, their special values
        # (Annex F's signed zeros and infinities), and exponent gaps past 2^1074.
        y = binades(COUNT, 43, 0, 2046)
        x = binades(COUNT, 44, 0, 2046)[(np.arange(COUNT) * 1031) % COUNT]
        pairs = special_pairs([1.0, -1.0, 1e-310, -1e300])
        for a, b in ((y, x), pairs):
            h.record(vmath.atan2, a, b)
            h.record(vmath.atan2, vm.Vector(a), vm.Vector(b))
            scalars(h, vmath.atan2, a, b)
        h.record(vmath.atan2, vm.Matrix(y.reshape(64, 64)), vm.Matrix(x.reshape(64, 64)))
        h.record(vmath.atan2, 1e-300, x)

    def power(h: Hasher) -> None:
        # Positive bases over every binade with exponents that carry x^y from
        # underflow to overflow: |y · log2 x| up to about 1100.
        x = binades(2 * 2047, 51, 0, 2046, (1,))
        binade = np.abs(np.arange(len(x)) % 2047 - 1023).astype(np.float64)
        y = uniform(len(x), 52) * 1100.0 / np.maximum(binade, 1.0)
        # Negative bases with integer exponents, odd and even.
        xn = binades(1024, 53, 950, 1096, (-1,))
        yn = (np.arange(1024) % 81 - 40).astype(np.float64)
        big = [0.5, -0.5, 1.0 / 3.0, 2.0, 3.0, -3.0, 2.0**53, 2.0**53 + 2.0, 2.0**53 - 1.0, 1075.0, -1075.0]
        pairs = special_pairs(big)
        for a, b in ((x, y), (xn, yn), pairs):
            h.record(vmath.pow, a, b)
            h.record(vmath.pow, vm.Vector(a), vm.Vector(b))
            scalars(h, vmath.pow, a, b)
        h.record(vmath.pow, vm.Matrix(x.reshape(46, 89)), vm.Matrix(y.reshape(46, 89)))
        # Exact powers and the correctly rounded powers of ten.
        h.record(vmath.pow, 2.0, np.arange(-1080.0, 1030.0))
        h.record(vmath.pow, 10.0, vm.Vector(np.arange(-330.0, 311.0)))
        h.record(vmath.pow, vm.Vector(x[:512]), 0.5)
        h.add([vmath.pow(b, e) for b, e in ((2, 10), (-2, 3), (10, -2), (0, 0), (-8.0, 1.0 / 3.0))])

    def exact(h: Hasher) -> None:
        x = np.concatenate([binades(COUNT, 61, 0, 2046), SPECIAL])
        y = np.concatenate([binades(COUNT, 62, 900, 1100)[(np.arange(COUNT) * 1031) % COUNT], SPECIAL[::-1]])
        elementwise: tuple[Callable[..., Any], ...] = (vmath.sqrt, vmath.fabs, vmath.floor, vmath.ceil, vmath.trunc)
        for f in elementwise:
            h.record(f, x)
            h.record(f, vm.Vector(x))
        scalars(h, vmath.sqrt, x)
        a, b = special_pairs([3.0, -0.75])
        pairwise: tuple[Callable[..., Any], ...] = (vmath.copysign, vmath.fmod)
        for f in pairwise:
            h.record(f, x, y)
            h.record(f, a, b)
            h.record(f, vm.Vector(a), vm.Vector(b))

    def threads(h: Hasher) -> None:
        for seed, name in enumerate(MATH_DOMAINS):
            lowest, highest, signs = MATH_DOMAINS[name]
            x = binades(SPLIT, 70 + seed, lowest, highest, signs)
            h.record(getattr(vmath, name), x)
        h.record(vmath.sqrt, vm.Vector(binades(SPLIT, 90, 0, 2046)))
        h.record(vmath.atan2, binades(SPLIT, 91, 0, 2046), binades(SPLIT, 92, 0, 2046))

    for seed, name in enumerate(MATH_DOMAINS):
        yield Case(f"math.{name}", unary(name, seed + 1, cube_roots_exact if name == "cbrt" else None))
    yield Case("math.hypot", hypot)
    yield Case("math.atan2", arc_tangent)
    yield Case("math.pow", power)
    yield Case("math.exact", exact)
    yield Case("math.threads", threads)
