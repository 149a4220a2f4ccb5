"""Makes the build tree importable when pytest runs without scripts/env.sh,
and points the per-user cache folder at a private temporary one, so that the
caches the engine keeps by default (the IBL maps) never touch the real
user's folder, in this process or its children."""

import atexit
import os
import shutil
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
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


import pytest  # noqa: E402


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
