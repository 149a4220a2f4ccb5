"""prepare_terrain_derivatives benchmark: slope and hillshade of one --size x
--size DEM (float32 GeoTIFF in EPSG:32633, 10 m cells, steep synthetic
relief) beside gdaldem (gdal-bin) with -alg ZevenbergenThorne, the same
central differences and the same light (azimuth 315, altitude 45).

The two run in alternated pairs, --repeat times, in this one process.
quarvex's time covers the whole call on the file path (reading it,
converting it to doubles, both layers, the NumPy results); gdaldem's covers
its two runs (slope, then hillshade), each reading the file and writing an
uncompressed GeoTIFF into a temporary folder. The summary gives each
pair's times and the median ratio (quarvex / gdaldem; below 1 means
quarvex is ahead). Run by hand, never in CI.

    python bench/terrain_derivatives_bench.py [--size 4096] [--repeat 5]
"""

import argparse
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

import numpy as np

import _quarvex as q


def relief(size):
    y, x = np.mgrid[0:size, 0:size].astype(np.float64) * 10.0
    span = size * 10.0
    hill = 900.0 * np.exp(-(((x - 0.4 * span) / (0.15 * span)) ** 2 + ((y - 0.5 * span) / (0.2 * span)) ** 2))
    waves = 60.0 * np.sin(x / 170.0) * np.cos(y / 230.0)
    return (hill + waves).astype(np.float32)


def gdaldem(source, folder):
    for name, extra in (("slope", []), ("hillshade", ["-az", "315", "-alt", "45"])):
        subprocess.run(["gdaldem", name, "-q", "-alg", "ZevenbergenThorne", *extra, source,
                        str(folder / f"{name}.tif")], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        source = str(folder / "dem.tif")
        q.write_raster(source, relief(args.size), crs="EPSG:32633",
                       transform=(10.0, 0.0, 400000.0, 0.0, -10.0, 5300000.0))
        ratios = []
        for i in range(args.repeat):
            start = time.perf_counter()
            out = q.prepare_terrain_derivatives(source)
            ours = time.perf_counter() - start
            assert set(out["derivatives"]) == {"slope", "hillshade"}
            start = time.perf_counter()
            gdaldem(source, folder)
            theirs = time.perf_counter() - start
            ratios.append(ours / theirs)
            print(f"pair {i + 1}: quarvex {ours:.3f} s, gdaldem {theirs:.3f} s, ratio {ratios[-1]:.3f}")
        print(f"{args.size} x {args.size}: median ratio {statistics.median(ratios):.3f} (quarvex / gdaldem)")


if __name__ == "__main__":
    main()
