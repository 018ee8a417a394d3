"""The velmora package: _Velmora's own objects under the distribution's name, the
version, show_config() against facts known independently, and the thread count.

The configuration is read by the core once per process (VELMORA_ISA, the
thread-count variables, the affinity mask), so each setting is checked in a
child process of its own.
"""

import os
import platform
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from support import child_config, child_environment

import _Velmora
import velmora

ROOT = Path(__file__).resolve().parents[1]
PUBLIC = [name for name in vars(_Velmora) if not name.startswith("_")]
OWN = ["__version__", "get_num_threads", "selfcheck", "set_num_threads", "show_config"]
SECTIONS = ["velmora", "build", "kernels", "numerics", "threads", "platform", "python", "numpy"]


def cpu_flags():
    """The processor's feature flags as Linux reports them, or None elsewhere."""
    try:
        text = Path("/proc/cpuinfo").read_text()
    except OSError:
        return None
    match = re.search(r"^flags\s*:(.*)$", text, re.M)
    return set(match[1].split()) if match else None


@pytest.fixture
def default_threads():
    """Restores the default thread count after the test."""
    yield velmora.get_num_threads()
    velmora.set_num_threads(None)


# ---------------------------------------------------------------------- the package


@pytest.mark.parametrize("name", [name for name in PUBLIC if name not in ("linalg", "ode")])
def test_public_names_are_the_extensions_own_objects(name):
    assert getattr(velmora, name) is getattr(_Velmora, name)
    assert name in velmora.__all__


def test_ode_is_the_packages_module_with_the_extensions_objects():
    # velmora.ode adds solve_ivp to _Velmora.ode, whose objects it gives as they are.
    assert velmora.ode is sys.modules["velmora.ode"]
    assert velmora.ode is not _Velmora.ode
    public = [name for name in vars(_Velmora.ode) if not name.startswith("_")]
    assert public
    for name in public:
        assert getattr(velmora.ode, name) is getattr(_Velmora.ode, name), name
    assert sorted(velmora.ode.__all__) == sorted([*public, "OdeResult", "OdeSolution", "solve_ivp"])


def test_linalg_keeps_every_extension_function_as_itself():
    # velmora.linalg is the package's module: _Velmora.linalg's names are
    # the extension's own objects, and it adds its own functions.
    import velmora.linalg

    assert velmora.linalg is not _Velmora.linalg and "linalg" in velmora.__all__
    names = [name for name in vars(_Velmora.linalg) if not name.startswith("_")]
    assert names and all(getattr(velmora.linalg, name) is getattr(_Velmora.linalg, name) for name in names)
    assert set(names) < set(velmora.linalg.__all__)
    assert sys.modules["velmora.linalg"] is velmora.linalg


def test_linalg_lists_exactly_its_public_names():
    own = {"cholesky", "cho_solve", "solve_triangular", "lu_solve", "qr", "lstsq_qr"}
    own |= {"eigh", "eigvalsh", "svd", "svdvals", "cond", "pinv", "matrix_rank"}
    extension = {name for name in vars(_Velmora.linalg) if not name.startswith("_")}
    assert extension | own == set(velmora.linalg.__all__)
    for name in velmora.linalg.__all__:
        assert callable(getattr(velmora.linalg, name)), name


def test_all_lists_exactly_the_public_names():
    assert sorted(velmora.__all__) == sorted(PUBLIC + OWN)
    for name in velmora.__all__:
        assert hasattr(velmora, name)


@pytest.mark.parametrize("area", ["optim"])
def test_submodules_import_under_the_package_name(area):
    module = __import__(f"velmora.{area}", fromlist=["_"])
    assert module is getattr(_Velmora, area)
    assert sys.modules[f"velmora.{area}"] is module


def test_linalg_is_the_packages_own_module():
    module = __import__("velmora.linalg", fromlist=["_"])
    assert module is velmora.linalg
    assert sys.modules["velmora.linalg"] is module
    assert module.__name__ == "velmora.linalg"


def test_version_is_the_one_in_cmakelists():
    cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    assert velmora.__version__ == re.search(r"project\(Velmora VERSION ([0-9.]+)", cmake)[1]


def test_import_does_not_load_numpy():
    code = "import sys, velmora; print('numpy' in sys.modules)"
    proc = subprocess.run([sys.executable, "-c", code], env=child_environment(), capture_output=True, text=True)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "False\n", "")


def test_the_package_is_typed():
    assert (Path(velmora.__file__).parent / "py.typed").exists()


# ---------------------------------------------------------------------- show_config


def test_dicts_mode_returns_every_section_with_the_core_facts():
    config = velmora.show_config(mode="dicts")
    assert list(config) == SECTIONS
    assert config["velmora"]["version"] == velmora.__version__
    assert config["velmora"]["extension_module"] == _Velmora.__file__
    assert Path(config["velmora"]["package"]) == Path(velmora.__file__).parent
    kernels = config["kernels"]
    assert kernels["paths_built"][0] == "baseline" and set(kernels["paths_supported"]) <= set(kernels["paths_built"])
    assert kernels["path"] in kernels["paths_supported"]
    assert config["numerics"]["pow"] in ("fma", "portable")
    assert config["threads"]["num_threads"] == velmora.get_num_threads()


def test_the_platform_and_the_interpreter_are_this_ones():
    config = velmora.show_config(mode="dicts")
    machine = {"amd64": "x86_64", "x86_64": "x86_64", "arm64": "aarch64", "aarch64": "aarch64", "s390x": "s390x"}
    if platform.machine().lower() in machine and sys.maxsize > 2**32:
        assert config["platform"]["architecture"] == machine[platform.machine().lower()]
    assert config["platform"]["byte_order"] == sys.byteorder
    assert config["platform"]["os"] == {"linux": "Linux", "win32": "Windows", "darwin": "macOS"}.get(sys.platform)
    assert config["python"]["version"] == platform.python_version()
    assert config["python"]["executable"] == sys.executable
    assert config["numpy"]["version"] == np.__version__


@pytest.mark.skipif(cpu_flags() is None or platform.machine() != "x86_64", reason="reads Linux's x86-64 CPU flags")
def test_cpu_features_and_supported_paths_match_what_linux_reports():
    flags = cpu_flags()
    kernels = velmora.show_config(mode="dicts")["kernels"]
    needed = ["avx2", "fma", "avx512f", "avx512vl", "avx512dq"]
    assert kernels["cpu_features"] == [f for f in needed if f in flags]
    expected = ["baseline"]
    if len(kernels["paths_built"]) > 1:
        expected += ["avx2"] if {"avx2", "fma"} <= flags else []
        expected += ["avx512"] if set(needed) <= flags else []
    assert kernels["paths_supported"] == expected
    if os.environ.get("VELMORA_ISA") is None:
        assert kernels["path"] == expected[-1]
        assert kernels["reason"] == "the widest path this processor supports"


@pytest.mark.parametrize(
    "setting, path, reason",
    [
        ("baseline", "baseline", "VELMORA_ISA=baseline"),
        ("no-such-path", None, "VELMORA_ISA=no-such-path names no path and is ignored"),
    ],
    ids=["baseline", "unknown"],
)
def test_velmora_isa_is_reported_with_the_path_it_chose(setting, path, reason):
    config = child_config(VELMORA_ISA=setting)
    kernels = config["kernels"]
    assert kernels["VELMORA_ISA"] == setting
    assert kernels["path"] == (path or kernels["paths_supported"][-1])
    if len(kernels["paths_built"]) > 1:
        assert kernels["reason"].startswith(reason)
        if path == "baseline":
            # The baseline path runs pow's portable copy too: one switch for every code path.
            assert config["numerics"]["pow"] == "portable"


def test_an_unset_velmora_isa_is_none():
    assert child_config()["kernels"]["VELMORA_ISA"] is None


@pytest.mark.parametrize(
    "variables, count, source",
    [
        ({"VELMORA_NUM_THREADS": "3"}, 3, "VELMORA_NUM_THREADS"),
        ({"VELMORA_NUM_THREADS": "3", "OMP_NUM_THREADS": "2"}, 3, "VELMORA_NUM_THREADS"),
        ({"OMP_NUM_THREADS": "2"}, 2, "OMP_NUM_THREADS"),
    ],
    ids=["velmora", "velmora-over-omp", "omp"],
)
def test_thread_variables_set_the_default(variables, count, source):
    threads = child_config(**variables)["threads"]
    assert (threads["num_threads"], threads["default"], threads["default_source"]) == (count, count, source)


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs the affinity mask")
def test_the_default_is_the_cpus_this_process_may_run_on():
    threads = child_config("import os; os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})")["threads"]
    assert (threads["num_threads"], threads["default"], threads["default_source"]) == (1, 1, "CPUs available")
    assert (threads["available_cpus"], threads["affinity_cpus"]) == (1, 1)

    threads = child_config()["threads"]
    assert threads["affinity_cpus"] == len(os.sched_getaffinity(0))
    if threads["cgroup_cpu_quota"] is None:
        assert threads["default"] == threads["available_cpus"] == len(os.sched_getaffinity(0))


def test_stdout_mode_prints_each_section_and_fact(capsys):
    config = velmora.show_config(mode="dicts")
    assert velmora.show_config() is None
    text = capsys.readouterr().out
    blocks = re.findall(r"^(\w+):\n((?:  .*\n)+)", text, re.M)
    assert [name for name, _ in blocks] == SECTIONS
    for (_, body), facts in zip(blocks, config.values()):
        assert [line.split(":")[0].strip() for line in body.splitlines()] == list(facts)
    assert re.search(rf"^  version: +{re.escape(velmora.__version__)}$", text, re.M)
    paths = ", ".join(config["kernels"]["paths_built"])
    assert re.search(rf"^  paths_built: +{re.escape(paths)}$", text, re.M)
    assert re.search(rf"^  path: +{config['kernels']['path']}$", text, re.M)


def test_an_unknown_mode_raises_value_error():
    with pytest.raises(ValueError, match='mode must be "stdout" or "dicts"'):
        velmora.show_config(mode="json")


# ---------------------------------------------------------------------- the thread count


def test_set_num_threads_sets_the_count_for_later_calls(default_threads):
    velmora.set_num_threads(3)
    assert velmora.get_num_threads() == 3
    assert velmora.show_config(mode="dicts")["threads"]["num_threads"] == 3
    velmora.set_num_threads(np.int64(1))
    assert velmora.get_num_threads() == 1
    a = np.arange(9.0).reshape(3, 3)
    np.testing.assert_array_equal((velmora.Matrix(a) @ velmora.Matrix(a)).numpy(), a @ a)


def test_none_restores_the_default(default_threads):
    velmora.set_num_threads(default_threads + 2)
    velmora.set_num_threads(None)
    assert velmora.get_num_threads() == default_threads
    assert velmora.show_config(mode="dicts")["threads"]["default"] == default_threads


def test_counts_above_the_cap_are_taken_as_the_cap(default_threads):
    velmora.set_num_threads(10**12)
    assert velmora.get_num_threads() == 1024


@pytest.mark.parametrize(
    "value, error, message",
    [
        (0, ValueError, "needs a positive count"),
        (-2, ValueError, "needs a positive count"),
        (2.0, TypeError, "not float"),
        ("3", TypeError, "not str"),
        (True, TypeError, "not bool"),
    ],
    ids=["zero", "negative", "float", "str", "bool"],
)
def test_set_num_threads_rejects_what_is_not_a_positive_int(default_threads, value, error, message):
    with pytest.raises(error, match=message):
        velmora.set_num_threads(value)
    assert velmora.get_num_threads() == default_threads
