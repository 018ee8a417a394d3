"""Ensembles across processes: examples/ensemble_dask.py's sweeps on a two-process
LocalCluster, on joblib and on a process pool, bit for bit as in one process."""

import functools
import importlib.util
import math
import sys
import time
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("distributed")
psutil = pytest.importorskip("psutil")

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
TIMEOUT = 120  # seconds; a hung worker fails the test instead of hanging the suite


def load_example():
    # A worker that imports this file must keep the example it already
    # imported by name: a second copy's classes would not pickle by reference.
    if "ensemble_dask" in sys.modules:
        return sys.modules["ensemble_dask"]
    module_source = importlib.util.spec_from_file_location("ensemble_dask", EXAMPLES / "ensemble_dask.py")
    module = importlib.util.module_from_spec(module_source)
    sys.modules[module_source.name] = module
    module_source.loader.exec_module(module)
    return module


ens = load_example()


@pytest.fixture(scope="module", autouse=True)
def importable_by_workers():
    """Worker processes import the example by name (functions travel by
    reference); they start with this process's sys.path, so put it there."""
    with pytest.MonkeyPatch.context() as mp:
        mp.syspath_prepend(str(EXAMPLES))
        yield


def our_children():
    """Child processes of this one, except multiprocessing's resource tracker,
    which serves every pool this interpreter starts and ends with it."""
    children = psutil.Process().children(recursive=True)
    return {p.pid for p in children if not any("resource_tracker" in part for part in p.cmdline())}


def assert_all_gone(pids):
    def alive():
        return [p for p in pids if psutil.pid_exists(p) and psutil.Process(p).status() != psutil.STATUS_ZOMBIE]

    deadline = time.monotonic() + 30
    while alive() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert alive() == []


@pytest.fixture(scope="module")
def cluster(importable_by_workers):
    """The example's Dask backend: a LocalCluster of two single-threaded worker
    processes on 127.0.0.1, stopped (and its processes gone) at the end."""
    before = our_children()
    backend = ens.DaskBackend(2, timeout=60)
    try:
        assert backend.cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        assert sorted(backend.client.nthreads().values()) == [1, 1]
        yield backend
    finally:
        started = our_children() - before
        backend.close()
    assert started
    assert_all_gone(started)


def renumbered(tasks):
    return [(k, *t[1:]) for k, t in enumerate(tasks)]


# Every 10th solve of the quick Lorenz sweep and every 3rd start of the quick
# multi-start: the same spread over rho and over the plane, in a few seconds.
SWEEPS = {
    "lorenz": (ens.lorenz_summary, renumbered(ens.lorenz_tasks(quick=True)[::10])),
    "bfgs": (ens.bfgs_from, renumbered(ens.bfgs_tasks(quick=True)[::3])),
}


def serial(fn, tasks, **kwargs):
    """The reference: every task in this process, in one batch."""
    return ens.collect(ens.run_serial(fn, [tasks], **kwargs), len(tasks))


@functools.cache
def reference(name):
    fn, tasks = SWEEPS[name]
    return serial(fn, tasks)


def assert_bit_identical(results, reference):
    assert len(results) == len(reference)
    for got, want in zip(results, reference):
        assert len(got) == len(want)
        for a, b in zip(got, want):
            a, b = np.asarray(a), np.asarray(b)
            assert (a.dtype, a.shape) == (b.dtype, b.shape)
            assert a.tobytes() == b.tobytes()


@pytest.mark.parametrize("name", sorted(SWEEPS))
def test_dask_sweep_is_bit_identical_to_serial(cluster, name):
    fn, tasks = SWEEPS[name]
    batches = ens.make_batches(tasks, 4)
    assert len(batches) > 2 * cluster.n_workers
    results = ens.collect(cluster.run(fn, batches, timeout=TIMEOUT), len(tasks))
    assert_bit_identical(results, reference(name))


def test_sweep_results_are_the_expected_ones():
    # Lorenz at rho = 10 settles on a fixed point (+-sqrt(beta (rho - 1)), same, rho - 1).
    z_max, final, steps = ens.lorenz_summary(10.0, 10.0, 0.0, 20.0)
    c = math.sqrt(8.0 / 3.0 * 9.0)
    np.testing.assert_allclose(np.abs(final), [c, c, 9.0], atol=1e-3)
    assert z_max.dtype == np.float64 and steps > 0
    # The multi-start finds the global minimum of Styblinski-Tang: x = y = the
    # lowest root of 2 x^3 - 16 x + 2.5.
    fn, tasks = SWEEPS["bfgs"]
    task_id, x, value = ens.best_point(reference("bfgs"))
    root = min(np.roots([2.0, 0.0, -16.0, 2.5]).real)
    np.testing.assert_allclose(x, [root, root], atol=1e-6)
    assert value == pytest.approx(root**4 - 16.0 * root**2 + 5.0 * root, abs=1e-9)


def refusing_field(rho):
    """The Lorenz field, except that it raises for rho above 200."""
    f = ens.lorenz_field(rho)
    if rho <= 200.0:
        return f

    def refuse(t, s):
        raise ValueError(f"field undefined at t = {t}")

    return refuse


def test_failing_task_reaches_caller_and_keeps_the_rest(cluster):
    fn, tasks = SWEEPS["lorenz"]
    bad = [t for t in tasks if t[1] > 200.0]
    assert 0 < len(bad) < len(tasks)
    results = ens.collect(
        cluster.run(fn, ens.make_batches(tasks, 4), timeout=TIMEOUT, field=refusing_field), len(tasks)
    )

    failed = ens.failures(results)
    assert [e.task for e in failed] == bad
    for error in failed:
        task_id, rho, x0, y0, z0 = error.task
        assert isinstance(error, ens.TaskError)
        assert str(error) == (
            f"task {task_id}: lorenz_summary(rho={rho!r}, x0={x0!r}, y0={y0!r}, z0={z0!r}) "
            "raised ValueError: field undefined at t = 0.0"
        )
        assert type(error.cause) is ValueError and str(error.cause) == "field undefined at t = 0.0"
    # The other tasks of the same batches came back, as in one process.
    good = [t[0] for t in tasks if t[1] <= 200.0]
    assert_bit_identical([results[k] for k in good], [reference("lorenz")[k] for k in good])


@pytest.mark.parametrize("backend", ["joblib", "processes"])
def test_local_pools_are_bit_identical_to_serial(backend):
    if backend == "joblib":
        pytest.importorskip("joblib")
    fn, tasks = SWEEPS["bfgs"]
    before = our_children()
    pool = ens.BACKENDS[backend](2)
    try:
        results = ens.collect(pool.run(fn, ens.make_batches(tasks, 6), timeout=TIMEOUT), len(tasks))
    finally:
        started = our_children() - before
        pool.close()
    assert_bit_identical(results, reference("bfgs"))
    assert_all_gone(started)


def test_every_worker_runs_on_one_velmora_thread(cluster):
    tasks = [(k,) for k in range(8)]
    results = ens.collect(cluster.run(ens.velmora_threads, ens.make_batches(tasks, 2), timeout=TIMEOUT), len(tasks))
    assert results == [1] * len(tasks)
    # The caller's own count is left as it was.
    before = ens.vm.get_num_threads()
    assert ens.collect(ens.run_serial(ens.velmora_threads, [tasks]), len(tasks)) == [1] * len(tasks)
    assert ens.vm.get_num_threads() == before


@pytest.mark.parametrize("backend", ["joblib", "processes"])
def test_local_pool_workers_run_on_one_velmora_thread(backend):
    if backend == "joblib":
        pytest.importorskip("joblib")
    tasks = [(k,) for k in range(6)]
    pool = ens.BACKENDS[backend](2)
    try:
        results = ens.collect(pool.run(ens.velmora_threads, ens.make_batches(tasks, 2), timeout=TIMEOUT), len(tasks))
    finally:
        pool.close()
    assert results == [1] * len(tasks)
