"""The self-check's hashing: results enter bit for bit, as the C++ digest's do.

Every double enters as the 8 little-endian bytes of its IEEE bits, so a
big-endian machine hashes the same bytes, and every NaN as the one quiet NaN
0x7ff8000000000000 (NaN signs and payloads are outside the promise); an error
enters as its exception type. The hash is BLAKE2b, which Python computes over
whole arrays at once.
"""

from __future__ import annotations

import hashlib
import struct
from collections.abc import Callable
from typing import Any

import numpy as np

import _Velmora as vm
from _Velmora import linalg, ode, optim

_CANONICAL_NAN = 0x7FF8000000000000


class Hasher:
    """A running hash of results, bit for bit."""

    def __init__(self) -> None:
        self._h = hashlib.blake2b(digest_size=8)

    def hexdigest(self) -> str:
        return self._h.hexdigest()

    def u64(self, n: int) -> None:
        self._h.update(struct.pack("<Q", n))

    def i64(self, n: int) -> None:
        self._h.update(struct.pack("<q", n))

    def text(self, s: str) -> None:
        data = s.encode()
        self.u64(len(data))
        self._h.update(data)

    def doubles(self, values: Any) -> None:
        a = np.array(values, dtype="<f8").reshape(-1)
        nan = np.isnan(a)
        bits = a.view("<u8")
        bits[nan] = _CANONICAL_NAN
        self.u64(a.size)
        self._h.update(bits.tobytes())

    def add(self, result: Any) -> None:
        """Adds one result: a number, text, a library object, a list or tuple of them, or an array."""
        if isinstance(result, bool):
            self._h.update(b"b")
            self.u64(int(result))
        elif isinstance(result, int):
            self._h.update(b"i")
            self.i64(result)
        elif isinstance(result, float):
            self._h.update(b"f")
            self.doubles([result])
        elif isinstance(result, str):
            self._h.update(b"s")
            self.text(result)
        elif isinstance(result, vm.Vector):
            self._h.update(b"V")
            self.doubles(result.numpy())
        elif isinstance(result, vm.Matrix):
            self._h.update(b"M")
            self.u64(result.rows())
            self.u64(result.cols())
            self.doubles(result.numpy())
        elif isinstance(result, np.ndarray):
            self._h.update(b"A")
            self.u64(result.ndim)
            for extent in result.shape:
                self.u64(extent)
            self.doubles(result)
        elif isinstance(result, (list, tuple)):
            self._h.update(b"L")
            self.u64(len(result))
            for item in result:
                self.add(item)
        elif isinstance(result, linalg.LUResult):
            self._h.update(b"U")
            self.add((result.L, result.U, result.perm, result.sign))
        elif isinstance(result, ode.ODESolution):
            self._h.update(b"O")
            self.add((result.t_array(), result.y_array()))
        elif isinstance(result, optim.OptimResult):
            self._h.update(b"R")
            self.add((result.x, result.f_val, result.iterations, result.converged, result.message))
        else:
            raise TypeError(f"the self-check cannot hash a {type(result).__name__}")

    def record(self, function: Callable[..., Any], *args: Any) -> None:
        """Adds what function(*args) returns, or the type of the library error it raises."""
        try:
            result = function(*args)
        except (ValueError, IndexError, RuntimeError) as error:
            self._h.update(b"!")
            self.text(type(error).__name__)
        else:
            self.add(result)
