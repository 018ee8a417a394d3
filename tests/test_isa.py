"""VELMORA_ISA pins the kernels' instruction set, and every path gives the same bits.

Each case runs a child process per setting of VELMORA_ISA (the variable is read
once, so a path can only be chosen per process). A path the processor cannot
run falls back to the widest it can, and a value that names no path is
ignored, so every setting must give the same bits, and those must be the plain
models' bits. tests/cpp/test_kernels.cpp checks each kernel on each path
directly; `.ci/isa` runs the whole suite once per path.
"""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from conftest import first_extreme
from test_kernels import matmul_reference
from test_linalg_kernels import assert_same_bits, model_lu, model_solve

import _Velmora as vm

SETTINGS = ["baseline", "avx2", "avx512", "no-such-path", ""]

# Sizes past the edges of every path's blocking (panels of 48 and 64 columns,
# strips of 8 to 32 right-hand sides, product tiles of up to 12 x 16).
CHILD = r"""
import sys
import numpy as np
import _Velmora as vm

la = vm.linalg
rng = np.random.default_rng(2024)
a = rng.standard_normal((130, 130))
b = rng.standard_normal((130, 77))
small = rng.standard_normal((70, 70))
rhs = rng.standard_normal(130)
x = rng.standard_normal(1001)
x[::7] = np.array([0.0, -0.0, np.inf, -np.inf, 1e300, -1e300, 5e-324] * 143)[: len(x[::7])]
y = rng.standard_normal(1001)
A, S, X, Y = vm.Matrix(a), vm.Matrix(small), vm.Vector(x), vm.Vector(y)
factors = la.lu(A)
results = {
    "product": (A @ vm.Matrix(b)).numpy(),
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
np.savez(sys.argv[1], **results)
"""


def child_environment(setting):
    """The very module under test, whatever put it on sys.path, on the given path."""
    env = dict(os.environ)
    module_dir = str(Path(vm.__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([module_dir] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    env["VELMORA_ISA"] = setting
    return env


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    """Each setting's results, computed in a child process of its own."""
    out = {}
    folder = tmp_path_factory.mktemp("isa")
    for setting in SETTINGS:
        path = folder / f"results-{setting or 'empty'}.npz"
        proc = subprocess.run(
            [sys.executable, "-c", CHILD, str(path)], env=child_environment(setting), capture_output=True, text=True
        )
        assert proc.returncode == 0, proc.stderr
        with np.load(path) as data:
            out[setting] = {name: data[name] for name in data.files}
    return out


@pytest.mark.parametrize("setting", SETTINGS[1:])
def test_every_setting_gives_the_bits_of_the_baseline(results, setting):
    assert results[setting].keys() == results["baseline"].keys()
    for name, values in results["baseline"].items():
        assert_same_bits(results[setting][name], values)


def test_the_baseline_gives_the_plain_models_bits(results):
    got = results["baseline"]
    rng = np.random.default_rng(2024)
    a = rng.standard_normal((130, 130))
    b = rng.standard_normal((130, 77))
    small = rng.standard_normal((70, 70))
    rhs = rng.standard_normal(130)
    x = rng.standard_normal(1001)
    x[::7] = np.array([0.0, -0.0, np.inf, -np.inf, 1e300, -1e300, 5e-324] * 143)[: len(x[::7])]
    y = rng.standard_normal(1001)

    assert_same_bits(got["product"], matmul_reference(a, b))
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
