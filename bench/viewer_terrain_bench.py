"""Viewer terrain snapshot benchmark: quarvex's 1920 x 1080 offscreen
snapshot of an N x N DEM beside the VTK peer's offscreen render of the same
heights, in the same run.

The heights are the peer's own (the peer script's formula), written
by GDAL as a float32 GeoTIFF in pixel units and scaled to a relief of a
tenth of the side so the orbit camera sees it as a landscape. Run by hand
with /usr/bin/python3 (it needs osgeo; the peer runs under xvfb-run with
python3-vtk9), never in CI:

    /usr/bin/python3 bench/viewer_terrain_bench.py \
        --binary build/bench/quarvex_bench_viewer_terrain_snapshot --peer PEER.py [--size 1024] \
        [--pbr pcss]

With --pbr quarvex draws the PBR terrain with cascaded sun shadows of that
technique.
"""

import argparse
import os
import subprocess
import tempfile

import numpy as np
from osgeo import gdal


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--keep", help="folder for both pictures")
    parser.add_argument("--pbr", help="shadow technique of a PBR snapshot (default: the basic pipeline)")
    args = parser.parse_args()
    gdal.UseExceptions()
    n = args.size
    with tempfile.TemporaryDirectory() as folder:
        out = args.keep or folder
        path = os.path.join(folder, "dem.tif")
        y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
        h = np.sin(x * 12) * np.cos(y * 9) * 0.08 + np.exp(-((x - .5) ** 2 + (y - .5) ** 2) * 8) * 0.3
        dataset = gdal.GetDriverByName("GTiff").Create(path, n, n, 1, gdal.GDT_Float32)
        dataset.GetRasterBand(1).WriteArray((h * n / 3.0).astype(np.float32))
        dataset = None
        ours = subprocess.run([args.binary, path, "1920", "1080", str(args.repeat),
                               os.path.join(out, "quarvex_terrain.png"), *([args.pbr] if args.pbr else [])],
                              check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
        peer = subprocess.run(["xvfb-run", "-a", "/usr/bin/python3", args.peer, str(n),
                               os.path.join(out, "vtk_terrain.png")],
                              check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
        print(ours)
        print(peer)


if __name__ == "__main__":
    main()
