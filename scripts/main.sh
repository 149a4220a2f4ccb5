#!/usr/bin/env bash
# Sets everything up (see setup.sh), then runs the engine's main job: a real
# elevation model rendered to out/jacksboro_dem.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/env.sh
build/tools/quarvex_selfcheck
mkdir -p out
python examples/render_dem.py out/jacksboro_dem.png
