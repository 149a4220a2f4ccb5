"""Where the last test run spent its time: the slowest CTest tests (one per
native test binary, plus the fresh-process tests), the slowest test cases
(GoogleTest cases from CTest's log, pytest tests from its JUnit report) and
the slowest pytest modules.

It reads what the runners wrote themselves: CTest's LastTest.log (every
test's full output, GoogleTest's "[       OK ] Suite.Case (12 ms)" lines
included, and its "Test time = 1.23 sec" line) and the JUnit XML that
scripts/test.sh asks pytest for. A missing or unreadable file is reported
and skipped: this is a report for developers, it fails nothing.

Only the standard library: it runs before anything else is installed.
"""
from __future__ import annotations

import argparse
import re
import sys
import xml.etree.ElementTree as ET
from collections import defaultdict
from dataclasses import dataclass, field
from pathlib import Path

# Relative to the build folder.
CTEST_LOG = Path("Testing/Temporary/LastTest.log")
PYTEST_JUNIT = Path("Testing/pytest-junit.xml")

# A discovered parameterised test's name ends in a comment with its
# parameter ("  # GetParam() = Vulkan"): not part of the name.
_CTEST_START = re.compile(r"^\d+/\d+ Testing: (?P<name>.+?)(?:\s+#.*)?\s*$")
_CTEST_TIME = re.compile(r"^Test time =\s*(?P<seconds>[0-9.]+) sec")
# GoogleTest's verdict lines carry the case's own time; a case that ran but
# failed or was skipped still cost what it cost.
_GTEST_CASE = re.compile(r"^\[\s*(?:OK|FAILED|SKIPPED)\s*\] (?P<name>\S+) \((?P<ms>\d+) ms\)\s*$")


@dataclass
class Timing:
    name: str
    seconds: float


@dataclass
class CtestRun:
    tests: list[Timing] = field(default_factory=list)
    cases: list[Timing] = field(default_factory=list)


@dataclass
class PytestRun:
    tests: list[Timing] = field(default_factory=list)
    modules: list[Timing] = field(default_factory=list)


def parse_ctest_log(text: str) -> CtestRun:
    """The tests of a LastTest.log and the GoogleTest cases each one ran,
    the cases named "<ctest test>: <Suite.Case>"."""
    run = CtestRun()
    current = None
    for line in text.splitlines():
        start = _CTEST_START.match(line)
        if start:
            current = start.group("name")
            continue
        if current is None:
            continue
        case = _GTEST_CASE.match(line)
        if case:
            run.cases.append(Timing(f"{current}: {case.group('name')}", int(case.group("ms")) / 1000.0))
            continue
        took = _CTEST_TIME.match(line)
        if took:
            run.tests.append(Timing(current, float(took.group("seconds"))))
            current = None
    return run


def _module_of(case: ET.Element) -> str:
    """The test's file: its `file` attribute (pytest's xunit1 report), else
    its dotted class name up to the last test module's name ("tests.py.x.test_y.TestZ"
    is tests/py/x/test_y.py)."""
    path = case.get("file")
    if path:
        return path
    parts = case.get("classname", "").split(".")
    modules = [i for i, part in enumerate(parts) if part.startswith("test_") or part.endswith("_test")]
    if not modules:
        return ".".join(parts) or "?"
    return "/".join(parts[: modules[-1] + 1]) + ".py"


def parse_pytest_junit(text: str) -> PytestRun:
    """The tests of a pytest JUnit report (setup, call and teardown each
    test's time, as pytest counts it) and their sums per module."""
    root = ET.fromstring(text)
    run = PytestRun()
    per_module: dict[str, float] = defaultdict(float)
    for case in root.iter("testcase"):
        try:
            seconds = float(case.get("time", "0"))
        except ValueError:
            seconds = 0.0
        module = _module_of(case)
        per_module[module] += seconds
        run.tests.append(Timing(f"{module}::{case.get('name', '?')}", seconds))
    run.modules = [Timing(name, seconds) for name, seconds in per_module.items()]
    return run


def slowest(timings: list[Timing], count: int) -> list[Timing]:
    return sorted(timings, key=lambda t: (-t.seconds, t.name))[:count]


def _table(title: str, timings: list[Timing], count: int, out) -> None:
    print(f"== {title}", file=out)
    for t in slowest(timings, count):
        print(f"{t.seconds:9.2f} s  {t.name}", file=out)


def _read(path: Path, what: str, out) -> str | None:
    try:
        return path.read_text(encoding="utf-8", errors="replace")
    except FileNotFoundError:
        print(f"No {what} in {path}: no last run to report.", file=out)
    except OSError as error:
        print(f"Cannot read {what} {path}: {error}", file=out)
    return None


def report(build: Path, count: int, out=sys.stdout) -> None:
    ctest = None
    text = _read(build / CTEST_LOG, "CTest log", out)
    if text is not None:
        ctest = parse_ctest_log(text)
        if not ctest.tests:
            print(f"The CTest log {build / CTEST_LOG} names no finished test.", file=out)
    pytest = None
    text = _read(build / PYTEST_JUNIT, "pytest report", out)
    if text is not None:
        try:
            pytest = parse_pytest_junit(text)
        except ET.ParseError as error:
            print(f"The pytest report {build / PYTEST_JUNIT} is not readable XML ({error}).", file=out)

    if ctest and ctest.tests:
        total = sum(t.seconds for t in ctest.tests)
        _table(f"Slowest CTest tests (native test binaries; {len(ctest.tests)} tests, {total:.1f} s in all)",
               ctest.tests, count, out)
    cases = (ctest.cases if ctest else []) + (pytest.tests if pytest else [])
    if cases:
        _table("Slowest test cases (GoogleTest and pytest)", cases, count, out)
    if pytest and pytest.modules:
        total = sum(t.seconds for t in pytest.modules)
        _table(f"Slowest pytest modules ({len(pytest.modules)} modules, {total:.1f} s in all)",
               pytest.modules, count, out)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-n", "--count", type=int, default=10, help="rows per table (default 10)")
    parser.add_argument("build", nargs="?", default="build", help="the build folder (default build)")
    args = parser.parse_args(argv)
    report(Path(args.build), max(args.count, 1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
