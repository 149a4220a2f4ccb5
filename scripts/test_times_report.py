"""Where the last test run spent its time: the stages of scripts/test.sh,
the slowest CTest tests (one per native test binary, plus the fresh-process
tests and the fuzz targets' seed replays), every test over a few seconds
(GoogleTest cases from CTest's log, pytest tests from its JUnit report, and
the CTest tests that are not GoogleTest binaries), the slowest test cases and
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
# "<stage> <seconds>" lines, one per stage of scripts/test.sh.
STAGE_TIMES = Path("Testing/stage-times.txt")

# A test above this many seconds is worth a look on a 2-core CI machine.
DEFAULT_OVER = 3.0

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

    def tests_without_cases(self) -> list[Timing]:
        """The CTest tests whose output named no GoogleTest case (a fuzz
        target's seed replay, a tool's run): their own time is the test's."""
        with_cases = {case.name.split(": ", 1)[0] for case in self.cases}
        return [t for t in self.tests if t.name not in with_cases]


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


def parse_stage_times(text: str) -> list[Timing]:
    """The stages of a scripts/test.sh run, in the order they ran; lines
    that are not "<name> <seconds>" are skipped."""
    stages = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) != 2:
            continue
        try:
            stages.append(Timing(parts[0], float(parts[1])))
        except ValueError:
            continue
    return stages


def over(timings: list[Timing], seconds: float) -> list[Timing]:
    """Every timing above `seconds`, slowest first."""
    return sorted((t for t in timings if t.seconds > seconds), key=lambda t: (-t.seconds, t.name))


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


def report(build: Path, count: int, out=sys.stdout, over_seconds: float = DEFAULT_OVER) -> None:
    try:
        stages = parse_stage_times((build / STAGE_TIMES).read_text(encoding="utf-8", errors="replace"))
    except OSError:
        stages = []  # a run by hand, not by scripts/test.sh
    if stages:
        print("== Stages of the last scripts/test.sh run (wall time)", file=out)
        for stage in stages:
            print(f"{stage.seconds:9.2f} s  {stage.name}", file=out)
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
    every = cases + (ctest.tests_without_cases() if ctest else [])
    if every:
        slow = over(every, over_seconds)
        print(f"== Every test over {over_seconds:g} s ({len(slow)} of {len(every)}, "
              f"{sum(t.seconds for t in slow):.1f} s in all)", file=out)
        for t in slow:
            print(f"{t.seconds:9.2f} s  {t.name}", file=out)
    if cases:
        _table("Slowest test cases (GoogleTest and pytest)", cases, count, out)
    if pytest and pytest.modules:
        total = sum(t.seconds for t in pytest.modules)
        _table(f"Slowest pytest modules ({len(pytest.modules)} modules, {total:.1f} s in all)",
               pytest.modules, count, out)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-n", "--count", type=int, default=10, help="rows per table (default 10)")
    parser.add_argument("--over", type=float, default=DEFAULT_OVER,
                        help=f"list every test slower than this many seconds (default {DEFAULT_OVER:g})")
    parser.add_argument("build", nargs="?", default="build", help="the build folder (default build)")
    args = parser.parse_args(argv)
    report(Path(args.build), max(args.count, 1), over_seconds=args.over)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
