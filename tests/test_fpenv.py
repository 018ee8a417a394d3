"""The floating-point environment: results are the same bits whatever rounding
mode and flush-to-zero / denormals-are-zero setting the calling thread has, the
caller's environment is left as it was, and Python callbacks run in it.

The environment is set through the C library's libm (fesetround, and fegetenv /
fesetenv with glibc's x86-64 fenv_t, whose mxcsr field is at byte offset 28).
"""

import contextlib
import ctypes
import ctypes.util
import platform
import struct
import sys

import pytest
from support import same_bits

import _Velmora as vm
from velmora import math as vmath

# glibc keeps the <fenv.h> functions in its math library.
libm_name = ctypes.util.find_library("m")
libm = ctypes.CDLL(libm_name) if libm_name else None
X86_64_GLIBC = (
    sys.platform.startswith("linux") and platform.machine() in ("x86_64", "AMD64") and platform.libc_ver()[0] == "glibc"
)
pytestmark = pytest.mark.skipif(not X86_64_GLIBC, reason="sets the environment through x86-64 glibc")

# <fenv.h> on x86-64.
FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO = 0x000, 0x400, 0x800, 0xC00
FTZ, DAZ = 1 << 15, 1 << 6
MXCSR_OFFSET = 28  # in glibc's 32-byte x86-64 fenv_t


def get_mxcsr():
    env = ctypes.create_string_buffer(32)
    assert libm.fegetenv(env) == 0
    return struct.unpack_from("<I", env.raw, MXCSR_OFFSET)[0]


def set_ftz_daz(bits):
    env = ctypes.create_string_buffer(32)
    assert libm.fegetenv(env) == 0
    mxcsr = (struct.unpack_from("<I", env.raw, MXCSR_OFFSET)[0] & ~(FTZ | DAZ)) | bits
    struct.pack_into("<I", env, MXCSR_OFFSET, mxcsr)
    assert libm.fesetenv(env) == 0


def state():
    return libm.fegetround(), get_mxcsr() & (FTZ | DAZ)


@contextlib.contextmanager
def environment(rounding, ftz_daz):
    """The calling thread in this environment; the default one afterwards, whatever happens."""
    assert libm.fesetround(rounding) == 0
    set_ftz_daz(ftz_daz)
    try:
        yield (rounding, ftz_daz)
    finally:
        libm.fesetround(FE_TONEAREST)
        set_ftz_daz(0)


ENVIRONMENTS = [
    pytest.param(FE_UPWARD, 0, id="upward"),
    pytest.param(FE_DOWNWARD, 0, id="downward"),
    pytest.param(FE_TOWARDZERO, 0, id="toward-zero"),
    pytest.param(FE_TONEAREST, FTZ, id="ftz"),
    pytest.param(FE_TONEAREST, DAZ, id="daz"),
    pytest.param(FE_UPWARD, FTZ | DAZ, id="ftz-daz-upward"),
]


def third():
    return vm.Vector([1.0 / 3.0, 2.0 / 3.0, 0.1, 1e-17, -0.7])


def subnormals():
    return vm.Vector([5e-324, 1e-310, -2.5e-308, 2.2250738585072014e-308, 0.0])


# Computed once, at import, in the default environment: Python's own
# arithmetic follows the caller's rounding mode.
HILBERT_LIKE = [1.0 / (i + 2 * j + 1) + (3.0 if i == j else 0.0) for i in range(12) for j in range(12)]


def hilbert_like():
    return vm.Matrix(12, 12, HILBERT_LIKE)


# Each case returns a list of floats (or a string); callbacks use only library
# operations, which compute in the default environment whatever the caller set.
CASES = {
    "add-rounds": lambda: list(third() + vm.Vector(5, 1.0)),
    "scale": lambda: list(third() * 3.0) + list(third() / 7.0),
    "subnormal-sum": lambda: list(subnormals() + subnormals()),
    "subnormal-product": lambda: list(subnormals() * 0.5) + [subnormals().dot(subnormals())],
    "subnormal-extremes": lambda: [vm.Vector([0.0, 5e-324]).max(), vm.Vector([0.0, -5e-324]).min()],
    "reductions": lambda: [third().dot(third()), third().norm(), third().sum(), third().mean()],
    "matmul": lambda: list((hilbert_like() @ hilbert_like()).numpy().ravel()),
    "matvec": lambda: list(vm.matvec(hilbert_like(), vm.Vector(12, 1.0 / 3.0))),
    "solve": lambda: list(vm.linalg.solve(hilbert_like(), vm.Vector(12, 1.0 / 3.0))),
    "inv-det": lambda: list(vm.linalg.inv(hilbert_like()).numpy().ravel()) + [vm.linalg.det(hilbert_like())],
    "rk45": lambda: vm.ode.rk45(lambda t, y: y * -0.3, 0.0, 3.0, third()).t,
    "adam": lambda: list(
        vm.optim.adam(lambda x: x.dot(x), lambda x: x * 2.0, vm.Vector([1.0, 1.0 / 3.0]), vm.optim.AdamOptions()).x
    ),
    # Subnormal results, near-overflow and near-1 arguments; scalar and array forms.
    "math": lambda: (
        [
            f(x)
            for f in (vmath.exp, vmath.log, vmath.expm1, vmath.log1p, vmath.tanh, vmath.cbrt, vmath.sinh)
            for x in (1.0 / 3.0, -745.0, 5e-324, 700.0, 1.0 + 2.0**-40)
        ]
        + list(vmath.exp(vm.Vector([-744.0, -0.1, 1.0 / 3.0, 709.0])))
        + [vmath.pow(1.0 / 3.0, -646.0), vmath.hypot(3e-320, 1e-320), vmath.sqrt(2.0), vmath.sqrt(5e-324)]
    ),
    "text": lambda: repr(vm.Vector([1.0 / 3.0, 2.00005, -1e-310, 0.03125])) + repr(hilbert_like()),
}


@pytest.fixture(scope="module")
def expected():
    assert state() == (FE_TONEAREST, 0)
    return {name: case() for name, case in CASES.items()}


def same(a, b):
    return a == b if isinstance(a, str) else same_bits(a, b)


@pytest.mark.parametrize("rounding, ftz_daz", ENVIRONMENTS)
def test_results_do_not_depend_on_the_callers_environment(rounding, ftz_daz, expected):
    results = {}
    with environment(rounding, ftz_daz) as env:
        for name, case in CASES.items():
            results[name] = case()
            assert state() == env, name
    assert [n for n in CASES if not same(results[n], expected[n])] == []


@pytest.mark.parametrize("rounding, ftz_daz", ENVIRONMENTS)
def test_environment_is_restored_after_an_error(rounding, ftz_daz):
    with environment(rounding, ftz_daz) as env:
        with pytest.raises(RuntimeError, match="singular"):
            vm.linalg.solve(vm.Matrix(2, 2), vm.Vector(2, 1.0))
        assert state() == env

        def failing(t, y):
            raise KeyError("stop")

        with pytest.raises(KeyError):
            vm.ode.rk45(failing, 0.0, 1.0, vm.Vector(1, 1.0))
        assert state() == env


@pytest.mark.parametrize("rounding, ftz_daz", ENVIRONMENTS)
def test_callbacks_run_in_the_callers_environment(rounding, ftz_daz):
    seen = []

    def field(t, y):
        seen.append(state())
        return y * -1.0

    def objective(x):
        seen.append(state())
        return x.dot(x)

    def gradient(x):
        seen.append(state())
        return x * 2.0

    with environment(rounding, ftz_daz) as env:
        vm.ode.rk45(field, 0.0, 0.1, vm.Vector(1, 1.0))
        vm.Vector([1.0, 2.0]).apply(lambda x: seen.append(state()) or x)
        opts = vm.optim.BFGSOptions()
        opts.max_iter = 3
        vm.optim.bfgs(objective, gradient, vm.Vector([1.0]), opts)
        # A library call inside a callback computes in the default environment
        # and hands the callback's environment back.
        inner = []
        vm.Vector([1.0]).apply(
            lambda x: inner.append((vm.Vector([1.0]) + vm.Vector([1e-17]))[0]) or seen.append(state()) or x
        )
    assert len(seen) > 10
    assert set(seen) == {env}
    assert inner == [1.0]
