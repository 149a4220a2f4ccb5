import numpy as np
import pytest

from _quarvex import classify_raster

RESULT_KEYS = ["array", "info", "method", "valid_count", "nodata_count", "min", "max", "mean", "std", "class_table",
               "warnings"]
ROW_KEYS = ["class_id", "label", "left", "right", "right_inclusive", "count", "nodata"]
DTYPES = [np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.float32, np.float64]
RAMP = np.array([[5, 10, 15, 20, 25]], dtype=np.float32)
BINS_MESSAGE = "InvalidArgument: invalid_argument: bins must be a finite strictly increasing sequence"
DTYPE_MESSAGE = ("UnsupportedDType: unsupported_dtype: classify_raster dtype must be uint8, uint16, int16, uint32, "
                 "or int32")


def failure(error, *args, **kwargs):
    with pytest.raises(error) as caught:
        classify_raster(*args, **kwargs)
    return str(caught.value)


def counts(result):
    return [row["count"] for row in result["class_table"]]


@pytest.mark.parametrize("right, classes, per_class", [
    (False, [1, 2, 2, 3, 3], [0, 1, 2, 2]),
    (True, [1, 1, 2, 2, 3], [0, 2, 2, 1]),
])
def test_edges_closed_on_the_left_or_the_right(right, classes, per_class):
    result = classify_raster(RAMP, bins=[10, 20], right=right)
    assert list(result) == RESULT_KEYS
    array = result["array"]
    assert array.dtype == np.uint16 and array.shape == (1, 1, 5)
    assert array[0, 0].tolist() == classes
    assert counts(result) == per_class
    assert result["method"] == "explicit_bins" and result["warnings"] == []
    assert (result["valid_count"], result["nodata_count"], result["min"], result["max"]) == (5, 0, 5.0, 25.0)
    table = result["class_table"]
    assert all(list(row) == ROW_KEYS for row in table)
    assert [(r["class_id"], r["label"], r["left"], r["right"], r["right_inclusive"], r["nodata"]) for r in table] == [
        (0, "nodata", None, None, False, True),
        (1, "class_1", None, 10.0, right, False),
        (2, "class_2", 10.0, 20.0, right, False),
        (3, "class_3", 20.0, None, right, False),
    ]


def test_labels_name_the_classes_in_order():
    result = classify_raster(RAMP, bins=(10, 20), labels=["low", "mid", "high"])
    assert [row["label"] for row in result["class_table"]] == ["nodata", "low", "mid", "high"]


def test_nodata_masked_and_nan_cells_are_class_zero():
    values = np.array([[-1, np.nan, 3], [4, 5, 6]], dtype=np.float32)
    mask = np.array([[True, True, True], [False, True, True]])
    result = classify_raster(values, bins=[5], nodata=-1, valid_mask=mask, dtype="uint8")
    assert result["array"][0].tolist() == [[0, 0, 1], [0, 2, 2]]
    assert counts(result) == [3, 1, 2]
    assert (result["valid_count"], result["nodata_count"]) == (3, 3)
    info = result["info"]
    assert (info["dtype_per_band"], info["nodata_per_band"]) == (["uint8"], [0.0])


def test_bands_are_classified_alike_and_counted_together():
    bands = np.array([[[0, 3]], [[3, 9]], [[1, 5]]], dtype=np.int16)
    result = classify_raster(bands, bins=[2, 4], dtype="int32")
    assert result["array"].dtype == np.int32
    assert result["array"][:, 0].tolist() == [[1, 2], [2, 3], [1, 3]]
    assert counts(result) == [0, 2, 2, 2]
    assert result["info"]["nodata_per_band"] == [0.0, 0.0, 0.0]
    assert result["info"]["dtype_per_band"] == ["int32"] * 3


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("right", [False, True])
def test_class_ids_match_numpy_digitize(dtype, right):
    rng = np.random.default_rng(7 * DTYPES.index(dtype) + right)
    if np.issubdtype(dtype, np.integer):
        values = rng.integers(0, 60, size=(2, 7, 9)).astype(dtype)
    else:
        values = rng.uniform(-5, 65, size=(2, 7, 9)).astype(dtype)
        values[1, 2, 3] = np.nan
    edges = np.array([0.0, 10.0, 12.5, 30.0, 41.0, 59.0])
    # Values sitting on the edges exercise the closed side.
    values[0, 0, :6] = edges.astype(dtype)
    nodata = float(values[0, 6, 8])
    mask = rng.random((7, 9)) > 0.25
    result = classify_raster(values, bins=edges, right=right, nodata=nodata, valid_mask=mask)
    as_f64 = values.astype(np.float64)
    valid = np.isfinite(as_f64) & mask[None] & (as_f64 != nodata)
    expected = np.where(valid, np.digitize(np.nan_to_num(as_f64), edges, right=right) + 1, 0)
    assert np.array_equal(result["array"], expected)
    assert counts(result) == np.bincount(expected.ravel(), minlength=edges.size + 2).tolist()
    picked = as_f64[valid]
    assert (result["min"], result["max"], result["valid_count"]) == (picked.min(), picked.max(), picked.size)
    assert result["mean"] == pytest.approx(picked.mean(), rel=1e-12)
    assert result["std"] == pytest.approx(picked.std(), rel=1e-12)


def test_a_file_source_keeps_its_georeferencing(rasters):
    result = classify_raster(rasters["dem"], bins=[10], dtype="uint8")
    assert result["array"][0, 0].tolist() == [0, 1, 1, 1, 1, 1]
    assert counts(result) == [2, 9, 19]
    info = result["info"]
    assert info["path"] == rasters["dem"] and info["crs_authority"] == {"name": "EPSG", "code": "32633"}
    assert info["transform"] == (10.0, 0.0, 500000.0, 0.0, -10.0, 4600050.0)
    assert (info["dtype_per_band"], info["nodata_per_band"]) == (["uint8"], [0.0])


@pytest.mark.parametrize("bins", [
    [0], np.array([1.0, 2.0]), (1, 2.5), range(3), np.array([3, 4], dtype=np.int64),
])
def test_bin_forms_accepted(bins):
    edges = [float(e) for e in np.asarray(bins, dtype=np.float64)]
    table = classify_raster(RAMP, bins=bins)["class_table"]
    assert [row["right"] for row in table[1:]] == edges + [None]


@pytest.mark.parametrize("bins", [
    None, [], [1, 1], [2, 1], [0, float("inf")], [float("nan")], np.array([[1, 2]]), "12", {1: 2}, [1, "x"],
])
def test_bin_refusals(bins):
    assert failure(ValueError, RAMP, bins=bins) == BINS_MESSAGE


def test_bins_absent_is_refused_like_none():
    assert failure(ValueError, RAMP) == BINS_MESSAGE


@pytest.mark.parametrize("labels, message", [
    (["low", "high"], "invalid_argument: labels length 2 does not match class count 3"),
    ("abc", "invalid_argument: labels must be a sequence of strings"),
    (["a", 2, "c"], "invalid_argument: labels must be a sequence of strings"),
    (5, "invalid_argument: labels must be a sequence of strings"),
])
def test_label_refusals(labels, message):
    assert failure(ValueError, RAMP, bins=[10, 20], labels=labels) == "InvalidArgument: " + message


@pytest.mark.parametrize("dtype, expected", [("UINT8", np.uint8), ("Int16", np.int16), ("uint16", np.uint16),
                                             ("int32", np.int32), ("uint32", np.uint32)])
def test_output_types(dtype, expected):
    assert classify_raster(RAMP, bins=[10], dtype=dtype)["array"].dtype == expected


@pytest.mark.parametrize("kwargs, error, message", [
    ({"dtype": "int8"}, TypeError, DTYPE_MESSAGE),
    ({"dtype": "float32"}, TypeError, DTYPE_MESSAGE),
    ({"bins": np.arange(255.0), "dtype": "uint8"}, TypeError,
     "UnsupportedDType: unsupported_dtype: dtype uint8 cannot store class id 256"),
    ({"right": 1}, TypeError, "argument 'right' must be bool, not int"),
    ({"right": None}, TypeError, "argument 'right' must be bool, not NoneType"),
    ({"dtype": None}, TypeError, "argument 'dtype' must be str, not NoneType"),
    # The order of the checks: argument types, edges, labels, output type,
    # then the source.
    ({"right": None, "bins": []}, TypeError, "argument 'right' must be bool, not NoneType"),
    ({"bins": [], "labels": "x"}, ValueError, BINS_MESSAGE),
    ({"labels": "x", "dtype": "int8"}, ValueError, "InvalidArgument: invalid_argument: labels must be a sequence of "
     "strings"),
    ({"dtype": "int8", "nodata": "x"}, TypeError, DTYPE_MESSAGE),
])
def test_argument_refusals(kwargs, error, message):
    kwargs.setdefault("bins", [10, 20])
    assert failure(error, RAMP, **kwargs) == message


def test_uint8_holds_254_edges_and_numpy_booleans_choose_the_side():
    result = classify_raster(np.array([[0.0, 253.0, 254.0]]), bins=np.arange(254.0), dtype="uint8",
                             right=np.bool_(True))
    assert result["array"][0, 0].tolist() == [1, 254, 255]
    assert len(result["class_table"]) == 256


def test_source_errors_come_after_the_arguments():
    assert failure(ValueError, np.zeros((1, 3), dtype=np.uint8), bins=[1], nodata=0) == (
        "InvalidArgument: empty_raster: no valid raster cells remain")
    assert failure(ValueError, {"array": RAMP, "info": {"width": 5, "height": 1, "band_count": 2}}, bins=[1]) == (
        "ShapeMismatch: shape_mismatch: source info shape (2, 1, 5) does not match array shape (1, 1, 5)")
