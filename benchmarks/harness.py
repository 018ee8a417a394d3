"""Side-by-side timing of Velmora against the peer a user would pick instead.

A case module (``benchmarks/cases_*.py``) exposes ``cases(quick) -> list[Case]``.
Each case pairs a Velmora call with its peer; ``measure`` times the two in one
process, alternating samples (A B A B ...) so that drifts in clock speed or
machine load hit both sides alike, and reports the median time per call. It
does so twice: with both libraries held to one thread, and with both at their
default thread counts (every CPU the process may use), as users run them.
"""

from __future__ import annotations

import gc
import math
import operator
import statistics
import time
from collections.abc import Callable
from contextlib import AbstractContextManager
from dataclasses import dataclass, field


@dataclass
class Case:
    """One comparison: a Velmora call and the equivalent call of its peer.

    ``target`` bounds the median ratio Velmora / peer with both held to one
    thread, e.g. ``"<= 1.2"`` or ``">= 10"``, and ``threads_target`` the ratio
    with both at their default thread counts; ``notes`` is called once after
    timing and fills the notes column (evaluation counts, end-point errors, ...).
    ``threads`` False measures the case at one thread only (a case that sets
    its own threads, or one no library runs on several).
    """

    group: str
    name: str
    velmora: Callable[[], object]
    peer: Callable[[], object]
    peer_name: str
    target: str | None = None
    notes: Callable[[], str] | None = None
    threads_target: str | None = None
    threads: bool = True


@dataclass
class Budget:
    """How long to spend on one case."""

    seconds: float  # time spent sampling, both sides together
    sample_seconds: float  # length of one sample: calls are batched up to it
    min_rounds: int  # rounds (one sample of each side) taken whatever the time
    max_rounds: int


# The pause after each sample at the default thread counts (see _settle):
# OpenBLAS's idle workers spin for about a tenth of a second.
SETTLE_SECONDS = 0.15

QUICK = Budget(seconds=0.4, sample_seconds=0.002, min_rounds=3, max_rounds=200)
FULL = Budget(seconds=3.0, sample_seconds=0.01, min_rounds=7, max_rounds=2000)


@dataclass
class Timing:
    """Median seconds per call of both sides, and their spreads."""

    velmora_s: float
    peer_s: float
    rounds: int
    velmora_spread: float  # interquartile range / median, a noise indicator
    peer_spread: float

    @property
    def ratio(self) -> float:
        return self.velmora_s / self.peer_s if self.peer_s > 0 else math.inf


@dataclass
class Result:
    case: Case
    one: Timing | None  # both sides held to one thread
    default: Timing | None  # both sides at their default thread counts
    notes: str = ""
    error: str = ""

    @property
    def verdict(self) -> str:
        if self.error:
            return "error"
        checks = [(self.case.target, self.one), (self.case.threads_target, self.default)]
        checks = [(target, timing) for target, timing in checks if target and timing]
        if not checks:
            return ""
        return "met" if all(target_met(target, timing.ratio) for target, timing in checks) else "missed"


_COMPARISONS = {"<=": operator.le, "<": operator.lt, ">=": operator.ge, ">": operator.gt}


def target_met(target: str, ratio: float) -> bool:
    """Whether ``ratio`` satisfies a target written as ``"<= 1.2"``."""
    op, _, bound = target.strip().partition(" ")
    if op not in _COMPARISONS:
        raise ValueError(f"target must look like '<= 1.2', got {target!r}")
    return _COMPARISONS[op](ratio, float(bound))


# The clock samples are read with: the wall clock, since the threaded side of
# a comparison spends its time on several CPUs at once. ``use_cpu_clock``
# switches to process CPU time, which leaves out the time the process spends
# descheduled on a shared machine but counts every thread's time.
_clock = time.perf_counter


def use_cpu_clock() -> None:
    global _clock
    _clock = time.process_time


def clock_name() -> str:
    return "wall time" if _clock is time.perf_counter else "process CPU time"


def _time_batch(fn: Callable[[], object], calls: int) -> float:
    """Seconds per call over ``calls`` back-to-back calls."""
    clock = _clock
    start = clock()
    for _ in range(calls):
        fn()
    return (clock() - start) / calls


def _calls_per_sample(fn: Callable[[], object], sample_seconds: float) -> int:
    """How many calls fill one sample, from one timed call (after a warm-up)."""
    fn()
    one = _time_batch(fn, 1)
    if one >= sample_seconds:
        return 1
    # A second estimate over several calls, since a single short call is noisy.
    calls = max(1, int(sample_seconds / max(one, 1e-9) / 4))
    per_call = _time_batch(fn, calls)
    return max(1, int(sample_seconds / max(per_call, 1e-9)))


def _spread(samples: list[float]) -> float:
    if len(samples) < 4:
        return 0.0
    q = statistics.quantiles(samples, n=4)
    return (q[2] - q[0]) / statistics.median(samples)


def _settle(seconds: float) -> None:
    """Lets the threads of the library just timed go idle before the other
    side's sample: OpenBLAS's workers keep spinning for a while after each
    call, and would take a core from the next sample."""
    if seconds > 0:
        time.sleep(seconds)


def _sample(case: Case, budget: Budget, settle: float = 0.0) -> Timing:
    """Median seconds per call of both sides, sampled alternately, with
    ``settle`` seconds of pause after each sample."""
    n_v = _calls_per_sample(case.velmora, budget.sample_seconds)
    n_p = _calls_per_sample(case.peer, budget.sample_seconds)
    v_samples: list[float] = []
    p_samples: list[float] = []
    gc.collect()
    gc_was_enabled = gc.isenabled()
    gc.disable()  # as timeit does: a collection would land on one side at random
    try:
        deadline = time.perf_counter() + budget.seconds  # the budget is wall time
        rounds = 0
        while rounds < budget.max_rounds and (rounds < budget.min_rounds or time.perf_counter() < deadline):
            v_samples.append(_time_batch(case.velmora, n_v))
            _settle(settle)
            p_samples.append(_time_batch(case.peer, n_p))
            _settle(settle)
            rounds += 1
    finally:
        if gc_was_enabled:
            gc.enable()
    return Timing(
        statistics.median(v_samples), statistics.median(p_samples), rounds, _spread(v_samples), _spread(p_samples)
    )


def measure(case: Case, budget: Budget, one_thread: Callable[[], AbstractContextManager]) -> Result:
    """Both sides at one thread (inside ``one_thread()``), then at their
    default thread counts."""
    try:
        with one_thread():
            one = _sample(case, budget)
        default = _sample(case, budget, SETTLE_SECONDS) if case.threads else None
        notes = case.notes() if case.notes else ""
        return Result(case, one, default, notes)
    except Exception as exc:  # a broken case is reported, not fatal to the run
        return Result(case, None, None, error=f"{type(exc).__name__}: {exc}")


def format_seconds(s: float) -> str:
    if math.isnan(s):
        return "-"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if s >= scale:
            return f"{s / scale:.3g} {unit}"
    return f"{s / 1e-9:.3g} ns"


def markdown_table(results: list[Result]) -> str:
    """One row per case, grouped in the order the cases were given: the
    one-thread timings and ratio, then those at the default thread counts."""
    header = (
        "| group | case | peer | Velmora, 1 thread | peer, 1 thread | ratio | target "
        "| Velmora, all threads | peer, all threads | ratio | target | verdict | notes |"
    )
    lines = [header, "| --- | --- | --- | ---: | ---: | ---: | --- | ---: | ---: | ---: | --- | --- | --- |"]
    for r in results:
        c = r.case
        cells = []
        for timing, target in ((r.one, c.target), (r.default, c.threads_target)):
            if timing is None:
                cells += ["-", "-", "-", ""]
            else:
                ratio = f"{timing.ratio:.2f}"
                cells += [format_seconds(timing.velmora_s), format_seconds(timing.peer_s), ratio, target or ""]
        notes = (r.error or r.notes).replace("|", "\\|")  # a bar would end the cell
        lines.append(f"| {c.group} | {c.name} | {c.peer_name} | {' | '.join(cells)} | {r.verdict} | {notes} |")
    return "\n".join(lines)


@dataclass
class Summary:
    met: list[Result] = field(default_factory=list)
    missed: list[Result] = field(default_factory=list)
    errors: list[Result] = field(default_factory=list)


def summarise(results: list[Result]) -> Summary:
    s = Summary()
    for r in results:
        {"met": s.met, "missed": s.missed, "error": s.errors}.get(r.verdict, []).append(r)
    return s
