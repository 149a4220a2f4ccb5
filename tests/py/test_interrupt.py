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

import numpy as np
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


# Every other kind of long call, each as a child: SETUP prepares (outside
# the call timed), LONG is the call that would run for minutes, SHORT the
# same call cut small (the module still works after the stop), OUTPUT a file
# the call would write, which must not be left behind. A call that reports
# progress is signalled once its first progress line shows its loop under
# way; the others (reads and writes, a few seconds long on one core) once
# the call has begun.
LONG_CALL = textwrap.dedent("""
    import logging, os, signal, sys, time
    import numpy as np
    import quarvex

    signal.signal(signal.SIGINT, signal.default_int_handler)
    logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="log %(name)s %(message)s")
    folder = sys.argv[1]
    exec(sys.argv[2])
    print("start", flush=True)
    try:
        exec(sys.argv[3])
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    else:
        print("finished", flush=True)
    exec(sys.argv[4])
    print("usable", flush=True)
""")

TERRAIN_SETUP = textwrap.dedent("""
    sys.path.insert(0, {examples!r})
    from terrain_view import neutral_environment, oblique_view
    renderer = quarvex.TerrainRenderer(quarvex.Session())
    view = quarvex.TerrainRenderParams(oblique_view((24, 16), 1.0, 0.4, shadows=False, sky=False))
    y, x = np.mgrid[0:24, 0:24].astype(np.float32) / 23.0
    heights = (0.2 + 0.2 * np.sin(6.0 * x) * np.cos(4.0 * y)).astype(np.float32)
    renderer.begin_offline_accumulation(quarvex.MaterialSet.terrain_default(), neutral_environment(folder), view,
                                        heights, jitter_sequence_samples=4)
""").format(examples=os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                  "examples"))

FUSED_REFERENCE = ("fused = dict(cam_origin=(0.0, 10.0, 0.0), cam_look_at=(0.0, 0.0, 0.0), cam_up=(0.0, 0.0, -1.0), "
                   "region=((-10.0, -1.0, -10.0), (10.0, 5.0, 10.0)), heights=np.zeros((9, 9), np.float32))")
INVERSE = textwrap.dedent("""
    gx, _ = np.meshgrid(np.arange(12, dtype=np.float32) - 5.5, np.arange(12, dtype=np.float32))
    ridge = (2.0 * np.exp(-(gx / 2.5) ** 2)).astype(np.float32)
    target = np.full((16, 16, 4), 128, np.uint8)
    cam = {"origin": (8.0, 8.0, 8.0), "look_at": (0.0, 0.0, 0.0), "fov_y": 40.0}
    def solve(iters):
        return quarvex.inverse_solve(target, ridge, 16, 16, cam, iters=iters, early_stop_patience=iters + 1,
                                     early_stop_tol=0.0, edge_term=False)
""")
# Reads and writes run on one core: long enough at a size whose memory a
# test can afford. Children of parallel tests take different cores.
ONE_CORE = "cores = sorted(os.sched_getaffinity(0)); os.sched_setaffinity(0, {cores[os.getpid() % len(cores)]})\n"
RASTER = ONE_CORE + textwrap.dedent("""
    samples = np.random.default_rng(1).random((8192, 8192), dtype=np.float32)
    # Deflate is the slower to write, LZW the slower to read.
    def write(path, rows=8192, compress="deflate", **options):
        quarvex.write_raster(path, samples[:rows], crs="EPSG:32633", transform=(1.0, 0.0, 0.0, 0.0, -1.0, 8192.0),
                             creation_options={"compress": compress}, **options)
""")
LAZ = ONE_CORE + textwrap.dedent("""
    import laspy
    header = laspy.LasHeader(point_format=3, version="1.2")
    header.scales, header.offsets = np.array([0.01] * 3), np.zeros(3)
    cloud = laspy.LasData(header)
    rng = np.random.default_rng(0)
    cloud.x, cloud.y, cloud.z = rng.random(4_000_000) * 1000, rng.random(4_000_000) * 1000, rng.random(4_000_000) * 100
    cloud.write(os.path.join(folder, "cloud.laz"))
    del cloud
""")

LONG_CALLS = {
    # The accumulation of an offline terrain render, frame by frame.
    "accumulation": (TERRAIN_SETUP, "renderer.accumulate_batch(1_000_000)",
                     "print(renderer.accumulate_batch(1).total_samples > 0)", "quarvex.terrain.frames", None),
    # The reference path tracer's frame loop.
    "reference_frames": (FUSED_REFERENCE, "quarvex.render_fused_reference(width=128, height=128, frames=4096, **fused)",
                         "quarvex.render_fused_reference(width=8, height=8, frames=2, **fused)",
                         "quarvex.path_tracing.fused_reference", None),
    # The inverse solve's iterations.
    "inverse_iterations": (INVERSE, "solve(1_000_000)", "assert solve(1)['iterations_run'] == 1",
                           "quarvex.path_tracing.inverse_solve", None),
    # A big GeoTIFF read.
    "raster_read": (RASTER + "write(os.path.join(folder, 'big.tif'), compress='lzw')", "quarvex.read_raster(os.path.join(folder, 'big.tif'))",
                    "write(os.path.join(folder, 'small.tif'), rows=8); quarvex.read_raster(os.path.join(folder, 'small.tif'))",
                    None, None),
    # A big GeoTIFF written, new and over an old file: neither the file nor
    # its working copy is left.
    "raster_write": (RASTER, "write(os.path.join(folder, 'out.tif'))", "write(os.path.join(folder, 'small.tif'), rows=8)",
                     None, "out.tif"),
    "raster_overwrite": (RASTER + "write(os.path.join(folder, 'out.tif'), rows=8)",
                         "write(os.path.join(folder, 'out.tif'), overwrite=True)",
                         "assert quarvex.read_raster(os.path.join(folder, 'out.tif'))['array'].shape[-1] == 8192",
                         None, "out.tif"),
    # A big raster reprojected, row run by row run.
    "raster_reprojection": (ONE_CORE + textwrap.dedent("""
        utm = os.path.join(folder, "utm.tif")
        def write_utm(size):
            quarvex.write_raster(utm, np.random.default_rng(1).random((size, size), dtype=np.float32), crs="EPSG:32633",
                                 transform=(10.0, 0.0, 500000.0, 0.0, -10.0, 4600000.0), overwrite=True)
        write_utm(4096)
    """), "quarvex.reproject_raster(utm, 'EPSG:4326', resampling='bilinear')",
        "write_utm(8); quarvex.reproject_raster(utm, 'EPSG:4326', resampling='bilinear')", None, None),
    # A whole LAZ file's points.
    "laz_read": (LAZ, "quarvex.read_laz_point_attributes(os.path.join(folder, 'cloud.laz'), 4_000_000)",
                 "assert quarvex.read_laz_point_attributes(os.path.join(folder, 'cloud.laz'), 5)['point_count'] == 4_000_000",
                 None, None),
}


@pytest.mark.parametrize("case", list(LONG_CALLS))
def test_sigint_stops_a_long_call_with_keyboard_interrupt(case, tmp_path):
    setup, long_call, short_call, progress_logger, output = LONG_CALLS[case]
    child, watchdog = start_child(LONG_CALL, str(tmp_path), setup, long_call, short_call)
    try:
        lines = []
        wanted = "start" if progress_logger is None else f"log {progress_logger} "
        for line in child.stdout:
            lines.append(line.rstrip())
            if line.startswith(wanted):
                break
        else:
            pytest.fail(f"the child ended before its call was under way: {lines} {child.stderr.read()}")
        if progress_logger is None:
            # The call has begun (its first step, opening the file, takes
            # milliseconds of its seconds).
            time.sleep(0.1)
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
    assert float(stopped[0].split()[1]) - sent < scaled_timeout(1.0)
    assert "usable" in lines
    if output is not None:
        # An interrupted write leaves the folder as it found it: no new
        # file, no working copy beside the old one (which the short call
        # read back whole).
        left = sorted(name for name in os.listdir(tmp_path) if name != "small.tif")
        assert left == ([output] if case == "raster_overwrite" else []), left


class InterruptedNumber:
    """A number whose conversions are interrupted: a Ctrl-C taken while
    Python code of the caller's runs inside an argument's conversion."""

    def __float__(self):
        raise KeyboardInterrupt("float")

    def __index__(self):
        raise KeyboardInterrupt("index")


class InterruptedSequence:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        raise KeyboardInterrupt("item")


@pytest.mark.parametrize("call", [
    # A bounds tuple's __float__: the tuple form is tried before GeoJSON.
    lambda q, tmp_path: q.estimate_local_utm((InterruptedNumber(), 0.0, 1.0, 1.0)),
    # An EPSG code's __index__: the number form is tried before text.
    lambda q, tmp_path: q.parse_crs(InterruptedNumber()),
    # A window field's __index__.
    lambda q, tmp_path: q.read_raster(write_small_raster(q, tmp_path),
                                      window={"row_off": InterruptedNumber(), "col_off": 0, "width": 1, "height": 1}),
    # Bin edges taken item by item.
    lambda q, tmp_path: q.classify_raster(np.zeros((4, 4), np.float32), bins=InterruptedSequence()),
], ids=["float_of_a_bounds_tuple", "index_of_an_epsg_code", "index_of_a_window_field", "items_of_bin_edges"])
def test_a_keyboard_interrupt_inside_an_argument_conversion_reaches_the_caller(call, tmp_path):
    import quarvex
    with pytest.raises(KeyboardInterrupt):
        call(quarvex, tmp_path)


def write_small_raster(q, folder):
    path = str(folder / "small.tif")
    q.write_raster(path, np.zeros((4, 4), np.float32), crs="EPSG:32633", transform=(1.0, 0.0, 0.0, 0.0, -1.0, 4.0))
    return path


# Long calls run without the interpreter lock: another Python thread keeps
# running while one is under way. Each call is sized to take a few tenths of
# a second or more; only the ticks well inside it count.
UNLOCKED_CALL = textwrap.dedent("""
    import os, sys, threading, time
    import numpy as np
    import quarvex

    folder = sys.argv[1]
    exec(sys.argv[2])
    ticks, stop = [], threading.Event()
    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)
    ticker = threading.Thread(target=tick)
    ticker.start()
    time.sleep(0.05)
    started = time.monotonic()
    exec(sys.argv[3])
    ended = time.monotonic()
    stop.set()
    ticker.join()
    margin = 0.2 * (ended - started)
    print("ticks", sum(started + margin < t < ended - margin for t in ticks), "seconds", ended - started)
""")

LAS_SETUP = textwrap.dedent("""
    import laspy
    header = laspy.LasHeader(point_format=3, version="1.2")
    header.scales, header.offsets = np.array([0.01] * 3), np.zeros(3)
    cloud = laspy.LasData(header)
    cloud.x = cloud.y = cloud.z = np.arange(2_000_000) * 0.01
    cloud.write(os.path.join(folder, "cloud.laz"))
""")
OBJ_SETUP = textwrap.dedent("""
    n = 800
    with open(os.path.join(folder, "grid.obj"), "w") as f:
        f.write("".join(f"v {i % n} {i // n} {i % 7}\\n" for i in range(n * n)))
        f.write("".join(f"f {i} {i + 1} {i + n + 1}\\n" for i in range(1, n * (n - 1))))
""")
UNLOCKED_CALLS = {
    "terrain_reference": ("dem = np.zeros((64, 64), np.float32); camera = {'origin': (0.0, 140.0, 260.0), "
                          "'look_at': (0.0, 20.0, 0.0), 'fov_y': 40.0}",
                          "quarvex.hybrid_render_terrain_reference(dem, 128, 96, camera, spacing=(2.0, 2.0), spp=1, "
                          "max_frames=40, min_frames=40, variance_threshold=1.0)"),
    "inverse_solve": (INVERSE, "solve(6)"),
    "accumulation": (TERRAIN_SETUP, "renderer.accumulate_batch(16)"),
    "laz_read": (LAS_SETUP, "quarvex.read_laz_point_attributes(os.path.join(folder, 'cloud.laz'), 2_000_000)"),
    "obj_read": (OBJ_SETUP, "quarvex.io_import_obj_py(os.path.join(folder, 'grid.obj'))"),
}


@pytest.mark.parametrize("case", list(UNLOCKED_CALLS))
def test_a_long_call_lets_other_python_threads_run(case, tmp_path):
    setup, call = UNLOCKED_CALLS[case]
    done = subprocess.run([sys.executable, "-c", UNLOCKED_CALL, str(tmp_path), setup, call], env=child_env(),
                          capture_output=True, text=True, timeout=scaled_timeout(180))
    assert done.returncode == 0, done.stderr[-2000:]
    # A call that holds the lock lets the thread in once or twice at most
    # (where it calls back into Python), one that releases it hundreds of
    # times.
    words = done.stdout.split()
    assert words[0] == "ticks" and int(words[1]) > 10, done.stdout
