"""The self-check's runs: the battery in this process as it is, and in a child
process per kernel path and thread count (VELMORA_ISA and VELMORA_NUM_THREADS
are read once per process, so each setting needs a process of its own).
"""

from __future__ import annotations

import json
import os
import site
import subprocess
import sys
from collections.abc import Sequence
from dataclasses import dataclass, field
from pathlib import Path

import _Velmora as vm
from velmora import _native
from velmora._selfcheck.battery import run_battery

DEFAULT_THREADS = (1, 3)


@dataclass
class Run:
    """One process's run of the battery: the settings asked for and what it reported."""

    isa: str | None  # VELMORA_ISA for a child process; None: this process as it is
    threads: int | None  # VELMORA_NUM_THREADS for a child process
    kernel_path: str = ""
    num_threads: int = 0
    hashes: dict[str, str] = field(default_factory=dict)
    error: str = ""  # why the run gave no results

    @property
    def label(self) -> str:
        where = "this process" if self.isa is None else "child"
        threads = f"{self.num_threads} thread{'s' if self.num_threads != 1 else ''}"
        return f"{self.kernel_path or self.isa}, {threads} ({where})"


def _child_environment(isa: str, threads: int) -> dict[str, str]:
    """The environment of a child that imports this very velmora and _Velmora."""
    env = dict(os.environ)
    # A child of the same interpreter finds an installed copy by itself; a
    # development tree's directories go first on its path.
    installed = {str(Path(p).resolve()) for p in site.getsitepackages() + [site.getusersitepackages()]}
    here = [str(Path(__file__).resolve().parents[2]), str(Path(vm.__file__).resolve().parent)]
    inherited = [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    path = os.pathsep.join(dict.fromkeys([p for p in here if p not in installed] + inherited))
    if path:
        env["PYTHONPATH"] = path
    env["VELMORA_ISA"] = isa
    env["VELMORA_NUM_THREADS"] = str(threads)
    return env


def _run_here(large: bool) -> Run:
    run = Run(None, None)
    run.hashes = run_battery(large)
    config = _native.configuration()
    run.kernel_path, run.num_threads = config["kernels"]["path"], config["threads"]["num_threads"]
    return run


def _run_child(isa: str, threads: int, large: bool) -> Run:
    run = Run(isa, threads)
    code = f"from velmora._selfcheck.runs import child_main; child_main(large={large})"
    proc = subprocess.run(
        [sys.executable, "-c", code],
        env=_child_environment(isa, threads),
        capture_output=True,
        text=True,
        check=False,
    )
    if proc.returncode != 0:
        last = proc.stderr.strip().splitlines()[-1:] or [f"exit status {proc.returncode}"]
        run.error = f"the child process failed: {last[0]}"
        return run
    result = json.loads(proc.stdout)
    run.kernel_path, run.num_threads, run.hashes = result["kernel_path"], result["num_threads"], result["hashes"]
    if (run.kernel_path, run.num_threads) != (isa, threads):
        run.error = f"asked for {isa} at {threads} threads, the child ran {run.kernel_path} at {run.num_threads}"
    return run


def child_main(large: bool) -> None:
    """A child's side: run the battery and print the results as JSON."""
    run = _run_here(large)
    json.dump({"kernel_path": run.kernel_path, "num_threads": run.num_threads, "hashes": run.hashes}, sys.stdout)


def supported_paths() -> list[str]:
    paths: list[str] = _native.configuration()["kernels"]["paths_supported"]
    return paths


def collect(
    paths: Sequence[str] | None = None, threads: Sequence[int] = DEFAULT_THREADS, large: bool = False
) -> list[Run]:
    """The battery run in this process, then in a child per path and thread count."""
    supported = supported_paths()
    paths = supported if paths is None else list(paths)
    for path in paths:
        if path not in supported:
            raise ValueError(f"kernel path {path!r} is not one this processor runs (it runs {', '.join(supported)})")
    for count in threads:
        if isinstance(count, bool) or not isinstance(count, int) or count < 1:
            raise ValueError(f"thread counts must be positive ints, not {count!r}")
    return [_run_here(large)] + [_run_child(path, count, large) for path in paths for count in threads]
