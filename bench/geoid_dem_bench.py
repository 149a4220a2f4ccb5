"""Geoid DEM benchmark: quarvex's dem_orthometric_to_ellipsoidal beside the
same vertical shift done by GDAL's gdalwarp from EPSG:4326+5773 (WGS 84 with
EGM96 heights) to EPSG:4979 (WGS 84 with ellipsoidal heights), which
interpolates PROJ's 15' EGM96 grid (Debian proj-data's egm96_15.gtx).

A synthetic DEM of --size x --size float64 heights over --bounds goes
through both. quarvex's time is the call alone (best of --repeat); gdalwarp's
is the whole process (best of --repeat), reading a raw file through a VRT and
writing a raw (ENVI) file on the same pixel grid. The table also gives
the two results' largest and RMS difference (quarvex's series ends at degree
120, the grid resolves the full model). Both run on one core. Run by hand,
never in CI; the timings are only as quiet as the machine.

    python bench/geoid_dem_bench.py [--size 2048] [--bounds 5,44,12,49] [--repeat 3]
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

import numpy as np

import _quarvex

VRT = """<VRTDataset rasterXSize="{size}" rasterYSize="{size}">
  <SRS>EPSG:4326+5773</SRS>
  <GeoTransform>{left}, {dx}, 0, {top}, 0, {dy}</GeoTransform>
  <VRTRasterBand dataType="Float64" band="1" subClass="VRTRawRasterBand">
    <SourceFilename relativeToVRT="1">dem.raw</SourceFilename>
    <ImageOffset>0</ImageOffset>
    <PixelOffset>8</PixelOffset>
    <LineOffset>{line}</LineOffset>
    <ByteOrder>LSB</ByteOrder>
  </VRTRasterBand>
</VRTDataset>
"""


def synthetic_dem(size, seed=3):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:1:size * 1j, 0:1:size * 1j]
    dem = 1500 + 900 * np.sin(7 * x) * np.cos(5 * y) + rng.normal(0, 5, (size, size))
    return np.ascontiguousarray(dem, dtype=np.float64)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--bounds", default="5,44,12,49", help="left,bottom,right,top in degrees")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    left, bottom, right, top = (float(v) for v in args.bounds.split(","))
    size = args.size
    dem = synthetic_dem(size)

    best = float("inf")
    for _ in range(args.repeat):
        start = time.perf_counter()
        ours = _quarvex.dem_orthometric_to_ellipsoidal(dem, (left, bottom, right, top))
        best = min(best, time.perf_counter() - start)
    quarvex_s = best

    gdalwarp = shutil.which("gdalwarp")
    work = tempfile.mkdtemp(prefix="geoid-bench-")
    try:
        dem.tofile(os.path.join(work, "dem.raw"))
        with open(os.path.join(work, "dem.vrt"), "w") as vrt:
            vrt.write(VRT.format(size=size, left=left, top=top, dx=(right - left) / size, dy=-(top - bottom) / size,
                                 line=8 * size))
        out = os.path.join(work, "out.raw")
        command = [gdalwarp, "-q", "-overwrite", "-s_srs", "EPSG:4326+5773", "-t_srs", "EPSG:4979",
                   "-te", str(left), str(bottom), str(right), str(top), "-ts", str(size), str(size),
                   "-r", "near", "-ot", "Float64", "-of", "ENVI", "-wo", "NUM_THREADS=1", os.path.join(work, "dem.vrt"), out]
        best = float("inf")
        for _ in range(args.repeat):
            start = time.perf_counter()
            subprocess.run(command, check=True)
            best = min(best, time.perf_counter() - start)
        gdal_s = best
        theirs = np.fromfile(out, dtype="<f8").reshape(size, size)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    difference = ours - theirs
    shift = theirs - dem
    pixels = size * size
    print(f"DEM {size} x {size} float64 over ({left}, {bottom}, {right}, {top})")
    print(f"{'':28}{'seconds':>9}{'Mpixel/s':>10}")
    print(f"{'quarvex (degree 120)':28}{quarvex_s:9.3f}{pixels / quarvex_s / 1e6:10.2f}")
    print(f"{'gdalwarp (15 min grid)':28}{gdal_s:9.3f}{pixels / gdal_s / 1e6:10.2f}")
    print(f"gdalwarp's shift spans {shift.min():.3f} .. {shift.max():.3f} m")
    print(f"quarvex - gdalwarp: max |d| {np.abs(difference).max():.3f} m, "
          f"RMS {np.sqrt(np.mean(difference**2)):.3f} m")


if __name__ == "__main__":
    main()
