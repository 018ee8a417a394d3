"""Text forms are Velmora's own: the same characters on every platform.

Finite values read as printf's "%.4f" and "%9.4f" write them (checked against
the C library's snprintf where there is one, and Python's own exact formatting);
NaN is "nan" whatever its sign bit or payload, the infinities "inf" and "-inf".
"""

import ctypes
import ctypes.util
import random
import struct

import pytest

import _Velmora as vm


def from_bits(u):
    return struct.unpack("<d", struct.pack("<Q", u))[0]


NANS = [float("nan"), from_bits(0xFFF8000000000000), from_bits(0x7FF0000000000001), from_bits(0xFFFFFFFFFFFFFFFF)]


def libc_snprintf():
    name = ctypes.util.find_library("c")
    if name is None:
        return None
    snprintf = ctypes.CDLL(name).snprintf
    snprintf.restype = ctypes.c_int

    def fmt(form, x):
        buf = ctypes.create_string_buffer(400)
        n = snprintf(buf, len(buf), form.encode(), ctypes.c_double(x))
        return buf.raw[:n].decode()

    return fmt


def sample_values():
    """Random bit patterns over the whole finite range, plus the edges of rounding at the fourth decimal."""
    rng = random.Random(20261214)
    values = [0.0, -0.0, 5e-324, -5e-324, 1e-5, -1e-5, 0.00005, -0.00005, 1e20, 1e300, -1.7976931348623157e308]
    while len(values) < 6000:
        x = from_bits(rng.getrandbits(64))
        if x == x and abs(x) != float("inf"):
            values.append(x)
    for _ in range(3000):
        # Moderate magnitudes, where the fourth decimal is significant.
        values.append(rng.uniform(-1e6, 1e6) * 10.0 ** rng.randint(-8, 0))
    for k in range(1, 4000, 2):
        # Odd multiples of 1/32 end in 5 at the fifth decimal: exact ties,
        # which round to even; their neighbours one ulp away do not tie.
        t = (k / 32.0) * (1 if k % 3 else -1)
        values += [t, t * (1 + 2.0**-52), t * (1 - 2.0**-53)]
    return values


@pytest.mark.parametrize("nan", NANS, ids=["nan", "negative-nan", "signalling-nan", "negative-payload-nan"])
def test_every_nan_is_written_nan(nan):
    assert repr(vm.Vector([nan, -nan])) == "Vector([nan, nan])"
    assert repr(vm.Matrix(1, 2, [nan, -nan])) == "Matrix(1x2):\n  [      nan,       nan]\n"


def test_vector_text_matches_the_fixed_four_decimal_form():
    values = sample_values()
    expected = "Vector([" + ", ".join("%.4f" % x for x in values) + "])"
    assert repr(vm.Vector(values)) == expected


def test_matrix_text_matches_the_padded_fixed_four_decimal_form():
    values = sample_values()[:9000]
    rows = [values[i : i + 9] for i in range(0, len(values), 9)]
    expected = f"Matrix({len(rows)}x9):\n" + "".join(
        "  [" + ", ".join("%9.4f" % x for x in row) + "]\n" for row in rows
    )
    assert repr(vm.Matrix(len(rows), 9, values)) == expected


@pytest.mark.skipif(libc_snprintf() is None, reason="no C library to compare with")
def test_finite_text_is_what_the_c_library_writes():
    snprintf = libc_snprintf()
    values = sample_values()
    assert repr(vm.Vector(values)) == "Vector([" + ", ".join(snprintf("%.4f", x) for x in values) + "])"
    m = vm.Matrix(1, 3, [values[0], values[5000], values[-1]])
    assert repr(m) == "Matrix(1x3):\n  [" + ", ".join(snprintf("%9.4f", m[0, j]) for j in range(3)) + "]\n"
