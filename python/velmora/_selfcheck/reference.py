"""The self-check's reference file: one line per case, its name and the hash of
its results, shipped beside the package as selfcheck_reference.txt and written
by tools/selfcheck_reference.py.
"""

from __future__ import annotations

import os
from pathlib import Path

REFERENCE = Path(__file__).parent.with_name("selfcheck_reference.txt")

_REFERENCE_HEADER = """\
# The self-check's reference results: one line per case, its name and the hash
# of its results. Written by tools/selfcheck_reference.py from the battery in
# velmora/_selfcheck/; do not edit. Regenerate only for an intended change of
# results, which changes the C++ digest's tests/digest/golden.txt too.
"""


def format_reference(hashes: dict[str, str]) -> str:
    return _REFERENCE_HEADER + "".join(f"{name} {value}\n" for name, value in hashes.items())


def read_reference(path: str | os.PathLike[str] | None = None) -> dict[str, str]:
    """{case name: hash} from a reference file (the one shipped with the package by default)."""
    hashes = {}
    text = Path(REFERENCE if path is None else path).read_text(encoding="utf-8")
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 2 and not line.startswith("#"):
            hashes[fields[0]] = fields[1]
    return hashes
