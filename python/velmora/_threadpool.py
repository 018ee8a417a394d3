"""A threadpoolctl controller for the core's thread pool.

threadpoolctl (3.x) finds thread pools by the shared libraries loaded in the
process: this controller claims the extension module's file (its name starts
with ``_velmora``: threadpoolctl compares lower-cased names) when it exports the
C interface's thread functions, so ``threadpool_info()`` lists Velmora's pool
and ``threadpool_limits(n)`` (for every library, for ``user_api="velmora"``, or
through a dict keyed by "velmora") limits it. ``velmora`` imports this module
and registers the controller when threadpoolctl is installed; threadpoolctl is
not a dependency.
"""

from __future__ import annotations

from abc import ABCMeta

import threadpoolctl  # type: ignore[import-untyped, import-not-found, unused-ignore]

from velmora import _native

USER_API = "velmora"


# threadpoolctl has no type information: the metaclass is its base's, spelled out.
class VelmoraController(threadpoolctl.LibController, metaclass=ABCMeta):  # type: ignore[misc, unused-ignore]
    """The pool of Velmora's parallel kernels (products, LU, inverse, Gauss-Jordan)."""

    user_api = USER_API
    internal_api = USER_API
    filename_prefixes = ("_velmora",)
    # threadpoolctl drops a library with the prefix but none of these.
    check_symbols = ("velmora_get_num_threads", "velmora_set_num_threads", "velmora_configuration_json")

    def set_additional_attributes(self) -> None:
        # The kernel path in use, as OpenBLAS's controller reports its
        # "architecture".
        self.kernel_path = _native.configuration(self.dynlib)["kernels"]["path"] if self._complete() else None

    def get_num_threads(self) -> int | None:
        return _native.get_num_threads(self.dynlib) if self._complete() else None

    def set_num_threads(self, num_threads: int) -> None:
        if self._complete():
            _native.set_num_threads(max(1, min(int(num_threads), 2**31 - 1)), self.dynlib)

    def get_version(self) -> str | None:
        # threadpoolctl calls this first, while it builds the controller.
        _native.declare(self.dynlib)
        return _native.version(self.dynlib) if self._complete() else None

    def _complete(self) -> bool:
        """Whether the library has the whole C interface (a library of another build may not)."""
        return all(hasattr(self.dynlib, name) for name in _native.SYMBOLS)


def register() -> None:
    """Registers the controller with threadpoolctl."""
    threadpoolctl.register(VelmoraController)
