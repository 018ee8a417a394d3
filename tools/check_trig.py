"""Checks velmora's sin, cos, tan, atan and atan2 against MPFR (gmpy2), bit
for bit, on as many arguments as asked: the on-demand check behind the ctest
trig (which checks about 10^5 arguments per function in CI).

The arguments: random doubles over every binary exponent of the domain (both
signs, subnormals included), and for sin, cos and tan a share near multiples
of pi/2 (RN(k pi/2) for random k and its neighbours) and above 2^1000; for
atan2, random pairs with random exponent gaps up to 1100. The results come from
the C++ program trig_eval (built with -DVELMORA_TESTS=ON), so no Python
binding is involved; gmpy2 computes each correctly rounded result at 53 bits
with the double exponent range and subnormals.

    python tools/check_trig.py --count 1000000                 # every function
    python tools/check_trig.py --count 100000000 --jobs 3 sin  # the 10^8 check
    python tools/check_trig.py --binary build/dev/tests/cpp/trig_eval ...

Prints one line per function ("sin: 0 wrong of 1000000") and exits 1 when any
result differs (the first differences are printed).
"""

import argparse
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import gmpy2
import numpy as np

ROOT = Path(__file__).resolve().parent.parent
FUNCTIONS = ("sin", "cos", "tan", "atan", "atan2")
CHUNK = 200_000


def find_binary():
    """trig_eval from $VELMORA_TRIG_EVAL or a build tree of the repository."""
    if os.environ.get("VELMORA_TRIG_EVAL"):
        return Path(os.environ["VELMORA_TRIG_EVAL"])
    found = sorted(ROOT.glob("build/*/tests/cpp/trig_eval"), key=lambda p: p.stat().st_mtime)
    return found[-1] if found else None


def random_doubles(rng, n, lo=-1074, hi=1023):
    """n doubles m 2^e, e uniform in [lo, hi], random significands and signs."""
    e = rng.integers(lo, hi + 1, n)
    m = 1.0 + rng.integers(0, 2**52, n, dtype=np.int64).astype(np.float64) * 2.0**-52
    x = np.ldexp(m, e)
    return np.where(rng.integers(0, 2, n) == 1, -x, x)


def arguments(name, rng, n):
    """n arguments (or (y, x) pairs for atan2) for one chunk of the check."""
    if name == "atan2":
        y = random_doubles(rng, n)
        gap = rng.integers(-1100, 1101, n)
        x = np.ldexp(random_doubles(rng, n, 0, 0), np.clip(np.frexp(y)[1] + gap, -1074, 1023))
        swap = rng.integers(0, 2, n) == 1
        return np.where(swap, x, y), np.where(swap, y, x)
    x = random_doubles(rng, n)
    if name in ("sin", "cos", "tan"):
        k = n // 8
        # Near multiples of pi/2 (RN(k pi/2) and its neighbours), and the largest arguments.
        mult = np.floor(np.ldexp(1.0 + rng.random(k), rng.integers(0, 60, k))) * (np.pi / 2)
        mult = np.nextafter(mult, np.where(rng.integers(0, 2, k) == 1, np.inf, 0.0))
        x[:k] = mult
        x[k : 2 * k] = random_doubles(rng, k, 1000, 1023)
    return (x,)


def to_hex(a):
    return [f"{v:016x}" for v in a.view(np.uint64)]


def reference(name, args):
    """MPFR's correctly rounded results, as float64 bits."""
    with gmpy2.context(precision=53, emin=-1073, emax=1024, subnormalize=True, round=gmpy2.RoundToNearest):
        if name == "atan2":
            out = [gmpy2.atan2(gmpy2.mpfr(float(y)), gmpy2.mpfr(float(x))) for y, x in zip(*args, strict=True)]
        else:
            f = getattr(gmpy2, name)
            out = [f(gmpy2.mpfr(float(x))) for x in args[0]]
    return np.array([float(v) for v in out], dtype=np.float64)


def check_chunk(job):
    """(wrong count, first differences, count) for one chunk."""
    name, seed, n, binary = job
    rng = np.random.default_rng(seed)
    args = arguments(name, rng, n)
    lines = [" ".join(parts) for parts in zip(*(to_hex(a) for a in args), strict=True)]
    run = subprocess.run([binary, name], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    got = np.array([int(h, 16) for h in run.stdout.split()], dtype=np.uint64).view(np.float64)
    want = reference(name, args)
    same = (got.view(np.uint64) == want.view(np.uint64)) | (np.isnan(got) & np.isnan(want))
    bad = np.flatnonzero(~same)
    shown = []
    for i in bad[:5]:
        call = ", ".join(float(a[i]).hex() for a in args)
        shown.append(f"{name}({call}) = {float(got[i]).hex()}, MPFR {float(want[i]).hex()}")
    return len(bad), shown, n


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("functions", nargs="*", metavar="function", help="sin, cos, tan, atan, atan2 (default: all)")
    parser.add_argument("--count", type=int, default=100_000, help="arguments per function (default 10^5)")
    parser.add_argument("--jobs", type=int, default=1, help="processes (default 1)")
    parser.add_argument("--seed", type=int, default=29, help="the first chunk's seed")
    parser.add_argument("--binary", type=Path, default=None, help="trig_eval (default: found in build/)")
    options = parser.parse_args(argv)
    unknown = sorted(set(options.functions) - set(FUNCTIONS))
    if unknown:
        parser.error(f"unknown function {unknown[0]}; choose from {', '.join(FUNCTIONS)}")
    options.functions = options.functions or list(FUNCTIONS)
    binary = options.binary or find_binary()
    if binary is None or not binary.exists():
        print("check_trig: trig_eval not found; build with -DVELMORA_TESTS=ON or pass --binary", file=sys.stderr)
        return 2
    failed = False
    for index, name in enumerate(options.functions):
        jobs = []
        left = options.count
        chunk = 0
        while left > 0:
            n = min(CHUNK, left)
            jobs.append((name, options.seed + 1_000_003 * index + chunk, n, str(binary)))
            left -= n
            chunk += 1
        wrong = done = 0
        shown = []
        with ProcessPoolExecutor(options.jobs) as pool:
            for bad, first, n in pool.map(check_chunk, jobs):
                wrong += bad
                done += n
                shown.extend(first)
        print(f"{name}: {wrong} wrong of {done}", flush=True)
        for line in shown[:10]:
            print("  " + line)
        failed = failed or wrong > 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
