"""Shared fixtures of the raster reading tests: small GeoTIFFs GDAL writes
once per session (write_raster_fixtures.py)."""
import contextlib
import os
import subprocess
import threading
import time
from pathlib import Path

import pytest

GDAL_PYTHON = "/usr/bin/python3"  # the system Python carries GDAL's bindings
WRITER = Path(__file__).with_name("write_raster_fixtures.py")
WARP_WRITER = Path(__file__).with_name("write_warp_fixtures.py")


@pytest.fixture(scope="session")
def rasters(tmp_path_factory):
    """Paths by name: "dem" (float32, nodata -9999 in two corners, EPSG:32633,
    10 m pixels from (500000, 4600050)), "rgb" (3 bands of uint8, nodata 5 on
    band 1 only), "empty" (every pixel its nodata), "plain" (no transform,
    no CRS), "nan" (float32 with one NaN, no nodata), "strips_pred3" and
    "tiles_pred3" (two float32 bands of 211 x 307, i * 0.37 - 5, in many
    deflated chunks with predictor 3)."""
    folder = tmp_path_factory.mktemp("gis-gdal")
    written = subprocess.run([GDAL_PYTHON, str(WRITER), str(folder)], capture_output=True, text=True)
    assert written.returncode == 0, f"GDAL could not write the fixtures (gdal-bin, python3-gdal): {written.stderr}"
    names = ("dem", "rgb", "empty", "plain", "nan", "strips_pred3", "tiles_pred3")
    return {name: str(folder / f"{name}.tif") for name in names}


@pytest.fixture(scope="session")
def warp_rasters(tmp_path_factory):
    """Paths by name (write_warp_fixtures.py): "grid100" (100 x 50 pixels of
    10 units, EPSG:32633), "geo4x2" (4 x 2 degrees, EPSG:4326), "nodata0" and
    "nodata1" (one uint8 grid, two nodata values), "extent10x4" (10 x 4 units
    in 5 x 2 pixels), "rotated", "tall3857" (Web Mercator past the latitudes
    it reaches, nodata -1) and "nocrs" (a transform, no CRS)."""
    folder = tmp_path_factory.mktemp("warp-gdal")
    written = subprocess.run([GDAL_PYTHON, str(WARP_WRITER), str(folder)], capture_output=True, text=True)
    assert written.returncode == 0, f"GDAL could not write the fixtures (gdal-bin, python3-gdal): {written.stderr}"
    names = ("grid100", "geo4x2", "nodata0", "nodata1", "extent10x4", "rotated", "tall3857", "nocrs")
    return {name: str(folder / f"{name}.tif") for name in names}


@pytest.fixture
def one_core():
    """A context manager that keeps the calling thread, and so the engine's
    loops started from it, on one core while it is open."""
    @contextlib.contextmanager
    def pinned():
        cores = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {min(cores)})
        try:
            yield
        finally:
            os.sched_setaffinity(0, cores)
    return pinned


@pytest.fixture
def longest_wait(one_core):
    """A function that runs `call` on another thread, both threads on one
    core, and returns how long the call took and the longest this thread
    waited for the interpreter meanwhile."""
    def measure(call):
        entered = threading.Event()
        took = []

        def run():
            entered.set()
            started = time.perf_counter()
            call()
            took.append(time.perf_counter() - started)

        with one_core():
            worker = threading.Thread(target=run)
            # From the start: waking from the wait needs the interpreter too.
            longest = 0.0
            last = time.perf_counter()
            worker.start()
            entered.wait()
            while worker.is_alive():
                now = time.perf_counter()
                longest = max(longest, now - last)
                last = now
            worker.join()
        return took[0], longest
    return measure
