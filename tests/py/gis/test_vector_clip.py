"""clip_vector and intersect_vectors: the sources they take (paths,
collections, earlier results) and the CRS they require, the clip region and
its CRS argument, the merged properties and order of intersect's pairs, the
result documents, and the areas of the cut geometries against shapely's."""
import json
import math
import random
from pathlib import Path

import pytest

import _quarvex as q
from helpers import box_ring, run_shapely

ORACLE = Path(__file__).with_name("shapely_boolean_oracle.py")
DEGREES = {"crs_authority": {"name": "EPSG", "code": "4326"}}
METRES = {"crs_authority": {"name": "EPSG", "code": "3857"}}


def square(x0, y0, x1, y1):
    return {"type": "Polygon", "coordinates": [box_ring(x0, y0, x1, y1)]}


def feature(geometry, properties=None, **members):
    return {"type": "Feature", "properties": properties or {}, "geometry": geometry, **members}


def layer(*features, info=DEGREES, **members):
    out = {"type": "FeatureCollection", "features": list(features), **members}
    if info is not None:
        out["info"] = info
    return out


def raised_by(function, *args, **kwargs):
    with pytest.raises(ValueError) as raised:
        function(*args, **kwargs)
    return str(raised.value)


def clip(source, region=square(0, 0, 1, 1), clip_crs=4326):
    return q.clip_vector(source, region, clip_crs=clip_crs)


def intersect_with(source, other=layer(feature(square(0, 0, 1, 1)))):
    return q.intersect_vectors(source, other)


def intersect_against(source, other=layer(feature(square(0, 0, 1, 1)))):
    return q.intersect_vectors(other, source)


def warning(code, message):
    return {"code": code, "field": "features", "message": message}


# --- Sources --------------------------------------------------------------

SOURCE_ERRORS = [
    (42, "InvalidGeometry: invalid_geometry: clip_vector source must be a path or FeatureCollection"),
    ([layer()], "InvalidGeometry: invalid_geometry: clip_vector source must be a path or FeatureCollection"),
    (feature(square(0, 0, 1, 1), info=DEGREES),
     "InvalidGeometry: invalid_geometry: clip_vector source must be a FeatureCollection"),
    (layer(feature(square(0, 0, 1, 1)), info=None), "MissingCrs: missing_crs: vector source has no CRS metadata"),
    (layer(feature(square(0, 0, 1, 1), info={"layer_count": 2}), info={"path": "a.geojson"}),
     "MissingCrs: missing_crs: vector source has no CRS metadata"),
    ({"type": "FeatureCollection", "features": [42], "info": DEGREES},
     "InvalidGeometry: invalid_geometry: feature must be an object"),
    ({"type": "FeatureCollection", "features": [{"type": "Point"}], "info": DEGREES},
     "InvalidGeometry: invalid_geometry: features array entries must be Feature objects"),
]


@pytest.mark.parametrize("source, message", SOURCE_ERRORS)
@pytest.mark.parametrize("operation", [clip, intersect_with, intersect_against])
def test_sources_that_are_not_crs_tagged_collections_are_refused(operation, source, message):
    # intersect resolves both sides as clip does, with the same texts.
    assert raised_by(operation, source) == message


@pytest.mark.parametrize("crs_member", [
    {"crs": {"type": "name", "properties": {"name": "EPSG:4326"}}},
    {"features_info": DEGREES},
    {"info": DEGREES},
])
def test_the_crs_may_come_from_the_document_its_info_or_its_features(crs_member):
    members = dict(crs_member)
    inner = members.pop("features_info", None)
    source = layer(feature(square(0, 0, 2, 2), info=inner) if inner else feature(square(0, 0, 2, 2)),
                   info=members.pop("info", None), **members)
    result = clip(source)
    assert result["operation"]["crs"]["authority"] == {"code": "4326", "name": "EPSG"}
    assert result["info"]["crs_authority"] == {"code": "4326", "name": "EPSG"}


def test_an_object_with_features_and_another_type_is_read_as_its_features():
    source = {"type": "Layer", "info": DEGREES,
              "features": [feature(square(0, 0, 2, 2), {"k": 1}), feature(square(5, 5, 6, 6), {"k": 2})]}
    result = clip(source, square(0, 0, 1, 1))
    assert result["operation"]["input_count"] == 2
    assert [f["properties"] for f in result["features"]] == [{"k": 1}]


INFO_METADATA = [
    ({"layer_count": -3}, {"path": "", "driver": "GeoJSON", "layer_name": None, "layer_count": 1}),
    ({"path": 7, "driver": None, "layer_count": 4.0}, {"path": "7", "driver": "GeoJSON", "layer_count": 1}),
    ({"layer_count": 2 ** 32, "layer_name": "roads"}, {"layer_count": 1, "layer_name": "roads"}),
    ({"layer_count": 2 ** 32 - 1, "driver": "GPKG"}, {"layer_count": 2 ** 32 - 1, "driver": "GPKG"}),
    ("not a record", {"path": "", "driver": "GeoJSON", "layer_name": None, "layer_count": 1}),
]


@pytest.mark.parametrize("info, expected", INFO_METADATA)
def test_info_metadata_is_read_leniently(info, expected):
    source = layer(feature(square(0, 0, 2, 2)), info=info, crs={"type": "name", "properties": {"name": "EPSG:4326"}})
    got = clip(source)["info"]
    assert {key: got[key] for key in expected} == expected


def test_an_earlier_result_keeps_its_crs_and_where_it_came_from():
    first = clip(layer(feature(square(0, 0, 4, 4)), info={
        **METRES, "path": "/data/parcels.geojson", "driver": "GeoJSON", "layer_name": "parcels", "layer_count": 3}),
        square(0, 0, 3, 3), clip_crs="EPSG:3857")
    again = clip(first, square(1, 1, 5, 5), clip_crs=3857)
    assert {key: again["info"][key] for key in ("path", "driver", "layer_name", "layer_count", "crs_authority")} == {
        "path": "/data/parcels.geojson", "driver": "GeoJSON", "layer_name": "parcels", "layer_count": 3,
        "crs_authority": {"code": "3857", "name": "EPSG"}}
    assert again["features"][0]["geometry"] == square(1, 1, 3, 3)
    # A result in another CRS than the next clip's is refused, not reused.
    assert raised_by(clip, first) == "CrsMismatch: crs_mismatch: source CRS EPSG:3857 does not match clip CRS EPSG:4326"


def test_a_path_is_read_with_its_layer_name_and_crs(tmp_path):
    path = tmp_path / "fields.geojson"
    path.write_text(json.dumps({"type": "FeatureCollection", "name": "fields",
                                "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::4326"}},
                                "features": [feature(square(0, 0, 2, 2), {"crop": "rye"})]}))
    result = clip(str(path))
    assert result["features"] == [feature(square(0, 0, 1, 1), {"crop": "rye"})]
    assert {key: result["info"][key] for key in ("path", "layer_name", "driver", "crs_authority")} == {
        "path": str(path), "layer_name": "fields", "driver": "GeoJSON",
        "crs_authority": {"code": "4326", "name": "EPSG"}}
    path.write_text(json.dumps({"type": "FeatureCollection", "features": [feature(square(0, 0, 2, 2))]}))
    assert raised_by(clip, str(path)) == "MissingCrs: missing_crs: vector source has no CRS metadata"


# --- The clip CRS ---------------------------------------------------------

@pytest.mark.parametrize("clip_crs", [4326, "EPSG:4326", {"name": "EPSG", "code": 4326},
                                      {"name": "EPSG", "code": "4326"}])
def test_clip_crs_forms_that_name_the_same_crs_agree(clip_crs):
    result = clip(layer(feature(square(0, 0, 2, 2))), square(1, 1, 3, 3), clip_crs=clip_crs)
    assert result["features"][0]["geometry"] == square(1, 1, 2, 2)


CLIP_CRS_ERRORS = [
    (-1, "InvalidCrs: invalid_crs: EPSG code must be non-negative"),
    (1.5, "InvalidCrs: invalid_crs: CRS must be a string, integer, dict, or None"),
    (4326.0, "InvalidCrs: invalid_crs: CRS must be a string, integer, dict, or None"),
    (True, "InvalidCrs: invalid_crs: CRS must be a string, integer, dict, or None"),
    ([4326], "InvalidCrs: invalid_crs: CRS must be a string, integer, dict, or None"),
    ({"code": 4326}, "InvalidCrs: invalid_crs: CRS dict requires name"),
    ({"name": "EPSG", "code": None}, "InvalidCrs: invalid_crs: CRS dict requires code"),
    ({"name": "EPSG"}, "InvalidCrs: invalid_crs: CRS dict requires code"),
    (3857, "CrsMismatch: crs_mismatch: source CRS EPSG:4326 does not match clip CRS EPSG:3857"),
    (None, "MissingCrs: missing_crs: clip geometry has no CRS metadata; provide clip_crs"),
]


@pytest.mark.parametrize("clip_crs, message", CLIP_CRS_ERRORS)
def test_clip_crs_arguments_that_are_refused(clip_crs, message):
    assert raised_by(clip, layer(feature(square(0, 0, 2, 2))), clip_crs=clip_crs) == message


def test_the_clip_crs_may_come_from_the_clip_geometry():
    region = {"type": "Feature", "properties": {}, "geometry": square(1, 1, 3, 3), "info": DEGREES}
    result = clip(layer(feature(square(0, 0, 2, 2))), region, clip_crs=None)
    assert result["features"][0]["geometry"] == square(1, 1, 2, 2)
    assert raised_by(clip, layer(feature(square(0, 0, 2, 2))), {**region, "info": METRES}, clip_crs=4326) == \
        "CrsMismatch: crs_mismatch: clip CRS EPSG:4326 conflicts with EPSG:3857"


# --- Clipping -------------------------------------------------------------

def test_an_empty_source_gives_an_empty_result_whatever_the_region():
    result = clip(layer(), {"type": "Point", "coordinates": [0, 0]})
    empty = [warning("empty_feature_set", "clip_vector source has zero features")]
    assert result["features"] == []
    assert result["warnings"] == result["operation"]["warnings"] == result["info"]["warnings"] == empty
    assert {key: result["operation"][key] for key in ("changed", "input_count", "output_count")} == {
        "changed": False, "input_count": 0, "output_count": 0}
    assert result["info"]["bounds"] is None and result["info"]["is_georeferenced"] is False


@pytest.mark.parametrize("region, type_name", [
    ({"type": "Point", "coordinates": [0, 0]}, "Point"),
    ({"type": "LineString", "coordinates": [[0, 0], [1, 1]]}, "LineString"),
    ({"type": "FeatureCollection", "features": [feature(square(0, 0, 1, 1)),
                                                feature({"type": "Point", "coordinates": [0, 0]})]}, "Point"),
])
def test_a_region_that_is_not_polygonal_is_refused(region, type_name):
    assert raised_by(clip, layer(feature(square(0, 0, 2, 2))), region) == (
        "InvalidGeometry: unsupported_geometry_type: clip_vector supports Polygon and MultiPolygon, got " + type_name)


@pytest.mark.parametrize("region", [{"type": "FeatureCollection", "features": []}, feature(None),
                                    {"type": "MultiPolygon", "coordinates": []}])
def test_a_region_of_no_area_is_refused_as_empty(region):
    assert raised_by(clip, layer(feature(square(0, 0, 2, 2))), region) == (
        "InvalidGeometry: empty_geometry: geometry is empty")


def test_features_outside_are_dropped_and_nothing_left_is_a_warning():
    source = layer(feature(square(5, 5, 6, 6)), feature(square(1, 0, 2, 1)))
    result = clip(source)
    assert result["features"] == []
    assert result["operation"]["changed"] is True
    assert result["warnings"] == result["operation"]["warnings"] == result["info"]["warnings"] == [
        warning("empty_output", "clip_vector produced no output features")]


def test_many_features_come_back_in_order_each_clipped_on_its_own():
    # More features than one worker takes at a time: the cut features keep
    # the source order and equal the intersection of each with the region.
    rng = random.Random(4)
    region = square(20, 20, 80, 80)
    features = []
    for n in range(300):
        x, y = rng.uniform(0, 95), rng.uniform(0, 95)
        features.append(feature(square(x, y, x + rng.uniform(1, 9), y + rng.uniform(1, 9)), {"n": n}))
    got = q.clip_vector(layer(*features, info=METRES), region, clip_crs=3857)["features"]
    want = []
    for f in features:
        cut = q.intersection([f["geometry"], region], crs="EPSG:3857")["geometry"]
        if cut is not None:
            want.append((f["properties"]["n"], cut))
    assert 50 < len(want) < 300
    assert [(f["properties"]["n"], f["geometry"]) for f in got] == want


def test_the_first_bad_feature_in_source_order_is_reported():
    bow_tie = {"type": "Polygon", "coordinates": [[[0, 0], [1, 1], [1, 0], [0, 1], [0, 0]]]}
    features = [feature(square(k, 0, k + 1, 1)) for k in range(200)]
    features[150] = feature({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 0], [0, 1]]]})
    features[70] = feature(bow_tie)
    message = raised_by(q.clip_vector, layer(*features, info=METRES), square(0, 0, 300, 1), clip_crs=3857)
    alone = raised_by(q.clip_vector, layer(feature(bow_tie), info=METRES), square(0, 0, 300, 1), clip_crs=3857)
    assert message == alone


def test_a_clipped_feature_keeps_its_members_and_its_bbox_follows_the_geometry():
    source = layer(feature(square(0, 0, 4, 4), {"name": "a", "n": 1}, id="f1", bbox=[0, 0, 4, 4], extra=[1]),
                   feature(square(-1, -1, 1, 2), id=2), feature(square(8, 8, 9, 9), id=3))
    result = clip(source, square(-2, 1, 3, 3))
    assert list(result) == ["features", "info", "operation", "type", "warnings"]
    assert list(result["operation"]) == ["changed", "crs", "input_count", "input_geometry_type", "name",
                                         "output_count", "output_geometry_type", "warnings"]
    first, second = result["features"]
    assert first == {"type": "Feature", "id": "f1", "properties": {"name": "a", "n": 1}, "extra": [1],
                     "bbox": [0.0, 1.0, 3.0, 3.0], "geometry": square(0, 1, 3, 3)}
    assert "bbox" not in second and second["id"] == 2
    assert result["info"]["bounds"] == [-1.0, 1.0, 3.0, 3.0]
    assert result["info"]["feature_count"] == result["operation"]["output_count"] == 2
    assert result["operation"]["input_count"] == 3 and result["warnings"] == []


def lon_span(geometry):
    lons = [x for polygon in ([geometry["coordinates"]] if geometry["type"] == "Polygon" else geometry["coordinates"])
            for ring in polygon for x, _ in ring]
    return min(lons), max(lons)


@pytest.mark.parametrize("region", [
    square(175, -10, 185, 10),
    {"type": "Polygon", "coordinates": [[[175, -10], [-175, -10], [-175, 10], [175, 10], [175, -10]]]},
    {"type": "FeatureCollection", "features": [feature(square(175, -10, 180, 10)), feature(square(-180, -10, -175, 10))]},
], ids=["unwrapped", "wrapped", "two-halves"])
def test_a_region_across_the_antimeridian_clips_on_both_sides(region):
    source = layer(feature(square(170, 0, 178, 5), {"side": "west"}), feature(square(-178, 0, -170, 5), {"side": "east"}),
                   feature(square(0, 0, 5, 5), {"side": "far"}))
    result = clip(source, region)
    assert [f["properties"]["side"] for f in result["features"]] == ["west", "east"]
    spans = [lon_span(f["geometry"]) for f in result["features"]]
    assert spans == [(175.0, 178.0), (-178.0, -175.0)]


def test_a_region_unioned_across_the_antimeridian_clips_on_both_sides():
    # The union of the two parts is one L-shaped polygon over the
    # antimeridian: with its longitudes wrapped its rings cross themselves
    # when read as planar coordinates, so it must be used as it was built.
    region = {"type": "FeatureCollection",
              "features": [feature(square(170, 0, 190, 5)), feature(square(185, 0, 190, 10))]}
    source = layer(feature(square(171, 1, 174, 4), {"k": "west"}), feature(square(-174, 6, -171, 9), {"k": "east"}),
                   feature(square(171, 6, 174, 9), {"k": "outside"}))
    result = clip(source, region)
    assert [(f["properties"]["k"], f["geometry"]) for f in result["features"]] == [
        ("west", square(171, 1, 174, 4)), ("east", square(-174, 6, -171, 9))]


def test_several_clip_polygons_are_one_region():
    # Two overlapping squares: the strip they share is not counted twice.
    region = {"type": "FeatureCollection", "features": [feature(square(0, 0, 2, 2)), feature(square(1, 0, 3, 2))]}
    (clipped,) = clip(layer(feature(square(-1, 1, 4, 5))), region, clip_crs=4326)["features"]
    assert clipped["geometry"]["type"] == "Polygon" and len(clipped["geometry"]["coordinates"]) == 1
    ring = clipped["geometry"]["coordinates"][0]
    assert abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))) / 2 == 3.0
    assert lon_span(clipped["geometry"]) == (0.0, 3.0)


# --- Intersect ------------------------------------------------------------

MERGES = [
    ({"a": 1, "b": 2}, {"b": 3, "c": 4}, None, {"a": 1, "b_left": 2, "b_right": 3, "c": 4}),
    ({"name": "x"}, {"name": "y"}, ("_a", "_b"), {"name_a": "x", "name_b": "y"}),
    ({"name": "x", "k": None}, {"name": "y"}, ["", "_r"], {"name": "x", "name_r": "y", "k": None}),
    ({"v": [1, {"w": 2}]}, {}, ("_a", "_a"), {"v": [1, {"w": 2}]}),
]


@pytest.mark.parametrize("left, right, suffixes, expected", MERGES)
def test_properties_of_both_sides_are_merged_with_suffixes(left, right, suffixes, expected):
    result = q.intersect_vectors(layer(feature(square(0, 0, 2, 2), left, id=1)),
                                 layer(feature(square(1, 1, 3, 3), right, id=2, bbox=[1, 1, 3, 3])),
                                 suffixes=suffixes)
    (out,) = result["features"]
    assert out == {"type": "Feature", "geometry": square(1, 1, 2, 2), "properties": expected}


@pytest.mark.parametrize("left, right, suffixes, key", [
    ({"a": 1, "a_left": 0}, {"a": 2}, None, "a_left"),
    ({"a": 1}, {"a": 2, "a_right": 0}, None, "a_right"),
    ({"name": 1}, {"name": 2}, ("", ""), "name"),
    ({"q": 1}, {"q": 2}, ("_x", "_x"), "q_x"),
])
def test_a_generated_property_name_that_exists_already_is_refused(left, right, suffixes, key):
    message = raised_by(q.intersect_vectors, layer(feature(square(0, 0, 2, 2), left)),
                        layer(feature(square(1, 1, 3, 3), right)), suffixes=suffixes)
    assert message == f'InvalidArgument: property_collision: generated property key "{key}" already exists'


@pytest.mark.parametrize("suffixes, message", [
    ("x", "invalid_argument: suffixes must be a pair of strings"),
    ({"_a", "_b"}, "invalid_argument: suffixes must be a pair of strings"),
    (["x"], "invalid_argument: suffixes must contain exactly two strings"),
    (("a", "b", "c"), "invalid_argument: suffixes must contain exactly two strings"),
    (["x", 1], "invalid_argument: suffixes must contain only strings"),
])
def test_suffix_arguments_that_are_refused(suffixes, message):
    one = layer(feature(square(0, 0, 2, 2)))
    assert raised_by(q.intersect_vectors, one, one, suffixes=suffixes) == "InvalidArgument: " + message


def test_pairs_come_left_major_and_the_result_inherits_the_left_layer():
    left = layer(*(feature(square(0, i, 10, i + 1), {"l": i}) for i in (1, 2)),
                 info={**METRES, "path": "/data/left.geojson", "layer_name": "left", "layer_count": 2})
    right = layer(*(feature(square(j, 0, j + 1, 10), {"r": j}) for j in (1, 2, 3)),
                  info={**METRES, "path": "/data/right.geojson", "layer_name": "right"})
    result = q.intersect_vectors(left, right)
    assert [(f["properties"]["l"], f["properties"]["r"]) for f in result["features"]] == [
        (1, 1), (1, 2), (1, 3), (2, 1), (2, 2), (2, 3)]
    assert result["features"][4]["geometry"] == square(2, 2, 3, 3)
    op = result["operation"]
    assert (op["name"], op["input_count"], op["output_count"], op["input_geometry_type"], op["changed"]) == (
        "intersect_vectors", 5, 6, "Polygon+Polygon", True)
    assert {key: result["info"][key] for key in ("path", "layer_name", "layer_count", "crs_authority")} == {
        "path": "/data/left.geojson", "layer_name": "left", "layer_count": 2,
        "crs_authority": {"code": "3857", "name": "EPSG"}}
    assert op["crs"]["authority"] == {"code": "3857", "name": "EPSG"}


def test_an_empty_side_gives_an_empty_result_without_validating_the_other():
    point_layer = layer(feature({"type": "Point", "coordinates": [0, 0]}))
    empty = [warning("empty_feature_set", "intersect_vectors input has zero features")]
    for left, right in ((point_layer, layer()), (layer(), point_layer)):
        result = q.intersect_vectors(left, right)
        assert result["features"] == [] and result["operation"]["changed"] is False
        assert result["warnings"] == result["operation"]["warnings"] == result["info"]["warnings"] == empty
        assert result["operation"]["input_count"] == 1
    # With both sides non-empty the point is refused, wherever it is.
    square_layer = layer(feature(square(0, 0, 1, 1)))
    for left, right in ((point_layer, square_layer), (square_layer, point_layer)):
        assert raised_by(q.intersect_vectors, left, right) == (
            "InvalidGeometry: unsupported_geometry_type: intersect_vectors supports Polygon and MultiPolygon, got Point")


def test_layers_that_never_meet_give_an_empty_output_warning():
    result = q.intersect_vectors(layer(feature(square(0, 0, 1, 1))), layer(feature(square(2, 2, 3, 3))))
    assert result["features"] == [] and result["operation"]["changed"] is True
    assert result["warnings"] == [warning("empty_output", "intersect_vectors produced no output features")]


def test_layers_in_different_crss_are_refused():
    assert raised_by(q.intersect_vectors, layer(feature(square(0, 0, 1, 1))),
                     layer(feature(square(0, 0, 1, 1)), info=METRES)) == (
        "CrsMismatch: crs_mismatch: left CRS EPSG:4326 does not match right CRS EPSG:3857")


# --- Areas against shapely ------------------------------------------------

def star(cx, cy, r_out, r_in, points, turn):
    ring = []
    for k in range(2 * points):
        r = r_out if k % 2 == 0 else r_in
        a = turn + math.pi * k / points
        ring.append([cx + r * math.cos(a), cy + r * math.sin(a)])
    ring.append(ring[0])
    return {"type": "Polygon", "coordinates": [ring]}


def random_polygon(rng):
    x, y = rng.uniform(-10, 10), rng.uniform(-10, 10)
    if rng.random() < 0.5:
        return square(x - 4, y - 4, x + rng.uniform(1, 12), y + rng.uniform(1, 12))
    return star(x, y, rng.uniform(4, 12), rng.uniform(1, 4), rng.randint(3, 7), rng.uniform(0, math.pi))


def snap_radius(geometries):
    """How far the overlay may move a vertex: half the diagonal of its snap
    grid, 2**-46 of the largest coordinate's power of two."""
    largest = max(abs(v) for g in geometries for ring in g["coordinates"] for pos in ring for v in pos)
    return math.sqrt(2) / 2 * 2.0 ** (math.floor(math.log2(largest)) - 46)


def shapely_measures(cases):
    ran = run_shapely([str(ORACLE)], cases)
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    return json.loads(ran.stdout)


def test_clipped_and_intersected_areas_equal_shapelys_and_are_valid():
    rng = random.Random(20261230)
    # A square with a hole among them: holes must survive the cut.
    donut = {"type": "Polygon", "coordinates": [box_ring(-9, -9, 9, 9), box_ring(-3, -3, 3, 3)[::-1]]}
    left = [donut] + [random_polygon(rng) for _ in range(5)]
    right = [random_polygon(rng) for _ in range(5)]
    region = star(0, 0, 18, 7, 5, 0.3)
    clipped = clip(layer(*(feature(g, {"i": i}) for i, g in enumerate(left)), info=METRES), region, 3857)
    crossed = q.intersect_vectors(layer(*(feature(g, {"i": i}) for i, g in enumerate(left)), info=METRES),
                                  layer(*(feature(g, {"j": j}) for j, g in enumerate(right)), info=METRES))
    # Each output against shapely's intersection of its pair; a pair the
    # engine dropped must have no area in shapely either.
    pairs = [((left[i], region), next((f["geometry"] for f in clipped["features"] if f["properties"]["i"] == i), None))
             for i in range(len(left))]
    found = {(f["properties"]["i"], f["properties"]["j"]): f["geometry"] for f in crossed["features"]}
    pairs += [((left[i], right[j]), found.get((i, j))) for i in range(len(left)) for j in range(len(right))]
    cases = [{"op": "intersection", "geometries": list(operands)} for operands, _ in pairs]
    cases += [{"op": "union", "geometries": [got]} for _, got in pairs if got is not None]
    measures = shapely_measures(cases)
    wanted, ours = measures[:len(pairs)], iter(measures[len(pairs):])
    kept = 0
    for (operands, got), want in zip(pairs, wanted):
        s = snap_radius(list(operands))
        # Every vertex moves by at most s: the area changes by at most the
        # perimeters of the operands and the result times s, plus a disc.
        if got is None:
            assert want["area"] <= sum(perimeter_of(g) for g in operands) * s + math.pi * s * s, operands
            continue
        kept += 1
        mine = next(ours)
        bound = (mine["length"] + sum(perimeter_of(g) for g in operands)) * s + math.pi * s * s
        assert abs(mine["area"] - want["area"]) <= bound, (operands, mine, want)
        assert q.is_valid(got)["valid"] is True, got
    # The table reaches clipped and intersected outputs and dropped pairs.
    assert 0 < kept < len(pairs), (kept, len(pairs))


def perimeter_of(geometry):
    return sum(math.dist(a, b) for ring in geometry["coordinates"] for a, b in zip(ring, ring[1:]))


def ring_area(ring):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))) / 2.0


FRAME = box_ring(-1, -1, 8, 8)


@pytest.mark.parametrize("holes,expected_area", [
    # A triangular hole touching the square's edge from inside at (0, 2).
    ([[[0, 2], [2, 1], [2, 3], [0, 2]]], 16 - 2),
    # Two holes meeting at a corner.
    ([box_ring(1, 1, 2, 2)[::-1], box_ring(2, 2, 3, 3)[::-1]], 16 - 2),
    # Both at once: the holes touch each other and the square's edge.
    ([[[0, 2], [1, 1.5], [1, 2.5], [0, 2]], [[1, 2.5], [2, 2], [2, 3], [1, 2.5]]], 16 - 1),
])
def test_clipping_by_a_region_whose_holes_touch_gives_valid_polygons(holes, expected_area):
    region = {"type": "Polygon", "coordinates": [FRAME] + holes}
    result = q.clip_vector(layer(feature(square(0, 0, 4, 4)), info=None,
                                 crs={"type": "name", "properties": {"name": "EPSG:3857"}}),
                           region, clip_crs="EPSG:3857")
    (only,) = result["features"]
    geometry = only["geometry"]
    assert q.is_valid(geometry)["valid"], q.is_valid(geometry)
    polygons = [geometry["coordinates"]] if geometry["type"] == "Polygon" else geometry["coordinates"]
    assert sum(ring_area(p[0]) - sum(ring_area(h) for h in p[1:]) for p in polygons) == expected_area


def disc(cx, cy, r, n, turn=1):
    ring = [[cx + r * math.cos(turn * 2 * math.pi * k / n), cy + r * math.sin(turn * 2 * math.pi * k / n)] for k in range(n)]
    return ring + [ring[0]]


def comb(teeth=8, points_per_side=20):
    # A base with long, wavy teeth: stretches of the outline come back near
    # the place they left, and their chords would cut across the teeth.
    ring = [[0.0, 0.0], [100.0, 0.0]]
    width = 100.0 / teeth
    for t in reversed(range(teeth)):
        x0, x1 = t * width + 0.2 * width, t * width + 0.8 * width
        right = [[x1 + 0.5 * math.sin(k), 20 + 75 * k / points_per_side] for k in range(points_per_side + 1)]
        left = [[x0 + 0.5 * math.sin(k + 1), 20 + 75 * k / points_per_side] for k in range(points_per_side, -1, -1)]
        if t == teeth - 1:
            ring.append([100.0, 20.0])
        ring.extend(right + left)
    ring.append([0.0, 20.0])
    return ring + [ring[0]]


# Regions which clip indexes once: a disc with a hole, a MultiPolygon of
# discs, one of them holed, a comb, and an octagon (few vertices: a feature
# that is a rectangle would meet a rectangle by the overlay's own road).
DETAILED_REGIONS = {
    "octagon": {"type": "Polygon", "coordinates": [disc(50, 50, 42, 8)]},
    "comb": {"type": "Polygon", "coordinates": [comb()]},
    "holed disc": {"type": "Polygon", "coordinates": [disc(50, 50, 40, 257), disc(55, 47, 12, 65, -1)]},
    "several discs": {"type": "MultiPolygon", "coordinates": [
        [disc(25, 25, 20, 129)], [disc(75, 30, 18, 300), disc(75, 30, 6, 40, -1)], [disc(45, 78, 15, 97)]]},
}


@pytest.mark.parametrize("name", DETAILED_REGIONS)
def test_features_inside_outside_and_across_a_detailed_region_are_its_intersections(name):
    # Features wholly inside, wholly outside, in a hole and across the edges:
    # each result is the intersection of the feature with the whole region,
    # to the byte.
    region = DETAILED_REGIONS[name]
    rng = random.Random(264)
    features = []
    for n in range(400):
        x, y = rng.uniform(-5, 100), rng.uniform(-5, 100)
        features.append(feature({"type": "Polygon", "coordinates": [disc(x, y, rng.uniform(0.3, 4), rng.randint(3, 12))]},
                                {"n": n}))
    got = q.clip_vector(layer(*features, info=METRES), region, clip_crs=3857)["features"]
    want = []
    for f in features:
        cut = q.intersection([f["geometry"], region], crs="EPSG:3857")["geometry"]
        if cut is not None:
            want.append((f["properties"]["n"], cut))
    assert 100 < len(want) < 350
    assert [(f["properties"]["n"], f["geometry"]) for f in got] == want


@pytest.mark.parametrize("where", [(200, 200), (50, 50), (55, 47), (90, 50)], ids=["outside", "inside", "in the hole", "across"])
def test_an_invalid_feature_is_refused_wherever_it_lies_against_a_detailed_region(where):
    # A hole outside its shell passes the ring checks; the overlay's own
    # check refuses it, far from the region's edges as well as across them.
    x, y = where
    bad = {"type": "Polygon", "coordinates": [box_ring(x - 1, y - 1, x + 1, y + 1), box_ring(x + 3, y, x + 4, y + 1)[::-1]]}
    region = DETAILED_REGIONS["holed disc"]
    message = raised_by(q.clip_vector, layer(feature(bad), info=METRES), region, clip_crs=3857)
    assert "invalid left polygonal input" in message
    with pytest.raises(Exception) as alone:
        q.intersection([bad, region], crs="EPSG:3857")
    assert message == str(alone.value).replace("intersection", "clip_vector")
