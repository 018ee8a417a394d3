"""The self-check's cases of the dense types: Vector and Matrix arithmetic,
reductions, text forms, the products around every blocking edge, matvec and the
NumPy round trips.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Iterable
from operator import add, matmul, mul, neg, sub, truediv

import numpy as np

import _Velmora as vm
from velmora._selfcheck.battery import Case
from velmora._selfcheck.hashing import Hasher
from velmora._selfcheck.inputs import (
    PRODUCTS,
    SPECIAL,
    VECTOR_SIZES,
    matrix,
    special_matrix,
    special_vector,
    uniform,
    vector,
)


def cases() -> Iterable[Case]:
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
