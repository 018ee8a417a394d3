"""The core's sin, cos, tan, atan and atan2 against MPFR (gmpy2), bit for bit,
through the C++ program trig_eval that a build with -DVELMORA_TESTS=ON makes
(found in build/ or named by $VELMORA_TRIG_EVAL): 20,000 arguments per
function from tools/check_trig.py's generators, over every exponent and the
hard regions. The ctest trig checks about 10^6 arguments in all; this test
shows the same check from the Python side, where the velmora.math module will
be checked in all four forms."""

import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import check_trig  # noqa: E402

pytest.importorskip("gmpy2")
BINARY = check_trig.find_binary()
pytestmark = pytest.mark.skipif(BINARY is None, reason="trig_eval is built with -DVELMORA_TESTS=ON")


@pytest.mark.parametrize("name", check_trig.FUNCTIONS)
def test_correctly_rounded_on_random_and_hard_arguments(name):
    wrong, shown, count = check_trig.check_chunk((name, 2029, 20_000, str(BINARY)))
    assert count == 20_000
    assert wrong == 0, shown


@pytest.mark.parametrize(
    ("name", "argument", "expected"),
    [
        ("sin", "8000000000000000", "8000000000000000"),  # -0 keeps its sign
        ("tan", "8000000000000000", "8000000000000000"),
        ("cos", "8000000000000000", "3ff0000000000000"),
        ("atan", "7ff0000000000000", "3ff921fb54442d18"),  # atan(inf) = pi/2 rounded
        ("atan", "fff0000000000000", "bff921fb54442d18"),
        ("sin", "0000000000000001", "0000000000000001"),  # the smallest subnormal
        ("atan2", "8000000000000000 8000000000000000", "c00921fb54442d18"),  # atan2(-0, -0) = -pi
        ("atan2", "7ff0000000000000 fff0000000000000", "4002d97c7f3321d2"),  # atan2(inf, -inf) = 3 pi/4
        ("atan2", "0000000000000003 4000000000000000", "0000000000000001"),  # below a subnormal midpoint
    ],
    ids=["sin-0", "tan-0", "cos-0", "atan-inf", "atan--inf", "sin-tiny", "atan2-0-0", "atan2-inf--inf", "atan2-mid"],
)
def test_special_values(name, argument, expected):
    run = subprocess.run([str(BINARY), name], input=argument + "\n", capture_output=True, text=True, check=True)
    assert run.stdout.strip() == expected


def test_infinities_give_nan():
    run = subprocess.run(
        [str(BINARY), "sin"], input="7ff0000000000000\nfff0000000000000\n", capture_output=True, text=True, check=True
    )
    for line in run.stdout.split():
        value = int(line, 16)
        assert (value >> 52) & 0x7FF == 0x7FF and value & ((1 << 52) - 1) != 0
