#!/usr/bin/env bash
# Prints where the last test run (scripts/test.sh, or ctest and pytest run
# by hand) spent its time: the slowest native test binaries, test cases and
# pytest modules, and every test over a few seconds.
# Usage: scripts/test-times.sh [-n ROWS] [--over SECONDS] [BUILD_DIR]
# A report only: it exits 0 whatever it finds, even with no run to report.
cd "$(dirname "$0")/.." || exit 0
python=python3
[ -x .venv/bin/python ] && python=.venv/bin/python
"$python" scripts/test_times_report.py "$@" || echo "test-times: the report could not be made (see above)"
exit 0
