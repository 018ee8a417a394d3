"""Checks velmora.math against MPFR on many arguments: the on-demand check (10^8 per function).

    python tools/check_math.py --count 100000000              # every function, 10^8 each
    python tools/check_math.py --count 10000000 --functions exp,log --jobs 3
    python tools/check_math.py --hard 20 --count 1000000   # the hardest-to-round arguments found

Arguments come in chunks of 10^6 from tests/math_cases.py (doubles spread over
every binary exponent of the function's domain, plus its hard regions), each
chunk with its own seed; each chunk goes through velmora.math's array form in
one call and through MPFR (gmpy2, correctly rounded at 53 bits with the double
exponent range and subnormals) one by one. Prints one line per function with
the count checked, the count wrong (and the first wrong arguments) and the
time taken; exits 1 if any result differs. Run with PYTHONPATH=<build dir>.
"""

from __future__ import annotations

import argparse
import sys
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

import math_cases  # noqa: E402

CHUNK = 10**6


def hypot_pairs(rng, n):
    """x over every exponent; y from 0 to 40 binades below it, and either sign."""
    import numpy as np

    x = np.ldexp(rng.uniform(-2.0, 2.0, n), rng.integers(-1075, 1024, n))
    with np.errstate(over="ignore"):  # an infinite y is a case too
        return x, x * np.ldexp(rng.uniform(-2.0, 2.0, n), -rng.integers(0, 40, n))


def pow_pairs(rng, n):
    """x over every exponent, y so that x^y spreads over the whole range of results."""
    import numpy as np

    x = np.ldexp(rng.uniform(1.0, 2.0, n), rng.integers(-1074, 1024, n))
    with np.errstate(divide="ignore"):
        y = rng.uniform(-760.0, 720.0, n) / np.log(x)
    return x, np.where(np.isfinite(y), y, 0.5)


#: The two-argument functions and their argument pairs.
BINARY = {"atan2": math_cases.atan2_pairs, "hypot": hypot_pairs, "pow": pow_pairs}


def check_chunk(name: str, seed: int, count: int) -> tuple[int, int, list[tuple[str, str, str]]]:
    """(checked, wrong, first wrong) for one chunk of count arguments."""
    import numpy as np

    from velmora import math as vmath

    rng = np.random.default_rng([seed, sum(map(ord, name))])
    if name in BINARY:
        x, y = BINARY[name](rng, count)
        got = getattr(vmath, name)(x, y)
        wrong, first = math_cases.mismatches(np.stack([x, y], 1).tolist(), got, math_cases.reference2(name, x, y))
        return int(x.size), wrong, first
    hard = math_cases.hard_regions(rng, name, count // 5)[: count // 4]
    x = np.concatenate([math_cases.spread(rng, name, count - hard.size), hard])
    got = getattr(vmath, name)(x)
    wrong, first = math_cases.mismatches(x, got, math_cases.reference(name, x))
    return int(x.size), wrong, first


def hardest(name: str, count: int, keep: int, seed: int, least: float = 0.0) -> list[str]:
    """The keep arguments among count (the chunks' kind, |x| >= least) whose exact f(x) lies closest to a rounding boundary."""
    import gmpy2
    import numpy as np

    rng = np.random.default_rng([seed, sum(map(ord, name))])
    hard = math_cases.hard_regions(rng, name, count // 2)
    near_thresholds = np.concatenate([math_cases.spread(rng, name, count - hard.size), hard])
    f = getattr(gmpy2, name)
    scored = []
    with gmpy2.context(precision=300, emin=-2000000, emax=2000000):
        candidates = near_thresholds[np.isfinite(near_thresholds) & (np.abs(near_thresholds) >= least)]
        for v in np.unique(candidates).tolist():
            exact = f(gmpy2.mpfr(v))
            if not gmpy2.is_finite(exact) or exact == 0:
                continue
            # Distance to the nearest midpoint between doubles, in units of the last place.
            e = max(gmpy2.get_exp(exact) - 53, -1074)
            scaled = abs(exact) * gmpy2.mpfr(2) ** -e
            frac = scaled - gmpy2.floor(scaled)
            if frac == 0:
                continue  # exact: no rounding to decide
            scored.append((float(abs(frac - gmpy2.mpfr(0.5))), v))
    scored.sort()
    return [v.hex() for _, v in scored[:keep]]


def main(argv: list[str]) -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--count", type=int, default=10**8, help="arguments per function (default 10^8)")
    p.add_argument(
        "--functions", default=",".join(sorted([*math_cases.DOMAINS, *BINARY])), help="comma-separated names"
    )
    p.add_argument("--jobs", type=int, default=1, help="worker processes")
    p.add_argument("--seed", type=int, default=1, help="the first chunk's seed; chunk i uses seed + i")
    p.add_argument("--hard", type=int, default=0, help="print the N hardest-to-round arguments among --count")
    args = p.parse_args(argv)
    if args.hard:
        for name in args.functions.split(","):
            # The hardest overall (tiny arguments, mostly), then those away from 0.
            found = hardest(name, args.count, 4, args.seed) + hardest(name, args.count, args.hard, args.seed, 2.0**-30)
            print(f'    "{name}": {found},', flush=True)
        return 0
    failed = False
    for name in args.functions.split(","):
        if name not in math_cases.DOMAINS and name not in BINARY:
            print(f"check_math: no function {name!r} (choose from {', '.join(sorted(math_cases.DOMAINS))})")
            return 2
        start = time.perf_counter()
        sizes = [min(CHUNK, args.count - i) for i in range(0, args.count, CHUNK)]
        checked = wrong = 0
        first: list[tuple[str, str, str]] = []
        with ProcessPoolExecutor(max_workers=args.jobs) as pool:
            futures = [pool.submit(check_chunk, name, args.seed + i, n) for i, n in enumerate(sizes)]
            for future in futures:
                c, w, f = future.result()
                checked += c
                wrong += w
                first += f
        elapsed = time.perf_counter() - start
        print(f"{name}: {checked} checked, {wrong} wrong, {elapsed:.0f} s", flush=True)
        for x, got, want in first[:5]:
            print(f"  {name}({x}) = {got}, MPFR {want}")
        failed = failed or wrong > 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
