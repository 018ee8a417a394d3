"""`velmora.optim` is the extension's submodule `_Velmora.optim` itself."""

from _Velmora.optim import *  # noqa: F403
