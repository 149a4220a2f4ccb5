"""prepare_population_raster: counts or densities, never negative, as a
float32 layer on an optional target grid, optionally rescaled to 0..1."""
import numpy as np
import pytest

import _quarvex as q

NEGATIVE = "InvalidArgument: invalid_argument: population values must be non-negative"


def test_minmax_rescales_over_all_cells_in_double():
    result = q.prepare_population_raster(np.array([[0, 10], [20, 40]], dtype=np.float32), None, "minmax")
    assert list(result) == ["array", "info", "normalization", "operation", "warnings"]
    assert result["array"].dtype == np.float32
    np.testing.assert_array_equal(result["array"][0], [[0.0, 0.25], [0.5, 1.0]])
    assert result["normalization"] == "minmax"
    assert result["operation"]["name"] == "prepare_population_raster"
    assert result["operation"]["changed"] is False and result["operation"]["warnings"] == []


@pytest.mark.parametrize("values, expected", [
    ([[3.0, 3.0], [3.0, 3.0]], [[0.0, 0.0], [0.0, 0.0]]),
    ([[3.0, np.nan], [3.0, 3.0]], [[0.0, np.nan], [0.0, 0.0]]),
    ([[np.nan, 5.0, 15.0]], [[np.nan, 0.0, 1.0]]),
    ([[np.nan, np.nan]], [[np.nan, np.nan]]),
], ids=["constant", "constant with NaN", "NaN 5 15", "all NaN"])
def test_minmax_leaves_nan_cells_nan(values, expected):
    result = q.prepare_population_raster(np.array(values, dtype=np.float64), normalization="minmax")
    np.testing.assert_array_equal(result["array"][0], np.array(expected, dtype=np.float32))


def test_minmax_spans_every_band():
    bands = np.array([[[0, 1]], [[2, 4]]], dtype=np.uint16)
    result = q.prepare_population_raster(bands, normalization="minmax")
    np.testing.assert_array_equal(result["array"], np.array([[[0, 0.25]], [[0.5, 1.0]]], dtype=np.float32))


@pytest.mark.parametrize("normalization", [None, "minmax", "MinMax"])
def test_a_negative_value_is_refused_whatever_the_normalization(normalization):
    with pytest.raises(ValueError) as raised:
        q.prepare_population_raster(np.array([[1.0, -1.0]]), normalization=normalization)
    assert str(raised.value) == NEGATIVE


def test_negative_zero_and_nan_pass():
    result = q.prepare_population_raster(np.array([[-0.0, np.nan, 2.0]]))
    assert np.isnan(result["array"][0, 0, 1]) and result["array"][0, 0, 2] == 2.0


def test_a_negative_nodata_marker_is_still_negative():
    source = {"array": np.array([[-9999.0, 3.0]]), "info": {"width": 2, "height": 1, "nodata_per_band": (-9999.0,)}}
    with pytest.raises(ValueError, match="must be non-negative"):
        q.prepare_population_raster(source)


def test_an_unknown_normalization_is_refused_after_the_source_and_target():
    with pytest.raises(ValueError) as raised:
        q.prepare_population_raster(np.ones((2, 2)), {"width": 3, "height": 3}, "MinMax")
    assert str(raised.value) == 'InvalidArgument: unsupported_option: unsupported population normalization "MinMax"'
    with pytest.raises(ValueError, match=r'normalization "a\\"b"'):
        q.prepare_population_raster(np.ones((2, 2)), None, 'a"b')
    with pytest.raises(ValueError, match="raster info"):
        q.prepare_population_raster(np.ones((2, 2)), [1], "MinMax")
    with pytest.raises(FileNotFoundError):
        q.prepare_population_raster("missing.tif", None, "MinMax")


@pytest.mark.parametrize("normalization", [1, b"minmax", ["minmax"]])
def test_a_normalization_that_is_not_a_str_is_a_type_error_before_the_source(normalization):
    with pytest.raises(TypeError, match="normalization"):
        q.prepare_population_raster("missing.tif", None, normalization)


def test_a_same_size_target_keeps_the_values_and_replaces_the_metadata():
    values = np.array([[1.0, 2.0], [3.0, 4.0]])
    source = {"array": values, "info": {"width": 2, "height": 2, "path": "people.tif"}}
    target = {"width": 2, "height": 2, "crs_authority": {"name": "EPSG", "code": "3857"},
              "transform": (10.0, 0.0, 0.0, 0.0, -10.0, 0.0)}
    result = q.prepare_population_raster(source, target)
    np.testing.assert_array_equal(result["array"][0], values.astype(np.float32))
    assert result["info"]["path"] == "" and result["info"]["crs_authority"] == target["crs_authority"]
    assert result["info"]["transform"] == target["transform"]
    assert result["operation"]["changed"] is True and result["normalization"] is None


def test_a_larger_target_fills_blocks_by_nearest_neighbour():
    values = np.array([[1.0, 2.0], [3.0, 4.0]])
    result = q.prepare_population_raster(values, {"width": 4, "height": 4})
    np.testing.assert_array_equal(result["array"][0], np.kron(values, np.ones((2, 2))).astype(np.float32))
    op = result["operation"]
    assert (op["input_count"], op["output_count"], op["changed"]) == (1, 1, True)


def test_an_integer_source_becomes_float32_with_one_dtype_per_band():
    bands = np.array([[[1, 65535]], [[7, 0]]], dtype=np.uint16)
    result = q.prepare_population_raster(bands)
    assert result["array"].dtype == np.float32
    np.testing.assert_array_equal(result["array"], bands.astype(np.float32))
    assert result["info"]["dtype_per_band"] == ["float32", "float32"]


def test_a_target_of_zero_width_is_refused_by_the_resize():
    with pytest.raises(ValueError, match="InvalidShape"):
        q.prepare_population_raster(np.ones((2, 2)), {"width": 0, "height": 2})


def test_a_file_source_is_read_whole(tmp_path):
    path = str(tmp_path / "people.tif")
    values = np.array([[[0, 50], [100, 200]]], dtype=np.uint16)
    q.write_raster(path, values, crs="EPSG:4326", transform=(0.0, 1.0, 0.0, 2.0, 0.0, -1.0))
    result = q.prepare_population_raster(path, normalization="minmax")
    np.testing.assert_array_equal(result["array"], np.array([[[0, 0.25], [0.5, 1.0]]], dtype=np.float32))
    assert result["info"]["path"] == path and result["info"]["dtype_per_band"] == ["float32"]
