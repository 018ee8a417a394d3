"""A short tour of Velmora: run it after `pip install .` to see each area at work."""

import math

import numpy as np

import velmora as vm
from velmora import linalg, ode, optim


def section(title):
    print(f"\n== {title} ==")


section("Vectors")
v = vm.Vector([3.0, 4.0, 0.0])
w = vm.Vector(3, 1.0)
print("v           =", v)
print("v + w       =", v + w)
print("2 * v       =", 2.0 * v)
print("v / 4       =", v / 4.0, " (multiplies by the reciprocal 1/4)")
print("v . w       =", v.dot(w))
print("|v|         =", v.norm())
print("v x w       =", v.cross(w))
print("v.apply(sq) =", v.apply(lambda x: x * x))

section("Matrices")
a = vm.Matrix(2, 3, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
print("a =", a, sep="\n")
print("a @ a.T() =", a @ a.T(), sep="\n")
print("matvec(a, v) =", vm.matvec(a, v))
print("Frobenius norm of a:", a.norm_frobenius(), " largest element:", a.max())

section("NumPy round trips")
x = np.arange(12.0).reshape(3, 4)[:, ::2]  # a strided view, read in place
m = vm.Matrix(x)
print("Matrix from a strided view:", m.shape(), m.row(2))
print("back to NumPy:", m.numpy().tolist(), m.numpy().flags.c_contiguous)
print("Vector from float32, widened exactly:", vm.Vector(np.array([0.1, 0.5], dtype=np.float32)).numpy())

section("A linear solve")
A = vm.Matrix([[4.0, -2.0, 1.0], [-2.0, 4.0, -2.0], [1.0, -2.0, 4.0]])
b = vm.Vector([11.0, -16.0, 17.0])
x = linalg.solve(A, b)
print("solve(A, b)  =", x)
print("A x - b      =", vm.matvec(A, x) - b)
print("det(A)       =", linalg.det(A))
factors = linalg.lu(A)
print("LU: perm =", factors.perm, " sign =", factors.sign)
print("U =", factors.U, sep="\n")
fit = linalg.lstsq(vm.Matrix([[0.0, 1.0], [1.0, 1.0], [2.0, 1.0]]), vm.Vector([1.0, 3.1, 4.9]))
print("least-squares line through (0, 1), (1, 3.1), (2, 4.9): slope %.4f, intercept %.4f" % (fit[0], fit[1]))


section("An ODE integration")


def oscillator(t, y):
    """y'' = -y as a first-order system: (position, velocity)."""
    return vm.Vector([y[1], -y[0]])


solution = ode.rk45(oscillator, 0.0, 2.0 * math.pi, vm.Vector([1.0, 0.0]))
steps = np.diff(solution.t_array())
print("rk45 over one period: %d accepted steps, from %.4f to %.4f long" % (len(steps), steps.min(), steps.max()))
print("final state", solution.y[-1], "should return to", vm.Vector([1.0, 0.0]))
fixed = ode.rk4(oscillator, 0.0, 1.0, vm.Vector([1.0, 0.0]), dt=0.25)
print("rk4 with dt = 0.25: t =", fixed.t)
print("position at those times:", [round(p, 6) for p in ode.extract_component(fixed, 0)])


section("A minimisation")


# Squares as products: ** would call the platform's pow (see docs/reproducible-models.md).
def rosenbrock(p):
    a, b = 1.0 - p[0], p[1] - p[0] * p[0]
    return a * a + 100.0 * (b * b)


def rosenbrock_grad(p):
    b = p[1] - p[0] * p[0]
    return vm.Vector([-2.0 * (1.0 - p[0]) - 400.0 * p[0] * b, 200.0 * b])


start = vm.Vector([-1.2, 1.0])
for name, result in [
    ("bfgs", optim.bfgs(rosenbrock, rosenbrock_grad, start)),
    ("newton", optim.newton(rosenbrock, start)),
]:
    print(f"{name:7s} x = {result.x}  f = {result.f_val:.3g}  iterations = {result.iterations}  {result.message!r}")
print("numerical gradient at the start:", optim.numerical_grad(rosenbrock, start))

section("Errors carry clear messages")
for attempt in [
    lambda: vm.Vector([1.0, 2.0]) + vm.Vector([1.0]),
    lambda: linalg.inv(vm.Matrix([[1.0, 2.0], [2.0, 4.0]])),
    lambda: ode.euler(oscillator, 0.0, 1.0, vm.Vector([1.0, 0.0]), dt=0.0),
]:
    try:
        attempt()
    except (ValueError, RuntimeError) as error:
        print(f"{type(error).__name__}: {error}")
