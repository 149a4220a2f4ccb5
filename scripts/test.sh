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
python -m pytest -q tests --junitxml=build/Testing/pytest-junit.xml -o junit_family=xunit1 || status=1
echo "(scripts/test-times.sh shows where this run spent its time)"
exit $status
