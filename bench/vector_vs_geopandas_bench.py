"""Dissolve, clip, vector reprojection and reading beside geopandas, one run.

A layer of N overlapping quadrilaterals with a group field (in EPSG:3857, or
in EPSG:4326 for reprojection) goes, as the same GeoJSON dict, through
quarvex's dissolve_vector / clip_vector / reproject_vector and through
geopandas (GeoDataFrame.from_features, then dissolve / clip / to_crs, then
back to GeoJSON with to_geo_dict), conversion included on both sides. The
two alternate (which goes first flips per task). read_vector reads the
same layer written as a GeoJSON file, and a file of --points points, beside
geopandas.read_file and json.load, each read in a fresh child process whose
peak resident growth is set against the file's size. Ratios are quarvex's time over geopandas' (below 1: faster).

The peers are benchmark-only (bench/requirements-peers.lock):
    python -m pip install --no-deps --target /tmp/qvx-peers -r bench/requirements-peers.lock
    PYTHONPATH=/tmp/qvx-peers:build/python:python python bench/vector_vs_geopandas_bench.py [--count 10000]
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time

import geopandas as gpd
import quarvex as q
from shapely.geometry import shape


def layer(count, seed, geographic=False):
    rng = random.Random(seed)
    side = int(count ** 0.5) + 1
    features = []
    for k in range(count):
        i, j = k % side, k // side
        x, y = i * 10.0 + rng.uniform(-2, 2), j * 10.0 + rng.uniform(-2, 2)
        w, h = rng.uniform(8, 14), rng.uniform(8, 14)
        ring = [[x, y], [x + w, y + rng.uniform(-1, 1)], [x + w, y + h], [x + rng.uniform(-1, 1), y + h], [x, y]]
        if geographic:
            ring = [[-10 + px * 20 / (side * 10), 40 + py * 10 / (side * 10)] for px, py in ring]
        features.append({"type": "Feature", "properties": {"g": k % 10, "n": k},
                         "geometry": {"type": "Polygon", "coordinates": [ring]}})
    crs = "EPSG:4326" if geographic else "EPSG:3857"
    return {"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": crs}}, "features": features}


def frame(fc):
    return gpd.GeoDataFrame.from_features(fc["features"], crs=fc["crs"]["properties"]["name"])


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def pair(ours, theirs, flip):
    if flip:
        peer = timed(theirs)
        mine = timed(ours)
    else:
        mine = timed(ours)
        peer = timed(theirs)
    return {"quarvex_s": round(mine, 3), "geopandas_s": round(peer, 3), "ratio": round(mine / peer, 2)}


# One read in a fresh interpreter: how far its peak resident size rose
# above what the process held just before the call (the peak restarted
# there through /proc/self/clear_refs, so neither the imports nor the
# parent's peak count), what it still holds after (the result alive), and
# the time. A process's ru_maxrss cannot tell this: the import's own peak
# is higher than a small read's.
READ_CHILD = """
import json, sys, time
def status_kib(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field))
path, reader = sys.argv[1], sys.argv[2]
if reader == "quarvex":
    import quarvex as q
    load = q.read_vector
elif reader == "geopandas":
    import geopandas as gpd
    load = gpd.read_file
else:
    def load(path):
        with open(path, encoding="utf-8") as file:
            return json.load(file)
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")
base = status_kib("VmRSS:")
start = time.perf_counter()
result = load(path)
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "peak_kib": status_kib("VmHWM:") - base, "after_kib": status_kib("VmRSS:") - base}))
"""


def read_in_child(path, reader):
    ran = subprocess.run([sys.executable, "-c", READ_CHILD, path, reader], capture_output=True, text=True, check=True)
    return json.loads(ran.stdout.strip().splitlines()[-1])


def read_row(path, repeats):
    """read_vector beside geopandas.read_file (and json.load, which builds the
    same dicts and lists as read_vector), alternated, each read in its own
    child; the best time and the peak of the last run of each."""
    size = os.path.getsize(path)
    runs = {"quarvex": [], "geopandas": [], "json": []}
    for k in range(repeats):
        order = ["quarvex", "geopandas", "json"] if k % 2 == 0 else ["json", "geopandas", "quarvex"]
        for reader in order:
            runs[reader].append(read_in_child(path, reader))
    row = {"file_mb": round(size / 1e6, 1)}
    for reader, measured in runs.items():
        row[reader + "_s"] = round(min(m["seconds"] for m in measured), 3)
        row[reader + "_peak_over_file"] = round(measured[-1]["peak_kib"] * 1024 / size, 2)
        row[reader + "_after_over_file"] = round(measured[-1]["after_kib"] * 1024 / size, 2)
    row["ratio"] = round(row["quarvex_s"] / row["geopandas_s"], 2)
    return row


def run_operations(report, fc, count):
    report["dissolve_by_group"] = pair(lambda: q.dissolve_vector(fc, by="g"),
                                       lambda: frame(fc).dissolve(by="g").to_geo_dict(), False)
    mask = {"type": "Polygon", "coordinates": [[[0, 0], [400, 30], [350, 500], [20, 420], [0, 0]]]}
    mask_shape = shape(mask)
    report["clip"] = pair(lambda: q.clip_vector(fc, mask, clip_crs="EPSG:3857"),
                          lambda: gpd.clip(frame(fc), mask_shape).to_geo_dict(), True)
    geo = layer(count, 2, geographic=True)
    report["reproject_to_3857"] = pair(lambda: q.reproject_vector(geo, "EPSG:3857"),
                                       lambda: frame(geo).to_crs("EPSG:3857").to_geo_dict(), False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--points", type=int, default=200000)
    parser.add_argument("--repeats", type=int, default=3, help="alternated reads of each file by each reader")
    parser.add_argument("--only-read", action="store_true", help="the read_vector rows alone")
    args = parser.parse_args()
    report = {"count": args.count}
    fc = layer(args.count, 1)
    if not args.only_read:
        run_operations(report, fc, args.count)
    with tempfile.TemporaryDirectory() as tmp:
        polygons = os.path.join(tmp, "polygons.geojson")
        with open(polygons, "w") as out:
            json.dump(fc, out)
        report["read_vector_polygons"] = read_row(polygons, args.repeats)
        path = os.path.join(tmp, "points.geojson")
        rng = random.Random(3)
        with open(path, "w") as out:
            json.dump({"type": "FeatureCollection", "features": [
                {"type": "Feature", "properties": {"id": k, "name": f"p{k}"},
                 "geometry": {"type": "Point", "coordinates": [rng.uniform(-180, 180), rng.uniform(-90, 90)]}}
                for k in range(args.points)]}, out)
        report["read_vector_points"] = read_row(path, args.repeats)
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
