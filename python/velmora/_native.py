"""The extension's C interface, through ctypes.

``_Velmora``'s Python attributes are fixed, so the run-time controls and facts
that go beyond them (the thread count, the configuration, the version) are read
from the same loaded binary through the few C functions it exports for that
(bindings/c_interface.cpp). ``ctypes.CDLL`` on the module's file gives the
library the interpreter has already loaded, not a second copy.
"""

from __future__ import annotations

import ctypes
import json
from typing import Any

import _Velmora

# The exported C functions: name -> (argument types, result type).
SYMBOLS: dict[str, tuple[list[Any], Any]] = {
    "velmora_get_num_threads": ([], ctypes.c_int),
    "velmora_set_num_threads": ([ctypes.c_int], None),
    "velmora_configuration_json": ([], ctypes.c_char_p),
    "velmora_version": ([], ctypes.c_char_p),
}


_library: ctypes.CDLL | None = None


def library() -> ctypes.CDLL:
    """The loaded extension, with the C functions' signatures declared."""
    global _library
    if _library is None:
        lib = ctypes.CDLL(_Velmora.__file__)
        declare(lib)
        _library = lib
    return _library


def declare(lib: ctypes.CDLL) -> None:
    """Declares the argument and result types of the C functions lib has."""
    for name, (argtypes, restype) in SYMBOLS.items():
        function = getattr(lib, name, None)
        if function is not None:
            function.argtypes = argtypes
            function.restype = restype


def get_num_threads(lib: ctypes.CDLL | None = None) -> int:
    return int((lib or library()).velmora_get_num_threads())


def set_num_threads(n: int, lib: ctypes.CDLL | None = None) -> None:
    """n >= 1 sets the count; 0 restores the default."""
    (lib or library()).velmora_set_num_threads(n)


def version(lib: ctypes.CDLL | None = None) -> str:
    text: bytes = (lib or library()).velmora_version()
    return text.decode()


def configuration(lib: ctypes.CDLL | None = None) -> dict[str, dict[str, Any]]:
    """The core's configuration report, read now: a dict of sections ("velmora",
    "build", "kernels", "numerics", "threads", "platform"), each a dict of facts,
    None for an unknown or unset one."""
    text: bytes | None = (lib or library()).velmora_configuration_json()
    if text is None:
        raise MemoryError("the configuration report could not be built")
    report: dict[str, dict[str, Any]] = json.loads(text.decode())
    return report
