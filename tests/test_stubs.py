"""The type stubs describe the module as it is.

pybind11 functions carry their signatures only in their docstrings, where mypy's
stubtest cannot see them, so this test reads those signatures and checks every
public function, method and attribute of the stubs against them: parameter
names, which parameters are positional only, defaults, types, and the
docstrings that the module itself sets.
"""

import ast
import re
import types
from pathlib import Path

import pytest
from support import MACHINERY_MEMBERS

import _Velmora as vm

MODULES = {"": vm, "linalg": vm.linalg, "ode": vm.ode, "optim": vm.optim}
# Members the stubs need not spell out.
IGNORED_MEMBERS = MACHINERY_MEMBERS


def stub_dir():
    """The installed stub package next to the module, else the source tree's stubs."""
    installed = Path(vm.__file__).parent / "_Velmora-stubs"
    if installed.is_dir():
        return installed
    return Path(__file__).resolve().parents[1] / "stubs" / "_Velmora"


# --- the runtime side: signatures as pybind11 writes them ----------------------------

RUNTIME_PREFIXES = [
    ("_Velmora.linalg.", ""),
    ("_Velmora.ode.", ""),
    ("_Velmora.optim.", ""),
    ("_Velmora.", ""),
    ("collections.abc.", ""),
    ("numpy.typing.", "npt."),
    ("numpy.", "np."),
    ("typing.", ""),
    # Counts and indices are unsigned: a float (which has __int__) is rejected,
    # so the stubs say int where pybind11 writes SupportsInt | SupportsIndex.
    ("SupportsInt | SupportsIndex", "int"),
]


def normalise_runtime(text):
    for old, new in RUNTIME_PREFIXES:
        text = text.replace(old, new)
    return text


def split_top_level(text):
    """Split a parameter list at the commas that are not inside brackets."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "[(<":
            depth += 1
        elif ch in "])>":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def parse_signature(line):
    """'name(a: T, b: U = 1.0) -> R' as ([(name, type, default or None)], R)."""
    match = re.fullmatch(r"\w*\((.*)\) -> (.+)", line.strip())
    assert match, line
    params = []
    for part in split_top_level(match.group(1)):
        name, _, rest = part.partition(": ")
        annotation, _, default = rest.partition(" = ")
        params.append((name, normalise_runtime(annotation), default or None))
    return params, normalise_runtime(match.group(2))


def runtime_overloads(func):
    """[(params, returns, docstring)] for each overload of a pybind11 function."""
    doc = func.__doc__ or ""
    if doc.startswith(f"{func.__name__}(*args, **kwargs)\nOverloaded function."):
        chunks = re.split(r"^\d+\. ", doc, flags=re.M)[1:]
    else:
        chunks = [doc]
    result = []
    for chunk in chunks:
        first, _, rest = chunk.partition("\n")
        params, returns = parse_signature(first)
        result.append((params, returns, rest.strip()))
    return result


# --- the stub side ---------------------------------------------------------------------


def load_stub(area):
    path = stub_dir() / (f"{area}.pyi" if area else "__init__.pyi")
    tree = ast.parse(path.read_text(encoding="utf-8"))
    aliases = {
        node.target.id: ast.unparse(node.value)
        for node in tree.body
        if isinstance(node, ast.AnnAssign) and ast.unparse(node.annotation) == "TypeAlias"
    }
    return tree, aliases


def expand(annotation, aliases):
    text = ast.unparse(annotation)
    while True:
        expanded = re.sub(r"\b_\w+\b", lambda m: aliases.get(m.group(0), m.group(0)), text)
        if expanded == text:
            return text
        text = expanded


def stub_members(body):
    """name -> list of FunctionDef (overloads in order) or an AnnAssign."""
    members = {}
    for node in body:
        if isinstance(node, ast.FunctionDef):
            members.setdefault(node.name, []).append(node)
        elif isinstance(node, (ast.AnnAssign, ast.ClassDef)):
            name = node.target.id if isinstance(node, ast.AnnAssign) else node.name
            members[name] = node
    return members


def stub_params(func, aliases, is_method):
    """[(name, type, default, positional_only)], without self."""
    args = func.args
    assert not (args.vararg or args.kwonlyargs or args.kwarg)
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    params = [
        (
            arg.arg,
            arg.annotation,
            None if default is None else ast.unparse(default),
            index < len(args.posonlyargs),
        )
        for index, (arg, default) in enumerate(zip(positional, defaults))
    ]
    if is_method:
        assert params[0][0] == "self"
        params = params[1:]
    return [(name, expand(annotation, aliases), default, po) for name, annotation, default, po in params]


def is_property(func):
    return any(ast.unparse(d) == "property" for d in func.decorator_list)


# --- the cases: one per public callable or attribute ------------------------------------


def cases():
    for area, module in MODULES.items():
        for name, obj in vars(module).items():
            if name.startswith("__") or name in MODULES:
                continue
            prefix = f"{area}.{name}" if area else name
            if isinstance(obj, type):
                yield pytest.param(area, name, None, id=prefix)
                for member in vars(obj):
                    if member not in IGNORED_MEMBERS:
                        yield pytest.param(area, name, member, id=f"{prefix}.{member}")
            else:
                yield pytest.param(area, None, name, id=prefix)


def check_function(runtime, stub_defs, aliases, is_method):
    overloads = runtime_overloads(runtime)
    assert len(stub_defs) == len(overloads), "number of overloads"
    for (params, returns, doc), stub_def in zip(overloads, stub_defs):
        if is_method:
            assert params[0][0] == "self"
            params = params[1:]
        expected = [
            (
                name,
                annotation,
                # A default that is an object (an options record), shown as the call
                # that builds it, is written `...` in a stub.
                None if default is None else ("..." if re.fullmatch(r"\w+\(\)", default) else default),
                bool(re.fullmatch(r"arg\d+", name)),
            )
            for name, annotation, default in params
        ]
        actual = stub_params(stub_def, aliases, is_method)
        # A positional-only parameter may carry any name in the stub.
        actual = [
            (runtime_param[0] if positional_only else name, annotation, default, positional_only)
            for (name, annotation, default, positional_only), runtime_param in zip(actual, expected)
        ] + actual[len(expected) :]
        assert actual == expected
        assert expand(stub_def.returns, aliases) == returns
        if doc:
            stub_doc = ast.get_docstring(stub_def) or ""
            assert stub_doc.split("\n\n")[0] == doc, "the stub's docstring starts with the module's"


@pytest.mark.parametrize(("area", "cls", "member"), list(cases()))
def test_stub_matches_runtime(area, cls, member):
    tree, aliases = load_stub(area)
    module_members = stub_members(tree.body)
    if member is None:  # the class itself
        assert isinstance(module_members.get(cls), ast.ClassDef)
        return
    if cls is None:  # a module function
        runtime = getattr(MODULES[area], member)
        assert member in module_members, "missing from the stub"
        check_function(runtime, module_members[member], aliases, is_method=False)
        return

    runtime = vars(getattr(MODULES[area], cls))[member]
    members = stub_members(module_members[cls].body)
    assert member in members, "missing from the stub"
    stub = members[member]
    if isinstance(runtime, property):
        _, getter_returns = parse_signature(runtime.fget.__doc__)
        if isinstance(stub, ast.AnnAssign):
            assert runtime.fset is not None, "read-only at run time, writable in the stub"
            annotation = expand(stub.annotation, aliases)
        else:
            assert runtime.fset is None, "writable at run time, read-only in the stub"
            assert is_property(stub[0])
            annotation = expand(stub[0].returns, aliases)
        # A binding that returns a plain Python list is refined to list[...] in the stub.
        assert annotation == getter_returns or annotation.startswith(getter_returns + "[")
        return
    if isinstance(runtime, types.WrapperDescriptorType):
        # A class without a constructor: calling it raises TypeError whatever the
        # arguments, which the stub says by accepting none.
        (init,) = stub
        assert member == "__init__"
        assert [ast.unparse(a.annotation) for a in (init.args.vararg, init.args.kwarg)] == ["Never", "Never"]
        return
    func = runtime.__func__ if isinstance(runtime, staticmethod) else runtime
    if isinstance(runtime, staticmethod):
        assert any(ast.unparse(d) == "staticmethod" for d in stub[0].decorator_list)
    check_function(func, stub, aliases, is_method=not isinstance(runtime, staticmethod))


@pytest.mark.parametrize("area", list(MODULES), ids=lambda a: a or "_Velmora")
def test_stub_names_exist_at_runtime(area):
    tree, _ = load_stub(area)
    module = MODULES[area]
    for name, node in stub_members(tree.body).items():
        if name.startswith("_"):
            continue  # private aliases and helpers of the stubs themselves
        assert hasattr(module, name), name
        if isinstance(node, ast.ClassDef):
            for member in stub_members(node.body):
                assert hasattr(getattr(module, name), member), f"{name}.{member}"


@pytest.mark.parametrize("area", list(MODULES), ids=lambda a: a or "_Velmora")
def test_stub_docstring_starts_with_the_module_docstring(area):
    tree, _ = load_stub(area)
    assert ast.get_docstring(tree).split("\n\n")[0] == MODULES[area].__doc__
