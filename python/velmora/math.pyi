"""Types of velmora.math: each function takes a real number, a float64 array, a Vector or a Matrix and gives the same form."""

from typing import SupportsFloat, SupportsIndex, TypeAlias, overload

import numpy as np
import numpy.typing as npt

from _Velmora import Matrix, Vector

_Real: TypeAlias = SupportsFloat | SupportsIndex
_Array: TypeAlias = npt.NDArray[np.float64]
_ArrayLike: TypeAlias = npt.NDArray[np.generic]

__all__ = [
    "atan",
    "atan2",
    "cbrt",
    "ceil",
    "copysign",
    "cos",
    "cosh",
    "e",
    "exp",
    "exp2",
    "expm1",
    "fabs",
    "floor",
    "fmod",
    "hypot",
    "inf",
    "isfinite",
    "isinf",
    "isnan",
    "log",
    "log1p",
    "log2",
    "log10",
    "nan",
    "pi",
    "pow",
    "sin",
    "sinh",
    "sqrt",
    "tan",
    "tanh",
    "tau",
    "trunc",
]

pi: float
e: float
tau: float
inf: float
nan: float

@overload
def exp(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """e raised to the power x, correctly rounded."""

@overload
def exp(x: _Real, /) -> float: ...
@overload
def exp(x: Vector, /) -> Vector: ...
@overload
def exp(x: Matrix, /) -> Matrix: ...
@overload
def exp2(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """2 raised to the power x, correctly rounded (exact for an integer x)."""

@overload
def exp2(x: _Real, /) -> float: ...
@overload
def exp2(x: Vector, /) -> Vector: ...
@overload
def exp2(x: Matrix, /) -> Matrix: ...
@overload
def expm1(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """exp(x) - 1, correctly rounded, accurate near 0."""

@overload
def expm1(x: _Real, /) -> float: ...
@overload
def expm1(x: Vector, /) -> Vector: ...
@overload
def expm1(x: Matrix, /) -> Matrix: ...
@overload
def log(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The natural logarithm of x, correctly rounded; -inf at 0, nan below."""

@overload
def log(x: _Real, /) -> float: ...
@overload
def log(x: Vector, /) -> Vector: ...
@overload
def log(x: Matrix, /) -> Matrix: ...
@overload
def log2(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The base-2 logarithm of x, correctly rounded (exact for a power of 2)."""

@overload
def log2(x: _Real, /) -> float: ...
@overload
def log2(x: Vector, /) -> Vector: ...
@overload
def log2(x: Matrix, /) -> Matrix: ...
@overload
def log10(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The base-10 logarithm of x, correctly rounded (exact for a power of 10)."""

@overload
def log10(x: _Real, /) -> float: ...
@overload
def log10(x: Vector, /) -> Vector: ...
@overload
def log10(x: Matrix, /) -> Matrix: ...
@overload
def log1p(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """log(1 + x), correctly rounded, accurate near 0."""

@overload
def log1p(x: _Real, /) -> float: ...
@overload
def log1p(x: Vector, /) -> Vector: ...
@overload
def log1p(x: Matrix, /) -> Matrix: ...
@overload
def sin(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The sine of x (in radians), correctly rounded."""

@overload
def sin(x: _Real, /) -> float: ...
@overload
def sin(x: Vector, /) -> Vector: ...
@overload
def sin(x: Matrix, /) -> Matrix: ...
@overload
def cos(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The cosine of x (in radians), correctly rounded."""

@overload
def cos(x: _Real, /) -> float: ...
@overload
def cos(x: Vector, /) -> Vector: ...
@overload
def cos(x: Matrix, /) -> Matrix: ...
@overload
def tan(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The tangent of x (in radians), correctly rounded."""

@overload
def tan(x: _Real, /) -> float: ...
@overload
def tan(x: Vector, /) -> Vector: ...
@overload
def tan(x: Matrix, /) -> Matrix: ...
@overload
def atan(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The arc tangent of x, in radians in [-pi/2, pi/2], correctly rounded."""

@overload
def atan(x: _Real, /) -> float: ...
@overload
def atan(x: Vector, /) -> Vector: ...
@overload
def atan(x: Matrix, /) -> Matrix: ...
@overload
def atan2(y: _ArrayLike, x: _ArrayLike | _Real, /) -> _Array:  # type: ignore[overload-overlap]
    """The angle of the point (x, y), in radians in [-pi, pi], correctly rounded, with C's signed zeros."""

@overload
def atan2(y: _Real, x: _ArrayLike, /) -> _Array: ...  # type: ignore[overload-overlap]
@overload
def atan2(y: _Real, x: _Real, /) -> float: ...
@overload
def atan2(y: Vector | _Real, x: Vector, /) -> Vector: ...
@overload
def atan2(y: Vector, x: _Real, /) -> Vector: ...
@overload
def atan2(y: Matrix | _Real, x: Matrix, /) -> Matrix: ...
@overload
def atan2(y: Matrix, x: _Real, /) -> Matrix: ...
@overload
def sinh(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The hyperbolic sine of x, correctly rounded."""

@overload
def sinh(x: _Real, /) -> float: ...
@overload
def sinh(x: Vector, /) -> Vector: ...
@overload
def sinh(x: Matrix, /) -> Matrix: ...
@overload
def cosh(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The hyperbolic cosine of x, correctly rounded."""

@overload
def cosh(x: _Real, /) -> float: ...
@overload
def cosh(x: Vector, /) -> Vector: ...
@overload
def cosh(x: Matrix, /) -> Matrix: ...
@overload
def tanh(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The hyperbolic tangent of x, correctly rounded."""

@overload
def tanh(x: _Real, /) -> float: ...
@overload
def tanh(x: Vector, /) -> Vector: ...
@overload
def tanh(x: Matrix, /) -> Matrix: ...
@overload
def cbrt(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The real cube root of x, correctly rounded (exact for a cube)."""

@overload
def cbrt(x: _Real, /) -> float: ...
@overload
def cbrt(x: Vector, /) -> Vector: ...
@overload
def cbrt(x: Matrix, /) -> Matrix: ...
@overload
def sqrt(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The square root of x (IEEE, exact rounding); nan below 0."""

@overload
def sqrt(x: _Real, /) -> float: ...
@overload
def sqrt(x: Vector, /) -> Vector: ...
@overload
def sqrt(x: Matrix, /) -> Matrix: ...
@overload
def fabs(x: _ArrayLike, /) -> _Array:  # type: ignore[overload-overlap]
    """The absolute value of x."""

@overload
def fabs(x: _Real, /) -> float: ...
@overload
def fabs(x: Vector, /) -> Vector: ...
@overload
def fabs(x: Matrix, /) -> Matrix: ...
@overload
def pow(x: _ArrayLike, y: _ArrayLike | _Real, /) -> _Array:  # type: ignore[overload-overlap]
    """x raised to the power y, correctly rounded, with C's Annex F special cases."""

@overload
def pow(x: _Real, y: _ArrayLike, /) -> _Array: ...  # type: ignore[overload-overlap]
@overload
def pow(x: _Real, y: _Real, /) -> float: ...
@overload
def pow(x: Vector | _Real, y: Vector, /) -> Vector: ...
@overload
def pow(x: Vector, y: _Real, /) -> Vector: ...
@overload
def pow(x: Matrix | _Real, y: Matrix, /) -> Matrix: ...
@overload
def pow(x: Matrix, y: _Real, /) -> Matrix: ...
@overload
def hypot(x: _ArrayLike, y: _ArrayLike | _Real, /) -> _Array:  # type: ignore[overload-overlap]
    """sqrt(x * x + y * y), correctly rounded, without overflow or underflow on the way."""

@overload
def hypot(x: _Real, y: _ArrayLike, /) -> _Array: ...  # type: ignore[overload-overlap]
@overload
def hypot(x: _Real, y: _Real, /) -> float: ...
@overload
def hypot(x: Vector | _Real, y: Vector, /) -> Vector: ...
@overload
def hypot(x: Vector, y: _Real, /) -> Vector: ...
@overload
def hypot(x: Matrix | _Real, y: Matrix, /) -> Matrix: ...
@overload
def hypot(x: Matrix, y: _Real, /) -> Matrix: ...
@overload
def copysign(x: _ArrayLike, y: _ArrayLike | _Real, /) -> _Array:  # type: ignore[overload-overlap]
    """x with the sign of y."""

@overload
def copysign(x: _Real, y: _ArrayLike, /) -> _Array: ...  # type: ignore[overload-overlap]
@overload
def copysign(x: _Real, y: _Real, /) -> float: ...
@overload
def copysign(x: Vector | _Real, y: Vector, /) -> Vector: ...
@overload
def copysign(x: Vector, y: _Real, /) -> Vector: ...
@overload
def copysign(x: Matrix | _Real, y: Matrix, /) -> Matrix: ...
@overload
def copysign(x: Matrix, y: _Real, /) -> Matrix: ...
@overload
def fmod(x: _ArrayLike, y: _ArrayLike | _Real, /) -> _Array:  # type: ignore[overload-overlap]
    """x - n y for the integer n that truncates x / y (exact)."""

@overload
def fmod(x: _Real, y: _ArrayLike, /) -> _Array: ...  # type: ignore[overload-overlap]
@overload
def fmod(x: _Real, y: _Real, /) -> float: ...
@overload
def fmod(x: Vector | _Real, y: Vector, /) -> Vector: ...
@overload
def fmod(x: Vector, y: _Real, /) -> Vector: ...
@overload
def fmod(x: Matrix | _Real, y: Matrix, /) -> Matrix: ...
@overload
def fmod(x: Matrix, y: _Real, /) -> Matrix: ...
@overload
def floor(x: _ArrayLike) -> _Array:  # type: ignore[overload-overlap]
    """The largest integer at most x: an int for a number, floats for the other forms."""

@overload
def floor(x: _Real) -> int: ...
@overload
def floor(x: Vector) -> Vector: ...
@overload
def floor(x: Matrix) -> Matrix: ...
@overload
def ceil(x: _ArrayLike) -> _Array:  # type: ignore[overload-overlap]
    """The smallest integer at least x: an int for a number, floats for the other forms."""

@overload
def ceil(x: _Real) -> int: ...
@overload
def ceil(x: Vector) -> Vector: ...
@overload
def ceil(x: Matrix) -> Matrix: ...
@overload
def trunc(x: _ArrayLike) -> _Array:  # type: ignore[overload-overlap]
    """x rounded towards zero: an int for a number, floats for the other forms."""

@overload
def trunc(x: _Real) -> int: ...
@overload
def trunc(x: Vector) -> Vector: ...
@overload
def trunc(x: Matrix) -> Matrix: ...
@overload
def isnan(x: _ArrayLike) -> npt.NDArray[np.bool_]:  # type: ignore[overload-overlap]
    """Whether x is a NaN: a bool, a list of bools (nested for a Matrix) or a bool array."""

@overload
def isnan(x: _Real) -> bool: ...
@overload
def isnan(x: Vector) -> list[bool]: ...
@overload
def isnan(x: Matrix) -> list[list[bool]]: ...
@overload
def isinf(x: _ArrayLike) -> npt.NDArray[np.bool_]:  # type: ignore[overload-overlap]
    """Whether x is an infinity: a bool, a list of bools (nested for a Matrix) or a bool array."""

@overload
def isinf(x: _Real) -> bool: ...
@overload
def isinf(x: Vector) -> list[bool]: ...
@overload
def isinf(x: Matrix) -> list[list[bool]]: ...
@overload
def isfinite(x: _ArrayLike) -> npt.NDArray[np.bool_]:  # type: ignore[overload-overlap]
    """Whether x is finite: a bool, a list of bools (nested for a Matrix) or a bool array."""

@overload
def isfinite(x: _Real) -> bool: ...
@overload
def isfinite(x: Vector) -> list[bool]: ...
@overload
def isfinite(x: Matrix) -> list[list[bool]]: ...
