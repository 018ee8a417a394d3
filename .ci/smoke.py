"""The smoke subset of the test suite, a pytest plugin: with `-p smoke --smoke`
(this folder on PYTHONPATH) only the first test of every test file runs, so
that a wheel whose code another run has tested in full is still imported and
driven once through every area. A new test file joins the subset by itself.
"""

from __future__ import annotations

import pytest


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--smoke", action="store_true", help="run only the first test of every test file")


def pytest_collection_modifyitems(config: pytest.Config, items: list[pytest.Item]) -> None:
    if not config.getoption("smoke"):
        return
    seen: set[object] = set()
    kept: list[pytest.Item] = []
    dropped: list[pytest.Item] = []
    for item in items:
        (dropped if item.path in seen else kept).append(item)
        seen.add(item.path)
    config.hook.pytest_deselected(items=dropped)
    items[:] = kept
