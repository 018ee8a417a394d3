"""A short tour of Velmora: run it after `pip install .` to see each area at work."""

import numpy as np

import _Velmora as vm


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

section("Errors carry clear messages")
try:
    vm.Vector([1.0, 2.0]) + vm.Vector([1.0])
except ValueError as error:
    print("ValueError:", error)
