"""GeoTIFF read benchmark: quarvex's read_raster of a whole file beside
python3-gdal's ReadAsArray of the same file.

A --size x --size float32 raster of smooth terrain-like values with some
noise is written by GDAL with deflate and the floating-point predictor
(predictor 3), striped by default or tiled with --tiled. quarvex decodes
the chunks on every core the process may use (pin the binary with taskset
to time one), GDAL's ReadAsArray on one; each time is the best of --repeat
runs in a warm page cache. Run by hand with /usr/bin/python3 (it needs osgeo),
never in CI; the timings are only as quiet as the machine.

    /usr/bin/python3 bench/geotiff_read_bench.py --binary build/bench/quarvex_bench_geotiff_read \
        [--size 8192] [--repeat 3] [--tiled]
"""

import argparse
import os
import subprocess
import tempfile
import time

import numpy as np
from osgeo import gdal


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--size", type=int, default=8192)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--tiled", action="store_true")
    args = parser.parse_args()
    gdal.UseExceptions()
    n = args.size
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "dem.tif")
        y, x = np.mgrid[0:n, 0:n].astype(np.float32)
        values = 1000 * np.sin(x / 700) * np.cos(y / 900) + np.random.default_rng(1).normal(0, 2, (n, n))
        options = ["COMPRESS=DEFLATE", "PREDICTOR=3"] + (["TILED=YES"] if args.tiled else [])
        dataset = gdal.GetDriverByName("GTiff").Create(path, n, n, 1, gdal.GDT_Float32, options=options)
        dataset.GetRasterBand(1).WriteArray(values.astype(np.float32))
        dataset = None
        del values, x, y

        gdal_best = float("inf")
        for _ in range(args.repeat):
            start = time.perf_counter()
            gdal.Open(path).ReadAsArray()
            gdal_best = min(gdal_best, time.perf_counter() - start)
        ours = float(subprocess.run([args.binary, path, str(args.repeat)], check=True, capture_output=True,
                                    text=True).stdout)
        megabytes = os.path.getsize(path) / 1e6
        print(f"{n}x{n} float32 deflate+predictor 3 ({'tiled' if args.tiled else 'striped'}), {megabytes:.1f} MB")
        print(f"  quarvex read_raster   {ours * 1000:8.1f} ms")
        print(f"  GDAL ReadAsArray      {gdal_best * 1000:8.1f} ms")
        print(f"  ratio                 {ours / gdal_best:8.2f}")


if __name__ == "__main__":
    main()
