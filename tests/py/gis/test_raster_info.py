import math

import pytest

import _quarvex
from _quarvex import RasterInfo

KEYS = [
    "path", "driver", "width", "height", "band_count", "dtype_per_band", "crs_wkt", "crs_authority",
    "transform", "bounds", "resolution", "nodata_per_band", "block_size", "tiling", "compression",
    "is_georeferenced", "height_system", "warnings",
]

# Records come from the raster readers; until they exist, from the test
# build's maker.
make = getattr(_quarvex, "_raster_info_for_test", None)
pytestmark = pytest.mark.skipif(make is None, reason="a release module has no test hooks")


def test_python_cannot_construct_one():
    with pytest.raises(TypeError, match="^No constructor defined$"):
        RasterInfo()
    with pytest.raises(TypeError, match="^No constructor defined$"):
        RasterInfo("a.tif", 1, 1, 1)
    assert RasterInfo.__module__ == "quarvex._quarvex"


def test_a_fresh_record_as_a_dict():
    info = make("dem.tif", 4, 3, 3)
    assert info.as_dict() == {
        "path": "dem.tif", "driver": "GTiff", "width": 4, "height": 3, "band_count": 3, "dtype_per_band": [],
        "crs_wkt": None, "crs_authority": None, "transform": None, "bounds": None, "resolution": None,
        "nodata_per_band": [None, None, None], "block_size": None, "tiling": None, "compression": None,
        "is_georeferenced": False, "height_system": "unspecified", "warnings": [],
    }
    assert list(info.as_dict()) == KEYS
    assert make("x.tif", 1, 1, 0).nodata_per_band == []


def test_every_field_in_its_python_form_through_properties_and_dict():
    fields = {
        "dtype_per_band": ["uint8", "float32"],
        "crs_wkt": "GEOGCRS[\"WGS 84\"]",
        "crs_authority": {"name": "EPSG", "code": "4326"},
        "transform": (30, 0, 500000, 0, -30, 4600000),
        "bounds": (500000, 4599910, 500120, 4600000),
        "resolution": (30, 30),
        "nodata_per_band": [math.nan, None],
        "block_size": [(4, 1), (4, 1)],
        "tiling": "striped",
        "compression": "DEFLATE",
        "is_georeferenced": True,
        "height_system": "orthometric_egm96",
        "warnings": [("rotated_or_sheared_transform", "the grid is rotated", "transform"),
                     ("per_band_nodata_mismatch", "bands disagree", None)],
    }
    info = make("dem.tif", 4, 3, 2, fields)
    as_dict = info.as_dict()
    assert list(as_dict) == KEYS
    for key in KEYS:
        assert repr(getattr(info, key)) == repr(as_dict[key]), key
    assert info.transform == (30.0, 0.0, 500000.0, 0.0, -30.0, 4600000.0)
    assert all(type(v) is float for v in info.transform + info.bounds + info.resolution)
    assert info.crs_authority == {"name": "EPSG", "code": "4326"}
    assert math.isnan(info.nodata_per_band[0]) and info.nodata_per_band[1] is None
    assert info.block_size == [(4, 1), (4, 1)]
    assert info.is_georeferenced is True
    assert info.warnings == [
        {"code": "rotated_or_sheared_transform", "message": "the grid is rotated", "field": "transform"},
        {"code": "per_band_nodata_mismatch", "message": "bands disagree", "field": None},
    ]
    assert list(info.warnings[1]) == ["code", "message", "field"]


def test_properties_are_read_only_and_in_field_order():
    properties = [name for name, value in vars(RasterInfo).items() if isinstance(value, property)]
    assert properties == KEYS
    info = make("dem.tif", 4, 3, 1)
    with pytest.raises(AttributeError):
        info.width = 5


def test_changing_a_returned_value_leaves_the_record_unchanged():
    info = make("dem.tif", 2, 2, 2, {"dtype_per_band": ["int16", "int16"],
                                     "crs_authority": {"name": "EPSG", "code": "32633"},
                                     "warnings": [("missing_crs", "no CRS", "crs")]})
    info.nodata_per_band.append(5.0)
    info.nodata_per_band[0] = 1.0
    info.dtype_per_band.clear()
    info.crs_authority["code"] = "4326"
    info.warnings[0]["field"] = None
    info.as_dict()["warnings"].clear()
    assert info.nodata_per_band == [None, None]
    assert info.dtype_per_band == ["int16", "int16"]
    assert info.crs_authority == {"name": "EPSG", "code": "32633"}
    assert info.warnings == [{"code": "missing_crs", "message": "no CRS", "field": "crs"}]


def test_repr_quotes_path_and_driver():
    info = make('my "dem"\\\t.tif', 4, 3, 1, {"driver": "GTiff"})
    assert repr(info) == 'RasterInfo(path="my \\"dem\\"\\\\\\t.tif", driver="GTiff", width=4, height=3, band_count=1)'


def test_a_path_that_is_not_utf8_shows_replacement_characters():
    info = make(b"dem\xff.tif", 1, 1, 1)
    assert info.path == "dem\ufffd.tif"
