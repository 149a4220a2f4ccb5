import math

import numpy as np
import pytest

from _quarvex import normalize_raster

RESULT_KEYS = ["array", "info", "method", "valid_count", "nodata_count", "min", "max", "mean", "std", "class_table",
               "warnings"]
DTYPES = [np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.float32, np.float64]


def failure(error, *args, **kwargs):
    with pytest.raises(error) as caught:
        normalize_raster(*args, **kwargs)
    return str(caught.value)


def test_rescales_onto_zero_to_one_with_the_statistics_of_the_source():
    result = normalize_raster(np.array([[1, 2], [3, 5]], dtype=np.float32))
    assert list(result) == RESULT_KEYS
    array = result["array"]
    assert array.dtype == np.float32 and array.shape == (1, 2, 2)
    assert np.array_equal(array, [[[0, 0.25], [0.5, 1]]])
    assert (result["min"], result["max"], result["mean"]) == (1.0, 5.0, 2.75)
    assert result["std"] == pytest.approx(math.sqrt(2.1875), rel=1e-15)
    assert (result["valid_count"], result["nodata_count"]) == (4, 0)
    assert (result["method"], result["class_table"], result["warnings"]) == ("minmax", None, [])
    info = result["info"]
    assert (info["width"], info["height"], info["band_count"]) == (2, 2, 1)
    assert info["dtype_per_band"] == ["float32"] and math.isnan(info["nodata_per_band"][0])


@pytest.mark.parametrize("values, kwargs, expected", [
    # A constant raster: every valid cell 0, the excluded one NaN.
    (np.array([[7, 7], [7, 0]], dtype=np.float32), {"nodata": 0}, [[0, 0], [0, np.nan]]),
    (np.array([[0, 10], [20, 30]], dtype=np.float32), {"nodata": 0}, [[np.nan, 0], [0.5, 1]]),
    # NaN and infinities are never valid, with or without a nodata value.
    (np.array([[np.nan, 1], [np.inf, 3]]), {}, [[np.nan, 0], [np.nan, 1]]),
    (np.array([[-np.inf, 1], [2, 3]]), {"nodata": 2}, [[np.nan, 0], [np.nan, 1]]),
    (np.array([[-5.0, 5.0, 15.0]]), {"clip": (0, 10)}, [[0, 0.5, 1]]),
    (np.array([[2, 4, 6, 8]], dtype=np.uint8), {"valid_mask": np.array([[True, True, True, False]])},
     [[0, 0.5, 1, np.nan]]),
])
def test_valid_cells_and_clipping(values, kwargs, expected):
    result = normalize_raster(values, **kwargs)
    assert np.array_equal(result["array"][0], np.array(expected, dtype=np.float32), equal_nan=True)


def test_clip_statistics_describe_the_clipped_values():
    result = normalize_raster(np.array([[-5.0, 5.0, 15.0]]), clip=(0, 10))
    assert (result["min"], result["max"], result["mean"]) == (0.0, 10.0, 5.0)
    # The bounds themselves only where values reach them.
    inner = normalize_raster(np.array([[2.0, 4.0]]), clip=(0, 10))
    assert (inner["min"], inner["max"]) == (2.0, 4.0)


def test_a_two_dimensional_mask_excludes_the_same_cells_of_every_band():
    bands = np.arange(12, dtype=np.int16).reshape(3, 2, 2)
    mask = np.array([[True, False], [True, True]])
    result = normalize_raster(bands, valid_mask=mask)
    assert np.isnan(result["array"][:, 0, 1]).all()
    assert (result["valid_count"], result["nodata_count"]) == (9, 3)
    assert result["info"]["dtype_per_band"] == ["float32"] * 3
    assert all(math.isnan(v) for v in result["info"]["nodata_per_band"]) and len(result["info"]["nodata_per_band"]) == 3


@pytest.mark.parametrize("dtype", DTYPES)
def test_statistics_and_output_match_numpy(dtype):
    rng = np.random.default_rng(1000 + DTYPES.index(dtype))
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        values = rng.integers(info.min, info.max, size=(2, 9, 11), endpoint=True, dtype=dtype)
    else:
        values = (rng.standard_normal((2, 9, 11)) * 1e3).astype(dtype)
        values[0, 1, 2], values[1, 3, 4] = np.nan, np.inf
    nodata = float(values[1, 5, 5])
    mask = rng.random((9, 11)) > 0.2
    result = normalize_raster(values, valid_mask=mask, nodata=nodata)
    as_f64 = values.astype(np.float64)
    valid = np.isfinite(as_f64) & mask[None] & (as_f64 != nodata)
    picked = as_f64[valid]
    assert result["valid_count"] == picked.size and result["nodata_count"] == values.size - picked.size
    assert (result["min"], result["max"]) == (picked.min(), picked.max())
    assert result["mean"] == pytest.approx(picked.mean(), rel=1e-12)
    assert result["std"] == pytest.approx(picked.std(), rel=1e-12)
    expected = np.full(values.shape, np.nan, dtype=np.float32)
    expected[valid] = ((picked - picked.min()) / (picked.max() - picked.min())).astype(np.float32)
    assert np.array_equal(result["array"], expected, equal_nan=True)


def test_a_file_source_keeps_its_georeferencing(rasters):
    result = normalize_raster(rasters["dem"])
    # Values 0 … 29 with the two corners nodata (-9999): 1 … 28 remain.
    assert (result["min"], result["max"], result["valid_count"], result["nodata_count"]) == (1.0, 28.0, 28, 2)
    assert np.isnan(result["array"][0, 0, 0]) and result["array"][0, 0, 1] == 0.0
    info = result["info"]
    assert info["path"] == rasters["dem"] and info["driver"] == "GTiff"
    assert info["transform"] == (10.0, 0.0, 500000.0, 0.0, -10.0, 4600050.0)
    assert info["crs_authority"] == {"name": "EPSG", "code": "32633"} and info["is_georeferenced"] is True
    assert info["dtype_per_band"] == ["float32"] and math.isnan(info["nodata_per_band"][0])


@pytest.mark.parametrize("values, kwargs", [
    (np.full((2, 2), np.nan, dtype=np.float32), {}),
    (np.zeros((2, 2), dtype=np.uint8), {"nodata": 0}),
    (np.ones((2, 2), dtype=np.uint8), {"valid_mask": np.zeros((2, 2), dtype=bool)}),
    (np.array([[-5.0, 5.0]]), {"nodata": [5.0], "valid_mask": np.array([[False, True]])}),
])
def test_no_valid_cell_is_an_empty_raster(values, kwargs):
    assert failure(ValueError, values, **kwargs) == "InvalidArgument: empty_raster: no valid raster cells remain"


CLIP_MESSAGE = "InvalidArgument: invalid_argument: clip must be finite and ordered as (min, max)"
METHOD_MESSAGE = "InvalidArgument: unsupported_option: normalize_raster supports only method='minmax'"


@pytest.mark.parametrize("kwargs, error, message", [
    ({"clip": (5, 5)}, ValueError, CLIP_MESSAGE),
    ({"clip": (10, 0)}, ValueError, CLIP_MESSAGE),
    ({"clip": (0, math.inf)}, ValueError, CLIP_MESSAGE),
    ({"clip": (math.nan, 1)}, ValueError, CLIP_MESSAGE),
    ({"method": "MinMax"}, ValueError, METHOD_MESSAGE),
    # The method is checked before the clip range, both before the source.
    ({"method": "zscore", "clip": (5, 5)}, ValueError, METHOD_MESSAGE),
    ({"clip": (5, 5), "nodata": "x"}, ValueError, CLIP_MESSAGE),
    ({"clip": [0, 1]}, TypeError, "argument 'clip' must be a tuple of 2 numbers, not list"),
    ({"clip": (0, 1, 2)}, TypeError, "argument 'clip' must be a tuple of 2 numbers, not a tuple of 3"),
    ({"method": None}, TypeError, "argument 'method' must be str, not NoneType"),
])
def test_argument_refusals(kwargs, error, message):
    assert failure(error, np.array([[1.0, 2.0]]), **kwargs) == message


def test_source_and_nodata_errors_pass_through():
    assert failure(TypeError, [[1, 2]]) == "UnsupportedDType: unsupported_dtype: source must be a supported NumPy ndarray"
    assert failure(ValueError, np.zeros((2, 2), dtype=np.uint8), nodata=-1) == (
        "InvalidNodata: invalid_nodata: nodata value -1 does not fit uint8")
