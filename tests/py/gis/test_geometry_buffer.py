"""buffer_geometry: the result record, the areas of grown and shrunk shapes
against closed forms (a point grows into the regular polygon of 4 * quad_segs
sides, a square gains its sides and that polygon at its corners), the
zero-distance rule for polygons, the argument and CRS refusals in their
order, the antimeridian split in EPSG:4326, and plain polygon dicts giving
what every other spelling of them gives."""
import json
import math
import random

import pytest

from _quarvex import _gis_argument_for_test, buffer_geometry
from helpers import box_ring
from lake_shapes import lake_rings

POINT = {"type": "Point", "coordinates": [0.0, 0.0]}


def polygon(*rings):
    return {"type": "Polygon", "coordinates": [list(r) for r in rings]}


def square(x0, y0, side):
    return polygon(box_ring(x0, y0, x0 + side, y0 + side))


def ring_area(ring):
    # Taken about the first position, so that rings far from the origin lose
    # no digits.
    ox, oy = ring[0]
    moved = [(x - ox, y - oy) for x, y in ring]
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(moved, moved[1:]))) / 2.0


def polygons_of(geometry):
    return [geometry["coordinates"]] if geometry["type"] == "Polygon" else geometry["coordinates"]


def area(geometry):
    return sum(ring_area(p[0]) - sum(ring_area(h) for h in p[1:]) for p in polygons_of(geometry))


def regular_polygon_area(radius, quad_segs):
    """The regular polygon of 4 * quad_segs sides inscribed in the circle."""
    return 2 * quad_segs * radius * radius * math.sin(math.pi / (2 * quad_segs))


def crs_record(crs):
    """The record of an EPSG code as results carry it: the one passed as
    crs= when the input names none."""
    if crs is None or isinstance(crs, dict):
        return crs
    return {"authority": {"code": crs.split(":")[1], "name": "EPSG"}, "source_kind": "vector", "wkt": None}


def record(input_type, output_type, output_count, changed, warnings=(), crs="EPSG:3857"):
    return {"changed": changed, "crs": crs_record(crs), "input_count": 1, "input_geometry_type": input_type,
            "name": "buffer_geometry", "output_count": output_count, "output_geometry_type": output_type,
            "warnings": list(warnings)}


def type_changed(before, after):
    return {"code": "geometry_type_changed", "field": "geometry",
            "message": f"buffer_geometry output type changed from {before} to {after}"}


EMPTY_OUTPUT = {"code": "empty_output", "field": "geometry", "message": "buffer_geometry produced an empty geometry"}

# --- Points, lines and squares against closed forms -------------------------


def test_a_point_grows_into_a_polygon_with_a_type_change_warning():
    result = buffer_geometry(POINT, 1.0, crs="EPSG:3857")
    assert result["operation"] == record("Point", "Polygon", 1, True, [type_changed("Point", "Polygon")])
    assert result["geometry"]["type"] == "Polygon"
    assert area(result["geometry"]) == pytest.approx(regular_polygon_area(1.0, 8), rel=1e-9)


@pytest.mark.parametrize("quad_segs,radius,centre", [
    (None, 1.0, (0.0, 0.0)),       # the default is 8
    (1, 1.0, (0.0, 0.0)),          # a square standing on a corner
    (2, 2.5, (10.0, -4.0)),
    (8, 0.01, (5000.0, -4600.0)),
    (50, 3.0, (0.0, 0.0)),         # the finest step the buffer takes
])
def test_a_point_becomes_the_regular_polygon_of_its_quad_segs(quad_segs, radius, centre):
    result = buffer_geometry({"type": "Point", "coordinates": list(centre)}, radius, quad_segs=quad_segs,
                             crs="EPSG:3857")
    q = 8 if quad_segs is None else quad_segs
    ring = result["geometry"]["coordinates"][0]
    assert len(ring) == 4 * q + 1 and ring[0] == ring[-1]
    for x, y in ring:
        assert math.hypot(x - centre[0], y - centre[1]) == pytest.approx(radius, rel=1e-9)
    assert area(result["geometry"]) == pytest.approx(regular_polygon_area(radius, q), rel=1e-9)


@pytest.mark.parametrize("quad_segs", [51, 1000, 2**62])
def test_quad_segs_beyond_the_finest_step_take_that_step(quad_segs):
    # A caller's count must not make a point grow into billions of vertices.
    finest = buffer_geometry(POINT, 1.0, quad_segs=50, crs="EPSG:3857")
    assert buffer_geometry(POINT, 1.0, quad_segs=quad_segs, crs="EPSG:3857") == finest


@pytest.mark.parametrize("side,distance,quad_segs", [
    (1.0, 0.25, 8), (4.0, 1.0, 1), (10.0, 3.0, 5), (2.0, 5.0, 16)])
def test_a_grown_square_gains_its_sides_and_the_regular_polygon(side, distance, quad_segs):
    result = buffer_geometry(square(-3.0, 7.0, side), distance, quad_segs=quad_segs, crs="EPSG:3857")
    assert result["operation"] == record("Polygon", "Polygon", 1, True)
    expected = side * side + 4 * side * distance + regular_polygon_area(distance, quad_segs)
    assert area(result["geometry"]) == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("side,distance", [(4.0, 1.0), (1.0, 0.125), (10.0, 4.75)])
def test_a_shrunk_square_is_the_smaller_square(side, distance):
    result = buffer_geometry(square(2.0, 2.0, side), -distance, crs="EPSG:3857")
    ring = result["geometry"]["coordinates"][0]
    inner = side - 2 * distance
    xs, ys = [x for x, _ in ring], [y for _, y in ring]
    assert (min(xs), max(xs), min(ys), max(ys)) == pytest.approx(
        (2.0 + distance, 2.0 + distance + inner, 2.0 + distance, 2.0 + distance + inner), rel=1e-12)
    assert area(result["geometry"]) == pytest.approx(inner * inner, rel=1e-9)


def test_a_segment_grows_into_a_stadium():
    # Two round caps make up one whole regular polygon.
    line = {"type": "LineString", "coordinates": [[0.0, 0.0], [5.0, 0.0]]}
    result = buffer_geometry(line, 0.5, quad_segs=4, crs="EPSG:3857")
    assert result["operation"] == record("LineString", "Polygon", 1, True, [type_changed("LineString", "Polygon")])
    assert area(result["geometry"]) == pytest.approx(5.0 + regular_polygon_area(0.5, 4), rel=1e-9)


@pytest.mark.parametrize("geometry,output_type,pieces,expected", [
    ({"type": "MultiPoint", "coordinates": [[0, 0], [10, 0]]}, "MultiPolygon", 2, 2 * regular_polygon_area(1, 8)),
    # Overlapping growth merges into one polygon.
    ({"type": "MultiPolygon", "coordinates": [[box_ring(0, 0, 1, 1)], [box_ring(1.5, 0, 2.5, 1)]]}, "Polygon", 1,
     None),
    ({"type": "GeometryCollection", "geometries": [POINT, {"type": "Point", "coordinates": [5, 5]}]},
     "MultiPolygon", 2, 2 * regular_polygon_area(1, 8)),
])
def test_multi_part_inputs_come_back_as_the_buffers_pieces(geometry, output_type, pieces, expected):
    result = buffer_geometry(geometry, 1.0, crs="EPSG:3857")
    assert result["geometry"]["type"] == output_type
    assert len(polygons_of(result["geometry"])) == pieces
    assert result["operation"]["output_geometry_type"] == output_type
    if expected is not None:
        assert area(result["geometry"]) == pytest.approx(expected, rel=1e-9)


def test_a_feature_is_buffered_like_its_geometry():
    feature = {"type": "Feature", "geometry": POINT, "properties": {"name": "a"}}
    assert buffer_geometry(feature, 2.0, crs="EPSG:3857") == buffer_geometry(POINT, 2.0, crs="EPSG:3857")


def test_crs_metadata_of_the_input_stands_for_the_crs_and_is_recorded():
    feature = {"type": "Feature", "geometry": POINT, "properties": {},
               "info": {"crs_authority": {"name": "EPSG", "code": "32633"}}}
    result = buffer_geometry(feature, 1.0)
    assert result["operation"]["crs"] == {"authority": {"code": "32633", "name": "EPSG"}, "source_kind": "vector",
                                          "wkt": None}
    assert area(result["geometry"]) == pytest.approx(regular_polygon_area(1.0, 8), rel=1e-9)


# --- Zero distance and empty results ----------------------------------------


@pytest.mark.parametrize("geometry", [
    square(0, 0, 3),
    polygon(box_ring(0, 0, 10, 10), [[2, 2], [2, 4], [4, 4], [4, 2], [2, 2]]),
    {"type": "MultiPolygon", "coordinates": [[box_ring(0, 0, 1, 1)], [box_ring(2, 0, 3, 1)]]},
])
@pytest.mark.parametrize("zero", [0.0, -0.0, 0])
def test_a_polygon_with_zero_distance_comes_back_unchanged(geometry, zero):
    result = buffer_geometry(geometry, zero, crs="EPSG:3857")
    assert result["geometry"] == {"coordinates": geometry["coordinates"], "type": geometry["type"]}
    assert result["operation"] == record(geometry["type"], geometry["type"], 1, False)


def test_a_line_with_zero_distance_goes_to_the_buffer():
    # The shortcut is for polygons only: the buffer of a line by nothing is
    # nothing.
    line = {"type": "LineString", "coordinates": [[0, 0], [1, 1], [2, 0]]}
    assert buffer_geometry(line, 0.0, crs="EPSG:3857") == {
        "geometry": None, "operation": record("LineString", None, 0, True, [EMPTY_OUTPUT])}


@pytest.mark.parametrize("geometry,distance", [
    (square(0, 0, 2), -1.5),
    (square(0, 0, 2), -1e9),
    ({"type": "LineString", "coordinates": [[0, 0], [3, 4]]}, -1.0),
    (POINT, -0.5),
])
def test_shrinking_away_everything_gives_no_geometry(geometry, distance):
    assert buffer_geometry(geometry, distance, crs="EPSG:3857") == {
        "geometry": None, "operation": record(geometry["type"], None, 0, True, [EMPTY_OUTPUT])}


# --- EPSG:4326 and the antimeridian ---------------------------------------


def east_and_west(geometry):
    assert geometry["type"] == "MultiPolygon"
    xs = [[x for r in p for x, _ in r] for p in geometry["coordinates"]]
    return sorted(xs, key=min)


def test_a_polygon_across_the_antimeridian_comes_back_split_there():
    rectangle = polygon([[170, 0], [-170, 0], [-170, 10], [170, 10], [170, 0]])
    result = buffer_geometry(rectangle, 1.0, crs="EPSG:4326")
    east, west = east_and_west(result["geometry"])
    assert min(west) == pytest.approx(169.0) and max(west) == 180
    assert min(east) == -180 and max(east) == pytest.approx(-169.0)
    assert area(result["geometry"]) == pytest.approx(200 + 2 * 30 + regular_polygon_area(1.0, 8), rel=1e-9)
    assert result["operation"] == record("Polygon", "MultiPolygon", 1, True, [type_changed("Polygon", "MultiPolygon")],
                                         crs="EPSG:4326")


def test_a_point_beside_the_antimeridian_grows_across_it():
    result = buffer_geometry({"type": "Point", "coordinates": [179.5, 0]}, 1.0, crs="EPSG:4326")
    east, west = east_and_west(result["geometry"])
    assert max(west) == 180 and min(east) == -180
    assert area(result["geometry"]) == pytest.approx(regular_polygon_area(1.0, 8), rel=1e-9)


def test_zero_distance_splits_an_unwrapped_polygon_and_says_so():
    crossing = square(178, 0, 4)
    result = buffer_geometry(crossing, 0.0, crs="EPSG:4326")
    east, west = east_and_west(result["geometry"])
    assert (min(west), max(west), min(east), max(east)) == (178, 180, -180, -178)
    assert result["operation"] == record("Polygon", "MultiPolygon", 1, True, [type_changed("Polygon", "MultiPolygon")],
                                         crs="EPSG:4326")
    # One that stays on its side is not changed.
    inside = buffer_geometry(square(10, 10, 1), 0.0, crs="EPSG:4326")
    assert inside["operation"]["changed"] is False and inside["geometry"]["type"] == "Polygon"


# --- Refusals, in their order ---------------------------------------------

UNCLOSED = polygon([[0, 0], [1, 0], [1, 1], [0, 1]])
COLLECTION = {"type": "FeatureCollection", "features": []}
FINITE = "InvalidArgument: invalid_argument: buffer distance must be finite"
QUAD_SEGS = "InvalidArgument: invalid_argument: quad_segs must be at least 1"
MISSING_CRS = ("MissingCrs: missing_crs: geometry operation requires an explicit crs=... or embedded CRS metadata on "
               "the input; coordinate ranges are not used to infer a CRS")


@pytest.mark.parametrize("call,message", [
    (lambda: buffer_geometry(POINT, 1.0, quad_segs=0, crs="EPSG:3857"), QUAD_SEGS),
    (lambda: buffer_geometry(POINT, 1.0, quad_segs=-3, crs="EPSG:3857"), QUAD_SEGS),
    # The distance is judged first, and both before the geometry and the CRS.
    (lambda: buffer_geometry(UNCLOSED, math.nan), FINITE),
    (lambda: buffer_geometry(COLLECTION, math.inf, quad_segs=0), FINITE),
    (lambda: buffer_geometry(POINT, -math.inf, crs="EPSG:3857"), FINITE),
    (lambda: buffer_geometry(UNCLOSED, 1.0, quad_segs=0), QUAD_SEGS),
    (lambda: buffer_geometry(COLLECTION, 1.0, crs="EPSG:3857"),
     "InvalidGeometry: unsupported_geometry_type: FeatureCollection is not supported for this operation"),
    (lambda: buffer_geometry(UNCLOSED, 1.0), "InvalidGeometry: invalid_geometry: Polygon ring 0 is not closed"),
    (lambda: buffer_geometry({"type": "Feature", "geometry": None, "properties": {}}, 1.0, crs="EPSG:3857"),
     "InvalidGeometry: empty_geometry: geometry is empty"),
    (lambda: buffer_geometry(POINT, 1.0), MISSING_CRS),
    (lambda: buffer_geometry(POINT, 1.0, crs="EPSG:4269"),
     "InvalidCrs: invalid_crs: geographic CRS EPSG:4269 is not supported for geometry operations; only EPSG:4326 "
     "is handled geographically (geodesic metres, dateline-aware)"),
])
def test_refusals_come_in_order(call, message):
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == message


def test_quad_segs_of_one_is_accepted():
    result = buffer_geometry(square(0, 0, 1), 1.0, quad_segs=1, crs="EPSG:3857")
    assert area(result["geometry"]) == pytest.approx(1 + 4 + regular_polygon_area(1.0, 1), rel=1e-9)


class Half:
    def __float__(self):
        return 0.5


@pytest.mark.parametrize("call,kind,names", [
    (lambda: buffer_geometry(POINT, "1", crs="EPSG:3857"), TypeError, "distance"),
    (lambda: buffer_geometry(POINT, None, crs="EPSG:3857"), TypeError, "distance"),
    (lambda: buffer_geometry(POINT, 1.0, quad_segs=1.5, crs="EPSG:3857"), TypeError, "quad_segs"),
    (lambda: buffer_geometry(POINT, 1.0, quad_segs=2**64, crs="EPSG:3857"), OverflowError, "quad_segs"),
    (lambda: buffer_geometry(POINT, 1.0, 8), TypeError, None),  # quad_segs is keyword-only
    (lambda: buffer_geometry(POINT, 1.0, crs=4326.0), ValueError, None),
])
def test_argument_conversion_refusals_name_the_argument(call, kind, names):
    with pytest.raises(kind) as caught:
        call()
    if names is not None:
        assert names in str(caught.value)


def test_any_number_the_interpreter_converts_is_a_distance():
    expected = buffer_geometry(POINT, 0.5, crs="EPSG:3857")
    assert buffer_geometry(POINT, Half(), crs="EPSG:3857") == expected
    assert buffer_geometry(POINT, 2, crs="EPSG:3857") == buffer_geometry(POINT, 2.0, crs="EPSG:3857")


# --- Plain polygon dicts and the JSON way ------------------------------------

# A Polygon or MultiPolygon dict of float lists alone is read straight into
# rings and its result written straight back; any other spelling of the same
# geometry takes the JSON way, and both must give the same result.
HOLED = polygon(box_ring(0.0, 0.0, 4.0, 4.0), box_ring(1.0, 1.0, 2.0, 2.0)[::-1])
TWO_SQUARES = {"type": "MultiPolygon", "coordinates": [[box_ring(0.0, 0.0, 1.0, 1.0)], [box_ring(3.0, 0.0, 4.0, 1.0)]]}


@pytest.mark.parametrize("spell", [
    lambda g: {"coordinates": g["coordinates"], "type": g["type"]},  # still plain: the keys in the other order
    lambda g: dict(g, bbox=[0.0, 0.0, 4.0, 4.0]),  # a member no operation reads
    lambda g: {"type": "Feature", "properties": {}, "geometry": g},
    lambda g: json.loads(json.dumps(g).replace(".0", "")),  # integers
])
@pytest.mark.parametrize("geometry,distance", [
    (HOLED, 0.75),
    (HOLED, -0.25),  # the hole grows into the shell
    (HOLED, 0.0),
    (TWO_SQUARES, 1.5),  # the pieces merge
    (TWO_SQUARES, 0.25),
    (TWO_SQUARES, -0.75),  # shrunk away
])
def test_geometries_however_spelled_give_the_same_result(spell, geometry, distance):
    want = buffer_geometry(geometry, distance, crs="EPSG:3857")
    got = buffer_geometry(spell(geometry), distance, crs="EPSG:3857")
    assert json.dumps(got) == json.dumps(want)
    if distance < -0.5:
        assert want["geometry"] is None and want["operation"]["warnings"] == [EMPTY_OUTPUT]


# Both ways give the same result, so only the reader itself shows which way a
# dict takes: the plain spellings, the benchmark's lake shapes among them,
# are read straight, position for position; every other spelling is left to
# the JSON way.
LAKE = {"type": "Polygon", "coordinates": lake_rings(random.Random(5), 0.0, 0.0, 1000, 1)}


@pytest.mark.parametrize("geometry,plain", [
    (HOLED, True),
    (TWO_SQUARES, True),
    (LAKE, True),
    ({"coordinates": HOLED["coordinates"], "type": "Polygon"}, True),
    ({"type": "Polygon", "coordinates": tuple(tuple(tuple(p) for p in r) for r in HOLED["coordinates"])}, True),
    (dict(HOLED, bbox=[0.0, 0.0, 4.0, 4.0]), False),
    ({"type": "Feature", "properties": {}, "geometry": HOLED}, False),
    (json.loads(json.dumps(HOLED).replace(".0", "")), False),  # integers
    (polygon([[0.0, 0.0, 1.0], [1.0, 0.0, 1.0], [1.0, 1.0, 1.0], [0.0, 0.0, 1.0]]), False),  # a third coordinate
    ({"type": "LineString", "coordinates": [[0.0, 0.0], [1.0, 1.0]]}, False),
    ({"type": "MultiPolygon", "coordinates": []}, False),
])
def test_plain_polygon_dicts_are_read_straight(geometry, plain):
    read = _gis_argument_for_test("plain_polygonal", geometry)
    if not plain:
        assert read is None
        return
    assert read == {"coordinates": json.loads(json.dumps(geometry["coordinates"])), "type": geometry["type"]}
    assert json.dumps(buffer_geometry(geometry, 0.4, crs="EPSG:3857")) == \
        json.dumps(buffer_geometry({"type": "Feature", "properties": {}, "geometry": geometry}, 0.4, crs="EPSG:3857"))


@pytest.mark.parametrize("geometry,message", [
    (polygon([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0]]),
     "InvalidGeometry: invalid_geometry: Polygon ring 0 is not closed"),
    (polygon([[0.0, 0.0], [2.0, 2.0], [2.0, 0.0], [0.0, 2.0], [0.0, 0.0]]),  # a bow tie
     "InvalidGeometry: invalid_geometry: Polygon ring 0 has an obvious self-intersection"),
])
def test_plain_dicts_are_refused_as_the_json_way_refuses_them(geometry, message):
    with pytest.raises(ValueError) as plain:
        buffer_geometry(geometry, 1.0, crs="EPSG:3857")
    with pytest.raises(ValueError) as spelled:
        buffer_geometry({"type": "Feature", "properties": {}, "geometry": geometry}, 1.0, crs="EPSG:3857")
    assert str(plain.value) == str(spelled.value) == message
