"""Velmora against NumPy and SciPy, side by side, in one process.

    python benchmarks/run.py            # full run, a few minutes
    python benchmarks/run.py --quick    # under a minute
    python benchmarks/run.py --filter matmul

Every ``benchmarks/cases_*.py`` module contributes cases. Each is timed twice:
with NumPy's BLAS and Velmora both held to one thread, and with both at their
default thread counts. Prints a markdown table of median wall times and the
ratios Velmora / peer, with the machine and the library versions on top.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import os
import platform
import re
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent

# These OpenBLAS overrides exist for old OpenBLAS builds and hold a current one
# to a slower kernel; drop them for this process before NumPy loads its BLAS.
BLAS_OVERRIDES = ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")


def parse_args(argv: list[str]) -> argparse.Namespace:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--quick", action="store_true", help="short run (under a minute), smaller budgets")
    p.add_argument("--filter", default="", help="only cases whose group or name contains this text")
    p.add_argument("--output", type=Path, help="also write the report (markdown) to this file")
    p.add_argument(
        "--cpu-time",
        action="store_true",
        help="time with process CPU time (all threads together) instead of the wall clock",
    )
    p.add_argument(
        "--keep-blas-env",
        action="store_true",
        help=f"keep {' and '.join(BLAS_OVERRIDES)} if they are set (by default they are dropped)",
    )
    return p.parse_args(argv)


def cpu_model_and_flags() -> tuple[str, set[str]]:
    model, flags = platform.processor() or platform.machine(), set()
    try:
        text = Path("/proc/cpuinfo").read_text()
    except OSError:
        return model, flags
    if m := re.search(r"^model name\s*:\s*(.+)$", text, re.M):
        model = m.group(1).strip()
    if m := re.search(r"^flags\s*:\s*(.+)$", text, re.M):
        flags = set(m.group(1).split())
    return model, flags


def velmora_version(module) -> str:
    try:
        from importlib.metadata import PackageNotFoundError, version

        return version("velmora")
    except PackageNotFoundError:
        pass
    # Not installed: running from a build tree. Name the commit instead.
    try:
        sha = subprocess.run(
            ["git", "-C", str(HERE), "rev-parse", "--short", "HEAD"], capture_output=True, text=True, check=True
        ).stdout.strip()
        return f"build tree at {sha} ({Path(module.__file__).name})"
    except (OSError, subprocess.CalledProcessError):
        return f"build tree ({Path(module.__file__).name})"


def blas_description(threadpoolctl) -> str:
    infos = [i for i in threadpoolctl.threadpool_info() if i.get("user_api") == "blas"]
    if not infos:
        return "none found"
    return "; ".join(
        f"{i.get('internal_api')} {i.get('version')} ({i.get('architecture') or 'unknown'} kernels, "
        f"{i.get('num_threads')} thread{'s' if i.get('num_threads') != 1 else ''})"
        for i in infos
    )


@contextlib.contextmanager
def one_thread(threadpoolctl):
    """NumPy's BLAS and Velmora each on one thread, restored afterwards."""
    import velmora

    before = velmora.get_num_threads()
    velmora.set_num_threads(1)
    try:
        with threadpoolctl.threadpool_limits(limits=1, user_api="blas"):
            yield
    finally:
        velmora.set_num_threads(before)


def header(quick: bool, dropped: list[str], clock: str) -> str:
    import numpy
    import scipy
    import threadpoolctl

    import velmora

    model, flags = cpu_model_and_flags()
    simd = [f for f in ("sse4_2", "avx", "avx2", "fma", "avx512f", "avx512vl", "avx512dq", "avx512bw") if f in flags]
    if {"avx512f", "avx512vl", "avx512dq", "avx512bw"} <= flags:
        path = "AVX-512"
    elif {"avx2", "fma"} <= flags:
        path = "AVX2"
    else:
        path = "baseline x86-64"
    lines = [
        f"- Machine: {model}, {os.cpu_count()} logical CPUs; SIMD flags: {' '.join(simd) or 'none'} "
        f"(Velmora's run-time dispatch picks its {path} kernels)",
        f"- Python {platform.python_version()}, NumPy {numpy.__version__}, SciPy {scipy.__version__}, "
        f"Velmora {velmora_version(velmora)}",
        f"- BLAS: {blas_description(threadpoolctl)}; Velmora: {velmora.get_num_threads()} threads by default",
        f"- Mode: {'quick' if quick else 'full'}; median {clock} per call over alternating samples "
        f"(Velmora, peer, Velmora, ...); garbage collector paused while sampling; each case at one thread "
        f"(both libraries held to one), then at the default thread counts",
    ]
    if dropped:
        lines.append(f"- Dropped for this run: {', '.join(dropped)}")
    return "\n".join(lines)


def load_case_modules():
    modules = []
    for path in sorted(HERE.glob("cases_*.py")):
        found = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        modules.append(module)
    return modules


def main(argv: list[str]) -> int:
    args = parse_args(argv)
    dropped = []
    if not args.keep_blas_env:
        dropped = [name for name in BLAS_OVERRIDES if os.environ.pop(name, None) is not None]

    try:
        import threadpoolctl
    except ImportError:
        print("threadpoolctl is needed to set NumPy's BLAS threads: pip install threadpoolctl", file=sys.stderr)
        return 2
    sys.path.insert(0, str(HERE))
    import harness

    budget = harness.QUICK if args.quick else harness.FULL
    if args.cpu_time:
        harness.use_cpu_clock()
    # The BLAS must be loaded before its thread count can be set.
    import numpy  # noqa: F401
    import scipy.linalg  # noqa: F401

    cases = [c for module in load_case_modules() for c in module.cases(args.quick)]
    needle = args.filter.lower()
    cases = [c for c in cases if needle in c.group.lower() or needle in c.name.lower()]
    report_header = header(args.quick, dropped, harness.clock_name())
    print(report_header, flush=True)
    started = time.perf_counter()
    results = []
    for case in cases:
        print(f"  ... {case.group}: {case.name}", file=sys.stderr, flush=True)
        results.append(harness.measure(case, budget, lambda: one_thread(threadpoolctl)))
    elapsed = time.perf_counter() - started

    table = harness.markdown_table(results)
    summary = harness.summarise(results)
    footer = (
        f"{len(results)} cases in {elapsed:.0f} s; targets met: {len(summary.met)}, "
        f"missed: {len(summary.missed)}, errors: {len(summary.errors)}"
    )
    print()
    print(table)
    print()
    print(footer)
    if args.output:
        args.output.write_text(f"{report_header}\n\n{table}\n\n{footer}\n")
    return 1 if summary.errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
