"""The self-check's battery: the cases of every area, in a fixed order.

The areas are the modules of velmora/_selfcheck/areas/, in alphabetical order
(the order of the report and of the reference file); each yields its cases
from cases().
"""

from __future__ import annotations

import importlib
import pkgutil
from collections.abc import Callable
from dataclasses import dataclass

from velmora._selfcheck import areas
from velmora._selfcheck.hashing import Hasher

AREAS = tuple(sorted(module.name for module in pkgutil.iter_modules(areas.__path__)))


@dataclass(frozen=True)
class Case:
    name: str  # "<area>.<what>"
    run: Callable[[Hasher], None]
    large: bool = False  # seconds on the baseline path: run only when asked for

    @property
    def area(self) -> str:
        return self.name.partition(".")[0]


def battery(large: bool = True) -> list[Case]:
    """Every case, area by area; without the large ones unless large."""
    cases = [case for area in AREAS for case in importlib.import_module(f"{areas.__name__}.{area}").cases()]
    return [case for case in cases if large or not case.large]


def run_battery(large: bool = True) -> dict[str, str]:
    """{case name: hash} of the battery, run in this process."""
    hashes = {}
    for case in battery(large):
        h = Hasher()
        case.run(h)
        hashes[case.name] = h.hexdigest()
    return hashes
