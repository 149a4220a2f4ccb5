"""Reprojection benchmark: quarvex's reproject_raster of a geographic
GeoTIFF into Web Mercator beside gdalwarp onto the same output grid.

A --size x --size float32 raster in EPSG:4326 over 10 x 10 degrees is
written by GDAL; quarvex reprojects it to EPSG:3857 bilinear (its grid keeps
the source size over the envelope of the corners), and gdalwarp -r bilinear
-et 0 (exact transforms, no approximation) warps it onto that grid. One run
each; the interior pixels (two pixels in from the edges) are compared as a
fraction of the source value range. Run by hand with /usr/bin/python3 (it
needs osgeo) and the module's folder on --module-path, never in CI.

    /usr/bin/python3 bench/reproject_bench.py --module-path build/python [--size 4096]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from osgeo import gdal, osr

QUARVEX_RUN = """
import json, sys, time
import numpy as np
import _quarvex as q
start = time.perf_counter()
out = q.reproject_raster(sys.argv[1], "EPSG:3857", resampling="bilinear")
seconds = time.perf_counter() - start
np.save(sys.argv[2], out["array"][0])
print(json.dumps({"seconds": seconds, "bounds": out["info"]["bounds"]}))
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--module-path", required=True)
    parser.add_argument("--python", default=os.path.join(os.path.dirname(__file__), "..", ".venv", "bin", "python"))
    parser.add_argument("--size", type=int, default=4096)
    args = parser.parse_args()
    gdal.UseExceptions()
    n = args.size
    with tempfile.TemporaryDirectory() as folder:
        src = os.path.join(folder, "src.tif")
        y, x = np.mgrid[0:n, 0:n].astype(np.float32)
        values = (np.sin(x / 97.0) * np.cos(y / 61.0) * 500.0 + x * 0.1 + y * 0.05).astype(np.float32)
        dataset = gdal.GetDriverByName("GTiff").Create(src, n, n, 1, gdal.GDT_Float32)
        dataset.SetGeoTransform((5.0, 10.0 / n, 0, 55.0, 0, -10.0 / n))
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(4326)
        dataset.SetProjection(srs.ExportToWkt())
        dataset.GetRasterBand(1).WriteArray(values)
        dataset = None

        ours_path = os.path.join(folder, "ours.npy")
        env = dict(os.environ, PYTHONPATH=args.module_path)
        run = subprocess.run([args.python, "-c", QUARVEX_RUN, src, ours_path], env=env, capture_output=True,
                             text=True, check=True)
        ours = json.loads(run.stdout)
        left, bottom, right, top = ours["bounds"]

        dst = os.path.join(folder, "gdal.tif")
        start = time.perf_counter()
        subprocess.run(["gdalwarp", "-q", "-overwrite", "-r", "bilinear", "-et", "0", "-t_srs", "EPSG:3857", "-te",
                        str(left), str(bottom), str(right), str(top), "-ts", str(n), str(n), src, dst], check=True)
        gdal_seconds = time.perf_counter() - start

        reference = gdal.Open(dst).ReadAsArray().astype(np.float64)
        got = np.load(ours_path).astype(np.float64)
        value_range = float(values.max() - values.min())
        inner = (slice(2, -2), slice(2, -2))
        worst = float(np.abs(got[inner] - reference[inner]).max()) / value_range
        print(f"{n}x{n} float32 EPSG:4326 -> EPSG:3857 bilinear")
        print(f"quarvex reproject_raster: {ours['seconds']:.2f} s")
        print(f"gdalwarp -et 0:           {gdal_seconds:.2f} s")
        print(f"interior max difference:  {worst:.3g} of the value range")
        sys.exit(0 if worst <= 1e-3 else 1)


if __name__ == "__main__":
    main()
