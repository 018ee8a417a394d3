"""show_config(): what this installation of Velmora is and which code it runs.

The facts of the build and the machine come from the core (its configuration
report, read now); the Python and NumPy facts from the interpreter. The report
is what a bug report or a reproducibility question needs first.
"""

from __future__ import annotations

import importlib.metadata
import os
import platform
import sys
from typing import Any, Literal, overload

import _Velmora
from velmora import _native

Report = dict[str, dict[str, Any]]


def _cpu_model() -> str | None:
    """The processor's name as the operating system gives it, where it does."""
    try:
        with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as cpuinfo:
            for line in cpuinfo:
                key, _, value = line.partition(":")
                if key.strip() in ("model name", "Processor", "cpu model", "uarch"):
                    return value.strip()
    except OSError:
        pass
    return platform.processor() or None


def _version_of(distribution: str) -> str | None:
    try:
        return importlib.metadata.version(distribution)
    except importlib.metadata.PackageNotFoundError:
        return None


def report() -> Report:
    """The configuration as sections of facts (see show_config).

    The core's facts come as its report gives them, already in sections and in
    the order they print (VELMORA_CONFIGURATION_FACTS in velmora/runtime.hpp
    is their one list); the package adds what only Python knows.
    """
    sections = _native.configuration()
    sections["velmora"].update(
        extension_module=_Velmora.__file__,
        package=os.path.dirname(os.path.abspath(__file__)),
    )
    sections["platform"].update(system=platform.platform(), cpu=_cpu_model())
    sections["python"] = {
        "version": platform.python_version(),
        "implementation": platform.python_implementation(),
        "executable": sys.executable,
    }
    sections["numpy"] = {"version": _version_of("numpy")}
    return sections


# How each value reads in the printed report where the plain value says too little.
_NOTES = {
    ("kernels", "paths_supported"): "the paths this processor runs",
    ("kernels", "VELMORA_ISA"): "caps the path; read once, at the first call",
    ("numerics", "pow"): "Velmora's own pow; its fma and portable copies give the same bits",
    ("threads", "num_threads"): "set_num_threads() or threadpoolctl change it; results never do",
    ("threads", "affinity_cpus"): "the CPUs in this process's affinity mask",
    ("threads", "cgroup_cpu_quota"): "CPUs of the cgroup's quota",
}


# How an unset or unknown fact reads.
_NONE = {
    ("kernels", "VELMORA_ISA"): "not set",
    ("threads", "cgroup_cpu_quota"): "none",
}


def _text(value: Any, none: str) -> str:
    if value is None:
        return none
    if isinstance(value, list):
        return ", ".join(str(v) for v in value) if value else "none"
    return str(value)


def format_report(sections: Report) -> str:
    """The report as readable text: one block per section, one line per fact."""
    width = max(len(key) for facts in sections.values() for key in facts)
    lines = []
    for section, facts in sections.items():
        lines.append(f"{section}:")
        for key, value in facts.items():
            note = _NOTES.get((section, key))
            line = f"  {key + ':':<{width + 1}} {_text(value, _NONE.get((section, key), 'unknown'))}"
            lines.append(f"{line}  ({note})" if note else line)
    return "\n".join(lines) + "\n"


@overload
def show_config(mode: Literal["stdout"] = "stdout") -> None: ...
@overload
def show_config(mode: Literal["dicts"]) -> Report: ...


def show_config(mode: Literal["stdout", "dicts"] = "stdout") -> Report | None:
    """Shows how this installation of Velmora was built and which code it runs here.

    The report names the version; the compiler and its flags; the kernel paths
    built into the extension, those this processor supports, the one in use and
    why (its CPU features and ``VELMORA_ISA``); where ``pow`` and the fused
    multiply-adds come from; the thread count and where its default comes from;
    the platform; and the Python and NumPy versions. Paste it into a bug report.
    None of these settings changes a result.

    Parameters
    ----------
    mode : {"stdout", "dicts"}
        "stdout" prints the report; "dicts" returns it instead, as a dict of
        sections (``"velmora"``, ``"build"``, ``"kernels"``, ``"numerics"``,
        ``"threads"``, ``"platform"``, ``"python"``, ``"numpy"``), each a dict
        of facts. A fact that is unknown or unset is None.

    Returns
    -------
    dict or None
        The report with mode="dicts", else None.

    Raises
    ------
    ValueError
        For any other mode.

    Examples
    --------
    >>> import velmora as vm
    >>> config = vm.show_config(mode="dicts")
    >>> config["velmora"]["version"] == vm.__version__
    True
    >>> config["kernels"]["path"] in config["kernels"]["paths_supported"]
    True
    """
    if mode not in ("stdout", "dicts"):
        raise ValueError(f'show_config() mode must be "stdout" or "dicts", not {mode!r}')
    sections = report()
    if mode == "dicts":
        return sections
    sys.stdout.write(format_report(sections))
    return None
