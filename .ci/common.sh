# shellcheck shell=bash
# Sourced by the CI scripts that build with CMake's presets (CMakePresets.json),
# from the repository's root: the tools the builds and the tests need, and the
# one reading of sanitizer reports.

# need_python_build_tools: what the extension's build and the test suite need,
# installed where missing, pybind11 as pyproject.toml's build requirements pin
# it; sets pybind11_dir.
need_python_build_tools() {
    if ! python -c "import numpy, pytest, hypothesis, scipy" 2>/dev/null; then
        python -m pip install -q numpy pytest hypothesis scipy
    fi
    if ! python -m pybind11 --cmakedir >/dev/null 2>&1; then
        python -m pip install -q "$(python -c 'import re; print(re.search(r"\"(pybind11[^\"]*)\"", open("pyproject.toml").read())[1])')"
    fi
    # shellcheck disable=SC2034  # read by the scripts that source this file
    pybind11_dir=$(python -m pybind11 --cmakedir)
    need_cmake
}

# need_cmake: CMake (with presets) and Ninja, installed where missing.
need_cmake() {
    command -v cmake >/dev/null || python -m pip install -q cmake
    command -v ninja >/dev/null || python -m pip install -q ninja
}

# build_jobs: the parallel jobs of a build, every core unless VELMORA_JOBS says.
build_jobs() { echo "${VELMORA_JOBS:-$(nproc)}"; }

# sanitizer_reports DIR PATTERN NAME: shows every report file in DIR (on
# stderr) and fails if one holds an error (a line matching the extended regular
# expression PATTERN); NAME says which sanitizer in the closing line.
sanitizer_reports() {
    local dir=$1 pattern=$2 name=$3 report failed=0
    for report in "$dir"/*; do
        [[ -e "$report" ]] || continue
        echo "---- $name output $(basename "$report")" >&2
        cat "$report" >&2
        if grep -qE "$pattern" "$report"; then failed=1; fi
    done
    if ((failed)); then
        echo "$name reported errors" >&2
        return 1
    fi
}
