"""ODE solvers"""

from collections.abc import Callable
from typing import SupportsFloat, SupportsIndex, TypeAlias

import numpy as np
import numpy.typing as npt
from typing_extensions import Never

from . import Vector, _pybind11_type

_Float: TypeAlias = SupportsFloat | SupportsIndex
# f(t, y) -> y': the right-hand side of y' = f(t, y).
_VectorField: TypeAlias = Callable[[float, Vector], Vector]

class ODESolution(metaclass=_pybind11_type):
    """Time points and states of one integration; y[k] belongs to t[k]."""

    def __init__(self, *args: Never, **kwargs: Never) -> None:
        """No constructor: instances come only from the integrators; calling the class raises TypeError."""

    @property
    def t(self) -> list[float]:
        """The time points, a new list on every read."""

    @property
    def y(self) -> list[Vector]:
        """The states, a new list on every read whose Vectors refer to the
        stored states: writing an element through one changes the solution."""

    def t_array(self) -> npt.NDArray[np.float64]:
        """The time points as a new float64 array of shape (points,)."""

    def y_array(self) -> npt.NDArray[np.float64]:
        """The states as a new float64 array of shape (points, state size)."""

class RK45Options(metaclass=_pybind11_type):
    """Tuning of rk45; every field starts at its default and is never validated."""

    rtol: float
    """Relative tolerance of the error test (default 1e-6)."""
    atol: float
    """Absolute tolerance of the error test (default 1e-8)."""
    dt_init: float
    """Size of the first attempted step (default 0.001)."""
    dt_min: float
    """Lower bound on every newly chosen step (default 1e-12)."""
    dt_max: float
    """Upper bound on every newly chosen step (default 1.0)."""
    max_steps: int
    """Attempted steps allowed, accepted and rejected together (default 1000000)."""
    def __init__(self) -> None: ...

def euler(f: _VectorField, t0: _Float, t_end: _Float, y0: Vector, dt: _Float) -> ODESolution:
    """Euler method

    Integrates y' = f(t, y) from t0 to t_end with fixed steps of dt, the last one
    shortened to land on t_end; one call of f per step.

    Parameters
    ----------
    f : callable (t: float, y: Vector) -> Vector
        The right-hand side. It receives a new Vector each call and must return
        a Vector of the state's size.
    t0, t_end : float
        Start and end. Time is accumulated by addition, and integration stops
        1e-12 short of t_end: for t_end - 1e-12 <= t0 (backwards included) the
        result is the single point (t0, y0).
    y0 : Vector
        The initial state; it is not changed.
    dt : float
        The step size.

    Returns
    -------
    ODESolution
        Every step's time and state, starting with (t0, y0).

    Raises
    ------
    ValueError
        "dt must be positive" for dt <= 0 (checked first); "dt too small to
        advance time" when t + dt rounds back to t; "vector size mismatch:
        <state> vs <result>" when f returns a Vector of another size than the state.
    RuntimeError
        "bad_function_call" when f is None and a step is taken.

    Examples
    --------
    >>> from velmora import Vector, ode
    >>> sol = ode.euler(lambda t, y: -y, 0.0, 1.0, Vector([1.0]), 0.25)
    >>> sol.t
    [0.0, 0.25, 0.5, 0.75, 1.0]
    >>> sol.y_array()[:, 0].tolist()
    [1.0, 0.75, 0.5625, 0.421875, 0.31640625]
    """

def rk4(f: _VectorField, t0: _Float, t_end: _Float, y0: Vector, dt: _Float) -> ODESolution:
    """Classic 4th-order Runge-Kutta

    The same stepping and errors as euler, four evaluations of f per step.

    Parameters
    ----------
    f : callable (t: float, y: Vector) -> Vector
        The right-hand side.
    t0, t_end : float
        Start and end, as for ``euler``.
    y0 : Vector
        The initial state; it is not changed.
    dt : float
        The step size.

    Returns
    -------
    ODESolution
        Every step's time and state, starting with (t0, y0).

    Raises
    ------
    ValueError
        "dt must be positive", "dt too small to advance time", "vector size
        mismatch: <state> vs <result>", as for ``euler``.
    RuntimeError
        "bad_function_call" when f is None and a step is taken.

    Examples
    --------
    >>> from velmora import Vector, ode
    >>> sol = ode.rk4(lambda t, y: -y, 0.0, 1.0, Vector([1.0]), 0.25)
    >>> sol.y[-1][0]
    0.3678941994067486
    """

def rk45(
    f: _VectorField,
    t0: _Float,
    t_end: _Float,
    y0: Vector,
    opts: RK45Options = ...,
) -> ODESolution:
    """Dormand-Prince RK45 (adaptive step)

    opts defaults to RK45Options(): rtol 1e-6, atol 1e-8, dt_init 0.001,
    dt_min 1e-12, dt_max 1.0, max_steps 1000000. Running out of steps is not
    an error: the solution then ends before t_end. ValueError
    "vector size mismatch: <state> vs <result>" when f returns a Vector of
    another size than the state.

    Parameters
    ----------
    f : callable (t: float, y: Vector) -> Vector
        The right-hand side; called seven times per attempted step.
    t0, t_end : float
        Start and end; integration stops 1e-12 short of t_end.
    y0 : Vector
        The initial state; it is not changed.
    opts : RK45Options, optional
        Tolerances and step bounds; copied, never validated.

    Returns
    -------
    ODESolution
        One point per accepted step, starting with (t0, y0).

    Raises
    ------
    ValueError
        "vector size mismatch: <state> vs <result>".
    RuntimeError
        "bad_function_call" when f is None and a step is taken.

    Notes
    -----
    Check ``sol.t[-1]`` against ``t_end``: when ``max_steps`` attempts (accepted
    and rejected together) run out, the solution ends early without an error.
    The error test is RMS(err / (atol + rtol * max(|y|, |y_new|))) <= 1 and the
    step factor 0.9 * err^(-1/5), clipped to [0.1, 10].

    Examples
    --------
    >>> from velmora import Vector, ode
    >>> sol = ode.rk45(lambda t, y: -y, 0.0, 1.0, Vector([1.0]))
    >>> len(sol.t), sol.t[-1], sol.y[-1][0]
    (8, 1.0, 0.3678795197678443)
    >>> opts = ode.RK45Options()
    >>> opts.rtol, opts.atol = 1e-10, 1e-12
    >>> sol = ode.rk45(lambda t, y: -y, 0.0, 1.0, Vector([1.0]), opts=opts)
    >>> len(sol.t), sol.y[-1][0]
    (30, 0.36787944117919175)
    """

def extract_component(sol: ODESolution, idx: int, /) -> list[float]:
    """Element idx of every state; IndexError "component index out of range".

    Parameters
    ----------
    sol : ODESolution
    idx : int
        The component, 0-based.

    Returns
    -------
    list of float
        ``sol.y[k][idx]`` for every point k.

    Raises
    ------
    IndexError
        "component index out of range".

    Examples
    --------
    >>> from velmora import Vector, ode
    >>> sol = ode.rk4(lambda t, y: Vector([y[1], -y[0]]), 0.0, 1.0, Vector([0.0, 1.0]), 0.5)
    >>> ode.extract_component(sol, 0)
    [0.0, 0.47916666666666663, 0.8410373263888888]
    """
