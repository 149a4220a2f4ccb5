"""Small helpers shared by the Python tests."""

import os
import subprocess
import sys
import textwrap

from conftest import ROOT


def run_python(code, env_overrides=None, timeout=120):
    """Runs code in a fresh interpreter that imports from the build tree."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT / "build" / "python"), str(ROOT / "python")])
    for key, value in (env_overrides or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env, capture_output=True, text=True, timeout=timeout,
    )
