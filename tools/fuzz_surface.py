"""Fuzzer over the whole Python surface of _Velmora, meant to run as a child process.

Every case calls one constructor, method, operator, function or attribute of
the module with generated arguments: plausible values most of the time, and
otherwise wrong types and extreme values (negative and 2**64-sized integers,
NaN and infinities, huge sizes, strings, nested and ragged lists, arrays of odd
dtypes, shapes and strides, objects whose __float__, __index__ or __len__ lie
or raise, callables that raise, return the wrong type or size, write into their
arguments, hand back views into records or call back into Velmora). Options
records carry absurd values with small iteration limits, and every generated
callable stops with its own exception after a budget of calls, so no case can
run for long.

A case may end with a result, or with TypeError, ValueError, IndexError,
RuntimeError, MemoryError, OverflowError, or an exception raised by the
generated code itself (which must arrive unchanged); AttributeError only from
assigning or deleting attributes. After every case each library object involved
is checked to be whole, and objects the case had no business changing are
checked to be unchanged. Any other outcome is reported as a JSON line on
stdout, and the exit status is 1.

Before a case runs, its number and description are written to the log file, so
that when the process dies (a crash, a sanitizer abort, a kill after a hang)
the last line of the log names the case that killed it. A case is rebuilt from
(seed, number) alone, so it can be replayed on its own:

    python tools/fuzz_surface.py --seed 7 --cases 20000 --log fuzz.log
    python tools/fuzz_surface.py --seed 7 --only 1234 --verbose

tests/test_fuzz.py runs it in the test suite; it shares the tests' helpers
(tests/support.py).
"""

import argparse
import faulthandler
import json
import os
import sys
import traceback
import warnings

import numpy as np
from fuzzer import outcomes
from fuzzer.case import Case
from fuzzer.checks import LIBRARY_TYPES, check_whole, snapshot
from fuzzer.outcomes import ALLOWED, CALLBACK_RAISES, CASE_TIMEOUT, SANITIZED, USER_RAISED
from fuzzer.targets import TARGETS, WEIGHTS, uncovered

import _Velmora as vm

la, ode, optim = vm.linalg, vm.ode, vm.optim


def answered_elsewhere(case, outcome):
    """True when the exception is not the library's to answer for."""
    target, args = case.target, case.args
    if isinstance(outcome, AttributeError):
        if target.attribute or (target.self_class and args and not isinstance(args[0], target.self_class)):
            return True
    if target.operator:
        # Python and NumPy answer for operands that are not library objects, and
        # NumPy for a library object met inside one of its own loops.
        return not all(isinstance(a, LIBRARY_TYPES) for a in args) or any(
            isinstance(a, (np.ndarray, np.generic)) for a in args
        )
    return False


def run_case(seed, index, verbose=False):
    """Runs one case; returns None or a dict describing what went wrong."""
    USER_RAISED.clear()
    CALLBACK_RAISES.clear()
    case = Case(seed, index)
    target = case.rng.choices(TARGETS, WEIGHTS)[0]
    try:
        with warnings.catch_warnings(), np.errstate(all="ignore"):
            warnings.simplefilter("ignore")
            case.build(target)
    except Exception:
        return {
            "seed": seed,
            "case": index,
            "call": target.name,
            "problems": ["the driver could not build the case"],
            "traceback": traceback.format_exc()[-2000:],
        }
    if verbose:
        print(f"case {index}: {case.description}", flush=True)
    before = {}
    for obj in case.args + list(case.kwargs.values()) + case.library_objects():
        snap = snapshot(obj)
        if snap is not None:
            before[id(obj)] = (obj, snap)
    outcome, result = None, None
    with warnings.catch_warnings():
        warnings.simplefilter("error" if case.warnings_as_errors else "ignore")
        try:
            result = case.invoke()
        except BaseException as exc:  # every outcome is judged below
            outcome = exc
    problems = list(case.callback_problems)
    if outcome is not None:
        own = any(outcome is e for e in USER_RAISED)
        nested = any(cb.mode == "recurse" for cb in case.callbacks)
        if CALLBACK_RAISES and not nested and outcome is not CALLBACK_RAISES[0]:
            # the first exception a callback raises ends the algorithm and must arrive unchanged
            problems.append(f"a callback raised {CALLBACK_RAISES[0]!r} but the call raised {outcome!r}")
        elif not (own or isinstance(outcome, ALLOWED) or answered_elsewhere(case, outcome)):
            problems.append(f"disallowed exception {type(outcome).__name__}: {outcome}")
    else:
        case.keep(result)
        arguments = case.args + list(case.kwargs.values())
        if (
            isinstance(result, (vm.Vector, vm.Matrix))
            and any(result is a for a in arguments)
            and "__init__" not in target.name
        ):
            problems.append("the result is one of the arguments")
    try:
        for obj in case.library_objects():
            check_whole(obj)
        if not case.mutating:
            for obj, snap in list(before.values()) + case.view_snapshots:
                if snapshot(obj) != snap:
                    problems.append(f"{type(obj).__name__} changed by a call that had no business changing it")
    except BaseException as exc:
        problems.append(f"broken object: {type(exc).__name__}: {exc}")
    if not problems:
        return None
    detail = "".join(traceback.format_exception(outcome)) if isinstance(outcome, BaseException) else ""
    return {"seed": seed, "case": index, "call": case.description, "problems": problems, "traceback": detail[-2000:]}


def cap_address_space():
    """Makes an impossible allocation fail fast with MemoryError (not under ASan,
    whose shadow memory needs the whole address space). Returns whether it
    does: an allocation beyond the cap is tried once."""
    if SANITIZED:
        return False
    import resource

    with open("/proc/self/statm") as statm:
        size = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    limit = size + (1 << 30)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        beyond = bytearray(2 << 30)
    except MemoryError:
        return True
    del beyond
    return False


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--cases", type=int, default=1000)
    parser.add_argument("--start", type=int, default=0, help="number of the first case")
    parser.add_argument("--only", type=int, help="run this one case")
    parser.add_argument("--log", help="file that names each case before it runs")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--list-uncovered", action="store_true", help="public names no target calls")
    args = parser.parse_args(argv)

    if args.list_uncovered:
        missing = uncovered()
        print(json.dumps(missing))
        return 1 if missing else 0

    faulthandler.enable()
    outcomes.ALLOCATIONS_FAIL_FAST = cap_address_space()
    sys.setrecursionlimit(3000)
    indices = [args.only] if args.only is not None else range(args.start, args.start + args.cases)
    log = open(args.log, "a", buffering=1) if args.log else None
    failures = 0
    ran = 0
    for index in indices:
        if log:
            log.write(f"{args.seed} {index}\n")
        faulthandler.dump_traceback_later(CASE_TIMEOUT, exit=True)
        report = run_case(args.seed, index, verbose=args.verbose or args.only is not None)
        faulthandler.cancel_dump_traceback_later()
        ran += 1
        if report:
            failures += 1
            print(json.dumps(report), flush=True)
    if log:
        log.write("done\n")
        log.close()
    print(json.dumps({"summary": True, "seed": args.seed, "cases": ran, "failures": failures}), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
