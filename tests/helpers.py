"""Small helpers shared by the Python tests."""

import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

# The checkout's root, found from this file (a test folder's own conftest may
# shadow the top-level one on the import path).
ROOT = Path(__file__).resolve().parents[1]


def child_env():
    """The environment of a child interpreter that imports from the build tree."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT / "build" / "python"), str(ROOT / "python")])
    return env


def footprint(path):
    """Sizes lstat reports for the path and everything below it, links not followed."""
    st = os.lstat(path)
    total = st.st_size
    if os.path.isdir(path) and not os.path.islink(path):
        for name in os.listdir(path):
            total += footprint(os.path.join(path, name))
    return total


def run_python(code, env_overrides=None, timeout=120):
    """Runs code in a fresh interpreter that imports from the build tree."""
    env = child_env()
    for key, value in (env_overrides or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env, capture_output=True, text=True, timeout=timeout,
    )


def run_released_together(commands, timeout):
    """Starts a child interpreter for each command (a script, then its
    arguments) that prints "ready" and then waits for a line on its input;
    releases them all at once once every one is ready. Returns each child's
    (return code, output, error output); children still running at the
    timeout are killed."""
    procs = [subprocess.Popen([sys.executable, "-c", *command], env=child_env(), text=True, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) for command in commands]
    try:
        for p in procs:
            assert p.stdout.readline().strip() == "ready"
        for p in procs:
            p.stdin.write("go\n")
            p.stdin.flush()
        outputs = [p.communicate(timeout=timeout) for p in procs]
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.communicate()
    return [(p.returncode, out, err) for p, (out, err) in zip(procs, outputs)]



def keep_picture(image, name):
    """Saves `image` (anything with a save(path) method: a PIL image, an
    engine frame) as <QV_TEST_PNG_DIR>/<name> when that variable names a
    folder, for a person to look at; does nothing otherwise."""
    folder = os.environ.get("QV_TEST_PNG_DIR")
    if folder:
        Path(folder).mkdir(parents=True, exist_ok=True)
        image.save(str(Path(folder) / name))


# Runs `setup`, then caps the address space `headroom` bytes above what the
# process holds, then runs `call` and reports how it ended. The cap comes
# after the setup because opening a GPU device reserves gigabytes of address
# space on software rasterisers (about 2.9 GB on lavapipe, against 52 MB
# after importing the module): the setup opens what the call needs.
_CAPPED_CALL = """
import json, os, resource, sys, time
import _quarvex
namespace = {"_quarvex": _quarvex}
exec(sys.argv[1], namespace)
with open("/proc/self/statm") as f:
    held = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (held + int(sys.argv[3]), resource.RLIM_INFINITY))
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.monotonic()
try:
    exec(sys.argv[2], namespace)
    outcome = {"raised": None, "message": ""}
except Exception as error:
    outcome = {"raised": type(error).__name__, "message": str(error)}
outcome["seconds"] = time.monotonic() - start
outcome["rss_growth_kib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak
print(json.dumps(outcome))
"""


def run_capped(setup, call, headroom=256 << 20, timeout=60):
    """Runs `call` in a fresh interpreter after `setup` (both Python source,
    sharing one namespace with `_quarvex` in it) with the address space capped
    `headroom` bytes above what the setup left held. Returns a dict: the
    exception's type name ("raised", None when the call returned) and text
    ("message"), the call's "seconds" and the growth of the peak resident
    size in KiB ("rss_growth_kib"). A child that crashes or outlives
    `timeout` fails the test."""
    try:
        done = subprocess.run([sys.executable, "-c", _CAPPED_CALL, textwrap.dedent(setup), textwrap.dedent(call),
                               str(headroom)], env=child_env(), text=True, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the capped call did not finish within {timeout} s")
    assert done.returncode == 0, done.stderr[-4000:]
    return json.loads(done.stdout.strip().splitlines()[-1])
