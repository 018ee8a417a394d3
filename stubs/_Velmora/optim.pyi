"""Optimization algorithms"""

from collections.abc import Callable
from typing import SupportsFloat, SupportsIndex, TypeAlias

from typing_extensions import Never

from . import Vector, _pybind11_type

_Float: TypeAlias = SupportsFloat | SupportsIndex
# x -> f(x), the objective, and x -> grad f(x), its gradient.
_ObjectiveFunction: TypeAlias = Callable[[Vector], _Float]
_GradientFunction: TypeAlias = Callable[[Vector], Vector]

class OptimResult(metaclass=_pybind11_type):
    """Outcome of every minimiser. Instances come only from the minimisers."""

    def __init__(self, *args: Never, **kwargs: Never) -> None:
        """No constructor: instances come only from the minimisers; calling the class raises TypeError."""

    @property
    def x(self) -> Vector:
        """The final point: the stored Vector itself, not a copy."""

    @property
    def f_val(self) -> float:
        """The objective at x, evaluated once after the iteration ended."""

    @property
    def iterations(self) -> int:
        """Iteration count, as each minimiser defines it."""

    @property
    def converged(self) -> bool:
        """True only when the gradient-norm test passed."""

    @property
    def message(self) -> str:
        """Outcome text, one of the minimiser's fixed messages."""

class GDOptions(metaclass=_pybind11_type):
    """Options of gradient_descent; never validated."""

    lr: float
    """Step length multiplying the gradient (default 0.001)."""
    tol: float
    """Gradient-norm threshold (default 1e-6)."""
    max_iter: int
    """Maximum number of iterations (default 1000)."""
    def __init__(self) -> None: ...

class AdamOptions(metaclass=_pybind11_type):
    """Options of adam; never validated."""

    lr: float
    """Step length (default 0.001)."""
    beta1: float
    """Decay of the first-moment average (default 0.9)."""
    beta2: float
    """Decay of the second-moment average (default 0.999)."""
    eps: float
    """Added to the root of the second moment (default 1e-8)."""
    tol: float
    """Gradient-norm threshold (default 1e-6)."""
    max_iter: int
    """Maximum number of iterations (default 10000)."""
    def __init__(self) -> None: ...

class NewtonOptions(metaclass=_pybind11_type):
    """Options of newton; never validated."""

    tol: float
    """Gradient-norm threshold (default 1e-8)."""
    max_iter: int
    """Maximum number of iterations (default 100)."""
    h: float
    """Finite-difference step of the gradient and the Hessian (default 1e-5)."""
    lambda_: float
    """Damping added to the Hessian's diagonal (default 1e-6)."""
    def __init__(self) -> None: ...

class BFGSOptions(metaclass=_pybind11_type):
    """Options of bfgs; never validated."""

    tol: float
    """Gradient-norm threshold (default 1e-6)."""
    max_iter: int
    """Maximum number of iterations (default 1000)."""
    def __init__(self) -> None: ...

def numerical_grad(f: _ObjectiveFunction, x: Vector, eps: _Float = 1e-07) -> Vector:
    """Central-difference gradient of f at x: 2 * len(x) calls of f."""

def gradient_descent(
    f: _ObjectiveFunction,
    grad: _GradientFunction,
    x0: Vector,
    opts: GDOptions = ...,
) -> OptimResult:
    """Gradient descent x <- x - lr * grad(x).

    opts defaults to GDOptions(): lr 0.001, tol 1e-6, max_iter 1000. Messages
    "converged : |grad| < tol" and "max iterations reached". ValueError
    "vector size mismatch: <len(x)> vs <len(grad)>" for a gradient of another size.
    """

def adam(
    f: _ObjectiveFunction,
    grad: _GradientFunction,
    x0: Vector,
    opts: AdamOptions = ...,
) -> OptimResult:
    """Adam with bias-corrected moments.

    opts defaults to AdamOptions(): lr 0.001, beta1 0.9, beta2 0.999,
    eps 1e-8, tol 1e-6, max_iter 10000. Messages "converged!" and
    "maximum iterations reached". IndexError "vector index <i>is out of range"
    for a gradient shorter than x.
    """

def newton(f: _ObjectiveFunction, x0: Vector, opts: NewtonOptions = ...) -> OptimResult:
    """Damped Newton's method with finite-difference gradient and Hessian.

    opts defaults to NewtonOptions(): tol 1e-8, max_iter 100, h 1e-5,
    lambda_ 1e-6. Messages "converged : ||grad|| < tolerance",
    "Hessian is singular" and "max iterations reached".
    """

def bfgs(
    f: _ObjectiveFunction,
    grad: _GradientFunction,
    x0: Vector,
    opts: BFGSOptions = ...,
) -> OptimResult:
    """BFGS with an Armijo backtracking line search.

    opts defaults to BFGSOptions(): tol 1e-6, max_iter 1000. Messages
    "converged" and "max iterations reached". ValueError
    "mat-vec shape argument mismatch" for a gradient of another size than x.
    """
