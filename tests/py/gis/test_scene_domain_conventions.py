"""The conversions the scene-preparation functions share, through the
geospatial argument test hook: raster sources (a path, a RasterInfo, a dict, a bare array), raster
info dicts read key by key, float32 copies, the nearest-neighbour resize
and the operation record."""
import numpy as np
import pytest

import _quarvex as q



def convert(conversion, value):
    return q._gis_argument_for_test("scene:" + conversion, value)


def source(value):
    array, info, height_system = convert("source", value)
    return array, info, height_system


@pytest.fixture
def written(tmp_path):
    path = str(tmp_path / "dem.tif")
    values = np.arange(12, dtype=np.float32).reshape(1, 3, 4)
    q.write_raster(path, values, crs="EPSG:32633", transform=(500000.0, 10.0, 0.0, 4600000.0, 0.0, -10.0))
    return path, values


def test_a_path_and_a_raster_info_with_that_path_read_the_file_whole(written):
    path, values = written
    for value in (path, q.read_raster_info(path)):
        array, info, height_system = source(value)
        assert np.array_equal(array, values) and array.dtype == np.float32
        assert (info["path"], info["width"], info["height"], info["is_georeferenced"]) == (path, 4, 3, True)
        assert height_system == "unspecified"


def test_a_missing_tif_is_not_found_and_another_extension_is_an_unsupported_driver(tmp_path):
    with pytest.raises(FileNotFoundError, match="^NotFound: "):
        source(str(tmp_path / "x.tif"))
    (tmp_path / "x.png").write_bytes(b"\x89PNG\r\n\x1a\n")
    with pytest.raises(ValueError, match="^UnsupportedDriver: .*x.png"):
        source(str(tmp_path / "x.png"))


def test_a_raster_info_without_a_path_is_refused_before_any_file_is_looked_at(tmp_path, monkeypatch):
    # From a folder that does not exist any more, any look at the file system
    # by a relative path would fail with a file error instead.
    gone = tmp_path / "gone"
    gone.mkdir()
    monkeypatch.chdir(gone)
    gone.rmdir()
    with pytest.raises(ValueError, match=r"^InvalidArgument: invalid_argument: RasterInfo source must include a "
                                         r"path$"):
        source(q._raster_info_for_test("", 4, 3, 1))


@pytest.mark.parametrize("value", [
    {"array": np.arange(6, dtype=np.uint8).reshape(2, 3)},
    np.arange(6, dtype=np.uint8).reshape(2, 3),
])
def test_a_bare_array_or_a_dict_of_one_gets_a_synthetic_record(value):
    array, info, height_system = source(value)
    assert array.shape == (1, 2, 3) and array.dtype == np.uint8
    assert (info["band_count"], info["driver"], info["dtype_per_band"], info["nodata_per_band"]) == \
        (1, "memory", ["uint8"], [None])
    assert (info["path"], info["is_georeferenced"], height_system) == ("", False, "unspecified")


def test_a_dict_keeps_an_info_of_another_size_and_parses_its_height_system():
    array, info, height_system = source({"array": np.zeros((2, 2, 3), np.int16),
                                         "info": {"width": 9, "height": 8},
                                         "height_system": "orthometric_egm96"})
    assert array.shape == (2, 2, 3)
    assert (info["width"], info["height"], info["band_count"]) == (9, 8, 1)
    assert height_system == "orthometric_egm96"


@pytest.mark.parametrize("value, error, message", [
    ({"array": np.zeros((2, 2)), "height_system": "Ellipsoidal"}, ValueError,
     'InvalidArgument: invalid_argument: unsupported height_system "Ellipsoidal"'),
    ({"array": np.zeros((2, 2)), "height_system": None}, TypeError, "argument 'height_system' must be str"),
    ({"array": np.zeros((2, 2)), "info": None}, ValueError,
     "InvalidArgument: invalid_argument: raster info must be RasterInfo or dict"),
    ({"info": {"width": 2, "height": 2}}, ValueError,
     "InvalidArgument: invalid_argument: source dict must include array"),
    ({"array": [[1, 2]]}, TypeError, "UnsupportedDType: expected a NumPy ndarray"),
    (3.5, TypeError, "UnsupportedDType: expected a NumPy ndarray"),
    (np.zeros((2, 2), np.int64), TypeError, "UnsupportedDType: .*int64"),
])
def test_a_source_of_the_wrong_form_names_what_is_wrong(value, error, message):
    with pytest.raises(error, match=f"^{message}"):
        source(value)


def test_an_info_dict_of_width_and_height_gets_the_defaults():
    info = convert("info", {"width": 4, "height": 3})
    assert {k: info[k] for k in ("path", "driver", "width", "height", "band_count", "dtype_per_band",
                                 "nodata_per_band", "crs_wkt", "crs_authority", "transform", "is_georeferenced",
                                 "height_system", "warnings")} == \
        {"path": "", "driver": "memory", "width": 4, "height": 3, "band_count": 1, "dtype_per_band": ["float32"],
         "nodata_per_band": [None], "crs_wkt": None, "crs_authority": None, "transform": None,
         "is_georeferenced": False, "height_system": "unspecified", "warnings": []}


def test_every_key_of_an_info_dict_is_read():
    info = convert("info", {"width": 2, "height": 5, "band_count": 2, "path": "a.tif", "driver": "GTiff",
                            "dtype_per_band": ["int16", "anything"], "crs_wkt": "WKT",
                            "crs_authority": {"name": "EPSG", "code": "4326"},
                            "transform": (1, 0.5, 0, 2, 0, -0.5), "bounds": (0, 1, 2, 3), "resolution": (0.5, 0.5),
                            "nodata_per_band": [None, -1], "height_system": "chart_datum",
                            "warnings": [{"code": "ignored"}]})
    assert (info["path"], info["driver"], info["band_count"], info["dtype_per_band"]) == \
        ("a.tif", "GTiff", 2, ["int16", "anything"])
    assert (info["crs_wkt"], info["crs_authority"]) == ("WKT", {"code": "4326", "name": "EPSG"})
    assert (info["transform"], info["bounds"], info["resolution"]) == \
        ((1, 0.5, 0, 2, 0, -0.5), (0, 1, 2, 3), (0.5, 0.5))
    assert (info["nodata_per_band"], info["height_system"], info["is_georeferenced"]) == \
        ([None, -1.0], "chart_datum", True)
    assert info["warnings"] == []


@pytest.mark.parametrize("extra, georeferenced", [
    ({}, False),
    ({"crs_authority": None}, False),
    ({"crs_authority": {}}, True),
    ({"crs_wkt": "WKT"}, True),
])
def test_an_info_is_georeferenced_with_a_transform_and_a_crs_field(extra, georeferenced):
    info = convert("info", {"width": 4, "height": 3, "transform": (0, 1, 0, 0, 0, -1), **extra})
    assert info["is_georeferenced"] is georeferenced
    assert convert("info", {"width": 4, "height": 3, **extra})["is_georeferenced"] is False


@pytest.mark.parametrize("value, error, message", [
    ({"width": 4}, ValueError, "InvalidArgument: invalid_argument: raster info missing height"),
    ({"height": 4}, ValueError, "InvalidArgument: invalid_argument: raster info missing width"),
    ({"width": -1, "height": 3}, OverflowError, "argument 'width'"),
    ({"width": None, "height": 3}, TypeError, "argument 'width'"),
    ({"width": 4, "height": 3, "band_count": 65536}, OverflowError, "argument 'band_count'"),
    ({"width": 4, "height": 3, "transform": [1, 0, 0, 0, 1, 0]}, TypeError, "argument 'transform'"),
    ({"width": 4, "height": 3, "transform": (1, 0, 0, 0, 1)}, ValueError,
     r"argument 'transform': expected a tuple of length 6 \(got 5\)"),
    ({"width": 4, "height": 3, "bounds": (0, 0, 1)}, ValueError, "argument 'bounds'"),
    ({"width": 4, "height": 3, "driver": 5}, TypeError, "argument 'driver'"),
    ({"width": 4, "height": 3, "dtype_per_band": None}, TypeError, "argument 'dtype_per_band'"),
    ({"width": 4, "height": 3, "nodata_per_band": None}, TypeError, "argument 'nodata_per_band'"),
    ({"width": 4, "height": 3, "nodata_per_band": ["x"]}, TypeError, "argument 'nodata_per_band'"),
    ({"width": 4, "height": 3, "height_system": "Ellipsoidal"}, ValueError,
     'InvalidArgument: invalid_argument: unsupported height_system "Ellipsoidal"'),
    ({"width": 4, "height": 3, "height_system": 'a"b'}, ValueError,
     r'InvalidArgument: invalid_argument: unsupported height_system "a\\"b"'),
    ([("width", 4), ("height", 3)], ValueError,
     "InvalidArgument: invalid_argument: raster info must be RasterInfo or dict"),
])
def test_an_info_of_the_wrong_form_stops_at_its_first_bad_key(value, error, message):
    with pytest.raises(error, match=f"^{message}"):
        convert("info", value)


def test_an_info_object_is_taken_as_it_is():
    # Not the dict defaults: driver "GTiff", no dtypes, as the object has them.
    record = convert("info", q._raster_info_for_test("dem.tif", 4, 3, 2))
    assert (record["path"], record["driver"], record["width"], record["height"], record["band_count"]) == \
        ("dem.tif", "GTiff", 4, 3, 2)


def test_every_dtype_converts_to_the_nearest_float32():
    for dtype in ("uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"):
        values = np.array([[0, 1], [100, 7]], dtype=dtype)
        assert np.array_equal(convert("to_f32", values), values.astype(np.float32)[None])
    big = np.array([[16777217, 4294967295]], dtype=np.uint32)
    assert convert("to_f32", big).tolist() == [[[16777216.0, 4294967296.0]]]
    assert convert("to_f32", np.array([[0.1]], dtype=np.float64))[0, 0, 0] == np.float32(0.1)


def resize(values, width, height):
    return convert("resize", (values, width, height))


def test_an_upscale_repeats_each_cell_as_a_block():
    values = np.array([[1, 2], [3, 4]], dtype=np.uint8)
    out = resize(values, 4, 4)
    assert out.dtype == np.float32 and out.shape == (1, 4, 4)
    assert np.array_equal(out[0], np.kron(values, np.ones((2, 2))))


def test_a_downscale_takes_the_cells_the_output_centres_fall_in():
    values = np.arange(16, dtype=np.int16).reshape(4, 4)
    assert np.array_equal(resize(values, 2, 2)[0], values[1::2, 1::2])
    three = np.array([[10, 20, 30], [40, 50, 60]], dtype=np.float64)
    assert np.array_equal(resize(three, 2, 2)[0], three[:, [0, 2]])


def test_a_resize_keeps_every_band_apart():
    values = np.stack([np.full((3, 3), 1.5), np.arange(9.0).reshape(3, 3)]).astype(np.float32)
    out = resize(values, 6, 3)
    assert out.shape == (2, 3, 6)
    assert np.array_equal(out[0], np.full((3, 6), 1.5))
    assert np.array_equal(out[1], np.repeat(values[1], 2, axis=1))


def test_a_resize_to_the_same_size_gives_the_values_as_float32():
    values = np.array([[1, 65535], [7, 3]], dtype=np.uint16)
    out = resize(values, 2, 2)
    assert out.dtype == np.float32 and np.array_equal(out[0], values)


@pytest.mark.parametrize("width, height", [(0, 2), (2, 0)])
def test_a_resize_to_an_empty_grid_is_an_invalid_shape(width, height):
    with pytest.raises(ValueError, match=r"^InvalidShape: expected shape \(height, width\) or \(bands, height, "
                                         r"width\)$"):
        resize(np.zeros((2, 2), np.float32), width, height)


def test_a_resize_past_the_grid_budget_is_refused_before_allocating():
    with pytest.raises(MemoryError):
        resize(np.zeros((2, 2), np.float32), 4294967295, 4294967295)


def test_the_operation_record_has_its_keys_in_order():
    record = convert("operation", ("prepare_dem", 2, 1, True, ["nodata_filled"]))
    assert list(record) == ["name", "source_kind", "input_count", "output_count", "input_crs", "output_crs",
                            "target_grid", "changed", "warnings"]
    assert record == {"name": "prepare_dem", "source_kind": "memory", "input_count": 2, "output_count": 1,
                      "input_crs": None, "output_crs": None, "target_grid": None, "changed": True,
                      "warnings": [{"code": "nodata_filled", "message": "message of nodata_filled",
                                    "field": None}]}
    assert type(record["changed"]) is bool and convert("operation", ("x", 0, 0, False, []))["warnings"] == []
