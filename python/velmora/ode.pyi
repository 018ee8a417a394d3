"""`velmora.ode` is the extension's submodule `_Velmora.ode` itself."""

from _Velmora.ode import *  # noqa: F403
