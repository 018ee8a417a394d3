"""Typed use of the velmora package, checked with `mypy --strict --warn-unused-ignores`.

Run as a script it also executes the accepted calls. Each rejected call carries
the error code mypy must report (an ignore that mypy did not need fails the
check), and fails at run time too.
"""

from __future__ import annotations

from typing import Any

from typing_extensions import assert_type

import _Velmora
import velmora as vm
import velmora.linalg
from velmora import Matrix, Vector, linalg, ode, optim
from velmora import math as vmath


def accepted() -> None:
    assert_type(vm.Vector([1.0, 2.0]), _Velmora.Vector)
    x = linalg.solve(Matrix.eye(2), Vector([1.0, 2.0]))
    assert_type(x, Vector)
    assert_type(velmora.linalg.det(Matrix.eye(2)), float)
    w, V = linalg.eigh([[2.0, 1.0], [1.0, 2.0]])
    assert_type(w, Vector)
    assert_type(V, Matrix)
    assert_type(linalg.svdvals(Matrix.eye(2)), Vector)
    assert_type(linalg.matrix_rank(Matrix.eye(3), tol=1e-9), int)
    assert_type(linalg.cond(Matrix.eye(2)), float)
    assert_type(linalg.pinv(Matrix.eye(2), rcond=1e-12), Matrix)
    assert_type(linalg.cholesky(Matrix.eye(2)), Matrix)
    assert_type(linalg.cho_solve([[1.0, 0.0], [0.0, 1.0]], x), Vector | Matrix)
    assert_type(linalg.solve_triangular(Matrix.eye(2), x, lower=False), Vector | Matrix)
    assert_type(linalg.lu_solve(linalg.lu(Matrix.eye(2)), x), Vector | Matrix)
    assert_type(linalg.qr(Matrix.eye(2), mode="r"), tuple[Matrix, Matrix] | Matrix)
    assert_type(linalg.lstsq_qr(Matrix.eye(2), x), Vector | Matrix)
    assert_type(vm.matvec(Matrix.eye(2), x), Vector)
    assert_type(ode.rk45(lambda t, y: -y, 0.0, 1.0, x), ode.ODESolution)
    sol = ode.solve_ivp(lambda t, y: -y, (0.0, 1.0), [1.0], method="DOP853", dense_output=True)
    assert_type(sol, ode.OdeResult)
    assert isinstance(sol.sol, ode.OdeSolution) and sol.sol(0.5).shape == (1,)
    assert_type(optim.bfgs(lambda v: v.dot(v), lambda v: 2.0 * v, x).converged, bool)
    assert_type(vm.__version__, str)
    assert_type(vmath.exp(1.0), float)
    assert_type(vmath.log(Vector([1.0, 2.0])), Vector)
    assert_type(vmath.hypot(Matrix.eye(2), 2.0), Matrix)
    assert_type(vmath.floor(2.5), int)

    config = vm.show_config(mode="dicts")
    assert_type(config, dict[str, dict[str, Any]])
    assert_type(vm.show_config(), None)
    assert_type(vm.get_num_threads(), int)
    vm.set_num_threads(2)
    vm.set_num_threads(None)
    assert_type(vm.selfcheck(paths=[], threads=[]), bool)


def rejected_by_the_type_checker() -> None:
    vm.show_config(mode="json")  # type: ignore[call-overload]
    vm.set_num_threads(2.5)  # type: ignore[arg-type]
    vm.selfcheck(["baseline"], [1.5])  # type: ignore[list-item]
    ode.solve_ivp(lambda t, y: -y, (0.0, 1.0), [1.0], dense_output="yes")  # type: ignore[arg-type]


if __name__ == "__main__":
    accepted()
    print("typed usage of velmora ran")
