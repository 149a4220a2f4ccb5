#!/usr/bin/env bash
# Sets everything up (see setup.sh), then runs every test: the native
# GoogleTest suites and the fuzz targets' seed corpora under CTest, and the
# Python suite under pytest. Each stage's wall time goes to
# build/Testing/stage-times.txt, which scripts/test-times.sh reports.
#
# FUZZ_SECONDS=N also runs the coverage-guided fuzzing (scripts/fuzz.sh: a
# second, instrumented clang build, then N seconds a target); the seeds
# themselves run under CTest either way.
set -uo pipefail
cd "$(dirname "$0")/.."

stage_log=build/Testing/stage-times.txt
run_started=$(date +%s)
stage_started=$run_started
# Records the stage that just ended.
stage_done() {
  local now
  now=$(date +%s)
  mkdir -p "$(dirname "$stage_log")"
  echo "$1 $((now - stage_started))" >>"$stage_log"
  stage_started=$now
}

mkdir -p build/Testing && : >"$stage_log"
bash scripts/setup.sh || exit 1
stage_done setup-and-build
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
cores=$(python -c 'import os; print(len(os.sched_getaffinity(0)))')
# Every wall-clock limit of the tests (a child process's, a reply's) is a
# base for a machine whose every core runs one thing, stretched by this
# factor (tests/timeouts.py): the machine's load now plus the workers this
# run adds, per core, with a margin on two cores. Measured once, so that every
# worker of the run holds the same limits; a factor already set is kept.
if [ -z "${QV_TEST_TIME_FACTOR:-}" ]; then
  QV_TEST_TIME_FACTOR=$(python tests/timeouts.py --workers "$cores") || exit 1
fi
export QV_TEST_TIME_FACTOR
echo "== wall-clock limits stretched $QV_TEST_TIME_FACTOR times (load $(cut -d' ' -f1-2 /proc/loadavg), $cores cores)"
# Every shader text the device accepts during the run is kept here (test
# builds only), for the front end's gate at the end.
export QUARVEX_SHADER_TEXT_DIR="$PWD/build/Testing/shader-texts"
rm -rf "$QUARVEX_SHADER_TEXT_DIR"
# GCC builds everything; clang 16 (the fuzz build's compiler) parses the
# engine's units too (the CPU libraries, the GPU layer, the renderers and
# the viewer), so that a construct only one of them accepts fails here
# rather than in the next fuzz run. Every unit of the build (the binding,
# test and fuzz units as well) takes more than twice as long on two cores:
# scripts/clang_check.py --kinds all parses them on demand.
echo "== the engine's units through clang 16 (syntax only)"
python scripts/clang_check.py -j "$cores" --kinds cpu,gpu build || status=1
stage_done clang-check
# The release configuration as a user installs it: pip install . into a fresh
# virtual environment (no test hooks, so every unit is compiled without
# them; most are compiler-cache hits of the build above), then the README's
# examples and the smoke tests against the installed package.
echo "== pip install . into a fresh environment, README examples and smoke tests against it"
bash scripts/install_check.sh || status=1
stage_done install-check
echo "== native tests and fuzz seeds (ctest)"
/usr/bin/ctest --test-dir build --output-on-failure -j"$cores" || status=1
stage_done ctest
echo "== python tests (pytest)"
# The JUnit report (with each test's file) is what scripts/test-times.sh
# reads, beside CTest's own log of the native run.
# The suite is spread over one worker process per core this process may run
# on (pytest-xdist): each worker builds its own devices and renderers, and
# the rendering tests then use the cores a single process leaves idle.
# Tests marked with a group (the terrain modules, each its own: see
# tests/py/terrain/conftest.py) run in one worker, every other test where a
# worker is free.
# Each worker is given 2.5 GiB of the machine's memory (one holds about
# 1 GiB most of the time, and up to 2 GiB where its devices, renderers and
# the viewers it starts meet one of the large-image or child-process memory
# tests; the rest is the headroom the machine keeps), so a machine with many
# cores and little memory runs fewer workers than cores rather than have
# some killed for memory (12 workers on 24 GiB left less than 3 GiB free).
memory_kib=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo)
by_memory=$((memory_kib / (2560 * 1024)))
[ "$by_memory" -lt 1 ] && by_memory=1
worker_count=$((cores < by_memory ? cores : by_memory))
workers=()
[ "$worker_count" -gt 1 ] && workers=(-n "$worker_count" --dist loadgroup)
# The README's examples ran against the installed package (install-check).
python -m pytest -q tests "${workers[@]}" --ignore=tests/py/shader_verification/test_registry_texts.py \
  --ignore=tests/py/test_readme_examples.py --junitxml=build/Testing/pytest-junit.xml -o junit_family=xunit1 || status=1
stage_done pytest
# The gate reads what the whole run recorded, so it runs after it, alone.
echo "== shader texts of the run through the WGSL front end"
python -m pytest -q tests/py/shader_verification/test_registry_texts.py -rs || status=1
stage_done shader-texts
if [ "${FUZZ_SECONDS:-0}" != 0 ]; then
  echo "== fuzz targets (${FUZZ_SECONDS} s each)"
  FUZZ_BUILD_JOBS="$cores" bash scripts/fuzz.sh -j "$cores" "$FUZZ_SECONDS" || status=1
  stage_done fuzz
fi
echo "total $(($(date +%s) - run_started))" >>"$stage_log"
echo "(scripts/test-times.sh shows where this run spent its time)"
exit $status
