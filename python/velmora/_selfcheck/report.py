"""The self-check's report and its two faces: selfcheck() and
python -m velmora.selfcheck (main()).
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Sequence
from typing import TextIO

from velmora import _native
from velmora._selfcheck.battery import AREAS, battery
from velmora._selfcheck.reference import read_reference
from velmora._selfcheck.runs import DEFAULT_THREADS, Run, collect


def describe(runs: Sequence[Run]) -> str:
    """'this process: avx512, 2 threads; child processes: baseline, avx2 at 1 and 3 threads'."""
    here = [f"this process: {run.kernel_path}, {_plural(run.num_threads, 'thread')}" for run in runs if run.isa is None]
    paths = list(dict.fromkeys(run.isa for run in runs if run.isa is not None))
    counts = list(dict.fromkeys(str(run.threads) for run in runs if run.isa is not None))
    if paths:
        joined = ", ".join(counts[:-1]) + " and " + counts[-1] if len(counts) > 1 else counts[0]
        here.append(f"child processes: {', '.join(paths)} at {joined} thread{'' if counts == ['1'] else 's'}")
    return "; ".join(here)


def _plural(n: int, word: str) -> str:
    return f"{n} {word}{'' if n == 1 else 's'}"


def compare(runs: Sequence[Run], reference: dict[str, str], out: TextIO, large: bool = False) -> bool:
    """Prints one line per area, the cases that differ and the verdict; True on a full match."""
    names = [case.name for case in battery(large)]
    unknown = sorted(set(reference) - {case.name for case in battery()})
    complete = [run for run in runs if not run.error]
    differ: dict[str, list[str]] = {area: [] for area in AREAS}
    for name in names:
        area = name.partition(".")[0]
        expected = reference.get(name)
        for run in complete:
            got = run.hashes.get(name)
            if expected is None:
                differ[area].append(f"{name}: not in the reference ({run.label}: {got})")
                break
            if got != expected:
                differ[area].append(f"{name} on {run.label}: {got}, reference {expected}")
    count = {area: sum(1 for name in names if name.startswith(area + ".")) for area in AREAS}
    width = max(len(area) for area in AREAS)
    for area in AREAS:
        runs_text = f"{count[area]:>2} case{'' if count[area] == 1 else 's'} x {_plural(len(complete), 'run')}"
        n = len(differ[area])
        verdict = "all match" if n == 0 else f"{_plural(n, 'result')} differ{'s' if n == 1 else ''}"
        out.write(f"{area + ':':<{width + 1}} {runs_text}: {verdict}\n")
        for line in differ[area]:
            out.write(f"  DIFFERS {line}\n")
    for name in unknown:
        out.write(f"  DIFFERS {name}: in the reference, not in the battery\n")
    for run in runs:
        if run.error:
            out.write(f"  FAILED {run.isa} at {run.threads} threads: {run.error}\n")
    ok = not unknown and all(not lines for lines in differ.values()) and len(complete) == len(runs)
    out.write(f"this machine reproduces the reference results: {'yes' if ok else 'no'}\n")
    return ok


def selfcheck(
    paths: Sequence[str] | None = None,
    threads: Sequence[int] = DEFAULT_THREADS,
    *,
    large: bool = False,
    reference: str | os.PathLike[str] | None = None,
    file: TextIO | None = None,
) -> bool:
    """Checks that this machine gives Velmora's reference results, bit for bit.

    Runs a fixed battery of calls through every area (vectors and matrices,
    ``linalg``, ``math``, ``ode``, ``optim``) at sizes on both sides of every blocking
    edge of the kernels and with special values (signed zeros, subnormals,
    infinities, NaN): once in this process as it is, and once in a child
    process for each kernel path this processor has (``VELMORA_ISA``) at each
    thread count (``VELMORA_NUM_THREADS``). Each case's results are hashed bit
    for bit and compared with the reference hashes shipped with Velmora. It
    prints one line per area, every case that differs, and the verdict "this
    machine reproduces the reference results: yes" (or "no"). It takes about
    half a minute; ``python -m velmora.selfcheck`` runs the same check.

    Parameters
    ----------
    paths : sequence of str, optional
        The kernel paths to run in child processes ("baseline", "avx2",
        "avx512"); by default every path this processor supports. An empty
        sequence runs the battery in this process only.
    threads : sequence of int, optional
        The thread counts of the child processes, by default 1 and 3.
    large : bool, optional
        Also run the large cases, which cross the edges that only large
        matrices reach (LU's widest panels from n = 1536, the inverse's wide
        strips from n = 768); they take about a minute more.
    reference : path, optional
        A reference file other than the one shipped with Velmora.
    file : text stream, optional
        Where the report goes, by default sys.stdout.

    Returns
    -------
    bool
        True when every case of every run matches the reference.

    Raises
    ------
    ValueError
        If a path is not one this processor runs, or a thread count is not a
        positive int.
    """
    out = sys.stdout if file is None else file
    expected = read_reference(reference)
    source = "the shipped reference" if reference is None else os.fspath(reference)
    cases = len(battery(large))
    out.write(f"Velmora {_native.version()} self-check against {source} ({_plural(cases, 'case')})\n")
    runs = collect(paths, threads, large)
    out.write(f"runs: {describe(runs)}\n")
    return compare(runs, expected, out, large)


def main(argv: Sequence[str] | None = None) -> int:
    """``python -m velmora.selfcheck``: exit status 0 only on a full match."""
    parser = argparse.ArgumentParser(
        prog="python -m velmora.selfcheck",
        description="Check that this machine gives Velmora's reference results, bit for bit.",
    )
    parser.add_argument("--isa", help="comma-separated kernel paths (default: every path this processor supports)")
    parser.add_argument("--threads", default="1,3", help="comma-separated thread counts (default: 1,3)")
    parser.add_argument("--large", action="store_true", help="also run the large cases (about a minute more)")
    parser.add_argument("--reference", help="a reference file other than the shipped one")
    args = parser.parse_args(argv)
    paths = None if args.isa is None else [p for p in args.isa.split(",") if p]
    try:
        threads = [int(t) for t in args.threads.split(",") if t]
        return 0 if selfcheck(paths, threads, large=args.large, reference=args.reference) else 1
    except ValueError as error:
        parser.error(str(error))
