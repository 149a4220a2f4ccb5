"""Polygon rasterisation benchmark: quarvex's rasterize_vectors beside
python3-gdal's gdal.RasterizeLayer, in this process, on the same features and
grid, alternated pairs, both with the centre rule and with all_touched.

Two layers: "stars", 62 star polygons (some with holes, some multipolygons,
one cell-sized triangle, one sliver) burnt by attribute on a 4000 x 3200
north-up grid; "many", 20,000 small polygons (stars and squares) on the same
grid. Each pair prints both wall times (GDAL's includes building its
in-memory layer, as quarvex's includes reading the GeoJSON features); the
summary gives the median ratio (quarvex / GDAL). The cells are compared once
per case and the count of differing cells is printed. Run by hand with
/usr/bin/python3 (it needs osgeo) and the build's module on the path, never
in CI; the timings are only as quiet as the machine.

    PYTHONPATH=build/python /usr/bin/python3 bench/rasterize_bench.py [--repeat 5] [--layer stars|many|both]
"""

import argparse
import math
import statistics
import time

import numpy as np

import _quarvex as q
import rasterize_peers

WIDTH, HEIGHT = 4000, 3200
TRANSFORM = (0.25, 0.0, 1000.0, 0.0, -0.25, 2000.0)  # x 1000..2000, y 1200..2000


def star(cx, cy, outer, inner, points=7, phase=0.0):
    ring = []
    for k in range(2 * points):
        r = outer if k % 2 == 0 else inner
        a = phase + math.pi * k / points
        ring.append([cx + r * math.cos(a), cy + r * math.sin(a)])
    ring.append(ring[0])
    return ring


def stars_layer():
    rng = np.random.default_rng(3)
    features = []
    for i in range(62):
        cx, cy = rng.uniform(1050, 1950), rng.uniform(1250, 1950)
        outer = rng.uniform(20, 120)
        shell = star(cx, cy, outer, outer * rng.uniform(0.3, 0.7), int(rng.integers(5, 12)), rng.uniform(0, 1))
        if i % 5 == 0:
            hole = star(cx, cy, outer * 0.2, outer * 0.1, 5)[::-1]
            geometry = {"type": "Polygon", "coordinates": [shell, hole]}
        elif i % 7 == 0:
            other = star(cx + outer * 1.5, cy, outer * 0.4, outer * 0.2, 6)
            geometry = {"type": "MultiPolygon", "coordinates": [[shell], [other]]}
        else:
            geometry = {"type": "Polygon", "coordinates": [shell]}
        features.append({"type": "Feature", "properties": {"v": i + 1}, "geometry": geometry})
    # A cell-sized triangle and a sliver.
    features.append({"type": "Feature", "properties": {"v": 100}, "geometry": {"type": "Polygon", "coordinates": [
        [[1500.1, 1500.1], [1500.35, 1500.1], [1500.1, 1500.3], [1500.1, 1500.1]]]}})
    features.append({"type": "Feature", "properties": {"v": 101}, "geometry": {"type": "Polygon", "coordinates": [
        [[1100.0, 1300.0], [1900.0, 1310.0], [1900.0, 1310.05], [1100.0, 1300.0]]]}})
    return features


def many_layer():
    rng = np.random.default_rng(5)
    features = []
    for i in range(20000):
        cx, cy = rng.uniform(1005, 1995), rng.uniform(1205, 1995)
        size = rng.uniform(0.5, 4.0)
        if i % 2:
            ring = star(cx, cy, size, size / 2, 5, rng.uniform(0, 1))
        else:
            ring = [[cx, cy], [cx + size, cy], [cx + size, cy + size], [cx, cy + size], [cx, cy]]
        features.append({"type": "Feature", "properties": {"v": i % 250 + 1},
                         "geometry": {"type": "Polygon", "coordinates": [ring]}})
    return features


def run_quarvex(features, all_touched):
    start = time.perf_counter()
    target = {"width": WIDTH, "height": HEIGHT, "transform": TRANSFORM, "crs_authority": {"name": "EPSG", "code": "32633"}}
    source = {"type": "FeatureCollection", "features": features,
              "crs": {"type": "name", "properties": {"name": "EPSG:32633"}}}
    out = q.rasterize_vectors(source, target, attribute="v", fill=0,
                              dtype="int32", all_touched=all_touched)
    return time.perf_counter() - start, np.asarray(out["array"]).reshape(HEIGHT, WIDTH)


def run_gdal(features, all_touched):
    return rasterize_peers.run_gdal(features, WIDTH, HEIGHT, TRANSFORM, all_touched)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--layer", choices=["stars", "many", "both"], default="both")
    args = parser.parse_args()
    layers = {"stars": stars_layer, "many": many_layer}
    names = ["stars", "many"] if args.layer == "both" else [args.layer]
    for name in names:
        features = layers[name]()
        for all_touched in (False, True):
            ratios = []
            _, ours = run_quarvex(features, all_touched)
            _, theirs = run_gdal(features, all_touched)
            differing = int(np.count_nonzero(ours != theirs))
            for _ in range(args.repeat):
                tq, _ = run_quarvex(features, all_touched)
                tg, _ = run_gdal(features, all_touched)
                ratios.append(tq / tg)
                print(f"{name} all_touched={all_touched}: quarvex {tq:.3f} s  gdal {tg:.3f} s")
            print(f"== {name} all_touched={all_touched}: median ratio {statistics.median(ratios):.2f} "
                  f"(quarvex / gdal), {differing} cells differ from GDAL's")


if __name__ == "__main__":
    main()
