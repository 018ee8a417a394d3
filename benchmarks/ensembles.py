"""Ensembles on a Dask LocalCluster against one process: speedup and growth.

    python benchmarks/ensembles.py            # the full 10,000-solve sweep, several minutes
    python benchmarks/ensembles.py --quick    # 1,000 solves, about a minute

Runs the Lorenz sweep of examples/ensemble_dask.py (one rk45 solve per task):

1. serially in this process and on a LocalCluster of --workers single-threaded
   worker processes (2 by default), batched as the example batches; prints
   both wall times and the speedup (target: at least 1.7x with 2 workers), and
   checks that every result is bit-identical to the serial one. The sweep is
   cut into rounds (every k-th task), and each round runs on both sides, the
   side going first alternating (A B B A A B ...), so that changes in the
   machine's load hit both alike. Beside the wall times it reports CPU
   seconds (this process for the serial side, the workers' for the cluster):
   their ratio is the cluster's efficiency, which other work on the machine
   does not change;
2. on the same cluster for growing numbers of tasks (evenly spread subsets of
   the sweep), to show how the time grows with the number of tasks;
3. on 1,000 tasks (300 with --quick) with batches of 1, 4, 16, 64 and the
   chosen size, to show what the batching saves.

Wall-clock times: the machine's load average is printed before and after, as
other work on the machine slows both sides unevenly. On a shared Linux machine
where the kernel groups processes by session (sched_autogroup_enabled = 1),
the CPU is shared between the sessions first: a busy machine then gives this
script's session about the same CPU whether one process or three run in it,
and the wall-clock speedup tends to 1 whatever the cluster does. The CPU-time
efficiency still shows the cluster's own cost; run on an idle machine (or one
core per worker reserved) for the speedup.
"""

from __future__ import annotations

import argparse
import os
import platform
import re
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "examples"))  # workers inherit sys.path and import it by name

import ensemble_dask as ens  # noqa: E402


def cpu_model():
    try:
        text = Path("/proc/cpuinfo").read_text()
    except OSError:
        return platform.processor() or platform.machine()
    m = re.search(r"^model name\s*:\s*(.+)$", text, re.M)
    return m.group(1).strip() if m else platform.machine()


def load():
    return "load average {:.2f} {:.2f} {:.2f}".format(*os.getloadavg())


def timed(fn, *args, **kwargs):
    start = time.perf_counter()
    out = fn(*args, **kwargs)
    return out, time.perf_counter() - start


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--quick", action="store_true", help="1,000 solves instead of 10,000")
    p.add_argument("--workers", type=int, default=2)
    args = p.parse_args(argv)

    import dask
    import distributed

    import velmora  # noqa: F401

    tasks = ens.lorenz_tasks(quick=False)
    if args.quick:
        tasks = [(k, *t[1:]) for k, t in enumerate(tasks[::10])]
    fn = ens.lorenz_summary
    n = len(tasks)
    print(
        f"CPU: {cpu_model()}, {os.cpu_count()} logical cores; Python {platform.python_version()}, "
        f"dask {dask.__version__}, distributed {distributed.__version__}"
    )
    print(f"{load()} at the start")

    backend, start_s = timed(ens.DaskBackend, args.workers)
    print(f"LocalCluster with {args.workers} single-threaded workers started in {start_s:.1f} s")
    try:
        overhead = ens.overhead_per_task(backend)
        work = ens.seconds_per_task(fn, tasks)
        rounds = 5 if args.quick else 10
        batch = ens.choose_batch_size(n // rounds, backend.n_workers, work, overhead)
        print(f"overhead per task {overhead * 1e3:.2f} ms, work per task {work * 1e3:.2f} ms -> batch size {batch}")

        # 1. the whole sweep, in alternating rounds
        def worker_cpu():
            return sum(backend.client.run(time.process_time).values())

        serial, parallel = [], []
        serial_s = parallel_s = serial_cpu = worker_cpu_s = 0.0
        for r in range(rounds):
            chunk = ens.make_batches(tasks[r::rounds], batch)
            for side in ("serial", "parallel") if r % 2 == 0 else ("parallel", "serial"):
                if side == "serial":
                    cpu = time.process_time()
                    out, elapsed = timed(ens.run_serial, fn, chunk)
                    serial_cpu += time.process_time() - cpu
                    serial += out
                    serial_s += elapsed
                else:
                    cpu = worker_cpu()
                    out, elapsed = timed(backend.run, fn, chunk)
                    worker_cpu_s += worker_cpu() - cpu
                    parallel += out
                    parallel_s += elapsed
        serial, parallel = ens.collect(serial, n), ens.collect(parallel, n)
        identical = all(ens.same_bits(a, b) for a, b in zip(serial, parallel))
        speedup = serial_s / parallel_s
        print(f"\n| {n} rk45 solves, {rounds} alternating rounds | wall time | speedup | CPU time |\n|---|---|---|---|")
        print(f"| serial, one process | {serial_s:.1f} s | 1.00x | {serial_cpu:.1f} s |")
        print(
            f"| LocalCluster, {args.workers} workers, batches of ~{batch} | {parallel_s:.1f} s | "
            f"{speedup:.2f}x ({'met' if speedup >= 1.7 else 'missed'}: target >= 1.7x) | "
            f"{worker_cpu_s:.1f} s in the workers: efficiency {serial_cpu / worker_cpu_s:.2f} |"
        )
        print(f"bit-identical: {'yes' if identical else 'NO'}")
        print(f"{load()} after part 1")

        # 2. growth with the number of tasks (same batch size rule)
        print("\n| tasks | batches | wall time | per task |\n|---|---|---|---|")
        for m in sorted({max(10, n // 100), n // 30, n // 10, n // 3}):
            subset = [(k, *t[1:]) for k, t in enumerate(tasks[:: n // m][:m])]
            b = ens.choose_batch_size(len(subset), backend.n_workers, work, overhead)
            sub_batches = ens.make_batches(subset, b)
            _, elapsed = timed(backend.run, fn, sub_batches)
            print(f"| {len(subset)} | {len(sub_batches)} | {elapsed:.2f} s | {elapsed / len(subset) * 1e3:.2f} ms |")
        print(
            f"| {n} (part 1, in {rounds} rounds) | {rounds} x ~{-(-n // rounds // batch)} | {parallel_s:.2f} s | "
            f"{parallel_s / n * 1e3:.2f} ms |"
        )

        # 3. what batching saves
        m = 300 if args.quick else 1000
        subset = [(k, *t[1:]) for k, t in enumerate(tasks[:: n // m][:m])]
        chosen = ens.choose_batch_size(len(subset), backend.n_workers, work, overhead)
        print(f"\n| {len(subset)} tasks, batch size | batches | wall time |\n|---|---|---|")
        for b in sorted({1, 4, 16, 64, chosen}):
            sub_batches = ens.make_batches(subset, b)
            _, elapsed = timed(backend.run, fn, sub_batches)
            print(f"| {b}{' (chosen)' if b == chosen else ''} | {len(sub_batches)} | {elapsed:.2f} s |")
    finally:
        backend.close()
    print(f"\n{load()} at the end")
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
