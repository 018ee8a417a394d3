"""The API reference has an entry for every public name, and no other.

The reference pages of the extension's names are written from the stubs by
docs/_ext/velmora_api.py, under the names users import them by (velmora,
velmora.linalg, ...); this test runs that writer (Sphinx is not needed for it)
and compares the names the pages document with the names the module has, so
that module, stubs and reference cannot drift apart. The velmora package's own
functions are documented from their docstrings on docs/api/package.md.
"""

import importlib.util
import re
from pathlib import Path

import pytest
from support import MACHINERY_MEMBERS

import _Velmora as vm
import velmora

ROOT = Path(__file__).resolve().parents[1]
# Each area's page documents the extension's module under the package's name;
# velmora.linalg is the package's own module, the extension's functions and its own.
MODULES = {"velmora": vm, "velmora.linalg": velmora.linalg, "velmora.ode": vm.ode, "velmora.optim": vm.optim}
# __init__ is documented as the class itself; __slotnames__ is the cache
# copyreg leaves on a class once pickling was tried.
IGNORED_MEMBERS = MACHINERY_MEMBERS | {"__init__", "__slotnames__"}


def load_writer():
    module_source = importlib.util.spec_from_file_location("velmora_api", ROOT / "docs" / "_ext" / "velmora_api.py")
    module = importlib.util.module_from_spec(module_source)
    module_source.loader.exec_module(module)
    return module


def module_names():
    names = set(MODULES)
    for prefix, module in MODULES.items():
        public = getattr(module, "__all__", None)
        for name, obj in vars(module).items():
            if name.startswith("__") or f"{prefix}.{name}" in MODULES or (public is not None and name not in public):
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
        ".. py:module:: velmora.ode\n\n.. py:class:: RK45Options\n\n   .. py:attribute:: rtol\n\n"
        ".. py:function:: rk45(f) -> ODESolution\n"
    )
    assert writer.entries(text) == [
        "velmora.ode",
        "velmora.ode.RK45Options",
        "velmora.ode.RK45Options.rtol",
        "velmora.ode.rk45",
    ]


@pytest.mark.parametrize(
    "page, first",
    [("velmora", "Vector"), ("linalg", "solve"), ("ode", "rk45"), ("optim", "bfgs")],
    ids=["velmora", "linalg", "ode", "optim"],
)
def test_each_area_page_opens_with_what_readers_come_for(reference, page, first):
    writer, pages = reference
    assert writer.entries(pages[page])[1] == f"{writer.entries(pages[page])[0]}.{first}"


def test_the_packages_own_names_are_documented():
    text = (ROOT / "docs" / "api" / "package.md").read_text(encoding="utf-8")
    documented = re.findall(r"^\.\. (?:autofunction|py:data):: (?:velmora\.)?(\w+)$", text, re.M)
    own = sorted(set(velmora.__all__) - {name for name in vars(vm) if not name.startswith("_")})
    assert sorted(documented) == own
