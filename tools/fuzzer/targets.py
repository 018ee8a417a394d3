"""The surface: every constructor, method, operator, function and attribute of
the module, each a target with the kinds of its arguments, and how often each
is drawn.
"""

import copy
import operator
import pickle

from support import MATRIX_METHODS, MUTATING_METHODS, VECTOR_METHODS

import _Velmora as vm
from fuzzer.checks import OPTION_FIELDS

la, ode, optim = vm.linalg, vm.ode, vm.optim


class Target:
    """One entry of the surface. `attribute`: assigning or deleting, where
    AttributeError is an answer. `self_class`: a helper of this driver reaches a
    member of that class through its first argument, so AttributeError is the
    helper's own answer to a first argument of another class. `operator`: called
    through Python's operator protocol, where operands that are not library
    objects get their own types' behaviour."""

    def __init__(
        self,
        name,
        call,
        slots=(),
        keywords=(),
        mutates=False,
        attribute=False,
        covers=(),
        self_class=None,
        operator=False,
    ):
        self.name, self.call, self.slots, self.keywords = name, call, tuple(slots), tuple(keywords)
        self.mutates, self.attribute, self.self_class, self.operator = mutates, attribute, self_class, operator
        self.covers = set(covers) or {name}


def method(cls, name, slots=(), **kw):
    """cls.name(self, *args): self is sometimes of the wrong class."""
    self_slot = {"Vector": "vec", "Matrix": "mat", "LUResult": "lu", "ODESolution": "solution", "OptimResult": "result"}
    prefix = cls.__module__.partition(".")[2]

    def call(self, *args, **kwargs):
        return getattr(cls, name)(self, *args, **kwargs)

    return Target(f"{prefix}.{cls.__name__}.{name}".lstrip("."), call, (self_slot[cls.__name__],) + tuple(slots), **kw)


def attribute_targets(cls, self_slot, fields, writable):
    """Get, set and delete through the class's own descriptor, so that an object of
    the wrong class reaches the library's accessor too."""
    prefix = f"{cls.__module__.split('.')[-1]}.{cls.__name__}"
    targets = []
    for field in fields:
        d = vars(cls)[field]
        covers = [f"{prefix}.{field}"]
        targets.append(Target(f"{prefix}.{field} (get)", d.__get__, [self_slot], covers=covers))
        targets.append(
            Target(
                f"{prefix}.{field} (set)",
                d.__set__,
                [self_slot, "any"],
                mutates=writable,
                attribute=True,
                covers=covers,
            )
        )
        targets.append(Target(f"{prefix}.{field} (delete)", d.__delete__, [self_slot], attribute=True, covers=covers))
    return targets


BINARY_OPERATORS = [
    operator.add,
    operator.sub,
    operator.mul,
    operator.truediv,
    operator.matmul,
    operator.floordiv,
    operator.mod,
    operator.pow,
    operator.lt,
    operator.eq,
    operator.iadd,
    operator.isub,
    operator.imul,
    operator.itruediv,
    operator.imatmul,
    operator.and_,
    divmod,
]
UNARY_OPERATORS = [
    operator.neg,
    operator.pos,
    operator.abs,
    operator.invert,
    bool,
    list,
    iter,
    hash,
    copy.copy,
    copy.deepcopy,
    pickle.dumps,
    len,
    float,
    int,
    repr,
    str,
]


CLASSES = [
    (vm.Vector, "Vector"),
    (vm.Matrix, "Matrix"),
    (la.LUResult, "linalg.LUResult"),
    (ode.ODESolution, "ode.ODESolution"),
    (ode.RK45Options, "ode.RK45Options"),
    (optim.OptimResult, "optim.OptimResult"),
    (optim.GDOptions, "optim.GDOptions"),
    (optim.AdamOptions, "optim.AdamOptions"),
    (optim.NewtonOptions, "optim.NewtonOptions"),
    (optim.BFGSOptions, "optim.BFGSOptions"),
]


def class_targets():
    """Every class's __new__ and __init_subclass__, with classes right and wrong."""
    t = []
    for cls, name in CLASSES:
        t.append(Target(f"{name}.__new__", cls.__new__, ["class"], covers=[f"{name}.__new__"]))
        t.append(
            Target(
                f"{name}.__init_subclass__",
                cls.__init_subclass__.__func__,
                ["class"],
                covers=[f"{name}.__init_subclass__"],
            )
        )
    return t


def vector_targets():
    """Vector's constructors and methods."""
    t = []
    t.append(
        Target("Vector(n, fill)", vm.Vector, ["size", "float"], ["n", "fill"], covers=["Vector", "Vector.__init__"])
    )
    t.append(Target("Vector(array)", vm.Vector, ["array1"], covers=["Vector.__init__"]))
    t.append(Target("Vector(list)", vm.Vector, ["flist"], covers=["Vector.__init__"]))
    # __init__ on an existing object: ignored, or the first one for an object made by __new__
    t.append(
        Target(
            "Vector.__init__ again",
            lambda v, *a: vm.Vector.__init__(v, *a),
            ["vec", "flist"],
            covers=["Vector.__init__"],
            mutates=True,
        )
    )
    for name, slots in VECTOR_METHODS.items():
        t.append(method(vm.Vector, name, slots, mutates=name in MUTATING_METHODS))
    return t


def matrix_targets():
    """Matrix's constructors, factories and methods."""
    t = []
    t.append(
        Target(
            "Matrix(rows, cols, fill)",
            vm.Matrix,
            ["size", "size", "float"],
            ["rows", "cols", "fill"],
            covers=["Matrix", "Matrix.__init__"],
        )
    )
    t.append(
        Target(
            "Matrix(rows, cols, data)",
            vm.Matrix,
            ["size", "size", "flist"],
            ["rows", "cols", "data"],
            covers=["Matrix.__init__"],
        )
    )
    t.append(Target("Matrix(array)", vm.Matrix, ["array2"], covers=["Matrix.__init__"]))
    t.append(
        Target(
            "Matrix.__init__ again",
            lambda m, *a: vm.Matrix.__init__(m, *a),
            ["mat", "size", "size"],
            covers=["Matrix.__init__"],
            mutates=True,
        )
    )
    for name, slots in [("zeros", ["size", "size"]), ("ones", ["size", "size"]), ("eye", ["size"])]:
        t.append(Target(f"Matrix.{name}", getattr(vm.Matrix, name), slots))
    for name, slots in MATRIX_METHODS.items():
        t.append(method(vm.Matrix, name, slots, mutates=name in MUTATING_METHODS))
    return t


def protocol_targets():
    """The operators, indexing and membership through Python's own protocols."""
    t = []
    # operators through Python's own protocol, both operand orders
    for op in BINARY_OPERATORS:
        for left, right in [
            ("vec", "any"),
            ("any", "vec"),
            ("vec", "vec"),
            ("mat", "any"),
            ("any", "mat"),
            ("mat", "mat"),
            ("vec", "float"),
            ("float", "vec"),
            ("mat", "float"),
            ("float", "mat"),
            ("mat", "vec"),
        ]:
            t.append(
                Target(
                    f"operator.{op.__name__}({left}, {right})",
                    op,
                    [left, right],
                    covers=["operators"],
                    operator=True,
                    mutates=op.__name__.startswith("i"),
                )
            )  # in place, for operands that have it
    for operand in ("vec", "mat", "lu", "solution", "result", "opts_gd"):
        t.append(
            Target(
                f"pickle.dumps({operand}, protocol)",
                pickle.dumps,
                [operand, "protocol"],
                covers=["operators"],
                operator=True,
            )
        )
    for op in UNARY_OPERATORS:
        for operand in ("vec", "mat", "lu", "solution", "result"):
            t.append(Target(f"{op.__name__}({operand})", op, [operand], covers=["operators"], operator=True))
    # indexing and membership through Python's own protocols
    for op, pairs in [
        (operator.getitem, [("vec", "index"), ("mat", "key2"), ("vec", "any"), ("mat", "any")]),
        (operator.contains, [("vec", "float"), ("vec", "any")]),
    ]:
        for left, right in pairs:
            t.append(
                Target(
                    f"operator.{op.__name__}({left}, {right})", op, [left, right], covers=["operators"], operator=True
                )
            )
    t.append(
        Target(
            "operator.setitem(vec, index, float)",
            operator.setitem,
            ["vec", "index", "float"],
            covers=["operators"],
            operator=True,
            mutates=True,
        )
    )
    t.append(
        Target(
            "operator.setitem(mat, key2, float)",
            operator.setitem,
            ["mat", "key2", "float"],
            covers=["operators"],
            operator=True,
            mutates=True,
        )
    )
    return t


def linalg_targets():
    """matvec, and linalg's functions and its record."""
    t = []
    t.append(Target("matvec", vm.matvec, ["mat", "vec"]))
    t.append(Target("linalg.LUResult()", la.LUResult, [], covers=["linalg.LUResult", "linalg.LUResult.__init__"]))
    t += attribute_targets(la.LUResult, "lu", ["L", "U", "perm", "sign"], writable=False)
    t.append(
        Target(
            "linalg.LUResult.L[i, j] = x",
            lambda r, k, x: r.L.__setitem__(k, x),
            ["lu", "key2", "float"],
            mutates=True,
            covers=["linalg.LUResult.L"],
            self_class=la.LUResult,
        )
    )
    for name, slots in [
        ("lu", ["mat"]),
        ("solve", ["mat", "vec"]),
        ("det", ["mat"]),
        ("inv", ["mat"]),
        ("lstsq", ["mat", "vec"]),
        ("gauss_jordan", ["mat", "vec"]),
        ("norm", ["vec"]),
        ("norm_frobenius", ["mat"]),
    ]:
        t.append(Target(f"linalg.{name}", getattr(la, name), slots))
    return t


def ode_targets():
    """ode's integrators, its records and extract_component."""
    t = []
    t.append(Target("ode.ODESolution()", ode.ODESolution, [], covers=["ode.ODESolution", "ode.ODESolution.__init__"]))
    t += attribute_targets(ode.ODESolution, "solution", ["t", "y"], writable=False)
    t.append(
        Target(
            "ode.ODESolution.y[k][i] = x",
            lambda s, k, i, x: s.y[k].__setitem__(i, x),
            ["solution", "index", "index", "float"],
            mutates=True,
            covers=["ode.ODESolution.y"],
            self_class=ode.ODESolution,
        )
    )
    t.append(method(ode.ODESolution, "t_array"))
    t.append(method(ode.ODESolution, "y_array"))
    t.append(Target("ode.RK45Options()", ode.RK45Options, [], covers=["ode.RK45Options", "ode.RK45Options.__init__"]))
    t.append(
        Target("ode.RK45Options(bad)", ode.RK45Options, ["any"], covers=["ode.RK45Options", "ode.RK45Options.__init__"])
    )
    t += attribute_targets(ode.RK45Options, "opts_rk45", list(OPTION_FIELDS[ode.RK45Options]), writable=True)
    fixed = ["field", "t0", "t_end", "vec", "dt"]
    t.append(Target("ode.euler", ode.euler, fixed, ["f", "t0", "t_end", "y0", "dt"]))
    t.append(Target("ode.rk4", ode.rk4, fixed, ["f", "t0", "t_end", "y0", "dt"]))
    t.append(
        Target("ode.rk45", ode.rk45, ["field", "t0", "t_end", "vec", "opts_rk45"], ["f", "t0", "t_end", "y0", "opts"])
    )
    t.append(
        Target(
            "ode.rk45 (default opts)",
            ode.rk45,
            ["field", "t0", "t_end", "vec"],
            ["f", "t0", "t_end", "y0"],
            covers=["ode.rk45"],
        )
    )
    t.append(Target("ode.extract_component", ode.extract_component, ["solution", "index"]))
    return t


def optim_targets():
    """optim's gradient and minimisers, their options and their record."""
    t = []
    t.append(
        Target("optim.OptimResult()", optim.OptimResult, [], covers=["optim.OptimResult", "optim.OptimResult.__init__"])
    )
    t += attribute_targets(
        optim.OptimResult, "result", ["x", "f_val", "iterations", "converged", "message"], writable=False
    )
    t.append(
        Target(
            "optim.OptimResult.x[i] = x",
            lambda r, i, x: r.x.__setitem__(i, x),
            ["result", "index", "float"],
            mutates=True,
            covers=["optim.OptimResult.x"],
            self_class=optim.OptimResult,
        )
    )
    for cls, slot in [
        (optim.GDOptions, "opts_gd"),
        (optim.AdamOptions, "opts_adam"),
        (optim.NewtonOptions, "opts_newton"),
        (optim.BFGSOptions, "opts_bfgs"),
    ]:
        t.append(
            Target(
                f"optim.{cls.__name__}()", cls, [], covers=[f"optim.{cls.__name__}", f"optim.{cls.__name__}.__init__"]
            )
        )
        t.append(
            Target(
                f"optim.{cls.__name__}(bad)",
                cls,
                ["any"],
                covers=[f"optim.{cls.__name__}", f"optim.{cls.__name__}.__init__"],
            )
        )
        t += attribute_targets(cls, slot, list(OPTION_FIELDS[cls]), writable=True)
    t.append(Target("optim.numerical_grad", optim.numerical_grad, ["objective", "vec", "eps"], ["f", "x", "eps"]))
    for name, opts in [("gradient_descent", "opts_gd"), ("adam", "opts_adam"), ("bfgs", "opts_bfgs")]:
        t.append(
            Target(
                f"optim.{name}",
                getattr(optim, name),
                ["objective", "gradient", "vec", opts],
                ["f", "grad", "x0", "opts"],
            )
        )
        t.append(
            Target(
                f"optim.{name} (default opts)",
                getattr(optim, name),
                ["objective", "gradient", "vec"],
                ["f", "grad", "x0"],
                covers=[f"optim.{name}"],
            )
        )
    t.append(Target("optim.newton", optim.newton, ["objective", "vec", "opts_newton"], ["f", "x0", "opts"]))
    t.append(
        Target("optim.newton (default opts)", optim.newton, ["objective", "vec"], ["f", "x0"], covers=["optim.newton"])
    )
    return t


def build_targets():
    """Every target, area by area."""
    return [
        *class_targets(),
        *vector_targets(),
        *matrix_targets(),
        *protocol_targets(),
        *linalg_targets(),
        *ode_targets(),
        *optim_targets(),
    ]


TARGETS = build_targets()


def target_weights(targets):
    """Operators share a sixth of the cases; the algorithms that call back into
    Python get four times the share of a plain method."""
    plain = [t for t in targets if not t.operator]
    operators = len(targets) - len(plain)
    heavy = {"callback": 4.0, "linalg": 2.0}
    weights = []
    for t in targets:
        if t.operator:
            weights.append(len(plain) / 5.0 / operators)
        elif any(slot in ("field", "objective", "gradient", "scalar") for slot in t.slots):
            weights.append(heavy["callback"])
        elif t.name.startswith("linalg.") and "LUResult" not in t.name:
            weights.append(heavy["linalg"])
        else:
            weights.append(1.0)
    return weights


WEIGHTS = target_weights(TARGETS)

# pybind11's cross-module conduit is pybind11's own, not part of the library.
NOT_LIBRARY = {"_pybind11_conduit_v1_", "__doc__", "__module__", "__dict__", "__weakref__"}


def surface():
    """Every public name of the module tree: functions, classes and their members."""
    names = set()
    for mod, prefix in ((vm, ""), (la, "linalg."), (ode, "ode."), (optim, "optim.")):
        for name, obj in vars(mod).items():
            if name.startswith("_") or isinstance(obj, type(vm)):
                continue
            names.add(prefix + name)
            if isinstance(obj, type):
                names.update(f"{prefix}{name}.{member}" for member in vars(obj) if member not in NOT_LIBRARY)
    return names


def uncovered():
    covered = set()
    for target in TARGETS:
        covered |= target.covers
    return sorted(surface() - covered)
