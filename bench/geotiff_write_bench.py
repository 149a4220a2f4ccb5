"""GeoTIFF write benchmark: quarvex's write_raster of a --size x --size
float32 array with deflate (its read-back verification included) beside
`gdal_translate -co COMPRESS=DEFLATE -co ZLEVEL=6` of the same values from
an uncompressed GeoTIFF, in a warm page cache: write_raster compresses its
strips on every core the process may use (pin it with taskset to time one),
gdal_translate runs with GDAL_NUM_THREADS=1; each time is the best of
--repeat runs. Run by hand with the engine's Python
environment (scripts/env.sh) and gdal-bin installed, never in CI; the
timings are only as quiet as the machine.

    python bench/geotiff_write_bench.py [--size 8192] [--repeat 1]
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
    for _ in range(repeat):
        started = time.perf_counter()
        run()
        times.append(time.perf_counter() - started)
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=8192)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    n = args.size
    y, x = np.mgrid[0:n, 0:n].astype(np.float32)
    values = (1000 * np.sin(x / 700) * np.cos(y / 900)
              + np.random.default_rng(1).normal(0, 2, (n, n))).astype(np.float32)
    del x, y
    transform = (10.0, 0.0, 500000.0, 0.0, -10.0, 4600000.0)
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "source.tif")
        _quarvex.write_raster(source, values, crs=32633, transform=transform)
        ours = os.path.join(folder, "quarvex.tif")
        theirs = os.path.join(folder, "gdal.tif")

        def write():
            _quarvex.write_raster(ours, values, crs=32633, transform=transform, overwrite=True,
                                  creation_options={"compress": "deflate"})

        def translate():
            subprocess.run(["gdal_translate", "-q", "-co", "COMPRESS=DEFLATE", "-co", "ZLEVEL=6", source, theirs],
                           check=True, env=dict(os.environ, GDAL_NUM_THREADS="1"))

        quarvex_s = best_of(args.repeat, write)
        gdal_s = best_of(args.repeat, translate)
        print(f"{n}x{n} float32, deflate: write_raster {quarvex_s:.2f} s ({os.path.getsize(ours) / 2**20:.1f} MiB), "
              f"gdal_translate {gdal_s:.2f} s ({os.path.getsize(theirs) / 2**20:.1f} MiB), "
              f"ratio {quarvex_s / gdal_s:.2f}")


if __name__ == "__main__":
    main()
