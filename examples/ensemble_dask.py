"""Parameter sweeps across processes and machines, bit-identical to one process.

Usage:
    python examples/ensemble_dask.py [output directory] [--quick]
        [--backend dask|joblib|processes] [--scheduler tcp://host:port]
        [--workers N] [--batch N]

Needs dask.distributed, joblib and matplotlib: pip install ".[ensembles]".

Two ensembles, each task built from plain floats and returning NumPy arrays:

- the Lorenz system over a grid of rho and initial states, one ode.rk45 solve
  per task (10,000 in full mode, 300 with --quick); each task returns the local
  maxima of z once the transient has passed, its final state and its number of
  accepted steps;
- a multi-start optim.bfgs over a grid of starting points of the
  Styblinski-Tang function, which has four minima in [-5, 5]^2 (2,500 starts,
  144 with --quick); each task returns the point reached, its value, its
  iteration count and whether it converged, and the best point is chosen in
  task order (lowest value, ties to the lowest task id).

By default the example starts a dask.distributed LocalCluster on the loopback
interface (one single-threaded worker process per core, no dashboard);
--scheduler connects to an existing cluster instead, and --backend runs the
same batches on joblib (loky) or concurrent.futures.ProcessPoolExecutor.
Velmora's objects are not picklable: every task builds its Vectors from the
floats it is given and sends back arrays only.

Batching. Sending one solve per task would let the scheduler's cost dominate:
a task's round trip through the Dask scheduler costs several milliseconds,
about as much as a short solve. Before the sweep the example measures both: it
runs 20 tasks spread over the sweep in this process (the work per task, w),
and sends 200 empty tasks through the backend, each as a batch of its own
(the overhead per task, o: wall time per task when nothing else runs). The
batch size is the smallest b with o <= 1% of the work in a batch (b * w), but
at most N / (8 * workers) so that every worker gets at least eight batches and
none idles at the end. Tasks are dealt to batches in turn (task i goes to
batch i mod number of batches), so every batch gets a share of the slow, high
rho solves. A task that raises comes back as a TaskError naming the task and
its parameters, in place of its result; the rest of its batch is kept.

At the end the example runs the tasks again in this process (all of them with
--quick, an evenly spread sample of 1 in 10 otherwise), compares every array
bit for bit, and prints the time, the speedup over the serial run (in full
mode the serial time is the sample's, scaled to the whole sweep) and
"bit-identical: yes". It writes ensemble_dask.png to the output directory
(created if missing): the z maxima against rho, a bifurcation diagram, and the
starting points of the multi-start coloured by the minimum they reached.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import inspect
import os
import sys
import time
from pathlib import Path

import numpy as np

import velmora as vm
from velmora import math, ode, optim

# ---------------------------------------------------------------------------
# The tasks: plain data in, NumPy arrays out.

SIGMA, BETA = 10.0, 8.0 / 3.0
LORENZ_T_END = 30.0  # each solve runs over [0, 30] ...
LORENZ_T_KEEP = 15.0  # ... and reports the maxima of z after t = 15
LORENZ_RTOL, LORENZ_ATOL = 1e-6, 1e-8


def lorenz_field(rho):
    """The Lorenz vector field for one rho, with sigma = 10, beta = 8/3."""

    def f(t, s):
        x, y, z = s[0], s[1], s[2]
        return vm.Vector([SIGMA * (y - x), x * (rho - z) - y, x * y - BETA * z])

    return f


def lorenz_summary(rho, x0, y0, z0, field=lorenz_field):
    """Solve the Lorenz system for one rho and start; return arrays only.

    Returns (z_max, final, steps): the local maxima of z after LORENZ_T_KEEP,
    each refined by a parabola through the three accepted points around it;
    the state at LORENZ_T_END; and the number of accepted steps. ``field``
    makes the vector field from rho (the tests pass one that fails).
    """
    opts = ode.RK45Options()
    opts.rtol, opts.atol = LORENZ_RTOL, LORENZ_ATOL
    sol = ode.rk45(field(rho), 0.0, LORENZ_T_END, vm.Vector([x0, y0, z0]), opts)
    t, y = sol.t_array(), sol.y_array()
    z = y[:, 2]
    inner = np.flatnonzero((z[1:-1] > z[:-2]) & (z[1:-1] >= z[2:]) & (t[1:-1] >= LORENZ_T_KEEP)) + 1
    z_max = np.array([parabola_peak(t[i - 1 : i + 2], z[i - 1 : i + 2]) for i in inner], dtype=np.float64)
    return z_max, y[-1].copy(), np.int64(len(t) - 1)


def parabola_peak(t, z):
    """Peak value of the parabola through three points (t[k], z[k])."""
    d0, d1 = t[1] - t[0], t[2] - t[1]
    s0, s1 = (z[1] - z[0]) / d0, (z[2] - z[1]) / d1
    curvature = (s1 - s0) / (d0 + d1)  # half the second derivative
    if curvature >= 0.0:
        return z[1]
    # slope at t[1] of the parabola; the peak lies where the slope is zero
    slope = (s0 * d1 + s1 * d0) / (d0 + d1)
    return z[1] - slope * slope / (4.0 * curvature)


# Powers are written as products: x**4 would call the C library's pow, whose
# last bit may differ between platforms; products are exact IEEE operations.
def styblinski_tang(v):
    """0.5 * sum(x^4 - 16 x^2 + 5 x): four minima in [-5, 5]^2."""
    x, y = v[0], v[1]
    x2, y2 = x * x, y * y
    return 0.5 * ((x2 * x2 - 16.0 * x2 + 5.0 * x) + (y2 * y2 - 16.0 * y2 + 5.0 * y))


def styblinski_tang_grad(v):
    x, y = v[0], v[1]
    return vm.Vector([2.0 * (x * x * x) - 16.0 * x + 2.5, 2.0 * (y * y * y) - 16.0 * y + 2.5])


def is_minimum(point):
    """Whether a stationary point of Styblinski-Tang is a minimum (not a saddle):
    the Hessian is diagonal, 6 x^2 - 16 in each coordinate."""
    return all(6.0 * c * c - 16.0 > 0.0 for c in point)


def bfgs_from(x0, y0):
    """One BFGS run from (x0, y0); returns (point, value and iterations as arrays)."""
    result = optim.bfgs(styblinski_tang, styblinski_tang_grad, vm.Vector([x0, y0]))
    return result.x.numpy(), np.array([result.f_val]), np.array([result.iterations, int(result.converged)])


# ---------------------------------------------------------------------------
# The sweeps: a task is (task id, *arguments), all plain data.


def lorenz_tasks(quick):
    """(task id, rho, x0, y0, z0): a grid of rho times starts on a circle."""
    n_rho, n_start = (100, 3) if quick else (1000, 10)
    rhos = np.linspace(0.5, 250.0, n_rho)
    angles = 2.0 * np.pi * np.arange(n_start) / n_start
    # velmora.math: the platform's cos and sin may differ in the last bit between machines.
    starts = [(10.0 * math.cos(a), 10.0 * math.sin(a), 20.0) for a in angles]
    return [(len(starts) * i + j, float(rho), *start) for i, rho in enumerate(rhos) for j, start in enumerate(starts)]


def bfgs_tasks(quick):
    """(task id, x0, y0): a square grid of starts over [-5, 5]^2."""
    n = 12 if quick else 50
    grid = np.linspace(-5.0, 5.0, n)
    return [(n * i + j, float(x), float(y)) for i, x in enumerate(grid) for j, y in enumerate(grid)]


class TaskError(Exception):
    """A task that raised: names the task and its parameters, keeps the cause.

    The original exception is kept as ``cause`` (exceptions lose their
    ``__cause__`` on the way back from a worker, their attributes do not).
    """

    def __init__(self, message, task=None, cause=None):
        super().__init__(message)
        self.task = task
        self.cause = cause

    def __reduce__(self):
        return type(self), (self.args[0], self.task, self.cause)


@contextlib.contextmanager
def one_velmora_thread():
    """Velmora's kernels on the calling thread only, restored afterwards.

    An ensemble already keeps every core busy with one worker process each; if
    each worker's kernels also split their work over every core, the machine
    runs cores x cores threads and they slow each other down. Tasks here are
    many small solves, where the processes are the parallelism. (Results do
    not depend on it: every thread count gives the same bits.) Dask's workers
    and joblib's already start with OMP_NUM_THREADS=1, which Velmora follows;
    setting it per batch also covers a remote cluster and a plain process pool.
    """
    before = vm.get_num_threads()
    vm.set_num_threads(1)
    try:
        yield
    finally:
        vm.set_num_threads(before)


def run_batch(fn, batch, **kwargs):
    """Run fn(*args, **kwargs) for every (task id, *args) of the batch, with
    one Velmora thread (one_velmora_thread).

    Returns [(task id, result)], where the result of a task that raised is a
    TaskError naming the task and its arguments: one failing task never costs
    the batch its other results.
    """
    out = []
    with one_velmora_thread():
        for task in batch:
            task_id, args = task[0], task[1:]
            try:
                out.append((task_id, fn(*args, **kwargs)))
            except Exception as exc:  # noqa: BLE001 - handed back to the caller, not swallowed
                message = f"task {task_id}: {describe_call(fn, args)} raised {type(exc).__name__}: {exc}"
                out.append((task_id, TaskError(message, task, exc)))
    return out


def velmora_threads():
    """The threads Velmora's kernels may use where this task runs."""
    return vm.get_num_threads()


def describe_call(fn, args):
    """'name(a=1.0, b=2.0)': the call with its parameters named where possible."""
    name = getattr(fn, "__name__", repr(fn))
    try:
        bound = inspect.signature(fn).bind_partial(*args).arguments
        return f"{name}({', '.join(f'{k}={v!r}' for k, v in bound.items())})"
    except (TypeError, ValueError):
        return f"{name}{tuple(args)!r}"


def make_batches(tasks, batch_size):
    """Deal the tasks to ceil(N / batch_size) batches in turn."""
    n_batches = max(1, -(-len(tasks) // batch_size))
    return [tasks[k::n_batches] for k in range(n_batches)]


def collect(batch_outputs, n_tasks):
    """Results in task-id order (TaskError in place of a task that raised)."""
    results = [None] * n_tasks
    for output in batch_outputs:
        for task_id, result in output:
            results[task_id] = result
    return results


def failures(results):
    return [r for r in results if isinstance(r, BaseException)]


def run_serial(fn, batches, **kwargs):
    return [run_batch(fn, b, **kwargs) for b in batches]


class DaskBackend:
    """One Dask task per batch on a dask.distributed cluster.

    Without an address it starts a LocalCluster on 127.0.0.1: ``n_workers``
    worker processes with one thread each, no dashboards.
    """

    name = "dask"

    def __init__(self, n_workers, address=None, timeout=60):
        from dask.distributed import Client, LocalCluster

        self.cluster = None
        self.timeout = timeout  # seconds, for starting, connecting and closing
        if address:
            self.client = Client(address, timeout=timeout)
            self.n_workers = sum(self.client.nthreads().values())
            self.where = f"scheduler {address}, {self.n_workers} worker threads"
            return
        self.cluster = LocalCluster(
            n_workers=n_workers,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address=None,
            worker_dashboard_address=None,
            # Without a dashboard the scheduler still serves /health and
            # /metrics, by default on port 8787: take any free port instead,
            # so that two clusters on one machine do not collide.
            scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
            timeout=timeout,
        )
        self.client = Client(self.cluster, timeout=timeout)
        self.n_workers = n_workers
        self.where = f"LocalCluster on 127.0.0.1, {n_workers} single-threaded worker processes"

    def run(self, fn, batches, timeout=None, **kwargs):
        from dask.distributed import wait

        futures = self.client.map(run_batch, [fn] * len(batches), batches, pure=False, **kwargs)
        wait(futures, timeout=timeout)
        return self.client.gather(futures)

    def close(self):
        self.client.close(timeout=self.timeout)
        if self.cluster is not None:
            self.cluster.close(timeout=self.timeout)


class JoblibBackend:
    """joblib's loky process pool; the pool stays up between calls."""

    name = "joblib"

    def __init__(self, n_workers):
        from joblib import Parallel

        self.parallel = Parallel(n_jobs=n_workers, backend="loky")
        self.parallel.__enter__()
        self.n_workers = n_workers
        self.where = f"joblib (loky), {n_workers} worker processes"

    def run(self, fn, batches, timeout=None, **kwargs):
        from joblib import delayed

        self.parallel.timeout = timeout
        return self.parallel(delayed(run_batch)(fn, b, **kwargs) for b in batches)

    def close(self):
        from joblib.externals.loky import get_reusable_executor

        self.parallel.__exit__(None, None, None)
        # loky keeps its workers for the next Parallel call; stop them now.
        get_reusable_executor().shutdown(wait=True)


class ProcessBackend:
    """concurrent.futures.ProcessPoolExecutor with spawned workers.

    Its pickle sends functions by name: the worker imports the module that
    defines them (for this script, it runs the file again as __mp_main__).
    """

    name = "processes"

    def __init__(self, n_workers):
        import multiprocessing
        from concurrent.futures import ProcessPoolExecutor

        self.pool = ProcessPoolExecutor(n_workers, mp_context=multiprocessing.get_context("spawn"))
        self.n_workers = n_workers
        self.where = f"ProcessPoolExecutor, {n_workers} spawned worker processes"

    def run(self, fn, batches, timeout=None, **kwargs):
        from functools import partial

        return list(self.pool.map(partial(run_batch, fn, **kwargs), batches, timeout=timeout))

    def close(self):
        self.pool.shutdown()


BACKENDS = {"dask": DaskBackend, "joblib": JoblibBackend, "processes": ProcessBackend}


def same_bits(a, b):
    """Whether two task results (tuples of arrays or TaskErrors) agree bit for bit."""
    if isinstance(a, BaseException) or isinstance(b, BaseException):
        return type(a) is type(b) and str(a) == str(b)
    return len(a) == len(b) and all(
        np.asarray(x).dtype == np.asarray(y).dtype
        and np.asarray(x).shape == np.asarray(y).shape
        and np.asarray(x).tobytes() == np.asarray(y).tobytes()
        for x, y in zip(a, b)
    )


def best_point(results):
    """The lowest value over the multi-start, ties going to the lower task id."""
    values = [(float(r[1][0]), task_id) for task_id, r in enumerate(results) if not isinstance(r, BaseException)]
    value, task_id = min(values)
    return task_id, results[task_id][0], value


# ---------------------------------------------------------------------------
# Measuring the overhead and choosing the batch size.


def nothing():
    return None


def seconds_per_task(fn, tasks, k=20):
    """Mean wall time of fn over k tasks spread over the sweep, in this process."""
    sample = tasks[:: max(1, len(tasks) // k)][:k]
    start = time.perf_counter()
    run_batch(fn, sample)
    return (time.perf_counter() - start) / len(sample)


def overhead_per_task(backend, n=200):
    """Wall seconds per empty task through the backend (after a warm-up).

    Each empty task is a batch of its own, so it pays exactly what a batch
    pays on top of its work: serialisation, scheduling, the round trip.
    """
    backend.run(nothing, [[(i,)] for i in range(2 * backend.n_workers)])
    start = time.perf_counter()
    backend.run(nothing, [[(i,)] for i in range(n)])
    return (time.perf_counter() - start) / n


def choose_batch_size(n_tasks, n_workers, work_s, overhead_s, share=0.01, batches_per_worker=8):
    """Smallest batch whose overhead is at most ``share`` of its work, capped for balance."""
    wanted = math.ceil(overhead_s / (share * work_s)) if work_s > 0 else n_tasks
    cap = max(1, n_tasks // (batches_per_worker * n_workers))
    return max(1, min(wanted, cap))


# ---------------------------------------------------------------------------


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out_dir", nargs="?", default=".", help="where ensemble_dask.png goes (created if missing)")
    p.add_argument("--quick", action="store_true", help="a smaller sweep, checked in full against the serial run")
    p.add_argument("--backend", choices=sorted(BACKENDS), default="dask")
    p.add_argument("--scheduler", help="address of a running Dask scheduler, e.g. tcp://10.0.0.5:8786")
    p.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)), help="local worker processes")
    p.add_argument("--batch", type=int, help="tasks per batch (measured and chosen when omitted)")
    return p.parse_args(argv)


def sweep(backend, fn, tasks, batch=None, check_every=1, overhead=None, **kwargs):
    """Run one ensemble on the backend and against the serial run; report.

    Returns (results in task order, report dict). The serial reference runs
    every ``check_every``-th task in this process; its time is scaled to the
    whole sweep.
    """
    work = seconds_per_task(fn, tasks)
    if batch is None:
        batch = choose_batch_size(len(tasks), backend.n_workers, work, overhead)
    batches = make_batches(tasks, batch)

    start = time.perf_counter()
    results = collect(backend.run(fn, batches, **kwargs), len(tasks))
    parallel_s = time.perf_counter() - start

    check = batches if check_every == 1 else [tasks[::check_every]]
    start = time.perf_counter()
    reference = collect(run_serial(fn, check, **kwargs), len(tasks))
    serial_s = time.perf_counter() - start
    checked = [i for i, r in enumerate(reference) if r is not None]
    serial_s *= len(tasks) / len(checked)
    identical = all(same_bits(results[i], reference[i]) for i in checked)
    report = dict(
        tasks=len(tasks),
        batches=len(batches),
        batch=batch,
        work_s=work,
        parallel_s=parallel_s,
        serial_s=serial_s,
        speedup=serial_s / parallel_s,
        checked=len(checked),
        identical=identical,
    )
    return results, report


def main(argv):
    args = parse_args(argv)
    # Say which extra is missing now, not after the sweep.
    needed = ["matplotlib"] + {"dask": ["distributed"], "joblib": ["joblib"]}.get(args.backend, [])
    missing = [name for name in needed if importlib.util.find_spec(name) is None]
    if missing:
        sys.exit(
            f"ensemble_dask.py needs {' and '.join(missing)}, not installed: "
            'pip install ".[ensembles]" in a clone of Velmora, or pip install "dask[distributed]" joblib matplotlib'
        )
    out_dir = Path(args.out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    sweeps = {
        "Lorenz rk45": (lorenz_summary, lorenz_tasks(args.quick)),
        "BFGS multi-start": (bfgs_from, bfgs_tasks(args.quick)),
    }

    start = begin = time.perf_counter()
    if args.backend == "dask":
        backend = DaskBackend(args.workers, args.scheduler)
    else:
        backend = BACKENDS[args.backend](args.workers)
    print(f"backend: {backend.where}; started in {time.perf_counter() - start:.1f} s")

    all_ok = True
    results_by_sweep = {}
    try:
        overhead = overhead_per_task(backend)
        print(f"overhead per task (empty tasks through the backend): {overhead * 1e3:.2f} ms")
        for name, (fn, tasks) in sweeps.items():
            results, r = sweep(backend, fn, tasks, args.batch, 1 if args.quick else 10, overhead)
            all_ok &= r["identical"] and not failures(results)
            print(
                f"{name}: {r['tasks']} tasks, {r['work_s'] * 1e3:.2f} ms each, in {r['batches']} batches of "
                f"~{r['batch']}: {r['parallel_s']:.2f} s on {backend.n_workers} workers; serial "
                f"{r['serial_s']:.2f} s{'' if args.quick else ' (scaled from 1 task in 10)'}; "
                f"speedup {r['speedup']:.2f}x; bit-identical: {'yes' if r['identical'] else 'NO'} "
                f"({r['checked']} of {r['tasks']} checked)"
            )
            for failure in failures(results):
                print("  failed:", failure)
            results_by_sweep[name] = (tasks, results)
    finally:
        backend.close()

    tasks, results = results_by_sweep["BFGS multi-start"]
    task_id, x, value = best_point(results)
    n_converged = sum(bool(r[2][1]) for r in results)
    n_minimum = sum(bool(r[2][1]) and is_minimum(r[0]) for r in results)
    print(
        f"best point of the multi-start: ({x[0]:.6f}, {x[1]:.6f}), f = {value:.6f}, from start "
        f"{tasks[task_id][1:]}; {n_converged} of {len(tasks)} starts converged, {n_minimum} of them to a minimum"
    )
    path = plot(results_by_sweep, out_dir / "ensemble_dask.png")
    print("wrote", path)
    print(f"total time {time.perf_counter() - begin:.1f} s; bit-identical: {'yes' if all_ok else 'NO'}")
    return 0 if all_ok else 1


def plot(results_by_sweep, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (ax_l, ax_b) = plt.subplots(1, 2, figsize=(14, 6), gridspec_kw={"width_ratios": [1.6, 1]})

    tasks, results = results_by_sweep["Lorenz rk45"]
    rho = np.concatenate([np.full(len(r[0]), t[1]) for t, r in zip(tasks, results)])
    z_max = np.concatenate([r[0] for r in results])
    # faint dots where there are many, so that dense bands keep their texture
    alpha = float(np.clip(20000.0 / max(len(z_max), 1), 0.05, 0.6))
    ax_l.plot(rho, z_max, ".", ms=1.5 if len(tasks) > 1000 else 2.5, mew=0, color="navy", alpha=alpha)
    ax_l.set(
        title=f"Lorenz system: maxima of z for {LORENZ_T_KEEP:g} ≤ t ≤ {LORENZ_T_END:g}\n"
        f"{len(tasks)} rk45 solves, {len(tasks) // len(set(t[1] for t in tasks))} starts per ρ",
        xlabel="ρ  (σ = 10, β = 8/3)",
        ylabel="local maxima of z",
        xlim=(0.0, max(t[1] for t in tasks)),
    )
    ax_l.grid(alpha=0.3)

    tasks, results = results_by_sweep["BFGS multi-start"]
    starts = np.array([t[1:] for t in tasks])
    ends = np.array([r[0] for r in results])
    converged = np.array([bool(r[2][1]) for r in results])
    at_minimum = converged & np.array([is_minimum(x) for x in ends])
    at_saddle = converged & ~at_minimum
    minima = np.unique(np.round(ends[at_minimum], 3), axis=0)
    label = np.argmin(((ends[:, None, :] - minima[None, :, :]) ** 2).sum(axis=2), axis=1)
    colours = plt.get_cmap("tab10")(label % 10)
    xx, yy = np.meshgrid(np.linspace(-5.5, 5.5, 200), np.linspace(-5.5, 5.5, 200))
    ff = 0.5 * ((xx**4 - 16 * xx**2 + 5 * xx) + (yy**4 - 16 * yy**2 + 5 * yy))
    ax_b.contour(xx, yy, ff, levels=15, colors="0.8", linewidths=0.6, linestyles="solid", zorder=0)
    size = 12 if len(tasks) < 500 else 5
    ax_b.scatter(starts[at_minimum, 0], starts[at_minimum, 1], c=colours[at_minimum], s=size)
    ax_b.scatter(
        starts[at_saddle, 0],
        starts[at_saddle, 1],
        marker="s",
        s=size,
        color="black",
        label=f"converged to a saddle point ({int(at_saddle.sum())})",
    )
    ax_b.scatter(
        starts[~converged, 0],
        starts[~converged, 1],
        marker="x",
        s=size,
        color="0.6",
        lw=0.7,
        label=f"not converged ({int((~converged).sum())})",
    )
    for k, m in enumerate(minima):
        ax_b.plot([m[0]], [m[1]], "*", ms=16, mec="black", mfc=plt.get_cmap("tab10")(k % 10))
    task_id, best, value = best_point(results)
    ax_b.plot([best[0]], [best[1]], "o", ms=20, mfc="none", mec="red", mew=2)
    ax_b.plot([], [], "o", ms=9, mfc="none", mec="red", mew=2, label=f"best point: f = {value:.4f}")  # legend entry
    ax_b.set(
        title=f"BFGS on Styblinski-Tang from {len(tasks)} starts (dots),\ncoloured by the minimum (star) each converged to",
        xlabel="x",
        ylabel="y",
        aspect="equal",
        xlim=(-5.5, 5.5),
        ylim=(-5.5, 5.5),
    )
    ax_b.legend(loc="upper center", bbox_to_anchor=(0.5, -0.09), ncol=2, fontsize=9)

    fig.tight_layout()
    fig.savefig(path, dpi=100, bbox_inches="tight")  # "tight" keeps the legend under the right panel
    plt.close(fig)
    return path


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
