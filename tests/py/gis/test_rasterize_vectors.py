import json
import math

import numpy as np
import pytest

from _quarvex import rasterize_vectors

EPSG4326 = {"type": "name", "properties": {"name": "EPSG:4326"}}
# The 4 × 4 north-up grid of one-unit cells whose top-left corner is (0, 4).
TARGET = {"width": 4, "height": 4, "transform": (1.0, 0.0, 0.0, 0.0, -1.0, 4.0),
          "crs_authority": {"name": "EPSG", "code": "4326"}}
LOWER_LEFT = [[[0, 0], [2, 0], [2, 2], [0, 2], [0, 0]]]


def polygon(coordinates, **properties):
    return {"type": "Feature", "properties": properties, "geometry": {"type": "Polygon", "coordinates": coordinates}}


def box(x0, y0, x1, y1, **properties):
    return polygon([[[x0, y0], [x1, y0], [x1, y1], [x0, y1], [x0, y0]]], **properties)


def collection(*features, crs=EPSG4326):
    out = {"type": "FeatureCollection", "features": list(features)}
    if crs is not None:
        out["crs"] = crs
    return out


def grid(rows):
    """A picture of rows of digits, top row first."""
    return np.array([[int(c) for c in row] for row in rows])


def failure(error, *args, **kwargs):
    with pytest.raises(error) as caught:
        rasterize_vectors(*args, **kwargs)
    return str(caught.value)


def test_defaults_burn_one_where_polygons_cover_centres():
    result = rasterize_vectors(collection(polygon(LOWER_LEFT)), TARGET)
    assert list(result) == ["array", "info", "target_shape", "target_transform", "target_bounds", "dtype", "fill",
                            "burned_pixels", "all_touched", "merge_alg", "warnings"]
    array = result["array"]
    assert array.dtype == np.uint8 and array.shape == (4, 4)
    assert np.array_equal(array, grid(["0000", "0000", "1100", "1100"])), array
    assert result["target_shape"] == (4, 4) == array.shape
    assert result["target_transform"] == (1.0, 0.0, 0.0, 0.0, -1.0, 4.0)
    assert result["target_bounds"] == (0.0, 0.0, 4.0, 4.0)
    assert (result["dtype"], result["fill"], result["burned_pixels"]) == ("uint8", 0.0, 4)
    assert (result["all_touched"], result["merge_alg"], result["warnings"]) == (False, "replace", [])
    info = result["info"]
    assert (info["band_count"], info["dtype_per_band"], info["nodata_per_band"]) == (1, ["uint8"], [None])
    assert info["bounds"] == (0.0, 0.0, 4.0, 4.0) and info["resolution"] == (1.0, 1.0)
    assert info["is_georeferenced"] is True and info["driver"] == "memory"


def test_all_touched_and_a_hole_through_cell_centres():
    touched = rasterize_vectors(collection(polygon(LOWER_LEFT)), TARGET, all_touched=True)
    assert np.array_equal(touched["array"], grid(["0000", "1110", "1110", "1110"])), touched["array"]
    assert touched["burned_pixels"] == 9 and touched["all_touched"] is True
    holed = polygon([[[0, 0], [4, 0], [4, 4], [0, 4], [0, 0]], [[1, 1.5], [3, 1.5], [3, 2.5], [1, 2.5], [1, 1.5]]])
    result = rasterize_vectors(collection(holed), TARGET)
    assert np.array_equal(result["array"], grid(["1111", "1001", "1001", "1111"])), result["array"]
    assert result["burned_pixels"] == 12


def test_merging():
    left, right = box(0, 0, 3, 1), box(1, 0, 4, 1)
    both = rasterize_vectors(collection(left, right), TARGET, merge_alg="add", fill=5)
    assert both["array"][3].tolist() == [6, 7, 7, 6] and both["array"][0].tolist() == [5] * 4
    assert both["burned_pixels"] == 4 and both["merge_alg"] == "add"
    multi = {"type": "Feature", "geometry": {"type": "MultiPolygon", "coordinates": [
        left["geometry"]["coordinates"], right["geometry"]["coordinates"]]}}
    once = rasterize_vectors(collection(multi), TARGET, merge_alg="add", fill=0)
    assert once["array"][3].tolist() == [1, 1, 1, 1]
    later_wins = rasterize_vectors(collection(left, right), TARGET, burn_values=[2, 3])
    assert later_wins["array"][3].tolist() == [2, 3, 3, 3] and later_wins["burned_pixels"] == 4
    by_attribute = rasterize_vectors(collection(box(0, 0, 2, 2, pop=7.5), box(2, 2, 4, 4, pop=-2)), TARGET,
                                     attribute="pop", dtype="float32", fill=float("nan"))
    array = by_attribute["array"]
    assert array.dtype == np.float32 and array[3, 0] == 7.5 and array[0, 3] == -2
    assert np.isnan(array[0, 0]) and math.isnan(by_attribute["fill"])
    assert failure(ValueError, collection(box(0, 0, 2, 2)), TARGET, merge_alg="add", fill=200, value=100) == (
        "InvalidArgument: invalid_argument: merged burn value value 300 does not fit uint8")


@pytest.mark.parametrize("dtype,expected", [("Float32", "float32"), ("UINT16", "uint16"), ("int32", "int32"),
                                            ("float64", "float64")])
def test_dtype_names_ignore_letter_case(dtype, expected):
    result = rasterize_vectors(collection(polygon(LOWER_LEFT)), TARGET, dtype=dtype)
    assert result["dtype"] == expected and result["array"].dtype == np.dtype(expected)
    assert result["info"]["dtype_per_band"] == [expected]


@pytest.mark.parametrize("burn_values,expected", [
    (5, [5, 5]), (True, [1, 1]), ([4], [4, 4]), ((3, 9), [3, 9]), (np.array([2.0, 6.0]), [2, 6]),
])
def test_burn_value_forms(burn_values, expected):
    result = rasterize_vectors(collection(box(0, 0, 1, 1), box(3, 3, 4, 4)), TARGET, burn_values=burn_values)
    assert [result["array"][3, 0], result["array"][0, 3]] == expected


@pytest.mark.parametrize("kwargs,error,message", [
    ({"dtype": "int8"}, TypeError, 'UnsupportedDType: unsupported_dtype: unsupported raster dtype "int8"'),
    ({"dtype": "u\"int8"}, TypeError, 'UnsupportedDType: unsupported_dtype: unsupported raster dtype "u\\"int8"'),
    ({"merge_alg": "Add"}, ValueError, "InvalidArgument: invalid_argument: merge_alg must be 'replace' or 'add'"),
    ({"merge_alg": " add"}, ValueError, "InvalidArgument: invalid_argument: merge_alg must be 'replace' or 'add'"),
    ({"burn_values": "12"}, ValueError,
     "InvalidArgument: invalid_argument: burn_values must be a number or numeric sequence"),
    ({"burn_values": [1, "x"]}, ValueError,
     "InvalidArgument: invalid_argument: burn_values must be a number or numeric sequence"),
    ({"burn_values": {1, 2}}, ValueError,
     "InvalidArgument: invalid_argument: burn_values must be a number or numeric sequence"),
    ({"burn_values": []}, ValueError, "InvalidArgument: invalid_argument: burn_values must not be empty"),
    ({"burn_values": [1, 2, 3]}, ValueError,
     "InvalidArgument: invalid_argument: burn_values length 3 must be 1 or match feature count 1"),
    ({"burn_values": [1], "attribute": "pop"}, ValueError,
     "InvalidArgument: invalid_argument: attribute and burn_values are mutually exclusive"),
    ({"attribute": "pop"}, ValueError, 'InvalidArgument: invalid_argument: attribute "pop" must exist and be numeric'),
    ({"fill": float("nan")}, ValueError, "InvalidArgument: invalid_argument: fill value NaN does not fit uint8"),
    ({"fill": float("inf"), "dtype": "float32"}, ValueError,
     "InvalidArgument: invalid_argument: fill value inf does not fit float32"),
    ({"fill": 300}, ValueError, "InvalidArgument: invalid_argument: fill value 300 does not fit uint8"),
    ({"value": 0.5}, ValueError, "InvalidArgument: invalid_argument: value value 0.5 does not fit uint8"),
    ({"value": None}, TypeError, None),
    ({"fill": None}, TypeError, None),
    ({"dtype": None}, TypeError, None),
    ({"merge_alg": None}, TypeError, None),
    ({"all_touched": 1}, TypeError, None),
    ({"attribute": 5}, TypeError, None),
])
def test_argument_refusals(kwargs, error, message):
    feature = {"type": "Feature", "geometry": {"type": "Polygon", "coordinates": LOWER_LEFT}}
    text = failure(error, collection(feature), TARGET, **kwargs)
    if message is None:
        assert next(iter(kwargs)) in text
    else:
        assert text == message


def test_attribute_none_is_the_same_as_leaving_it_out():
    plain = rasterize_vectors(collection(polygon(LOWER_LEFT)), TARGET, attribute=None, burn_values=None)
    assert plain["burned_pixels"] == 4 and plain["array"][3, 0] == 1


def test_target_info_is_converted_before_merge_alg_is_checked():
    assert failure(ValueError, collection(polygon(LOWER_LEFT)), {"height": 4}, merge_alg="bogus") == (
        "InvalidArgument: invalid_argument: raster info missing width")
    assert failure(TypeError, collection(polygon(LOWER_LEFT)), dict(TARGET, transform=[1, 0, 0, 0, -1, 4]))
    assert failure(TypeError, collection(polygon(LOWER_LEFT)), dict(TARGET, band_count=None))


@pytest.mark.parametrize("source,target,error,message", [
    (collection({"type": "Feature", "geometry": {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}}), TARGET,
     ValueError, "InvalidGeometry: unsupported_geometry_type: rasterize_vectors supports Polygon and MultiPolygon, "
                 "got LineString"),
    (collection(polygon([[[0, 0], [1, 0], [0, 0]]])), TARGET, ValueError,
     "InvalidGeometry: invalid_geometry: polygon ring must contain at least four positions"),
    (collection(polygon([[[0, 0], [1, 0], [1, None], [0, 0]]])), TARGET, ValueError,
     "InvalidGeometry: invalid_geometry: y coordinate must be numeric"),
    (collection({"type": "Feature", "properties": {}}), TARGET, ValueError,
     "InvalidGeometry: invalid_geometry: geometry must be an object"),
    (collection({"type": "Polygon", "coordinates": LOWER_LEFT}), TARGET, ValueError,
     "InvalidGeometry: invalid_geometry: features array entries must be Feature objects"),
    (collection(), TARGET, ValueError, "InvalidGeometry: empty_feature_set: vector source has zero features"),
    (collection(polygon(LOWER_LEFT)), dict(TARGET, crs_authority={"name": "EPSG", "code": "3857"}), ValueError,
     "CrsMismatch: crs_mismatch: source CRS EPSG:4326 does not match target CRS EPSG:3857"),
    (dict(collection(polygon(LOWER_LEFT), crs={"type": "name", "properties": {"name": "EPSG:3857"}}),
          info={"crs_authority": {"name": "EPSG", "code": "4326"}}), TARGET, ValueError,
     "CrsMismatch: crs_mismatch: source CRS EPSG:4326 conflicts with EPSG:3857"),
    (collection(polygon(LOWER_LEFT), crs=None), TARGET, ValueError,
     "MissingCrs: missing_crs: vector source has no CRS metadata"),
    (collection(polygon(LOWER_LEFT)), dict(TARGET, crs_authority=None), ValueError,
     "MissingCrs: missing_crs: target raster has no CRS metadata"),
    (collection(polygon(LOWER_LEFT)), dict(TARGET, transform=None), ValueError,
     "MissingTransform: missing_transform: raster has no affine transform"),
    (collection(polygon(LOWER_LEFT)), dict(TARGET, width=0), ValueError,
     "InvalidArgument: invalid_argument: target width and height must be positive"),
    (collection(polygon(LOWER_LEFT)), dict(TARGET, band_count=3, nodata_per_band=[0, 0, 0]), ValueError,
     "InvalidNodata: invalid_nodata: nodata length 3 does not match band count 1"),
    (collection(polygon(LOWER_LEFT)), dict(TARGET, width=100000, height=100000), ValueError,
     "InvalidArgument: invalid_argument: target grid of 100000x100000 cells is too large to rasterise"),
    ({"type": "Feature", "geometry": {"type": "Polygon", "coordinates": LOWER_LEFT}, "value": float("nan")}, TARGET,
     ValueError, None),
])
def test_geometry_crs_and_target_refusals(source, target, error, message):
    text = failure(error, source, target)
    if message is not None:
        assert text == message


def test_one_nodata_entry_is_kept_and_a_rotated_target_burns_rotated_centres():
    kept = rasterize_vectors(collection(polygon(LOWER_LEFT)), dict(TARGET, nodata_per_band=[0]))
    assert kept["info"]["nodata_per_band"] == [0.0]
    s = math.sqrt(0.5)
    # 45°: the centre of (col, row) lies at ((col − row)·s, (col + row + 1)·s).
    rotated = rasterize_vectors(collection(box(0, 0, 1.5, 2.9)), dict(TARGET, transform=(s, -s, 0.0, s, s, 0.0)))
    assert np.array_equal(rotated["array"], grid(["1110", "0110", "0000", "0000"])), rotated["array"]
    assert rotated["target_bounds"] == pytest.approx((-4 * s, 0.0, 4 * s, 8 * s))


def test_path_sources_take_features_and_crs_from_the_file(tmp_path):
    path = tmp_path / "squares.geojson"
    path.write_text(json.dumps(collection(box(0, 0, 2, 2, pop=3), box(2, 2, 4, 4, pop=4),
                                          crs={"type": "name", "properties": {"name": "EPSG:3857"}})))
    result = rasterize_vectors(str(path), dict(TARGET, crs_authority={"name": "EPSG", "code": "3857"}),
                               attribute="pop")
    assert np.array_equal(result["array"], grid(["0044", "0044", "3300", "3300"])), result["array"]
    assert failure(ValueError, str(path), TARGET) == (
        "CrsMismatch: crs_mismatch: source CRS EPSG:3857 does not match target CRS EPSG:4326")
    with pytest.raises(FileNotFoundError):
        rasterize_vectors(str(tmp_path / "missing.geojson"), TARGET)
    # A path object is not taken as a path.
    with pytest.raises(ValueError):
        rasterize_vectors(path, TARGET)


def test_burned_pixels_counts_the_cells_some_feature_burned():
    features = [box(0, 0, 3, 3), box(1, 1, 4, 4), box(0, 3, 1, 4)]
    result = rasterize_vectors(collection(*features), TARGET, value=2, fill=0)
    assert result["burned_pixels"] == int(np.count_nonzero(result["array"])) == 15


@pytest.mark.parametrize("later,expected", [(2, "1222"), (1, "1122")])
def test_all_touched_burns_a_shared_edge_column_with_the_later_feature(later, expected):
    # Two features share an edge that runs inside column 1 from x 1.0025 at
    # the bottom to x 1.995 at the top: both touch every cell of column 1,
    # so the later one holds it in every row, even where the edge passes
    # within a few thousandths of the column's sides.
    left = polygon([[[0, 0], [1.0025, 0], [1.995, 4], [0, 4], [0, 0]]], v=1)
    right = polygon([[[1.0025, 0], [4, 0], [4, 4], [1.995, 4], [1.0025, 0]]], v=2)
    features = [left, right] if later == 2 else [right, left]
    result = rasterize_vectors(collection(*features), TARGET, attribute="v", dtype="int32", all_touched=True)
    assert np.array_equal(result["array"], grid([expected] * 4)), result["array"]


# Positions in every form a collection may give them: floats, ints, tuples,
# a z value, and forms the direct reader leaves to JSON (a bool-free int too
# large for 64 bits is a float to JSON, a float subclass is a number).
class Real(float):
    pass


@pytest.mark.parametrize("position", [
    lambda x, y: [float(x), float(y)],
    lambda x, y: [x, y],
    lambda x, y: (float(x), float(y)),
    lambda x, y: [float(x), float(y), 7.5],
    lambda x, y: [Real(x), Real(y)],
    lambda x, y: [x + 2 ** 70 - 2 ** 70, float(y)],
], ids=["floats", "ints", "tuples", "with_z", "float_subclass", "ints_as_big_sums"])
def test_positions_burn_alike_in_every_form(position):
    ring = [position(x, y) for x, y in [(0, 0), (2, 0), (2, 2), (0, 2), (0, 0)]]
    multi = {"type": "Feature", "properties": {"v": 3}, "geometry": {"type": "MultiPolygon", "coordinates": [
        [[position(x, y) for x, y in [(3, 3), (4, 3), (4, 4), (3, 4), (3, 3)]]]]}}
    result = rasterize_vectors(collection(polygon([ring], v=2), multi), TARGET, attribute="v", dtype="int32",
                               all_touched=False)
    assert np.array_equal(result["array"], grid(["0003", "0000", "2200", "2200"])), result["array"]


@pytest.mark.parametrize("bad,message", [
    ([[[0, 0], [1, 0], [1, float("nan")], [0, 0]]], "InvalidGeometry: invalid_geometry: JSON numbers must be finite"),
    ([[[0, 0], [1, 0], [0, 0]]], "InvalidGeometry: invalid_geometry: polygon ring must contain at least four positions"),
    ([[[0, 0], [1, 0], [1, True], [0, 0]]], "InvalidGeometry: invalid_geometry: y coordinate must be numeric"),
    ([], "InvalidGeometry: empty_geometry: geometry is empty"),
])
def test_a_bad_feature_after_good_ones_is_refused_as_before(bad, message):
    source = collection(polygon(LOWER_LEFT), polygon(bad), polygon(LOWER_LEFT))
    assert failure(ValueError, source, TARGET) == message


class Text(str):
    pass


# A read geometry's members beside its coordinates go through JSON as they
# always did: a member JSON cannot hold, or a key that is no text, is refused
# even though the coordinates themselves were read directly; members it can
# hold change nothing.
@pytest.mark.parametrize("extra,message", [
    ({"bbox": object()}, "InvalidGeometry: invalid_geometry: GeoJSON values must be JSON-compatible"),
    ({1: 2}, "InvalidGeometry: invalid_geometry: JSON object keys must be strings"),
    ({"bbox": [0, 0, 2, 2]}, None),
    ({"type": Text("Polygon")}, None),
], ids=["unconvertible_member", "key_not_text", "bbox", "type_subclass"])
def test_read_geometry_members_convert_as_before(extra, message):
    feature = polygon(LOWER_LEFT, v=2)
    feature["geometry"].update(extra)
    source = collection(polygon(LOWER_LEFT, v=1), feature)
    if message is not None:
        assert failure(ValueError, source, TARGET, attribute="v") == message
        return
    result = rasterize_vectors(source, TARGET, attribute="v", dtype="int32")
    assert np.array_equal(result["array"], grid(["0000", "0000", "2200", "2200"])), result["array"]


class Count(int):
    pass


# A feature whose geometry is read directly has its other members converted
# as JSON always converted them, whatever their form: plain texts, numbers,
# None and bools, nested properties, members JSON leaves out, and members
# it refuses, beside a first feature that converts cleanly.
@pytest.mark.parametrize("members,properties,dtype,burnt,message", [
    ({}, {"v": -3}, "int32", -3, None),
    ({}, {"v": 2.5}, "float32", 2.5, None),
    ({}, {"v": 2 ** 64 - 1}, "float64", 2.0 ** 64, None),
    ({}, {"v": 2 ** 70}, "float64", 2.0 ** 70, None),
    ({}, {"v": Count(4)}, "int32", 4, None),
    ({}, {"v": Real(4.5)}, "float64", 4.5, None),
    ({}, {"v": 2, "name": "cell", "seen": None, "kept": False, "nested": {"a": [1, {"b": None}]}}, "int32", 2, None),
    ({"id": 7, "bbox": [0, 0, 2, 2], "vector_info": object()}, {"v": 2, "vector_info": object()}, "int32", 2, None),
    ({}, {"v": True}, "int32", None, 'InvalidArgument: invalid_argument: attribute "v" must exist and be numeric'),
    ({}, {"v": 2, "x": float("nan")}, "int32", None, "InvalidGeometry: invalid_geometry: JSON numbers must be finite"),
    ({}, {"v": 2, 5: 1}, "int32", None, "InvalidGeometry: invalid_geometry: JSON object keys must be strings"),
    ({7: 1}, {"v": 2}, "int32", None, "InvalidGeometry: invalid_geometry: JSON object keys must be strings"),
    ({}, {"v": 2, "name": "\ud800"}, "int32", None,
     "InvalidGeometry: invalid_geometry: GeoJSON values must be JSON-compatible"),
    ({"id": object()}, {"v": 2}, "int32", None,
     "InvalidGeometry: invalid_geometry: GeoJSON values must be JSON-compatible"),
], ids=["negative", "float", "largest_unsigned", "beyond_64_bits", "int_subclass", "float_subclass", "plain_members",
        "left_out_members", "bool_attribute", "not_finite", "property_key_not_text", "member_key_not_text",
        "surrogate_text", "unconvertible_member"])
def test_read_feature_members_convert_as_before(members, properties, dtype, burnt, message):
    feature = polygon(LOWER_LEFT)
    feature["properties"] = properties
    feature.update(members)
    source = collection(box(3, 3, 4, 4, v=1), feature)
    if message is not None:
        assert failure(ValueError, source, TARGET, attribute="v", dtype=dtype) == message
        return
    result = rasterize_vectors(source, TARGET, attribute="v", dtype=dtype)
    expected = np.zeros((4, 4))
    expected[0, 3] = 1
    expected[2:, :2] = burnt
    assert np.array_equal(result["array"], expected.astype(dtype)), result["array"]
