"""Viewer mesh benchmark: an N x N grid mesh (1024 by default) of the peer's
synthetic DEM, lit by one sun and written as a 1920 x 1080 snapshot through
the viewer's offscreen core, beside the peer toolkit (VTK) drawing the same
DEM to a PNG of the same size, in one run.

Each side runs as a fresh process. The viewer side reports
  cold     the process start to the first PNG on disk;
  setup    imports, the viewer's construction and the mesh upload;
  first    the first snapshot frame: render, read back, PNG;
  warm     the same snapshot frame again;
and a per-pass profile of one window frame of the viewer, taken by
difference (each row adds one stage to the frame before it, every frame
read back so the GPU has finished):
  frame without mesh   composite and fallback picture only;
  + G-buffer pass      the mesh drawn into the G-buffer (material view);
  + lit pass           the lit compute and its composite (lit view);
  + snapshot           the same frame with a snapshot: a second composite,
                       read back and PNG.
The peer prints its own setup, render+png and total.

The viewer side needs the test build's offscreen binding (the build with
the tests); the peer needs Debian's python3-vtk9, python3-numpy, xvfb and
xauth and runs under /usr/bin/python3 inside xvfb-run. Run by hand, never in
CI; always exits 0.

    python bench/viewer_mesh_bench.py [--size 1024] [--out DIR] [--no-peer]
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER_SCRIPT = os.path.normpath(os.path.join(HERE, "..", "..", "shared", "peers", "vtk_terrain.py"))
PEER_PYTHON = "/usr/bin/python3"
RESULT_PREFIX = "BENCH-RESULT "
WIDTH, HEIGHT = 1920, 1080

# The peer's camera and light, in its Z-up world; the viewer's world is
# Y-up, so (x, y, z) there is (x, z, -y) here.
PEER_EYE = (0.5, -0.8, 0.9)
PEER_FOCUS = (0.5, 0.5, 0.05)
PEER_LIGHT_POSITION = (1.0, 1.0, 2.0)
PEER_LIGHT_FOCUS = (0.5, 0.5, 0.0)
PEER_FOV_Y_DEG = 30.0


def to_viewer(p):
    return (p[0], p[2], -p[1])


def grid_mesh(n):
    """The peer's height function on its grid, as positions, normals and a
    counter-clockwise (seen from above) triangle list."""
    import numpy as np

    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    h = (np.sin(x * 12) * np.cos(y * 9) * 0.08 + np.exp(-((x - .5) ** 2 + (y - .5) ** 2) * 8) * 0.3).astype(np.float32)
    positions = np.stack([x, h, -y], axis=-1).reshape(-1, 3)
    gx, gy = np.gradient(h, 1.0 / n)
    normals = np.stack([-gx, np.ones_like(h), gy], axis=-1)
    normals /= np.linalg.norm(normals, axis=-1, keepdims=True)
    i = np.arange(n * n, dtype=np.uint32).reshape(n, n)
    a, b, c, d = i[:-1, :-1], i[:-1, 1:], i[1:, :-1], i[1:, 1:]
    # Rows grow toward -z here: (a, b, d) and (a, d, c) face +y.
    indices = np.stack([a, b, d, a, d, c], axis=-1).reshape(-1)
    return positions, normals.reshape(-1, 3).astype(np.float32), indices


def sun_angles():
    d = [PEER_LIGHT_POSITION[k] - PEER_LIGHT_FOCUS[k] for k in range(3)]
    x, y, z = to_viewer(d)
    length = math.sqrt(x * x + y * y + z * z)
    elevation = math.degrees(math.asin(y / length))
    azimuth = math.degrees(math.atan2(x, z)) % 360.0
    return azimuth, elevation


def child(n, out_dir):
    start = time.perf_counter()
    import numpy as np  # noqa: F401
    import _quarvex

    positions, normals, indices = grid_mesh(n)
    viewer = _quarvex._viewer_offscreen_for_test(WIDTH, HEIGHT, formats=["Bgra8Unorm"], fov_deg=PEER_FOV_Y_DEG)
    t_upload = time.perf_counter()
    viewer.upload_mesh(positions, indices, normals=normals)
    upload = time.perf_counter() - t_upload
    viewer.set_look_at(to_viewer(PEER_EYE), to_viewer(PEER_FOCUS))
    viewer.viz_mode = 4
    viewer.set_lighting(brdf=0, use_ibl=False)
    viewer.apply_manual_sun(*sun_angles())
    setup = time.perf_counter() - start

    def snapshot(name):
        path = os.path.join(out_dir, name)
        t = time.perf_counter()
        viewer.request_snapshot(path)
        viewer.render()
        assert os.path.exists(path), path
        return time.perf_counter() - t

    first = snapshot("viewer_first.png")
    cold = time.perf_counter() - start
    warm = snapshot("viewer_warm.png")

    def frame(repeats=3):
        best = math.inf
        for _ in range(repeats):
            t = time.perf_counter()
            viewer.render()
            viewer.presented_rgba()
            best = min(best, time.perf_counter() - t)
        return best

    viewer.viz_mode = 0
    with_mesh = frame()
    viewer.viz_mode = 4
    lit = frame()
    snap = min(snapshot("viewer_profile.png") for _ in range(2))
    viewer.close()
    bare_viewer = _quarvex._viewer_offscreen_for_test(WIDTH, HEIGHT, formats=["Bgra8Unorm"], fov_deg=PEER_FOV_Y_DEG)
    viewer = bare_viewer
    bare = frame()
    bare_viewer.close()
    print(RESULT_PREFIX + json.dumps(dict(
        cold=cold, setup=setup, upload=upload, first=first, warm=warm,
        profile={"frame without mesh": bare, "+ G-buffer pass": with_mesh - bare, "+ lit pass": lit - with_mesh,
                 "+ snapshot": snap - lit, "lit frame": lit, "lit frame with snapshot": snap})), flush=True)


def run_viewer(n, out_dir):
    start = time.perf_counter()
    proc = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", "--size", str(n), "--out", out_dir],
                          capture_output=True, text=True)
    wall = time.perf_counter() - start
    for line in proc.stdout.splitlines():
        if line.startswith(RESULT_PREFIX):
            result = json.loads(line[len(RESULT_PREFIX):])
            result["process"] = wall
            return result
    print(proc.stdout[-2000:], proc.stderr[-2000:], file=sys.stderr)
    return None


def run_peer(n, out_dir):
    if not (os.path.exists(PEER_SCRIPT) and shutil.which("xvfb-run") and os.path.exists(PEER_PYTHON)):
        return None
    out = os.path.join(out_dir, "peer.png")
    start = time.perf_counter()
    proc = subprocess.run(["xvfb-run", "-a", PEER_PYTHON, PEER_SCRIPT, str(n), out], capture_output=True, text=True)
    wall = time.perf_counter() - start
    for line in proc.stdout.splitlines():
        if line.startswith("vtk "):
            fields = dict(part.split("=") for part in line.split()[1:])
            return dict(setup=float(fields["setup"].rstrip("s")), render_png=float(fields["render+png"].rstrip("s")),
                        total=float(fields["total"].rstrip("s")), process=wall)
    print(proc.stdout[-2000:], proc.stderr[-2000:], file=sys.stderr)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--out", default=None)
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    out_dir = args.out or tempfile.mkdtemp(prefix="viewer_mesh_bench_")
    os.makedirs(out_dir, exist_ok=True)
    if args.child:
        child(args.size, out_dir)
        return 0
    viewer = run_viewer(args.size, out_dir)
    peer = None if args.no_peer else run_peer(args.size, out_dir)
    print(f"viewer mesh bench: {args.size} x {args.size} grid, {WIDTH} x {HEIGHT}, PNGs in {out_dir}")
    if viewer:
        print(f"  viewer  process {viewer['process']:.2f} s  cold {viewer['cold']:.2f} s  setup {viewer['setup']:.2f} s"
              f" (upload {viewer['upload']:.2f} s)  first {viewer['first']:.2f} s  warm {viewer['warm']:.2f} s")
        for name, seconds in viewer["profile"].items():
            print(f"    {name:<24} {seconds * 1000:8.1f} ms")
    if peer:
        print(f"  peer    process {peer['process']:.2f} s  total {peer['total']:.2f} s  setup {peer['setup']:.2f} s"
              f"  render+png {peer['render_png']:.2f} s")
    if viewer and peer:
        # The viewer's process also runs the profile after its first PNG,
        # so the processes' wall times are not compared.
        print(f"  ratio viewer / peer: first PNG {viewer['first'] / peer['render_png']:.2f} (render to PNG), "
              f"start to first PNG {viewer['cold'] / peer['total']:.2f} (viewer cold / peer total)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
