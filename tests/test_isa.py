"""VELMORA_ISA pins the kernels' instruction set and pow's copy, and every path gives the same bits.

Each case runs a child process per setting of VELMORA_ISA (the variable is read
once, so a path can only be chosen per process). A path the processor cannot
run falls back to the widest it can, and a value that names no path is
ignored, so every setting must give the same bits, and those must be the plain
models' bits. tests/cpp/test_kernels.cpp checks each kernel on each path
directly; `.ci/isa` runs the whole suite once per path. pow's fused
multiply-add copy runs with the avx2 and avx512 paths only, so VELMORA_ISA=baseline
also selects its portable copy (velmora.show_config() says which runs; ctest
pow_baseline checks pow's bits in that copy).
"""

import numpy as np
import pytest
from support import (
    assert_same_bits,
    child_config,
    child_results,
    first_extreme,
    ikj_product,
    model_lu,
    model_solve,
)

SETTINGS = ["baseline", "avx2", "avx512", "no-such-path", ""]


def make_inputs():
    """The inputs of every case, drawn once: sizes past the edges of every
    path's blocking as src/kernels/blocking.hpp sets it (LU's panels and their
    halves, the inverse's strips of right-hand sides, the product's register
    tiles), and a vector with signed zeros, infinities, huge and subnormal
    values."""
    rng = np.random.default_rng(2024)
    a = rng.standard_normal((130, 130))
    b = rng.standard_normal((130, 77))
    small = rng.standard_normal((70, 70))
    rhs = rng.standard_normal(130)
    x = rng.standard_normal(1001)
    x[::7] = np.array([0.0, -0.0, np.inf, -np.inf, 1e300, -1e300, 5e-324] * 143)[: len(x[::7])]
    y = rng.standard_normal(1001)
    # A product too deep to read in place (k past one block): packed, in two blocks of k.
    deep_a, deep_b = rng.standard_normal((70, 300)), rng.standard_normal((300, 90))
    return {"a": a, "b": b, "small": small, "rhs": rhs, "x": x, "y": y, "deep_a": deep_a, "deep_b": deep_b}


INPUTS = make_inputs()

# The child reads the inputs from the file argv[1] and writes its results to argv[2].
CHILD = r"""
import sys
import numpy as np
import _Velmora as vm

la = vm.linalg
with np.load(sys.argv[1]) as inputs:
    a, b, small, rhs, x, y = (inputs[name] for name in ("a", "b", "small", "rhs", "x", "y"))
    deep_a, deep_b = inputs["deep_a"], inputs["deep_b"]
A, S, X, Y = vm.Matrix(a), vm.Matrix(small), vm.Vector(x), vm.Vector(y)
factors = la.lu(A)
results = {
    "product": (A @ vm.Matrix(b)).numpy(),
    "packed_product": (vm.Matrix(deep_a) @ vm.Matrix(deep_b)).numpy(),
    "L": factors.L.numpy(),
    "U": factors.U.numpy(),
    "perm": np.array(factors.perm, dtype=float),
    "det": np.array([la.det(A)]),
    "solve": la.solve(A, vm.Vector(rhs)).numpy(),
    "inv": la.inv(S).numpy(),
    "extremes": np.array([X.max(), X.min(), A.max(), A.min()]),
    "add": (X + Y).numpy(),
    "subtract": (X - Y).numpy(),
    "scale": (X * 2.5).numpy(),
    "negate": (-A).numpy(),
}
np.savez(sys.argv[2], **results)
"""


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    """Each setting's results, computed in a child process of its own."""
    return child_results(CHILD, INPUTS, tmp_path_factory.mktemp("isa"), "VELMORA_ISA", SETTINGS)


@pytest.mark.parametrize("setting", SETTINGS[1:])
def test_every_setting_gives_the_bits_of_the_baseline(results, setting):
    assert results[setting].keys() == results["baseline"].keys()
    for name, values in results["baseline"].items():
        assert_same_bits(results[setting][name], values)


def test_the_baseline_gives_the_plain_models_bits(results):
    got = results["baseline"]
    a, b, small, rhs, x, y = (INPUTS[name] for name in ("a", "b", "small", "rhs", "x", "y"))

    assert_same_bits(got["product"], ikj_product(a, b))
    assert_same_bits(got["packed_product"], ikj_product(INPUTS["deep_a"], INPUTS["deep_b"]))
    L, U, perm, sign = model_lu(a)
    assert_same_bits(got["L"], L)
    assert_same_bits(got["U"], U)
    assert got["perm"].tolist() == perm
    det = float(sign)
    for i in range(130):
        det = det * U[i, i]
    assert_same_bits(got["det"], [det])
    assert_same_bits(got["solve"], model_solve(a, rhs))
    # Column i of the inverse is the solution for e_i.
    for i in range(0, 70, 23):
        e = np.zeros(70)
        e[i] = 1.0
        assert_same_bits(got["inv"][:, i], model_solve(small, e))
    xs, flat = x.tolist(), a.ravel().tolist()
    extremes = [
        first_extreme(xs, lambda v, best: best < v),
        first_extreme(xs, lambda v, best: v < best),
        first_extreme(flat, lambda v, best: best < v),
        first_extreme(flat, lambda v, best: v < best),
    ]
    assert_same_bits(got["extremes"], extremes)
    assert_same_bits(got["add"], x + y)
    assert_same_bits(got["subtract"], x - y)
    assert_same_bits(got["scale"], x * 2.5)
    assert_same_bits(got["negate"], -a)


@pytest.mark.parametrize("setting", SETTINGS)
def test_pow_runs_its_fma_copy_exactly_with_the_wider_paths(setting):
    config = child_config(VELMORA_ISA=setting)
    kernels = config["kernels"]
    if kernels["paths_built"] == ["baseline"]:
        pytest.skip("this build has one path; pow's copy is chosen when it is compiled")
    # A path this processor cannot run, or a value naming none, gives the widest it can.
    supported = kernels["paths_supported"]
    expected = setting if setting in supported else supported[-1]
    assert kernels["path"] == expected
    assert config["numerics"]["pow"] == ("portable" if expected == "baseline" else "fma")
