"""VectorInfo: the vector metadata record as a read-only class, its dict
form, and the record rebuilt from info dicts by the inspection functions."""
import json

import pytest

import _quarvex
from _quarvex import VectorInfo, feature_count, geometry_type, read_vector, vector_bounds, vector_schema

KEYS = ["path", "driver", "layer_name", "layer_count", "geometry_type", "feature_count", "schema", "crs_wkt",
        "crs_authority", "bounds", "is_georeferenced", "warnings"]


@pytest.fixture
def three_points(tmp_path, monkeypatch):
    """The VectorInfo of a.geojson read from its folder: layer a, 3 points in EPSG:4326."""
    monkeypatch.chdir(tmp_path)
    features = [{"type": "Feature", "properties": {"n": i}, "geometry": {"type": "Point", "coordinates": [i, 2 * i]}}
                for i in range(3)]
    crs = {"type": "name", "properties": {"name": "EPSG:4326"}}
    (tmp_path / "a.geojson").write_text(json.dumps({"type": "FeatureCollection", "features": features, "crs": crs}))
    return read_vector("a.geojson")["vector_info"]


def test_python_cannot_construct_one():
    with pytest.raises(TypeError):
        VectorInfo()
    with pytest.raises(TypeError):
        VectorInfo("a.geojson")
    assert VectorInfo.__module__ == "quarvex._quarvex"
    assert not VectorInfo.__doc__


def test_the_repr_quotes_the_texts(three_points):
    assert repr(three_points) == 'VectorInfo(path="a.geojson", driver="GeoJSON", layer_name=Some("a"), feature_count=3)'


def test_properties_and_the_dict_form(three_points):
    info = three_points.as_dict()
    assert list(info) == KEYS
    for key in KEYS:
        assert getattr(three_points, key) == info[key], key
    assert info["bounds"] == (0.0, 0.0, 2.0, 4.0)
    assert info["crs_authority"] == {"name": "EPSG", "code": "4326"}
    assert info["schema"] == [{"name": "n", "type": "integer", "nullable": False, "width": None, "precision": None}]
    assert info["is_georeferenced"] is True and info["layer_count"] == 1


def test_returned_lists_are_copies(three_points):
    three_points.warnings.append("x")
    three_points.schema.clear()
    three_points.as_dict()["schema"].clear()
    assert three_points.warnings == [] and len(three_points.schema) == 1


def test_the_class_sits_between_raster_info_and_affine_transform():
    names = [name for name in dir(_quarvex) if name in ("RasterInfo", "VectorInfo", "AffineTransform")]
    assert sorted(names) == ["AffineTransform", "RasterInfo", "VectorInfo"]
    order = list(vars(_quarvex))
    assert order.index("RasterInfo") < order.index("VectorInfo") < order.index("AffineTransform")


@pytest.mark.parametrize("info, expected", [
    ({"geometry_type": "Point", "feature_count": 3}, (3, "Point")),
    ({"feature_count": 0, "geometry_type": "Mixed", "layer_count": 4294967295}, (0, "Mixed")),
])
def test_an_info_dict_is_a_record(info, expected):
    assert (feature_count(info), geometry_type(info)) == expected
    assert feature_count({"info": info, "features": []}) == expected[0]


def test_a_missing_geometry_type_is_unknown():
    assert geometry_type({"info": {"feature_count": 2}}) == "Unknown"


@pytest.mark.parametrize("info, error, message", [
    (None, ValueError, "InvalidArgument: source info must be a VectorInfo or dict"),
    ({"schema": {}}, ValueError, "InvalidArgument: schema must be a list of field dicts"),
    ({"schema": [1]}, ValueError, "InvalidArgument: schema entries must be dicts"),
    ({"schema": [{"name": "a"}]}, ValueError, "InvalidArgument: type is required"),
    ({"warnings": ()}, ValueError, "InvalidArgument: warnings must be a list of warning dicts"),
    ({"warnings": ["w"]}, ValueError, "InvalidArgument: warning entries must be dicts"),
    ({"warnings": [{"code": "c"}]}, ValueError, "InvalidArgument: message is required"),
    ({"layer_count": None}, TypeError, None),
    ({"layer_count": -1}, OverflowError, None),
    ({"layer_count": 4294967296}, OverflowError, None),
    ({"feature_count": 2 ** 64}, OverflowError, None),
    ({"crs_authority": None}, TypeError, None),
    ({"crs_authority": {"name": "EPSG", "code": 4326}}, TypeError, None),
    ({"bounds": [0.0, 0.0, 1.0, 1.0]}, TypeError, None),
    ({"bounds": (0.0, 0.0, 1.0)}, TypeError, None),
    ({"path": 3}, TypeError, None),
])
def test_info_values_that_do_not_rebuild(info, error, message):
    with pytest.raises(error) as raised:
        feature_count({"info": info})
    if message is not None:
        assert str(raised.value) == message


def test_info_values_that_rebuild():
    info = {"crs_authority": {"name": "EPSG", "code": "4326"}, "bounds": None, "feature_count": 5,
            "schema": [{"name": "a", "type": "string", "nullable": None, "width": 10}],
            "warnings": [{"code": "c", "message": "m"}]}
    assert feature_count({"info": info}) == 5
    assert vector_schema({"info": info}) == [
        {"name": "a", "type": "string", "nullable": None, "width": 10, "precision": None}]
    with pytest.raises(ValueError, match="^InvalidArgument: empty_feature_set: vector source has no feature bounds$"):
        vector_bounds({"info": info})
    assert vector_bounds({"info": {"bounds": (0, 1, 2, 3)}}) == (0.0, 1.0, 2.0, 3.0)
