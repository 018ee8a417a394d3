"""The velmora package's compiled modules, loaded from _Velmora's own binary.

What goes beyond ``_Velmora``'s fixed surface (more linear algebra, ``solve_ivp``,
the correctly rounded functions) is compiled into the same shared library as
``_Velmora``, each area with a module entry of its own (``PyInit__linalg`` and so
on, in ``bindings/``). Loading such an entry from the file the interpreter has
already loaded gives the same copy of the core: one thread pool, one thread
count, one registry of ``Vector`` and ``Matrix`` (so that they pass between the
modules as themselves), one copy of the C++ runtime.
"""

from __future__ import annotations

import importlib.machinery
import importlib.util
import sys
from types import ModuleType

import _Velmora


def load(name: str) -> ModuleType:
    """The compiled module ``velmora.<name>`` (``name`` as ``"_linalg"``), loaded once."""
    qualified = f"velmora.{name}"
    module = sys.modules.get(qualified)
    if module is None:
        loader = importlib.machinery.ExtensionFileLoader(qualified, _Velmora.__file__)
        found = importlib.util.spec_from_file_location(qualified, _Velmora.__file__, loader=loader)
        assert found is not None
        module = importlib.util.module_from_spec(found)
        sys.modules[qualified] = module
        loader.exec_module(module)
    return module
