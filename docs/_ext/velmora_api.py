"""The API reference, written from the type stubs.

``stubs/_Velmora/*.pyi`` are the typed description of the extension module, and
their docstrings (NumPy style: Parameters, Returns, Raises, Notes, Examples) are
its reference text. This module turns them into one reStructuredText page per
area with Sphinx's Python-domain directives, so the reference cannot say
anything the stubs do not. The names are documented as users import them, from
the ``velmora`` package, which gives the extension's objects unchanged.
``tests/test_docs_reference.py`` checks that every public name of the module
has an entry here. An area whose package module adds functions of its own
(``python/velmora/linalg.py``) has them on the same page, read the same way
from that module's annotations and docstrings.

As a Sphinx extension it writes ``docs/api/generated/*.rst`` when the build
starts. Without Sphinx, ``pages(stub_dir)`` gives the same text (the tests use
it); the NumPy sections are then left as they are.
"""

from __future__ import annotations

import ast
import re
from pathlib import Path

# (page, stub file, module name, title, the names that open the page in this
# order: what a reader comes for first; the others follow in the stub's order,
# then the package module's own functions in its order)
AREAS = [
    ("velmora", "__init__.pyi", "velmora", "``velmora``: vectors and matrices", ["Vector", "Matrix", "matvec"]),
    (
        "linalg",
        "linalg.pyi",
        "velmora.linalg",
        "``linalg``: linear algebra",
        [
            "solve",
            "det",
            "inv",
            "lu",
            "LUResult",
            "lu_solve",
            "cholesky",
            "cho_solve",
            "solve_triangular",
            "qr",
            "lstsq_qr",
            "lstsq",
            "gauss_jordan",
        ],
    ),
    (
        "ode",
        "ode.pyi",
        "velmora.ode",
        "``ode``: ODE solvers",
        ["solve_ivp", "OdeResult", "OdeSolution", "rk45", "RK45Options", "euler", "rk4", "ODESolution"],
    ),
    (
        "optim",
        "optim.pyi",
        "velmora.optim",
        "``optim``: optimisation",
        ["bfgs", "BFGSOptions", "newton", "NewtonOptions", "gradient_descent", "GDOptions", "adam", "AdamOptions"],
    ),
]

# How the stubs' private aliases read in a signature. Any other private name
# in an annotation is an error, so a new alias must be given a reading here.
ALIASES = {
    "_Float": "float",
    "_ArrayLikeFloat64": "ArrayLike",
    "_NDArrayFloat64": "NDArray[float64]",
    "_ScalarFunction": "Callable[[float], float]",
    "_VectorField": "Callable[[float, Vector], Vector]",
    "_ObjectiveFunction": "Callable[[Vector], float]",
    "_GradientFunction": "Callable[[Vector], Vector]",
    "_MatrixLike": "Matrix | ArrayLike",
}
PREFIXES = [("npt.", ""), ("np.", "")]

STUB_DIR = Path(__file__).resolve().parents[2] / "stubs" / "_Velmora"
# The velmora package's own modules that add to an area's page: their public
# classes and functions are documented from their annotations and docstrings,
# after the extension's (names in an area's first list move to the front).
PACKAGE_DIR = Path(__file__).resolve().parents[2] / "python" / "velmora"
PACKAGE_MODULES = {"linalg": "linalg.py", "ode": "ode.py"}


def _annotation(node):
    text = ast.unparse(node)
    for old, new in PREFIXES:
        text = text.replace(old, new)

    def alias(match):
        name = match.group(0)
        if name not in ALIASES:
            raise ValueError(f"no reading for the stub alias {name}")
        return ALIASES[name]

    return re.sub(r"\b_[A-Za-z]\w*", alias, text)


def _signature(func, skip_self):
    """'(a: T, b: U = d, /) -> R' from a stub's FunctionDef."""
    args = func.args
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    parts = []
    for index, (arg, default) in enumerate(zip(positional, defaults)):
        if skip_self and index == 0:
            continue
        text = arg.arg
        if arg.annotation is not None:
            text += ": " + _annotation(arg.annotation)
        if default is not None:
            value = ast.unparse(default)
            # An options record's default is written `...` in a stub: it is a
            # default-constructed record of the annotated class.
            if value == "...":
                value = _annotation(arg.annotation) + "()"
            text += " = " + value
        parts.append(text)
        if index == len(args.posonlyargs) - 1:
            parts.append("/")
    if args.kwonlyargs:
        parts.append("*")
    for arg, default in zip(args.kwonlyargs, args.kw_defaults):
        text = arg.arg
        if arg.annotation is not None:
            text += ": " + _annotation(arg.annotation)
        if default is not None:
            text += " = " + ast.unparse(default)
        parts.append(text)
    returns = f" -> {_annotation(func.returns)}" if func.returns is not None else ""
    return f"({', '.join(parts)}){returns}"


def _literal_spans(text):
    """Split text into (is_literal, piece) around ``inline literals``."""
    pieces = re.split(r"(``.+?``)", text, flags=re.S)
    return [(piece.startswith("``"), piece) for piece in pieces]


def _escape(text):
    """Prose from the stubs read as plain text: | and a trailing _ are not markup."""
    out = []
    for literal, piece in _literal_spans(text):
        if not literal:
            piece = piece.replace("|", r"\|")
            piece = re.sub(r"(?<=\w)_(?=\W|$)", r"\\_", piece)
        out.append(piece)
    return "".join(out)


def _body(doc, numpy_sections):
    """A docstring as reStructuredText lines."""
    if not doc:
        return []
    head, sep, examples = doc.partition("\nExamples\n--------\n")
    text = _escape(head) + (sep + examples if sep else "")
    if numpy_sections is not None:
        text = str(numpy_sections(text))
    return text.splitlines()


def _indent(lines, depth):
    pad = "   " * depth
    return [pad + line if line.strip() else "" for line in lines]


def _members(body):
    """Stub members in order: name -> list of FunctionDef, or (AnnAssign, doc)."""
    members = {}
    for index, node in enumerate(body):
        if isinstance(node, ast.FunctionDef):
            members.setdefault(node.name, []).append(node)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            following = body[index + 1] if index + 1 < len(body) else None
            doc = (
                following.value.value
                if isinstance(following, ast.Expr) and isinstance(following.value, ast.Constant)
                else ""
            )
            members[node.target.id] = (node, doc)
        elif isinstance(node, ast.ClassDef):
            members[node.name] = node
    return members


def _decorated(func, name):
    return any(ast.unparse(d) == name for d in func.decorator_list)


def _no_constructor(inits):
    return len(inits) == 1 and inits[0].args.vararg is not None


def _class(node, numpy_sections):
    members = _members(node.body)
    inits = members.pop("__init__", [])
    lines = []
    if inits and not _no_constructor(inits):
        signatures = [node.name + _signature(f, skip_self=True).removesuffix(" -> None") for f in inits]
    else:
        signatures = [node.name]
    lines.append(f".. py:class:: {signatures[0]}")
    lines += [" " * 12 + s for s in signatures[1:]]
    lines.append("")
    lines += _indent(_body(ast.get_docstring(node, clean=True), numpy_sections), 1)
    lines.append("")
    if inits and _no_constructor(inits):
        lines += _indent([_escape(ast.get_docstring(inits[0]) or "No constructor."), ""], 1)
    elif len(inits) > 1 or (inits and ast.get_docstring(inits[0])):
        lines += _indent([".. rubric:: Constructors", ""], 1)
        for init in inits:
            signature = node.name + _signature(init, skip_self=True).removesuffix(" -> None")
            doc = _body(ast.get_docstring(init, clean=True), numpy_sections) or [""]
            # A term line directly followed by its indented text: a definition list.
            lines += _indent([f"``{signature}``"], 1)
            lines += _indent(doc + [""], 2)
    for name, member in members.items():
        if isinstance(member, tuple):
            assign, doc = member
            lines += _indent([f".. py:attribute:: {name}", f"   :type: {_annotation(assign.annotation)}", ""], 1)
            lines += _indent(_body(doc, numpy_sections) + [""], 2)
        elif _decorated(member[0], "property"):
            lines += _indent([f".. py:property:: {name}", f"   :type: {_annotation(member[0].returns)}", ""], 1)
            lines += _indent(_body(ast.get_docstring(member[0], clean=True), numpy_sections) + [""], 2)
        else:
            static = _decorated(member[0], "staticmethod")
            directive = ".. py:staticmethod:: " if static else ".. py:method:: "
            signatures = [name + _signature(f, skip_self=not static) for f in member]
            lines.append("   " + directive + signatures[0])
            lines += ["   " + " " * len(directive) + s for s in signatures[1:]]
            lines.append("")
            docs = [ast.get_docstring(f, clean=True) for f in member]
            lines += _indent(_overload_docs(name, member, docs, numpy_sections, skip_self=not static), 2)
    return lines


def _overload_docs(name, funcs, docs, numpy_sections, skip_self):
    if len(funcs) == 1:
        return _body(docs[0], numpy_sections) + [""]
    lines = []
    for func, doc in zip(funcs, docs):
        lines += [f"``{name}{_signature(func, skip_self)}``"]
        lines += _indent(_body(doc, numpy_sections) + [""], 1)
    return lines


def _ordered(members, first):
    """members (a dict in the stub's order) with the names in first moved to the front, in that order."""
    return {name: members[name] for name in first} | {n: m for n, m in members.items() if n not in first}


def _package_doc(name):
    """The docstring of the package's own module for an area, if it has one."""
    if name not in PACKAGE_MODULES:
        return None
    tree = ast.parse((PACKAGE_DIR / PACKAGE_MODULES[name]).read_text(encoding="utf-8"))
    return ast.get_docstring(tree, clean=True)


def page(stub_file, module, title, first=(), numpy_sections=None, stub_dir=STUB_DIR):
    """One area's reference page as reStructuredText."""
    tree = ast.parse((Path(stub_dir) / stub_file).read_text(encoding="utf-8"))
    package_doc = _package_doc(module.rpartition(".")[2] if "." in module else "")
    lines = [
        ".. This page is written by docs/_ext/velmora_api.py from the stubs; edit them instead.",
        "",
        title,
        "=" * len(title),
        "",
        f".. py:module:: {module}",
        "",
    ]
    lines += _body(package_doc or ast.get_docstring(tree, clean=True), numpy_sections) + [""]
    members = _members(tree.body)
    if Path(stub_file).stem in PACKAGE_MODULES:
        package_module = PACKAGE_DIR / PACKAGE_MODULES[Path(stub_file).stem]
        added = _members(ast.parse(package_module.read_text(encoding="utf-8")).body)
        members |= {name: m for name, m in added.items() if not name.startswith("_")}
    for name, member in _ordered(members, first).items():
        if name.startswith("_"):
            continue  # the stubs' own aliases and helpers
        if isinstance(member, ast.ClassDef):
            lines += _class(member, numpy_sections) + [""]
        elif isinstance(member, list):
            signatures = [name + _signature(f, skip_self=False) for f in member]
            lines.append(".. py:function:: " + signatures[0])
            lines += [" " * 17 + s for s in signatures[1:]]
            lines.append("")
            docs = [ast.get_docstring(f, clean=True) for f in member]
            lines += _indent(_overload_docs(name, member, docs, numpy_sections, skip_self=False), 1)
    return "\n".join(line.rstrip() for line in lines).rstrip() + "\n"


def pages(stub_dir=STUB_DIR, numpy_sections=None):
    """{page name: reStructuredText} for every area."""
    return {
        name: page(stub_file, module, title, first, numpy_sections, stub_dir)
        for name, stub_file, module, title, first in AREAS
    }


DIRECTIVE = re.compile(r"^(?P<indent> *)\.\. py:(?P<kind>\w+):: (?P<name>\w+)", re.M)


def entries(text):
    """The qualified names a page documents, e.g. 'velmora.linalg.LUResult.L', in the page's order."""
    names = {}
    module = ""
    classes = {}
    for match in DIRECTIVE.finditer(text):
        kind, name, depth = match["kind"], match["name"], len(match["indent"])
        if kind == "module":
            module = name + text[match.end() :].split("\n", 1)[0]
            names[module] = None
            continue
        if depth == 0:
            qualified = f"{module}.{name}"
            if kind == "class":
                classes[0] = qualified
        else:
            qualified = f"{classes[0]}.{name}"
        names[qualified] = None
    return list(names)


def _write_pages(app):
    from sphinx.ext.napoleon import Config, NumpyDocstring

    config = Config(napoleon_use_param=True, napoleon_use_rtype=False, napoleon_use_ivar=True)
    out = Path(app.srcdir) / "api" / "generated"
    out.mkdir(parents=True, exist_ok=True)
    for name, text in pages(numpy_sections=lambda doc: NumpyDocstring(doc, config)).items():
        path = out / f"{name}.rst"
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            path.write_text(text, encoding="utf-8")


def setup(app):
    app.connect("builder-inited", _write_pages)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
