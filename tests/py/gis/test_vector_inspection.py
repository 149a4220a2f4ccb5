"""feature_count, geometry_type, vector_bounds, vector_schema and vector_crs:
a source with a metadata record is answered from it, any other value is
read as a GeoJSON-like document."""
import json

import pytest

from _quarvex import feature_count, geometry_type, read_vector, vector_bounds, vector_crs, vector_schema

POINT = {"type": "Point", "coordinates": [1, 2]}
LINE = {"type": "LineString", "coordinates": [[0, 0], [4, 3]]}
NO_SOURCE = "InvalidArgument: source must be a vector path, VectorInfo, or GeoJSON-like dict"
NO_BOUNDS = "InvalidArgument: empty_feature_set: vector source has no feature bounds"
MISSING_CRS = {"code": "missing_crs", "message": "vector source has no CRS metadata", "field": "crs_wkt"}


def feature(geometry, **properties):
    return {"type": "Feature", "properties": properties, "geometry": geometry}


def collection(*features, **members):
    return {"type": "FeatureCollection", "features": list(features), **members}


@pytest.mark.parametrize("source, count, kind", [
    ({"type": "Feature", "geometry": None}, 1, "Empty"),
    ({"type": "Feature"}, 1, "Empty"),
    (42, 0, "Unknown"),
    ([], 0, "Unknown"),
    ({"type": "FeatureCollection"}, 0, "Unknown"),
    (collection(feature(POINT), feature(POINT)), 2, "Point"),
    (collection(feature(POINT), feature(LINE)), 2, "Mixed"),
    (collection(feature(POINT), feature(None)), 2, "Mixed"),
    (POINT, 1, "Point"),
    ({"type": "Polygon", "coordinates": []}, 1, "Empty"),
    ({"type": "point", "coordinates": [1, 2]}, 1, "Unknown"),
])
def test_count_and_type_of_documents(source, count, kind):
    assert feature_count(source) == count
    assert geometry_type(source) == kind


@pytest.mark.parametrize("function", [feature_count, geometry_type, vector_bounds, vector_schema])
def test_a_source_that_is_no_json_value_is_refused(function):
    with pytest.raises(ValueError) as raised:
        function(object())
    assert str(raised.value) == NO_SOURCE


@pytest.mark.parametrize("source, bounds", [
    (collection(feature(POINT), feature(LINE)), (0.0, 0.0, 4.0, 3.0)),
    (feature({"type": "GeometryCollection", "geometries": [POINT, LINE]}), (0.0, 0.0, 4.0, 3.0)),
    ({"type": "MultiPoint", "coordinates": [[5, 1, 99], [-1, 7]]}, (-1.0, 1.0, 5.0, 7.0)),
])
def test_bounds_of_documents(source, bounds):
    assert vector_bounds(source) == bounds


@pytest.mark.parametrize("source", [collection(feature(None), feature(None)), {"type": "Feature"}, 42,
                                    {"type": "FeatureCollection", "features": {}}])
def test_no_bounds_is_an_error(source):
    with pytest.raises(ValueError) as raised:
        vector_bounds(source)
    assert str(raised.value) == NO_BOUNDS


def test_schema_of_documents():
    source = collection(feature(POINT, a_1=1, a=1.5, B="x"), feature(POINT, a=2), feature(POINT, a=None))
    assert [(f["name"], f["type"], f["nullable"]) for f in vector_schema(source)] == [
        ("B", "string", True), ("a", "float", True), ("a_1", "integer", True)]
    assert vector_schema(feature(POINT, v=True)) == [
        {"name": "v", "type": "boolean", "nullable": False, "width": None, "precision": None}]
    assert vector_schema(POINT) == []
    assert vector_schema({"type": "FeatureCollection", "features": 3}) == []


def test_a_read_result_answers_from_its_record_even_when_shortened(tmp_path):
    path = tmp_path / "p.geojson"
    path.write_text(json.dumps(collection(feature(POINT), feature(LINE))))
    read = read_vector(str(path))
    read["features"].pop()
    assert feature_count(read) == 2
    assert vector_bounds(read) == (0.0, 0.0, 4.0, 3.0)
    assert feature_count(read["vector_info"]) == 2
    assert geometry_type(str(path)) == "Mixed"
    assert feature_count(str(path), layer="p") == 2
    with pytest.raises(ValueError, match="missing_layer"):
        feature_count(str(path), layer="q")
    with pytest.raises(TypeError, match="argument 'layer'"):
        feature_count(str(path), layer=1)


def test_crs_of_a_plain_document_is_missing_whatever_its_legacy_member():
    legacy = {"type": "name", "properties": {"name": "EPSG:4326"}}
    for source in (collection(), collection(crs=legacy), 42):
        assert vector_crs(source) == {
            "source_kind": "vector", "missing": True, "wkt": None, "authority": None, "axis_order": None,
            "axis_order_policy": "traditional_gis_xy", "warnings": [MISSING_CRS]}


def test_crs_of_records():
    with_authority = vector_crs({"info": {"crs_authority": {"name": "EPSG", "code": "3857"},
                                          "warnings": [MISSING_CRS, {"code": "other", "message": "m"}]}})
    assert with_authority["missing"] is False and with_authority["axis_order"] == "xy"
    assert with_authority["authority"] == {"name": "EPSG", "code": "3857"}
    assert with_authority["warnings"] == [MISSING_CRS]
    wkt_only = vector_crs({"info": {"crs_wkt": "GEOGCRS[...]"}})
    assert wkt_only["missing"] is False and wkt_only["axis_order"] is None and wkt_only["wkt"] == "GEOGCRS[...]"
    assert wkt_only["warnings"] == []


def test_crs_of_a_file(tmp_path):
    path = tmp_path / "p.geojson"
    path.write_text(json.dumps(collection(feature(POINT), crs={"type": "name", "properties": {"name": "EPSG:3857"}})))
    crs = vector_crs(str(path))
    assert crs["authority"] == {"name": "EPSG", "code": "3857"} and crs["missing"] is False
