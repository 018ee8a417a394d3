"""The surface fuzzer's parts, one module per job (tools/fuzz_surface.py is the
driver): outcomes.py, what a case may end with; checks.py, whole objects and
snapshots; hostile.py, values that lie or raise; callbacks.py, generated
callables; case.py, one case's arguments; targets.py, the surface itself.
The fuzzer shares the tests' helpers (tests/support.py), put on the path here.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests"))
