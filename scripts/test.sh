#!/usr/bin/env bash
# Sets everything up (see setup.sh), then runs every test: the native
# GoogleTest suites under CTest and the Python suite under pytest.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
source scripts/env.sh

status=0
echo "== native tests (ctest)"
/usr/bin/ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
echo "== python tests (pytest)"
# The JUnit report (with each test's file) is what scripts/test-times.sh
# reads, beside CTest's own log of the native run.
# The suite is spread over one worker process per core this process may run
# on (pytest-xdist): each worker builds its own devices and renderers, and
# the rendering tests then use the cores a single process leaves idle.
cores=$(python -c 'import os; print(len(os.sched_getaffinity(0)))')
workers=()
[ "$cores" -gt 1 ] && workers=(-n "$cores")
python -m pytest -q tests "${workers[@]}" --junitxml=build/Testing/pytest-junit.xml -o junit_family=xunit1 || status=1
echo "== fuzz targets (a few seconds each)"
# Keeps every fuzz target building and its seed corpus passing; the long
# runs are scripts/fuzz.sh's own (see fuzz/README.md).
FUZZ_BUILD_JOBS="$cores" bash scripts/fuzz.sh -j "$cores" 3 || status=1
echo "(scripts/test-times.sh shows where this run spent its time)"
exit $status
