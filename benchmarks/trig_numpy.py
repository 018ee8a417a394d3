"""NumPy's per-element time for sin, cos, tan, arctan and arctan2 over 10^6
doubles at one thread, on the arguments of benchmarks/trig_bench.cpp, to put
beside its figures (velmora's C++ loop against NumPy's SIMD loops).

    python benchmarks/trig_numpy.py
"""

import time

import numpy as np


def ns_per_element(f, *args, passes=7):
    best = float("inf")
    out = np.empty_like(args[0])
    for _ in range(passes):
        start = time.thread_time_ns()
        f(*args, out=out)
        best = min(best, (time.thread_time_ns() - start) / args[0].size)
    return best


def main():
    rng = np.random.default_rng(7)
    n = 1_000_000
    sets = {
        "x uniform in (-10, 10)": (rng.uniform(-10, 10, n), rng.uniform(-10, 10, n)),
        "x uniform in (-1e6, 1e6)": (rng.uniform(-1e6, 1e6, n), rng.uniform(-1e6, 1e6, n)),
        "|x| = m 2^e, e uniform in 20..1023": (np.ldexp(rng.uniform(1, 2, n), rng.integers(20, 1024, n)), np.ones(n)),
    }
    print(f"{'arguments':36} {'f':8} {'numpy ns':>9}")
    for name, (x, y) in sets.items():
        for label, f, args in [
            ("sin", np.sin, (x,)),
            ("cos", np.cos, (x,)),
            ("tan", np.tan, (x,)),
            ("arctan", np.arctan, (x,)),
            ("arctan2", np.arctan2, (x, y)),
        ]:
            print(f"{name:36} {label:8} {ns_per_element(f, *args):9.2f}")


if __name__ == "__main__":
    main()
