"""Writes the self-check's reference file, python/velmora/selfcheck_reference.txt.

Runs the self-check's battery (python/velmora/_selfcheck/), its large cases
included, in this process and in a child process per kernel path this
processor supports at 1, 2, 3 and 7 threads, refuses to write when any two
runs disagree, and writes the hashes in the battery's order. The file is never edited by hand.

Regenerate it only for an intended change of results: the same change moves
the C++ bit digest, so tests/digest/golden.txt is regenerated in the same
commit (docs/reproducibility.md). A new case added to the battery needs a new
reference line too.

    PYTHONPATH=build/dev python tools/selfcheck_reference.py         # write
    PYTHONPATH=build/dev python tools/selfcheck_reference.py --check  # compare only

Run it against the build of the commit it is for: a development build (as
above), or an install of the tree.
"""

import argparse
import sys
from pathlib import Path

from velmora import _selfcheck

THREADS = (1, 2, 3, 7)
DEFAULT_OUTPUT = Path(__file__).resolve().parents[1] / "python" / "velmora" / "selfcheck_reference.txt"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="compare with the file instead of writing it")
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT, help="the reference file")
    args = parser.parse_args()

    runs = _selfcheck.collect(threads=THREADS, large=True)
    failed = [run for run in runs if run.error]
    for run in failed:
        print(f"{run.isa} at {run.threads} threads: {run.error}", file=sys.stderr)
    if failed:
        return 1
    first = runs[0].hashes
    disagree = [(run, name) for run in runs[1:] for name in first if run.hashes.get(name) != first[name]]
    for run, name in disagree:
        print(f"{name}: {run.label} gives {run.hashes.get(name)}, {runs[0].label} {first[name]}", file=sys.stderr)
    if disagree:
        print("the runs disagree: no reference written (a bug, not a new reference)", file=sys.stderr)
        return 1

    text = _selfcheck.format_reference(first)
    print(f"{len(first)} cases agree across {len(runs)} runs: " + "; ".join(run.label for run in runs))
    if args.check:
        same = args.output.exists() and args.output.read_text(encoding="utf-8") == text
        print(f"{args.output}: {'up to date' if same else 'differs from the battery'}")
        return 0 if same else 1
    args.output.write_text(text, encoding="utf-8")
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
