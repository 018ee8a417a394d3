"""Spectral cases: eigh and svd (and their value-only forms) at n = 200, 1000
and 2000 against both NumPy's and SciPy's LAPACK, each row its own peer, so
that a target met on both rows is met against the faster of the two."""

from __future__ import annotations

import numpy as np
import scipy.linalg
from harness import Case

import velmora as vm

SIZES = (200, 1000, 2000)
QUICK_SIZES = (200,)


def _symmetric(n: int) -> np.ndarray:
    a = np.random.default_rng(n + 27).standard_normal((n, n))
    return a + a.T


def _general(n: int) -> np.ndarray:
    return np.random.default_rng(n + 72).standard_normal((n, n))


def _value_notes(ours, theirs) -> str:
    return f"max abs difference of the values from the peer {np.max(np.abs(ours - theirs)):.1e}"


def _cases(n: int) -> list[Case]:
    S, G = _symmetric(n), _general(n)
    MS, MG = vm.Matrix(S), vm.Matrix(G)
    la = vm.linalg
    group = f"spectral n = {n}"
    # One thread against one thread at n = 1000, and every thread against
    # OpenBLAS's default threads at n = 2000: within 2 x.
    target = "<= 2.0" if n == 1000 else None
    threads_target = "<= 2.0" if n == 2000 else None
    eigh_notes = lambda: _value_notes(la.eigh(MS)[0].numpy(), np.linalg.eigvalsh(S))  # noqa: E731
    svd_notes = lambda: _value_notes(la.svd(MG)[1].numpy(), np.linalg.svd(G, compute_uv=False))  # noqa: E731
    return [
        Case(
            group,
            "eigh",
            lambda: la.eigh(MS),
            lambda: np.linalg.eigh(S),
            "NumPy linalg.eigh (LAPACK syevd)",
            target,
            eigh_notes,
            threads_target,
        ),
        Case(
            group,
            "eigh",
            lambda: la.eigh(MS),
            lambda: scipy.linalg.eigh(S),
            "SciPy linalg.eigh (LAPACK syevr)",
            target,
            eigh_notes,
            threads_target,
        ),
        Case(
            group,
            "eigvalsh",
            lambda: la.eigvalsh(MS),
            lambda: np.linalg.eigvalsh(S),
            "NumPy linalg.eigvalsh (LAPACK syevd)",
            None,
            None,
            None,
        ),
        Case(
            group,
            "svd",
            lambda: la.svd(MG),
            lambda: np.linalg.svd(G, full_matrices=False),
            "NumPy linalg.svd (LAPACK gesdd)",
            target,
            svd_notes,
            threads_target,
        ),
        Case(
            group,
            "svd",
            lambda: la.svd(MG),
            lambda: scipy.linalg.svd(G, full_matrices=False),
            "SciPy linalg.svd (LAPACK gesdd)",
            target,
            svd_notes,
            threads_target,
        ),
        Case(
            group,
            "svdvals",
            lambda: la.svdvals(MG),
            lambda: np.linalg.svd(G, compute_uv=False),
            "NumPy linalg.svd, compute_uv=False (LAPACK gesdd)",
            None,
            None,
            None,
        ),
    ]


def cases(quick: bool) -> list[Case]:
    out = []
    for n in QUICK_SIZES if quick else SIZES:
        out += _cases(n)
    return out
