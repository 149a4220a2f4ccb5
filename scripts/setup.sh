#!/usr/bin/env bash
# Sets up everything the engine needs on a Debian 12 machine, as root:
# Debian packages, the project's Python virtual environment with the pinned
# PyPI packages, and the native build. Safe to run again: each step only does
# what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

APT_PACKAGES=(
  g++ cmake ninja-build ccache mold pkg-config
  python3.11 python3.11-venv python3.11-dev
  libgtest-dev
  mesa-vulkan-drivers libvulkan1 libegl1 libegl-mesa0 libgles2 libgl1-mesa-dri
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libssl-dev nlohmann-json3-dev libopenexr-dev openexr
  libcurl4-openssl-dev
  libfreetype-dev libglu1-mesa-dev  # glyph outlines; the polygon tessellator of 3D text, extrusion and CityJSON
  fonts-dejavu-core  # the font of the 3D text tests
  gdal-bin python3-gdal  # writes the GeoTIFF fixtures of the tests (an independent writer)
  libtiff-tools geotiff-bin  # tiffdump and listgeo: independent readers of the GeoTIFFs the writer tests write
  python3-rasterio  # reference pixel and window arithmetic for the grid function tests (an independent implementation)
  proj-bin python3-pyproj  # reference coordinates for the projection tests (an independent implementation)
  proj-data  # PROJ's EGM96 grid (egm96_15.gtx): the reference of the geoid tests
  python3-erfa  # reference values for the astronomy tests (ERFA, the IAU's SOFA routines)
  python3-geographiclib  # reference geodesics for the geodesic solver's tests (GeographicLib's Python port)
  clang-16 libclang-rt-16-dev  # the fuzz build (libFuzzer and the sanitizers): scripts/fuzz.sh; clang parses the CPU libraries, the GPU layer and the viewer in every test run (scripts/clang_check.py)
  llvm-16  # llvm-symbolizer-16: names and source lines in the sanitizers' traces of scripts/fuzz.sh
  libsdl2-dev libx11-dev  # the viewer's window (src/viewer/window) and its size on the X connection
  xvfb xauth xdotool x11-apps  # the viewer window tests: a virtual X server, input and resizes, window dumps
  libicu-dev  # full Unicode lower-casing of the viewer's typed command words (src/viewer/text_commands)
  libtinygltf-dev  # glTF meshes the viewer loads (src/mesh/import)
  libgeos-dev  # the independent polygon booleans the boolean fuzz report checks the exact overlay against, and buffer_geometry's planar buffer
  python3-meshio  # an independent reader of the OBJ and STL files the mesh writers write (system interpreter)
  libllvm19  # the LLVM variant of Mitsuba 3, the path-traced reference's independent renderer (tests and bench only)
  libmpfr-dev  # the 256-bit oracle of the certified interval arithmetic's tests (test binaries only)
  unicode-data  # BidiTest.txt and BidiCharacterTest.txt, the conformance cases of the bidi resolution's tests
  fonts-freefont-ttf fonts-lohit-deva fonts-arphic-uming fonts-noto-core  # Latin, Devanagari, Han, Hebrew and Arabic faces the shaping comparison with HarfBuzz reads
  python3-shapely  # reference areas for the exact overlay's tests and validity verdicts for is_valid's (the same library from Python)
  libcairo2-dev  # builds pycairo (requirements.lock), the anti-aliased peer of bench/vector_coverage_bench.py (bench only)
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[setup] installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

VENV="$ROOT/.venv"
PY=/usr/bin/python3.11
if [ ! -x "$VENV/bin/python" ]; then
  echo "[setup] creating the virtual environment in .venv"
  "$PY" -m venv "$VENV"
fi
stamp="$VENV/.requirements.sha256"
want=$(sha256sum requirements.lock | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "[setup] installing pinned Python packages"
  "$VENV/bin/python" -m pip install -q --upgrade --no-deps -r requirements.lock
  echo "$want" > "$stamp"
fi

BUILD="$ROOT/build"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  /usr/bin/cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DPython_EXECUTABLE="$VENV/bin/python" >/dev/null
fi
echo "[setup] building"
/usr/bin/cmake --build "$BUILD" -j"$(nproc)"

# The backports lavapipe for the bindless terrain program tests; never fails
# the setup: without it those tests skip.
bash "$ROOT/scripts/backports_lavapipe.sh"
