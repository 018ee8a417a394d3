"""The parallel kernels: the same bits at every thread count, and a thread pool
that survives fork and never multiplies its threads.

The thread count is read once per process (VELMORA_NUM_THREADS, else
OMP_NUM_THREADS, else the CPUs the process may run on), so each count runs in
a child process of its own. The sizes are past the point where the kernels
split their work: products past in-place reading, LU past one panel of 128
columns, the inverse's strips and Gauss-Jordan's rows.
"""

import subprocess
import sys
import textwrap

import numpy as np
import pytest
from support import (
    assert_same_bits,
    child_environment,
    child_results,
    ikj_product,
    model_gauss_jordan,
    model_lu,
    sanitized,
)

COUNTS = ["1", "2", "3"]


def make_inputs():
    rng = np.random.default_rng(77)
    return {
        "a": rng.standard_normal((700, 300)),
        "b": rng.standard_normal((300, 530)),
        "square": rng.standard_normal((300, 300)),
        "rhs": rng.standard_normal(300),
        "tall": rng.standard_normal((1500, 40)),
        "tall_rhs": rng.standard_normal(1500),
    }


INPUTS = make_inputs()

# The child reads the inputs from the file argv[1] and writes its results to argv[2].
CHILD = r"""
import sys
import numpy as np
import _Velmora as vm

la = vm.linalg
with np.load(sys.argv[1]) as inputs:
    a, b, square, rhs, tall, tall_rhs = (inputs[k] for k in ("a", "b", "square", "rhs", "tall", "tall_rhs"))
S, v = vm.Matrix(square), vm.Vector(rhs)
factors = la.lu(S)
results = {
    "product": (vm.Matrix(a) @ vm.Matrix(b)).numpy(),
    "square_product": (S @ S).numpy(),
    "L": factors.L.numpy(),
    "U": factors.U.numpy(),
    "perm": np.array(factors.perm, dtype=float),
    "det": np.array([la.det(S)]),
    "solve": la.solve(S, v).numpy(),
    "inv": la.inv(S).numpy(),
    "gauss_jordan": la.gauss_jordan(S, v).numpy(),
    "lstsq": la.lstsq(vm.Matrix(tall), vm.Vector(tall_rhs)).numpy(),
}
np.savez(sys.argv[2], **results)
"""


def run_child(script, timeout=300, **env):
    proc = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script)],
        env=child_environment(**env),
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    assert proc.returncode == 0, proc.stderr[-3000:]
    return proc.stdout


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    """Each thread count's results, computed in a child process of its own."""
    return child_results(CHILD, INPUTS, tmp_path_factory.mktemp("threads"), "VELMORA_NUM_THREADS", COUNTS)


@pytest.mark.parametrize("count", COUNTS[1:])
def test_every_thread_count_gives_the_bits_of_one_thread(results, count):
    assert results[count].keys() == results["1"].keys()
    for name, values in results["1"].items():
        assert_same_bits(results[count][name], values)


def test_one_thread_gives_the_plain_models_bits(results):
    got = results["1"]
    a, b, square, rhs = (INPUTS[k] for k in ("a", "b", "square", "rhs"))
    assert_same_bits(got["product"], ikj_product(a, b))
    assert_same_bits(got["square_product"], ikj_product(square, square))
    L, U, perm, _ = model_lu(square)
    assert_same_bits(got["L"], L)
    assert_same_bits(got["U"], U)
    assert got["perm"].tolist() == perm
    assert_same_bits(got["gauss_jordan"], model_gauss_jordan(square, rhs))


FORK = """
    import os, threading, warnings
    import multiprocessing as mp
    import numpy as np
    import _Velmora as vm

    # Python 3.12 and newer warn that forking a process with threads may
    # deadlock its child: that is what this checks does not happen here.
    warnings.simplefilter("ignore", DeprecationWarning)
    A = vm.Matrix(np.random.default_rng(1).standard_normal((400, 400)))
    expected = (A @ A).numpy().tobytes()      # the parent's pool is running now
    expected_inv = vm.linalg.inv(A).numpy().tobytes()

    def work(_):
        return (A @ A).numpy().tobytes() == expected and vm.linalg.inv(A).numpy().tobytes() == expected_inv

    def forked_child_ok():
        pid = os.fork()
        if pid == 0:
            os._exit(0 if work(None) else 1)
        return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) == 0

    with mp.get_context("fork").Pool(2) as pool:
        assert all(pool.map_async(work, range(4)).get(timeout=120))
    assert forked_child_ok()
"""

# Forking while another thread's parallel call is running.
FORK_DURING_A_CALL = (
    FORK
    + """
    stop = threading.Event()
    def busy():
        while not stop.is_set():
            assert work(None)
    worker = threading.Thread(target=busy)
    worker.start()
    try:
        assert all(forked_child_ok() for _ in range(5))
    finally:
        stop.set()
        worker.join()
"""
)


@pytest.mark.skipif(not hasattr(__import__("os"), "fork"), reason="needs fork()")
def test_forked_children_run_parallel_calls():
    # A hang in a child (a pool waiting for workers that fork did not copy)
    # ends in the timeout.
    assert run_child(FORK + '\n    print("ok")', timeout=240, VELMORA_NUM_THREADS="3").strip() == "ok"


@pytest.mark.skipif(not hasattr(__import__("os"), "fork"), reason="needs fork()")
@pytest.mark.skipif(
    sanitized(),
    reason="GCC 12's AddressSanitizer does not hold its allocator's lock across fork(): "
    "a child forked while another thread allocates can hang in the allocator",
)
def test_children_forked_during_another_threads_call_run_parallel_calls():
    assert run_child(FORK_DURING_A_CALL + '\n    print("ok")', timeout=240, VELMORA_NUM_THREADS="3").strip() == "ok"


CALLERS = """
    import os, threading
    import numpy as np
    import _Velmora as vm

    def threads_now():
        return len(os.listdir("/proc/self/task"))

    A = vm.Matrix(np.random.default_rng(2).standard_normal((300, 300)))
    others = threads_now()                 # ours and NumPy's BLAS's
    expected = (A @ A).numpy().tobytes()   # starts the pool's two workers
    before = threads_now()
    most, stop = [before], threading.Event()

    def sample():
        while not stop.is_set():
            most[0] = max(most[0], threads_now())

    def caller(results):
        for _ in range(4):
            results.append((A @ A).numpy().tobytes() == expected)
        # A parallel call from inside a callback, on the caller's thread.
        vm.ode.euler(lambda t, y: y * float((A @ A).numpy()[0, 0]), 0.0, 0.5, vm.Vector([1.0]), 0.25)
        results.append(True)

    sampler = threading.Thread(target=sample)
    sampler.start()
    results = []
    callers = [threading.Thread(target=caller, args=(results,)) for _ in range(6)]
    for c in callers:
        c.start()
    for c in callers:
        c.join()
    stop.set()
    sampler.join()
    assert all(results) and len(results) == 6 * 5, results
    print(others, before, most[0])
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="counts threads in /proc")
def test_concurrent_callers_share_one_pool():
    others, before, most = map(int, run_child(CALLERS, VELMORA_NUM_THREADS="3").split())
    # The pool's two workers; then six callers and the sampler, and never a
    # worker more.
    assert before == others + 2
    assert most <= before + 6 + 1
