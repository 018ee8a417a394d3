"""velmora.math against NumPy's and the standard module's functions: 10^6
doubles through the array form (NumPy's are SIMD on x86-64 and not correctly
rounded), and one scalar call against the standard module's (math.exp(x),
math.sin(x), ...)."""

from __future__ import annotations

import math as std

import numpy as np
from harness import Case

from velmora import math as vmath

BIG = 10**6


def _array_cases() -> list[Case]:
    rng = np.random.default_rng(29)
    args = {
        "exp": rng.uniform(-700.0, 700.0, BIG),
        "log": np.exp(rng.uniform(-700.0, 700.0, BIG)),
        "expm1": rng.uniform(-1.0, 1.0, BIG),
        "log1p": rng.uniform(-0.5, 1.0, BIG),
        "tanh": rng.uniform(-5.0, 5.0, BIG),
        "cbrt": rng.standard_normal(BIG),
        # The arguments of models: angles of a few turns (a pendulum, a forcing term).
        "sin": rng.uniform(-10.0, 10.0, BIG),
        "cos": rng.uniform(-10.0, 10.0, BIG),
    }
    group = "math, 10^6 doubles"
    out = []
    for name, x in args.items():
        if not hasattr(vmath, name):
            continue
        ours, numpys = getattr(vmath, name), getattr(np, name)
        target = "<= 2" if name in ("exp", "log", "sin", "cos") else ""
        out.append(
            Case(
                group,
                name,
                lambda f=ours, x=x: f(x),
                lambda f=numpys, x=x: f(x),
                f"NumPy np.{name}(a)",
                target,
            )
        )
    return out


def _scalar_cases() -> list[Case]:
    x = 1.2345
    group = "math, one float"
    pairs = [
        ("exp", vmath.exp, std.exp),
        ("log", vmath.log, std.log),
        ("sin", vmath.sin, std.sin),
        ("cos", vmath.cos, std.cos),
        ("pow", lambda: vmath.pow(x, 2.5), lambda: std.pow(x, 2.5)),
        ("atan2", lambda: vmath.atan2(x, 2.5), lambda: std.atan2(x, 2.5)),
    ]
    out = []
    for name, f, g in pairs:
        if name in ("pow", "atan2"):
            args = "y, x" if name == "atan2" else "x, y"
            out.append(Case(group, f"{name}({args})", f, g, f"math.{name}({args})", "<= 1.3", threads=False))
        else:
            out.append(
                Case(
                    group, f"{name}(x)", lambda f=f: f(x), lambda g=g: g(x), f"math.{name}(x)", "<= 1.3", threads=False
                )
            )
    return out


def cases(quick: bool) -> list[Case]:
    return _array_cases() + _scalar_cases()
