"""Throughput of two Python threads that call Velmora at once, each call on
one Velmora thread: the interpreter lock is released while the kernels run,
so two calls should take little more than one. Against the same two calls one
after the other; NumPy's ratio (BLAS on one thread) in the notes."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor

import numpy as np
from harness import Case

import velmora as vm

N = 512
POOL = ThreadPoolExecutor(2)


def _both_at_once(call):
    """Runs call on two Python threads at once; returns when both are done."""
    for future in [POOL.submit(call), POOL.submit(call)]:
        future.result()


def _one_after_the_other(call):
    call()
    call()


def cases(quick: bool) -> list[Case]:
    rng = np.random.default_rng(N)
    A = rng.standard_normal((N, N)) * np.sqrt(np.e / N)
    M = vm.Matrix(A)
    pairs = [
        ("product", lambda: M @ M, lambda: A @ A),
        ("inv", lambda: vm.linalg.inv(M), lambda: np.linalg.inv(A)),
    ]
    out = []
    for name, ours, numpy_call in pairs:

        def notes(numpy_call=numpy_call) -> str:
            """NumPy's ratio, timed as Velmora's column is: medians of
            alternating samples (at once, in a row, at once, ...)."""
            import statistics
            import time

            import threadpoolctl

            samples: dict[str, list[float]] = {"at once": [], "in a row": []}
            runs = {"at once": lambda: _both_at_once(numpy_call), "in a row": lambda: _one_after_the_other(numpy_call)}
            with threadpoolctl.threadpool_limits(limits=1, user_api="blas"):
                for _ in range(15):
                    for kind, run in runs.items():
                        start = time.perf_counter()
                        run()
                        samples[kind].append(time.perf_counter() - start)
            ratio = statistics.median(samples["at once"]) / statistics.median(samples["in a row"])
            return (
                f"two calls at once take {ratio:.2f} x two in a row with NumPy "
                "(BLAS on one thread, medians of 15 alternating samples, timed after)"
            )

        out.append(
            Case(
                "two Python threads",
                f"{name}, n = {N}, two calls at once",
                lambda ours=ours: _both_at_once(ours),
                lambda ours=ours: _one_after_the_other(ours),
                "the same two calls one after the other",
                # At least 1.8 x the throughput of one thread: at most 1 / 1.8.
                "<= 0.56",
                notes,
                threads=False,
            )
        )
    return out
