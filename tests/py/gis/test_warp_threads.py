"""Reprojection and resampling give the same bytes on one thread as on all
the cores this process may use: each case runs once here (where it must
take several threads) and once in a child process that may use a single
core, which the engine's loops then keep to."""
import os
import subprocess
import sys

import numpy as np
import pytest

import _quarvex as q
from helpers import needs_two_cores, spread_over_threads

NODATA = -9999.0

# The cases by name, run by both sides; `path` is the raster, `array` its
# samples.
CASES = {
    "reproject_bilinear": lambda path, array: q.reproject_raster(path, "EPSG:4326", resampling="bilinear",
                                                                 on_transform_error="nodata"),
    "reproject_nearest": lambda path, array: q.reproject_raster(path, "EPSG:4326", resampling="nearest",
                                                                on_transform_error="nodata"),
    "resample_raster": lambda path, array: q.resample_raster(path, (301, 233), method="bilinear"),
    "resample_array": lambda path, array: q.resample_raster(array, (233, 301), method="nearest"),
}

ONE_CORE = """
import os, sys
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
import numpy as np
sys.path[:0] = [sys.argv[3], os.path.dirname(os.path.dirname(sys.argv[3]))]
import test_warp_threads as cases
import _quarvex as q
array = np.load(sys.argv[2])
out = cases.CASES[sys.argv[4]](sys.argv[1], array)
np.save(sys.argv[5], out["array"])
print(repr([(d["code"], d["message"]) for d in out["diagnostics"]]))
"""


def steep(height, width):
    """Two bands folded every few pixels (jumps of thousands between
    neighbours), with nodata holes and one NaN."""
    r, c = np.mgrid[0:height, 0:width]
    bands = [((c * 37 + r * 101 + k) % 13) * 1000.0 + np.sin(0.1 * c) for k in range(2)]
    array = np.stack(bands).astype(np.float32)
    array[:, (r * 7 + c * 3) % 29 == 0] = NODATA
    array[1, 100, 120] = np.nan
    return array


@pytest.fixture(scope="module")
def steep_raster(tmp_path_factory):
    # Web Mercator up to y = 3e7 (latitude 89.6): in degrees the top rows
    # lie past the latitudes Mercator reaches, so they fail and are filled.
    folder = tmp_path_factory.mktemp("warp-threads")
    array = steep(192, 256)
    path = str(folder / "steep.tif")
    q.write_raster(path, array, crs="EPSG:3857", transform=(2e7 / 256, 0, -1e7, 0, -4e7 / 192, 3e7), nodata=NODATA)
    np.save(folder / "steep.npy", array)
    return path, str(folder / "steep.npy"), array


def diagnostics_of(out):
    return repr([(d["code"], d["message"]) for d in out["diagnostics"]])


@needs_two_cores
@pytest.mark.parametrize("case", sorted(CASES))
def test_one_thread_and_many_give_the_same_bytes(steep_raster, tmp_path, case):
    path, array_path, array = steep_raster
    here = spread_over_threads(lambda: CASES[case](path, array))
    saved = tmp_path / "one.npy"
    child = subprocess.run([sys.executable, "-c", ONE_CORE, path, array_path, os.path.dirname(__file__), case,
                            str(saved)], capture_output=True, text=True, env=dict(os.environ))
    assert child.returncode == 0, child.stderr
    one = np.load(saved)
    assert one.dtype == here["array"].dtype and one.shape == here["array"].shape
    assert one.tobytes() == here["array"].tobytes()
    assert child.stdout.strip() == diagnostics_of(here)
    if case.startswith("reproject"):
        assert "transform_failures_filled_nodata" in diagnostics_of(here)
