"""Makes the build tree importable when pytest runs without scripts/env.sh."""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
for path in (ROOT / "python", ROOT / "build" / "python"):
    if str(path) not in sys.path:
        sys.path.insert(0, str(path))
os.environ.setdefault("EGL_PLATFORM", "surfaceless")
