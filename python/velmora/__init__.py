"""Velmora: dense vectors and matrices, linear algebra, ODE integration and optimisation.

``import velmora as vm`` gives the extension module ``_Velmora``'s classes,
functions and the submodule ``optim`` themselves (``vm.Vector is
_Velmora.Vector``), the package's own ``linalg`` and ``ode`` (each gives every
object of its ``_Velmora`` submodule unchanged and adds more: Cholesky, QR,
``eigh``, ``svd`` and more solves; ``solve_ivp``), and what goes beyond that
module: the version, ``show_config()``, the thread
count of the parallel kernels and ``selfcheck()``, which checks that this
machine gives the reference results bit for bit.
"""

from __future__ import annotations

import importlib.util
import sys
from typing import TYPE_CHECKING, Any

from _Velmora import Matrix, Vector, matvec, optim
from velmora import _native, linalg, ode
from velmora._config import show_config
from velmora._threads import get_num_threads, set_num_threads

if TYPE_CHECKING:
    from velmora._selfcheck import selfcheck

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

# `import velmora.optim` finds the extension's submodule itself; velmora.linalg
# and velmora.ode are the package's own modules (python/velmora/linalg.py and
# ode.py), which re-export every object of their _Velmora submodule as the same
# object and add more.
for _submodule in (optim,):
    sys.modules.setdefault(f"{__name__}.{_submodule.__name__.rpartition('.')[2]}", _submodule)
del _submodule

# threadpoolctl lists and limits the core's pool where it is installed.
if importlib.util.find_spec("threadpoolctl") is not None:
    from velmora import _threadpool

    _threadpool.register()


def __getattr__(name: str) -> Any:
    # selfcheck() needs NumPy, which `import velmora` does not load: its
    # package is imported on the first use of the name.
    if name == "selfcheck":
        from velmora._selfcheck import selfcheck

        globals()["selfcheck"] = selfcheck
        return selfcheck
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
