"""python -m velmora.selfcheck: does this machine give Velmora's reference results, bit for bit?

Runs ``velmora.selfcheck()`` (see its help) and exits with status 0 only when
every case matches. Options: ``--isa baseline,avx2`` (kernel paths, by default
every path this processor supports), ``--threads 1,3`` (thread counts of the
child processes), ``--large`` (also the large cases) and ``--reference FILE``.

Importing this module (``import velmora.selfcheck``) binds it to the name
``velmora.selfcheck`` in place of the function; the module is therefore made
callable as that function, so that ``velmora.selfcheck()`` works either way.
"""

import sys
import types

from velmora._selfcheck import main, selfcheck


class _CallableModule(types.ModuleType):
    def __call__(self, *args, **kwargs):  # type: ignore[no-untyped-def]
        return selfcheck(*args, **kwargs)


if __name__ == "__main__":
    sys.exit(main())
else:
    sys.modules[__name__].__class__ = _CallableModule
