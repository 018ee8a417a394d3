"""Checks that the core's folders keep their layers (run by .ci/lint).

The core's layers, lowest first: platform (src/platform), numerics
(src/numerics), kernels (src/kernels), and the algorithms (src/*.cpp with
their <area>_internal.hpp headers, the folders of areas that outgrew one file,
src/<area>/ with a file per method, and the public headers include/velmora/*.hpp).
A file includes only from its own layer or below. Beside them:
include/velmora/ includes only itself (the public API exposes nothing
private), and bindings/ includes only its own headers and include/velmora/
(Python knows nothing of the core's insides). A header directly in src/ is
shared by an area with its siblings and is named <area>_internal.hpp. The
thread pool, platform/threads.hpp, is included only by the platform layer and
by the kernels' drivers, src/kernels/parallel.*: every split of work over the
threads lives there (the thread count itself is platform/thread_count.hpp).

    python tools/check_layers.py      # exit 1 with one line per broken rule
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LAYERS = ["platform", "numerics", "kernels", "algorithms"]
# Areas of the algorithms layer that may have a folder of their own, src/<area>/.
AREAS = ["dense", "linalg", "ode", "optim"]
# The pool, and the only files outside src/platform that may include it.
POOL = "platform/threads.hpp"
POOL_USERS = ["src/kernels/parallel.hpp", "src/kernels/parallel.cpp"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = ("*.cpp", "*.hpp")


def layer_of_file(path):
    """The layer of a file under src/, or None for a folder that is no layer."""
    parts = path.relative_to(ROOT / "src").parts
    if len(parts) == 1 or (len(parts) == 2 and parts[0] in AREAS):
        return "algorithms"
    return parts[0] if len(parts) == 2 and parts[0] in LAYERS[:-1] else None


def layer_of_include(name):
    """The layer a project include names, "generated" for a header CMake writes
    from cmake/<name>.in, or None when it names no header of the core."""
    first = name.split("/", 1)[0]
    if "/" in name and first in LAYERS[:-1]:
        return first if (ROOT / "src" / name).is_file() else None
    if "/" in name and first in AREAS:
        return "algorithms" if (ROOT / "src" / name).is_file() else None
    if first == "velmora" and "/" in name:
        return "algorithms" if (ROOT / "include" / name).is_file() else None
    if "/" not in name and (ROOT / "src" / name).is_file():
        return "algorithms"
    if "/" not in name and (ROOT / "cmake" / f"{name}.in").is_file():
        return "generated"
    return None


def is_project_include(bracket, name):
    """Quoted includes are the project's; an angle-bracket one only when it
    names a layer folder or the public API (<velmora/dense.hpp>)."""
    return bracket == '"' or name.split("/", 1)[0] in LAYERS[:-1] + ["velmora"]


def includes(path):
    """(line number, name) of each project include of a file."""
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if match and is_project_include(*match.groups()):
            yield number, match.group(2)


def files(folder):
    return sorted(p for pattern in SOURCES for p in (ROOT / folder).rglob(pattern))


def check_core():
    rank = {name: i for i, name in enumerate(LAYERS)}
    for path in files("src"):
        where = path.relative_to(ROOT)
        layer = layer_of_file(path)
        if layer is None:
            yield f"{where}: not in a layer folder (src/platform, src/numerics, src/kernels, or src/ and src/<area>/ for the algorithms)"
            continue
        if layer == "algorithms" and path.suffix == ".hpp" and path.parent == ROOT / "src":
            area = path.stem.removesuffix("_internal")
            if not path.stem.endswith("_internal") or not (ROOT / "src" / f"{area}.cpp").is_file():
                yield (
                    f"{where}: a private header directly in src/ is <area>_internal.hpp for an area "
                    "src/<area>.cpp; any other private header goes into a layer folder"
                )
        for number, name in includes(path):
            target = layer_of_include(name)
            if target is None:
                yield f'{where}:{number}: includes "{name}", which is no header of the core'
            elif target == "generated":
                if layer != "algorithms":
                    yield f'{where}:{number}: includes the generated "{name}" from the {layer} layer'
            elif rank[target] > rank[layer]:
                yield (
                    f'{where}:{number}: includes "{name}" ({target}) from the {layer} layer: a folder '
                    "includes only from its own layer or below (algorithms, kernels, numerics, platform)"
                )
            elif name == POOL and layer != "platform" and where.as_posix() not in POOL_USERS:
                yield (
                    f'{where}:{number}: includes the pool "{POOL}": only the kernels\' drivers '
                    "(src/kernels/parallel.*) split work over the threads; call one of their drivers (the thread count alone is platform/thread_count.hpp)"
                )


def check_beside(folder, allowed, rule):
    """Each project include of folder's files is one of its own files or passes allowed."""
    for path in files(folder):
        where = path.relative_to(ROOT)
        for number, name in includes(path):
            if not (path.parent / name).is_file() and not allowed(name):
                yield f'{where}:{number}: includes "{name}": {rule}'


def public_api(name):
    return name.startswith("velmora/") and (ROOT / "include" / name).is_file()


def main():
    problems = [
        *check_core(),
        *check_beside("include", public_api, "the public headers include only include/velmora/"),
        *check_beside("bindings", public_api, "the bindings include only their own headers and include/velmora/"),
    ]
    for problem in problems:
        print(f"layers: {problem}", file=sys.stderr)
    if problems:
        return 1
    print("layers: every include in src/, include/ and bindings/ keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
