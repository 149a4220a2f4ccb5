"""Rasterising a tessellation: quarvex's rasterize_vectors beside
gdal.RasterizeLayer (python3-gdal) and rasterio.features.rasterize, in one
process on the same features and grid, alternated pairs, one core.

The features are Voronoi cells (scipy, computed by the project's venv
Python, which carries it) of random sites, clipped to the grid's square, each
burnt with its own integer attribute into an int32 grid, with the centre
rule and with all_touched. The sweep varies the feature count (10 to 10^5),
the vertices per cell (each edge split into k pieces) and the coverage (every
cell, or only every n-th, so that part of the grid stays empty). Each side
is timed in a fresh process of its own on the same core, the three taking
turns in every repeat (each process burns once unmeasured, then keeps the
best of --inner burns), so no side inherits another's heap or caches. Each
row prints the three wall times of every repeat, the median ratios
quarvex/GDAL and quarvex/rasterio of the repeats, and how many cells differ
from GDAL's.

Run by hand with /usr/bin/python3 (it needs osgeo and rasterio) and the
build's module on the path, never in CI; the process pins itself to one
core (taskset), and the timings are only as quiet as the machine.

    PYTHONPATH=build/python /usr/bin/python3 bench/rasterize_tessellation_bench.py [--repeat 3]
        [--inner 3] [--size 4000] [--counts 10,100,1000,2000,10000,100000] [--splits 1,4] [--every 1,3]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import rasterio.features
import rasterio.transform

import _quarvex as q
import rasterize_peers

VENV_PYTHON = Path(__file__).resolve().parents[1] / ".venv" / "bin" / "python"

# Written to a file and run by the venv's Python: the clipped Voronoi cells
# of `count` random sites in the unit square, as rings.
VORONOI = r"""
import json, sys
import numpy as np
from scipy.spatial import Voronoi
count, seed = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(seed)
sites = rng.uniform(0.0, 1.0, (count, 2))
# The sites mirrored in the four sides: every cell of a site inside is then
# bounded by the square itself.
mirrored = np.vstack([sites, [-1, 1] * sites, [1, -1] * sites, [2, 0] + [-1, 1] * sites, [0, 2] + [1, -1] * sites])
vor = Voronoi(mirrored)
cells = []
for i in range(count):
    region = vor.regions[vor.point_region[i]]
    ring = np.clip(vor.vertices[region], 0.0, 1.0).tolist()
    ring.append(ring[0])
    cells.append(ring)
json.dump(cells, sys.stdout)
"""


def pin_to_one_core():
    """Re-runs this process under taskset on one core, once."""
    if os.environ.get("QVX_BENCH_PINNED") == "1" or shutil.which("taskset") is None:
        return
    core = min(os.sched_getaffinity(0))
    os.environ["QVX_BENCH_PINNED"] = "1"
    os.execvp("taskset", ["taskset", "-c", str(core), sys.executable, *sys.argv])


def voronoi_cells(count, seed=7):
    done = subprocess.run([str(VENV_PYTHON), "-c", VORONOI, str(count), str(seed)], capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def split_edges(ring, pieces):
    if pieces == 1:
        return ring
    out = []
    for (x0, y0), (x1, y1) in zip(ring, ring[1:]):
        for k in range(pieces):
            t = k / pieces
            out.append([x0 + (x1 - x0) * t, y0 + (y1 - y0) * t])
    out.append(ring[-1])
    return out


def features_of(cells, size, pieces, every):
    # The unit square onto x 0..size, y 0..size of a grid of unit pixels.
    features = []
    for i, ring in enumerate(cells):
        if i % every:
            continue
        scaled = [[x * size, y * size] for x, y in split_edges(ring, pieces)]
        features.append({"type": "Feature", "properties": {"v": i + 1},
                         "geometry": {"type": "Polygon", "coordinates": [scaled]}})
    return features


def run_quarvex(features, size, all_touched):
    start = time.perf_counter()
    target = {"width": size, "height": size, "transform": (1.0, 0.0, 0.0, 0.0, -1.0, float(size)),
              "crs_authority": {"name": "EPSG", "code": "32633"}}
    source = {"type": "FeatureCollection", "features": features,
              "crs": {"type": "name", "properties": {"name": "EPSG:32633"}}}
    out = q.rasterize_vectors(source, target, attribute="v", fill=0, dtype="int32", all_touched=all_touched)
    return time.perf_counter() - start, np.asarray(out["array"]).reshape(size, size)


def run_gdal(features, size, all_touched):
    return rasterize_peers.run_gdal(features, size, size, (1.0, 0.0, 0.0, 0.0, -1.0, float(size)), all_touched)


def run_rasterio(features, size, all_touched):
    start = time.perf_counter()
    shapes = ((f["geometry"], f["properties"]["v"]) for f in features)
    array = rasterio.features.rasterize(shapes, out_shape=(size, size), fill=0, dtype="int32",
                                        transform=rasterio.transform.Affine(1.0, 0.0, 0.0, 0.0, -1.0, float(size)),
                                        all_touched=all_touched)
    return time.perf_counter() - start, array


RUNNERS = {"quarvex": run_quarvex, "gdal": run_gdal, "rasterio": run_rasterio}


def time_one_side(args):
    """The child's part: the best of --inner burns of one side, after one
    unmeasured burn, printed as a number of seconds."""
    with open(args.cells_file) as cells_file:
        cells = json.load(cells_file)
    features = features_of(cells, args.size, args.one_split, args.one_every)
    run = RUNNERS[args.side]
    run(features, args.size, args.one_all_touched)
    print(min(run(features, args.size, args.one_all_touched)[0] for _ in range(args.inner)))


def time_in_fresh_process(args, side, cells_file, pieces, every, all_touched):
    command = [sys.executable, __file__, "--side", side, "--cells-file", cells_file, "--size", str(args.size),
               "--inner", str(args.inner), "--one-split", str(pieces), "--one-every", str(every)]
    if all_touched:
        command.append("--one-all-touched")
    done = subprocess.run(command, capture_output=True, text=True, check=True)
    return float(done.stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--inner", type=int, default=3)
    parser.add_argument("--size", type=int, default=4000)
    parser.add_argument("--counts", default="10,100,1000,2000,10000,100000")
    parser.add_argument("--splits", default="1,4")
    parser.add_argument("--every", default="1,3")
    # One side's timing, in the fresh process the sweep starts for it.
    parser.add_argument("--side", choices=sorted(RUNNERS))
    parser.add_argument("--cells-file")
    parser.add_argument("--one-split", type=int)
    parser.add_argument("--one-every", type=int)
    parser.add_argument("--one-all-touched", action="store_true")
    args = parser.parse_args()
    if args.side:
        time_one_side(args)
        return
    pin_to_one_core()
    print(f"one core: {sorted(os.sched_getaffinity(0))}, grid {args.size} x {args.size} int32")
    worst = None
    with tempfile.TemporaryDirectory() as scratch:
        for count in map(int, args.counts.split(",")):
            cells = voronoi_cells(count)
            cells_file = os.path.join(scratch, f"cells_{count}.json")
            with open(cells_file, "w") as out:
                json.dump(cells, out)
            for pieces in map(int, args.splits.split(",")):
                for every in map(int, args.every.split(",")):
                    features = features_of(cells, args.size, pieces, every)
                    vertices = sum(len(f["geometry"]["coordinates"][0]) for f in features)
                    for all_touched in (False, True):
                        _, ours = run_quarvex(features, args.size, all_touched)
                        _, theirs = run_gdal(features, args.size, all_touched)
                        differing = int(np.count_nonzero(ours != theirs))
                        label = (f"{len(features)} cells, {vertices} vertices, coverage 1/{every}, "
                                 f"all_touched={all_touched}")
                        to_gdal, to_rasterio = [], []
                        for _ in range(args.repeat):
                            tq, tg, tr = (time_in_fresh_process(args, side, cells_file, pieces, every, all_touched)
                                          for side in ("quarvex", "gdal", "rasterio"))
                            to_gdal.append(tq / tg)
                            to_rasterio.append(tq / tr)
                            print(f"  {label}: quarvex {tq:.3f} s  gdal {tg:.3f} s  rasterio {tr:.3f} s", flush=True)
                        row = (statistics.median(to_gdal), statistics.median(to_rasterio))
                        print(f"== {label}: quarvex/gdal {row[0]:.2f}, quarvex/rasterio {row[1]:.2f}, "
                              f"{differing} cells differ from GDAL's", flush=True)
                        if worst is None or max(row) > max(worst[1]):
                            worst = (label, row)
    print(f"worst row: {worst[0]}: quarvex/gdal {worst[1][0]:.2f}, quarvex/rasterio {worst[1][1]:.2f}")


if __name__ == "__main__":
    main()
