"""`velmora.linalg` is the extension's submodule `_Velmora.linalg` itself."""

from _Velmora.linalg import *  # noqa: F403
