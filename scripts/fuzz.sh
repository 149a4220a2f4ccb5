#!/usr/bin/env bash
# Runs every fuzz target (fuzz/targets/) for SECONDS each, starting from its
# seed corpus (fuzz/corpus/<target>/), and fails on any finding: a crash, a
# leak, a sanitizer report, a slow input, or an allocation over the bounds.
#
#   scripts/fuzz.sh [-j JOBS] [SECONDS]     (SECONDS defaults to FUZZ_SECONDS, else 60)
#
# Environment:
#   FUZZ_SECONDS    seconds a target when no SECONDS is given
#   FUZZ_JOBS       targets run at once (default 1; -j sets it)
#   FUZZ_TARGETS    a space-separated subset of the targets (default: all)
#   FUZZ_BUILD      the fuzz build folder (default build-fuzz)
#   FUZZ_BUILD_JOBS compile jobs of the fuzz build (default 2)
#   FUZZ_RSS_MB, FUZZ_MALLOC_MB, FUZZ_TIMEOUT_S
#                   the bounds (defaults 2048 MB resident, 512 MB in one
#                   allocation, 10 s for one input times the machine's
#                   load factor, tests/timeouts.py)
#
# The build (clang with libFuzzer, ASan and UBSan, only the CPU libraries
# the parsers live in) is configured on first use. New inputs a run finds
# go to FUZZ_BUILD/runs/<target>/corpus, never into the seed corpus; a
# finding is written next to it (crash-*, leak-*, oom-*, timeout-*) and
# its log is printed. Add a finding, once fixed, to fuzz/corpus/<target>/.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

JOBS=${FUZZ_JOBS:-1}
while getopts "j:" opt; do
  case $opt in
    j) JOBS=$OPTARG ;;
    *) echo "usage: $0 [-j JOBS] [SECONDS]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
SECONDS_EACH=${1:-${FUZZ_SECONDS:-60}}
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
RSS_MB=${FUZZ_RSS_MB:-2048}
MALLOC_MB=${FUZZ_MALLOC_MB:-512}
# The one-input limit is wall-clock time: on a busy machine it is stretched
# by the factor the tests' limits take (tests/timeouts.py), so that a
# machine-wide stall is not reported as a slow input.
if [ -n "${FUZZ_TIMEOUT_S:-}" ]; then
  TIMEOUT_S=$FUZZ_TIMEOUT_S
else
  factor=$("${PYTHON:-python3}" "$ROOT/tests/timeouts.py" --workers "$JOBS") || exit 1
  TIMEOUT_S=$("${PYTHON:-python3}" -c 'import math, sys; print(math.ceil(10 * float(sys.argv[1])))' "$factor")
fi

for tool in clang-16 clang++-16; do
  command -v "$tool" >/dev/null || { echo "[fuzz] $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  /usr/bin/cmake -S "$ROOT" -B "$BUILD" -G Ninja -DQUARVEX_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null || exit 1
fi
echo "[fuzz] building the targets"
/usr/bin/cmake --build "$BUILD" -j"${FUZZ_BUILD_JOBS:-2}" >"$BUILD/fuzz-build.log" 2>&1 || {
  cat "$BUILD/fuzz-build.log"; exit 1; }

read -r -a TARGETS <<<"${FUZZ_TARGETS:-$(tr '\n' ' ' <"$BUILD/fuzz/targets.txt")}"
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: its run folder, its log, its exit status in $RUNS/<t>/status.
run_target() {
  local target=$1 dir="$BUILD/runs/$1"
  rm -rf "$dir/corpus" "$dir"/crash-* "$dir"/leak-* "$dir"/oom-* "$dir"/timeout-* "$dir"/slow-unit-*
  mkdir -p "$dir/corpus"
  # The seed folders the build lists (the target's corpus, and a source tree
  # for targets fed the engine's own texts).
  local seeds=("$ROOT/fuzz/corpus/$target")
  if [ -f "$BUILD/fuzz/seed_folders/$target.txt" ]; then mapfile -t seeds <"$BUILD/fuzz/seed_folders/$target.txt"; fi
  "$BUILD/fuzz/fuzz_$target" "$dir/corpus" "${seeds[@]}" \
    -max_total_time="$SECONDS_EACH" -rss_limit_mb="$RSS_MB" -malloc_limit_mb="$MALLOC_MB" \
    -timeout="$TIMEOUT_S" -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log.txt" 2>&1
  echo $? >"$dir/status"
}
export -f run_target
export BUILD ROOT SECONDS_EACH RSS_MB MALLOC_MB TIMEOUT_S

echo "[fuzz] ${#TARGETS[@]} targets, ${SECONDS_EACH} s each, $JOBS at once, at most ${TIMEOUT_S} s an input"
printf '%s\n' "${TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_target "$1"' _ {}

failed=()
printf '%-22s %8s %12s %8s %8s  %s\n' target result "exec/s" cov ft runs
for target in "${TARGETS[@]}"; do
  dir="$BUILD/runs/$target"
  code=$(cat "$dir/status" 2>/dev/null || echo missing)
  log="$dir/log.txt"
  # The last coverage line and the final statistics of the run.
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  speed=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  result=ok
  if [ "$code" != 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    result=FAILED
    failed+=("$target")
  fi
  printf '%-22s %8s %12s %8s %8s  %s\n' "$target" "$result" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${runs:-?}"
done
[ ${#failed[@]} -eq 0 ] && exit 0
for target in "${failed[@]}"; do
  log="$BUILD/runs/$target/log.txt"
  echo "== $target: $log"
  grep -vE '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED)' "$log" | tail -n 60
done
echo "[fuzz] findings above"
exit 1
