"""Arguments and MPFR references for velmora.math's tests and tools/check_math.py.

Each function's arguments come from one seeded generator: doubles spread over
every binary exponent of its domain (both signs where the function takes
them, subnormals included), the hard regions (near overflow and underflow,
near 1 for the logarithms, near 0 for expm1 and log1p, runs of consecutive
doubles at each threshold), and the hard-to-round cases found with MPFR
(HARD_CASES). The reference is MPFR through gmpy2 at 53 bits with the double
exponent range and subnormals, which is the correctly rounded double.
"""

import operator

import numpy as np

#: Biased exponent ranges and signs of each function's interesting domain:
#: (lowest biased exponent, highest, which signs).
DOMAINS = {
    "exp": (0, 1032, (1, -1)),  # |x| < 2^10: beyond, the result is 0 or inf
    "exp2": (0, 1033, (1, -1)),
    "expm1": (0, 1032, (1, -1)),
    "log": (0, 2046, (1,)),
    "log2": (0, 2046, (1,)),
    "log10": (0, 2046, (1,)),
    "log1p": (0, 2046, (1,)),
    "sinh": (0, 1032, (1, -1)),
    "cosh": (0, 1032, (1, -1)),
    "tanh": (0, 1030, (1, -1)),
    "cbrt": (0, 2046, (1, -1)),
}

#: Arguments whose results lie closest to a rounding boundary among large
#: MPFR-searched samples (tools/check_math.py --hard), as hexadecimal floats.
HARD_CASES = {
    "exp": [],
    "exp2": [],
    "expm1": [],
    "log": [],
    "log2": [],
    "log10": [],
    "log1p": [],
    "sinh": [],
    "cosh": [],
    "tanh": [],
    "cbrt": [],
}


def from_parts(biased, mantissa, sign):
    """Doubles from biased exponents, 52-bit mantissas and signs (+1 or -1)."""
    bits = (biased.astype(np.uint64) << np.uint64(52)) | mantissa.astype(np.uint64)
    bits |= np.where(sign < 0, np.uint64(1) << np.uint64(63), np.uint64(0)).astype(np.uint64)
    return bits.view(np.float64)


def spread(rng, name, n):
    """n doubles spread evenly over the biased exponents of the function's domain."""
    lo, hi, signs = DOMAINS[name]
    biased = rng.integers(lo, hi + 1, n)
    mantissa = rng.integers(0, 1 << 52, n, dtype=np.uint64)
    sign = rng.choice(np.array(signs), n)
    return from_parts(biased, mantissa, sign)


def runs(points, count):
    """The count doubles on each side of each point, consecutive (same sign as the point)."""
    out = []
    step = np.arange(-count, count + 1, dtype=np.int64)
    for p in points:
        bits = np.array([abs(p)], dtype=np.float64).view(np.int64)[0] + step
        bits = bits[(bits >= 0) & (bits <= 0x7FF0000000000000)]
        out.append(np.copysign(bits.view(np.float64), p))
    return np.concatenate(out)


def near(rng, centre, n, lowest_exponent=-60):
    """n doubles centre + d with |d| = m 2^-e, e spread from 1 to -lowest_exponent, both signs."""
    e = rng.integers(1, -lowest_exponent + 1, n)
    d = rng.uniform(-1.0, 1.0, n) * np.ldexp(1.0, -e)
    return centre + d


def hard_regions(rng, name, n):
    """About n arguments in the function's hard regions."""
    tiny = near(rng, 0.0, n // 4, -1074)
    if name == "exp":
        points = [709.782712893384, -708.3964185322641, -745.1332191019411, -744.4400719213812, 2.0**-54, -(2.0**-54)]
        extra = [rng.uniform(-746, 710, n // 4), tiny]
    elif name == "exp2":
        points = [1024.0, -1022.0, -1074.0, -1075.0, 2.0**-54, -(2.0**-54), 1.0, -1.0, 0.5]
        ints = rng.integers(-1080, 1030, n // 8).astype(np.float64)
        extra = [ints, ints + np.ldexp(rng.uniform(-1, 1, n // 8), -rng.integers(1, 60, n // 8)), tiny]
    elif name == "expm1":
        points = [709.782712893384, -40.0, -37.5, 2.0**-54, -(2.0**-54), 2.0**-10, -(2.0**-10), 1.0]
        extra = [near(rng, 0.0, n // 4, -60), rng.uniform(-42, 710, n // 8), tiny]
    elif name == "log1p":
        points = [-1.0 + 2.0**-53, 2.0**-54, -(2.0**-54), 2.0**-53, 1.0, 2.0**53]
        extra = [near(rng, 0.0, n // 4, -60), -1.0 + np.abs(near(rng, 0.0, n // 8, -53)), tiny]
    elif name in ("sinh", "cosh"):
        points = [710.4758600739439, -710.4758600739439, 1.0, -1.0, 2.0**-26, -(2.0**-26)]
        extra = [rng.uniform(-711, 711, n // 4), near(rng, 0.0, n // 4, -60), tiny]
    elif name == "tanh":
        points = [19.06, 22.0, -22.0, 2.0**-27, -(2.0**-27), 0.5]
        extra = [rng.uniform(-23, 23, n // 4), near(rng, 0.0, n // 4, -60), tiny]
    elif name == "cbrt":
        cubes = rng.uniform(1.0, 2.0, n // 4) * np.ldexp(1.0, rng.integers(-350, 340, n // 4))
        cubes = np.floor(cubes * 2.0**17) / 2.0**17  # 18-bit roots: their cubes are exact doubles
        points = [1.0, 8.0, 2.0**-1074, 1.7976931348623157e308]
        extra = [cubes**3, np.nextafter(cubes**3, 0.0), -(cubes**3), tiny]
    else:  # the logarithms
        points = [1.0, 2.0, 0.5, 10.0, 2.0**-1022, 5e-324, 1.7976931348623157e308]
        extra = [near(rng, 1.0, n // 2, -53), np.abs(tiny)]
    values = np.concatenate([runs(points, max(n // (8 * len(points)), 16))] + extra)
    return values


def arguments(name, n, seed=29):
    """The test's arguments for one function: n spread over the domain, about as many in the hard regions, the hard cases."""
    rng = np.random.default_rng([seed, sum(map(ord, name))])
    hard = np.array([float.fromhex(h) for h in HARD_CASES.get(name, [])], dtype=np.float64)
    return np.concatenate([spread(rng, name, n), hard_regions(rng, name, n // 4), hard])


def mpfr_context():
    """gmpy2's context for correctly rounded doubles (precision 53, the double exponent range, subnormals)."""
    import gmpy2

    return gmpy2.context(precision=53, emin=-1073, emax=1024, subnormalize=True, round=gmpy2.RoundToNearest)


def reference(name, x):
    """MPFR's correctly rounded f(x) for each element of x, as a float64 array."""
    import gmpy2

    with gmpy2.context(mpfr_context()):
        f = getattr(gmpy2, name)
        return np.array([float(f(gmpy2.mpfr(v))) for v in x.tolist()], dtype=np.float64)


def reference2(name, x, y):
    """MPFR's correctly rounded f(x, y) element by element."""
    import gmpy2

    with gmpy2.context(mpfr_context()):
        f = operator.pow if name == "pow" else getattr(gmpy2, name)
        return np.array(
            [float(f(gmpy2.mpfr(a), gmpy2.mpfr(b))) for a, b in zip(x.tolist(), y.tolist(), strict=True)],
            dtype=np.float64,
        )


def mismatches(x, got, want, limit=5):
    """The first few arguments where got and want differ in their bits (any NaN equals any NaN)."""
    g = got.view(np.uint64)
    w = want.view(np.uint64)
    bad = (g != w) & ~(np.isnan(got) & np.isnan(want))
    idx = np.flatnonzero(bad)
    return int(idx.size), [(float(x[i]).hex(), float(got[i]).hex(), float(want[i]).hex()) for i in idx[:limit]]
