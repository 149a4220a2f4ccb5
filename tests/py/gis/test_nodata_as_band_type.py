"""Nodata compared as GDAL compares it: the declared value converted to the
band's type (a float32 band holds the float32 nearest the text, an integer
band the value truncated when it lies in the type's range, else nothing),
in every reader of nodata. The files are written by GDAL (python3-gdal, run
by the system Python), and GDAL's own mask band of each is the oracle."""
import json
import subprocess

import numpy as np
import pytest

import _quarvex as q

GDAL_PYTHON = "/usr/bin/python3"

# Each case: a name, the dtype, the samples, GDAL's nodata text. Modelled on
# public files: rasterio's float raster whose nodata text is -3.4e+38, a
# vertical-datum grid stored as float32 with nodata -32768, and a text that
# is no float32 at all.
CASES = {
    "near_float32": ("float32", [[1.0, -88.8888], [-88.8888, 2.0]], "-88.8888"),
    "float32_low": ("float32", "low", "-3.4e+38"),
    "datum_grid": ("float32", "datum", "-32768"),
    "uint8_fraction": ("uint8", [[1, 2], [0, 255]], "1.5"),
    "uint8_past_range": ("uint8", [[1, 44], [0, 255]], "300"),
    "int16_negative_fraction": ("int16", [[1, -1], [0, -2]], "-1.5"),
    "float64_exact": ("float64", [[1.0, -88.8888], [-88.8888, 2.0]], "-88.8888"),
    # 8 x 8 tens round a 4 x 4 hole, for the warps.
    "hole_float32": ("float32", [[-88.8888 if 2 <= r < 6 and 2 <= c < 6 else 10.0 for c in range(8)] for r in range(8)],
                     "-88.8888"),
}

WRITER = r"""
import json, sys
import numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
folder, cases = sys.argv[1], json.loads(sys.argv[2])
types = {"uint8": gdal.GDT_Byte, "int16": gdal.GDT_Int16, "float32": gdal.GDT_Float32, "float64": gdal.GDT_Float64}
masks = {}
for name, (dtype, values, nodata) in cases.items():
    if values == "low":
        # 12 x 13 cells, 58 of them the float32 nearest -3.4e38.
        values = np.arange(156, dtype=np.float32).reshape(12, 13)
        values.reshape(-1)[0:116:2] = np.float32(-3.4e38)
    elif values == "datum":
        values = np.full((4, 4), -32768, dtype=np.float32)
        values[1:3, 1:3] = [[12.5, 13.25], [14.0, 15.75]]
    values = np.asarray(values, dtype=dtype)
    path = f"{folder}/{name}.tif"
    ds = gdal.GetDriverByName("GTiff").Create(path, values.shape[1], values.shape[0], 1, types[dtype])
    ds.SetGeoTransform((0, 1, 0, 0, 0, -1))
    srs = osr.SpatialReference(); srs.ImportFromEPSG(4326); ds.SetProjection(srs.ExportToWkt())
    band = ds.GetRasterBand(1)
    band.WriteArray(values)
    ds = None
    # The text as given, as rasterio and other writers leave it in the tag.
    ds = gdal.Open(path, gdal.GA_Update)
    ds.GetRasterBand(1).SetNoDataValue(float(nodata))
    ds = None
    ds = gdal.Open(path)
    masks[name] = (ds.GetRasterBand(1).GetMaskBand().ReadAsArray() != 0).tolist()
print(json.dumps(masks))
"""


@pytest.fixture(scope="module")
def gdal_masks(tmp_path_factory):
    folder = tmp_path_factory.mktemp("nodata-types")
    written = subprocess.run([GDAL_PYTHON, "-c", WRITER, str(folder), json.dumps(CASES)], capture_output=True,
                             text=True)
    assert written.returncode == 0, f"GDAL could not write the rasters (python3-gdal): {written.stderr}"
    return folder, json.loads(written.stdout)


@pytest.mark.parametrize("name", sorted(CASES))
def test_masks_equal_gdals_mask_band(gdal_masks, name):
    folder, masks = gdal_masks
    path = str(folder / f"{name}.tif")
    want = np.array(masks[name])
    read = q.read_raster(path, masked=True)
    assert read["mask"][0].tolist() == want.tolist()
    alone = q.read_raster_mask(path)
    assert alone["mask"][0].tolist() == want.tolist()
    assert alone["mask_flags"] == ["nodata"]


def test_the_public_file_counts(gdal_masks):
    # The counts the masks of the files these are modelled on give in GDAL.
    _, masks = gdal_masks
    assert np.count_nonzero(~np.array(masks["float32_low"])) == 58
    assert np.count_nonzero(~np.array(masks["datum_grid"])) == 12
    assert np.count_nonzero(~np.array(masks["near_float32"])) == 2


def test_written_float32_nodata_is_the_value_its_samples_hold(tmp_path):
    path = str(tmp_path / "n.tif")
    a = np.array([[1, -88.8888], [-88.8888, 2]], "float32")
    q.write_raster(path, a, crs="EPSG:4326", transform=(1, 0, 0, 0, -1, 0), nodata=-88.8888, overwrite=True)
    assert q.read_raster_mask(path)["mask"][0].tolist() == [[True, False], [False, True]]
    declared = q.read_raster_info(path).as_dict()["nodata_per_band"]
    assert declared == [float(np.float32(-88.8888))]
    gdal = subprocess.run([GDAL_PYTHON, "-c", "import sys; from osgeo import gdal; ds = gdal.Open(sys.argv[1]); "
                           "b = ds.GetRasterBand(1); print(repr(b.GetNoDataValue()), "
                           "int((b.GetMaskBand().ReadAsArray() == 0).sum()))", path], capture_output=True, text=True)
    assert gdal.returncode == 0, gdal.stderr
    assert gdal.stdout.split() == [repr(float(np.float32(-88.8888))), "2"]


def test_a_float_raster_with_nan_and_no_nodata_is_all_valid_by_its_flag(tmp_path):
    path = str(tmp_path / "nan.tif")
    q.write_raster(path, np.array([[1, np.nan], [3, 4]], "float32"), crs="EPSG:4326",
                   transform=(1, 0, 0, 0, -1, 0))
    out = q.read_raster_mask(path)
    assert out["mask_flags"] == ["all_valid"]
    assert out["mask"][0].tolist() == [[True, False], [True, True]]


def test_warps_and_statistics_leave_nodata_out(tmp_path):
    # Bilinear resampling would blend a nodata sample it did not recognise
    # into its neighbours; and statistics would count it.
    path = str(tmp_path / "n.tif")
    a = np.full((4, 4), 10.0, "float32")
    a[1:3, 1:3] = -88.8888
    q.write_raster(path, a, crs="EPSG:32633", transform=(10, 0, 500000, 0, -10, 4600000), nodata=-88.8888)
    out = q.resample_raster(path, (8, 8), method="bilinear")["array"][0]
    assert set(np.unique(out).tolist()) <= {10.0, float(np.float32(-88.8888))}
    moved = q.reproject_raster(path, "EPSG:32633", resampling="bilinear")["array"][0]
    assert set(np.unique(moved).tolist()) <= {10.0, float(np.float32(-88.8888))}
    stats = q.normalize_raster(path)
    assert stats["valid_count"] == 12


@pytest.mark.parametrize("target", ["EPSG:32634", "EPSG:4326"])
def test_a_bilinear_warp_into_another_grid_leaves_nodata_out(gdal_masks, target):
    # GDAL's file declares the text -88.8888, which no float32 sample holds.
    # Into its own CRS the grid is the source's and every weight 0 or 1, so
    # nothing would blend; into another CRS the cells turn and shift, and a
    # nodata the warp did not recognise would be mixed into the 10s.
    folder, _ = gdal_masks
    moved = np.asarray(q.reproject_raster(str(folder / "hole_float32.tif"), target, resampling="bilinear")["array"][0])
    assert set(np.unique(moved).tolist()) <= {10.0, float(np.float32(-88.8888))}
    assert np.count_nonzero(moved == 10.0) > 16


def test_a_resample_and_statistics_of_gdals_file_leave_nodata_out(gdal_masks):
    # As above, on the file whose tag holds the text: q.write_raster stores
    # the float32 itself, which an exact comparison would find anyway.
    folder, _ = gdal_masks
    path = str(folder / "hole_float32.tif")
    out = np.asarray(q.resample_raster(path, (16, 16), method="bilinear")["array"][0])
    assert set(np.unique(out).tolist()) <= {10.0, float(np.float32(-88.8888))}
    assert q.normalize_raster(path)["valid_count"] == 48
