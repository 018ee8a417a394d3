"""Correctly rounded elementary functions: a drop-in for the standard ``math`` module in models.

``from velmora import math`` and a model's ``math.exp(x)``, ``math.sin(x)`` or
``math.pow(x, y)`` give the same bits on every machine: each function is rounded
to nearest (ties to even) for every double argument, computed by Velmora's own
core, never by the platform's math library (whose results differ between
machines, CPUs and NumPy's SIMD paths).

One function, four forms: a float or an int gives a float; a float64 NumPy array
gives an array of the same shape; a ``Vector`` gives a ``Vector``; a ``Matrix``
gives a ``Matrix``; element by element, all with the same bits.

Where the standard module raises ``ValueError`` or ``OverflowError`` for a
domain error or an overflow, these functions return IEEE 754's result, as NumPy
does: ``log(-1.0)`` is ``nan``, ``log(0.0)`` is ``-inf``, ``exp(1000.0)`` is
``inf``, ``sqrt(-1.0)`` is ``nan``. An int too large for a double still raises
``OverflowError``, and a value of another type ``TypeError``, as there.
"""

from __future__ import annotations

import math as _std

from velmora import _extension

_math = _extension.load("_math")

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

#: The double nearest to pi.
pi: float = _std.pi
#: The double nearest to e.
e: float = _std.e
#: The double nearest to 2 pi.
tau: float = _std.tau
#: Positive infinity.
inf: float = _std.inf
#: A quiet NaN.
nan: float = _std.nan

exp = _math.exp
exp2 = _math.exp2
expm1 = _math.expm1
log = _math.log
log2 = _math.log2
log10 = _math.log10
log1p = _math.log1p
pow = _math.pow  # noqa: A001 - the standard module's name
sin = _math.sin
cos = _math.cos
tan = _math.tan
atan = _math.atan
atan2 = _math.atan2
sinh = _math.sinh
cosh = _math.cosh
tanh = _math.tanh
cbrt = _math.cbrt
hypot = _math.hypot
sqrt = _math.sqrt
fabs = _math.fabs
copysign = _math.copysign
fmod = _math.fmod


def floor(x):
    """The largest integer at most x: an int for a number (as the standard module gives), floats for the other forms."""
    if isinstance(x, (int, float)):
        return _std.floor(x)
    return _math._floor(x)


def ceil(x):
    """The smallest integer at least x: an int for a number (as the standard module gives), floats for the other forms."""
    if isinstance(x, (int, float)):
        return _std.ceil(x)
    return _math._ceil(x)


def trunc(x):
    """x rounded towards zero: an int for a number (as the standard module gives), floats for the other forms."""
    if isinstance(x, (int, float)):
        return _std.trunc(x)
    return _math._trunc(x)


def _test(x, test, name):
    if isinstance(x, (int, float)):
        return test(x)
    from velmora import Matrix, Vector

    if isinstance(x, Vector):
        return [test(x[i]) for i in range(len(x))]
    if isinstance(x, Matrix):
        return [[test(x[i, j]) for j in range(x.cols())] for i in range(x.rows())]
    import numpy

    return getattr(numpy, name)(numpy.asarray(x, dtype=numpy.float64))


def isnan(x):
    """Whether x is a NaN: a bool for a number, a list of bools for a Vector (nested for a Matrix), a bool array for an array."""
    return _test(x, _std.isnan, "isnan")


def isinf(x):
    """Whether x is an infinity: a bool for a number, a list of bools for a Vector (nested for a Matrix), a bool array for an array."""
    return _test(x, _std.isinf, "isinf")


def isfinite(x):
    """Whether x is finite: a bool for a number, a list of bools for a Vector (nested for a Matrix), a bool array for an array."""
    return _test(x, _std.isfinite, "isfinite")
