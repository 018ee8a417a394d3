"""The gallery: runs each plotting example when the build starts.

Each example in ``EXAMPLES`` runs in a child process with the Agg backend and
writes its picture into ``docs/_generated/gallery/``; ``docs/gallery.md`` embeds
the pictures next to the examples' sources. A failing example fails the build.
"""

import os
import subprocess
import sys
import time
from pathlib import Path

from sphinx.util import logging

EXAMPLES = [
    "least_squares",
    "principal_components",
    "ode_orbits",
    "bouncing_ball",
    "robertson",
    "rosenbrock_paths",
]

logger = logging.getLogger(__name__)


def _run_examples(app):
    root = Path(app.srcdir).parent
    out = Path(app.srcdir) / "_generated" / "gallery"
    env = dict(os.environ, MPLBACKEND="Agg")
    for name in EXAMPLES:
        script = root / "examples" / f"{name}.py"
        start = time.perf_counter()
        subprocess.run([sys.executable, str(script), str(out)], check=True, env=env, stdout=subprocess.DEVNULL)
        if not (out / f"{name}.png").stat().st_size:
            raise RuntimeError(f"{script} wrote an empty picture")
        logger.info(f"gallery: {name}.py ran in {time.perf_counter() - start:.1f} s")


def setup(app):
    app.connect("builder-inited", _run_examples)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
