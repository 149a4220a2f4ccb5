# Environment for running the engine from the build tree (sourced by the
# run and test scripts).
QUARVEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PATH="$QUARVEX_ROOT/.venv/bin:$PATH"
export PYTHONPATH="$QUARVEX_ROOT/build/python:$QUARVEX_ROOT/python${PYTHONPATH:+:$PYTHONPATH}"
export EGL_PLATFORM="${EGL_PLATFORM:-surfaceless}"
