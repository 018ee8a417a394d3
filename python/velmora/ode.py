"""ODE solvers: the extension's integrators and ``solve_ivp``.

``velmora.ode`` gives ``_Velmora.ode``'s classes and functions themselves
(``velmora.ode.rk45 is _Velmora.ode.rk45``) and adds ``solve_ivp``, SciPy's
interface to initial-value problems (methods, events, dense output, ``t_eval``)
on Velmora's compiled core. NumPy is imported on the first call of ``solve_ivp``.
"""

from __future__ import annotations

import math
import operator
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, Any

from _Velmora.ode import ODESolution, RK45Options, euler, extract_component, rk4, rk45

if TYPE_CHECKING:
    from types import ModuleType

    import numpy as np
    from numpy.typing import ArrayLike, NDArray

__all__ = [
    "ODESolution",
    "OdeResult",
    "OdeSolution",
    "RK45Options",
    "euler",
    "extract_component",
    "rk4",
    "rk45",
    "solve_ivp",
]


class _Record(dict):  # type: ignore[type-arg]
    """A dict whose keys read as attributes too, as SciPy's result records do."""

    def __getattr__(self, name: str) -> Any:
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __dir__(self) -> list[str]:
        return list(self)


class OdeResult(_Record):
    """What ``solve_ivp`` returns: a dict whose keys are also attributes.

    The keys, as SciPy's ``OdeResult`` has them: ``t`` (the times, shape (points,)),
    ``y`` (the states, shape (n, points)), ``sol`` (an ``OdeSolution``, or None
    without ``dense_output``), ``t_events`` and ``y_events`` (per event function,
    the times, shape (k,), and states, shape (k, n), of its events; None without
    ``events``), ``nfev``, ``njev``, ``nlu`` (calls of ``fun``, of ``jac``, LU
    factorisations), ``status`` (0: reached the end, 1: a terminal event, -1:
    the method failed), ``message`` and ``success`` (``status >= 0``).
    """


class OdeSolution:
    """The continuous solution of ``solve_ivp(..., dense_output=True)``.

    Calling it gives y(t): shape (n,) for a number t, (n, m) for m times. Times
    outside ``[t_min, t_max]`` extrapolate the first or last step.
    """

    def __init__(self, dense: Any) -> None:
        """Made by ``solve_ivp``, not by users."""
        self._dense = dense
        self._ts: list[float] = list(dense.ts)

    def __call__(self, t: ArrayLike) -> NDArray[np.float64]:
        """y(t), shape (n,) for a scalar t, (n, m) for a sequence of m times."""
        import numpy as np

        times = np.asarray(t, dtype=np.float64)
        if times.ndim == 0:
            return self._dense.evaluate(float(times))  # type: ignore[no-any-return]
        if times.ndim != 1:
            raise ValueError(f"t must be a number or one-dimensional, not of shape {times.shape}")
        return self._dense.evaluate_many(times.tolist())  # type: ignore[no-any-return]

    @property
    def ts(self) -> NDArray[np.float64]:
        """The step boundaries, in the order reached."""
        import numpy as np

        return np.array(self._ts)

    @property
    def t_min(self) -> float:
        """The smallest time of the span."""
        return min(self._ts[0], self._ts[-1])

    @property
    def t_max(self) -> float:
        """The largest time of the span."""
        return max(self._ts[0], self._ts[-1])

    @property
    def n_segments(self) -> int:
        """The number of steps."""
        return len(self._ts) - 1

    @property
    def ascending(self) -> bool:
        """Whether the integration ran forwards."""
        return self._ts[-1] >= self._ts[0]


def _compiled() -> ModuleType:
    from velmora import _extension

    return _extension.load("_ivp")


def _terminal_count(event: Callable[..., float]) -> int:
    """0 for a event that never stops the integration, else the occurrence that does."""
    terminal = getattr(event, "terminal", False)
    if type(terminal).__name__ in ("bool", "bool_"):  # Python's or NumPy's
        return int(bool(terminal))
    try:
        count = operator.index(terminal)
    except TypeError:
        count = -1
    if count < 0:
        raise ValueError(f"an event's terminal must be a bool or a non-negative int, not {terminal!r}")
    return count


def _direction(event: Callable[..., float]) -> int:
    direction = float(getattr(event, "direction", 0))
    return 1 if direction > 0 else -1 if direction < 0 else 0


def solve_ivp(
    fun: Callable[..., ArrayLike],
    t_span: Sequence[float],
    y0: ArrayLike,
    method: str = "RK45",
    t_eval: ArrayLike | None = None,
    dense_output: bool = False,
    events: Callable[..., float] | Sequence[Callable[..., float]] | None = None,
    vectorized: bool = False,
    args: Sequence[Any] | None = None,
    rtol: float = 1e-3,
    atol: ArrayLike = 1e-6,
    jac: Callable[..., ArrayLike] | ArrayLike | None = None,
    first_step: float | None = None,
    max_step: float = math.inf,
) -> OdeResult:
    """Solve an initial-value problem y' = fun(t, y), y(t0) = y0, as SciPy's ``solve_ivp``.

    Parameters
    ----------
    fun : callable
        ``fun(t, y, *args)``: y is a new float64 array of shape (n,) (shape (n, 1)
        with ``vectorized``); returns y'(t) as anything array-like with n values.
    t_span : (float, float)
        ``(t0, t_bound)``; ``t_bound < t0`` integrates backwards.
    y0 : array_like
        The initial state, shape (n,).
    method : str
        For non-stiff problems the explicit ``"RK45"`` (Dormand-Prince 5(4), the
        default) or ``"DOP853"`` (8th order, for tight tolerances); for stiff
        ones the implicit ``"Radau"`` (Radau IIA of order 5) or ``"BDF"``
        (variable-order numerical differentiation formulas, orders 1 to 5).
    t_eval : array_like, optional
        Times at which to record the solution, sorted in the direction of
        integration, within ``t_span``; taken from each step's continuous extension.
        None records every step.
    dense_output : bool
        Whether to return the continuous solution as ``sol``.
    events : callable or list of callables, optional
        ``event(t, y, *args) -> float``; an event is a zero of it. Optional
        attributes: ``terminal`` (True, or a count: stop at that occurrence) and
        ``direction`` (> 0: only rising zeros, < 0: only falling ones).
    vectorized : bool
        Whether ``fun`` accepts states as columns of an (n, k) array.
    args : tuple, optional
        Extra arguments passed to ``fun``, ``jac`` and the event functions.
    rtol, atol : float or array_like
        Relative and absolute tolerances (atol: one value or n values).
    jac : callable or array_like, optional
        The Jacobian d fun / d y for ``"Radau"`` and ``"BDF"``: ``jac(t, y, *args)``
        returning an (n, n) array-like, or a constant (n, n) matrix (taken once).
        None: forward differences of ``fun``, whose n calls per Jacobian count in
        ``nfev`` (SciPy's ``nfev`` leaves them out). The explicit methods do not use it.
    first_step : float, optional
        The first step's size; None chooses it (Hairer and Wanner's estimate).
    max_step : float
        The largest step allowed.

    Returns
    -------
    OdeResult
        ``t``, ``y`` (shape (n, points)), ``sol``, ``t_events``, ``y_events``,
        ``nfev``, ``njev``, ``nlu``, ``status``, ``message``, ``success``.

    Raises
    ------
    ValueError
        An argument of the wrong shape or value (``fun`` or ``jac`` returning one
        too), or an unknown method.

    Examples
    --------
    >>> from velmora.ode import solve_ivp
    >>> sol = solve_ivp(lambda t, y: -y, (0.0, 1.0), [1.0], rtol=1e-8, atol=1e-10)
    >>> sol.status, round(float(sol.y[0, -1]), 8)
    (0, 0.36787944)
    >>> stiff = solve_ivp(lambda t, y: -1000.0 * (y - 1.0), (0.0, 10.0), [0.0], method="BDF", jac=[[-1000.0]])
    >>> stiff.status, len(stiff.t), stiff.njev, round(float(stiff.y[0, -1]), 6)
    (0, 44, 1, 1.0)
    """
    import numpy as np

    if not callable(fun):
        raise TypeError("fun must be callable")
    if not isinstance(method, str):
        raise ValueError(f"method must be a method's name, not {method!r}")
    try:
        t0, t_bound = (float(t) for t in t_span)
    except (TypeError, ValueError):
        raise ValueError("t_span must be two numbers (t0, t_bound)") from None
    y0_array = np.asarray(y0)
    if np.iscomplexobj(y0_array):
        raise ValueError("complex states are not supported: y0 must be real")
    y0_array = y0_array.astype(np.float64)
    if y0_array.ndim != 1:
        raise ValueError(f"y0 must be one-dimensional, not of shape {y0_array.shape}")
    n = y0_array.shape[0]

    extra: tuple[Any, ...] = ()
    if args is not None:
        try:
            extra = tuple(args)
        except TypeError:
            raise TypeError("args must be a tuple (e.g. args=(a,))") from None

    atol_array = np.asarray(atol, dtype=np.float64)
    if atol_array.ndim > 1 or (atol_array.ndim == 1 and atol_array.shape[0] != n):
        raise ValueError(f"atol must be a number or of shape ({n},), not of shape {atol_array.shape}")
    if first_step is not None and not float(first_step) > 0.0:
        raise ValueError("first_step must be positive")

    times = None
    if t_eval is not None:
        t_eval_array = np.asarray(t_eval, dtype=np.float64)
        if t_eval_array.ndim != 1:
            raise ValueError(f"t_eval must be one-dimensional, not of shape {t_eval_array.shape}")
        times = t_eval_array.tolist()

    event_list: list[Callable[..., float]] = []
    if events is not None:
        event_list = [events] if callable(events) else list(events)
        for event in event_list:
            if not callable(event):
                raise TypeError("events must be callables")
    event_entries = [(event, _terminal_count(event), _direction(event)) for event in event_list]

    jac_call = None
    jac_matrix = None
    if callable(jac):
        jac_call = jac
    elif jac is not None:
        matrix = np.asarray(jac, dtype=np.float64)
        if matrix.shape != (n, n):
            raise ValueError(f"jac must be callable or of shape ({n}, {n}), not of shape {matrix.shape}")
        jac_matrix = matrix.ravel().tolist()

    t, y, t_events, y_events, nfev, njev, nlu, status, message, dense = _compiled().solve(
        fun,
        t0,
        t_bound,
        y0_array.tolist(),
        method,
        float(rtol),
        atol_array.ravel().tolist(),
        0.0 if first_step is None else float(first_step),
        float(max_step),
        bool(dense_output),
        times,
        event_entries,
        extra,
        bool(vectorized),
        jac_call,
        jac_matrix,
    )
    return OdeResult(
        t=t,
        y=y,
        sol=None if dense is None else OdeSolution(dense),
        t_events=None if events is None else t_events,
        y_events=None if events is None else y_events,
        nfev=nfev,
        njev=njev,
        nlu=nlu,
        status=status,
        message=message,
        success=status >= 0,
    )
