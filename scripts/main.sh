#!/usr/bin/env bash
# Sets everything up (see setup.sh), then runs the engine's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/env.sh
build/tools/quarvex_selfcheck
