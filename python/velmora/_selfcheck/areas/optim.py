"""The self-check's cases of optim: the numerical gradient and every minimiser
on the Rosenbrock function and a badly scaled bowl.
"""

from __future__ import annotations

from collections.abc import Iterable

import _Velmora as vm
from _Velmora import optim
from velmora._selfcheck.battery import Case
from velmora._selfcheck.callbacks import bowl, bowl_grad, rosenbrock, rosenbrock_grad
from velmora._selfcheck.hashing import Hasher
from velmora._selfcheck.inputs import options, vector


def cases() -> Iterable[Case]:
    def numerical_grad(h: Hasher) -> None:
        for n in (1, 2, 5, 10):
            x = vector(n, n)
            h.record(optim.numerical_grad, rosenbrock, x)
            h.record(optim.numerical_grad, bowl, x, 1e-4)

    def gradient_descent(h: Hasher) -> None:
        gd = options(optim.GDOptions, lr=0.1, tol=1e-10, max_iter=5000)
        h.record(optim.gradient_descent, bowl, bowl_grad, vm.Vector(6, 1.0), gd)
        h.record(optim.gradient_descent, rosenbrock, rosenbrock_grad, vm.Vector([-1.2, 1.0]))

    def adam(h: Hasher) -> None:
        # Long runs: a bias-correction power for every iteration.
        long_run = options(optim.AdamOptions, lr=0.01, tol=1e-12, max_iter=20000)
        h.record(optim.adam, rosenbrock, rosenbrock_grad, vm.Vector([-1.2, 1.0]), long_run)
        fields = {"lr": 0.05, "beta1": 0.8, "beta2": 0.9999, "tol": 1e-9, "max_iter": 20000}
        h.record(optim.adam, bowl, bowl_grad, vm.Vector(5, 2.0), options(optim.AdamOptions, **fields))
        h.record(optim.adam, bowl, bowl_grad, vm.Vector(3, 1.0))

    def newton(h: Hasher) -> None:
        h.record(optim.newton, rosenbrock, vm.Vector([-1.2, 1.0]))
        h.record(optim.newton, bowl, vm.Vector(7, 1.0))
        h.record(optim.newton, lambda x: x[0] + x[1], vm.Vector(2, 1.0), options(optim.NewtonOptions, lambda_=0.0))

    def bfgs(h: Hasher) -> None:
        precise = options(optim.BFGSOptions, tol=1e-10, max_iter=1000)
        h.record(optim.bfgs, rosenbrock, rosenbrock_grad, vm.Vector([-1.2, 1.0]), precise)
        h.record(optim.bfgs, rosenbrock, rosenbrock_grad, vector(10, 3))
        h.record(optim.bfgs, bowl, bowl_grad, vm.Vector(20, 1.0), options(optim.BFGSOptions, tol=1e-12, max_iter=500))

    yield Case("optim.numerical_grad", numerical_grad)
    yield Case("optim.gradient_descent", gradient_descent)
    yield Case("optim.adam", adam)
    yield Case("optim.newton", newton)
    yield Case("optim.bfgs", bfgs)
