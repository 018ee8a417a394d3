"""python -m velmora.selfcheck: does this machine give Velmora's reference results, bit for bit?

Runs ``velmora.selfcheck()`` (see its help) and exits with status 0 only when
every case matches. Options: ``--isa baseline,avx2`` (kernel paths, by default
every path this processor supports), ``--threads 1,3`` (thread counts of the
child processes), ``--large`` (also the large cases) and ``--reference FILE``.
"""

import sys

from velmora._selfcheck import main, selfcheck

if __name__ == "__main__":
    sys.exit(main())
else:
    # Imported (`import velmora.selfcheck`), this module would take the name
    # velmora.selfcheck from the function of that name. A module may stand in
    # for itself in sys.modules, and the import system binds what stands
    # there: the function, so that velmora.selfcheck stays the function.
    sys.modules[__name__] = selfcheck  # type: ignore[assignment]
