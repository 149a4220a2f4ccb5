"""Terrain render benchmark: a 1024 x 1024 synthetic DEM to a 1920 x 1080 PNG.

Times, in one run: the first render (settings to PNG on disk, with the device
and the renderer already up), a repeat of the same render restored from the
pass cache, and the same DEM through the peer toolkit (VTK, offscreen under
Xvfb). Not part of the tests.

    python bench/terrain_render_bench.py [--size 1024] [--out DIR] [--no-peer]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

import quarvex  # noqa: E402
from terrain_view import as_heightmap, neutral_environment, oblique_view  # noqa: E402

PEER = os.path.join(HERE, "..", "..", "shared", "peers", "vtk_terrain.py")


def synthetic_dem(n):
    """The peer's DEM: ridges of sines and one broad hill, on a unit square."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    return np.sin(x * 12) * np.cos(y * 9) * 0.08 + np.exp(-((x - .5) ** 2 + (y - .5) ** 2) * 8) * 0.3


def timed(fn):
    start = time.perf_counter()
    value = fn()
    return value, time.perf_counter() - start


def run_peer(n, out_dir):
    if not os.path.exists(PEER):
        return None, "peer script not found"
    command = ["xvfb-run", "-a", "/usr/bin/python3", PEER, str(n), os.path.join(out_dir, "peer.png")]
    (result, wall) = timed(lambda: subprocess.run(command, capture_output=True, text=True))
    if result.returncode != 0:
        return None, result.stderr.strip().splitlines()[-1:] or ["peer failed"]
    found = re.search(r"total=([0-9.]+)s", result.stdout)
    return (float(found.group(1)) if found else wall), result.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--out", default=None)
    parser.add_argument("--no-peer", action="store_true")
    args = parser.parse_args()
    out_dir = args.out or tempfile.mkdtemp(prefix="quarvex-bench-")
    os.makedirs(out_dir, exist_ok=True)
    cache_dir = os.path.join(out_dir, "pass-cache")

    heights = synthetic_dem(args.size)
    relief = float(heights.max() - heights.min())
    heights = as_heightmap(heights - heights.min())
    renderer = quarvex.TerrainRenderer(quarvex.Session())
    materials = quarvex.MaterialSet.terrain_default()
    environment = neutral_environment(out_dir)
    params = quarvex.TerrainRenderParams(oblique_view((1920, 1080), 1.0, relief))

    def render(name):
        frame = renderer.render_terrain_pbr_pom(materials, environment, params, heights, cache=cache_dir)
        frame.save(os.path.join(out_dir, name))
        return renderer.last_dizuvizuz_cache_report

    first_report, first = timed(lambda: render("first.png"))
    repeat_report, repeat = timed(lambda: render("repeat.png"))
    print(f"quarvex first render  {first:7.3f} s  (cache misses: {len(first_report['misses'])})")
    print(f"quarvex cached repeat {repeat:7.3f} s  (cache hits: {len(repeat_report['hits'])})")
    if not args.no_peer:
        peer, detail = run_peer(args.size, out_dir)
        if peer is None:
            print(f"peer: not run ({detail})")
        else:
            print(f"peer (VTK) render     {peer:7.3f} s  [{detail}]")
            print(f"first / peer   = {first / peer:.3f}  (target <= 0.5)")
    print(f"repeat / first = {repeat / first:.3f}  (target <= 0.1)")
    print(f"images in {out_dir}")


if __name__ == "__main__":
    main()
