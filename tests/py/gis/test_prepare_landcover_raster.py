"""prepare_landcover_raster: a categorical raster aligned to a target grid
by nearest neighbour, its cells counted per class and checked against an
optional class table."""
import numpy as np
import pytest

import _quarvex as q

SOURCE = np.array([[1, 1], [2, 5]], dtype=np.uint8)
SAME = {"width": 2, "height": 2}
TABLE = {1: "forest", 2: "water"}
UNKNOWN = {"code": "unknown_class", "message": "unknown_class: landcover contains values outside classes",
           "field": "classes"}
RESAMPLED = {"code": "categorical_resampling_warning",
             "message": "categorical_resampling_warning: landcover was aligned with nearest-neighbor",
             "field": "resampling"}
NOT_INTEGERS = "InvalidArgument: invalid_argument: class ids must be integers"


def test_a_same_size_target_keeps_the_cells_and_counts_every_class():
    result = q.prepare_landcover_raster(SOURCE, SAME, TABLE)
    assert list(result) == ["array", "info", "class_counts", "class_table", "operation", "warnings"]
    assert result["array"].dtype == np.uint8
    np.testing.assert_array_equal(result["array"], SOURCE[None])
    assert result["class_counts"] == {1: 2, 2: 1, 5: 1} and list(result["class_counts"]) == [1, 2, 5]
    assert result["class_table"] == [{"class_id": 1, "label": "forest"}, {"class_id": 2, "label": "water"}]
    assert result["warnings"] == [UNKNOWN]
    assert result["operation"]["name"] == "prepare_landcover_raster"
    assert result["operation"]["changed"] is True and result["operation"]["warnings"] == [UNKNOWN]
    assert result["info"]["dtype_per_band"] == ["uint8"]


@pytest.mark.parametrize("classes", [None, {}], ids=["None", "empty dict"])
def test_without_a_class_table_nothing_is_unknown(classes):
    result = q.prepare_landcover_raster(SOURCE, SAME, classes)
    assert result["class_table"] == [] and result["warnings"] == []
    assert result["class_counts"] == {1: 2, 2: 1, 5: 1}
    assert result["operation"]["changed"] is False


def test_a_table_knowing_every_class_raises_no_warning():
    result = q.prepare_landcover_raster(SOURCE, SAME, {5: "urban", 2: "water", 1: "forest"})
    assert result["warnings"] == [] and [e["class_id"] for e in result["class_table"]] == [1, 2, 5]


def test_a_target_of_another_size_resamples_by_nearest_neighbour():
    target = {"width": 4, "height": 4, "crs_authority": {"name": "EPSG", "code": "32633"}, "band_count": 1}
    result = q.prepare_landcover_raster(SOURCE, target)
    assert result["array"].dtype == np.float32 and result["array"].shape == (1, 4, 4)
    np.testing.assert_array_equal(result["array"][0], np.kron(SOURCE, np.ones((2, 2))))
    assert result["warnings"] == [RESAMPLED] and result["operation"]["changed"] is True
    assert result["class_counts"] == {1: 8, 2: 4, 5: 4}
    assert result["info"]["dtype_per_band"] == ["float32"]
    assert result["info"]["crs_authority"] == {"name": "EPSG", "code": "32633"}
    both = q.prepare_landcover_raster(SOURCE, target, TABLE)
    assert both["warnings"] == [RESAMPLED, UNKNOWN]


def test_cells_round_half_away_from_zero_and_saturate():
    cells = np.array([[2.5, -2.5, 0.49, -0.5], [1e30, -1e30, 3.0, 0.0]], dtype=np.float64)
    result = q.prepare_landcover_raster(cells, {"width": 4, "height": 2})
    assert result["class_counts"] == {-(2**63): 1, -3: 1, -1: 1, 0: 2, 3: 2, 2**63 - 1: 1}


def test_a_nan_cell_is_no_class_and_not_unknown():
    cells = np.array([[0.0, np.nan], [np.nan, 1.0]], dtype=np.float32)
    result = q.prepare_landcover_raster(cells, SAME, {0: "none", 1: "forest"})
    assert result["class_counts"] == {0: 1, 1: 1}
    assert result["warnings"] == []


def test_nodata_cells_are_counted_like_any_class():
    source = {"array": SOURCE, "info": {"width": 2, "height": 2, "nodata_per_band": (5.0,)}}
    assert q.prepare_landcover_raster(source, SAME)["class_counts"] == {1: 2, 2: 1, 5: 1}


@pytest.mark.parametrize("classes, table", [
    ({"+7": "a"}, [(7, "a")]),
    ({"-12": "b", "0": "c"}, [(-12, "b"), (0, "c")]),
    ({3: "int", "3": "text"}, [(3, "text")]),
    ({True: "bool"}, [(1, "bool")]),
    ({np.int64(4): "numpy"}, [(4, "numpy")]),
    ({"-9223372036854775808": "min", str(2**63 - 1): "max"}, [(-(2**63), "min"), (2**63 - 1, "max")]),
], ids=["plus sign", "minus sign", "later label wins", "bool", "numpy int", "64-bit ends"])
def test_class_ids_are_ints_or_decimal_texts(classes, table):
    result = q.prepare_landcover_raster(SOURCE, SAME, classes)
    assert [(e["class_id"], e["label"]) for e in result["class_table"]] == table


@pytest.mark.parametrize("key", ["7.0", " 7", "7 ", "", "+", "-", "+-7", "0x7", "٣", str(2**63)])
def test_a_text_key_that_is_not_a_decimal_integer_is_refused(key):
    with pytest.raises(ValueError) as raised:
        q.prepare_landcover_raster(SOURCE, SAME, {key: "x"})
    assert str(raised.value) == NOT_INTEGERS


@pytest.mark.parametrize("classes, error, message", [
    ([(1, "forest")], ValueError, "InvalidArgument: invalid_argument: classes must be a dict"),
    ("1=forest", ValueError, "InvalidArgument: invalid_argument: classes must be a dict"),
    ({2**63: "big"}, TypeError, "classes"),
    ({1.0: "float"}, TypeError, "classes"),
    ({1: 2}, TypeError, "classes"),
    ({1: None}, TypeError, "classes"),
], ids=["list of pairs", "str", "int beyond 64 bits", "float key", "int label", "None label"])
def test_a_class_table_of_the_wrong_form_is_refused(classes, error, message):
    with pytest.raises(error, match=message):
        q.prepare_landcover_raster(SOURCE, SAME, classes)


def test_a_dict_subclass_is_a_class_table():
    class Table(dict):
        pass
    result = q.prepare_landcover_raster(SOURCE, SAME, Table({1: "forest"}))
    assert result["class_table"] == [{"class_id": 1, "label": "forest"}]


def test_three_bands_are_counted_together_with_one_dtype_entry():
    bands = np.stack([SOURCE, SOURCE + 1, np.full((2, 2), 9, np.uint8)])
    result = q.prepare_landcover_raster(bands, {"width": 2, "height": 2, "band_count": 3})
    assert result["class_counts"] == {1: 2, 2: 3, 3: 1, 5: 1, 6: 1, 9: 4}
    assert result["info"]["dtype_per_band"] == ["uint8"] and result["array"].shape == (3, 2, 2)


def test_the_target_is_required_and_checked_before_the_class_table():
    with pytest.raises(TypeError):
        q.prepare_landcover_raster(SOURCE)
    with pytest.raises(ValueError, match="raster info"):
        q.prepare_landcover_raster(SOURCE, None, [1])
    with pytest.raises(ValueError, match="missing width"):
        q.prepare_landcover_raster(SOURCE, {"height": 2}, [1])
