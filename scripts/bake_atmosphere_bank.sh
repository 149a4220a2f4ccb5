#!/usr/bin/env bash
# Regenerates the shipped atmosphere bank,
# src/render/atmosphere/data/precomputed_bank.bin, with the engine's own
# offline bake (a few minutes on all cores). Run it after any change to the
# atmosphere model or bake, then rebuild.
#
#   scripts/bake_atmosphere_bank.sh            bake and replace the bank
#   scripts/bake_atmosphere_bank.sh --check    bake and compare with the bank
#
# BUILD_DIR (default build) names a configured build tree; THREADS limits the
# worker threads (the result does not depend on it).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
bank=src/render/atmosphere/data/precomputed_bank.bin
threads=()
if [[ -n "${THREADS:-}" ]]; then threads=(--threads "$THREADS"); fi

cmake --build "$build_dir" --target quarvex_atmosphere_bank
tool="$build_dir/tools/quarvex_atmosphere_bank"
if [[ "${1:-}" == "--check" ]]; then
  exec "$tool" --check "$bank" "${threads[@]}"
fi
"$tool" --output "$bank.new" "${threads[@]}"
mv "$bank.new" "$bank"
echo "wrote $bank"
