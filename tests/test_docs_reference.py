"""The API reference has an entry for every public name of the module, and no other.

The reference pages are written from the stubs by docs/_ext/velmora_api.py;
this test runs that writer (Sphinx is not needed for it) and compares the names
the pages document with the names the module has, so that module, stubs and
reference cannot drift apart.
"""

import importlib.util
import re
from pathlib import Path

import pytest

import _Velmora as vm

ROOT = Path(__file__).resolve().parents[1]
MODULES = {"_Velmora": vm, "_Velmora.linalg": vm.linalg, "_Velmora.ode": vm.ode, "_Velmora.optim": vm.optim}
# Members every pybind11 class has; __init__ is documented as the class itself;
# __slotnames__ is the cache copyreg leaves on a class once pickling was tried.
IGNORED_MEMBERS = {
    "__module__",
    "__doc__",
    "__dict__",
    "__weakref__",
    "_pybind11_conduit_v1_",
    "__new__",
    "__init__",
    "__slotnames__",
}


def load_writer():
    module_source = importlib.util.spec_from_file_location("velmora_api", ROOT / "docs" / "_ext" / "velmora_api.py")
    module = importlib.util.module_from_spec(module_source)
    module_source.loader.exec_module(module)
    return module


def module_names():
    names = set(MODULES)
    for prefix, module in MODULES.items():
        for name, obj in vars(module).items():
            if name.startswith("__") or f"{prefix}.{name}" in MODULES:
                continue
            names.add(f"{prefix}.{name}")
            if isinstance(obj, type):
                names |= {f"{prefix}.{name}.{member}" for member in vars(obj) if member not in IGNORED_MEMBERS}
    return names


@pytest.fixture(scope="module")
def reference():
    writer = load_writer()
    return writer, writer.pages(stub_dir=ROOT / "stubs" / "_Velmora")


def test_every_public_name_has_an_entry(reference):
    writer, pages = reference
    documented = set().union(*(writer.entries(text) for text in pages.values()))
    assert sorted(module_names() - documented) == [], "public names without an entry in the API reference"
    assert sorted(documented - module_names()) == [], "entries in the API reference the module does not have"


def test_every_function_entry_has_numpy_sections(reference):
    # Every module-level function of the reference carries NumPy-style sections.
    writer, pages = reference
    for text in pages.values():
        for block in text.split("\n.. py:function:: ")[1:]:
            name = block.split("(", 1)[0]
            for section in ("Parameters", "Returns", "Examples"):
                pattern = rf"\n *{section}\n *{'-' * len(section)}\n"
                assert re.search(pattern, block.split("\n.. py:")[0]), f"{name}: no {section} section"


def test_entries_are_read_from_the_directives():
    writer = load_writer()
    text = (
        ".. py:module:: _Velmora.ode\n\n.. py:class:: RK45Options\n\n   .. py:attribute:: rtol\n\n"
        ".. py:function:: rk45(f) -> ODESolution\n"
    )
    assert writer.entries(text) == {
        "_Velmora.ode",
        "_Velmora.ode.RK45Options",
        "_Velmora.ode.RK45Options.rtol",
        "_Velmora.ode.rk45",
    }
