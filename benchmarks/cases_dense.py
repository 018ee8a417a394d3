"""Dense cases: elementwise work and reductions, tiny objects, NumPy
conversions, the matrix product and Vector.apply."""

from __future__ import annotations

import numpy as np
from harness import Case

import velmora as vm

BIG = 10**6
APPLY_SIZE = 10**5
MATMUL_SIZES = (64, 256, 512, 1024, 2000)
QUICK_MATMUL_SIZES = (64, 256, 512)


def _big_cases() -> list[Case]:
    rng = np.random.default_rng(1)
    a, b = rng.standard_normal(BIG), rng.standard_normal(BIG)
    v, w = vm.Vector(a), vm.Vector(b)
    group, target = "10^6 elements", "<= 1.2"
    pairs = [
        ("add", lambda: v + w, lambda: a + b, "a + b"),
        ("sub", lambda: v - w, lambda: a - b, "a - b"),
        ("scale", lambda: v * 2.5, lambda: a * 2.5, "a * 2.5"),
        ("divide", lambda: v / 3.0, lambda: a / 3.0, "a / 3.0"),
        ("dot", lambda: v.dot(w), lambda: a @ b, "a @ b"),
        ("sum", lambda: v.sum(), lambda: a.sum(), "a.sum()"),
        ("norm", lambda: v.norm(), lambda: np.linalg.norm(a), "np.linalg.norm(a)"),
        ("max", lambda: v.max(), lambda: a.max(), "a.max()"),
    ]
    return [Case(group, name, fv, fp, f"NumPy {peer}", target) for name, fv, fp, peer in pairs]


def _tiny_cases() -> list[Case]:
    a, b = np.array([1.0, 2.0, 3.0]), np.array([0.5, -1.5, 2.0])
    A = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 10.0]])
    B = A.T.copy()
    v, w, M, N = vm.Vector(a), vm.Vector(b), vm.Matrix(A), vm.Matrix(B)
    group, target = "tiny (3, 3x3)", "<= 0.5"
    return [
        Case(group, "3-vector add", lambda: v + w, lambda: a + b, "NumPy a + b", target),
        Case(group, "3-vector dot", lambda: v.dot(w), lambda: a.dot(b), "NumPy a.dot(b)", target),
        Case(group, "3x3 product", lambda: M @ N, lambda: A @ B, "NumPy A @ B", target),
        Case(group, "3x3 matvec", lambda: vm.matvec(M, v), lambda: A @ a, "NumPy A @ a", target),
    ]


def _conversion_cases() -> list[Case]:
    rng = np.random.default_rng(2)
    a = rng.standard_normal(BIG)
    A = rng.standard_normal((1000, 1000))
    v, M = vm.Vector(a), vm.Matrix(A)
    a_strided, A_transposed = a[::2], A.T
    group, target = "NumPy conversion", "<= 1.3"
    return [
        Case(group, "Vector(array), 10^6", lambda: vm.Vector(a), lambda: a.copy(), "NumPy a.copy()", target),
        Case(group, "Vector.numpy(), 10^6", lambda: v.numpy(), lambda: a.copy(), "NumPy a.copy()", target),
        Case(group, "Matrix(array), 1000x1000", lambda: vm.Matrix(A), lambda: A.copy(), "NumPy A.copy()", target),
        Case(group, "Matrix.numpy(), 1000x1000", lambda: M.numpy(), lambda: A.copy(), "NumPy A.copy()", target),
        Case(
            group,
            "Vector(a[::2]), 5x10^5",
            lambda: vm.Vector(a_strided),
            lambda: a_strided.copy(),
            "NumPy a[::2].copy()",
        ),
        Case(
            group,
            "Matrix(A.T), 1000x1000",
            lambda: vm.Matrix(A_transposed),
            lambda: A_transposed.copy(),
            "NumPy A.T.copy()",
        ),
    ]


def _matmul_cases(quick: bool) -> list[Case]:
    out = []
    for n in QUICK_MATMUL_SIZES if quick else MATMUL_SIZES:
        rng = np.random.default_rng(n)
        A, B = rng.standard_normal((n, n)), rng.standard_normal((n, n))
        M, N = vm.Matrix(A), vm.Matrix(B)

        def agreement(M=M, N=N, A=A, B=B) -> str:
            diff = np.max(np.abs((M @ N).numpy() - A @ B))
            return f"max abs difference from NumPy {diff:.1e}"

        target = "<= 2.5" if n >= 512 else None
        # With every thread, the one-thread ratio kept: Velmora's separate
        # multiply and add cost it about 1.7 x a BLAS's fused tiles.
        threads_target = "<= 1.9" if n >= 1024 else None
        out.append(
            Case(
                "matmul",
                f"n = {n}",
                lambda M=M, N=N: M @ N,
                lambda A=A, B=B: A @ B,
                "NumPy A @ B (BLAS)",
                target,
                agreement,
                threads_target,
            )
        )
    return out


def _apply_cases() -> list[Case]:
    xs = np.random.default_rng(3).standard_normal(APPLY_SIZE).tolist()
    v = vm.Vector(xs)

    def f(x):
        return 0.5 * x + 1.0

    return [
        Case(
            "callbacks",
            "Vector.apply, 10^5",
            lambda: v.apply(f),
            lambda: list(map(f, xs)),
            "list(map(f, xs))",
            "<= 1.5",
        )
    ]


def cases(quick: bool) -> list[Case]:
    return _big_cases() + _tiny_cases() + _conversion_cases() + _matmul_cases(quick) + _apply_cases()
