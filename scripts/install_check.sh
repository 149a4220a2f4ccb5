#!/usr/bin/env bash
# The package as a user gets it: `pip install .` from this checkout into a
# fresh virtual environment (the release configuration: no native tests, no
# test hooks, so every unit is compiled once without them), then the README's
# examples and a smoke set of the Python tests run against the installed copy
# rather than the build tree.
#
# The wheel is configured in build-wheel/, beside build/ and at the same
# depth, and compiles with the same compiler against the same pybind11 and
# WebGPU headers as the main build (the same pinned versions, from .venv), so
# that every unit whose
# flags do not differ between the two configurations is a compiler-cache hit
# of the main build; only the units the test hooks change are compiled anew.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# What is checked is the installed package: the build tree that
# scripts/env.sh puts on PYTHONPATH (scripts/test.sh sources it before this
# stage) would be imported in its place.
unset PYTHONPATH
VENV="$ROOT/build/wheel-venv"
DEV_PY="$ROOT/.venv/bin/python"
PY=/usr/bin/python3.11

# The headers the main build used; their versions are the ones the wheel's
# build requirements pin.
pybind11_dir=$("$DEV_PY" -m pybind11 --cmakedir)
wgpu_dir=$("$DEV_PY" -c "import importlib.util, os; s = importlib.util.find_spec('wgpu'); print(os.path.join(s.submodule_search_locations[0], 'resources'))")
for pin in pybind11 wgpu; do
  want=$(grep -o "\"$pin==[^\"]*\"" pyproject.toml | head -n1 | tr -d '"')
  have="$pin==$("$DEV_PY" -c "import importlib.metadata as m; print(m.version('$pin'))")"
  if [ "$want" != "$have" ]; then
    echo "[install-check] .venv has $have but the wheel's build requires $want" >&2
    exit 1
  fi
done

# ccache keys a compile on the compiler's name as well as its binary: the
# wheel is compiled by the very names the main build's configuration found
# (a wheel build would otherwise take the interpreter's, x86_64-linux-gnu-g++).
cache_entry() { sed -n "s/^$1:[A-Z]*=//p" build/CMakeCache.txt; }
cc=$(cache_entry CMAKE_C_COMPILER)
cxx=$(cache_entry CMAKE_CXX_COMPILER)
if [ -z "$cc" ] || [ -z "$cxx" ]; then
  echo "[install-check] build/CMakeCache.txt names no compilers: run the main build first" >&2
  exit 1
fi
# The CMake that configured the main build configures the wheel too: the
# wheel build takes the first `cmake` on PATH, and another CMake version
# orders the compile flags differently (where -std=c++20 goes, say), which
# ccache keys on, so that every unit would miss. It is the only program put
# in front of PATH (a folder of its own holding it), so that nothing else
# the build finds changes.
cmake_command=$(cache_entry CMAKE_COMMAND)
if [ ! -x "$cmake_command" ]; then
  echo "[install-check] build/CMakeCache.txt names no CMake that runs ('$cmake_command'): run the main build first" >&2
  exit 1
fi
cmake_dir="$ROOT/build/wheel-cmake"
rm -rf "$cmake_dir"
mkdir -p "$cmake_dir"
ln -s "$cmake_command" "$cmake_dir/cmake"
# Likewise the options whose default the configuring machine sets (the
# compiler's late garbage collection follows the cores this process may run
# on): the wheel takes the main build's values.
machine_options=()
for option in QUARVEX_COMPILER_LATE_GC; do
  value=$(cache_entry "$option")
  if [ -n "$value" ]; then machine_options+=("--config-settings=cmake.define.$option=$value"); fi
done

rm -rf "$VENV" build-wheel
"$PY" -m venv "$VENV"
echo "[install-check] pip install . (release configuration, in build-wheel/, $("$cmake_command" --version | head -n1))"
PATH="$cmake_dir:$PATH" CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  "$VENV/bin/python" -m pip install -q . \
  --config-settings=build-dir=build-wheel \
  --config-settings=cmake.define.pybind11_DIR="$pybind11_dir" \
  --config-settings=cmake.define.QUARVEX_WGPU_RESOURCES_DIR="$wgpu_dir" \
  --config-settings=cmake.define.CMAKE_C_COMPILER="$cc" \
  --config-settings=cmake.define.CMAKE_CXX_COMPILER="$cxx" \
  "${machine_options[@]}"

echo "[install-check] built and installed in ${SECONDS} s"

# What the tests themselves need, at the versions the project pins.
test_pins=()
for name in pytest pytest-xdist pillow scipy; do
  test_pins+=("$(grep -i -m1 "^$name==" requirements.lock)")
done
"$VENV/bin/python" -m pip install -q "${test_pins[@]}"

# Run from outside the checkout first: the import must find the installed
# package, not python/ or build/python.
(cd /tmp && "$VENV/bin/python" -c "
import quarvex, _quarvex, sys
for module in (quarvex, _quarvex):
    assert module.__file__.startswith(sys.prefix), module.__file__
print('[install-check] installed', quarvex.engine_info())
")

# The README's examples and the smoke tests, importing the installed package
# (tests/conftest.py and tests/helpers.py leave the build tree off the path).
workers=()
cores=$("$VENV/bin/python" -c 'import os; print(len(os.sched_getaffinity(0)))')
[ "$cores" -gt 1 ] && workers=(-n "$cores")
echo "[install-check] test requirements installed at ${SECONDS} s"
QUARVEX_TEST_INSTALLED=1 "$VENV/bin/python" -m pytest -q -p no:cacheprovider "${workers[@]}" \
  tests/py/test_readme_examples.py tests/py/smoke tests/py/test_module.py
