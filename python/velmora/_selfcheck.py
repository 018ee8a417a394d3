"""The self-check: does this machine give the reference results, bit for bit?

A fixed battery of calls through the Python surface (every area, sizes on both
sides of every blocking edge of the kernels, special values) runs once in this
process and once in a child process per kernel path this processor has and per
thread count asked for (``VELMORA_ISA`` and ``VELMORA_NUM_THREADS`` are read
once per process, so each setting needs a process of its own). Each case's
results are hashed bit for bit and compared with the reference hashes shipped
beside this file, which tools/selfcheck_reference.py writes from this battery.

Hashing follows the C++ bit digest (tests/digest): every double enters as the
8 little-endian bytes of its IEEE bits, so a big-endian machine hashes the same
bytes, and every NaN as the one quiet NaN 0x7ff8000000000000 (NaN signs and
payloads are outside the promise); an error enters as its exception type. The
hash is BLAKE2b, which Python computes over whole arrays at once.

Inputs are exact: SplitMix64 integers scaled by 2^-52 (the digest's
generator), and the callbacks use + - * / and sqrt only, never the platform's
math library.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import math
import os
import site
import struct
import subprocess
import sys
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass, field
from operator import add, matmul, mul, neg, sub, truediv
from pathlib import Path
from typing import Any, TextIO

import _Velmora as vm
from _Velmora import linalg, ode, optim

AREAS = ("dense", "linalg", "ode", "optim")
REFERENCE = Path(__file__).with_name("selfcheck_reference.txt")
DEFAULT_THREADS = (1, 3)
_CANONICAL_NAN = 0x7FF8000000000000

# ---------------------------------------------------------------------- hashing


class Hasher:
    """A running hash of results, bit for bit."""

    def __init__(self) -> None:
        self._h = hashlib.blake2b(digest_size=8)

    def hexdigest(self) -> str:
        return self._h.hexdigest()

    def u64(self, n: int) -> None:
        self._h.update(struct.pack("<Q", n))

    def i64(self, n: int) -> None:
        self._h.update(struct.pack("<q", n))

    def text(self, s: str) -> None:
        data = s.encode()
        self.u64(len(data))
        self._h.update(data)

    def doubles(self, values: Any) -> None:
        import numpy as np

        a = np.array(values, dtype="<f8").reshape(-1)
        nan = np.isnan(a)
        bits = a.view("<u8")
        bits[nan] = _CANONICAL_NAN
        self.u64(a.size)
        self._h.update(bits.tobytes())

    def add(self, result: Any) -> None:
        """Adds one result: a number, text, a library object, a list or tuple of them, or an array."""
        import numpy as np

        if isinstance(result, bool):
            self._h.update(b"b")
            self.u64(int(result))
        elif isinstance(result, int):
            self._h.update(b"i")
            self.i64(result)
        elif isinstance(result, float):
            self._h.update(b"f")
            self.doubles([result])
        elif isinstance(result, str):
            self._h.update(b"s")
            self.text(result)
        elif isinstance(result, vm.Vector):
            self._h.update(b"V")
            self.doubles(result.numpy())
        elif isinstance(result, vm.Matrix):
            self._h.update(b"M")
            self.u64(result.rows())
            self.u64(result.cols())
            self.doubles(result.numpy())
        elif isinstance(result, np.ndarray):
            self._h.update(b"A")
            self.u64(result.ndim)
            for extent in result.shape:
                self.u64(extent)
            self.doubles(result)
        elif isinstance(result, (list, tuple)):
            self._h.update(b"L")
            self.u64(len(result))
            for item in result:
                self.add(item)
        elif isinstance(result, linalg.LUResult):
            self._h.update(b"U")
            self.add((result.L, result.U, result.perm, result.sign))
        elif isinstance(result, ode.ODESolution):
            self._h.update(b"O")
            self.add((result.t_array(), result.y_array()))
        elif isinstance(result, optim.OptimResult):
            self._h.update(b"R")
            self.add((result.x, result.f_val, result.iterations, result.converged, result.message))
        else:
            raise TypeError(f"the self-check cannot hash a {type(result).__name__}")

    def record(self, function: Callable[..., Any], *args: Any) -> None:
        """Adds what function(*args) returns, or the type of the library error it raises."""
        try:
            result = function(*args)
        except (ValueError, IndexError, RuntimeError) as error:
            self._h.update(b"!")
            self.text(type(error).__name__)
        else:
            self.add(result)


# ---------------------------------------------------------------------- inputs


def uniform(n: int, seed: int) -> Any:
    """n doubles in [-1, 1), exact multiples of 2^-52: SplitMix64 from seed, as tests/digest draws them."""
    import numpy as np

    state = np.uint64(seed) + np.arange(1, n + 1, dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15)
    state = (state ^ (state >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    state = (state ^ (state >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    state = state ^ (state >> np.uint64(31))
    return (state >> np.uint64(11)).astype(np.int64).astype(np.float64) * 2.0**-52 - 1.0


def vector(n: int, seed: int) -> vm.Vector:
    return vm.Vector(uniform(n, seed))


def matrix(rows: int, cols: int, seed: int) -> vm.Matrix:
    return vm.Matrix(uniform(rows * cols, seed).reshape(rows, cols))


def well_posed(n: int, seed: int) -> vm.Matrix:
    """Random with the diagonal shifted by 0.25: pivoting has work to do, and LU succeeds."""
    import numpy as np

    a = uniform(n * n, seed).reshape(n, n)
    a[np.diag_indices(n)] += 0.25
    return vm.Matrix(a)


# Signed zeros, subnormals, the largest and smallest normal numbers, the
# infinities, NaN, and values whose four-decimal text form rounds at a tie.
SPECIAL = [0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e308, -1e308, math.inf, -math.inf, math.nan]
SPECIAL += [1.0, -1.0, 0.1, 1.0 / 3.0, 123456.789, -2.5e-310, 0.00005, 0.00015, -0.00005, 9.99995, 1e22]


def special_vector() -> vm.Vector:
    return vm.Vector(SPECIAL)


def special_matrix() -> vm.Matrix:
    return vm.Matrix(3, 7, SPECIAL)


# Vector lengths around the SIMD widths (2, 4, 8), two-vector unrolls and lanes.
VECTOR_SIZES = [0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 300, 1001]

# Matrix products (rows x shared x columns) on both sides of every edge of the
# kernels (src/kernels/blocking.hpp): the plain loop below about 12 x 12 x 12
# and the blocked kernel above; register tiles of 4, 6 and 8 rows by 4, 8 and
# 16 columns; blocks of 256 in the shared dimension, 96 rows and 2048 columns;
# operands read in place up to 2 x 256 x 256 doubles and packed above; and
# products large enough for the parallel kernels to split over threads.
PRODUCTS = {
    "small": [(1, 1, 1), (3, 3, 3), (5, 3, 2), (1, 300, 7), (7, 9, 11), (12, 12, 12), (13, 13, 13), (8, 27, 8)],
    "tiles": [(4, 4, 4), (6, 8, 8), (8, 16, 16), (9, 17, 17), (23, 40, 47), (24, 64, 48), (25, 33, 49)],
    "blocks": [(95, 255, 17), (96, 256, 16), (97, 257, 33), (128, 129, 130), (193, 300, 100), (256, 256, 256)],
    "panels": [(8, 8, 2050), (13, 600, 9), (300, 2, 300), (40, 30, 2100)],
    "large": [(257, 300, 260), (512, 512, 512), (130, 700, 2100)],
}

# Square sizes for the factorisations: LU's panels of 128 columns, eliminated
# by halves down to blocks of 16, row blocks of 96, the inverse's strips of 8,
# 12 and 16 right-hand sides by 2, 3 and 4 rows, and from about 100 up LU
# split over threads (the large case takes Gauss-Jordan's steps there too).
SQUARE_SIZES = {
    "small": [1, 2, 3, 5, 8, 13, 15, 16, 17],
    "blocks": [25, 31, 32, 33, 47, 48, 49, 63, 64, 65],
    "panels": [95, 96, 97, 127, 128, 129, 130],
}


# ---------------------------------------------------------------------- callbacks
# Plain arithmetic on Python floats (IEEE doubles) and sqrt, nothing else.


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


def options(cls: type, **fields: Any) -> Any:
    record = cls()
    for name, value in fields.items():
        setattr(record, name, value)
    return record


# ---------------------------------------------------------------------- the battery


@dataclass(frozen=True)
class Case:
    name: str  # "<area>.<what>"
    run: Callable[[Hasher], None]
    large: bool = False  # seconds on the baseline path: run only when asked for

    @property
    def area(self) -> str:
        return self.name.partition(".")[0]


def _dense_cases() -> Iterable[Case]:
    def vector_arithmetic(h: Hasher) -> None:
        for n in VECTOR_SIZES:
            a, b = vector(n, n), vector(n, n + 1000)
            for op, rhs in ((add, b), (sub, b), (mul, 3.7), (truediv, 3.0)):
                h.record(op, a, rhs)
            h.record(mul, 0.1, a)
            h.record(neg, a)
        e = special_vector()
        h.record(add, e, e)
        h.record(sub, e, vector(len(SPECIAL), 7))
        h.record(add, e, vm.Vector(3))
        for s in (0.0, -0.0, 1e-300, 1e300, 5e-324, 3.0, -math.inf):
            h.record(mul, e, s)
            h.record(truediv, e, s)
        h.record(neg, e)

    def vector_reductions(h: Hasher) -> None:
        for n in VECTOR_SIZES:
            v, w = vector(n, n + 3000), vector(n, n + 4000)
            for method in (v.norm, v.sum, v.mean, v.normalized, v.max, v.min):
                h.record(method)
            h.record(v.dot, w)
        e = special_vector()
        for method in (e.sum, e.max, e.min, e.norm):
            h.record(method)
        h.record(e.dot, e)
        h.record(vm.Vector(5, 1e-20).normalized)
        h.record(vm.Vector([1e-160, 1e-160]).norm)
        h.record(vm.Vector([3e-320, 4e-320]).dot, vm.Vector(2, 0.5))
        # A NaN or a negative zero in each position of inputs of lane sizes.
        for n in (5, 16, 33, 65):
            for at in range(0, n, 3):
                z = vm.Vector(n, 0.0)
                z[at] = -0.0
                q = vector(n, at)
                q[at] = math.nan
                for method in (z.max, z.min, q.max, q.min):
                    h.record(method)

    def vector_shapes(h: Hasher) -> None:
        a, b = vector(3, 1), vector(3, 2)
        h.record(a.cross, b)
        h.record(vm.Vector([1e308, 1e-308, 1.0]).cross, vm.Vector([2.0, 1e308, 5e-324]))
        h.record(a.cross, vm.Vector(4))
        for n in VECTOR_SIZES:
            v = vector(n, n + 6000)
            h.record(v.apply, lambda x: x * x - 0.5 * x + 1.0 / 7.0)
            h.record(v.as_column)
            h.record(v.as_row)
        h.record(vm.Vector(3).__getitem__, 3)
        h.record(vm.Vector(0).mean)
        h.record(vm.Vector(0).max)

    def matrix_elementwise(h: Hasher) -> None:
        for r, c in [(0, 0), (1, 1), (3, 3), (2, 5), (7, 9), (16, 16), (33, 17), (100, 3), (64, 130)]:
            a, b = matrix(r, c, r * 100 + c), matrix(r, c, r * 100 + c + 7)
            for op, rhs in ((add, b), (sub, b), (mul, 2.5), (truediv, 7.0), (truediv, 0.0)):
                h.record(op, a, rhs)
            h.record(mul, 0.3, a)
            h.record(neg, a)
            h.record(a.T)
            h.record(a.apply, lambda x: 1.0 / (1.0 + x * x))
            h.record(add, a, vm.Matrix(r + 1, c))
        h.record(vm.Matrix.zeros, 3, 4)
        h.record(vm.Matrix.ones, 4, 3)
        h.record(vm.Matrix.eye, 5)

    def matrix_reductions(h: Hasher) -> None:
        for r, c in [(1, 1), (3, 3), (2, 5), (7, 9), (16, 16), (33, 17), (100, 3)]:
            a = matrix(r, c, r * 31 + c)
            for method in (a.sum, a.norm_frobenius, a.max, a.min):
                h.record(method)
            h.record(a.row, r - 1)
            h.record(a.col, c - 1)
            h.record(a.row, r)
        m = special_matrix()
        for method in (m.sum, m.norm_frobenius, m.max, m.min, vm.Matrix(0, 0).max):
            h.record(method)

    def text_forms(h: Hasher) -> None:
        values = [special_vector(), vector(17, 42), vm.Vector(0), special_matrix(), matrix(4, 5, 9), vm.Matrix(0, 3)]
        for value in values:
            h.add(repr(value))
            h.add(str(value))

    def products(shapes: list[tuple[int, int, int]]) -> Callable[[Hasher], None]:
        def run(h: Hasher) -> None:
            for p, q, r in shapes:
                h.record(matmul, matrix(p, q, p * 7 + q), matrix(q, r, q * 11 + r))

        return run

    def special_products(h: Hasher) -> None:
        e = special_matrix()
        h.record(matmul, e, e.T())
        h.record(e.T().matmul, e)
        h.record(matmul, matrix(3, 4, 1), matrix(3, 4, 2))
        h.record(matmul, vm.Matrix(0, 5), vm.Matrix(5, 0))
        h.record(matmul, vm.Matrix(4, 0), vm.Matrix(0, 6))

    def matvec(h: Hasher) -> None:
        for p, q in [(0, 3), (1, 1), (3, 3), (4, 4), (5, 7), (6, 2), (7, 9), (33, 65), (100, 100), (257, 31)]:
            h.record(vm.matvec, matrix(p, q, p + 13 * q), vector(q, q + 77))
        h.record(vm.matvec, special_matrix(), vm.Vector(7, 0.5))
        h.record(vm.matvec, vm.Matrix(2, 3), vm.Vector(4))

    def numpy_round_trips(h: Hasher) -> None:
        import numpy as np

        a = uniform(12 * 10, 5).reshape(12, 10)
        for array in (a, a.T, a[::2, ::3], a[::-1], np.asfortranarray(a), a.astype(np.float32)):
            h.record(vm.Matrix(array).numpy)
        x = uniform(101, 6)
        for array in (x, x[::3], x[::-2], x.astype(np.float32), np.array(SPECIAL)):
            h.record(vm.Vector(array).numpy)

    yield Case("dense.vector.arithmetic", vector_arithmetic)
    yield Case("dense.vector.reductions", vector_reductions)
    yield Case("dense.vector.shapes", vector_shapes)
    yield Case("dense.matrix.elementwise", matrix_elementwise)
    yield Case("dense.matrix.reductions", matrix_reductions)
    yield Case("dense.text_forms", text_forms)
    for group, shapes in PRODUCTS.items():
        yield Case(f"dense.matmul.{group}", products(shapes))
    yield Case("dense.matmul.special", special_products)
    yield Case("dense.matvec", matvec)
    yield Case("dense.numpy_round_trips", numpy_round_trips)


def _linalg_cases() -> Iterable[Case]:
    def factorisations(h: Hasher, a: vm.Matrix, b: vm.Vector, inverse: bool = True) -> None:
        for function in (linalg.lu, linalg.det) + ((linalg.inv,) if inverse else ()):
            h.record(function, a)
        h.record(linalg.solve, a, b)
        h.record(linalg.gauss_jordan, a, b)

    def square(sizes: Sequence[int]) -> Callable[[Hasher], None]:
        def run(h: Hasher) -> None:
            for n in sizes:
                factorisations(h, well_posed(n, n * 17), vector(n, n * 19))

        return run

    def large(h: Hasher) -> None:
        factorisations(h, well_posed(600, 5), vector(600, 6), inverse=False)
        factorisations(h, well_posed(257, 9), vector(257, 10))
        factorisations(h, well_posed(400, 7), vector(400, 8))

    def wide(h: Hasher) -> None:
        # LU's widest panels (256 columns) from n = 1536, the inverse's wide
        # strips from n = 768.
        h.record(linalg.lu, well_posed(1536, 11))
        h.record(linalg.inv, well_posed(768, 12))

    def least_squares(h: Hasher) -> None:
        for m, n in [(1, 1), (5, 3), (20, 7), (60, 49), (150, 33), (1200, 200), (3, 5)]:
            h.record(linalg.lstsq, matrix(m, n, m * 3 + n), vector(m, m + n))

    def hilbert(h: Hasher) -> None:
        for n in (4, 8, 10, 12, 13):
            a = vm.Matrix([[1.0 / (i + j + 1) for j in range(n)] for i in range(n)])
            b = vm.Vector(n, 1.0)
            factorisations(h, a, b)
            h.record(linalg.lstsq, a, b)

    def singular(h: Hasher) -> None:
        import numpy as np

        for n in (2, 5, 49, 97):
            duplicate = well_posed(n, n).numpy()
            duplicate[n - 1] = duplicate[0]
            zero_column = well_posed(n, n + 1).numpy()
            zero_column[:, n // 2] = 0.0
            tiny = np.eye(n)
            tiny[n - 1, n - 1] = 9e-16 if n % 2 == 0 else 1.1e-15  # either side of the pivot threshold
            for a in (duplicate, zero_column, tiny):
                factorisations(h, vm.Matrix(a), vm.Vector(n, 1.0))
        h.record(linalg.det, vm.Matrix(2, 3))
        h.record(linalg.lstsq, vm.Matrix(4, 2, 1.0), vm.Vector(4, 1.0))
        h.record(linalg.det, vm.Matrix(3, 3, [1e300, 1e300, 0, 0, 1e300, 1e300, 1e300, 0, 1e300]))
        h.record(linalg.solve, vm.Matrix(2, 2, [math.nan, 1, 1, 1]), vm.Vector(2, 1.0))

    def norms(h: Hasher) -> None:
        for n in VECTOR_SIZES:
            h.record(linalg.norm, vector(n, n + 9000))
        h.record(linalg.norm, special_vector())
        for r, c in [(0, 0), (1, 1), (7, 9), (100, 3)]:
            h.record(linalg.norm_frobenius, matrix(r, c, r + c))
        h.record(linalg.norm_frobenius, special_matrix())

    for group, sizes in SQUARE_SIZES.items():
        yield Case(f"linalg.square.{group}", square(sizes))
    yield Case("linalg.square.large", large)
    yield Case("linalg.wide", wide, large=True)
    yield Case("linalg.lstsq", least_squares)
    yield Case("linalg.hilbert", hilbert)
    yield Case("linalg.singular", singular)
    yield Case("linalg.norms", norms)


def _ode_cases() -> Iterable[Case]:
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


def _optim_cases() -> Iterable[Case]:
    def numerical_grad(h: Hasher) -> None:
        for n in (1, 2, 5, 10):
            x = vector(n, n)
            h.record(optim.numerical_grad, rosenbrock, x)
            h.record(optim.numerical_grad, bowl, x, 1e-4)

    def gradient_descent(h: Hasher) -> None:
        gd = options(optim.GDOptions, lr=0.1, tol=1e-10, max_iter=5000)
        h.record(optim.gradient_descent, bowl, bowl_grad, vm.Vector(6, 1.0), gd)
        h.record(optim.gradient_descent, rosenbrock, rosenbrock_grad, vm.Vector([-1.2, 1.0]))

    def adam(h: Hasher) -> None:
        # Long runs: a bias-correction power for every iteration.
        long_run = options(optim.AdamOptions, lr=0.01, tol=1e-12, max_iter=20000)
        h.record(optim.adam, rosenbrock, rosenbrock_grad, vm.Vector([-1.2, 1.0]), long_run)
        fields = {"lr": 0.05, "beta1": 0.8, "beta2": 0.9999, "tol": 1e-9, "max_iter": 20000}
        h.record(optim.adam, bowl, bowl_grad, vm.Vector(5, 2.0), options(optim.AdamOptions, **fields))
        h.record(optim.adam, bowl, bowl_grad, vm.Vector(3, 1.0))

    def newton(h: Hasher) -> None:
        h.record(optim.newton, rosenbrock, vm.Vector([-1.2, 1.0]))
        h.record(optim.newton, bowl, vm.Vector(7, 1.0))
        h.record(optim.newton, lambda x: x[0] + x[1], vm.Vector(2, 1.0), options(optim.NewtonOptions, lambda_=0.0))

    def bfgs(h: Hasher) -> None:
        precise = options(optim.BFGSOptions, tol=1e-10, max_iter=1000)
        h.record(optim.bfgs, rosenbrock, rosenbrock_grad, vm.Vector([-1.2, 1.0]), precise)
        h.record(optim.bfgs, rosenbrock, rosenbrock_grad, vector(10, 3))
        h.record(optim.bfgs, bowl, bowl_grad, vm.Vector(20, 1.0), options(optim.BFGSOptions, tol=1e-12, max_iter=500))

    yield Case("optim.numerical_grad", numerical_grad)
    yield Case("optim.gradient_descent", gradient_descent)
    yield Case("optim.adam", adam)
    yield Case("optim.newton", newton)
    yield Case("optim.bfgs", bfgs)


def battery(large: bool = True) -> list[Case]:
    """Every case, area by area; without the large ones unless large."""
    cases = [*_dense_cases(), *_linalg_cases(), *_ode_cases(), *_optim_cases()]
    return [case for case in cases if large or not case.large]


def run_battery(large: bool = True) -> dict[str, str]:
    """{case name: hash} of the battery, run in this process."""
    hashes = {}
    for case in battery(large):
        h = Hasher()
        case.run(h)
        hashes[case.name] = h.hexdigest()
    return hashes


# ---------------------------------------------------------------------- the reference file

_REFERENCE_HEADER = """\
# The self-check's reference results: one line per case, its name and the hash
# of its results. Written by tools/selfcheck_reference.py from the battery in
# velmora/_selfcheck.py; do not edit. Regenerate only for an intended change of
# results, which changes the C++ digest's tests/digest/golden.txt too.
"""


def format_reference(hashes: dict[str, str]) -> str:
    return _REFERENCE_HEADER + "".join(f"{name} {value}\n" for name, value in hashes.items())


def read_reference(path: str | os.PathLike[str] | None = None) -> dict[str, str]:
    """{case name: hash} from a reference file (the one shipped with the package by default)."""
    hashes = {}
    text = Path(REFERENCE if path is None else path).read_text(encoding="utf-8")
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 2 and not line.startswith("#"):
            hashes[fields[0]] = fields[1]
    return hashes


# ---------------------------------------------------------------------- runs


@dataclass
class Run:
    """One process's run of the battery: the settings asked for and what it reported."""

    isa: str | None  # VELMORA_ISA for a child process; None: this process as it is
    threads: int | None  # VELMORA_NUM_THREADS for a child process
    kernel_path: str = ""
    num_threads: int = 0
    hashes: dict[str, str] = field(default_factory=dict)
    error: str = ""  # why the run gave no results

    @property
    def label(self) -> str:
        where = "this process" if self.isa is None else "child"
        threads = f"{self.num_threads} thread{'s' if self.num_threads != 1 else ''}"
        return f"{self.kernel_path or self.isa}, {threads} ({where})"


def _child_environment(isa: str, threads: int) -> dict[str, str]:
    """The environment of a child that imports this very velmora and _Velmora."""
    env = dict(os.environ)
    # A child of the same interpreter finds an installed copy by itself; a
    # development tree's directories go first on its path.
    installed = {str(Path(p).resolve()) for p in site.getsitepackages() + [site.getusersitepackages()]}
    here = [str(Path(__file__).resolve().parents[1]), str(Path(vm.__file__).resolve().parent)]
    inherited = [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    path = os.pathsep.join(dict.fromkeys([p for p in here if p not in installed] + inherited))
    if path:
        env["PYTHONPATH"] = path
    env["VELMORA_ISA"] = isa
    env["VELMORA_NUM_THREADS"] = str(threads)
    return env


def _run_here(large: bool) -> Run:
    from velmora import _native

    run = Run(None, None)
    run.hashes = run_battery(large)
    config = _native.configuration()
    run.kernel_path, run.num_threads = config["kernels"]["path"], config["threads"]["num_threads"]
    return run


def _run_child(isa: str, threads: int, large: bool) -> Run:
    run = Run(isa, threads)
    code = f"from velmora._selfcheck import child_main; child_main(large={large})"
    proc = subprocess.run(
        [sys.executable, "-c", code],
        env=_child_environment(isa, threads),
        capture_output=True,
        text=True,
        check=False,
    )
    if proc.returncode != 0:
        last = proc.stderr.strip().splitlines()[-1:] or [f"exit status {proc.returncode}"]
        run.error = f"the child process failed: {last[0]}"
        return run
    result = json.loads(proc.stdout)
    run.kernel_path, run.num_threads, run.hashes = result["kernel_path"], result["num_threads"], result["hashes"]
    if (run.kernel_path, run.num_threads) != (isa, threads):
        run.error = f"asked for {isa} at {threads} threads, the child ran {run.kernel_path} at {run.num_threads}"
    return run


def child_main(large: bool) -> None:
    """A child's side: run the battery and print the results as JSON."""
    run = _run_here(large)
    json.dump({"kernel_path": run.kernel_path, "num_threads": run.num_threads, "hashes": run.hashes}, sys.stdout)


def supported_paths() -> list[str]:
    from velmora import _native

    paths: list[str] = _native.configuration()["kernels"]["paths_supported"]
    return paths


def collect(
    paths: Sequence[str] | None = None, threads: Sequence[int] = DEFAULT_THREADS, large: bool = False
) -> list[Run]:
    """The battery run in this process, then in a child per path and thread count."""
    supported = supported_paths()
    paths = supported if paths is None else list(paths)
    for path in paths:
        if path not in supported:
            raise ValueError(f"kernel path {path!r} is not one this processor runs (it runs {', '.join(supported)})")
    for count in threads:
        if isinstance(count, bool) or not isinstance(count, int) or count < 1:
            raise ValueError(f"thread counts must be positive ints, not {count!r}")
    return [_run_here(large)] + [_run_child(path, count, large) for path in paths for count in threads]


# ---------------------------------------------------------------------- the report


def describe(runs: Sequence[Run]) -> str:
    """'this process: avx512, 2 threads; child processes: baseline, avx2 at 1 and 3 threads'."""
    here = [f"this process: {run.kernel_path}, {_plural(run.num_threads, 'thread')}" for run in runs if run.isa is None]
    paths = list(dict.fromkeys(run.isa for run in runs if run.isa is not None))
    counts = list(dict.fromkeys(str(run.threads) for run in runs if run.isa is not None))
    if paths:
        joined = ", ".join(counts[:-1]) + " and " + counts[-1] if len(counts) > 1 else counts[0]
        here.append(f"child processes: {', '.join(paths)} at {joined} thread{'' if counts == ['1'] else 's'}")
    return "; ".join(here)


def _plural(n: int, word: str) -> str:
    return f"{n} {word}{'' if n == 1 else 's'}"


def compare(runs: Sequence[Run], reference: dict[str, str], out: TextIO, large: bool = False) -> bool:
    """Prints one line per area, the cases that differ and the verdict; True on a full match."""
    names = [case.name for case in battery(large)]
    unknown = sorted(set(reference) - {case.name for case in battery()})
    complete = [run for run in runs if not run.error]
    differ: dict[str, list[str]] = {area: [] for area in AREAS}
    for name in names:
        area = name.partition(".")[0]
        expected = reference.get(name)
        for run in complete:
            got = run.hashes.get(name)
            if expected is None:
                differ[area].append(f"{name}: not in the reference ({run.label}: {got})")
                break
            if got != expected:
                differ[area].append(f"{name} on {run.label}: {got}, reference {expected}")
    count = {area: sum(1 for name in names if name.startswith(area + ".")) for area in AREAS}
    width = max(len(area) for area in AREAS)
    for area in AREAS:
        runs_text = f"{count[area]:>2} case{'' if count[area] == 1 else 's'} x {_plural(len(complete), 'run')}"
        n = len(differ[area])
        verdict = "all match" if n == 0 else f"{_plural(n, 'result')} differ{'s' if n == 1 else ''}"
        out.write(f"{area + ':':<{width + 1}} {runs_text}: {verdict}\n")
        for line in differ[area]:
            out.write(f"  DIFFERS {line}\n")
    for name in unknown:
        out.write(f"  DIFFERS {name}: in the reference, not in the battery\n")
    for run in runs:
        if run.error:
            out.write(f"  FAILED {run.isa} at {run.threads} threads: {run.error}\n")
    ok = not unknown and all(not lines for lines in differ.values()) and len(complete) == len(runs)
    out.write(f"this machine reproduces the reference results: {'yes' if ok else 'no'}\n")
    return ok


def selfcheck(
    paths: Sequence[str] | None = None,
    threads: Sequence[int] = DEFAULT_THREADS,
    *,
    large: bool = False,
    reference: str | os.PathLike[str] | None = None,
    file: TextIO | None = None,
) -> bool:
    """Checks that this machine gives Velmora's reference results, bit for bit.

    Runs a fixed battery of calls through every area (vectors and matrices,
    ``linalg``, ``ode``, ``optim``) at sizes on both sides of every blocking
    edge of the kernels and with special values (signed zeros, subnormals,
    infinities, NaN): once in this process as it is, and once in a child
    process for each kernel path this processor has (``VELMORA_ISA``) at each
    thread count (``VELMORA_NUM_THREADS``). Each case's results are hashed bit
    for bit and compared with the reference hashes shipped with Velmora. It
    prints one line per area, every case that differs, and the verdict "this
    machine reproduces the reference results: yes" (or "no"). It takes about
    half a minute; ``python -m velmora.selfcheck`` runs the same check.

    Parameters
    ----------
    paths : sequence of str, optional
        The kernel paths to run in child processes ("baseline", "avx2",
        "avx512"); by default every path this processor supports. An empty
        sequence runs the battery in this process only.
    threads : sequence of int, optional
        The thread counts of the child processes, by default 1 and 3.
    large : bool, optional
        Also run the large cases, which cross the edges that only large
        matrices reach (LU's widest panels from n = 1536, the inverse's wide
        strips from n = 768); they take about a minute more.
    reference : path, optional
        A reference file other than the one shipped with Velmora.
    file : text stream, optional
        Where the report goes, by default sys.stdout.

    Returns
    -------
    bool
        True when every case of every run matches the reference.

    Raises
    ------
    ValueError
        If a path is not one this processor runs, or a thread count is not a
        positive int.
    """
    out = sys.stdout if file is None else file
    from velmora import _native

    expected = read_reference(reference)
    source = "the shipped reference" if reference is None else os.fspath(reference)
    cases = len(battery(large))
    out.write(f"Velmora {_native.version()} self-check against {source} ({_plural(cases, 'case')})\n")
    runs = collect(paths, threads, large)
    out.write(f"runs: {describe(runs)}\n")
    return compare(runs, expected, out, large)


def main(argv: Sequence[str] | None = None) -> int:
    """``python -m velmora.selfcheck``: exit status 0 only on a full match."""
    parser = argparse.ArgumentParser(
        prog="python -m velmora.selfcheck",
        description="Check that this machine gives Velmora's reference results, bit for bit.",
    )
    parser.add_argument("--isa", help="comma-separated kernel paths (default: every path this processor supports)")
    parser.add_argument("--threads", default="1,3", help="comma-separated thread counts (default: 1,3)")
    parser.add_argument("--large", action="store_true", help="also run the large cases (about a minute more)")
    parser.add_argument("--reference", help="a reference file other than the shipped one")
    args = parser.parse_args(argv)
    paths = None if args.isa is None else [p for p in args.isa.split(",") if p]
    try:
        threads = [int(t) for t in args.threads.split(",") if t]
        return 0 if selfcheck(paths, threads, large=args.large, reference=args.reference) else 1
    except ValueError as error:
        parser.error(str(error))
