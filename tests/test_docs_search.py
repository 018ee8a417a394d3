"""The documentation's search puts the page that answers a task first.

Runs the built site's own search code (tests/search_rank.js, under Node.js) on
its search index. It needs a built site: .ci/docs builds one and runs this test
with VELMORA_DOCS_SITE set to it; elsewhere the test is skipped.
"""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

SITE = os.environ.get("VELMORA_DOCS_SITE")
RANK = Path(__file__).with_name("search_rank.js")

pytestmark = pytest.mark.skipif(not SITE, reason="needs a built site: VELMORA_DOCS_SITE (.ci/docs sets it)")

# query -> the page its first result must be on
FIRST = {
    "integrate ode": "guide/ode",
    "integrate an ode": "guide/ode",
    "ode": "api/generated/ode",
    "solve linear system": "guide/linalg",
    "least squares": "guide/linalg",
    "determinant": "guide/linalg",
    "minimize": "guide/optim",
    "minimize a function": "guide/optim",
    "matrix product": "guide/dense",
}


@pytest.fixture(scope="module")
def ranked():
    node = shutil.which("node")
    assert node, "the search test runs the site's search code under Node.js"
    proc = subprocess.run([node, str(RANK), SITE, *FIRST], capture_output=True, text=True, check=True)
    return {line["query"]: line["results"] for line in map(json.loads, proc.stdout.splitlines())}


@pytest.mark.parametrize("query", FIRST)
def test_the_first_result_is_the_page_for_the_task(ranked, query):
    assert ranked[query], f"no result for {query!r}"
    assert ranked[query][0].partition("#")[0] == FIRST[query], ranked[query][:5]


def test_the_ode_guide_ranks_above_the_algorithms_and_contributing_pages(ranked):
    pages = [result.partition("#")[0] for result in ranked["integrate an ode"]]
    assert pages.index("guide/ode") < pages.index("algorithms") < pages.index("contributing")
