import math

import numpy as np
import pytest

from _quarvex import _gis_argument_for_test as convert

THEMATIC = "raster_info:thematic"
RASTERISATION = "raster_info:rasterisation"
NORTH_UP = (1.0, 0.0, 10.0, 0.0, -2.0, 20.0)


def refusal(conversion, value, error):
    with pytest.raises(error) as caught:
        convert(conversion, value)
    return str(caught.value)


@pytest.mark.parametrize("reader", [THEMATIC, RASTERISATION])
def test_width_and_height_alone_describe_one_uint8_band_in_memory(reader):
    info = convert(reader, {"width": 4, "height": 3})
    assert (info["width"], info["height"], info["band_count"]) == (4, 3, 1)
    assert info["path"] == "" and info["driver"] == "memory"
    assert info["dtype_per_band"] == ["uint8"] and info["nodata_per_band"] == [None]
    assert info["crs_wkt"] is None and info["crs_authority"] is None and info["transform"] is None
    assert info["bounds"] is None and info["resolution"] is None
    assert info["is_georeferenced"] is False


def test_only_the_rasterisation_reader_derives_bounds_and_resolution():
    described = {"width": 4, "height": 3, "transform": NORTH_UP}
    target = convert(RASTERISATION, described)
    assert target["bounds"] == (10.0, 14.0, 14.0, 20.0)
    assert target["resolution"] == (1.0, 2.0)
    source = convert(THEMATIC, described)
    assert source["bounds"] is None and source["resolution"] is None
    # Given values are kept as they are; a zero width leaves no bounds.
    kept = convert(RASTERISATION, dict(described, bounds=(0, 0, 1, 1), resolution=(5, 5)))
    assert kept["bounds"] == (0.0, 0.0, 1.0, 1.0) and kept["resolution"] == (5.0, 5.0)
    empty = convert(RASTERISATION, dict(described, width=0))
    assert empty["bounds"] is None and empty["resolution"] == (1.0, 2.0)


@pytest.mark.parametrize("extra,georeferenced", [
    ({"transform": NORTH_UP, "crs_authority": {"name": "EPSG", "code": "4326"}}, True),
    ({"transform": NORTH_UP, "crs_authority": {}}, True),
    ({"transform": NORTH_UP, "crs_wkt": "GEOGCS[\"x\"]"}, True),
    ({"transform": NORTH_UP}, False),
    ({"transform": NORTH_UP, "crs_wkt": None, "crs_authority": None}, False),
    ({"crs_authority": {"name": "EPSG", "code": "4326"}}, False),
])
@pytest.mark.parametrize("reader", [THEMATIC, RASTERISATION])
def test_georeferenced_needs_a_transform_and_a_crs_field(reader, extra, georeferenced):
    assert convert(reader, dict({"width": 2, "height": 2}, **extra))["is_georeferenced"] is georeferenced


@pytest.mark.parametrize("reader", [THEMATIC, RASTERISATION])
def test_lenient_fields_and_kept_lists(reader):
    info = convert(reader, {"width": 2, "height": 2, "path": 5, "driver": 5, "band_count": 2,
                            "dtype_per_band": ("int16", "whatever", "x"), "nodata_per_band": [None, 7, 1.5]})
    assert info["path"] == "" and info["driver"] == "memory"
    # Nothing is compared with the band count or the dtype names.
    assert info["dtype_per_band"] == ["int16", "whatever", "x"]
    assert info["nodata_per_band"] == [None, 7.0, 1.5]
    named = convert(reader, {"width": 2, "height": 2, "path": "a.tif", "driver": "GTiff", "band_count": 0})
    assert (named["path"], named["driver"], named["band_count"]) == ("a.tif", "GTiff", 0)


@pytest.mark.parametrize("reader,value,error,message", [
    (THEMATIC, {"height": 2}, ValueError, "InvalidArgument: invalid_argument: raster info missing width"),
    (THEMATIC, {}, ValueError, "InvalidArgument: invalid_argument: raster info missing width"),
    (RASTERISATION, {"width": 2}, ValueError, "InvalidArgument: invalid_argument: raster info missing height"),
    (THEMATIC, [2, 2], ValueError, "InvalidArgument: invalid_argument: raster info must be RasterInfo or dict"),
    (RASTERISATION, None, ValueError, "InvalidArgument: invalid_argument: raster info must be RasterInfo or dict"),
    (THEMATIC, {"width": None, "height": 2}, TypeError, None),
    (THEMATIC, {"width": 2.0, "height": 2}, TypeError, None),
    (THEMATIC, {"width": 2**32, "height": 2}, OverflowError, None),
    (RASTERISATION, {"width": 2, "height": 2, "band_count": None}, TypeError, None),
    (THEMATIC, {"width": 2, "height": 2, "band_count": 2**16}, OverflowError, None),
    (THEMATIC, {"width": 2, "height": 2, "dtype_per_band": None}, TypeError, None),
    (THEMATIC, {"width": 2, "height": 2, "dtype_per_band": "uint8"}, TypeError, None),
    (THEMATIC, {"width": 2, "height": 2, "nodata_per_band": ["0"]}, TypeError, None),
    (THEMATIC, {"width": 2, "height": 2, "crs_wkt": 4326}, TypeError, None),
    (THEMATIC, {"width": 2, "height": 2, "crs_authority": {"name": 1}}, TypeError, None),
    (THEMATIC, {"width": 2, "height": 2, "crs_authority": "EPSG:4326"}, TypeError, None),
    (RASTERISATION, {"width": 2, "height": 2, "transform": list(NORTH_UP)}, TypeError, None),
    (RASTERISATION, {"width": 2, "height": 2, "transform": NORTH_UP[:5]}, TypeError, None),
    (THEMATIC, {"width": 2, "height": 2, "bounds": [0, 0, 1, 1]}, TypeError, None),
    (THEMATIC, {"width": 2, "height": 2, "resolution": (1, "a")}, TypeError, None),
])
def test_refusals(reader, value, error, message):
    text = refusal(reader, value, error)
    if message is not None:
        assert text == message


def test_thematic_band_count_none_is_one_band():
    assert convert(THEMATIC, {"width": 2, "height": 2, "band_count": None})["band_count"] == 1


def test_key_order_decides_which_error_is_reported():
    # The rasterisation reader reads the transform before the dtype list,
    # the thematic one after it.
    both_bad = {"width": 2, "height": 2, "transform": [0] * 6, "dtype_per_band": 7}
    assert "transform" in refusal(RASTERISATION, both_bad, TypeError)
    assert "dtype_per_band" in refusal(THEMATIC, both_bad, TypeError)
    # A transform with a zero pixel size fails in the derived bounds.
    assert refusal(RASTERISATION, {"width": 2, "height": 2, "transform": (0, 0, 0, 0, -1, 0)},
                   ValueError).startswith("InvalidTransform:")


def test_warnings_list():
    assert convert("warnings", [{"code": "x"}, 5, {"message": "m"}, {"code": None}]) == [
        {"code": "x", "message": "", "field": None}]
    assert convert("warnings", [{"code": "c", "message": "m", "field": "f"}]) == [
        {"code": "c", "message": "m", "field": "f"}]
    assert convert("warnings", ({"code": "x"},)) == []
    assert convert("warnings", None) == []
    with pytest.raises(TypeError):
        convert("warnings", [{"code": 7}])
    info = convert(THEMATIC, {"width": 1, "height": 1, "warnings": [{"code": "x"}]})
    assert info["warnings"] == [{"code": "x", "message": "", "field": None}]
    assert convert(RASTERISATION, {"width": 1, "height": 1, "warnings": [{"code": "x"}]})["warnings"] == []


@pytest.mark.parametrize("conversion,info,shape,message", [
    ("info_shape:thematic", {"width": 4, "height": 3, "band_count": 2}, (3, 4),
     "ShapeMismatch: shape_mismatch: source info shape (2, 3, 4) does not match array shape (1, 3, 4)"),
    ("info_shape:rasterisation", {"width": 5, "height": 3}, (3, 4),
     "ShapeMismatch: shape_mismatch: source info shape 5x3 does not match array shape 4x3"),
])
def test_shape_checks(conversion, info, shape, message):
    assert refusal(conversion, (info, np.zeros(shape, np.uint8)), ValueError) == message
    # The rasterisation check ignores the band count.
    assert convert("info_shape:rasterisation", ({"width": 4, "height": 3, "band_count": 9},
                                                np.zeros((3, 4), np.uint8))) is None


def test_bare_array_and_dict_sources():
    array = np.arange(12, dtype=np.float32).reshape(3, 4)
    pixels, info = convert("thematic_source", array)
    assert pixels.shape == (1, 3, 4) and np.array_equal(pixels[0], array)
    assert (info["band_count"], info["height"], info["width"]) == (1, 3, 4)
    assert info["dtype_per_band"] == ["float32"] and info["driver"] == "memory"
    assert info["nodata_per_band"] == [None] and info["is_georeferenced"] is False
    described = {"width": 4, "height": 3, "nodata_per_band": [1.0]}
    assert convert("thematic_source", {"array": array, "info": described})[1]["nodata_per_band"] == [1.0]
    assert convert("thematic_source", {"array": array})[1]["driver"] == "memory"


@pytest.mark.parametrize("value,error,message", [
    ({"info": {"width": 4, "height": 3}}, ValueError,
     "InvalidArgument: invalid_argument: source dict must include array"),
    ({"array": np.zeros((3, 4), np.uint8), "info": None}, ValueError,
     "InvalidArgument: invalid_argument: raster info must be RasterInfo or dict"),
    ({"array": np.zeros((3, 4), np.uint8), "info": {"width": 4, "height": 3, "band_count": 2}}, ValueError,
     "ShapeMismatch: shape_mismatch: source info shape (2, 3, 4) does not match array shape (1, 3, 4)"),
    (np.zeros((2, 2), np.int64), TypeError, 'UnsupportedDType: unsupported_dtype: unsupported source dtype "int64"'),
    (np.zeros((2, 2), np.int8), TypeError, 'UnsupportedDType: unsupported_dtype: unsupported source dtype "int8"'),
    ([[1, 2], [3, 4]], TypeError, "UnsupportedDType: unsupported_dtype: source must be a supported NumPy ndarray"),
    ((np.zeros((2, 2), np.uint8), {"width": 2, "height": 2}), TypeError,
     "UnsupportedDType: unsupported_dtype: source must be a supported NumPy ndarray"),
])
def test_source_refusals(value, error, message):
    assert refusal("thematic_source", value, error) == message


def test_raster_info_objects():
    from _quarvex import _raster_info_for_test as make_info
    record = make_info("dem.tif", 4, 3, 2, {"driver": "GTiff"})
    for reader in (THEMATIC, RASTERISATION):
        copied = convert(reader, record)
        assert (copied["path"], copied["driver"], copied["width"], copied["band_count"]) == ("dem.tif", "GTiff", 4, 2)
    assert refusal("thematic_source", make_info("", 2, 2, 1), ValueError) == (
        "InvalidArgument: invalid_argument: RasterInfo source must include a path")
    # A path is read: a missing file fails in the reader.
    with pytest.raises(FileNotFoundError):
        convert("thematic_source", make_info("/nonexistent/dem.tif", 2, 2, 1))
    with pytest.raises(FileNotFoundError):
        convert("thematic_source", "/nonexistent/dem.tif")


THREE_BANDS = np.zeros((3, 2, 2), np.uint8)


@pytest.mark.parametrize("nodata,source,expected", [
    (0, THREE_BANDS, [0.0, 0.0, 0.0]),
    (True, THREE_BANDS, [1.0, 1.0, 1.0]),
    ([], THREE_BANDS, [None, None, None]),
    ((None, 1, 2), THREE_BANDS, [None, 1.0, 2.0]),
    (None, {"array": THREE_BANDS, "info": {"width": 2, "height": 2, "band_count": 3,
                                            "nodata_per_band": [5, None, 6]}}, [5.0, None, 6.0]),
    (float("nan"), np.zeros((2, 2), np.float32), ["nan"]),
    (float("nan"), np.zeros((2, 2), np.float64), ["nan"]),
    (-9999, np.zeros((2, 2), np.int16), [-9999.0]),
])
def test_nodata_forms(nodata, source, expected):
    got = convert("nodata_or_source", (nodata, source))
    assert ["nan" if isinstance(v, float) and math.isnan(v) else v for v in got] == expected


@pytest.mark.parametrize("nodata,source,message", [
    (-1, np.zeros((2, 2), np.uint8), "invalid_nodata: nodata value -1 does not fit uint8"),
    (1.5, np.zeros((2, 2), np.int16), "invalid_nodata: nodata value 1.5 does not fit int16"),
    (float("nan"), np.zeros((2, 2), np.uint16), "invalid_nodata: nodata value NaN does not fit uint16"),
    (float("inf"), np.zeros((2, 2), np.float64), "invalid_nodata: nodata value inf does not fit float64"),
    ([0], THREE_BANDS, "invalid_nodata: nodata length 1 does not match band count 3"),
    ("0", THREE_BANDS, "invalid_nodata: nodata must be a scalar or per-band list"),
    ({0}, THREE_BANDS, "invalid_nodata: nodata must be a scalar or per-band list"),
    ([0, "x", 0], THREE_BANDS, "invalid_nodata: nodata list values must be numeric or None"),
    (None, {"array": THREE_BANDS, "info": {"width": 2, "height": 2, "band_count": 3, "nodata_per_band": [0, 0]}},
     "invalid_nodata: nodata length 2 does not match band count 3"),
    (None, {"array": THREE_BANDS, "info": {"width": 2, "height": 2, "band_count": 3,
                                            "nodata_per_band": [0, 256, 0]}},
     "invalid_nodata: nodata value 256 does not fit uint8"),
])
def test_nodata_refusals(nodata, source, message):
    assert refusal("nodata_or_source", (nodata, source), ValueError) == "InvalidNodata: " + message


def test_valid_mask_shapes():
    plane = np.array([[True, False], [False, True]])
    mask = convert("valid_mask", (plane, THREE_BANDS))
    assert mask.shape == (3, 2, 2) and all(np.array_equal(band, plane) for band in mask)
    full = np.zeros((3, 2, 2), bool)
    full[1, 0, 1] = True
    assert np.array_equal(convert("valid_mask", (full, THREE_BANDS)), full)
    assert convert("valid_mask", (None, THREE_BANDS)) is None
    assert refusal("valid_mask", (np.ones((1, 2, 2), bool), THREE_BANDS), ValueError) == (
        "ShapeMismatch: shape_mismatch: valid_mask shape [1, 2, 2] is not compatible with raster shape (3, 2, 2)")
    assert refusal("valid_mask", (np.ones((4, 5), bool), THREE_BANDS), ValueError) == (
        "ShapeMismatch: shape_mismatch: valid_mask shape [4, 5] is not compatible with raster shape (3, 2, 2)")
    with pytest.raises(TypeError):
        convert("valid_mask", (np.ones((2, 2), np.uint8), THREE_BANDS))


def test_path_sources_are_read_whole(tmp_path):
    import _quarvex as q
    array = np.arange(24, dtype=np.int16).reshape(2, 3, 4)
    path = str(tmp_path / "two.tif")
    q.write_raster(path, array, nodata=-1)
    for source in (path, q.read_raster_info(path)):
        pixels, info = convert("thematic_source", source)
        assert np.array_equal(pixels, array)
        assert (info["band_count"], info["dtype_per_band"], info["nodata_per_band"]) == (2, ["int16", "int16"],
                                                                                         [-1.0, -1.0])
    assert convert("nodata_or_source", (None, path)) == [-1.0, -1.0]
