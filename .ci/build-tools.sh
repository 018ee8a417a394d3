# shellcheck shell=bash
# Sourced by the CI scripts that build the extension themselves with CMake
# (.ci/generic, .ci/sanitize), from the repository's root: installs what that
# build and the test suite need where it is missing, pybind11 as
# pyproject.toml's build requirements pin it.
if ! python -c "import numpy, pytest, hypothesis, scipy" 2>/dev/null; then
    python -m pip install -q numpy pytest hypothesis scipy
fi
if ! python -m pybind11 --cmakedir >/dev/null 2>&1; then
    python -m pip install -q "$(python -c 'import re; print(re.search(r"\"(pybind11[^\"]*)\"", open("pyproject.toml").read())[1])')"
fi
command -v cmake >/dev/null || python -m pip install -q cmake
command -v ninja >/dev/null || python -m pip install -q ninja
