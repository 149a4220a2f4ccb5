"""Makes the build tree importable when pytest runs without scripts/env.sh
(unless the tests are asked to use the installed package), and points the per-user cache folder at a private temporary one, so that the
caches the engine keeps by default (the IBL maps) never touch the real
user's folder, in this process or its children."""

import atexit
import os
import shutil
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# QUARVEX_TEST_INSTALLED=1 runs the tests against the package installed in
# the interpreter (scripts/install_check.sh): the build tree stays off the path.
if os.environ.get("QUARVEX_TEST_INSTALLED") != "1":
    for path in (ROOT / "python", ROOT / "build" / "python"):
        if str(path) not in sys.path:
            sys.path.insert(0, str(path))
os.environ.setdefault("EGL_PLATFORM", "surfaceless")

# Mesa keeps its shader cache under the same folder: it stays where it was.
_user_cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
os.environ.setdefault("MESA_SHADER_CACHE_DIR", _user_cache)
_test_cache = tempfile.mkdtemp(prefix="quarvex-test-user-cache-")
atexit.register(shutil.rmtree, _test_cache, True)
os.environ["XDG_CACHE_HOME"] = _test_cache


import logging  # noqa: E402

import pytest  # noqa: E402
from _pytest import logging as _pytest_logging  # noqa: E402


def _hold_logging_lock_while_catching_logs():
    """pytest's log capture walks logging's table of loggers without the lock
    that guards it, while the engine's log delivery thread may add a logger
    to that table (the first record of a target from a worker thread): the
    walk then fails the test with "dictionary changed size during
    iteration". Holding logging's lock over the walk keeps the table still."""
    catching = getattr(_pytest_logging, "catching_logs", None)
    enter = getattr(catching, "__enter__", None)
    lock = getattr(logging, "_lock", None)
    if enter is None or lock is None or getattr(enter, "_holds_logging_lock", False):
        return

    def locked_enter(self):
        with lock:
            return enter(self)

    locked_enter._holds_logging_lock = True
    catching.__enter__ = locked_enter


_hold_logging_lock_while_catching_logs()


@pytest.fixture
def picture_dir(tmp_path):
    """Where a test writes the frames it asserts on: the folder QV_TEST_PNG_DIR
    names, for a person to look at, or else the test's own temporary folder."""
    folder = os.environ.get("QV_TEST_PNG_DIR")
    if not folder:
        return tmp_path
    path = Path(folder)
    path.mkdir(parents=True, exist_ok=True)
    return path
