"""Velmora: dense vectors and matrices, linear algebra, ODE integration and optimisation.

``import velmora as vm`` gives the extension module ``_Velmora``'s classes,
functions and the submodules ``ode`` and ``optim`` themselves (``vm.Vector is
_Velmora.Vector``), the package's own ``linalg`` (which gives every function
of ``_Velmora.linalg`` unchanged and adds Cholesky, QR and more solves), and
what goes beyond that module: the version, ``show_config()``, the thread
count of the parallel kernels and ``selfcheck()``, which checks that this
machine gives the reference results bit for bit.
"""

from __future__ import annotations

import importlib.util
import sys

from _Velmora import Matrix, Vector, matvec, ode, optim
from velmora import _native, linalg
from velmora._config import show_config
from velmora._selfcheck import selfcheck
from velmora._threads import get_num_threads, set_num_threads

__all__ = [
    "Matrix",
    "Vector",
    "__version__",
    "get_num_threads",
    "linalg",
    "matvec",
    "ode",
    "optim",
    "selfcheck",
    "set_num_threads",
    "show_config",
]

#: The version of this build (CMakeLists.txt's project version, compiled into the extension).
__version__: str = _native.version()

# `import velmora.ode` finds the extension's submodule itself (velmora.linalg
# is a module of the package).
for _submodule in (ode, optim):
    sys.modules.setdefault(f"{__name__}.{_submodule.__name__.rpartition('.')[2]}", _submodule)
del _submodule

# threadpoolctl lists and limits the core's pool where it is installed.
if importlib.util.find_spec("threadpoolctl") is not None:
    from velmora import _threadpool

    _threadpool.register()
