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
    """Time points and states of one integration; y[k] belongs to t[k].

    Instances come only from the integrators.
    """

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

    Fixed steps of dt from t0 to t_end, the last one shortened to land on
    t_end. ValueError "dt must be positive" for dt <= 0, "dt too small to
    advance time" when t + dt rounds back to t, and "vector size mismatch:
    <state> vs <result>" when f returns a Vector of another size than the state.
    """

def rk4(f: _VectorField, t0: _Float, t_end: _Float, y0: Vector, dt: _Float) -> ODESolution:
    """Classic 4th-order Runge-Kutta

    The same stepping and errors as euler, four evaluations of f per step.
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
    """

def extract_component(sol: ODESolution, idx: int, /) -> list[float]:
    """Element idx of every state; IndexError "component index out of range"."""
