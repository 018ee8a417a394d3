"""The module frame: import, submodules, boundary conventions and callbacks."""

import subprocess
import sys
import textwrap
import types

try:
    import resource
except ImportError:  # not on every platform
    resource = None

import pytest
from support import mat, vec

import _Velmora as vm


def test_module_docstring_names_the_library():
    assert vm.__doc__.startswith("Velmora:")
    assert "\n" not in vm.__doc__


@pytest.mark.parametrize(
    "name, doc",
    [("linalg", "Linear algebra routines"), ("ode", "ODE solvers"), ("optim", "Optimization algorithms")],
)
def test_submodules_are_real_modules(name, doc):
    sub = getattr(vm, name)
    assert sub.__name__ == f"_Velmora.{name}"
    assert sub.__doc__ == doc
    assert sys.modules[f"_Velmora.{name}"] is sub
    assert sub.__file__ == vm.__file__


def test_dotted_import_works_after_parent_import():
    import _Velmora.ode  # noqa: F401
    from _Velmora import linalg

    assert linalg is vm.linalg


def test_reimport_returns_the_cached_module_without_registering_again():
    script = textwrap.dedent(
        """
        import sys
        import _Velmora
        first, vector_class = _Velmora, _Velmora.Vector
        del sys.modules["_Velmora"]
        import _Velmora
        assert _Velmora is first
        assert _Velmora.Vector is vector_class
        print("ok")
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "ok"


def test_numpy_is_loaded_only_on_first_array_use():
    script = textwrap.dedent(
        """
        import sys
        import _Velmora
        v = _Velmora.Vector(3) + _Velmora.Vector(3, 1.5)
        m = _Velmora.Matrix(2, 2, 1.0).matmul(_Velmora.Matrix.eye(2))
        assert "numpy" not in sys.modules, "numpy imported too early"
        v.numpy()
        assert "numpy" in sys.modules
        print("ok")
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "ok"


# Each area: its members in registration order, and the docstring of each of
# its functions ("" for a function registered without one).
AREAS = [
    pytest.param(
        vm,
        ["Matrix", "Vector", "matvec", "linalg", "ode", "optim"],
        {"matvec": "Matrix-vector multiply"},
        id="_Velmora",
    ),
    pytest.param(
        vm.linalg,
        ["LUResult", "lu", "solve", "det", "inv", "lstsq", "gauss_jordan", "norm", "norm_frobenius"],
        {
            "lu": "LU decomposition with partial pivoting",
            "solve": "Solve A @ x = b",
            "det": "Determinant",
            "inv": "Matrix inverse",
            "lstsq": "Least-squares: argmin ||Ax - b||",
            "gauss_jordan": "Gauss-Jordan solver",
            "norm": "",
            "norm_frobenius": "",
        },
        id="linalg",
    ),
    pytest.param(
        vm.ode,
        ["ODESolution", "RK45Options", "euler", "rk4", "rk45", "extract_component"],
        {
            "euler": "Euler method",
            "rk4": "Classic 4th-order Runge-Kutta",
            "rk45": "Dormand-Prince RK45 (adaptive step)",
            "extract_component": "",
        },
        id="ode",
    ),
    pytest.param(
        vm.optim,
        [
            "OptimResult",
            "GDOptions",
            "AdamOptions",
            "NewtonOptions",
            "BFGSOptions",
            "numerical_grad",
            "gradient_descent",
            "adam",
            "newton",
            "bfgs",
        ],
        {"numerical_grad": "", "gradient_descent": "", "adam": "", "newton": "", "bfgs": ""},
        id="optim",
    ),
]


@pytest.mark.parametrize("module, members, docstrings", AREAS)
def test_members_are_registered_in_order(module, members, docstrings):
    assert [n for n in vars(module) if not n.startswith("__")] == members


@pytest.mark.parametrize("module, members, docstrings", AREAS)
def test_function_docstrings(module, members, docstrings):
    functions = [n for n in members if not isinstance(getattr(module, n), (type, types.ModuleType))]
    assert list(docstrings) == functions
    for name, doc in docstrings.items():
        # pybind11 puts the signature line first, then the docstring.
        signature, _, text = getattr(module, name).__doc__.strip().partition("\n")
        assert signature.startswith(f"{name}(")
        assert text.strip() == doc


@pytest.mark.parametrize(
    "func, cls",
    [
        (vm.ode.rk45, vm.ode.RK45Options),
        (vm.optim.gradient_descent, vm.optim.GDOptions),
        (vm.optim.adam, vm.optim.AdamOptions),
        (vm.optim.newton, vm.optim.NewtonOptions),
        (vm.optim.bfgs, vm.optim.BFGSOptions),
    ],
    ids=lambda obj: obj.__name__,
)
def test_options_default_shows_as_the_call_that_builds_it(func, cls):
    signature = func.__doc__.splitlines()[0]
    assert f", opts: {cls.__module__}.{cls.__name__} = {cls.__name__}()) -> " in signature
    assert " at 0x" not in func.__doc__


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: vec(1.0, 2.0) + 1.0, id="vector-plus-float"),
        pytest.param(lambda: vec(1.0) * vec(1.0), id="vector-times-vector"),
        pytest.param(lambda: 1.0 / vec(1.0), id="float-over-vector"),
        pytest.param(lambda: vec(1.0) @ vec(1.0), id="vector-has-no-matmul"),
        pytest.param(lambda: vm.Matrix(2, 2) + 1.0, id="matrix-plus-float"),
        pytest.param(lambda: vm.Matrix(2, 2) * vm.Matrix(2, 2), id="matrix-times-matrix"),
        pytest.param(lambda: vm.Matrix(2, 2) @ vec(1.0, 2.0), id="matrix-at-vector"),
    ],
)
def test_operators_reject_wrong_operands_with_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_operator_methods_never_return_not_implemented():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        vec(1.0).__add__(1.0)


def test_reflected_multiplication_works():
    assert list(2.0 * vec(1.0, -3.0)) == [2.0, -6.0]
    assert (2.0 * vm.Matrix(1, 1, 1.5))[0, 0] == 3.0


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: vm.Matrix.eye(n=3), id="eye-keyword"),
        pytest.param(lambda: vm.Matrix.zeros(rows=2, cols=2), id="zeros-keywords"),
        pytest.param(lambda: vec(1.0).dot(other=vec(1.0)), id="dot-keyword"),
        pytest.param(lambda: vm.matvec(A=vm.Matrix(1, 1), x=vec(1.0)), id="matvec-keywords"),
    ],
)
def test_unnamed_arguments_are_positional_only(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: vec(1.0)[-1], id="vector-negative-index"),
        pytest.param(lambda: vec(1.0)[0.0], id="vector-float-index"),
        pytest.param(lambda: vm.Matrix(2, 2)[0, -1], id="matrix-negative-index"),
        pytest.param(lambda: vm.Matrix(2, 2)[0.0, 0], id="matrix-float-index"),
        pytest.param(lambda: vm.Matrix(2, 2).row(-1), id="row-negative"),
        pytest.param(lambda: vm.Matrix(-1, 2), id="negative-rows"),
        pytest.param(lambda: vm.Matrix.eye(2.0), id="float-size"),
    ],
)
def test_negative_or_float_indices_and_counts_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


class Boom(Exception):
    pass


# A child process caps its address space just above what it uses, so that the
# next large allocation inside the core fails; one N x N matrix is 8 MiB.
OUT_OF_MEMORY_SCRIPT = textwrap.dedent(
    """
    import os, resource, sys
    import _Velmora as vm

    N = 1024
    HEADROOM = 4 << 20
    calls = {"inv": vm.linalg.inv, "matmul": lambda m: m.matmul(m)}
    call = calls[sys.argv[1]]
    a = vm.Matrix.eye(N) * 2.0
    small = vm.Matrix(2, 2, [2.0, 1.0, 1.0, 3.0])
    small_inverse = vm.linalg.inv(small).row(0)

    with open("/proc/self/statm") as statm:
        used = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (used + HEADROOM, hard))
    try:
        call(a)
        print("no error")
    except MemoryError:
        print("MemoryError")
    print(vm.linalg.inv(small).row(0) == small_inverse)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    r = call(a)
    print(r.rows(), r.cols(), r.sum(), r.max(), r.min())
    """
)


@pytest.mark.allocation_failure
@pytest.mark.skipif(
    not sys.platform.startswith("linux") or not hasattr(resource, "RLIMIT_AS"),
    reason="needs an enforced RLIMIT_AS (Linux)",
)
@pytest.mark.parametrize("call, diagonal", [("inv", 0.5), ("matmul", 4.0)])
def test_failed_allocation_raises_memory_error_and_the_module_keeps_working(call, diagonal):
    out = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY_SCRIPT, call], capture_output=True, text=True, check=True)
    n = 1024
    assert out.stdout.splitlines() == ["MemoryError", "True", f"{n} {n} {n * diagonal} {diagonal} 0.0"]


def test_callback_exception_reaches_caller_unchanged():
    error = KeyError("x")

    def raise_it(_):
        raise error

    with pytest.raises(KeyError) as info:
        vec(1.0, 2.0).apply(raise_it)
    assert info.value is error


@pytest.mark.parametrize("target", ["vector", "matrix"])
def test_callback_result_that_does_not_convert_raises_runtime_error(target):
    obj = vec(1.0) if target == "vector" else vm.Matrix(1, 1)
    with pytest.raises(RuntimeError):
        obj.apply(lambda x: "not a number")


def test_callback_result_accepts_int_and_objects_with_float():
    class Half:
        def __float__(self):
            return 0.5

    assert list(vec(1.0, 2.0).apply(lambda x: 3)) == [3.0, 3.0]
    assert list(vec(1.0).apply(lambda x: Half())) == [0.5]


@pytest.mark.parametrize("target", ["vector", "matrix"])
def test_none_callable_is_empty_and_fails_only_when_invoked(target):
    empty = vm.Vector([]) if target == "vector" else vm.Matrix(0, 0)
    full = vec(1.0) if target == "vector" else vm.Matrix(1, 1)
    assert len(empty.apply(None).numpy()) == 0
    with pytest.raises(RuntimeError):
        full.apply(None)


def test_non_callable_is_rejected_by_argument_conversion():
    with pytest.raises(TypeError):
        vec(1.0).apply(3)


def test_results_are_new_objects():
    v = vec(1.0, 2.0)
    m = mat([[1.0]])
    assert (v * 1.0) is not v
    assert m.T() is not m
    assert vm.matvec(m, vec(1.0)) is not v


def test_same_object_on_both_sides_is_read_in_place():
    v = vec(1.0, 2.0)
    m = mat([[1.0, 2.0], [3.0, 4.0]])
    assert list(v + v) == [2.0, 4.0]
    assert m.matmul(m).row(0) == [7.0, 10.0]
