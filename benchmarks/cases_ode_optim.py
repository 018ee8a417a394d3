"""ODE and optimisation cases: rk45 on the Lorenz system and the Arenstorf
orbit against SciPy's solve_ivp, velmora.ode.solve_ivp against SciPy's with the
same method and right-hand side (the Arenstorf orbit with RK45 and DOP853;
Robertson's kinetics and Van der Pol with mu = 1000 with BDF and Radau), rk4 against the NumPy loop a user would
write, and bfgs and newton on Rosenbrock's function against SciPy's minimize.

Each side gets its right-hand side or objective written the natural way for
it: Velmora's take and return Vectors, SciPy's take and return ndarrays. The
notes give the work each side did (evaluations) and what it reached (end-point
error against a tight reference, final value).
"""

from __future__ import annotations

import functools
import itertools

import numpy as np
import scipy.integrate
import scipy.optimize
from harness import Case

import velmora as vm

RTOL, ATOL = 1e-8, 1e-10

# ------------------------------------------------------------------ problems

SIGMA, RHO, BETA = 10.0, 28.0, 8.0 / 3.0
LORENZ_Y0 = (1.0, 1.0, 1.0)
LORENZ_SPAN = (0.0, 20.0)


def lorenz_vm(t, y):
    x, v, z = y[0], y[1], y[2]
    return vm.Vector([SIGMA * (v - x), x * (RHO - z) - v, x * v - BETA * z])


def lorenz_np(t, y):
    x, v, z = y
    return np.array([SIGMA * (v - x), x * (RHO - z) - v, x * v - BETA * z])


# The restricted three-body problem's periodic Arenstorf orbit, over one period.
MU = 0.012277471
MU_ = 1.0 - MU
ARENSTORF_Y0 = (0.994, 0.0, 0.0, -2.00158510637908252240537862224)
ARENSTORF_SPAN = (0.0, 17.0652165601579625588917206249)


def arenstorf_vm(t, y):
    x, v, vx, vy = y[0], y[1], y[2], y[3]
    d1 = ((x + MU) ** 2 + v * v) ** 1.5
    d2 = ((x - MU_) ** 2 + v * v) ** 1.5
    return vm.Vector(
        [
            vx,
            vy,
            x + 2.0 * vy - MU_ * (x + MU) / d1 - MU * (x - MU_) / d2,
            v - 2.0 * vx - MU_ * v / d1 - MU * v / d2,
        ]
    )


def arenstorf_np(t, y):
    x, v, vx, vy = y
    d1 = ((x + MU) ** 2 + v * v) ** 1.5
    d2 = ((x - MU_) ** 2 + v * v) ** 1.5
    return np.array(
        [
            vx,
            vy,
            x + 2.0 * vy - MU_ * (x + MU) / d1 - MU * (x - MU_) / d2,
            v - 2.0 * vx - MU_ * v / d1 - MU * v / d2,
        ]
    )


PROBLEMS = {
    "Lorenz, t in [0, 20]": (lorenz_vm, lorenz_np, LORENZ_Y0, LORENZ_SPAN),
    "Arenstorf orbit, one period": (arenstorf_vm, arenstorf_np, ARENSTORF_Y0, ARENSTORF_SPAN),
}


class Counted:
    """Counts the calls of a function."""

    def __init__(self, fn):
        self.fn, self.calls = fn, 0

    def __call__(self, *args):
        self.calls += 1
        return self.fn(*args)


@functools.cache
def tight_end_point(name: str) -> np.ndarray:
    """The end point from DOP853 at tolerances near the limit of doubles."""
    _, f_np, y0, span = PROBLEMS[name]
    sol = scipy.integrate.solve_ivp(f_np, span, y0, method="DOP853", rtol=1e-13, atol=1e-14)
    return sol.y[:, -1]


def _rk45_options() -> vm.ode.RK45Options:
    opts = vm.ode.RK45Options()
    opts.rtol, opts.atol = RTOL, ATOL
    return opts


def _rk45_cases(quick: bool) -> list[Case]:
    out = []
    opts = _rk45_options()
    peers = ("RK45",) if quick else ("RK45", "DOP853")
    for name, (f_vm, f_np, y0, span) in PROBLEMS.items():
        v0 = vm.Vector(list(y0))
        y0_np = np.array(y0)

        def ours(f_vm=f_vm, v0=v0, span=span):
            return vm.ode.rk45(f_vm, span[0], span[1], v0, opts)

        for method in peers:

            def theirs(f_np=f_np, y0_np=y0_np, span=span, method=method):
                return scipy.integrate.solve_ivp(f_np, span, y0_np, method=method, rtol=RTOL, atol=ATOL)

            def notes(name=name, f_vm=f_vm, f_np=f_np, v0=v0, y0_np=y0_np, span=span, method=method):
                reference = tight_end_point(name)
                counted = Counted(f_vm)
                sol = vm.ode.rk45(counted, span[0], span[1], v0, opts)
                err_vm = np.max(np.abs(np.array(sol.y[-1].numpy()) - reference))
                peer = scipy.integrate.solve_ivp(f_np, span, y0_np, method=method, rtol=RTOL, atol=ATOL)
                err_peer = np.max(np.abs(peer.y[:, -1] - reference))
                return (
                    f"Velmora: {counted.calls} evaluations, {len(sol.t) - 1} steps, end-point error {err_vm:.1e}; "
                    f"{method}: {peer.nfev} evaluations, {len(peer.t) - 1} steps, end-point error {err_peer:.1e}; "
                    f"error ratio {err_vm / err_peer:.2g} (target <= 10)"
                )

            out.append(
                Case(
                    "rk45",
                    f"{name}, rtol 1e-8, atol 1e-10",
                    ours,
                    theirs,
                    f"SciPy solve_ivp {method}",
                    "<= 0.1" if method == "RK45" else None,
                    notes,
                )
            )
    return out


def arenstorf_floats(t, y):
    """arenstorf_np on Python floats: the state read with tolist(), a list returned."""
    x, v, vx, vy = y.tolist()
    d1 = ((x + MU) ** 2 + v * v) ** 1.5
    d2 = ((x - MU_) ** 2 + v * v) ** 1.5
    return [
        vx,
        vy,
        x + 2.0 * vy - MU_ * (x + MU) / d1 - MU * (x - MU_) / d2,
        v - 2.0 * vx - MU_ * v / d1 - MU * v / d2,
    ]


def _solve_ivp_cases() -> list[Case]:
    """solve_ivp against SciPy's: the same call, the same right-hand side. With
    NumPy's scalars (arenstorf_np) the right-hand side itself takes about 2 us a
    call, 40 % of SciPy's time, which bounds the ratio; on Python floats it
    takes 0.4 us."""
    out = []
    name = "Arenstorf orbit, one period"
    _, f_array, y0, span = PROBLEMS[name]
    variants = [(f_array, "NumPy right-hand side"), (arenstorf_floats, "right-hand side on floats")]
    for (f_np, kind), method in itertools.product(variants, ("RK45", "DOP853")):

        def ours(method=method, f_np=f_np):
            return vm.ode.solve_ivp(f_np, span, y0, method=method, rtol=RTOL, atol=ATOL)

        def theirs(method=method, f_np=f_np):
            return scipy.integrate.solve_ivp(f_np, span, y0, method=method, rtol=RTOL, atol=ATOL)

        def notes(method=method, ours=ours, theirs=theirs):
            reference = tight_end_point(name)
            a, b = ours(), theirs()
            err_a = np.max(np.abs(a.y[:, -1] - reference))
            err_b = np.max(np.abs(b.y[:, -1] - reference))
            return (
                f"Velmora: {a.nfev} evaluations, {len(a.t) - 1} steps, end-point error {err_a:.1e}; "
                f"SciPy: {b.nfev} evaluations, {len(b.t) - 1} steps, end-point error {err_b:.1e}; "
                f"nfev ratio {a.nfev / b.nfev:.2f} (target <= 1.2), error ratio {err_a / err_b:.2g} (target <= 10)"
            )

        out.append(
            Case(
                "solve_ivp",
                f"{name}, {method}, {kind}, rtol 1e-8, atol 1e-10",
                ours,
                theirs,
                f"SciPy solve_ivp {method}",
                "<= 0.3",
                notes,
                threads=False,
            )
        )
    return out


# ------------------------------------------------------------------ stiff problems


def robertson_np(t, y):
    a, b, c = y
    return np.array([-0.04 * a + 1e4 * b * c, 0.04 * a - 1e4 * b * c - 3e7 * b * b, 3e7 * b * b])


def robertson_jac_np(t, y):
    a, b, c = y
    return np.array([[-0.04, 1e4 * c, 1e4 * b], [0.04, -1e4 * c - 6e7 * b, -1e4 * b], [0.0, 6e7 * b, 0.0]])


def van_der_pol_np(t, y):
    x, v = y
    return np.array([v, 1000.0 * (1.0 - x * x) * v - x])


def van_der_pol_jac_np(t, y):
    x, v = y
    return np.array([[0.0, 1.0], [-2000.0 * x * v - 1.0, 1000.0 * (1.0 - x * x)]])


# (fun, jac, t_span, y0, tolerances, the state at the end of the span). The end
# states: SciPy's Radau at rtol 1e-13 and 1e-7 times the problem's atol with
# the analytic Jacobian (its Radau at 3e-14 and LSODA at 1e-13 agree to 2e-13
# and 2e-11).
STIFF_PROBLEMS = {
    "Robertson on [0, 1e5], rtol 1e-6, atol (1e-8, 1e-14, 1e-6)": (
        robertson_np,
        robertson_jac_np,
        (0.0, 1e5),
        (1.0, 0.0, 0.0),
        {"rtol": 1e-6, "atol": [1e-8, 1e-14, 1e-6]},
        np.array([0.017865921142100054, 7.274751468436561e-08, 0.9821340061103855]),
    ),
    "Van der Pol mu = 1000 on [0, 3000], rtol 1e-3, atol 1e-6": (
        van_der_pol_np,
        van_der_pol_jac_np,
        (0.0, 3000.0),
        (2.0, 0.0),
        {"rtol": 1e-3, "atol": 1e-6},
        np.array([-1.510606936745855, 0.001178380000727207]),
    ),
    "Van der Pol mu = 1000 on [0, 3000], rtol 1e-6, atol 1e-6": (
        van_der_pol_np,
        van_der_pol_jac_np,
        (0.0, 3000.0),
        (2.0, 0.0),
        {"rtol": 1e-6, "atol": 1e-6},
        np.array([-1.510606936745855, 0.001178380000727207]),
    ),
}


def _stiff_cases() -> list[Case]:
    """solve_ivp's implicit methods against SciPy's: the same call, right-hand
    side and Jacobian (or none: finite differences on both sides). Velmora's
    nfev counts the calls of its finite-difference Jacobians, SciPy's leaves
    them out: the notes compare with SciPy's nfev + n njev there."""
    out = []
    for (name, problem), method, with_jac in itertools.product(STIFF_PROBLEMS.items(), ("BDF", "Radau"), (False, True)):
        fun, jac_fn, span, y0, tolerances, end = problem
        jac = jac_fn if with_jac else None

        def ours(fun=fun, span=span, y0=y0, method=method, jac=jac, tolerances=tolerances):
            return vm.ode.solve_ivp(fun, span, y0, method=method, jac=jac, **tolerances)

        def theirs(fun=fun, span=span, y0=y0, method=method, jac=jac, tolerances=tolerances):
            return scipy.integrate.solve_ivp(fun, span, y0, method=method, jac=jac, **tolerances)

        def notes(ours=ours, theirs=theirs, end=end, with_jac=with_jac):
            a, b = ours(), theirs()
            n = len(end)
            err_a = np.max(np.abs(a.y[:, -1] - end))
            err_b = np.max(np.abs(b.y[:, -1] - end))
            calls_b = b.nfev if with_jac else b.nfev + n * b.njev
            counted = "nfev" if with_jac else "nfev + n njev"
            return (
                f"Velmora: nfev {a.nfev}, njev {a.njev}, nlu {a.nlu}, {len(a.t) - 1} steps, error {err_a:.1e}; "
                f"SciPy: nfev {b.nfev}, njev {b.njev}, nlu {b.nlu}, {len(b.t) - 1} steps, error {err_b:.1e}; "
                f"nfev / SciPy's {counted} {a.nfev / calls_b:.2f} (target <= 1.2), "
                f"error ratio {err_a / err_b:.2g} (target <= 10)"
            )

        out.append(
            Case(
                "solve_ivp stiff",
                f"{name}, {method}, {'jac' if with_jac else 'finite-difference Jacobian'}",
                ours,
                theirs,
                f"SciPy solve_ivp {method}",
                "<= 0.3",
                notes,
                threads=False,
            )
        )
    return out


def rk4_numpy(f, t0, t_end, y0, steps):
    """Classic RK4 on NumPy arrays, recording every step."""
    h = (t_end - t0) / steps
    t, y = t0, np.array(y0, dtype=float)
    ts, ys = [t], [y]
    for _ in range(steps):
        k1 = f(t, y)
        k2 = f(t + h / 2, y + h / 2 * k1)
        k3 = f(t + h / 2, y + h / 2 * k2)
        k4 = f(t + h, y + h * k3)
        y = y + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
        t += h
        ts.append(t)
        ys.append(y)
    return np.array(ts), np.array(ys)


def _rk4_cases() -> list[Case]:
    steps, t_end = 10**4, 10.0
    v0 = vm.Vector(list(LORENZ_Y0))
    dt = t_end / steps

    def notes() -> str:
        sol = vm.ode.rk4(lorenz_vm, 0.0, t_end, v0, dt)
        _, ys = rk4_numpy(lorenz_np, 0.0, t_end, LORENZ_Y0, steps)
        diff = np.max(np.abs(sol.y_array()[-1] - ys[-1]))
        return f"Velmora: {len(sol.t) - 1} steps; end points differ by {diff:.1e}"

    return [
        Case(
            "rk4",
            "Lorenz, 10^4 steps",
            lambda: vm.ode.rk4(lorenz_vm, 0.0, t_end, v0, dt),
            lambda: rk4_numpy(lorenz_np, 0.0, t_end, LORENZ_Y0, steps),
            "NumPy loop",
            None,
            notes,
        )
    ]


# ------------------------------------------------------------------ Rosenbrock


def rosen2_vm(x):
    a, b = x[0], x[1]
    return 100.0 * (b - a * a) ** 2 + (1.0 - a) ** 2


def rosen2_grad_vm(x):
    a, b = x[0], x[1]
    return vm.Vector([-400.0 * a * (b - a * a) - 2.0 * (1.0 - a), 200.0 * (b - a * a)])


def rosen2_np(x):
    a, b = x[0], x[1]
    return 100.0 * (b - a * a) ** 2 + (1.0 - a) ** 2


def rosen2_grad_np(x):
    a, b = x[0], x[1]
    return np.array([-400.0 * a * (b - a * a) - 2.0 * (1.0 - a), 200.0 * (b - a * a)])


def rosen_vm(x):
    n = len(x)
    return sum(100.0 * (x[i + 1] - x[i] * x[i]) ** 2 + (1.0 - x[i]) ** 2 for i in range(n - 1))


def rosen_grad_vm(x):
    n = len(x)
    xs = [x[i] for i in range(n)]
    g = [0.0] * n
    for i in range(n - 1):
        r = xs[i + 1] - xs[i] * xs[i]
        g[i] += -400.0 * xs[i] * r - 2.0 * (1.0 - xs[i])
        g[i + 1] += 200.0 * r
    return vm.Vector(g)


def rosen_np(x):
    return np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2)


def rosen_grad_np(x):
    r = x[1:] - x[:-1] ** 2
    g = np.zeros_like(x)
    g[:-1] = -400.0 * x[:-1] * r - 2.0 * (1.0 - x[:-1])
    g[1:] += 200.0 * r
    return g


ROSENBROCK = {
    "2-D": (rosen2_vm, rosen2_grad_vm, rosen2_np, rosen2_grad_np, [-1.2, 1.0]),
    "10-D": (rosen_vm, rosen_grad_vm, rosen_np, rosen_grad_np, [-1.2, 1.0] * 5),
}


def _from_minimum(x) -> str:
    """How far x is from the global minimum (1, 1, ..., 1)."""
    return f"max |x - 1| = {np.max(np.abs(np.asarray(x) - 1.0)):.1e}"


def _optim_cases() -> list[Case]:
    out = []
    bfgs_opts = vm.optim.BFGSOptions()
    bfgs_opts.max_iter = 100000  # the line search's short steps need many iterations
    newton_opts = vm.optim.NewtonOptions()
    for dim, (f_vm, g_vm, f_np, g_np, start) in ROSENBROCK.items():
        x0, x0_np = vm.Vector(start), np.array(start)

        def bfgs_notes(f_vm=f_vm, g_vm=g_vm, f_np=f_np, g_np=g_np, x0=x0, x0_np=x0_np) -> str:
            f, g = Counted(f_vm), Counted(g_vm)
            r = vm.optim.bfgs(f, g, x0, bfgs_opts)
            p = scipy.optimize.minimize(f_np, x0_np, jac=g_np, method="BFGS", options={"gtol": 1e-6})
            return (
                f"Velmora: {r.iterations} iterations, {f.calls} f + {g.calls} gradient calls, f = {r.f_val:.1e}, "
                f"{_from_minimum(r.x.numpy())} ({r.message}); SciPy: {p.nit} iterations, {p.nfev} f + {p.njev} "
                f"gradient calls, f = {p.fun:.1e}, {_from_minimum(p.x)}"
            )

        def newton_notes(f_vm=f_vm, f_np=f_np, x0=x0, x0_np=x0_np) -> str:
            f = Counted(f_vm)
            r = vm.optim.newton(f, x0, newton_opts)
            p = scipy.optimize.minimize(f_np, x0_np, method="BFGS")
            return (
                f"Velmora: {r.iterations} iterations, {f.calls} f calls, f = {r.f_val:.1e}, "
                f"{_from_minimum(r.x.numpy())} ({r.message}); "
                f"SciPy: {p.nit} iterations, {p.nfev} f calls, f = {p.fun:.1e}, {_from_minimum(p.x)}"
            )

        out.append(
            Case(
                "optim",
                f"bfgs, Rosenbrock {dim}, Python gradient",
                lambda f_vm=f_vm, g_vm=g_vm, x0=x0: vm.optim.bfgs(f_vm, g_vm, x0, bfgs_opts),
                lambda f_np=f_np, g_np=g_np, x0_np=x0_np: scipy.optimize.minimize(
                    f_np, x0_np, jac=g_np, method="BFGS", options={"gtol": 1e-6}
                ),
                "SciPy minimize BFGS, gtol 1e-6",
                "<= 1" if dim == "2-D" else None,
                bfgs_notes,
            )
        )
        out.append(
            Case(
                "optim",
                f"newton, Rosenbrock {dim}, no gradient",
                lambda f_vm=f_vm, x0=x0: vm.optim.newton(f_vm, x0, newton_opts),
                lambda f_np=f_np, x0_np=x0_np: scipy.optimize.minimize(f_np, x0_np, method="BFGS"),
                "SciPy minimize BFGS, finite differences",
                None,
                newton_notes,
            )
        )
    return out


def cases(quick: bool) -> list[Case]:
    return _rk45_cases(quick) + _solve_ivp_cases() + _stiff_cases() + _rk4_cases() + _optim_cases()
