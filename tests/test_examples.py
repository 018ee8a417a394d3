"""The plotting examples say which extra to install when matplotlib is missing,
instead of stopping with a bare ModuleNotFoundError.

.ci/package and the documentation build run the examples themselves, with
matplotlib installed; here each runs in a child process that cannot import it.
"""

import subprocess
import sys
from pathlib import Path

import pytest
from support import child_environment

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"

# Runs the example as a script, with every import of the named modules failing.
WITHOUT = """
import runpy, sys
for name in sys.argv[2].split(","):
    sys.modules[name] = None
sys.argv = [sys.argv[1], *sys.argv[3:]]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


def run_without(example, modules, *args):
    return subprocess.run(
        [sys.executable, "-c", WITHOUT, str(EXAMPLES / example), ",".join(modules), *args],
        env=child_environment(),
        capture_output=True,
        text=True,
    )


@pytest.mark.parametrize(
    "example",
    [
        "least_squares.py",
        "principal_components.py",
        "ode_orbits.py",
        "bouncing_ball.py",
        "robertson.py",
        "rosenbrock_paths.py",
    ],
)
def test_a_plotting_example_names_the_extra_when_matplotlib_is_missing(example, tmp_path):
    proc = run_without(example, ["matplotlib", "matplotlib.pyplot"], str(tmp_path))
    assert proc.returncode == 1
    assert proc.stderr == (
        f"{example} draws with matplotlib, which is not installed: "
        'pip install ".[examples]" in a clone of Velmora, or pip install matplotlib\n'
    )
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize(
    "backend, missing",
    [("dask", ["matplotlib", "distributed"]), ("joblib", ["matplotlib", "joblib"]), ("processes", ["matplotlib"])],
    ids=["dask", "joblib", "processes"],
)
def test_the_ensemble_example_names_the_extra_before_it_starts(backend, missing, tmp_path):
    proc = run_without("ensemble_dask.py", missing, str(tmp_path), "--quick", "--backend", backend)
    assert proc.returncode == 1
    assert proc.stdout == ""
    assert proc.stderr.startswith(f"ensemble_dask.py needs {' and '.join(missing)}, not installed: ")
    assert 'pip install ".[ensembles]"' in proc.stderr
