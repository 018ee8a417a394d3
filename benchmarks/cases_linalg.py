"""Linear-algebra cases: LU, solve, determinant and inverse at n = 100, 500,
1000 and 2000, and least squares at 2000 x 50, against NumPy's and SciPy's
LAPACK."""

from __future__ import annotations

import numpy as np
import scipy.linalg
from harness import Case

import velmora as vm

SIZES = (100, 500, 1000, 2000)
QUICK_SIZES = (100, 500)
LSTSQ_SHAPE = (2000, 50)


def _square(n: int) -> np.ndarray:
    """A random matrix that needs row exchanges, scaled by sqrt(e / n) so that
    its determinant stays near 1 in magnitude at every size (with entries of
    variance 1 / n it would fall like e^(-n/2) and underflow at n = 2000)."""
    return np.random.default_rng(n).standard_normal((n, n)) * np.sqrt(np.e / n)


def _max_diff(ours: np.ndarray, theirs: np.ndarray) -> str:
    return f"max abs difference from the peer {np.max(np.abs(ours - theirs)):.1e}"


def _square_cases(n: int) -> list[Case]:
    A = _square(n)
    b = np.random.default_rng(n + 1).standard_normal(n)
    M, v = vm.Matrix(A), vm.Vector(b)
    la = vm.linalg
    target = "<= 3" if n == 500 else None
    # At the default thread counts every operation within 1.3 x LAPACK; at
    # n = 2000, solve and inv within 1.3 x on one thread too.
    threads_target = "<= 1.3" if n >= 1000 else None
    solve_target = "<= 1.3" if n == 2000 else target
    group = f"linalg n = {n}"

    def lu_notes() -> str:
        r = la.lu(M)
        L, U = r.L.numpy(), r.U.numpy()
        lu, _ = scipy.linalg.lu_factor(A)
        return _max_diff(np.tril(L, -1) + U, lu) + " (packed factors)"

    def det_notes() -> str:
        ours, theirs = la.det(M), np.linalg.det(A)
        return f"relative difference from the peer {abs(ours - theirs) / abs(theirs):.1e}"

    return [
        Case(
            group,
            "lu",
            lambda: la.lu(M),
            lambda: scipy.linalg.lu_factor(A),
            "SciPy lu_factor (LAPACK getrf)",
            target,
            lu_notes,
            threads_target,
        ),
        Case(
            group,
            "solve",
            lambda: la.solve(M, v),
            lambda: np.linalg.solve(A, b),
            "NumPy linalg.solve (LAPACK gesv)",
            solve_target,
            lambda: _max_diff(la.solve(M, v).numpy(), np.linalg.solve(A, b)),
            threads_target,
        ),
        Case(
            group,
            "det",
            lambda: la.det(M),
            lambda: np.linalg.det(A),
            "NumPy linalg.det (LAPACK getrf)",
            target,
            det_notes,
            threads_target,
        ),
        Case(
            group,
            "inv",
            lambda: la.inv(M),
            lambda: np.linalg.inv(A),
            "NumPy linalg.inv (LAPACK gesv)",
            solve_target,
            lambda: _max_diff(la.inv(M).numpy(), np.linalg.inv(A)),
            threads_target,
        ),
    ]


def _lstsq_cases() -> list[Case]:
    m, n = LSTSQ_SHAPE
    rng = np.random.default_rng(m + n)
    A, b = rng.standard_normal((m, n)), rng.standard_normal(m)
    M, v = vm.Matrix(A), vm.Vector(b)

    def notes() -> str:
        ours = vm.linalg.lstsq(M, v).numpy()
        return _max_diff(ours, np.linalg.lstsq(A, b, rcond=None)[0]) + " (normal equations vs SVD)"

    return [
        Case(
            "linalg lstsq",
            f"{m} x {n}",
            lambda: vm.linalg.lstsq(M, v),
            lambda: np.linalg.lstsq(A, b, rcond=None),
            "NumPy linalg.lstsq (LAPACK gelsd)",
            None,
            notes,
        )
    ]


def cases(quick: bool) -> list[Case]:
    out = []
    for n in QUICK_SIZES if quick else SIZES:
        out += _square_cases(n)
    return out + _lstsq_cases()
