"""Viewshed benchmark: quarvex's terrain_viewshed beside `gdal_viewshed` on
one --size x --size EPSG:4326 DEM (a GeoTIFF written by the engine's
write_raster) and one observer, in one run. Each time is the best of
--repeat runs and includes what each tool reads and writes (gdal_viewshed
reads the GeoTIFF and writes its result; terrain_viewshed takes the array
and returns arrays, its geodesics computed on the CPU included).

The two answer different questions (gdal_viewshed sights along straight
lines in pixel space and corrects heights for curvature; terrain_viewshed
follows geodesics), so the share of cells they agree on is information only;
it is taken for a flat earth without refraction on both sides
(gdal_viewshed -cc 1). On Mesa's lavapipe the "GPU" runs on the CPU. Run by
hand with the engine's Python environment (scripts/env.sh) and gdal-bin
installed, never in CI.

    python bench/viewshed_bench.py [--size 1024] [--repeat 1]
"""

import argparse
import os
import subprocess
import tempfile
import time

import numpy as np

import _quarvex


def best_of(repeat, run):
    times = []
    result = None
    for _ in range(repeat):
        started = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - started)
    return min(times), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    n = args.size
    pixel = 0.0003  # degrees, about 33 m north-south at 45 N
    west, north = 10.0, 45.2
    bounds = (west, north - n * pixel, west + n * pixel, north)
    y, x = np.mgrid[0:n, 0:n].astype(np.float32)
    dem = (400 + 120 * np.sin(x / 37.0) * np.cos(y / 53.0) + 60 * np.sin((x + 2 * y) / 91.0)
           + np.random.default_rng(3).normal(0, 1.5, (n, n))).astype(np.float32)
    observer = (north - (n // 2 + 0.5) * pixel, west + (n // 2 + 0.5) * pixel)  # a cell centre
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "dem.tif")
        _quarvex.write_raster(source, dem, crs=4326, transform=(west, pixel, 0.0, north, 0.0, -pixel))
        output = os.path.join(folder, "gdal_viewshed.tif")

        def gdal():
            subprocess.run(["gdal_viewshed", "-q", "-ox", repr(observer[1]), "-oy", repr(observer[0]),
                            "-oz", "1.7", "-tz", "0", "-cc", "1", "-vv", "1", "-iv", "0", "-ov", "0",
                            source, output], check=True, env=dict(os.environ, GDAL_NUM_THREADS="1"))
            return np.asarray(_quarvex.read_raster(output)["array"]).reshape(n, n)

        def ours():
            return _quarvex.terrain_viewshed(dem, observer, bounds, "ellipsoidal", observer_height=1.7,
                                             target_height=0.0, earth_model="flat", refraction_model="none")

        ours()  # the first call opens the GPU context and compiles the pipeline
        quarvex_s, result = best_of(args.repeat, ours)
        gdal_s, theirs = best_of(args.repeat, gdal)
    agreement = float(np.mean((theirs != 0) == (result["visibility"] != 0)))
    print(f"{n}x{n} DEM, observer at the centre")
    print(f"terrain_viewshed: {quarvex_s:.3f} s ({_quarvex.Session().adapter_name}, {_quarvex.Session().backend})")
    print(f"gdal_viewshed:    {gdal_s:.3f} s")
    print(f"time ratio terrain_viewshed / gdal_viewshed: {quarvex_s / gdal_s:.2f}")
    print(f"visible: terrain_viewshed {result['visibility'].mean():.3f}, gdal_viewshed {np.mean(theirs != 0):.3f}; "
          f"cells agreeing (flat earth, no refraction): {agreement:.3f}")


if __name__ == "__main__":
    main()
