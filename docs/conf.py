"""Sphinx configuration of the Velmora documentation.

Build: pip install ".[docs]" && sphinx-build -W --keep-going -b html docs docs/_build/html
"""

import re
import sys
from pathlib import Path

DOCS = Path(__file__).resolve().parent
ROOT = DOCS.parent
sys.path.insert(0, str(DOCS / "_ext"))

project = "Velmora"
author = "The Velmora developers"
copyright = "the Velmora developers, MIT licence"
release = version = re.search(
    r"project\(Velmora VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
).group(1)

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",  # the velmora package's own functions, from their docstrings
    "sphinx.ext.napoleon",  # ... written in NumPy style
    "velmora_api",  # the API reference of the extension's names, from the stubs
    "velmora_gallery",  # runs the plotting examples and embeds their pictures
]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build", "_generated", "Thumbs.db", ".DS_Store"]
myst_enable_extensions = ["colon_fence", "deflist"]
myst_heading_anchors = 3
pygments_style = "sphinx"
# Messages are quoted exactly as the library writes them: no typographic quotes
# (dashes and ellipses are still set).
smartquotes_action = "De"
add_module_names = False
python_display_short_literal_types = True

html_theme = "pydata_sphinx_theme"
html_title = f"Velmora {release}"
html_theme_options = {
    "navigation_with_keys": False,
    "show_toc_level": 2,
    "header_links_before_dropdown": 5,
    "secondary_sidebar_items": ["page-toc"],
    "footer_start": ["copyright"],
    "footer_end": ["sphinx-version"],
}
# Pages without subpages get no (empty) section navigation on the left.
html_sidebars = {
    page: []
    for page in [
        "index",
        "getting-started",
        "installing",
        "algorithms",
        "caveats",
        "migrating",
        "gallery",
        "reproducibility",
        "performance",
        "scaling",
        "reliability",
        "cpp",
        "contributing",
        "changelog",
    ]
}
html_static_path = ["_static"]
# The user guide's pages first among equal matches (tests/test_docs_search.py).
html_search_scorer = str(DOCS / "_ext" / "search_scorer.js")
html_css_files = ["velmora.css"]
html_show_sourcelink = False


def _changelog():
    """docs/changelog.md includes the repository's CHANGELOG.md, or says there is none yet."""
    out = DOCS / "_generated" / "changelog.md"
    out.parent.mkdir(exist_ok=True)
    source = ROOT / "CHANGELOG.md"
    text = (
        source.read_text(encoding="utf-8")
        if source.exists()
        else "# Changelog\n\nThe changelog starts with the first release; it is `CHANGELOG.md` in the repository.\n"
    )
    if not out.exists() or out.read_text(encoding="utf-8") != text:
        out.write_text(text, encoding="utf-8")


_changelog()
