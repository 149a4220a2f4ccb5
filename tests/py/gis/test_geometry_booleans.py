"""union_geometries (and union), intersection, difference and
symmetric_difference: the result record, the refusals, the CRS rules, the
antimeridian split in EPSG:4326, and the areas of all four operations set
against shapely's on random rectangle pairs and concave pairs."""
import json
import math
import random
from pathlib import Path

import pytest

from _quarvex import (difference, intersection, is_valid, symmetric_difference, union, union_geometries,
                      validate_geometry)
from helpers import box_ring, run_shapely

ORACLE = Path(__file__).with_name("shapely_boolean_oracle.py")

OPERATIONS = {
    "union": union_geometries,
    "intersection": intersection,
    "difference": difference,
    "symmetric_difference": symmetric_difference,
}
NAMES = {"union": "union_geometries", "intersection": "intersection", "difference": "difference",
         "symmetric_difference": "symmetric_difference"}


def polygon(*rings):
    return {"type": "Polygon", "coordinates": [list(r) for r in rings]}


def square(x0, y0, x1, y1):
    return polygon(box_ring(x0, y0, x1, y1))


def feature(geometry, epsg=None):
    out = {"type": "Feature", "geometry": geometry, "properties": {}}
    if epsg is not None:
        out["info"] = {"crs_authority": {"name": "EPSG", "code": str(epsg)}}
    return out


def ring_area(ring):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))) / 2.0


def ring_length(ring):
    return sum(math.hypot(x1 - x0, y1 - y0) for (x0, y0), (x1, y1) in zip(ring, ring[1:]))


def polygons_of(geometry):
    if geometry is None:
        return []
    return [geometry["coordinates"]] if geometry["type"] == "Polygon" else geometry["coordinates"]


def area(geometry):
    return sum(ring_area(p[0]) - sum(ring_area(h) for h in p[1:]) for p in polygons_of(geometry))


def perimeter(geometry):
    return sum(ring_length(r) for p in polygons_of(geometry) for r in p)


def crs_record(crs):
    """The record of an EPSG code as results carry it: the one passed as
    crs= when the input names none."""
    if crs is None or isinstance(crs, dict):
        return crs
    return {"authority": {"code": crs.split(":")[1], "name": "EPSG"}, "source_kind": "vector", "wkt": None}


def record(name, input_type, output_type, input_count, output_count, changed, warnings=(), crs="EPSG:3857"):
    return {"changed": changed, "crs": crs_record(crs), "input_count": input_count, "input_geometry_type": input_type,
            "name": name, "output_count": output_count, "output_geometry_type": output_type,
            "warnings": list(warnings)}


def type_changed(name, before, after):
    return {"code": "geometry_type_changed", "field": "geometry",
            "message": f"{name} output type changed from {before} to {after}"}


A = square(0, 0, 2, 2)
B = square(1, 0, 3, 2)
C = square(0.5, 1, 2.5, 3)

# --- The result object ------------------------------------------------------


@pytest.mark.parametrize("op", list(OPERATIONS))
@pytest.mark.parametrize("empty", [[], (), {"type": "FeatureCollection", "features": []}])
def test_no_input_gives_no_geometry_and_needs_no_crs(op, empty):
    name = NAMES[op]
    assert OPERATIONS[op](empty) == {
        "geometry": None,
        "operation": record(name, "Empty", None, 0, 0, False, crs=None, warnings=[
            {"code": "empty_input", "field": "geometries", "message": f"{name} received no geometries"}]),
    }


def test_overlapping_squares_unite_into_one_polygon():
    result = union_geometries([A, B], crs="EPSG:3857")
    assert result["operation"] == record("union_geometries", "Polygon", "Polygon", 2, 1, True)
    assert result["geometry"]["type"] == "Polygon"
    assert area(result["geometry"]) == 6.0
    assert union((A, B), crs="EPSG:3857") == result  # a tuple reads like a list


def test_disjoint_squares_unite_into_a_multipolygon_with_a_warning():
    result = union_geometries([square(0, 0, 1, 1), square(2, 0, 3, 1)], crs="EPSG:3857")
    assert result["geometry"] == {
        "coordinates": [[box_ring(0.0, 0.0, 1.0, 1.0)], [box_ring(2.0, 0.0, 3.0, 1.0)]], "type": "MultiPolygon"}
    assert result["operation"] == record("union_geometries", "Polygon", "MultiPolygon", 2, 1, True,
                                         [type_changed("union_geometries", "Polygon", "MultiPolygon")])


@pytest.mark.parametrize("op,operands,kind", [
    ("difference", [square(0, 0, 4, 4), square(1, 1, 2, 2)], "Polygon"),  # a hole
    ("union", [square(0, 0, 1, 1), square(2, 0, 3, 1)], "MultiPolygon"),
    ("symmetric_difference", [square(0, 0, 2, 2), square(1, 1, 3, 3)], "MultiPolygon"),
])
def test_results_are_plain_dicts_and_lists_with_keys_in_order(op, operands, kind):
    result = OPERATIONS[op](operands, crs="EPSG:3857")
    assert list(result) == ["geometry", "operation"]
    geometry = result["geometry"]
    assert list(geometry) == ["coordinates", "type"] and geometry["type"] == kind
    polygons = geometry["coordinates"] if kind == "MultiPolygon" else [geometry["coordinates"]]
    rings = [ring for rings in polygons for ring in rings]
    assert type(geometry["coordinates"]) is list and all(type(rings) is list for rings in polygons)
    assert all(type(ring) is list and ring[0] == ring[-1] for ring in rings)
    assert all(type(p) is list and len(p) == 2 and all(type(v) is float for v in p) for ring in rings for p in ring)
    assert json.loads(json.dumps(result)) == result


def test_difference_of_a_square_with_itself_is_empty():
    assert difference([A, A], crs="EPSG:3857") == {
        "geometry": None,
        "operation": record("difference", "Polygon", "Empty", 2, 0, True,
                            [type_changed("difference", "Polygon", "Empty")]),
    }


@pytest.mark.parametrize("op", list(OPERATIONS))
def test_a_single_geometry_comes_back_unchanged(op):
    # An open-looking order and integral coordinates: returned as given, as
    # floats, without passing through the overlay.
    given = polygon([[0, 0], [0, 2], [2, 2], [2, 0], [0, 0]])
    result = OPERATIONS[op]([feature(given)], crs="EPSG:32633")
    assert result == {"geometry": {"coordinates": [[[0.0, 0.0], [0.0, 2.0], [2.0, 2.0], [2.0, 0.0], [0.0, 0.0]]],
                                   "type": "Polygon"},
                      "operation": record(NAMES[op], "Polygon", "Polygon", 1, 1, False, crs="EPSG:32633")}


# Results whose holes touch their shell or each other at a point, and
# islands in holes: each a valid polygon set that the next operation takes.
TOUCHING_CASES = {
    "island in a hole": ("symmetric_difference", [polygon(box_ring(0, 0, 6, 6), box_ring(1, 1, 5, 5)),
                                                  square(2, 2, 4, 4)], 24.0, 2),
    "hole touching the shell": ("difference", [square(0, 0, 4, 4), polygon([[0, 2], [2, 1], [2, 3], [0, 2]])],
                                14.0, 1),
    "holes touching each other and the shell": (
        "difference", [square(0, 0, 4, 4), polygon([[1, 2], [2, 1], [3, 2], [2, 3], [1, 2]]),
                       polygon([[0, 2], [1, 2], [1, 3], [0, 2]])], 13.5, 1),
    # Two L shapes closing a square hole whose corner touches the outline.
    "union closing a hole at a corner": (
        "union", [polygon([[0, 0], [3, 0], [3, 1], [1, 1], [1, 3], [0, 3], [0, 0]]),
                  polygon([[3, 1], [3, 3], [1, 3], [1, 2], [2, 2], [2, 1], [3, 1]])], 8.0, 1),
}


@pytest.mark.parametrize("name", list(TOUCHING_CASES))
def test_results_with_touching_rings_are_valid_input_again(name):
    op, geometries, expected_area, polygon_count = TOUCHING_CASES[name]
    got = OPERATIONS[op](geometries, crs="EPSG:3857")["geometry"]
    assert area(got) == expected_area
    assert len(polygons_of(got)) == polygon_count
    assert is_valid(got)["valid"], is_valid(got)
    again = union_geometries([got, square(10, 10, 11, 11)], crs="EPSG:3857")["geometry"]
    assert area(again) == expected_area + 1


def test_a_near_collinear_union_is_valid_input_again():
    a = polygon([[0, 0], [3, 0], [1, 2], [0, 0]])
    b = polygon([[3, 1e-12], [0, 1e-12], [0.5, -1], [2.5, -1], [3, 1e-12]])
    united = union([a, b], crs="EPSG:3857")["geometry"]
    assert is_valid(united)["valid"]
    assert validate_geometry(united)["valid"]
    again = union([united, a], crs="EPSG:3857")["geometry"]
    assert math.isclose(area(again), area(united), rel_tol=1e-12)


EMPTY_POLYGON = {"type": "Polygon", "coordinates": []}


@pytest.mark.parametrize("op,operands,expected_area", [
    ("union", [EMPTY_POLYGON, square(0, 0, 2, 2)], 4.0),
    ("union", [square(0, 0, 2, 2), {"type": "MultiPolygon", "coordinates": []}], 4.0),
    ("intersection", [square(0, 0, 2, 2), EMPTY_POLYGON], None),
    ("difference", [square(0, 0, 2, 2), EMPTY_POLYGON], 4.0),
    ("difference", [EMPTY_POLYGON, square(0, 0, 2, 2)], None),
    ("symmetric_difference", [EMPTY_POLYGON, square(0, 0, 2, 2)], 4.0),
])
def test_an_empty_operand_is_the_empty_set(op, operands, expected_area):
    got = OPERATIONS[op](operands, crs="EPSG:3857")["geometry"]
    assert (None if got is None else area(got)) == expected_area


def test_one_multipolygon_is_united_into_its_dissolved_form():
    overlapping = {"type": "MultiPolygon", "coordinates": [[box_ring(0, 0, 2, 2)], [box_ring(1, 1, 3, 3)]]}
    result = union_geometries([overlapping], crs="EPSG:3857")
    assert result["geometry"]["type"] == "Polygon"
    assert area(result["geometry"]) == 7.0
    assert result["operation"]["changed"] is True
    # Apart already: the same members, unchanged.
    apart = {"type": "MultiPolygon", "coordinates": [[box_ring(0.0, 0.0, 1.0, 1.0)], [box_ring(2.0, 0.0, 3.0, 1.0)]]}
    kept = union_geometries([apart], crs="EPSG:3857")
    assert kept["geometry"] == apart
    assert kept["operation"]["changed"] is False


def test_a_refused_operand_is_named_with_a_few_places_not_listed_whole():
    def circle(cx, r, n):
        ring = [[cx + r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n)] for k in range(n)]
        return ring + [ring[0]]
    # Two members of 5,000 vertices each that overlap: no valid MultiPolygon.
    members = {"type": "MultiPolygon", "coordinates": [[circle(0, 10, 5000)], [circle(5, 10, 5000)]]}
    with pytest.raises(ValueError) as caught:
        intersection([members, square(0, 0, 1, 1)], crs="EPSG:3857")
    message = str(caught.value)
    assert message.startswith("InvalidGeometry: invalid_geometry: intersection: invalid left polygonal input: "
                              "polygon components 0 and 1 overlap at Point { x: "), message
    assert len(message) < 400


POLAR_CAP = polygon([[-180, 80], [180, 80], [180, 90], [-180, 90], [-180, 80]])


@pytest.mark.parametrize("op,expected_area", [
    ("union", 3600 + 100), ("intersection", 50), ("difference", 3550), ("symmetric_difference", 3650)])
def test_a_polar_cap_and_a_square_give_valid_results(op, expected_area):
    got = OPERATIONS[op]([POLAR_CAP, square(10, 70, 20, 85)], crs="EPSG:4326")["geometry"]
    assert is_valid(got)["valid"], is_valid(got)
    assert area(got) == expected_area


def test_a_polar_cap_buffers_to_itself():
    from _quarvex import buffer_geometry
    got = buffer_geometry(POLAR_CAP, 0.0, crs="EPSG:4326")["geometry"]
    assert got == {"type": "Polygon", "coordinates": [
        [[-180.0, 80.0], [180.0, 80.0], [180.0, 90.0], [-180.0, 90.0], [-180.0, 80.0]]]}


NAD83_WKT = ('GEOGCRS["NAD83",DATUM["North American Datum 1983",ELLIPSOID["GRS 1980",6378137,298.257222101]],'
             'CS[ellipsoidal,2],AXIS["latitude",north],AXIS["longitude",east],UNIT["degree",0.0174532925199433]]')


@pytest.mark.parametrize("crs,message", [
    ("EPSG:32661", "InvalidCrs: invalid_crs: EPSG:32661 is not in the built-in geographic/projected classification "
                   "table; geometry operations supports EPSG:4326 and the curated projected CRSs"),
    (32661, "InvalidCrs: invalid_crs: EPSG:32661 is not in the built-in geographic/projected classification "
            "table; geometry operations supports EPSG:4326 and the curated projected CRSs"),
    (NAD83_WKT, "InvalidCrs: only WGS 84 WKT is validated; use EPSG:4326 or EPSG:3857 for authority CRS"),
])
def test_crs_refusals_speak_the_classification_without_internal_labels(crs, message):
    with pytest.raises(ValueError) as caught:
        union_geometries([A, B], crs=crs)
    assert str(caught.value) == message


def covers(geometry, x, y):
    """Whether the point lies inside by the even-odd rule over every ring."""
    inside = False
    for ring in (r for p in polygons_of(geometry) for r in p):
        for (x0, y0), (x1, y1) in zip(ring, ring[1:]):
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                inside = not inside
    return inside


def test_folds_run_left_to_right():
    # A - B - C: A left of x = 1, less C's corner [0.5, 1] x [1, 2].
    left = difference([A, B, C], crs="EPSG:3857")
    assert area(left["geometry"]) == 1.5
    assert left["operation"]["input_count"] == 3
    assert [covers(left["geometry"], *p) for p in ((0.25, 1.5), (0.75, 1.5), (1.5, 0.5))] == [True, False, False]
    assert area(intersection([A, B, C], crs="EPSG:3857")["geometry"]) == 1.0


def test_symmetric_difference_keeps_what_an_odd_number_of_inputs_cover():
    odd = symmetric_difference([A, B, C], crs="EPSG:3857")["geometry"]
    # 3 x 4 less twice the pairwise overlaps (2, 1.5, 1.5) plus four times
    # the triple overlap [1, 2] x [1, 2].
    assert area(odd) == 12 - 2 * 5 + 4 * 1
    points = {"A only": (0.25, 0.5), "A and B": (1.5, 0.5), "A and C": (0.75, 1.5), "all three": (1.5, 1.5),
              "C only": (1.5, 2.5), "B and C": (2.25, 1.5), "none": (2.75, 2.75)}
    assert {name: covers(odd, *p) for name, p in points.items()} == {
        "A only": True, "A and B": False, "A and C": False, "all three": True, "C only": True, "B and C": False,
        "none": False}


def test_feature_collections_and_metadata_crs():
    collection = {"type": "FeatureCollection",
                  "features": [feature(A, 3857), feature(B, 3857), feature({"type": "MultiPolygon",
                                                                           "coordinates": [[box_ring(5, 5, 6, 6)]]})]}
    result = union_geometries(collection)
    crs = {"authority": {"code": "3857", "name": "EPSG"}, "source_kind": "vector", "wkt": None}
    assert result["operation"] == record("union_geometries", "Mixed", "MultiPolygon", 3, 1, True,
                                         [type_changed("union_geometries", "Mixed", "MultiPolygon")], crs=crs)
    assert area(result["geometry"]) == 7.0


# --- Refusals ---------------------------------------------------------------

LINE = {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}


@pytest.mark.parametrize("op", list(OPERATIONS))
@pytest.mark.parametrize("geometries", [A, feature(A), {"features": []}, "A", 5])
def test_anything_but_a_sequence_is_refused(op, geometries):
    with pytest.raises(ValueError) as caught:
        OPERATIONS[op](geometries, crs="EPSG:3857")
    assert str(caught.value) == "InvalidArgument: invalid_argument: union_geometries requires a sequence of geometries"


@pytest.mark.parametrize("op", list(OPERATIONS))
@pytest.mark.parametrize("geometries", [[LINE, A], [A, B, LINE]])
def test_a_line_anywhere_is_refused_naming_the_operation(op, geometries):
    with pytest.raises(ValueError) as caught:
        OPERATIONS[op](geometries, crs="EPSG:3857")
    assert str(caught.value) == (
        f"InvalidGeometry: unsupported_geometry_type: {NAMES[op]} supports Polygon and MultiPolygon, got LineString")


BOW_TIE = polygon([[0, 0], [2, 2], [2, 0], [0, 2], [0, 0]])
# Snapped to the overlay's grid the ring is the unit square, a rectangle the
# overlay answers from its bounds; as given, its last point runs back along
# its first edge.
LOOPED_SQUARE = polygon([[0, 0], [1, 0], [1, 1], [0, 1], [2 ** -50, 0], [0, 0]])
CROSSED_HOLE = polygon(box_ring(-4, -4, 4, 4), [[-1, -1], [1, 1], [1, -1], [-1, 1], [-1, -1]])
OPEN_SQUARE = polygon([[5, 5], [6, 5], [6, 6], [5, 6]])
CROSSES = "InvalidGeometry: invalid_geometry: Polygon ring {} has an obvious self-intersection"


def crossed_circle(n):
    # Two positions of a circle of n swapped: two long edges across it.
    ring = [[10 * math.cos(2 * math.pi * k / n), 10 * math.sin(2 * math.pi * k / n)] for k in range(n)]
    ring[10], ring[n // 2] = ring[n // 2], ring[10]
    return polygon(ring + [ring[0]])


@pytest.mark.parametrize("op", list(OPERATIONS))
@pytest.mark.parametrize("geometries,crs,message", [
    # Alone: no overlay sees it.
    ([BOW_TIE], "EPSG:3857", CROSSES.format(0)),
    ([{"type": "MultiPolygon", "coordinates": [BOW_TIE["coordinates"]]}], "EPSG:3857", CROSSES.format(0)),
    ([BOW_TIE, {"type": "Polygon", "coordinates": []}], "EPSG:3857", CROSSES.format(0)),
    # Beside another operand, on the overlay's general road and on its
    # rectangle road.
    ([A, BOW_TIE], "EPSG:3857", CROSSES.format(0)),
    ([CROSSED_HOLE, A], "EPSG:3857", CROSSES.format(1)),
    ([LOOPED_SQUARE, square(0.5, 0.5, 2, 2)], "EPSG:3857", CROSSES.format(0)),
    ([square(0.5, 0.5, 2, 2), LOOPED_SQUARE], "EPSG:3857", CROSSES.format(0)),
    ([A, B, BOW_TIE], "EPSG:3857", CROSSES.format(0)),
    # Short rings and long ones (tested each alone before any overlay).
    ([crossed_circle(1000), A], "EPSG:3857", CROSSES.format(0)),
    ([A, crossed_circle(20000)], "EPSG:3857", CROSSES.format(0)),
    # The crossing of an earlier geometry comes before a later one's other
    # fault, and before any CRS error.
    ([BOW_TIE, OPEN_SQUARE], "EPSG:3857", CROSSES.format(0)),
    ([A, BOW_TIE], None, CROSSES.format(0)),
    # Cut at the antimeridian in EPSG:4326, the rings overlaid are not the
    # ones given.
    ([BOW_TIE, A], "EPSG:4326", CROSSES.format(0)),
])
def test_a_ring_that_crosses_itself_is_refused_the_same_way_on_every_road(op, geometries, crs, message):
    with pytest.raises(ValueError) as caught:
        OPERATIONS[op](geometries, crs=crs)
    assert str(caught.value) == message


@pytest.mark.parametrize("call,kind,message", [
    (lambda: union_geometries([A, B]), ValueError,
     "MissingCrs: missing_crs: geometry operation requires an explicit crs=... or embedded CRS metadata on the "
     "input; coordinate ranges are not used to infer a CRS"),
    (lambda: difference([feature(A, 3857), feature(B, 4326)]), ValueError,
     "CrsMismatch: crs_mismatch: union_geometries CRS EPSG:3857 conflicts with EPSG:4326"),
    (lambda: intersection([feature(A, 3857)], crs="EPSG:4326"), ValueError,
     "CrsMismatch: crs_mismatch: geometry CRS EPSG:4326 conflicts with EPSG:3857"),
    (lambda: union_geometries([A], crs="EPSG:4269"), ValueError,
     "InvalidCrs: invalid_crs: geographic CRS EPSG:4269 is not supported for geometry operations; only "
     "EPSG:4326 is handled geographically (geodesic metres, dateline-aware)"),
    (lambda: union_geometries([A], crs="EPSG:4978"), ValueError,
     "InvalidCrs: invalid_crs: geocentric CRS EPSG:4978 has 3D Cartesian axes and is not supported for geometry "
     "operations"),
    # A geometry error comes before any CRS error.
    (lambda: union_geometries([A, polygon([[0, 0], [1, 0], [1, 1], [0, 1]])]), ValueError,
     "InvalidGeometry: invalid_geometry: Polygon ring 0 is not closed"),
    (lambda: union_geometries([A], "EPSG:3857"), TypeError, None),
    (lambda: union_geometries(geometries=[A], crs=None, extra=1), TypeError, None),
])
def test_crs_and_argument_refusals(call, kind, message):
    with pytest.raises(kind) as caught:
        call()
    if message is not None:
        assert str(caught.value) == message


class FloatList(list):
    pass


# Positions as lists of floats are read in place; every other spelling of
# the same numbers must give the same result, and a non-finite float is
# refused wherever it stands.
@pytest.mark.parametrize("spell", [
    lambda x, y: [float(x), float(y)],
    lambda x, y: (float(x), float(y)),
    lambda x, y: [int(x), float(y)],
    lambda x, y: FloatList([float(x), float(y)]),
    lambda x, y: [float(x), float(y), 7.0],
])
def test_positions_however_spelled_give_the_same_result(spell):
    def spelled(x0, y0, x1, y1):
        return {"type": "Polygon", "coordinates": [[spell(x, y) for x, y in box_ring(x0, y0, x1, y1)]]}
    got = union_geometries([spelled(0, 0, 2, 2), spelled(1, 1, 3, 3)], crs="EPSG:3857")
    want = union_geometries([square(0, 0, 2, 2), square(1, 1, 3, 3)], crs="EPSG:3857")
    assert json.dumps(got, sort_keys=True) == json.dumps(want, sort_keys=True)


# Plain polygon dicts are read without the JSON way; any other spelling of
# the same geometries takes it and must give the same result.
@pytest.mark.parametrize("spell", [
    lambda g: {"coordinates": g["coordinates"], "type": g["type"]},
    lambda g: dict(g, bbox=[0.0, 0.0, 4.0, 4.0]),  # a member no operation reads
    lambda g: {"type": "Feature", "properties": {}, "geometry": g},
    lambda g: {"type": g["type"], "coordinates": tuple(tuple(tuple(p) for p in r) for r in g["coordinates"])},
])
@pytest.mark.parametrize("op", list(OPERATIONS))
def test_geometries_however_spelled_give_the_same_result(spell, op):
    holed = polygon(box_ring(0.0, 0.0, 4.0, 4.0), box_ring(1.0, 1.0, 2.0, 2.0)[::-1])
    shifted = polygon(box_ring(1.5, 0.5, 5.0, 3.5), box_ring(3.0, 1.0, 4.0, 2.0)[::-1])
    got = OPERATIONS[op]((spell(holed), spell(shifted)), crs="EPSG:3857")
    want = OPERATIONS[op]([holed, shifted], crs="EPSG:3857")
    assert got["geometry"] is not None
    assert json.dumps(got) == json.dumps(want)


@pytest.mark.parametrize("bad", [float("nan"), float("inf"), -float("inf")])
@pytest.mark.parametrize("position", [lambda v: [v, 0.0], lambda v: (0.0, v), lambda v: [0.0, v, 1.0]])
def test_a_non_finite_float_in_a_position_is_refused(bad, position):
    ring = [[0.0, 0.0], position(bad), [1.0, 1.0], [0.0, 1.0], [0.0, 0.0]]
    with pytest.raises(ValueError) as caught:
        union_geometries([{"type": "Polygon", "coordinates": [ring]}, square(0, 0, 1, 1)], crs="EPSG:3857")
    assert str(caught.value) == "InvalidGeometry: invalid_geometry: JSON numbers must be finite"


# --- EPSG:4326 and the antimeridian ---------------------------------------


@pytest.mark.parametrize("squares", [
    [square(178, 0, 182, 1)],
    [square(178, 0, 180.5, 1), square(179, 0, 182, 1)],
    [square(178, 0, 180, 1), square(-180, 0, -178, 1)],
])
def test_results_across_the_antimeridian_come_back_split(squares):
    result = union_geometries(squares, crs="EPSG:4326")
    geometry = result["geometry"]
    assert geometry["type"] == "MultiPolygon"
    # One piece on each side, meeting the antimeridian at 180 and -180.
    east, west = sorted(([x for r in p for x, _ in r] for p in geometry["coordinates"]), key=min)
    assert 178 <= min(west) and max(west) == 180
    assert min(east) == -180 and max(east) <= -178
    assert area(geometry) == pytest.approx(4.0, abs=1e-9)


def test_split_results_are_valid_input_for_the_next_operation():
    # The union has vertices on the antimeridian; its pieces must not repeat
    # them where the cut passes through.
    united = union_geometries([square(178, 0, 180, 1), square(179, 0, 182, 1)], crs="EPSG:4326")["geometry"]
    for rings in united["coordinates"]:
        assert all(a != b for a, b in zip(rings[0], rings[0][1:])), rings[0]
    assert validate_geometry(united)["valid"]
    rest = difference([united, square(178.5, 0, 179.5, 1)], crs="EPSG:4326")["geometry"]
    assert area(rest) == pytest.approx(3.0, abs=1e-9)


@pytest.mark.parametrize("shape,pieces,expected_area", [
    # A C open to the east whose arms reach across: three pieces.
    (polygon([[175, 0], [185, 0], [185, 1], [176, 1], [176, 3], [185, 3], [185, 4], [175, 4], [175, 0]]), 3, 22.0),
    # The cut runs through the hole: two notched pieces.
    (polygon(box_ring(170, -10, 190, 10), [[182, -2], [182, 2], [178, 2], [178, -2], [182, -2]]), 2, 384.0),
])
def test_split_pieces_are_valid_where_the_cut_meets_the_boundary_more_than_twice(shape, pieces, expected_area):
    geometry = union_geometries([shape], crs="EPSG:4326")["geometry"]
    assert geometry["type"] == "MultiPolygon"
    assert len(geometry["coordinates"]) == pieces
    assert is_valid(geometry)["valid"], is_valid(geometry)
    assert area(geometry) == pytest.approx(expected_area, abs=1e-9)
    assert all(-180 <= x <= 180 for p in geometry["coordinates"] for r in p for x, _ in r)


# The square 170..190 written across the antimeridian meets squares written
# on the other side of it (-175..-170) or a turn away (535..540 is 175..180).
ACROSS = polygon([[170, 0], [-170, 0], [-170, 10], [170, 10], [170, 0]])


@pytest.mark.parametrize("op,other,expected_area", [
    ("difference", square(-175, 0, -170, 10), 150.0),
    ("difference", square(535, 0, 540, 10), 150.0),
    ("intersection", square(-175, 0, -170, 10), 50.0),
    ("symmetric_difference", square(-175, 0, -165, 10), 200.0),
    ("union", square(-175, 0, -165, 10), 250.0),
])
def test_operands_on_either_side_of_the_antimeridian_meet(op, other, expected_area):
    result = OPERATIONS[op]([ACROSS, other], crs="EPSG:4326")["geometry"]
    assert area(result) == pytest.approx(expected_area, abs=1e-9)
    assert all(-180 <= x <= 180 for p in polygons_of(result) for r in p for x, _ in r)
    # The first operand written the other way round gives the same area.
    flipped = OPERATIONS[op]([other, ACROSS], crs="EPSG:4326")["geometry"]
    if op != "difference":
        assert area(flipped) == pytest.approx(expected_area, abs=1e-9)


def test_parts_of_one_operand_on_different_sheets_each_meet_the_other_operand():
    # A square at 0..10 and one across the antimeridian (168..190): the
    # second part meets B whichever operand comes first.
    a = {"type": "MultiPolygon", "coordinates": [
        [box_ring(0, 0, 10, 10)], [[[168, 0], [-170, 0], [-170, 10], [168, 10], [168, 0]]]]}
    b = square(-175, 2, -165, 8)
    for operands in ([a, b], [b, a]):
        result = intersection(operands, crs="EPSG:4326")["geometry"]
        assert area(result) == pytest.approx(30.0, abs=1e-9), operands
        xs = [x for p in polygons_of(result) for r in p for x, _ in r]
        assert min(xs) == pytest.approx(-175) and max(xs) == pytest.approx(-170)


def test_a_square_across_the_antimeridian_splits_only_in_epsg_4326():
    across = polygon([[170, -10], [-170, -10], [-170, 10], [170, 10], [170, -10]])
    result = union_geometries([across], crs="EPSG:4326")
    # The two pieces are the members of one MultiPolygon, united in their
    # canonical order.
    assert result["geometry"] == {"type": "MultiPolygon", "coordinates": [
        [[[-180.0, -10.0], [-170.0, -10.0], [-170.0, 10.0], [-180.0, 10.0], [-180.0, -10.0]]],
        [[[170.0, -10.0], [180.0, -10.0], [180.0, 10.0], [170.0, 10.0], [170.0, -10.0]]]]}
    assert result["operation"]["warnings"] == [type_changed("union_geometries", "Polygon", "MultiPolygon")]
    assert union_geometries([across], crs="EPSG:3857")["geometry"]["type"] == "Polygon"


# --- Areas against shapely ------------------------------------------------


def l_shape(x, y, w, h, t):
    return polygon([[x, y], [x + w, y], [x + w, y + t], [x + t, y + t], [x + t, y + h], [x, y + h], [x, y]])


def comb_ring(x, y, teeth, tooth, gap, base, height):
    ring = [[x, y], [x + teeth * tooth + (teeth - 1) * gap, y]]
    for i in reversed(range(teeth)):
        left = x + i * (tooth + gap)
        if i < teeth - 1:
            ring.append([left + tooth, y + base])
        ring.append([left + tooth, y + base + height])
        ring.append([left, y + base + height])
        if i > 0:
            ring.append([left, y + base])
    ring.append([x, y])
    return ring


def comb(*args, sideways=False):
    ring = comb_ring(*args)
    # Swapping the axes mirrors the ring; reversing it keeps it
    # counter-clockwise.
    return polygon([[y, x] for x, y in reversed(ring)] if sideways else ring)


def random_pairs():
    rng = random.Random(20261230)
    pairs = []
    for _ in range(40):
        a = [rng.uniform(-50, 50), rng.uniform(-50, 50)]
        b = [a[0] + rng.uniform(-20, 20), a[1] + rng.uniform(-20, 20)]
        pairs.append((square(a[0], a[1], a[0] + rng.uniform(0.5, 30), a[1] + rng.uniform(0.5, 30)),
                      square(b[0], b[1], b[0] + rng.uniform(0.5, 30), b[1] + rng.uniform(0.5, 30))))
    for _ in range(10):
        x, y = rng.uniform(-10, 10), rng.uniform(-10, 10)
        pairs.append((l_shape(x, y, rng.uniform(4, 9), rng.uniform(4, 9), rng.uniform(0.5, 3)),
                      l_shape(x + rng.uniform(-3, 3), y + rng.uniform(-3, 3), rng.uniform(4, 9),
                              rng.uniform(4, 9), rng.uniform(0.5, 3))))
    for _ in range(10):
        x, y = rng.uniform(-10, 10), rng.uniform(-10, 10)
        teeth, tooth, gap = rng.randint(2, 6), rng.uniform(0.3, 1.5), rng.uniform(0.3, 1.5)
        first = comb(x, y, teeth, tooth, gap, rng.uniform(0.3, 2), rng.uniform(1, 5))
        other = rng.choice([
            comb(x + rng.uniform(-1, 1), y + rng.uniform(0, 3), teeth, tooth, gap, 1.0, 3.0, sideways=True),
            comb(x + rng.uniform(0, 1), y + rng.uniform(-1, 1), rng.randint(2, 6), gap, tooth, 0.5, 2.0),
            l_shape(x + rng.uniform(-2, 2), y + rng.uniform(-2, 2), 6, 6, rng.uniform(0.5, 2)),
        ])
        pairs.append((first, other))
    # Shared edges and nested operands: the cases snapping and holes decide.
    pairs += [(square(0, 0, 2, 2), square(2, 0, 4, 2)), (square(0, 0, 2, 2), square(1, 0, 3, 2)),
              (square(0, 0, 10, 10), square(3, 3, 6, 6)), (square(3, 3, 6, 6), square(0, 0, 10, 10)),
              (comb(0, 0, 4, 1, 1, 1, 3), square(0, 0, 7, 1))]
    return pairs


def snap_radius(geometries):
    """How far the overlay may move a vertex: half the diagonal of its snap
    grid, whose step is 2**-46 of the largest coordinate's power of two."""
    largest = max(abs(v) for g in geometries for p in polygons_of(g) for r in p for pos in r for v in pos)
    return math.sqrt(2) / 2 * 2.0 ** (math.floor(math.log2(largest)) - 46)


def test_areas_of_all_four_operations_equal_shapelys():
    cases = [{"op": op, "geometries": list(pair)} for pair in random_pairs() for op in OPERATIONS]
    ran = run_shapely([str(ORACLE)], cases)
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    failures = []
    kinds = set()
    for case, want in zip(cases, json.loads(ran.stdout), strict=True):
        got = OPERATIONS[case["op"]](case["geometries"], crs="EPSG:3857")["geometry"]
        kinds.add((case["op"], got is None, None if got is None else got["type"]))
        s = snap_radius(case["geometries"])
        # Every vertex moves by at most s: the area changes by at most the
        # perimeters of the operands and the result times s, plus a disc.
        bound = (sum(perimeter(g) for g in case["geometries"]) + perimeter(got)) * s + math.pi * s * s
        if abs(area(got) - want["area"]) > bound:
            failures.append((case, area(got), want["area"], bound))
    assert not failures, failures[:3]
    # The table reaches empty results, single polygons and multipolygons.
    assert ("intersection", True, None) in kinds
    assert ("difference", False, "MultiPolygon") in kinds
    assert ("union", False, "Polygon") in kinds
    assert ("symmetric_difference", False, "MultiPolygon") in kinds


def test_three_way_folds_equal_shapelys():
    rng = random.Random(7)
    cases = []
    for _ in range(10):
        geometries = [square(x, y, x + rng.uniform(2, 6), y + rng.uniform(2, 6))
                      for x, y in ((rng.uniform(0, 3), rng.uniform(0, 3)) for _ in range(3))]
        geometries.append(l_shape(rng.uniform(0, 2), rng.uniform(0, 2), 5, 5, 1.5))
        cases += [{"op": op, "geometries": geometries} for op in OPERATIONS]
    ran = run_shapely([str(ORACLE)], cases)
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    for case, want in zip(cases, json.loads(ran.stdout), strict=True):
        got = OPERATIONS[case["op"]](case["geometries"], crs="EPSG:3857")["geometry"]
        s = snap_radius(case["geometries"])
        # Each step's operands and result have no more boundary than all
        # the inputs together.
        steps = len(case["geometries"]) - 1
        bound = steps * (2 * sum(perimeter(g) for g in case["geometries"]) * s + math.pi * s * s)
        assert abs(area(got) - want["area"]) <= bound, (case, area(got), want["area"])


@pytest.mark.parametrize("function, summary", [
    (union, "The union of polygonal geometries."), (union_geometries, "The union of polygonal geometries."),
    (intersection, "The intersection of polygonal geometries: the area all of them cover."),
    (difference, "The first polygonal geometry less every later one."),
    (symmetric_difference, "The symmetric difference of polygonal geometries, folded left to right."),
])
def test_a_boolean_documents_its_arguments_result_and_errors(function, summary):
    assert function.__text_signature__ == "(geometries, *, crs=None)"
    doc = function.__doc__
    assert doc.startswith(summary + "\n\n")
    assert all(f"\n{section}:\n" in doc for section in ("Args", "Returns", "Raises")), doc
