#!/usr/bin/env bash
# Sets everything up (see setup.sh), then runs every test: the native
# GoogleTest suites under CTest and the Python suite under pytest.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
source scripts/env.sh

status=0
# --- virtual X server for the run (viewer window tests) ---
# One Xvfb for the whole run, on the first free display number (-displayfd
# writes it once the server is ready), stopped when the script exits; tests
# that send input start their own.
if command -v Xvfb >/dev/null; then
  xvfb_number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$xvfb_number" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null; rm -f "$xvfb_number"' EXIT
  for _ in $(seq 100); do [ -s "$xvfb_number" ] && break; sleep 0.1; done
  [ -s "$xvfb_number" ] && export DISPLAY=":$(head -n1 "$xvfb_number")"
fi
# --- end of the virtual X server ---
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
