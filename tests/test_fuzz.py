"""The surface fuzzer, run in a child process, and the faults it has found.

tools/fuzz_surface.py calls every constructor, method, operator, function and
attribute of the module with generated arguments. It runs as a child process so
that a crash, a sanitizer abort or a hang ends only the child; the child names
each case in a log before running it, so the parent can report the case that
killed it. A longer run is described in docs/reliability.md.
"""

import gc
import json
import os
import pickle
import subprocess
import sys
from pathlib import Path

import pytest
from support import MATRIX_METHODS, VECTOR_METHODS, child_environment

import _Velmora as vm

DRIVER = Path(__file__).resolve().parent.parent / "tools" / "fuzz_surface.py"
RUN_TIMEOUT = 300  # seconds for a child, plus CASE_SECONDS a case; a hung case kills its child sooner
CASE_SECONDS = 0.05

la, ode, optim = vm.linalg, vm.ode, vm.optim


def run_driver(tmp_path, *args, driver=DRIVER, timeout=RUN_TIMEOUT):
    """Runs the driver; returns (exit status, JSON reports, the log's last case, stderr)."""
    log = tmp_path / "fuzz.log"
    try:
        proc = subprocess.run(
            [sys.executable, str(driver), "--log", str(log), *map(str, args)],
            capture_output=True,
            text=True,
            timeout=timeout,
            env=child_environment(),
            cwd=tmp_path,
        )
        status, stdout, stderr = proc.returncode, proc.stdout, proc.stderr
    except subprocess.TimeoutExpired as expired:
        status, stdout, stderr = "timeout", expired.stdout or "", expired.stderr or ""
        stdout = stdout.decode() if isinstance(stdout, bytes) else stdout
        stderr = stderr.decode() if isinstance(stderr, bytes) else stderr
    reports = [json.loads(line) for line in stdout.splitlines() if line.startswith("{")]
    lines = log.read_text().splitlines() if log.exists() else []
    return status, reports, (lines[-1] if lines else None), stderr


def explain(status, reports, last_case, stderr):
    """A failure message that names the input to replay."""
    failures = [r for r in reports if not r.get("summary")]
    if status not in (0, 1) or last_case != "done":
        seed, _, index = (last_case or "? ?").partition(" ")
        return (
            f"the fuzz child ended abnormally ({status}) in case {index} of seed {seed}; replay it with\n"
            f"  python tools/fuzz_surface.py --seed {seed} --only {index}\n{stderr[-3000:]}"
        )
    return "\n".join(
        f"seed {r['seed']} case {r['case']}: {r['call']}\n  {r['problems']}\n{r['traceback']}" for r in failures[:10]
    )


# ---------------------------------------------------------------------------
# The fuzzer itself


def test_every_public_name_is_fuzzed(tmp_path):
    status, _, _, stderr = run_driver(tmp_path, "--list-uncovered")
    assert status == 0, stderr


# Two fixed seeds keep the suite's run repeatable; the README's long run takes any seed.
@pytest.mark.parametrize("seed", [1, 2], ids=["seed-1", "seed-2"])
def test_short_fuzz_run_ends_every_case_cleanly(tmp_path, seed):
    cases = int(os.environ.get("VELMORA_FUZZ_CASES", "2500"))
    status, reports, last_case, stderr = run_driver(
        tmp_path, "--seed", seed, "--cases", cases, timeout=RUN_TIMEOUT + CASE_SECONDS * cases
    )
    assert status == 0 and last_case == "done", explain(status, reports, last_case, stderr)
    summary = reports[-1]
    assert summary == {"summary": True, "seed": seed, "cases": cases, "failures": 0}


FAKE_DRIVER = """
import argparse, os, sys
parser = argparse.ArgumentParser()
parser.add_argument("--log")
parser.add_argument("--mode")
args = parser.parse_args()
with open(args.log, "a", buffering=1) as log:
    for index in range(5):
        log.write(f"3 {index}\\n")
        if index == 3:
            if args.mode == "crash":
                os.abort()
            import time
            time.sleep(60)
"""


@pytest.mark.parametrize("mode", ["crash", "hang"])
def test_a_child_that_dies_or_hangs_is_reported_with_the_case_that_did_it(tmp_path, mode):
    fake = tmp_path / "fake_driver.py"
    fake.write_text(FAKE_DRIVER)
    status, reports, last_case, stderr = run_driver(tmp_path, "--mode", mode, driver=fake, timeout=5)
    assert status != 0 and last_case == "3 3"
    assert "in case 3 of seed 3" in explain(status, reports, last_case, stderr)
    assert "--seed 3 --only 3" in explain(status, reports, last_case, stderr)


# ---------------------------------------------------------------------------
# Faults the fuzzer found, kept as tests

METHODS_OF = {
    vm.Vector: list(VECTOR_METHODS),
    vm.Matrix: list(MATRIX_METHODS),
    ode.ODESolution: ["t_array", "y_array"],
}
ARGUMENTS = {
    "__getitem__": (0,),
    "__setitem__": (0, 1.0),
    "__add__": (None,),
    "__sub__": (None,),
    "__mul__": (2.0,),
    "__rmul__": (2.0,),
    "__truediv__": (2.0,),
    "dot": (None,),
    "cross": (None,),
    "apply": (abs,),
    "matmul": (None,),
    "__matmul__": (None,),
    "row": (0,),
    "col": (0,),
}
MATRIX_KEYS = {"__getitem__": ((0, 0),), "__setitem__": ((0, 0), 1.0)}


@pytest.mark.parametrize(
    "cls, name",
    [(cls, name) for cls, names in METHODS_OF.items() for name in names],
    ids=[f"{cls.__name__}.{name}" for cls, names in METHODS_OF.items() for name in names],
)
def test_methods_called_with_none_as_self_raise_type_error(cls, name):
    # Methods bound from member pointers took self as a pointer, and pybind11
    # passes None as a null pointer: Vector.sum(None) dereferenced it.
    args = MATRIX_KEYS.get(name, ARGUMENTS.get(name, ())) if cls is vm.Matrix else ARGUMENTS.get(name, ())
    with pytest.raises(TypeError):
        getattr(cls, name)(None, *args)


def fill_heap_with_garbage():
    """Leaves freed memory holding non-zero bytes, so that reading storage that
    was never initialised gives absurd values rather than zeros."""
    junk = [bytes([0xA5]) * size for size in (24, 40, 56, 64, 88, 120) for _ in range(2000)]
    del junk
    gc.collect()


NEW_WITHOUT_INIT = [
    pytest.param(
        vm.Vector, lambda v: (len(v), v.sum(), repr(v), v.numpy().shape), (0, 0.0, "Vector([])", (0,)), id="Vector"
    ),
    pytest.param(
        vm.Matrix,
        lambda m: (m.shape(), m.sum(), repr(m), m.numpy().shape),
        ((0, 0), 0.0, "Matrix(0x0):\n", (0, 0)),
        id="Matrix",
    ),
    pytest.param(la.LUResult, lambda r: (r.perm, r.L.shape(), r.U.shape()), ([], (0, 0), (0, 0)), id="LUResult"),
    pytest.param(
        ode.ODESolution,
        lambda s: (s.t, s.y, s.t_array().shape, s.y_array().shape),
        ([], [], (0,), (0,)),
        id="ODESolution",
    ),
    pytest.param(
        optim.OptimResult,
        lambda r: (len(r.x), r.iterations, r.converged, r.message),
        (0, 0, False, ""),
        id="OptimResult",
    ),
    pytest.param(ode.RK45Options, lambda o: (o.rtol, o.max_steps), (1e-6, 1000000), id="RK45Options"),
    pytest.param(optim.GDOptions, lambda o: (o.lr, o.tol, o.max_iter), (0.001, 1e-6, 1000), id="GDOptions"),
    pytest.param(optim.AdamOptions, lambda o: (o.beta2, o.max_iter), (0.999, 10000), id="AdamOptions"),
    pytest.param(optim.NewtonOptions, lambda o: (o.h, o.lambda_), (1e-5, 1e-6), id="NewtonOptions"),
    pytest.param(optim.BFGSOptions, lambda o: (o.tol, o.max_iter), (1e-6, 1000), id="BFGSOptions"),
]


@pytest.mark.parametrize("cls, read, expected", NEW_WITHOUT_INIT)
def test_instance_made_by_new_alone_is_an_empty_value(cls, read, expected):
    # pybind11 gives such an instance storage on first use without constructing
    # a value in it; every method then read garbage (a Matrix of random shape
    # indexing random memory). It now holds a default-constructed value.
    fill_heap_with_garbage()
    obj = cls.__new__(cls)
    assert read(obj) == expected


def test_matrix_made_by_new_alone_rejects_every_index():
    fill_heap_with_garbage()
    m = vm.Matrix.__new__(vm.Matrix)
    with pytest.raises(IndexError, match=r"^Index \(0,0\) out of range for 0x0$"):
        m[0, 0]
    with pytest.raises(IndexError):
        m.row(0)


def test_subclass_that_skips_the_base_init_leaves_an_empty_value_behind():
    kept = []

    class Keeper(vm.Matrix):
        def __init__(self):
            kept.append(self)  # and never calls Matrix.__init__

    fill_heap_with_garbage()
    with pytest.raises(TypeError, match="__init__"):
        Keeper()
    assert kept[0].shape() == (0, 0) and repr(kept[0]) == "Matrix(0x0):\n"


def test_init_made_later_on_an_instance_made_by_new_constructs_it():
    v = vm.Vector.__new__(vm.Vector)
    assert len(v) == 0
    vm.Vector.__init__(v, [1.0, 2.0])
    assert list(v) == [1.0, 2.0]


@pytest.mark.parametrize(
    "make, again",
    [
        pytest.param(lambda: vm.Vector([1.0, 2.0]), lambda v: vm.Vector.__init__(v, [5.0]), id="Vector"),
        pytest.param(lambda: vm.Matrix(1, 2, [1.0, 2.0]), lambda m: vm.Matrix.__init__(m, 3, 3), id="Matrix"),
    ],
)
def test_init_called_again_on_a_live_instance_changes_nothing(make, again):
    obj = make()
    before = obj.numpy().tolist()
    again(obj)
    assert obj.numpy().tolist() == before


class SubVector(vm.Vector):
    pass


PICKLED = [
    pytest.param(lambda: vm.Vector([1.0]), id="Vector"),
    pytest.param(lambda: vm.Matrix(1, 1), id="Matrix"),
    pytest.param(lambda: la.lu(vm.Matrix.eye(2)), id="LUResult"),
    pytest.param(lambda: ode.euler(lambda t, y: y, 0.0, 1.0, vm.Vector([1.0]), 0.5), id="ODESolution"),
    pytest.param(lambda: optim.gradient_descent(lambda v: 0.0, lambda v: v, vm.Vector([1.0])), id="OptimResult"),
    pytest.param(ode.RK45Options, id="RK45Options"),
    pytest.param(optim.BFGSOptions, id="BFGSOptions"),
    pytest.param(lambda: SubVector([1.0]), id="Vector-subclass"),
]


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("make", PICKLED)
def test_pickling_with_any_protocol_raises_type_error(make, protocol):
    # Protocols 0 and 1 (copyreg._reduce_ex) called pybind11's shared base class
    # with the object, which threw a C++ exception out of a C slot: the process aborted.
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(make(), protocol)


@pytest.mark.parametrize("cls", [vm.Vector, vm.Matrix, la.LUResult, optim.GDOptions], ids=lambda c: c.__name__)
def test_new_of_a_class_accepts_only_its_subclasses(cls):
    assert type(cls.__new__(cls)) is cls
    with pytest.raises(TypeError):
        cls.__new__(int)


class SubMatrix(vm.Matrix):
    pass


class OtherSubVector(vm.Vector):
    pass


class SubSubVector(SubVector):
    pass


class SubOptions(optim.GDOptions):
    __slots__ = ()  # a subclass the garbage collector does not track


def set_class(obj, cls):
    obj.__class__ = cls


def set_class_through_the_descriptor(obj, cls):
    object.__dict__["__class__"].__set__(obj, cls)


RETAGGINGS = [
    pytest.param(lambda: vm.Vector([1.0, 2.0]), vm.Matrix, id="Vector-as-Matrix"),
    pytest.param(lambda: vm.Matrix(2, 2, 1.0), vm.Vector, id="Matrix-as-Vector"),
    pytest.param(lambda: vm.Vector([1.0]), la.LUResult, id="Vector-as-LUResult"),
    pytest.param(lambda: la.lu(vm.Matrix.eye(2)), ode.ODESolution, id="LUResult-as-ODESolution"),
    pytest.param(lambda: optim.GDOptions(), optim.AdamOptions, id="GDOptions-as-AdamOptions"),
    pytest.param(lambda: ode.RK45Options(), vm.Vector, id="RK45Options-as-Vector"),
    pytest.param(lambda: vm.Vector([1.0]), vm.Vector.__base__, id="Vector-as-its-base"),
    pytest.param(lambda: SubVector([1.0]), SubMatrix, id="subclass-as-subclass-of-another"),
    pytest.param(lambda: SubVector([1.0]), vm.Vector, id="subclass-as-its-base"),
    pytest.param(lambda: SubSubVector([1.0]), SubMatrix, id="subclass-of-a-subclass-as-subclass-of-another"),
    pytest.param(lambda: SubOptions(), SubMatrix, id="options-subclass-as-subclass-of-another"),
]


@pytest.mark.parametrize("assign", [set_class, set_class_through_the_descriptor])
@pytest.mark.parametrize("make, other", RETAGGINGS)
def test_an_instance_cannot_be_retagged_with_another_class(make, other, assign):
    # Every pybind11 class has the same memory layout, so CPython let a Vector
    # become a Matrix: its value was then read, and freed, as a Matrix's, and
    # the heap was corrupted. Each class now frees its instances its own way,
    # which CPython checks before it allows the assignment.
    obj = make()
    before = repr(obj)
    with pytest.raises(TypeError, match="__class__ assignment"):
        assign(obj, other)
    assert type(obj) is not other and repr(obj) == before


def test_subclasses_of_one_class_still_exchange_their_class():
    v = SubVector([1.0, 2.0])
    v.__class__ = OtherSubVector
    assert type(v) is OtherSubVector and list(v) == [1.0, 2.0]
    v.__class__ = SubSubVector
    assert type(v) is SubSubVector and list(v) == [1.0, 2.0]


class Keyed:
    def __init_subclass__(cls, key=None, **kwargs):
        super().__init_subclass__(**kwargs)
        cls.key = key


def test_class_keywords_reach_the_rest_of_the_init_subclass_chain():
    class KeyedVector(vm.Vector, Keyed, key="k"):
        pass

    assert KeyedVector.key == "k" and list(KeyedVector([1.0])) == [1.0]
    with pytest.raises(TypeError):

        class Unexpected(vm.Vector, unknown=1):
            pass


@pytest.mark.parametrize("argument", [int, vm.Matrix, SubMatrix, 3], ids=repr)
def test_init_subclass_by_hand_accepts_only_classes_derived_in_python(argument):
    vm.Vector.__init_subclass__()  # on the class itself: nothing to do
    with pytest.raises(TypeError):
        vm.Vector.__init_subclass__.__func__(argument)
