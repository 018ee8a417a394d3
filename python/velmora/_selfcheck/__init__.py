"""The self-check: does this machine give the reference results, bit for bit?

A fixed battery of calls through the Python surface (every area, sizes on both
sides of every blocking edge of the kernels, special values) runs once in this
process and once in a child process per kernel path this processor has and per
thread count asked for. Each case's results are hashed bit for bit and compared
with the reference hashes shipped beside the package, which
tools/selfcheck_reference.py writes from this battery.

One module per job:

- hashing.py: how results enter the hash (the C++ digest's rules);
- inputs.py: the exact inputs and the sizes around the kernels' edges;
- callbacks.py: the right-hand sides and objectives, plain arithmetic only;
- areas/<area>.py: each area's cases (a new case goes into its area's module,
  a new area is a new module there);
- battery.py: the cases of every area in order, and running them;
- reference.py: the reference file;
- runs.py: the run in this process and in the child processes;
- report.py: the report, selfcheck() and python -m velmora.selfcheck.

This package imports NumPy; ``import velmora`` does not import it, and reaches
selfcheck() only when it is first used.
"""

from velmora._selfcheck.battery import AREAS, Case, battery, run_battery
from velmora._selfcheck.hashing import Hasher
from velmora._selfcheck.inputs import uniform
from velmora._selfcheck.reference import REFERENCE, format_reference, read_reference
from velmora._selfcheck.report import compare, describe, main, selfcheck
from velmora._selfcheck.runs import DEFAULT_THREADS, Run, child_main, collect, supported_paths

__all__ = [
    "AREAS",
    "DEFAULT_THREADS",
    "REFERENCE",
    "Case",
    "Hasher",
    "Run",
    "battery",
    "child_main",
    "collect",
    "compare",
    "describe",
    "format_reference",
    "main",
    "read_reference",
    "run_battery",
    "selfcheck",
    "supported_paths",
    "uniform",
]
