"""load_boundary: the one-comparison where clause (operators, literals,
refusals), the boundary geometry of one, several or no kept features with
union or collection, the changed flag and warnings, argument checks and the
move into another CRS."""
import json
import math

import pytest

from _quarvex import load_boundary, reproject_vector
from helpers import box_ring

WEB_MERCATOR = {"type": "name", "properties": {"name": "EPSG:3857"}}


def square(x0, y0, x1, y1):
    return {"type": "Polygon", "coordinates": [box_ring(x0, y0, x1, y1)]}


def feature(geometry, properties=None):
    out = {"type": "Feature", "geometry": geometry}
    if properties is not None:
        out["properties"] = properties
    return out


def ring_area(ring):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))) / 2.0


def area(geometry):
    polygons = [geometry["coordinates"]] if geometry["type"] == "Polygon" else geometry["coordinates"]
    return sum(ring_area(p[0]) - sum(ring_area(h) for h in p[1:]) for p in polygons)


def type_changed(before, after):
    return {"code": "geometry_type_changed", "field": "geometry",
            "message": f"load_boundary output type changed from {before} to {after}"}


@pytest.fixture
def write(tmp_path):
    """Writes a FeatureCollection of the features (in EPSG:3857 unless told
    otherwise) and returns its path."""
    def written(*features, crs=WEB_MERCATOR, name="boundary.geojson"):
        document = {"type": "FeatureCollection", "features": list(features)}
        if crs is not None:
            document["crs"] = crs
        path = tmp_path / name
        path.write_text(json.dumps(document))
        return str(path)
    return written


# Each feature is a unit square at x = 2 * index, so a kept set reads back
# from the geometry's x positions.
PROPERTIES = [
    {"name": "Alpha", "pop": 2_000_000, "code": 7, "region": "North", "flag": True},
    {"name": "Beta", "pop": "2000000", "code": 7.0, "region": "South", "flag": False, "x": None},
    {"name": "Gamma", "pop": 999_999.5, "code": "7", "x": 0},
    None,  # no properties at all
    {"name": "alpha", "pop": 1e6, "code": 8},
]


@pytest.fixture
def places(write):
    return write(*(feature(square(2 * i, 0, 2 * i + 1, 1), p) for i, p in enumerate(PROPERTIES)))


def kept_indices(result):
    return [int(f["geometry"]["coordinates"][0][0][0]) // 2 for f in result["features"]["features"]]


@pytest.mark.parametrize("where, kept", [
    ("name = 'Alpha'", [0]),
    ("   name='Alpha'\t ", [0]),
    ('name == "Alpha"', [0]),
    ("name != 'Alpha'", [1, 2, 3, 4]),
    ("pop >= 1e6", [0, 4]),               # the string of digits is no number
    ("pop < 1E6", [2]),
    ("pop <= 1000000", [2, 4]),
    ("pop > -5", [0, 2, 4]),
    ("code = 7", [0, 1]),                 # 7 and 7.0
    ("code = '7'", [2]),
    ("flag = TRUE", [0]),
    ("flag = false", [1]),
    ("x = None", [1]),
    ("x = null", [1]),
    ("region != 'North'", [1, 2, 3, 4]),  # no region, or no properties at all
    ("region = 'North'", [0]),
    ("code = +7.", [0, 1]),
    ("a = b >= 1", []),                   # ">=" is tried first: the field is "a = b"
    ("'name' = 'Alpha'", []),             # quotes around a field are part of its name
])
def test_where_clauses_keep_the_matching_features_in_file_order(places, where, kept):
    result = load_boundary(places, where=where)
    assert kept_indices(result) == kept
    assert result["operation"]["filtered_count"] == result["info"]["feature_count"] == len(kept)
    assert result["operation"]["where"] == where


@pytest.mark.parametrize("where, message", [
    ("pop > abc", 'unsupported_option: invalid load_boundary where literal "abc"'),
    ('name = "', 'unsupported_option: invalid load_boundary where literal "\\""'),
    ("name = '", "unsupported_option: invalid load_boundary where literal \"'\""),
    ("name = 'Alpha", "unsupported_option: invalid load_boundary where literal \"'Alpha\""),
    ("a=>1", 'unsupported_option: invalid load_boundary where literal ">1"'),  # "=" comes before ">"
    ("pop > 0x10", 'unsupported_option: invalid load_boundary where literal "0x10"'),
    ("pop > inf", "unsupported_option: load_boundary where literal must be finite"),
    ("pop > -Infinity", "unsupported_option: load_boundary where literal must be finite"),
    ("pop > nan", "unsupported_option: load_boundary where literal must be finite"),
    ("pop > 1e999", "unsupported_option: load_boundary where literal must be finite"),
    ("name", "unsupported_option: load_boundary where must be a single comparison"),
    ("", "unsupported_option: load_boundary where must be a single comparison"),
    ("   ", "unsupported_option: load_boundary where must be a single comparison"),
    ("= 5", "unsupported_option: load_boundary where comparison is incomplete"),
    ("name =", "unsupported_option: load_boundary where comparison is incomplete"),
])
def test_malformed_clauses(places, where, message):
    with pytest.raises(ValueError) as raised:
        load_boundary(places, where=where)
    assert str(raised.value) == "InvalidArgument: " + message


def test_a_malformed_clause_on_a_file_without_features_returns_a_result(write):
    result = load_boundary(write(), where="name")
    assert result["geometry"] is None
    assert result["operation"]["where"] == "name"


def test_a_tiny_literal_underflows_to_zero_instead_of_failing(write):
    path = write(feature(square(0, 0, 1, 1), {"v": 0}), feature(square(2, 0, 3, 1), {"v": 1e-300}))
    assert kept_indices(load_boundary(path, where="v = 1e-999")) == [0]


# --- The boundary geometry ---------------------------------------------------

def test_nothing_kept_gives_no_geometry_and_a_zero_features_warning(places):
    result = load_boundary(places, where="name = 'Nobody'")
    assert result["geometry"] is None
    operation = result["operation"]
    assert (operation["output_count"], operation["output_geometry_type"], operation["changed"]) == (0, "Empty", True)
    assert result["warnings"] == [{"code": "empty_feature_set", "field": "features",
                                   "message": "load_boundary source has zero features"}]
    assert result["features"] == {"features": [], "type": "FeatureCollection"}


def test_an_empty_file_keeps_the_readers_warning_and_is_unchanged(write):
    result = load_boundary(write())
    assert result["operation"]["changed"] is False
    assert [w["message"] for w in result["warnings"]] == ["vector source or filtered result has zero features"]


@pytest.mark.parametrize("union", [True, False])
def test_one_kept_polygon_is_the_boundary_itself(write, union):
    only = square(0, 0, 3, 2)
    result = load_boundary(write(feature(only, {"name": "A"})), union=union)
    assert result["geometry"] == only
    assert (result["operation"]["output_count"], result["operation"]["changed"]) == (1, False)
    assert result["warnings"] == []
    # Chosen out of several, the same polygon is a change.
    filtered = load_boundary(write(feature(only, {"name": "A"}), feature(square(5, 0, 6, 1), {"name": "B"})),
                             where="name = 'A'", union=union)
    assert filtered["geometry"] == only and filtered["operation"]["changed"] is True


def test_three_kept_polygons_unite_into_one_multipolygon(write):
    path = write(feature(square(0, 0, 1, 1), {}), feature(square(1, 0, 2, 1), {}), feature(square(4, 0, 5, 1), {}))
    result = load_boundary(path)
    geometry = result["geometry"]
    # The two touching squares merge; the third stays apart.
    assert geometry["type"] == "MultiPolygon" and len(geometry["coordinates"]) == 2
    assert area(geometry) == pytest.approx(3.0)
    operation = result["operation"]
    assert (operation["changed"], operation["union"], operation["output_geometry_type"]) == (True, True, "MultiPolygon")
    assert result["warnings"] == [type_changed("Polygon", "MultiPolygon")]


def test_without_union_the_kept_polygons_are_collected_in_order(write):
    squares = [square(0, 0, 1, 1), square(1, 0, 2, 1), square(4, 0, 5, 1)]
    path = write(*(feature(s, {"keep": i < 3}) for i, s in enumerate(squares + [square(8, 0, 9, 1)])))
    result = load_boundary(path, where="keep = true", union=False)
    assert result["geometry"] == {"geometries": squares, "type": "GeometryCollection"}
    assert result["operation"]["output_geometry_type"] == "GeometryCollection"
    assert result["operation"]["changed"] is True  # one feature was filtered out
    assert result["warnings"] == [type_changed("Polygon", "GeometryCollection")]
    unfiltered = load_boundary(write(*(feature(s, {}) for s in squares), name="three.geojson"), union=False)
    assert unfiltered["operation"]["changed"] is False


@pytest.mark.parametrize("union", [True, False])
def test_a_kept_line_fails_validation_whatever_union_says(write, union):
    line = {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}
    path = write(feature(square(0, 0, 1, 1), {}), feature(line, {}))
    with pytest.raises(ValueError, match="^InvalidGeometry: unsupported_geometry_type: load_boundary supports "
                                         "Polygon and MultiPolygon, got LineString$"):
        load_boundary(path, union=union)
    # Filtered out, it does no harm.
    assert load_boundary(path, where="kind = 1", union=union)["geometry"] is None


def test_a_kept_feature_without_geometry_is_refused(write):
    path = write(feature(square(0, 0, 1, 1), {}), {"type": "Feature", "properties": {}})
    with pytest.raises(ValueError, match="^InvalidGeometry: invalid_geometry: geometry input must be an object$"):
        load_boundary(path)


def test_the_result_document_and_its_records(places):
    result = load_boundary(places, where=" code = 7 ")
    assert list(result) == ["features", "geometry", "info", "operation", "warnings"]
    operation = result["operation"]
    assert list(operation) == ["changed", "crs", "filtered_count", "input_count", "input_geometry_type", "name",
                               "output_count", "output_geometry_type", "union", "warnings", "where"]
    assert operation["crs"] == {"authority": {"code": "3857", "name": "EPSG"}, "source_kind": "vector", "wkt": None}
    assert (operation["input_count"], operation["filtered_count"], operation["name"]) == (5, 2, "load_boundary")
    assert operation["where"] == " code = 7 "  # as given, blanks included
    assert operation["warnings"] == result["warnings"]
    info = result["info"]
    assert info["bounds"] == [0.0, 0.0, 3.0, 1.0] and info["is_georeferenced"] is True
    assert [field["name"] for field in info["schema"]] == ["code", "flag", "name", "pop", "region", "x"]
    assert load_boundary(places)["operation"]["where"] is None


def test_a_file_without_crs_has_no_crs_record_and_unions_planar(write):
    result = load_boundary(write(feature(square(0, 0, 1, 1), {}), feature(square(1, 0, 2, 1), {}), crs=None))
    assert result["operation"]["crs"] is None and result["info"]["is_georeferenced"] is False
    assert result["geometry"]["type"] == "Polygon" and area(result["geometry"]) == pytest.approx(2.0)
    assert [w["code"] for w in result["warnings"]] == ["missing_crs"]


def test_a_geographic_file_unions_across_the_antimeridian(write):
    east = {"type": "Polygon", "coordinates": [[[178, 0], [180, 0], [180, 1], [178, 1], [178, 0]]]}
    west = {"type": "Polygon", "coordinates": [[[-180, 0], [-178, 0], [-178, 1], [-180, 1], [-180, 0]]]}
    result = load_boundary(write(feature(east, {}), feature(west, {}),
                                 crs={"type": "name", "properties": {"name": "EPSG:4326"}}))
    assert result["geometry"]["type"] == "MultiPolygon" and area(result["geometry"]) == pytest.approx(4.0)


# --- Reprojection and arguments ----------------------------------------------

def test_dst_crs_moves_the_kept_features_and_the_boundary(places):
    result = load_boundary(places, where="name = 'Alpha'", dst_crs="EPSG:4326")
    moved = reproject_vector({"type": "FeatureCollection", "features": [feature(square(0, 0, 1, 1), {})]},
                             "EPSG:4326", src_crs="EPSG:3857")
    want = moved["features"][0]["geometry"]
    assert result["geometry"] == want
    assert result["features"]["features"][0]["geometry"] == want
    assert result["operation"]["crs"]["authority"] == {"code": "4326", "name": "EPSG"}
    assert result["info"]["bounds"] == pytest.approx(list(moved["bounds"]))
    assert math.isclose(result["info"]["bounds"][2], 1 / 6378137 * 180 / math.pi, rel_tol=1e-9)


def test_dst_crs_needs_a_source_crs(write):
    with pytest.raises(ValueError, match="^MissingCrs: missing_crs: vector source has no CRS metadata"):
        load_boundary(write(feature(square(0, 0, 1, 1), {}), crs=None), dst_crs=4326)


@pytest.mark.parametrize("kwargs, name", [
    ({"layer": 5}, "layer"),
    ({"where": 5}, "where"),
    ({"union": 1}, "union"),
    ({"union": None}, "union"),
])
def test_mistyped_arguments_raise_type_errors_naming_them(places, kwargs, name):
    with pytest.raises(TypeError, match=name):
        load_boundary(places, **kwargs)


def test_a_path_must_be_a_string_and_exist(tmp_path):
    with pytest.raises(TypeError, match="path"):
        load_boundary(5)
    with pytest.raises(FileNotFoundError):
        load_boundary(str(tmp_path / "absent.geojson"))


def test_a_wrong_layer_is_refused_by_the_reader(places):
    with pytest.raises(ValueError, match="^InvalidArgument: missing_layer: "):
        load_boundary(places, layer="rivers")


def test_the_signature():
    assert load_boundary.__text_signature__ == "(path, *, layer=None, where=..., union=True, dst_crs=None)"
