"""Typed use of every area of _Velmora, checked with `mypy --strict --warn-unused-ignores`.

Run as a script it also executes the accepted calls. The calls under
`rejected_by_the_type_checker` fail at run time too; each carries the error code
that mypy must report, and an ignore that mypy did not need fails the check.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt
from typing_extensions import assert_type

import _Velmora as vm
from _Velmora import Matrix, Vector, linalg, ode, optim


def accepted() -> None:
    v = Vector([3.0, 4.0])
    w = Vector(2, fill=1)
    assert_type(v + w, Vector)
    assert_type(2 * v - w / 4, Vector)
    assert_type(-v, Vector)
    assert_type(v.dot(w), float)
    assert_type(v[0], float)
    v[1] = 5
    assert_type(len(v), int)
    assert_type(v.apply(lambda x: x * x), Vector)
    assert_type(v.as_column(), Matrix)

    m = Matrix(2, 2, [1.0, 2.0, 3.0, 4.0])
    assert_type(Matrix(2, 3), Matrix)
    assert_type(Matrix.eye(2) @ m, Matrix)
    assert_type(m.matmul(m.T()) * 0.5, Matrix)
    assert_type(m[1, 0], float)
    m[0, 1] = 1.5
    assert_type(m.shape(), tuple[int, int])
    assert_type(m.row(0), list[float])
    assert_type(vm.matvec(m, v), Vector)

    array: npt.NDArray[np.float64] = m.numpy()
    assert_type(Matrix(array), Matrix)
    assert_type(Matrix(np.arange(6).reshape(2, 3)), Matrix)
    assert_type(Vector(np.linspace(0.0, 1.0, 5)), Vector)
    assert_type(v.numpy(), npt.NDArray[np.float64])

    factors = linalg.lu(m)
    assert_type(factors, linalg.LUResult)
    assert_type(factors.L, Matrix)
    assert_type(factors.perm, list[int])
    assert_type(factors.sign, int)
    assert_type(linalg.solve(m, v), Vector)
    assert_type(linalg.det(m), float)
    assert_type(linalg.inv(m), Matrix)
    assert_type(linalg.lstsq(m, v), Vector)
    assert_type(linalg.gauss_jordan(m, v), Vector)
    assert_type(linalg.norm(v) + linalg.norm_frobenius(m), float)

    def decay(t: float, y: Vector) -> Vector:
        return -y

    opts = ode.RK45Options()
    opts.rtol = 1e-9
    opts.max_steps = 10_000
    solution = ode.rk45(decay, 0.0, 1.0, Vector([1.0]), opts=opts)
    assert_type(solution, ode.ODESolution)
    assert_type(solution.t, list[float])
    assert_type(solution.y, list[Vector])
    assert_type(solution.y_array(), npt.NDArray[np.float64])
    assert_type(ode.euler(decay, t0=0, t_end=1, y0=Vector([1.0]), dt=0.1), ode.ODESolution)
    assert_type(ode.rk4(f=decay, t0=0.0, t_end=1.0, y0=Vector([1.0]), dt=0.1), ode.ODESolution)
    assert_type(ode.extract_component(solution, 0), list[float])

    def bowl(x: Vector) -> float:
        return x.dot(x)

    def bowl_grad(x: Vector) -> Vector:
        return 2.0 * x

    gd = optim.GDOptions()
    gd.lr = 0.1
    assert_type(optim.gradient_descent(bowl, bowl_grad, Vector([1.0, 1.0]), gd), optim.OptimResult)
    assert_type(optim.adam(bowl, bowl_grad, x0=Vector([1.0, 1.0])), optim.OptimResult)
    assert_type(optim.newton(bowl, Vector([1.0, 1.0]), optim.NewtonOptions()), optim.OptimResult)
    result = optim.bfgs(f=bowl, grad=bowl_grad, x0=Vector([1.0, 1.0]), opts=optim.BFGSOptions())
    assert_type(result.x, Vector)
    assert_type(result.f_val, float)
    assert_type(result.iterations, int)
    assert_type(result.converged, bool)
    assert_type(result.message, str)
    assert_type(optim.numerical_grad(bowl, Vector([1.0, 2.0]), eps=1e-6), Vector)


def rejected_by_the_type_checker() -> None:
    v = Vector([1.0, 2.0])
    m = Matrix.eye(2)
    v + 1.0  # type: ignore[operator]
    m @ v  # type: ignore[operator]
    v[1.5]  # type: ignore[index]
    Matrix.eye(n=3)  # type: ignore[call-arg]
    linalg.solve(A=m, b=v)  # type: ignore[call-arg]
    ode.rk45(lambda t, y: [0.0], 0.0, 1.0, v)  # type: ignore[arg-type, return-value]
    optim.bfgs(lambda x: x.norm(), lambda x: x, v, opts=optim.GDOptions())  # type: ignore[arg-type]
    ode.RK45Options().max_steps = 2.5  # type: ignore[assignment]
    linalg.lu(m).L = m  # type: ignore[misc]
    linalg.LUResult(m)  # type: ignore[arg-type]


if __name__ == "__main__":
    accepted()
    print("typed usage ran")
