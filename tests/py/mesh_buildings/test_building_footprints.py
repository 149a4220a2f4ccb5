"""Footprints extruded into one mesh, from a list of coordinate arrays or a
GeoJSON FeatureCollection: one prism per outer ring at its own height,
merged in order with each prism's indices moved past the vertices before it,
and every refusal failing the whole import."""

import json

import numpy as np
import pytest

import _quarvex
from prism_checks import enclosed_volume

SQUARE = [[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]


def shifted(ring, dx):
    return [[x + dx, y] for x, y in ring]


def collection(*features):
    return json.dumps({"type": "FeatureCollection", "features": list(features)})


def polygon_feature(rings, **properties):
    return {"type": "Feature", "properties": properties, "geometry": {"type": "Polygon", "coordinates": rings}}


def top_height(mesh):
    return float(mesh["positions"][:, 1].max())


def test_multipolygon_of_two_squares_gives_two_prisms_the_second_offset_by_the_first():
    feature = {"type": "Feature", "properties": {},
               "geometry": {"type": "MultiPolygon", "coordinates": [[SQUARE], [shifted(SQUARE, 5)]]}}
    mesh = _quarvex.import_osm_buildings_from_geojson_py(collection(feature))
    assert mesh["vertex_count"] == 48  # 4 bottom, 4 top and 16 wall vertices a square
    indices = mesh["indices"]
    first, second = indices[: indices.size // 2], indices[indices.size // 2:]
    assert first.max() < 24 <= second.min()
    np.testing.assert_array_equal(second - 24, first)
    np.testing.assert_allclose(mesh["positions"][24:, 0], mesh["positions"][:24, 0] + 5)
    assert enclosed_volume(mesh) == pytest.approx(2 * 1 * 10.0)


@pytest.mark.parametrize("properties, height_key, expected", [
    ({"height": "12"}, None, 12.0),
    ({"height": "12 m"}, None, 10.0),
    ({"height": " 12"}, None, 10.0),
    ({"height": 7}, None, 7.0),
    ({"height": True}, None, 10.0),
    ({"height": 30}, "levels", 10.0),
    ({"height": 30, "levels": "4.5"}, "levels", 4.5),
    ({}, None, 10.0),
])
def test_geojson_height_comes_from_the_one_height_key(properties, height_key, expected):
    mesh = _quarvex.import_osm_buildings_from_geojson_py(
        collection(polygon_feature([SQUARE], **properties)), height_key=height_key)
    assert top_height(mesh) == expected


def test_default_height_applies_to_features_without_a_height():
    text = collection(polygon_feature([SQUARE]), polygon_feature([shifted(SQUARE, 3)], height=4))
    mesh = _quarvex.import_osm_buildings_from_geojson_py(text, default_height=2.5)
    assert mesh["positions"][:24, 1].max() == 2.5
    assert mesh["positions"][24:, 1].max() == 4.0


def test_skipped_geometries_and_holes_leave_no_trace():
    hole = [[0.25, 0.25], [0.75, 0.25], [0.75, 0.75], [0.25, 0.75], [0.25, 0.25]]
    text = collection(
        {"type": "Feature", "geometry": {"type": "LineString", "coordinates": SQUARE}},
        {"type": "Feature", "geometry": {"type": "Point", "coordinates": [0, 0]}},
        polygon_feature([[[0, 0], [1, 1]]]),
        polygon_feature([SQUARE, hole]),
    )
    mesh = _quarvex.import_osm_buildings_from_geojson_py(text)
    alone = _quarvex.import_osm_buildings_from_geojson_py(collection(polygon_feature([SQUARE])))
    for key in mesh:
        np.testing.assert_array_equal(mesh[key], alone[key], err_msg=key)


def test_empty_collection_and_empty_list_give_empty_meshes():
    for mesh in (_quarvex.import_osm_buildings_from_geojson_py(collection()),
                 _quarvex.import_osm_buildings_extrude_py([])):
        assert mesh["vertex_count"] == 0 and mesh["triangle_count"] == 0
        assert mesh["indices"].size == 0


@pytest.mark.parametrize("text, message", [
    ("[1, 2]", "GeoJSON must be a FeatureCollection"),
    ('{"type": "Feature"}', "GeoJSON must be a FeatureCollection"),
    ('{"type": "FeatureCollection"}', "FeatureCollection missing 'features' array"),
    (collection(3), "feature missing geometry"),
    (collection({"type": "Feature"}), "feature missing geometry"),
    (collection({"type": "Feature", "geometry": None}), "geometry missing coordinates"),
    (collection({"type": "Feature", "geometry": {}}), "geometry missing coordinates"),
    (collection({"type": "Feature", "geometry": {"type": "Polygon", "coordinates": [5]}}), "ring is not an array"),
    (collection(polygon_feature([[[0, 0], 1, [1, 1]]])), "position must be array"),
    (collection(polygon_feature([SQUARE], height=0)), "Extrusion height must be non-zero to generate volume"),
    (collection(polygon_feature([SQUARE]), polygon_feature([SQUARE], height=0)),
     "Extrusion height must be non-zero to generate volume"),
])
def test_geojson_refusals(text, message):
    with pytest.raises(ValueError) as caught:
        _quarvex.import_osm_buildings_from_geojson_py(text)
    assert str(caught.value) == message


def test_geojson_text_that_is_no_json_names_the_reader_fault():
    with pytest.raises(ValueError, match=r"^invalid JSON: .+"):
        _quarvex.import_osm_buildings_from_geojson_py('{"type": ')


def test_zero_default_height_fails_the_whole_import():
    with pytest.raises(ValueError, match="^Extrusion height must be non-zero to generate volume$"):
        _quarvex.import_osm_buildings_from_geojson_py(collection(polygon_feature([SQUARE])), default_height=0)


def square_coords(dx=0.0):
    return np.array(shifted(SQUARE[:-1], dx), np.float32)


class FloatLike:
    def __float__(self):
        return 6.0


@pytest.mark.parametrize("feature, expected", [
    ({"height": 3}, 3.0),
    ({"height": 2.5}, 2.5),
    ({"height": FloatLike()}, 6.0),
    ({"height": "tall"}, 10.0),  # a value the float conversion refuses keeps the default
    ({"height": None}, 10.0),
    ({}, 10.0),
])
def test_list_feature_height_is_its_float_conversion_or_the_default(feature, expected):
    mesh = _quarvex.import_osm_buildings_extrude_py([{"coords": square_coords(), **feature}])
    assert top_height(mesh) == expected


def test_list_importer_merges_in_order_with_the_named_height_key():
    features = iter([{"coords": square_coords(), "levels": 3},
                     {"coords": square_coords(4), "height": 99}])
    mesh = _quarvex.import_osm_buildings_extrude_py(features, default_height=1.5, height_key="levels")
    assert mesh["vertex_count"] == 48
    assert mesh["positions"][:24, 1].max() == 3.0
    assert mesh["positions"][24:, 1].max() == 1.5
    assert mesh["indices"][mesh["indices"].size // 2:].min() == 24


@pytest.mark.parametrize("features, error, message", [
    ([{}], ValueError, "^feature missing 'coords'$"),
    ([{"coords": np.zeros((4, 3), np.float32)}], ValueError, r"^coords must have shape \(N, 2\)$"),
    ([{"coords": np.zeros((4, 2), np.float64)}], TypeError, "coords"),
    ([{"coords": square_coords()}, [1, 2]], TypeError, "feature"),
    ([{"coords": square_coords(), "height": 0}], ValueError, "^Extrusion height must be non-zero"),
    ([{"coords": square_coords()[:2]}], ValueError, "^Polygon extrusion requires at least three vertices$"),
])
def test_list_importer_refusals(features, error, message):
    with pytest.raises(error, match=message):
        _quarvex.import_osm_buildings_extrude_py(features)


def test_an_error_raised_by_the_iterator_itself_propagates():
    def broken():
        yield {"coords": square_coords()}
        raise KeyError("from the iterator")

    with pytest.raises(KeyError, match="from the iterator"):
        _quarvex.import_osm_buildings_extrude_py(broken())
