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
    """Outcome of every minimiser."""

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
    """Central-difference gradient of f at x: 2 * len(x) calls of f.

    Parameters
    ----------
    f : callable (x: Vector) -> float
        The objective.
    x : Vector
        The point; it is not changed.
    eps : float, optional
        The difference step (default 1e-7); not guarded: 0 gives inf or nan.

    Returns
    -------
    Vector
        Element i is (f(x + eps e_i) - f(x - eps e_i)) / (eps + eps); f is called
        at x + eps e_0, x - eps e_0, x + eps e_1, ... in this order.

    Raises
    ------
    RuntimeError
        "bad_function_call" when a callable is None and is called.

    Examples
    --------
    >>> from velmora import Vector, optim
    >>> f = lambda x: (x[0] - 1.0) ** 2 + (x[1] + 2.0) ** 2
    >>> grad = lambda x: Vector([2.0 * (x[0] - 1.0), 2.0 * (x[1] + 2.0)])
    >>> optim.numerical_grad(f, Vector([0.0, 0.0])).numpy().tolist()
    [-2.0000000011677344, 3.9999999978945766]
    """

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

    Parameters
    ----------
    f : callable (x: Vector) -> float
        The objective; receives a new Vector each call.
    grad : callable (x: Vector) -> Vector
        Its gradient; must return a Vector of the size of x.
    x0 : Vector
        The start point; it is not changed.
    opts : GDOptions, optional
        lr, tol and max_iter; copied, never validated.

    Returns
    -------
    OptimResult
        ``x``, ``f_val`` (f at x, one more call), ``iterations``, ``converged``
        and ``message``.
        ``iterations`` is the number of updates.

    Raises
    ------
    ValueError
        "vector size mismatch: <len(x)> vs <len(grad)>".
    RuntimeError
        "bad_function_call" when a callable is None and is called.

    Examples
    --------
    >>> from velmora import Vector, optim
    >>> f = lambda x: (x[0] - 1.0) ** 2 + (x[1] + 2.0) ** 2
    >>> grad = lambda x: Vector([2.0 * (x[0] - 1.0), 2.0 * (x[1] + 2.0)])
    >>> opts = optim.GDOptions()
    >>> opts.lr = 0.1
    >>> r = optim.gradient_descent(f, grad, Vector([0.0, 0.0]), opts=opts)
    >>> r.converged, r.iterations, r.message
    (True, 69, 'converged : |grad| < tol')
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

    Parameters
    ----------
    f : callable (x: Vector) -> float
        The objective; receives a new Vector each call.
    grad : callable (x: Vector) -> Vector
        Its gradient; must return a Vector of the size of x.
    x0 : Vector
        The start point; it is not changed.
    opts : AdamOptions, optional
        lr, beta1, beta2, eps, tol and max_iter; copied, never validated.

    Returns
    -------
    OptimResult
        ``x``, ``f_val`` (f at x, one more call), ``iterations``, ``converged``
        and ``message``.
        ``iterations`` counts gradient evaluations.

    Raises
    ------
    IndexError
        "vector index <i>is out of range" for a gradient shorter than x.
    RuntimeError
        "bad_function_call" when a callable is None and is called.

    Examples
    --------
    >>> from velmora import Vector, optim
    >>> f = lambda x: (x[0] - 1.0) ** 2 + (x[1] + 2.0) ** 2
    >>> grad = lambda x: Vector([2.0 * (x[0] - 1.0), 2.0 * (x[1] + 2.0)])
    >>> opts = optim.AdamOptions()
    >>> opts.lr = 0.1
    >>> r = optim.adam(f, grad, Vector([0.0, 0.0]), opts=opts)
    >>> r.converged, r.iterations, r.message
    (True, 269, 'converged!')
    """

def newton(f: _ObjectiveFunction, x0: Vector, opts: NewtonOptions = ...) -> OptimResult:
    """Damped Newton's method with finite-difference gradient and Hessian.

    opts defaults to NewtonOptions(): tol 1e-8, max_iter 100, h 1e-5,
    lambda_ 1e-6. Messages "converged : ||grad|| < tolerance",
    "Hessian is singular" and "max iterations reached".

    Parameters
    ----------
    f : callable (x: Vector) -> float
        The objective; no gradient is taken.
    x0 : Vector
        The start point; it is not changed.
    opts : NewtonOptions, optional
        tol, max_iter, h and lambda_; copied, never validated.

    Returns
    -------
    OptimResult
        ``x``, ``f_val`` (f at x, one more call), ``iterations``, ``converged``
        and ``message``.
        A Newton system that cannot be solved ends the run normally with
        ``converged`` False and "Hessian is singular".

    Raises
    ------
    RuntimeError
        "bad_function_call" when a callable is None and is called.

    Notes
    -----
    Each iteration costs 2n^2 + 2n + 1 calls of f (n the size of x).

    Examples
    --------
    >>> from velmora import Vector, optim
    >>> f = lambda x: (x[0] - 1.0) ** 2 + (x[1] + 2.0) ** 2
    >>> r = optim.newton(f, Vector([0.0, 0.0]))
    >>> r.converged, r.iterations, r.message
    (True, 2, 'converged : ||grad|| < tolerance')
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

    Parameters
    ----------
    f : callable (x: Vector) -> float
        The objective; receives a new Vector each call.
    grad : callable (x: Vector) -> Vector
        Its gradient; must return a Vector of the size of x.
    x0 : Vector
        The start point; it is not changed.
    opts : BFGSOptions, optional
        tol and max_iter; copied, never validated.

    Returns
    -------
    OptimResult
        ``x``, ``f_val`` (f at x, one more call), ``iterations``, ``converged``
        and ``message``.

    Raises
    ------
    ValueError
        "mat-vec shape argument mismatch" for a gradient of another size than x.
    RuntimeError
        "bad_function_call" when a callable is None and is called.

    Notes
    -----
    Every line search starts at step 0.1 along the quasi-Newton direction, so an
    iteration covers at most a tenth of it: expect many more iterations than
    SciPy's BFGS. The slope comes from ``numerical_grad`` (2n calls of f per
    iteration), not from grad.

    Examples
    --------
    >>> from velmora import Vector, optim
    >>> f = lambda x: (x[0] - 1.0) ** 2 + (x[1] + 2.0) ** 2
    >>> grad = lambda x: Vector([2.0 * (x[0] - 1.0), 2.0 * (x[1] + 2.0)])
    >>> r = optim.bfgs(f, grad, Vector([0.0, 0.0]))
    >>> r.converged, r.iterations, r.message
    (True, 145, 'converged')
    """
