"""Factorization cases: Cholesky and Householder QR (reduced Q and R) at
n = 1000 and 2000, against NumPy's and SciPy's LAPACK (potrf; geqrf with
orgqr). Each is compared with both peers: a target met against the faster one
is met against both."""

from __future__ import annotations

import numpy as np
import scipy.linalg
from harness import Case

import velmora as vm

SIZES = (1000, 2000)
QUICK_SIZES = (500,)


def _spd(n: int) -> np.ndarray:
    g = np.random.default_rng(n + 7).standard_normal((n, n))
    return g @ g.T + n * np.eye(n)


def _factor_cases(n: int) -> list[Case]:
    la = vm.linalg
    A = _spd(n)
    G = np.random.default_rng(n + 11).standard_normal((n, n))
    M, N = vm.Matrix(A), vm.Matrix(G)
    group = f"factorizations n = {n}"
    # One thread against one thread at n = 1000; every thread against
    # OpenBLAS's default threads at n = 2000.
    chol_target = "<= 1.3" if n == 1000 else None
    qr_target = "<= 1.5" if n == 1000 else None
    chol_threads = "<= 1.3" if n == 2000 else None
    qr_threads = "<= 1.5" if n == 2000 else None

    def chol_notes() -> str:
        diff = np.max(np.abs(la.cholesky(M).numpy() - np.linalg.cholesky(A)))
        return f"max abs difference from the peer {diff:.1e}"

    def qr_notes() -> str:
        Q, R = (x.numpy() for x in la.qr(N))
        residual = np.linalg.norm(G - Q @ R) / (n * np.finfo(float).eps * np.linalg.norm(G))
        return f"residual ratio ||A - QR|| / (n eps ||A||) {residual:.2f}"

    return [
        Case(
            group,
            "cholesky vs NumPy",
            lambda: la.cholesky(M),
            lambda: np.linalg.cholesky(A),
            "NumPy linalg.cholesky (LAPACK potrf)",
            chol_target,
            chol_notes,
            chol_threads,
        ),
        Case(
            group,
            "cholesky vs SciPy",
            lambda: la.cholesky(M),
            lambda: scipy.linalg.cholesky(A, lower=True, check_finite=False),
            "SciPy linalg.cholesky (LAPACK potrf)",
            chol_target,
            None,
            chol_threads,
        ),
        Case(
            group,
            "qr vs NumPy",
            lambda: la.qr(N),
            lambda: np.linalg.qr(G),
            "NumPy linalg.qr (LAPACK geqrf, orgqr)",
            qr_target,
            qr_notes,
            qr_threads,
        ),
        Case(
            group,
            "qr vs SciPy",
            lambda: la.qr(N),
            lambda: scipy.linalg.qr(G, mode="economic", check_finite=False),
            "SciPy linalg.qr (LAPACK geqrf, orgqr)",
            qr_target,
            None,
            qr_threads,
        ),
    ]


def cases(quick: bool) -> list[Case]:
    out = []
    for n in QUICK_SIZES if quick else SIZES:
        out += _factor_cases(n)
    return out
