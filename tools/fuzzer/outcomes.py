"""What a case may end with: the exceptions the library may answer with, the
user's own exceptions that must arrive unchanged, and the limits of a case.
"""

from support import sanitized

import _Velmora as vm

la, ode, optim = vm.linalg, vm.ode, vm.optim


ALLOWED = (TypeError, ValueError, IndexError, RuntimeError, MemoryError, OverflowError)
CALL_BUDGET = 300  # calls of one generated callable within one case
CASE_TIMEOUT = 60.0  # seconds; a case running longer is a hang


# ASan's operator new aborts on a request it cannot satisfy instead of throwing
# std::bad_alloc, so under ASan only sizes that are rejected before any
# allocation are generated. Elsewhere the address space is capped (below) so
# that an impossible size fails fast with MemoryError; where the cap does not
# hold (qemu-user does not apply it to the program it emulates), such a size
# would run until memory is exhausted, and the same sizes as under ASan are
# generated.
SANITIZED = sanitized()
ALLOCATIONS_FAIL_FAST = not SANITIZED  # set by cap_address_space() when the driver runs


class FuzzError(Exception):
    """Raised by generated code: the user's own exception."""


class FuzzAbort(BaseException):
    """A user exception that is not an Exception."""


class Budget(FuzzError):
    """A generated callable has been called too often in one case."""


class Violation(Exception):
    """A library object found broken, or changed when it should not be."""


# ---------------------------------------------------------------------------
# Exceptions raised by generated code are recorded, so that the driver can tell
# the user's own exception (allowed, must arrive unchanged) from one the library
# made up.

USER_RAISED = []
CALLBACK_RAISES = []  # raised on purpose by a generated callable, in order


def user_code(fn):
    def wrapped(*args, **kwargs):
        try:
            return fn(*args, **kwargs)
        except BaseException as exc:
            USER_RAISED.append(exc)
            raise

    return wrapped


def raise_own(exc, callback=False):
    if callback:
        CALLBACK_RAISES.append(exc)
    raise exc
