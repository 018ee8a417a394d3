"""Every example in the README, the documentation and the stubs' docstrings runs,
and prints exactly what the text says it prints.

An example is a ```pycon fenced block of ``>>>`` lines with their output, in
README.md or docs/**/*.md, or an Examples section of a docstring in
stubs/_Velmora/*.pyi or of one of the velmora package's own functions. The blocks of one Markdown file run in order in one
namespace (as a reader would type them into one session); each docstring's
examples run in an empty namespace of their own, so they import what they use,
as a reader copying one from the API reference would need. Outputs are compared
exactly: Velmora's results are the same bits on every machine. A ```python
block must not hold ``>>>`` prompts (they would not run).
"""

import ast
import doctest
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
MARKDOWN = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]
MARKDOWN = [p for p in MARKDOWN if "_build" not in p.parts and "_generated" not in p.parts]
WITH_EXAMPLES = [p for p in MARKDOWN if "```pycon" in p.read_text(encoding="utf-8")]
STUBS = sorted((ROOT / "stubs" / "_Velmora").glob("*.pyi"))
FENCE = re.compile(
    r"^(?P<indent>[ \t]*)(?P<fence>```+)(?P<lang>[\w{}-]*)[^\n]*\n(?P<body>.*?)^(?P=indent)(?P=fence)[ \t]*$",
    re.M | re.S,
)
PARSER = doctest.DocTestParser()


def markdown_examples(path):
    """(examples, number of blocks) of one Markdown file, line numbers kept."""
    text = path.read_text(encoding="utf-8")
    examples, blocks = [], 0
    for match in FENCE.finditer(text):
        body, lang = match["body"], match["lang"]
        if lang == "pycon":
            blocks += 1
            first_line = text.count("\n", 0, match.start("body"))
            for example in PARSER.get_examples(body):
                example.lineno += first_line
                examples.append(example)
        else:
            assert not re.search(r"^\s*>>> ", body, re.M), f"{path.name}: a ```{lang} block holds >>> prompts"
    return examples, blocks


def run(test):
    runner = doctest.DocTestRunner(optionflags=doctest.REPORT_NDIFF)
    output = []
    runner.run(test, out=output.append, clear_globs=True)
    assert runner.failures == 0, "".join(output)


@pytest.mark.parametrize("path", WITH_EXAMPLES, ids=lambda p: str(p.relative_to(ROOT)))
def test_markdown_examples(path, tmp_path, monkeypatch):
    examples, blocks = markdown_examples(path)
    assert blocks and len(examples) >= blocks, "a ```pycon block without examples"
    monkeypatch.chdir(tmp_path)
    run(doctest.DocTest(examples, {"__name__": "__main__"}, path.name, str(path), 0, None))


def stub_docstrings():
    for path in STUBS:
        tree = ast.parse(path.read_text(encoding="utf-8"))
        for node in ast.walk(tree):
            if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef)):
                doc = ast.get_docstring(node, clean=True)
                if doc and ">>>" in doc:
                    name = getattr(node, "name", "module")
                    yield pytest.param(path, name, doc, node.body[0].lineno, id=f"{path.stem}.{name}")


@pytest.mark.parametrize(("path", "name", "doc", "lineno"), list(stub_docstrings()))
def test_stub_docstring_examples(path, name, doc, lineno):
    run(PARSER.get_doctest(doc, {"__name__": "__main__"}, name, str(path), lineno))


def package_docstrings():
    import velmora
    import velmora.linalg

    # The package's own functions, and those of its own modules.
    for module in (velmora, velmora.linalg, velmora.ode):
        for name in sorted(module.__all__):
            obj = getattr(module, name)
            if callable(obj) and (obj.__module__ or "").startswith("velmora") and ">>>" in (obj.__doc__ or ""):
                yield pytest.param(obj, id=f"{module.__name__}.{name}".removeprefix("velmora."))


@pytest.mark.parametrize("function", list(package_docstrings()))
def test_package_docstring_examples(function):
    # The velmora package's own functions, as the API reference shows them.
    for test in doctest.DocTestFinder(recurse=False).find(function, globs={"__name__": "__main__"}):
        run(test)


@pytest.mark.parametrize("path", MARKDOWN, ids=lambda p: str(p.relative_to(ROOT)))
def test_no_prompts_outside_checked_blocks(path):
    markdown_examples(path)


def test_the_readme_quickstart_is_checked():
    examples, blocks = markdown_examples(ROOT / "README.md")
    assert blocks >= 1 and len(examples) >= 10
