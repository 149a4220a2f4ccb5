"""prepare_dem benchmark: the EGM96 orthometric-to-ellipsoidal conversion of
one --size x --size DEM in EPSG:4326 (over --bounds) and one in EPSG:32633
(--pixel metres from --origin), each beside PROJ's transformer (pyproj)
turning the same pixel centres from EGM96 heights (EPSG:5773) into WGS 84
ellipsoidal heights (EPSG:4979) with its 15' grid (Debian proj-data's
egm96_15.gtx, found through /usr/share/proj).

For each DEM the two run in alternated pairs, --repeat times, in this one
process; PROJ's time covers its transform call alone (the centre arrays are
made beforehand), quarvex's the whole prepare_dem call, which also checks
the source, builds the mask and the result. The summary gives each pair's
times, the median ratio (prepare_dem / PROJ; below 1 means prepare_dem is
ahead) and the two results' largest and RMS difference (quarvex's geoid is
the degree-120 expansion, the grid resolves the full model). Run by hand,
never in CI; the timings are only as quiet as the machine.

    python bench/prepare_dem_bench.py [--size 2048] [--repeat 5]
"""

import argparse
import statistics
import time

import numpy as np
import pyproj
from pyproj import Transformer

import _quarvex as q


def heights(size):
    rows, cols = np.mgrid[0:size, 0:size]
    return 300.0 + 50.0 * np.sin(rows / 97.0) * np.cos(cols / 131.0)


def run_pair(source, proj, xs, ys, zs):
    start = time.perf_counter()
    ours = q.prepare_dem(source)["array"][0]
    ours_s = time.perf_counter() - start
    start = time.perf_counter()
    theirs = proj.transform(xs, ys, zs)[2]
    proj_s = time.perf_counter() - start
    return ours_s, proj_s, ours, np.asarray(theirs).reshape(ours.shape)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--bounds", default="10,45,12,47")
    parser.add_argument("--pixel", type=float, default=100.0)
    parser.add_argument("--origin", default="400000,5300000")
    args = parser.parse_args()
    pyproj.datadir.append_data_dir("/usr/share/proj")
    n = args.size
    dem = heights(n)
    centre = np.arange(n) + 0.5

    left, bottom, right, top = (float(v) for v in args.bounds.split(","))
    lon, lat = np.meshgrid(left + (right - left) * centre / n, top - (top - bottom) * centre / n)
    x0, y0 = (float(v) for v in args.origin.split(","))
    east, north = np.meshgrid(x0 + args.pixel * centre, y0 - args.pixel * centre)
    cases = [
        ("EPSG:4326", {"crs_authority": {"name": "EPSG", "code": "4326"}, "bounds": (left, bottom, right, top)},
         Transformer.from_crs("EPSG:4326+5773", "EPSG:4979", always_xy=True), lon.ravel(), lat.ravel()),
        ("EPSG:32633", {"crs_authority": {"name": "EPSG", "code": "32633"},
                        "transform": (args.pixel, 0.0, x0, 0.0, -args.pixel, y0)},
         Transformer.from_crs("EPSG:32633+5773", "EPSG:4979", always_xy=True), east.ravel(), north.ravel()),
    ]
    zs = dem.ravel().copy()
    for name, info, proj, xs, ys in cases:
        source = {"array": dem, "height_system": "orthometric_egm96", "info": {"width": n, "height": n, **info}}
        ratios = []
        for i in range(args.repeat):
            ours_s, proj_s, ours, theirs = run_pair(source, proj, xs, ys, zs)
            ratios.append(ours_s / proj_s)
            print(f"{name} pair {i}: prepare_dem {ours_s:.3f} s, PROJ {proj_s:.3f} s")
        difference = ours - theirs
        print(f"{name} {n}x{n}: median ratio {statistics.median(ratios):.3f}; "
              f"max |difference| {np.abs(difference).max():.3f} m, RMS {np.sqrt(np.mean(difference**2)):.3f} m")


if __name__ == "__main__":
    main()
