"""Arguments and MPFR references for velmora.math's tests and tools/check_math.py.

Each function's arguments come from one seeded generator: doubles spread over
every binary exponent of its domain (both signs where the function takes
them, subnormals included), the hard regions (near overflow and underflow,
near 1 for the logarithms, near 0 for expm1 and log1p, runs of consecutive
doubles at each threshold), and the hard-to-round cases found with MPFR
(HARD_CASES). The reference is MPFR through gmpy2 at 53 bits with the double
exponent range and subnormals, which is the correctly rounded double.
"""

import functools
import math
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
    "sin": (0, 2046, (1, -1)),
    "cos": (0, 2046, (1, -1)),
    "tan": (0, 2046, (1, -1)),
    "atan": (0, 2046, (1, -1)),
}

#: Arguments whose exact results lie closest to a rounding boundary (a
#: midpoint between doubles) among 400,000 candidates per function (the spread
#: and the hard regions), found at 300 bits with MPFR by
#: ``tools/check_math.py --hard 12 --count 400000``: the four hardest overall
#: (tiny arguments and the underflow edge, mostly), then the hardest with
#: |x| >= 2^-30. Hexadecimal floats.
HARD_CASES = {
    "exp": [
        "-0x1.0000000000000p-54",
        "-0x1.fffffffffffffp-55",
        "-0x1.0000000000001p-54",
        "-0x1.ffffffffffffep-55",
        "-0x1.74910d52d3052p+9",
        "-0x1.74910d52d3051p+9",
        "-0x1.74910d52d3053p+9",
        "-0x1.74910d52d3050p+9",
        "-0x1.74910d52d3054p+9",
        "-0x1.74910d52d304fp+9",
        "-0x1.74910d52d3055p+9",
        "-0x1.74910d52d304ep+9",
        "-0x1.74910d52d3056p+9",
        "-0x1.74910d52d304dp+9",
        "-0x1.74910d52d3057p+9",
        "-0x1.74910d52d304cp+9",
    ],
    "exp2": [
        "-0x1.0cc0000000000p+10",
        "-0x1.0cc0000000001p+10",
        "-0x1.0cbffffffffffp+10",
        "-0x1.0cc0000000002p+10",
        "-0x1.0cbfffffffffep+10",
        "-0x1.0cc0000000003p+10",
        "-0x1.0cbfffffffffdp+10",
        "-0x1.0cc0000000004p+10",
        "-0x1.0cbfffffffffcp+10",
        "-0x1.0cc0000000005p+10",
        "-0x1.0cbfffffffffbp+10",
        "-0x1.0cc0000000006p+10",
    ],
    "expm1": [
        "0x1.87179687be6d6p-32",
        "-0x1.a886a4a97d54ep-50",
        "-0x1.2b70c47c7f12cp+5",
        "-0x1.edac2575a2218p-30",
        "-0x1.ffffffffffb05p-11",
        "-0x1.0000000000183p-10",
        "-0x1.0000000000984p-10",
        "0x1.0000000000c1bp-10",
        "0x1.000000000041cp-10",
        "0x1.ffffffffff83ap-11",
        "0x1.b90114e18f6c0p-29",
        "-0x1.2fc3f1de29680p-22",
        "0x1.b4eda983b0cdcp-25",
        "0x1.ffffffffff70cp-1",
    ],
    "log": [
        "0x1.ffffffffffffep-1",
        "0x1.0000000000006p+0",
        "0x1.ffffffffffff4p-1",
        "0x1.0000000000014p+0",
        "0x1.fffffffffffd8p-1",
        "0x1.000000000001cp+0",
        "0x1.fffffffffffc8p-1",
        "0x1.0000000000048p+0",
        "0x1.fffffffffff70p-1",
        "0x1.0000000000058p+0",
        "0x1.fffffffffff50p-1",
        "0x1.0000000000068p+0",
    ],
    "log2": [
        "0x1.39ee74a433480p-696",
        "0x1.f67d0cabf6f62p-888",
        "0x1.9c7da974b2999p-490",
        "0x1.b432707939e31p+188",
        "0x1.c42e8e8df9d9ap-1",
        "0x1.79f97fe9f2731p+789",
        "0x1.1bf8d239dbf3ap+0",
        "0x1.fffffffffd3bcp-1",
        "0x1.0000000000dc5p+1",
        "0x1.ffffffffff23bp+0",
        "0x1.ffe03268de3b0p-1",
        "0x1.fffffffd146eap-1",
        "0x1.71ba07924195fp+562",
        "0x1.0000000f324cep+0",
        "0x1.ffffffffff386p+1023",
    ],
    "log10": [
        "0x1.3c35061f0ad3cp+291",
        "0x1.9e5e82d8359abp-478",
        "0x1.4c7baf43d8cd7p-319",
        "0x1.332c5397ab545p+180",
        "0x1.fffffeb650149p-1",
        "0x1.55387a91494cfp+270",
        "0x1.00000102a6acfp+0",
        "0x1.00a8153c19900p+0",
        "0x1.000000f05f892p+0",
        "0x1.595a9f7bfbc4dp+855",
        "0x1.9bd0e00c00e05p+80",
        "0x1.ffffffffff3b5p+0",
        "0x1.d1efb97a311c6p-2",
        "0x1.73e8b095f9196p+57",
    ],
    "log1p": [
        "0x1.0000000000000p-53",
        "0x1.fffffffffffffp-54",
        "0x1.ffffffffffffep-54",
        "0x1.ffffffffffffdp-54",
        "-0x1.ffffc5678b8d0p-1",
        "0x1.f933981e44c2ep+201",
        "0x1.8b7c275e75a02p+1022",
        "0x1.127bd650cb714p+491",
        "-0x1.2e8e37ebf27d8p-17",
        "0x1.ee4aec3e23ddfp+442",
        "0x1.e3df90bd28e4fp+996",
        "0x1.1b3863da4af16p+821",
        "0x1.b28b8f3d1f6adp+82",
        "-0x1.244f44237be40p-30",
        "0x1.24b22d788e0ebp+595",
        "0x1.59f988167d94ap-30",
    ],
    "sinh": [
        "0x1.8f1768560e4f8p+8",
        "-0x1.2ef5193f1eb80p-17",
        "0x1.4fc067eb51cf0p+9",
        "-0x1.1f75e08863388p+7",
        "-0x1.ffffffffffa22p-1",
        "0x1.ffffffffffa22p-1",
        "-0x1.d35f65d440d9ap+8",
        "-0x1.c702c1bd317f8p-11",
        "-0x1.29fe41af85d1cp+9",
        "0x1.86ec6164f7f6cp-16",
        "-0x1.1c76721859f61p+9",
        "-0x1.1dec4328f0506p-9",
    ],
    "cosh": [
        "-0x1.0000000000000p-26",
        "0x1.0000000000000p-26",
        "-0x1.fffffffffffffp-27",
        "0x1.fffffffffffffp-27",
        "-0x1.ffffffffffffep-27",
        "0x1.ffffffffffffep-27",
        "-0x1.0000000000001p-26",
        "0x1.0000000000001p-26",
        "-0x1.ffffffffffffdp-27",
        "0x1.ffffffffffffdp-27",
        "-0x1.ffffffffffffcp-27",
        "0x1.ffffffffffffcp-27",
    ],
    "tanh": [
        "-0x1.196de34fd26e0p+4",
        "-0x1.23c9cfe7d4fd0p+0",
        "0x1.8822871e00590p+3",
        "0x1.0000000000969p-1",
        "-0x1.5df7d19a22801p+3",
        "-0x1.9c7717615b7c2p+3",
        "0x1.6b1d32eb3c180p+0",
        "0x1.7506dd951fda8p-13",
        "-0x1.f164220a299d0p+3",
        "-0x1.250959fd1d780p-26",
        "-0x1.15834d2b943efp+4",
        "-0x1.6050113d4d490p+1",
    ],
    "cbrt": [
        "-0x1.b1c0ff7521cb6p+68",
        "-0x1.aaf61a7286e49p-228",
        "0x1.50a070151979bp+1012",
        "0x1.f53469296a356p+50",
        "-0x1.8273cb67b6385p+260",
        "0x1.a71ab202f47e5p+54",
        "-0x1.3d758364bba3cp+280",
        "-0x1.e86658fcf4ec3p+737",
        "-0x1.20641f9812d90p+28",
        "0x1.b231283953ff4p+398",
        "0x1.fffffffffe93ep+1023",
        "0x1.914cbf70b39b3p+821",
        "-0x1.8d7ae16785c1cp+690",
    ],
    # sin, cos, tan and atan: of 5 million random arguments each, those whose
    # exact value lies closest to a midpoint (2^-20 to 2^-29 of an ulp away),
    # found with MPFR at 160 bits for tests/cpp/test_trig.cpp; both signs are
    # checked.
    "sin": [
        "0x1.e2c371b66e00bp-10",
        "0x1.b1393f3bcb25ap+882",
        "0x1.bd51a65f7e33ep+733",
        "0x1.43f68adf89391p+2",
        "0x1.9071050e252f8p-6",
        "0x1.4c5a5f54e2878p+10",
        "0x1.30c7ee3923d50p-24",
        "0x1.fa58efb7bcd07p+4",
        "0x1.5899b7db8d598p-14",
        "0x1.01e2277e35e40p+372",
        "0x1.fbc06c8f36e4dp+8",
        "0x1.c4e48ede69a1fp-11",
        "0x1.703c885674327p+6",
        "0x1.d095c2b76a517p+3",
        "0x1.a729edc60b678p+0",
        "0x1.04135609b3ebfp+303",
        "0x1.ffd536cf650d3p+498",
        "0x1.aeca34e0c5f47p+669",
        "0x1.e24e145e74b7bp+361",
        "0x1.72f1f15743e76p+770",
        "0x1.b136174213061p+279",
        "0x1.91a31ea358720p+833",
        "0x1.44f8a669e5508p+622",
        "0x1.56ac3b727da4fp+825",
    ],
    "cos": [
        "0x1.04acb3a943471p+3",
        "0x1.349864e695422p-14",
        "0x1.118979fc5ab6fp-18",
        "0x1.a6e77c9121371p-21",
        "0x1.3eff9948bdde3p-22",
        "0x1.985950bc825f5p-12",
        "0x1.53d16f9d7af39p-7",
        "0x1.f7510632afea2p-18",
        "0x1.2dace1ecf8125p-22",
        "0x1.873b45a82223cp+546",
        "0x1.650bcfe8fde04p+11",
        "0x1.647dc619f6ebdp+938",
        "0x1.05da2751f7ce3p-6",
        "0x1.b2a3226069097p+1",
        "0x1.baa86aeae8bacp-19",
        "0x1.2ac9e7b1c9fa6p+904",
        "0x1.081b7c72eb2b5p+187",
        "0x1.741fb3e010c2fp+176",
        "0x1.85873f59f8755p+962",
        "0x1.6141d6f043b1cp+565",
        "0x1.27bfd9b79f0eap+775",
        "0x1.b00e022ccc484p+461",
        "0x1.a1850074cc37cp+357",
        "0x1.16c7e2af5846bp+647",
    ],
    "tan": [
        "0x1.29513371ecf1cp+10",
        "0x1.45e7ea5a82bcbp-7",
        "0x1.41724c0723899p-17",
        "0x1.0ed36785cd55dp-7",
        "0x1.bf174b21f5a7dp-2",
        "0x1.e63b3c2843ce0p+3",
        "0x1.3ddab2c45aba3p-17",
        "0x1.26d4cd418c95ap+99",
        "0x1.3652dd64abdc9p-24",
        "0x1.489bc1f82ed4ep-18",
        "0x1.6d5440c6a2248p-24",
        "0x1.e9e47ac2d7a6fp-23",
        "0x1.d6ff4eebb1b46p+4",
        "0x1.30d3638fdeb17p+737",
        "0x1.130b9dc566501p+726",
        "0x1.f18be7ffe1d43p+626",
        "0x1.7887a9f883fbcp+83",
        "0x1.cbe47bca043dcp+965",
        "0x1.f5f63d85e9613p+456",
        "0x1.f1304a37df470p+520",
        "0x1.6e298fce13ea4p+604",
        "0x1.eb1341de09081p+309",
        "0x1.7ac400015d14ap+304",
        "0x1.bf2366cc2198dp+919",
    ],
    "atan": [
        "0x1.f09caedc4a6c1p+1",
        "0x1.b074062ca61bep-2",
        "0x1.3da3f4c1a70b4p-12",
        "0x1.00ce6758eea44p+3",
        "0x1.f4d482e1eb8e5p+6",
        "0x1.602779cd4246dp-21",
        "0x1.d72f6b018bd31p-18",
        "0x1.a8da8f892b761p+3",
        "0x1.39603901b3479p-4",
        "0x1.e1ac034c59937p+1",
        "0x1.f2df745743db3p-7",
        "0x1.861fc0b6367f0p-23",
        "0x1.54abfbebc45ecp+34",
        "0x1.fb39f1f321867p+17",
        "0x1.6860993f7fe2fp+23",
        "0x1.52bc68b21af60p+35",
        "0x1.63fc8c76d77bep+28",
        "0x1.c3b31ea9020b1p+29",
        "0x1.ff87bc6315414p+25",
        "0x1.f3e20819b61aep+46",
        "0x1.0a4d300b07c1fp+41",
        "0x1.ccdb149c1cbadp+47",
        "0x1.ca92fc7467ab4p+32",
        "0x1.ad4186c3b4feep+40",
    ],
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


@functools.cache
def near_multiples_of_half_pi():
    """The doubles m 2^e (2^52 <= m < 2^53) closest to multiples of pi/2, a few for every exponent e.

    With alpha = frac(2^e 2/pi), m alpha is nearest an integer for m a
    denominator q of a convergent of alpha's continued fraction; the last three
    convergents below 2^53 and the two smallest multiples of each that reach the
    binade [2^52, 2^53) give the candidates (the search of tests/cpp/test_trig.cpp).
    """
    import gmpy2

    out = []
    with gmpy2.context(precision=1400):
        two_over_pi = 2 / gmpy2.const_pi()
        for e in range(-52, 972):
            t = gmpy2.frac(two_over_pi * gmpy2.mpfr(2) ** e)
            q_prev, q, qs = 0, 1, []
            for _ in range(80):
                if t == 0:
                    break
                t = 1 / t
                a = int(gmpy2.floor(t))
                t = gmpy2.frac(t)
                q_next = a * q + q_prev
                if a > 2**53 or q_next >= 2**53:
                    break
                q_prev, q = q, q_next
                qs.append(q)
            for base in qs[-3:]:
                j0 = -(-(2**52) // base)
                out += [math.ldexp(base * j, e) for j in (j0, j0 + 1) if 2**52 <= base * j < 2**53]
    return np.array(out, dtype=np.float64)


def hard_regions(rng, name, n):
    """About n arguments in the function's hard regions."""
    tiny = near(rng, 0.0, n // 4, -1074)
    sign = rng.choice(np.array([1.0, -1.0]), n // 4)
    if name in ("sin", "cos", "tan"):
        # The doubles closest to multiples of pi/2 and their neighbours, RN(k pi/2)
        # and its neighbours, the largest arguments, and small ones.
        closest = near_multiples_of_half_pi()
        closest = np.concatenate([closest, np.nextafter(closest, 0.0), np.nextafter(closest, np.inf)])
        half_pi = np.arange(1, n // 16 + 1) * (np.pi / 2)
        points = [np.pi / 4, np.pi / 2, np.pi, 1.7976931348623157e308, 2.0**-26, 2.0**-1022]
        largest = from_parts(rng.integers(2023, 2047, n // 4), rng.integers(0, 1 << 52, n // 4, dtype=np.uint64), sign)
        extra = [closest, -closest[::3], runs(half_pi, 1), largest, near(rng, 0.0, n // 4, -60), tiny]
    elif name == "atan":
        # Near +-1 (where the table's reduction turns), huge (atan near pi/2, down
        # to the arguments where it rounds to pi/2), and small.
        points = [1.0, -1.0, 2.0**26, 2.0**53, 2.0**-26, 1.7976931348623157e308]
        huge = np.ldexp(rng.uniform(1.0, 2.0, n // 4), rng.integers(20, 1024, n // 4)) * sign
        extra = [near(rng, 1.0, n // 4, -53) * sign, huge, tiny]
    elif name == "exp":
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


def atan2_pairs(rng, n):
    """(y, x) pairs for atan2: y over every exponent, x from 0 to 2200 binades above or below it (clipped to the
    doubles, subnormals included), every quadrant; with the pairs on the axes and diagonals."""
    y = from_parts(rng.integers(0, 2047, n), rng.integers(0, 1 << 52, n, dtype=np.uint64), rng.choice([1, -1], n))
    gap = rng.integers(-2200, 2201, n)
    exponent = np.clip(np.frexp(y)[1] + gap, -1074, 1024)
    x = np.ldexp(rng.uniform(0.5, 1.0, n), exponent) * rng.choice([1.0, -1.0], n)
    swap = rng.integers(0, 2, n) == 1
    y, x = np.where(swap, x, y), np.where(swap, y, x)
    # Close to the diagonals and axes: |y| = |x| (1 + d), tiny y / x, subnormal pairs.
    k = n // 8
    d = np.ldexp(rng.uniform(-1.0, 1.0, k), -rng.integers(1, 60, k))
    xd = np.ldexp(rng.uniform(1.0, 2.0, k), rng.integers(-1074, 1024, k)) * rng.choice([1.0, -1.0], k)
    yd = xd * (1.0 + d) * rng.choice([1.0, -1.0], k)
    ys = rng.integers(1, 1 << 20, k) * 5e-324 * rng.choice([1.0, -1.0], k)
    xs = rng.integers(1, 1 << 20, k) * 5e-324 * rng.choice([1.0, -1.0], k)
    ok = np.isfinite(yd)
    return np.concatenate([y, yd[ok], ys]), np.concatenate([x, xd[ok], xs])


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
