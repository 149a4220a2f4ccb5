"""Ctrl-C during long renders: a child process starts a render (or a loop of
renders) that would run for minutes, the test sends SIGINT once it is under
way, and the child must see KeyboardInterrupt soon after, the module still
usable."""

import os
import signal
import subprocess
import sys
import textwrap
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
    width, height, spp = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    y, x = np.mgrid[-1:1:96j, -1:1:96j]
    dem = (60.0 * np.exp(-4 * (x**2 + y**2))).astype(np.float32)
    camera = {"origin": (0.0, 140.0, 260.0), "look_at": (0.0, 20.0, 0.0), "fov_y": 40.0}
    print("start", flush=True)
    try:
        # A threshold no estimate reaches: the loop runs to max_frames.
        quarvex.hybrid_render_terrain_reference(dem, width, height, camera, spacing=(2.0, 2.0), spp=spp,
                                                max_frames=1_000_000, min_frames=1_000_000,
                                                variance_threshold=1e-30)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    else:
        print("finished", flush=True)
    small = quarvex.hybrid_render_terrain_reference(dem, 16, 10, camera, spacing=(2.0, 2.0), max_frames=2,
                                                    min_frames=2, variance_threshold=1.0)
    print("usable", small["rgba"].shape, flush=True)
""")


@pytest.mark.parametrize("width, height, spp", [
    (256, 160, 1),   # many short frames
    (512, 512, 2),   # the long path trace of a large picture: fewer, longer frames
], ids=["frame_loop", "large_path_trace"])
def test_sigint_stops_a_long_render_with_keyboard_interrupt(width, height, spp):
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(width), str(height), str(spp)],
                             env=child_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = []
        deadline = time.monotonic() + scaled_timeout(120)
        # The first progress line comes from inside the frame loop, a few
        # seconds into it.
        for line in child.stdout:
            lines.append(line.rstrip())
            if line.startswith("log quarvex") and "terrain reference render" in line:
                break
            assert time.monotonic() < deadline, lines
        else:
            pytest.fail(f"the child ended before its frame loop reported progress: {lines} {child.stderr.read()}")
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        rest, errors = child.communicate(timeout=scaled_timeout(60))
    finally:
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
    child = subprocess.Popen([sys.executable, "-c", SCENE_LOOP], env=child_env(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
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
