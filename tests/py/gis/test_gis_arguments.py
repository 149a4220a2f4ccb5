import pathlib

import numpy as np
import pytest

from _quarvex import AffineTransform, _gis_argument_for_test as convert

TMERC = {"method": "tmerc", "a": 2.0, "inv_f": 300.0, "lat0": 0, "lon0": 9, "k0": 1.0, "false_easting": 0,
         "false_northing": 0}


def raised(conversion, value, error=ValueError, **extra):
    with pytest.raises(error) as caught:
        convert(conversion, value, **extra)
    return str(caught.value)


def test_crs_forms_of_one_epsg_code_are_equal():
    expected = convert("crs", "EPSG:4326")
    assert expected["authority"] == ("EPSG", "4326")
    assert convert("crs", 4326) == expected
    assert convert("crs", np.uint16(4326)) == expected
    assert convert("crs", {"name": "EPSG", "code": 4326}) == expected
    assert convert("crs", None) is None


@pytest.mark.parametrize("value,message", [
    (4326.0, "InvalidCrs: crs must be a string, dict, or None"),
    (-1, "InvalidCrs: crs must be a string, dict, or None"),
    (2**32, "InvalidCrs: crs must be a string, dict, or None"),
    ([4326], "InvalidCrs: crs must be a string, dict, or None"),
    # True is the code 1, which the engine does not support.
    (True, "InvalidCrs: unsupported EPSG code 1"),
    (dict(TMERC, method="TMERC"), 'InvalidCrs: unsupported projection method "TMERC"'),
    ({"method": "merc_a", "a": 1}, "InvalidCrs: projection CRS requires inv_f"),
    ({"method": 9807}, "InvalidCrs: projection CRS requires a"),
    ({"wkt": 'GEOGCS["WGS 84"]'}, "InvalidCrs: CRS dict wkt is only accepted alongside an IAU name/code"),
    ({"name": "EPSG", "code": "4326", "datum": "x"},
     'InvalidCrs: unsupported CRS dict key "datum"; use name/code or wkt'),
    ({"name": "EPSG", "code": "4326", "wkt": "x"},
     "InvalidCrs: CRS dict wkt is only accepted alongside an IAU name/code"),
    ({1: "x"}, "InvalidCrs: CRS dict keys must be strings"),
])
def test_crs_refusals(value, message):
    assert raised("crs", value).startswith(message)


def test_projection_dicts_by_name_and_method_code():
    spec = convert("crs", TMERC)
    assert spec["authority"] is None and spec["wkt"] is None
    assert spec["projection"].startswith("TransverseMercator(")
    assert f"f: {1 / 300.0!r}" in spec["projection"]
    assert convert("crs", dict(TMERC, method=9807)) == spec
    assert convert("crs", dict(TMERC, method="9807")) == spec
    # Web Mercator reads no parameter.
    assert convert("crs", {"method": "web_mercator"})["projection"] == "WebMercator"
    assert convert("crs", {"method": 1024}) == convert("crs", {"method": "web_mercator"})


def test_projection_parameter_conversion_errors_pass_through():
    with pytest.raises(TypeError):
        convert("crs", dict(TMERC, k0="one"))
    with pytest.raises(TypeError):
        convert("crs", dict(TMERC, method=9807.0))


def test_iau_name_with_blanks_and_mixed_case_reaches_the_crs_checks():
    # The IaU check passes; the CRS record then judges the parts itself.
    message = raised("crs", {"name": "  IaU ", "code": "30100", "wkt": "not a wkt"})
    assert "CRS dict wkt is only accepted" not in message


@pytest.mark.parametrize("value,bands,expected", [
    (None, 3, [None, None, None]),
    (0, 3, [0.0, 0.0, 0.0]),
    (-1.0, 2, [-1.0, -1.0]),
    ([0, None, 7.5], 3, [0.0, None, 7.5]),
    (np.array([1.0, 2.0]), 2, [1.0, 2.0]),
])
def test_nodata_forms(value, bands, expected):
    assert convert("nodata", value, band_count=bands) == expected


def test_nodata_refusals():
    assert raised("nodata", [0, 1], band_count=3) == "InvalidNodata: nodata length 2 does not match band count 3"
    assert raised("nodata", "0", band_count=1) == "InvalidNodata: nodata must be a scalar or per-band list"
    assert raised("nodata", [0, "x"], band_count=2) == "InvalidNodata: nodata must be a scalar or per-band list"
    nan = convert("nodata", [float("nan")], band_count=1)[0]
    assert nan != nan


def test_bounds_forms_and_refusals():
    assert convert("bounds", (0, 0, 1, 1)) == ((0.0, 0.0, 1.0, 1.0), None)
    assert convert("bounds", {"bounds": (0, 0, 1, 1)}) == ((0.0, 0.0, 1.0, 1.0), None)
    assert convert("bounds", {"bounds": (0, 0, 1, 1), "crs": 4326})[1]["authority"] == ("EPSG", "4326")
    assert raised("bounds", [0, 0, 1, 1]) == "InvalidBounds: bounds must be a 4-tuple or dict"
    assert raised("bounds", {"bounds": (0, 0, 1, 1), "crs": None}) == \
        "MissingCrs: missing_crs: CRS argument is required"
    assert raised("bounds", {"crs": 4326}) == "InvalidBounds: bounds dict must include 'bounds'"
    assert raised("bounds", (1, 0, 0, 1)) == "InvalidBounds: bounds order must be (left, bottom, right, top)"
    # A bad CRS wins over reversed bounds.
    assert raised("bounds", {"bounds": (1, 0, 0, 1), "crs": 4326.0}) == \
        "InvalidCrs: crs must be a string, dict, or None"


@pytest.mark.parametrize("dtype", ["uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"])
def test_arrays_of_every_raster_dtype_round_trip_three_dimensional(dtype):
    array = np.arange(20).reshape(4, 5).astype(dtype)
    back = convert("raster_array", array)
    assert back.dtype == np.dtype(dtype)
    assert back.shape == (1, 4, 5)
    assert np.array_equal(back[0], array)
    bands = np.arange(12).reshape(3, 2, 2).astype(dtype)
    assert np.array_equal(convert("raster_array", bands), bands)


def test_any_memory_layout_gives_the_values_of_its_c_copy():
    base = np.arange(24, dtype=np.float64).reshape(4, 6)
    for view in (np.asfortranarray(base), base.T, base[::-1, ::-2], base[:, 1:4]):
        assert np.array_equal(convert("raster_array", view)[0], np.ascontiguousarray(view))
    read_only = base.copy()
    read_only.flags.writeable = False
    assert np.array_equal(convert("raster_array", read_only)[0], base)


@pytest.mark.parametrize("value,error,message", [
    (np.zeros((2, 2), dtype=bool), TypeError, 'UnsupportedDType: unsupported NumPy dtype "bool"'),
    (np.zeros((2, 2), dtype=np.int64), TypeError, 'UnsupportedDType: unsupported NumPy dtype "int64"'),
    ([[1, 2], [3, 4]], TypeError, "UnsupportedDType: expected a NumPy ndarray"),
    (np.zeros((0, 5)), ValueError, "InvalidShape: expected shape (height, width) or (bands, height, width)"),
    (np.zeros(5), ValueError, "InvalidShape: expected shape (height, width) or (bands, height, width)"),
    (np.zeros((1, 1, 1, 1)), ValueError, "InvalidShape: expected shape (height, width) or (bands, height, width)"),
    # Zero dimensions: one value and no shape.
    (np.array(1.0), ValueError, "InvalidShape: expected shape (height, width) or (bands, height, width)"),
])
def test_array_refusals(value, error, message):
    assert raised("raster_array", value, error) == message


def test_the_other_byte_order_and_scalars_are_refused_by_the_binding_layer():
    for value in (np.zeros((2, 2), dtype=">i4"), np.float64(1.0)):
        assert not raised("raster_array", value, TypeError).startswith("UnsupportedDType")


@pytest.mark.parametrize("value,expected", [
    ((256, 512), ("shape", 256, 512)),
    ((256.0, 512), ("resolution", 256.0, 512.0)),
    (30, ("resolution", 30.0, 30.0)),
    (30.0, ("resolution", 30.0, 30.0)),
    ({"shape": (1, 2)}, ("shape", 1, 2)),
    ({"resolution": 5}, ("resolution", 5.0, 5.0)),
    ({"resolution": (5, 6)}, ("resolution", 5.0, 6.0)),
])
def test_resample_target_forms(value, expected):
    assert convert("resample_target", value) == expected


@pytest.mark.parametrize("value,message", [
    ({"shape": (1, 1), "resolution": 1},
     "InvalidArgument: ambiguous_target: target dict must not include both 'shape' and 'resolution'"),
    ({}, "InvalidArgument: target dict must include 'shape' or 'resolution'"),
    ((1, 2, 3), "InvalidArgument: shape_or_resolution tuple must contain exactly two values"),
    ("30", "InvalidArgument: shape_or_resolution must be (height, width), a resolution scalar, or a dict"),
])
def test_resample_target_refusals(value, message):
    assert raised("resample_target", value) == message


def test_transform_forms_and_refusals():
    assert convert("transform", AffineTransform(1, 0, 0, 0, -1, 0)) == (1.0, 0.0, 0.0, 0.0, -1.0, 0.0)
    assert convert("transform", (2, 0, 5, 0, -2, 7)) == (2.0, 0.0, 5.0, 0.0, -2.0, 7.0)
    for value in [(1, 0, 0, 0, -1, 0, 7), [1, 0, 0, 0, -1, 0], (1, 0, 0, 0, -1, "x")]:
        assert raised("transform", value) == "InvalidTransform: transform must be AffineTransform or 6-tuple"
    assert raised("transform", (0, 0, 0, 0, -1, 0)) == \
        "InvalidTransform: transform must have positive pixel resolution"


def test_a_path_object_is_no_crs():
    assert raised("crs", pathlib.Path("EPSG:4326")) == "InvalidCrs: crs must be a string, dict, or None"


def test_window_dicts():
    window = {"col_off": -2, "row_off": np.int64(3), "width": 4, "height": 0}
    assert convert("window", window) == (-2, 3, 4, 0)
    assert raised("window", {"col_off": 0, "row_off": 0, "width": 1}) == \
        "InvalidArgument: window dict must include 'height'"
    assert raised("window", dict(window, width=2.5)) == "InvalidArgument: window field 'width' must be an integer"
    assert raised("window", dict(window, col_off=2**63)) == \
        "InvalidArgument: window field 'col_off' must be an integer"
    for width in (-1, 2**32):
        assert raised("window", dict(window, width=width)) == "InvalidArgument: window width must be a positive integer"
    assert raised("window", dict(window, height=-1)) == "InvalidArgument: window height must be a positive integer"


def test_sources():
    assert convert("path_or_info", "a.tif") == "a.tif"
    assert convert("raster_source", "a.tif") == ("a.tif", False)
    assert convert("raster_source", {"path": "a.tif"}) == ("a.tif", False)
    assert convert("raster_source", {"path": "a.tif", "categorical": True}) == ("a.tif", True)
    assert raised("raster_source", {"categorical": True}) == "InvalidArgument: source dict must include 'path'"
    with pytest.raises(TypeError):
        convert("raster_source", {"path": "a.tif", "categorical": 1})
    path = pathlib.Path("a.tif")
    assert raised("path_or_info", path) == "InvalidArgument: source must be a path or RasterInfo"
    assert raised("raster_info_source", path) == "InvalidArgument: source must be a path or RasterInfo"
    assert raised("raster_source", path) == "InvalidArgument: source must be a path, RasterInfo, or source dict"


def test_raster_info_objects_are_sources_and_paths_are_read():
    from _quarvex import _raster_info_for_test
    info = _raster_info_for_test("dem.tif", 4, 3, 1)
    assert convert("path_or_info", info) == "dem.tif"
    assert convert("raster_source", info) == ("dem.tif", False)
    assert convert("raster_info_source", info) == ("dem.tif", "raster")
    with pytest.raises(FileNotFoundError):
        convert("raster_info_source", "/nonexistent/dem.tif")


def test_crs_inspection_dict_keeps_its_key_order():
    keys = ["source_kind", "missing", "wkt", "authority", "axis_order", "axis_order_policy", "warnings"]
    inspected = convert("crs_inspection", 4326)
    assert list(inspected) == keys
    assert inspected["authority"] == {"name": "EPSG", "code": "4326"}
    assert inspected["wkt"] is None
    assert list(convert("crs_inspection", None)) == keys


def test_bool_arrays_come_back_with_the_given_extents():
    out = convert("bool_array", ([True, False, False, True, True, False], (1, 2, 3)))
    assert out.dtype == np.bool_
    assert out.shape == (1, 2, 3)
    assert out.tolist() == [[[True, False, False], [True, True, False]]]


@pytest.mark.parametrize("dtype", ["bool", "float64", "int32", "uint32", "int16"])
def test_typed_array_copies_follow_logical_order_without_casting(dtype):
    base = (np.arange(6).reshape(3, 2) % 2).astype(dtype)
    values, shape = convert(f"typed_array:{dtype}", base.T)
    assert shape == [2, 3]
    assert values == base.T.ravel().tolist()
    other = np.zeros(2, dtype=np.int64 if dtype != "int32" else np.int16)
    with pytest.raises(TypeError):
        convert(f"typed_array:{dtype}", other)
    with pytest.raises(TypeError):
        convert(f"typed_array:{dtype}", [1, 0])


def test_a_zero_dimensional_typed_copy_has_one_value_and_no_shape():
    assert convert("typed_array:float64", np.array(2.5)) == ([2.5], [])
