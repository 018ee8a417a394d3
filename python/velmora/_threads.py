"""The thread count of the core's parallel kernels, from Python."""

from __future__ import annotations

import operator

from velmora import _native

# The C interface takes an int; the core caps the count far below this.
_C_INT_MAX = 2**31 - 1


def get_num_threads() -> int:
    """The threads Velmora's parallel kernels may use, the calling thread included.

    By default the CPUs this process may run on (its affinity mask, capped by
    its cgroup's CPU quota), unless ``VELMORA_NUM_THREADS`` or, when that is
    unset, ``OMP_NUM_THREADS`` named a count when the library first needed it.
    The count never changes a result: every thread count gives the same bits.

    Returns
    -------
    int
        The current count, at least 1.
    """
    return _native.get_num_threads()


def set_num_threads(n: int | None) -> None:
    """Sets the threads Velmora's parallel kernels may use, for every later call.

    The setting is process-wide (every Python thread's calls use it) and takes
    effect at the next call. It never changes a result, only the speed of the
    large products, factorisations and inverses. ``threadpoolctl``'s
    ``threadpool_limits`` sets the same count.

    Parameters
    ----------
    n : int or None
        A positive count, the calling thread included (counts above 1024 are
        taken as 1024); or None to restore the default (see
        ``get_num_threads``).

    Raises
    ------
    TypeError
        If n is neither an integer (``bool`` excluded) nor None.
    ValueError
        If n is 0 or negative.

    Examples
    --------
    >>> import velmora as vm
    >>> vm.set_num_threads(1)
    >>> vm.get_num_threads()
    1
    >>> vm.set_num_threads(None)    # the default again
    """
    if n is None:
        _native.set_num_threads(0)
        return
    if isinstance(n, bool):
        raise TypeError("set_num_threads() takes an int or None, not bool")
    try:
        count = operator.index(n)
    except TypeError:
        raise TypeError(f"set_num_threads() takes an int or None, not {type(n).__name__}") from None
    if count < 1:
        raise ValueError(f"set_num_threads() needs a positive count (or None for the default), got {count}")
    _native.set_num_threads(min(count, _C_INT_MAX))
