"""Ctrl-C during long renders: a child process starts a render (or a loop of
renders) that would run for minutes, the test sends SIGINT once it is under
way, and the child must see KeyboardInterrupt soon after, the module still
usable."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest
from helpers import child_env
from timeouts import scaled_timeout

CHILD = textwrap.dedent("""
    import logging, signal, sys, time
    import numpy as np
    import quarvex

    # A process started with SIGINT ignored (a background job of a shell, a
    # test worker) keeps it ignored; a user's interpreter takes Ctrl-C.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="log %(name)s %(message)s")
    kind, width, height, spp = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    y, x = np.mgrid[-1:1:96j, -1:1:96j]
    dem = (60.0 * np.exp(-4 * (x**2 + y**2))).astype(np.float32)
    camera = {"origin": (0.0, 140.0, 260.0), "look_at": (0.0, 20.0, 0.0), "fov_y": 40.0}
    f32 = np.float32
    splats = quarvex.GaussianSplatCloud.from_arrays(
        positions=np.array([(0.0, 1.5, 0.0), (0.5, 1.2, 0.3)], f32), scales=np.full((2, 3), 0.3, f32),
        rotations=np.tile(f32([1, 0, 0, 0]), (2, 1)), opacities=np.ones(2, f32), sh0=np.zeros((2, 3), f32))

    def render(width, height, long):
        if kind == "terrain_reference":
            # A threshold no estimate reaches: the loop runs to max_frames.
            frames = 1_000_000 if long else 2
            return quarvex.hybrid_render_terrain_reference(
                dem, width, height, camera, spacing=(2.0, 2.0), spp=spp, max_frames=frames, min_frames=frames,
                variance_threshold=1e-30 if long else 1.0)
        # Many small tiles: the fused render's tile loop.
        return quarvex.render_fused(cam_origin=(0.0, 6.0, 8.0), cam_look_at=(0.0, 0.0, 0.0), width=width,
                                    height=height, splats=splats, heights=np.zeros((16, 16), f32), spp=spp,
                                    frames=200 if long else 2, kappa=1000.0, tile_width=8, tile_height=8)

    print("start", flush=True)
    try:
        render(width, height, True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    else:
        print("finished", flush=True)
    print("usable", render(16, 10, False)["rgba"].shape, flush=True)
""")


def start_child(code, *args):
    """The child, and a timer that kills it if it has not ended within the
    limit: reading its output then ends instead of waiting on a child that
    hangs before it prints the line looked for."""
    child = subprocess.Popen([sys.executable, "-c", code, *args], env=child_env(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    watchdog = threading.Timer(scaled_timeout(180), child.kill)
    watchdog.daemon = True
    watchdog.start()
    return child, watchdog


@pytest.mark.parametrize("kind, width, height, spp", [
    ("terrain_reference", 256, 160, 1),   # many short frames
    ("terrain_reference", 512, 512, 2),   # the long path trace of a large picture: fewer, longer frames
    ("fused", 128, 128, 1),               # a tile loop
], ids=["frame_loop", "large_path_trace", "tile_loop"])
def test_sigint_stops_a_long_render_with_keyboard_interrupt(kind, width, height, spp):
    child, watchdog = start_child(CHILD, kind, str(width), str(height), str(spp))
    try:
        lines = []
        deadline = time.monotonic() + scaled_timeout(120)
        # The first progress line comes from inside the frame loop, a few
        # seconds into it.
        for line in child.stdout:
            lines.append(line.rstrip())
            if line.startswith("log quarvex.path_tracing") and " render: " in line:
                break
            assert time.monotonic() < deadline, lines
        else:
            pytest.fail(f"the child ended before its frame loop reported progress: {lines} {child.stderr.read()}")
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        rest, errors = child.communicate(timeout=scaled_timeout(60))
    finally:
        watchdog.cancel()
        if child.poll() is None:
            child.kill()
            child.wait()
    lines += rest.splitlines()
    assert child.returncode == 0, (lines, errors)
    stopped = [line for line in lines if line.startswith(("interrupted", "finished"))]
    assert stopped and stopped[0].startswith("interrupted"), lines
    assert float(stopped[0].split()[1]) - sent < scaled_timeout(1.0)
    assert "usable (10, 16, 4)" in lines


SCENE_LOOP = textwrap.dedent("""
    import signal, time
    import quarvex

    signal.signal(signal.SIGINT, signal.default_int_handler)
    scene = quarvex.Scene(1024, 1024)
    try:
        for i in range(100_000):
            scene.render_rgba()
            print("frame", i, flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    else:
        print("finished", flush=True)
    print("usable", scene.render_rgba().shape, flush=True)
""")


def test_sigint_stops_a_loop_of_scene_renders():
    # Each render runs Python code of the package on the module's behalf (the
    # degradation capture): a Ctrl-C taken there must reach the loop.
    child, watchdog = start_child(SCENE_LOOP)
    try:
        lines = []
        for line in child.stdout:
            lines.append(line.rstrip())
            if line.startswith("frame 2"):
                break
        else:
            pytest.fail(f"the child ended before its third render: {lines} {child.stderr.read()}")
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        rest, errors = child.communicate(timeout=scaled_timeout(60))
    finally:
        watchdog.cancel()
        if child.poll() is None:
            child.kill()
            child.wait()
    lines += rest.splitlines()
    assert child.returncode == 0, (lines[-5:], errors)
    stopped = [line for line in lines if line.startswith(("interrupted", "finished"))]
    assert stopped and stopped[0].startswith("interrupted"), lines[-5:]
    # At most the render under way when the signal came finishes first.
    assert float(stopped[0].split()[1]) - sent < scaled_timeout(2.0)
    assert "usable (1024, 1024, 4)" in lines
