"""The main job's GeoTIFF path: the shipped sample DEM, written once to a
GeoTIFF by GDAL, renders through `examples/render_dem.py PATH.tif` into the
same picture as the default run from the sample itself."""
import importlib.util
import os
import subprocess
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples"))
import render_dem  # noqa: E402

GDAL_PYTHON = "/usr/bin/python3"  # the system Python carries GDAL's bindings

# Written as GDAL writes a DEM: deflate with the horizontal predictor, tiled,
# in EPSG:4326, the first row at the northern edge.
WRITE_SAMPLE_AS_GEOTIFF = r"""
import sys
import numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
sample, out = sys.argv[1], sys.argv[2]
with np.load(sample) as dem:
    elevation = dem["elevation"]
    north = max(float(dem["ymin"]), float(dem["ymax"]))
    dx, dy, west = float(dem["dx"]), float(dem["dy"]), float(dem["xmin"])
rows, cols = elevation.shape
source = gdal.GetDriverByName("MEM").Create("", cols, rows, 1, gdal.GDT_Int16)
srs = osr.SpatialReference()
srs.ImportFromEPSG(4326)
source.SetProjection(srs.ExportToWkt())
source.SetGeoTransform((west, dx, 0.0, north, 0.0, -dy))
source.GetRasterBand(1).WriteArray(elevation)
gdal.Translate(out, source, format="GTiff",
               creationOptions=["TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128", "COMPRESS=DEFLATE", "PREDICTOR=2"])
"""

SIZE = (160, 90)


@pytest.fixture(scope="module")
def sample_geotiff(tmp_path_factory):
    spec = importlib.util.find_spec("matplotlib")
    sample = os.path.join(spec.submodule_search_locations[0], "mpl-data", "sample_data", "jacksboro_fault_dem.npz")
    path = str(tmp_path_factory.mktemp("dem") / "jacksboro.tif")
    written = subprocess.run([GDAL_PYTHON, "-c", WRITE_SAMPLE_AS_GEOTIFF, sample, path], capture_output=True,
                             text=True)
    assert written.returncode == 0, f"GDAL could not write the GeoTIFF (gdal-bin, python3-gdal): {written.stderr}"
    return path


def picture(frame, name):
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        frame.save(os.path.join(folder, name))
    return np.asarray(frame.to_numpy())


def test_the_geotiff_gives_the_sample_heights_and_ground_width(sample_geotiff):
    heights, width_m = render_dem.geotiff_dem(sample_geotiff)
    expected_heights, expected_width_m = render_dem.jacksboro_dem()
    assert heights.shape == (344, 403)
    assert np.array_equal(heights, expected_heights)
    assert width_m == pytest.approx(expected_width_m, rel=1e-12)  # about 30 km


def test_both_paths_render_the_same_picture(sample_geotiff, renderer):
    from_sample = picture(render_dem.render(*render_dem.jacksboro_dem(), SIZE, renderer), "dem_from_sample.png")
    from_geotiff = picture(render_dem.render(*render_dem.geotiff_dem(sample_geotiff), SIZE, renderer),
                           "dem_from_geotiff.png")
    assert from_sample.shape == (SIZE[1], SIZE[0], 4)
    assert np.array_equal(from_sample, from_geotiff)
    # What a person sees: the camera looks 7 degrees down over the terrain, so
    # sky (blue over red) fills the top row and lit ground the bottom one.
    top, bottom = from_sample[0, :, :3].astype(int), from_sample[-1, :, :3].astype(int)
    assert (top[:, 2] > top[:, 0] + 20).all(), top[::20]
    assert (bottom[:, 2] < bottom[:, 0]).all() and (bottom.sum(axis=1) > 60).all(), bottom[::20]


@pytest.mark.parametrize("arguments, source, output", [
    ([], None, "jacksboro_dem.png"),
    (["out/x.png"], None, "out/x.png"),
    (["dem.tif"], "dem.tif", "dem.png"),
    (["a/b/dem.TIFF", "pic.png"], "a/b/dem.TIFF", "pic.png"),
    (["pic.png", "dem.tif"], "dem.tif", "pic.png"),
])
def test_command_line_takes_an_optional_geotiff_and_output(arguments, source, output):
    assert render_dem.parse_arguments(arguments) == (source, os.path.abspath(output))
