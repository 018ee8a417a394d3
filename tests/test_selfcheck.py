"""The self-check: its battery gives the shipped reference here, its report says
so, and it says "no" (exit status 1) when a result or the reference differs.

The normal suite runs the battery in this process and one child process; the
full check (every kernel path at 1 and 3 threads) is `python -m velmora.selfcheck`,
which .ci/package runs against the installed wheel.
"""

import collections
import hashlib
import io
import re
import struct
import subprocess
import sys

import pytest
from support import child_environment, sanitized

import velmora
from velmora import _selfcheck

VERDICT = "this machine reproduces the reference results: "


@pytest.fixture(scope="module")
def here():
    """The battery's hashes in this process, the large cases left out."""
    return _selfcheck.run_battery(large=False)


@pytest.fixture(scope="module")
def large_here():
    """The large cases' hashes in this process (seconds each under a sanitizer: the normal run has them)."""
    if sanitized():
        pytest.skip("the large cases take minutes under the sanitizers")
    hasher = _selfcheck.Hasher
    hashes = {}
    for case in _selfcheck.battery():
        if case.large:
            case.run(h := hasher())
            hashes[case.name] = h.hexdigest()
    return hashes


@pytest.fixture
def cached_run(here, monkeypatch):
    """selfcheck()'s run in this process takes the hashes computed once already."""
    monkeypatch.setattr(
        _selfcheck.runs, "_run_here", lambda large: _selfcheck.Run(None, None, "baseline", 1, dict(here))
    )


def run_cli(*args, **variables):
    return subprocess.run(
        [sys.executable, "-m", "velmora.selfcheck", *args],
        env=child_environment(**variables),
        capture_output=True,
        text=True,
    )


def tampered(tmp_path, change):
    """A copy of the shipped reference with change(lines) applied to its case lines."""
    header, cases = [], []
    for line in _selfcheck.REFERENCE.read_text(encoding="utf-8").splitlines(keepends=True):
        (header if line.startswith("#") else cases).append(line)
    path = tmp_path / "reference.txt"
    path.write_text("".join(header + change(cases)), encoding="utf-8")
    return path


def flip_last_digit(line):
    name, value = line.split()
    return f"{name} {value[:-1]}{'0' if value[-1] != '0' else '1'}\n"


# ---------------------------------------------------------------------- the reference


def test_the_battery_gives_the_shipped_reference_here(here, large_here):
    reference = _selfcheck.read_reference()
    assert here | large_here == reference
    assert large_here, "the battery has large cases"


def test_the_reference_file_is_the_generators_output(here, large_here):
    # tools/selfcheck_reference.py writes format_reference() of the battery's hashes,
    # in the battery's order: a hand-edited or stale file differs.
    every = {case.name: (here | large_here)[case.name] for case in _selfcheck.battery()}
    assert _selfcheck.REFERENCE.read_text(encoding="utf-8") == _selfcheck.format_reference(every)


def test_large_cases_run_only_when_asked_for(cached_run):
    # The cached run in this process has no large case: left out by default, a difference when asked for.
    default, large = io.StringIO(), io.StringIO()
    assert velmora.selfcheck(paths=[], file=default)
    assert not velmora.selfcheck(paths=[], large=True, file=large)
    names = [case.name for case in _selfcheck.battery() if case.large]
    assert f"({len(_selfcheck.battery(large=False))} cases)" in default.getvalue()
    assert f"({len(_selfcheck.battery())} cases)" in large.getvalue()
    for name in names:
        assert name not in default.getvalue()
        assert f"DIFFERS {name} on baseline, 1 thread (this process): None, reference" in large.getvalue()


def test_every_area_has_cases():
    areas = [case.area for case in _selfcheck.battery()]
    assert sorted(set(areas)) == sorted(_selfcheck.AREAS)
    assert len(set(case.name for case in _selfcheck.battery())) == len(areas)


def test_the_battery_calls_every_function_of_the_package(monkeypatch):
    # velmora.linalg's own functions, velmora.math's functions (not its
    # is-tests, which are the standard module's and NumPy's) and every method
    # of solve_ivp with each of its options: a function without a case here
    # would go unchecked on every kernel path and thread count.
    import importlib

    from velmora import linalg, math

    calls = collections.Counter()

    def counted(name, function):
        def wrapper(*args, **kwargs):
            calls[name] += 1
            return function(*args, **kwargs)

        return wrapper

    own_linalg = [n for n in linalg.__all__ if getattr(getattr(linalg, n), "__module__", "") == "velmora.linalg"]
    functions = [n for n in math.__all__ if callable(getattr(math, n)) and not n.startswith("is")]
    for module, names in ((linalg, own_linalg), (math, functions)):
        for name in names:
            monkeypatch.setattr(module, name, counted(f"{module.__name__}.{name}", getattr(module, name)))
    ode_area = importlib.import_module("velmora._selfcheck.areas.ode")
    solve_ivp = ode_area.solve_ivp

    def recording_solve_ivp(fun, t_span, y0, method="RK45", **options):
        calls[f"solve_ivp.{method}"] += 1
        for option in ("t_eval", "dense_output", "events", "jac"):
            if options.get(option) not in (None, False):
                calls[f"solve_ivp.{method}.{option}"] += 1
        return solve_ivp(fun, t_span, y0, method, **options)

    monkeypatch.setattr(ode_area, "solve_ivp", recording_solve_ivp)
    for case in _selfcheck.battery(large=False):
        case.run(_selfcheck.Hasher())

    expected = [f"velmora.linalg.{n}" for n in own_linalg] + [f"velmora.math.{n}" for n in functions]
    expected += [f"solve_ivp.{m}" for m in ("RK45", "DOP853", "Radau", "BDF")]
    expected += [f"solve_ivp.{m}.{o}" for m in ("Radau", "BDF") for o in ("t_eval", "dense_output", "events", "jac")]
    expected += [f"solve_ivp.{m}.{o}" for m in ("RK45", "DOP853") for o in ("t_eval", "dense_output", "events")]
    assert "velmora.linalg.cholesky" in expected and "velmora.math.pow" in expected
    assert [name for name in expected if calls[name] == 0] == []


# ---------------------------------------------------------------------- hashing


def test_doubles_hash_as_their_little_endian_bits():
    h = _selfcheck.Hasher()
    h.doubles([1.0, -0.0])
    expected = hashlib.blake2b(digest_size=8)
    expected.update(struct.pack("<Q", 2) + struct.pack("<dd", 1.0, -0.0))
    assert h.hexdigest() == expected.hexdigest()


@pytest.mark.parametrize(
    "a, b, alike",
    [
        (float("nan"), -float("nan"), True),
        (struct.unpack("<d", struct.pack("<Q", 0x7FF0000000000001))[0], float("nan"), True),
        (0.0, -0.0, False),
        (1.0, struct.unpack("<d", struct.pack("<Q", 0x3FF0000000000001))[0], False),
        (5e-324, 0.0, False),
    ],
    ids=["nan-signs", "nan-payloads", "signed-zeros", "last-bit", "subnormal"],
)
def test_every_nan_hashes_alike_and_every_other_bit_counts(a, b, alike):
    ha, hb = _selfcheck.Hasher(), _selfcheck.Hasher()
    ha.add(velmora.Vector([1.0, a]))
    hb.add(velmora.Vector([1.0, b]))
    assert (ha.hexdigest() == hb.hexdigest()) == alike


def test_an_error_is_recorded_by_its_type():
    h1, h2, h3 = _selfcheck.Hasher(), _selfcheck.Hasher(), _selfcheck.Hasher()
    h1.record(lambda: velmora.Vector(2) + velmora.Vector(3))
    h2.record(lambda: velmora.Vector(4) + velmora.Vector(5))
    h3.record(lambda: velmora.Vector(2)[7])
    assert h1.hexdigest() == h2.hexdigest() != h3.hexdigest()


def test_inputs_are_the_digests_splitmix64_draws():
    def splitmix64(seed, count):
        out = []
        for _ in range(count):
            seed = (seed + 0x9E3779B97F4A7C15) % 2**64
            z = seed
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) % 2**64
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) % 2**64
            out.append((z ^ (z >> 31)) >> 11)
        return out

    draws = _selfcheck.uniform(50, 2024).tolist()
    assert draws == [k * 2.0**-52 - 1.0 for k in splitmix64(2024, 50)]
    assert all(-1.0 <= x < 1.0 for x in draws)


# ---------------------------------------------------------------------- the report


def test_a_reduced_check_in_a_child_reports_a_full_match():
    proc = run_cli("--isa", "baseline", "--threads", "3")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    lines = proc.stdout.splitlines()
    assert lines[1].endswith("; child processes: baseline at 3 threads")
    areas = len(_selfcheck.AREAS)
    for area, line in zip(_selfcheck.AREAS, lines[2 : 2 + areas], strict=True):
        assert re.fullmatch(rf"{area}: +\d+ cases x 2 runs: all match", line)
    assert lines[2 + areas :] == [VERDICT + "yes"]


def test_a_tampered_reference_names_the_case_and_says_no(tmp_path):
    path = tampered(tmp_path, lambda cases: [flip_last_digit(c) if c.startswith("ode.rk4 ") else c for c in cases])
    out = io.StringIO()
    assert velmora.selfcheck(paths=[], reference=path, file=out) is False
    report = out.getvalue()
    ode_cases = sum(1 for case in _selfcheck.battery(large=False) if case.area == "ode")
    assert re.search(rf"^ode: +{ode_cases} cases x 1 run: 1 result differs$", report, re.M)
    assert re.search(
        r"^  DIFFERS ode\.rk4 on \w+, \d+ threads? \(this process\): [0-9a-f]{16}, reference", report, re.M
    )
    assert len(re.findall(r": all match$", report, re.M)) == len(_selfcheck.AREAS) - 1
    assert report.endswith(VERDICT + "no\n")

    proc = run_cli("--isa", "baseline", "--threads", "1", "--reference", str(path))
    assert proc.returncode == 1
    assert "  DIFFERS ode.rk4 on baseline, 1 thread (child):" in proc.stdout
    assert proc.stdout.endswith(VERDICT + "no\n")


@pytest.mark.parametrize(
    "change, line",
    [
        (lambda cases: cases[1:], "DIFFERS dense.vector.arithmetic: not in the reference"),
        (lambda cases: cases + ["dense.retired 0123456789abcdef\n"], "DIFFERS dense.retired: in the reference, not in"),
    ],
    ids=["missing-case", "extra-case"],
)
def test_a_reference_that_does_not_fit_the_battery_fails(cached_run, tmp_path, change, line):
    out = io.StringIO()
    assert not velmora.selfcheck(paths=[], reference=tampered(tmp_path, change), file=out)
    assert line in out.getvalue()


def test_a_run_that_fails_makes_the_verdict_no(cached_run, monkeypatch):
    def failing_child(isa, threads, large):
        return _selfcheck.Run(isa, threads, error="the child process failed: Segmentation fault")

    monkeypatch.setattr(_selfcheck.runs, "_run_child", failing_child)
    out = io.StringIO()
    assert not velmora.selfcheck(paths=["baseline"], threads=[3], file=out)
    assert "  FAILED baseline at 3 threads: the child process failed: Segmentation fault\n" in out.getvalue()
    assert out.getvalue().endswith(VERDICT + "no\n")


@pytest.mark.parametrize(
    "args, message",
    [
        (["--isa", "sse9"], "kernel path 'sse9' is not one this processor runs"),
        (["--threads", "0"], "thread counts must be positive ints"),
        (["--threads", "two"], "invalid literal"),
    ],
    ids=["unknown-path", "zero-threads", "not-a-number"],
)
def test_bad_options_exit_with_status_2(args, message):
    proc = run_cli(*args)
    assert proc.returncode == 2
    assert message in proc.stderr


def test_the_command_runs_without_warnings():
    proc = subprocess.run(
        [sys.executable, "-W", "error", "-m", "velmora.selfcheck", "--help"],
        env=child_environment(),
        capture_output=True,
        text=True,
    )
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout.startswith("usage: python -m velmora.selfcheck")


def test_importing_the_module_keeps_selfcheck_callable():
    # `import velmora.selfcheck` binds the submodule to velmora.selfcheck.
    code = (
        "import io, velmora, velmora.selfcheck\n"
        "out = io.StringIO()\n"
        "assert velmora.selfcheck(paths=[], file=out) is True, out.getvalue()\n"
        "print(out.getvalue().splitlines()[-1])"
    )
    proc = subprocess.run([sys.executable, "-c", code], env=child_environment(), capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "this machine reproduces the reference results: yes"
