"""assign_crs on records and on files: the CRS fields it sets, the warnings
it drops and adds, the refusals and their order, and a file rewritten in
place keeping its pixels, grid, nodata, height system and compression."""
import os

import numpy as np
import pytest

import _quarvex as q

WGS84_WKT = ('GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]],'
             'CS[ellipsoidal,2],AXIS["latitude",north],AXIS["longitude",east],UNIT["degree",0.0174532925199433]]')
NOTE = {"code": "assignment_not_reprojection",
        "message": "CRS assignment updates metadata only; coordinates and pixel values were not reprojected",
        "field": "crs"}
RECORD_EXISTS = "CrsAlreadyExists: crs_exists: raster metadata already has CRS; pass overwrite=True to replace it"
FILE_EXISTS = "CrsAlreadyExists: crs_exists: raster already has CRS metadata; pass overwrite=True to replace it"


def codes(info):
    return [w["code"] for w in info.warnings]


def test_text_signature():
    assert q.assign_crs.__text_signature__ == "(source_or_path, crs, *, overwrite=False)"


def test_record_without_crs(rasters):
    plain = q.read_raster_info(rasters["plain"])
    assert "missing_crs" in codes(plain) and plain.crs_authority is None
    out = q.assign_crs(plain, "EPSG:4326")
    assert out.crs_wkt is None and out.crs_authority == {"name": "EPSG", "code": "4326"}
    assert "missing_crs" not in codes(out) and out.warnings[-1] == NOTE
    assert not out.is_georeferenced and "not_georeferenced" in codes(out)
    assert plain.crs_authority is None and "missing_crs" in codes(plain), "the argument is unchanged"

    again = q.assign_crs(out, WGS84_WKT, overwrite=True)
    assert again.crs_wkt == WGS84_WKT and again.crs_authority is None
    with pytest.raises(ValueError) as raised:
        q.assign_crs(out, 4326)
    assert str(raised.value) == RECORD_EXISTS


def test_record_with_transform_becomes_georeferenced():
    record = q._raster_info_for_test("a.tif", 2, 2, 1, {
        "transform": (1.0, 0.0, 0.0, 0.0, -1.0, 0.0),
        "warnings": [("missing_crs", "m", "crs_wkt"), ("other", "kept", None),
                     ("not_georeferenced", "n", "transform")]})
    out = q.assign_crs(record, "EPSG:32633")
    assert out.is_georeferenced
    assert codes(out) == ["other", "assignment_not_reprojection"]


def test_refusals_and_their_order(tmp_path, rasters):
    with pytest.raises(ValueError, match="^MissingCrs: missing_crs: CRS argument is required$"):
        q.assign_crs(str(tmp_path / "missing.tif"), None)
    with pytest.raises(ValueError, match="^InvalidArgument: source must be a path or RasterInfo$"):
        q.assign_crs(5, None)
    with pytest.raises(TypeError, match="^argument 'overwrite'"):
        q.assign_crs(5, None, overwrite="yes")
    projection = {"method": "tmerc", "a": 2.0, "inv_f": 300.0, "lat0": 0, "lon0": 9, "k0": 1.0,
                  "false_easting": 0, "false_northing": 0}
    with pytest.raises(ValueError, match="^InvalidCrs: a projection definition cannot be stored as raster CRS metadata$"):
        q.assign_crs(q.read_raster_info(rasters["plain"]), projection)
    with pytest.raises(FileNotFoundError):
        q.assign_crs(str(tmp_path / "missing.tif"), 4326)
    assert os.listdir(tmp_path) == []
    with pytest.raises(ValueError) as raised:
        q.assign_crs(q.read_raster_info(rasters["dem"]), 4326)
    assert str(raised.value) == RECORD_EXISTS
    with pytest.raises(ValueError) as raised:
        q.assign_crs(rasters["dem"], 4326)
    assert str(raised.value) == FILE_EXISTS


def test_file_keeps_everything_but_its_crs(tmp_path):
    path = str(tmp_path / "lzw.tif")
    values = (np.arange(30, dtype=np.int16) - 10).reshape(5, 6)
    transform = (0.5, 0.0, 100.0, 0.0, -0.5, 200.0)
    q.write_raster(path, values, transform=transform, nodata=-10, creation_options={"compress": "lzw"},
                   height_system="chart_datum")
    out = q.assign_crs(path, "EPSG:4326")
    assert out.warnings[-1] == NOTE and out.path == path
    back = q.read_raster_info(path)
    assert back.crs_authority == {"name": "EPSG", "code": "4326"} and back.is_georeferenced
    assert (back.transform, back.nodata_per_band, back.height_system) == (transform, [-10.0], "chart_datum")
    assert back.compression == "LZW" and back.dtype_per_band == ["int16"]
    np.testing.assert_array_equal(q.read_raster(path)["array"][0], values)
    assert os.listdir(tmp_path) == ["lzw.tif"]

    replaced = q.assign_crs(path, 32633, overwrite=True)
    assert replaced.crs_authority == {"name": "EPSG", "code": "32633"}


def test_a_crs_the_writer_refuses_leaves_the_file(tmp_path):
    path = tmp_path / "plain.tif"
    q.write_raster(str(path), np.zeros((2, 3), dtype=np.uint8))
    before = path.read_bytes()
    with pytest.raises(ValueError, match="^InvalidCrs: QUARVEX body-fixed 3D frames cannot label a 2D raster$"):
        q.assign_crs(str(path), "QUARVEX:301")
    assert path.read_bytes() == before and os.listdir(tmp_path) == ["plain.tif"]
