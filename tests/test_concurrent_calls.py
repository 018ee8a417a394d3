"""Calls from many Python threads at once.

Dense and linalg work large enough to pay for it runs without the interpreter
lock (bindings/gil.hpp), so other Python threads run meanwhile; small calls and
every call that calls back into Python keep the lock. Threads that share
arguments get the same bits as one thread, and a thread that writes elements
of an argument or fields of an options record while other threads' calls read
them never crashes a call or corrupts memory (.ci/sanitize runs this file
under AddressSanitizer with the rest of the suite).

VELMORA_STRESS_SECONDS sets how long the stress test runs (3 seconds unless set).
"""

import os
import random
import struct
import sys
import threading
import time

import numpy as np
import pytest
from support import options, sq, sq_grad

import _Velmora as vm

linalg, ode, optim = vm.linalg, vm.ode, vm.optim

# The smallest work that runs without the lock: elements of a sweep, or
# multiply-adds of a product (bindings/gil.hpp).
UNLOCKED_FROM = 2**16


def gil_enabled():
    return getattr(sys, "_is_gil_enabled", lambda: True)()


def random_vector(n, seed):
    return vm.Vector(np.random.default_rng(seed).standard_normal(n))


def dominant_matrix(n, seed):
    """A well-conditioned n x n matrix: random, with a large diagonal."""
    a = np.random.default_rng(seed).standard_normal((n, n)) + n * np.eye(n)
    return vm.Matrix(a)


# ---------------------------------------------------------------------------
# Which calls let other threads run


class Bystander:
    """A second thread that takes a step each time it gets the interpreter lock.

    The switch interval is raised out of reach meanwhile, so the calling thread
    keeps the lock between its bytecodes and the bystander runs only when a
    call releases it: its step count moves during a run of calls if and only if
    one of them ran without the lock.
    """

    def __init__(self):
        self.steps = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._walk, daemon=True)

    def _walk(self):
        while not self._stop.is_set():
            self.steps += 1
            time.sleep(1e-4)  # waits without the lock, so the calling thread can take it back

    def __enter__(self):
        self._interval = sys.getswitchinterval()
        sys.setswitchinterval(100.0)
        self._thread.start()
        while self.steps == 0:
            time.sleep(1e-3)
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        sys.setswitchinterval(self._interval)

    def moves_during(self, call, attempts):
        """Runs call up to `attempts` times, stopping once the bystander has moved."""
        start = self.steps
        for _ in range(attempts):
            call()
            if self.steps != start:
                return True
        return False


@pytest.fixture(scope="module")
def big():
    """Arguments whose calls are well above the threshold."""
    n = 4 * UNLOCKED_FROM
    v, w = random_vector(n, 1), random_vector(n, 2)
    A = dominant_matrix(96, 3)
    b = random_vector(96, 4)
    tall = vm.Matrix(np.random.default_rng(5).standard_normal((2048, 40)))
    sol = ode.euler(lambda t, y: y * -1.0, 0.0, 1.0, random_vector(8192, 6), 1.0 / 16)
    return {"v": v, "w": w, "A": A, "b": b, "tall": tall, "tall_b": random_vector(2048, 7), "sol": sol}


RELEASING = [
    pytest.param(lambda a: a["v"] + a["w"], id="Vector + (type slot)"),
    pytest.param(lambda a: a["v"].__sub__(a["w"]), id="Vector.__sub__ (method)"),
    pytest.param(lambda a: a["v"] * 2.5, id="Vector * float"),
    pytest.param(lambda a: 2.5 * a["v"], id="float * Vector"),
    pytest.param(lambda a: a["v"] / 3.0, id="Vector / float"),
    pytest.param(lambda a: -a["v"], id="-Vector"),
    pytest.param(lambda a: a["v"].dot(a["w"]), id="Vector.dot"),
    pytest.param(lambda a: a["v"].norm(), id="Vector.norm"),
    pytest.param(lambda a: a["v"].normalized(), id="Vector.normalized"),
    pytest.param(lambda a: a["v"].sum(), id="Vector.sum"),
    pytest.param(lambda a: a["v"].mean(), id="Vector.mean"),
    pytest.param(lambda a: a["v"].max(), id="Vector.max"),
    pytest.param(lambda a: a["v"].min(), id="Vector.min"),
    pytest.param(lambda a: a["v"].as_column(), id="Vector.as_column"),
    pytest.param(lambda a: a["v"].numpy(), id="Vector.numpy"),
    pytest.param(lambda a: vm.Vector(4 * UNLOCKED_FROM, 1.5), id="Vector(n, fill)"),
    pytest.param(lambda a: a["A"] @ a["A"], id="Matrix @ (type slot)"),
    pytest.param(lambda a: a["A"].matmul(a["A"]), id="Matrix.matmul"),
    pytest.param(lambda a: a["tall"] + a["tall"], id="Matrix +"),
    pytest.param(lambda a: a["tall"].T(), id="Matrix.T"),
    pytest.param(lambda a: a["tall"].sum(), id="Matrix.sum"),
    pytest.param(lambda a: a["tall"].norm_frobenius(), id="Matrix.norm_frobenius"),
    pytest.param(lambda a: a["tall"].numpy(), id="Matrix.numpy"),
    pytest.param(lambda a: repr(a["A"]), id="Matrix text form"),
    pytest.param(lambda a: vm.Matrix.eye(512), id="Matrix.eye"),
    pytest.param(lambda a: vm.matvec(a["tall"], vm.Vector(40, 0.5)), id="matvec"),
    pytest.param(lambda a: linalg.lu(a["A"]), id="linalg.lu"),
    pytest.param(lambda a: linalg.solve(a["A"], a["b"]), id="linalg.solve"),
    pytest.param(lambda a: linalg.det(a["A"]), id="linalg.det"),
    pytest.param(lambda a: linalg.inv(a["A"]), id="linalg.inv"),
    pytest.param(lambda a: linalg.lstsq(a["tall"], a["tall_b"]), id="linalg.lstsq"),
    pytest.param(lambda a: linalg.gauss_jordan(a["A"], a["b"]), id="linalg.gauss_jordan"),
    pytest.param(lambda a: linalg.norm(a["v"]), id="linalg.norm"),
    pytest.param(lambda a: a["sol"].y_array(), id="ODESolution.y_array"),
]


@pytest.mark.skipif(not gil_enabled(), reason="no interpreter lock to release")
@pytest.mark.parametrize("call", RELEASING)
def test_large_calls_let_other_threads_run(big, call):
    with Bystander() as bystander:
        assert bystander.moves_during(lambda: call(big), attempts=2000)


BIG_DERIVATIVE = random_vector(4 * UNLOCKED_FROM, 8)


def big_field(t, y):
    return BIG_DERIVATIVE  # nothing here releases the lock: only the integrator's own work could


# Only calls long enough for the bystander to wake during them can show that
# they keep the lock; the lock costs of tiny calls are counted with callgrind
# (bindings/gil.hpp) instead.
KEEPING = [
    pytest.param(lambda a: a["below"].sum(), id="Vector.sum just below the threshold"),
    pytest.param(lambda a: a["below"].norm(), id="Vector.norm just below the threshold"),
    pytest.param(lambda a: vm.Vector(a["array"]), id="Vector(array): the array is read with the lock"),
    pytest.param(lambda a: vm.Matrix(a["array"].reshape(512, -1)), id="Matrix(array): the array is read with the lock"),
    pytest.param(lambda a: a["v"].apply(abs), id="Vector.apply: callbacks"),
    pytest.param(
        lambda a: ode.rk45(big_field, 0.0, 1.0, a["v"], options(ode.RK45Options, max_steps=3)), id="ode.rk45: callbacks"
    ),
    pytest.param(
        lambda a: optim.gradient_descent(lambda x: 0.0, lambda x: x, a["v"], options(optim.GDOptions, max_iter=3)),
        id="optim.gradient_descent: callbacks",
    ),
]


@pytest.mark.skipif(not gil_enabled(), reason="no interpreter lock to hold")
@pytest.mark.parametrize("call", KEEPING)
def test_small_and_callback_driven_calls_keep_the_lock(big, call):
    args = dict(big, below=random_vector(UNLOCKED_FROM - 1, 9), array=np.arange(4.0 * UNLOCKED_FROM))
    with Bystander() as bystander:
        assert not bystander.moves_during(lambda: call(args), attempts=20)


@pytest.mark.skipif(not gil_enabled(), reason="no interpreter lock to release")
def test_the_threshold_is_where_the_lock_is_released():
    below, at = random_vector(UNLOCKED_FROM - 1, 10), random_vector(UNLOCKED_FROM, 11)
    with Bystander() as bystander:
        assert not bystander.moves_during(below.sum, attempts=200)
        assert bystander.moves_during(at.sum, attempts=20000)


# ---------------------------------------------------------------------------
# The stress test


def stress_seconds():
    return float(os.environ.get("VELMORA_STRESS_SECONDS", "3"))


def fingerprint(x):
    """x in a form that compares equal only for the same bits."""
    if isinstance(x, vm.Vector | vm.Matrix):
        a = x.numpy()
        return type(x).__name__, a.shape, a.tobytes()
    if isinstance(x, np.ndarray):
        return "array", x.shape, x.dtype.str, x.tobytes()
    if isinstance(x, float):
        return "float", struct.pack("<d", x)
    if isinstance(x, list):
        return "list", tuple(fingerprint(item) for item in x)
    if isinstance(x, linalg.LUResult):
        return "LUResult", fingerprint(x.L), fingerprint(x.U), tuple(x.perm), x.sign
    if isinstance(x, ode.ODESolution):
        return "ODESolution", fingerprint(x.t_array()), fingerprint(x.y_array())
    if isinstance(x, optim.OptimResult):
        return "OptimResult", fingerprint(x.x), fingerprint(x.f_val), x.iterations, x.converged, x.message
    return type(x).__name__, x


GRADIENT_DESCENT_MESSAGES = ("converged : |grad| < tol", "max iterations reached")


def form(x):
    """What a result must look like whatever values it holds: its kind and shape."""
    if isinstance(x, vm.Vector):
        return "Vector", len(x)
    if isinstance(x, vm.Matrix):
        return "Matrix", x.shape()
    if isinstance(x, np.ndarray):
        return "array", x.shape, x.dtype.str
    if isinstance(x, list):
        return "list", len(x), {type(item).__name__ for item in x}
    if isinstance(x, ode.ODESolution):
        sizes = {len(y) for y in x.y}
        return "ODESolution", len(x.t) == len(x.y) >= 1, sizes
    if isinstance(x, optim.OptimResult):
        return "OptimResult", len(x.x), type(x.f_val), x.message in GRADIENT_DESCENT_MESSAGES
    if isinstance(x, str):
        return "str", len(x) > 0
    return type(x).__name__


class Shared:
    """The arguments every worker shares. The writer thread writes elements of
    `written_*` (each element between two fixed values, so every mixture is a
    valid argument), states of `written_sol`, the point of `written_result`,
    and fields of `written_rk45` and `written_gd`; the rest is never written."""

    def __init__(self):
        big = 2 * UNLOCKED_FROM
        self.v, self.w = random_vector(big, 20), random_vector(big, 21)
        self.A, self.B = dominant_matrix(72, 22), dominant_matrix(72, 23)
        self.b = random_vector(72, 24)
        self.tall, self.tall_b = (
            vm.Matrix(np.random.default_rng(25).standard_normal((1024, 64))),
            random_vector(1024, 26),
        )
        self.small, self.small_w = vm.Vector([1.0, -2.0, 0.5]), vm.Vector([0.25, 4.0, -1.0])
        self.m3 = vm.Matrix(3, 3, [4.0, 1.0, 0.0, 1.0, 4.0, 1.0, 0.0, 1.0, 4.0])
        self.text = random_vector(1024, 27)
        self.sol = ode.rk4(decay, 0.0, 1.0, random_vector(4096, 28), 1.0 / 32)
        self.rk45 = options(ode.RK45Options, rtol=1e-4, max_steps=200)
        self.result = optim.gradient_descent(
            sq, sq_grad, random_vector(big, 29), options(optim.GDOptions, lr=0.25, max_iter=2)
        )

        self.written_v, self.written_v_alt = self.pair(random_vector(big, 30))
        self.written_A, self.written_A_alt = self.pair(dominant_matrix(72, 31))
        self.written_sol = ode.rk4(decay, 0.0, 1.0, random_vector(4096, 32), 1.0 / 32)
        self.written_result = optim.gradient_descent(
            sq, sq_grad, random_vector(big, 33), options(optim.GDOptions, lr=0.25, max_iter=2)
        )
        self.written_rk45 = options(ode.RK45Options, rtol=1e-4, max_steps=200)
        self.written_gd = options(optim.GDOptions, lr=0.25, max_iter=3)
        # Arguments a callback kept: the library never writes into an object
        # it handed to a callback once anything else holds it.
        self.kept = [vm.Vector(4096)]

    @staticmethod
    def pair(x):
        """x, and the values the writer may write into it instead of its own."""
        return x, x * (1.0 + 2.0**-20)

    def keep_argument(self, t, y):
        self.kept[0] = y
        return y * -1.0


def decay(t, y):
    return y * -1.0


def operations(s):
    """name -> (call, whether its arguments are written while it runs)."""
    unwritten = {
        "Vector +": lambda: s.v + s.w,
        "Vector -": lambda: s.v - s.w,
        "Vector.__add__": lambda: s.v.__add__(s.w),
        "Vector * float": lambda: s.v * 0.75,
        "float * Vector": lambda: 0.75 * s.v,
        "Vector / float": lambda: s.v / 3.0,
        "-Vector": lambda: -s.v,
        "Vector.dot": lambda: s.v.dot(s.w),
        "Vector.norm": lambda: s.v.norm(),
        "Vector.normalized": lambda: s.v.normalized(),
        "Vector.sum": lambda: s.v.sum(),
        "Vector.mean": lambda: s.v.mean(),
        "Vector.max": lambda: s.v.max(),
        "Vector.min": lambda: s.v.min(),
        "Vector.as_row": lambda: s.v.as_row(),
        "Vector.numpy": lambda: s.v.numpy(),
        "Vector text form": lambda: repr(s.text),
        "Vector(n, fill)": lambda: vm.Vector(2 * UNLOCKED_FROM, 0.5),
        "3-vector +": lambda: s.small + s.small_w,
        "3-vector cross": lambda: s.small.cross(s.small_w),
        "3-vector dot": lambda: s.small.dot(s.small_w),
        "3-vector text form": lambda: str(s.small),
        "Matrix @": lambda: s.A @ s.B,
        "Matrix.matmul": lambda: s.A.matmul(s.B),
        "Matrix -": lambda: s.A - s.B,
        "Matrix / float": lambda: s.tall / 7.0,
        "Matrix.T": lambda: s.tall.T(),
        "Matrix.sum": lambda: s.tall.sum(),
        "Matrix.max": lambda: s.tall.max(),
        "Matrix.norm_frobenius": lambda: s.tall.norm_frobenius(),
        "Matrix.col": lambda: s.tall.col(3),
        "Matrix.numpy": lambda: s.tall.numpy(),
        "Matrix.zeros": lambda: vm.Matrix.zeros(300, 300),
        "3x3 product": lambda: s.m3 @ s.m3,
        "3x3 text form": lambda: repr(s.m3),
        "matvec": lambda: vm.matvec(s.tall, vm.Vector(64, 0.5)),
        "3x3 matvec": lambda: vm.matvec(s.m3, s.small),
        "linalg.lu": lambda: linalg.lu(s.A),
        "linalg.solve": lambda: linalg.solve(s.A, s.b),
        "linalg.det": lambda: linalg.det(s.A),
        "linalg.inv": lambda: linalg.inv(s.A),
        "linalg.lstsq": lambda: linalg.lstsq(s.tall, s.tall_b),
        "linalg.gauss_jordan": lambda: linalg.gauss_jordan(s.A, s.b),
        "linalg.norm_frobenius": lambda: linalg.norm_frobenius(s.A),
        "3x3 solve": lambda: linalg.solve(s.m3, s.small),
        "ODESolution.y_array": lambda: s.sol.y_array(),
        "ODESolution.t_array": lambda: s.sol.t_array(),
        "ode.extract_component": lambda: ode.extract_component(s.sol, 7),
        "OptimResult.x.norm": lambda: s.result.x.norm(),
        "3-vector apply": lambda: s.small.apply(lambda x: 2.0 * x),
        "ode.rk45": lambda: ode.rk45(decay, 0.0, 1.0, s.small, s.rk45),
        "optim.bfgs": lambda: optim.bfgs(sq, sq_grad, s.small, options(optim.BFGSOptions, max_iter=50)),
    }
    written = {
        "written Vector +": lambda: s.written_v + s.v,
        "written Vector.dot": lambda: s.written_v.dot(s.w),
        "written Vector.max": lambda: s.written_v.max(),
        "written Vector.numpy": lambda: s.written_v.numpy(),
        "written Matrix @": lambda: s.written_A @ s.A,
        "written Matrix.T": lambda: s.written_A.T(),
        "written linalg.solve": lambda: linalg.solve(s.written_A, s.b),
        "written linalg.inv": lambda: linalg.inv(s.written_A),
        "written matvec": lambda: vm.matvec(s.written_A, s.b),
        "written state y_array": lambda: s.written_sol.y_array(),
        "written state extract_component": lambda: ode.extract_component(s.written_sol, 5),
        "written state norm": lambda: s.written_sol.y[-1].norm(),
        "written state -": lambda: s.written_sol.y[3] - s.written_sol.y[4],
        "written OptimResult.x +": lambda: s.written_result.x + s.v,
        "written OptimResult.x norm": lambda: linalg.norm(s.written_result.x),
        "ode.rk45 with written options": lambda: ode.rk45(decay, 0.0, 1.0, s.small, s.written_rk45),
        "optim.gradient_descent with written options": lambda: optim.gradient_descent(
            sq, sq_grad, s.small, s.written_gd
        ),
        "ode.euler keeping its arguments": lambda: ode.euler(s.keep_argument, 0.0, 1.0, vm.Vector(4096, 1.0), 0.25),
        "kept callback argument +": lambda: s.kept[0] + s.kept[0],
        "kept callback argument sum": lambda: s.kept[0].sum(),
    }
    return {name: (call, False) for name, call in unwritten.items()} | {
        name: (call, True) for name, call in written.items()
    }


def write_until(s, deadline, seed):
    """The writer: elements of the written arguments, each between its two
    values, and fields of the written options records; a second __init__ and
    a retagging attempt on a shared argument now and then."""
    rng = random.Random(seed)
    n, k = len(s.written_v), s.written_A.rows()
    state_size, states = len(s.written_sol.y[0]), len(s.written_sol.y)
    writes = 0
    while time.monotonic() < deadline:
        for _ in range(64):
            i = rng.randrange(n)
            s.written_v[i] = (s.written_v if rng.random() < 0.5 else s.written_v_alt)[i]
            r, c = rng.randrange(k), rng.randrange(k)
            s.written_A[r, c] = (s.written_A if rng.random() < 0.5 else s.written_A_alt)[r, c]
            state = s.written_sol.y[rng.randrange(states)]
            j = rng.randrange(state_size)
            state[j] = state[j] * (1.0 + 2.0**-30)
            x = s.written_result.x
            j = rng.randrange(len(x))
            x[j] = -x[j]
            s.written_rk45.rtol = rng.choice((1e-3, 1e-4, 1e-6))
            s.written_rk45.max_steps = rng.choice((20, 200, 1000))
            s.written_rk45.dt_max = rng.choice((0.125, 1.0))
            s.written_gd.lr = rng.choice((0.25, 0.5))
            s.written_gd.max_iter = rng.choice((1, 3, 10))
            writes += 1
        s.written_v.__init__([1.0])  # ignored: the vector keeps its value
        try:
            s.written_v.__class__ = vm.Matrix
        except TypeError:
            pass
        time.sleep(0)  # let the readers have the lock
    return writes


def test_threads_sharing_arguments_get_the_serial_bits_while_another_thread_writes():
    s = Shared()
    table = operations(s)
    expected = {name: (fingerprint(call()) if not written else form(call())) for name, (call, written) in table.items()}

    workers = 8
    deadline = time.monotonic() + stress_seconds()
    failures, runs, writes = [], [0] * workers, []
    start = threading.Barrier(workers + 1)

    def work(me):
        rng = random.Random(me)
        names = list(table)
        start.wait()
        while time.monotonic() < deadline:
            rng.shuffle(names)
            for name in names:
                call, written = table[name]
                try:
                    got = form(call()) if written else fingerprint(call())
                except Exception as exc:  # reported, not raised: the other threads go on
                    failures.append((name, repr(exc)))
                    continue
                if got != expected[name]:
                    failures.append((name, "differs from the serial run"))
                runs[me] += 1

    def write():
        start.wait()
        writes.append(write_until(s, deadline, seed=99))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(workers)]
    threads.append(threading.Thread(target=write))
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    assert not failures, failures[:10]
    assert all(r >= len(table) for r in runs), runs  # every thread ran every operation at least once
    assert writes and writes[0] > 0
    # The unwritten arguments are as they were.
    assert fingerprint(s.v + s.w) == expected["Vector +"]
    assert fingerprint(linalg.lu(s.A)) == expected["linalg.lu"]
