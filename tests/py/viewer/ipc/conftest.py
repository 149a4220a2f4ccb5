import os

import pytest

from ipc_clients import Harness, Viewer, harness_available


@pytest.fixture
def start_harness(tmp_path):
    """Starts harness processes (state dict, extra arguments) and stops them after the test."""
    if not harness_available():
        pytest.skip("the IPC server harness is built with the native tests only")
    started = []

    def start(state=None, args=()):
        harness = Harness(tmp_path, state, args)
        started.append(harness)
        if harness.port is None:
            harness.stop()
            pytest.fail("harness did not start: " + harness.stderr())
        return harness

    yield start
    for harness in started:
        harness.stop()


@pytest.fixture
def start_viewer(tmp_path):
    """Starts real viewers in IPC mode (a 64 x 48 window, a free port, extra
    command-line arguments, environment variables set only once the viewer
    is up) on the X display of the test run, the one
    scripts/test.sh starts, or a private one when none is set; closes them
    after the test."""
    from xserver import VirtualDisplay, tools_missing

    display = None
    env = dict(os.environ)
    if not env.get("DISPLAY"):
        if tools_missing():
            pytest.skip("needs an X display or Xvfb")
        display = VirtualDisplay()
        env = display.env()
    else:
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("EGL_PLATFORM", None)
    started = []

    def start(args=(), ready=True, late_env=None):
        viewer = Viewer(tmp_path, env, ["--ipc-port", "0", "--size", "64x48", *args], late_env)
        started.append(viewer)
        if ready and viewer.port is None:
            viewer.stop()
            pytest.fail(f"viewer did not start (exit code {viewer.process.poll()}):\n"
                        + "\n".join(viewer.lines) + "\n" + viewer.stderr())
        return viewer

    yield start
    for viewer in started:
        viewer.stop()
    if display is not None:
        display.close()
