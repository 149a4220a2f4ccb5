"""Tables of the cases where polygon libraries are known to part ways (rings
touching at a point, self-touching shells, centroids of collections and of
degenerate lines, vertices at exactly the simplification tolerance, buffers
that close holes or swallow parts, interior points of several polygons),
each held against shapely (GEOS) under the Simple Features rules."""
import json
import math

import pytest
import shapely
from shapely.geometry import shape

from _quarvex import (buffer_geometry, geometry_centroid, is_valid, representative_point, simplify_geometry,
                      union_geometries)
from helpers import box_ring as box

CRS = "EPSG:3857"


def polygon(*rings):
    return {"type": "Polygon", "coordinates": [list(map(list, r)) for r in rings]}


def multipolygon(*polygons):
    return {"type": "MultiPolygon", "coordinates": [[list(map(list, r)) for r in p] for p in polygons]}


def line(*points):
    return {"type": "LineString", "coordinates": [list(p) for p in points]}


def multiline(*lines):
    return {"type": "MultiLineString", "coordinates": [[list(p) for p in ln] for ln in lines]}


def point(x, y):
    return {"type": "Point", "coordinates": [x, y]}


def multipoint(*points):
    return {"type": "MultiPoint", "coordinates": [list(p) for p in points]}


def collection(*members):
    return {"type": "GeometryCollection", "geometries": list(members)}


def ids(table):
    return [name for name, *_ in table]


def moved(rings, dx, dy):
    return [[[x + dx, y + dy] for x, y in ring] for ring in rings]


# --- validity ---------------------------------------------------------------------

VALIDITY = [
    # Allowed: rings that touch at single points without cutting the interior.
    ("hole touching its shell at a shell vertex", polygon(box(0, 0, 10, 10), [[0, 0], [5, 2], [2, 5], [0, 0]])),
    ("hole vertex on a shell edge", polygon(box(0, 0, 10, 10), [[5, 0], [6, 2], [4, 2], [5, 0]])),
    ("holes touching at one point", polygon(box(0, 0, 10, 10), [[2, 2], [5, 5], [2, 5], [2, 2]],
                                            [[5, 5], [8, 8], [8, 5], [5, 5]])),
    ("hole vertex on another hole's edge", polygon(box(0, 0, 10, 10), box(2, 2, 4, 4),
                                                   [[4, 3], [6, 2], [6, 4], [4, 3]])),
    ("members touching at a corner", multipolygon([box(0, 0, 1, 1)], [box(1, 1, 2, 2)])),
    ("member vertex on another member's edge", multipolygon([box(0, 0, 2, 2)], [[[2, 1], [3, 0], [3, 2], [2, 1]]])),
    ("island touching its hole at a point", multipolygon([box(0, 0, 10, 10), box(2, 2, 8, 8)],
                                                         [[[2, 5], [5, 3], [5, 7], [2, 5]]])),
    # Forbidden: a point where the interior is cut or the rings cross.
    ("hole touching its shell at two points", polygon(box(0, 0, 10, 10), [[5, 0], [10, 5], [5, 5], [5, 0]])),
    ("holes chained from shell to shell", polygon(box(0, 0, 10, 10), [[0, 5], [5, 4], [5, 6], [0, 5]],
                                                  [[5, 4], [10, 5], [5, 6], [5, 4]])),
    ("hole touching shell and hole in a cycle", polygon(box(0, 0, 10, 10), [[0, 5], [4, 4], [4, 6], [0, 5]],
                                                        [[4, 4], [8, 5], [4, 6], [6, 5], [4, 4]])),
    ("holes touching at two points", polygon(box(0, 0, 10, 10), [[2, 2], [5, 2], [5, 5], [2, 2]],
                                             [[2, 2], [5, 5], [2, 5], [2, 2]])),
    ("hole outside touching the shell corner", polygon(box(0, 0, 10, 10), [[10, 10], [12, 11], [11, 12], [10, 10]])),
    ("island touching its hole twice", multipolygon([box(0, 0, 10, 10), box(2, 2, 8, 8)],
                                                    [[[2, 2], [8, 8], [8, 5], [2, 2]]])),
    # Self-touching shells: a ring may not touch itself, even at a vertex.
    ("shell pinched at a vertex", polygon([[0, 0], [10, 0], [10, 10], [5, 10], [7, 5], [3, 5], [5, 10], [0, 10],
                                           [0, 0]])),
    ("shell vertex on its own edge", polygon([[0, 0], [10, 0], [10, 10], [0, 10], [0, 5], [5, 5], [0, 5],
                                              [0, 0]])),
    ("figure of eight", polygon([[0, 0], [2, 2], [4, 0], [4, 4], [2, 2], [0, 4], [0, 0]])),
    ("shell spike inward", polygon([[0, 0], [4, 0], [4, 2], [2, 2], [4, 2], [4, 4], [0, 4], [0, 0]])),
    ("hole pinched at a vertex", polygon(box(0, 0, 10, 10), [[2, 2], [8, 2], [8, 8], [5, 8], [6, 5], [4, 5],
                                                             [5, 8], [2, 8], [2, 2]])),
]


@pytest.mark.parametrize("name,geometry", VALIDITY, ids=ids(VALIDITY))
def test_validity_agrees_with_shapely(name, geometry):
    assert is_valid(geometry)["valid"] is shape(geometry).is_valid


@pytest.mark.parametrize("name,geometry", VALIDITY, ids=ids(VALIDITY))
def test_validity_is_the_same_far_from_the_origin(name, geometry):
    # Moved by an exact power of two whose grid holds every coordinate.
    far = dict(geometry, coordinates=[moved(p, 2.0**45, -(2.0**45)) for p in geometry["coordinates"]]
               if geometry["type"] == "MultiPolygon" else moved(geometry["coordinates"], 2.0**45, -(2.0**45)))
    assert is_valid(far)["valid"] is shape(geometry).is_valid


def test_the_validity_table_holds_both_verdicts():
    verdicts = [shape(g).is_valid for _, g in VALIDITY]
    assert 6 <= sum(verdicts) <= len(verdicts) - 6


# --- centroid ---------------------------------------------------------------------

CENTROIDS = [
    # Collections: the parts of the highest dimension alone decide.
    ("polygon, line and point", collection(polygon(box(0, 0, 2, 2)), line((10, 0), (20, 0)), point(100, 100))),
    ("line and point", collection(line((0, 0), (4, 0)), point(100, 100))),
    ("nested collections", collection(collection(point(0, 0)), collection(point(2, 2), line((0, 0), (0, 2))))),
    ("points only", multipoint((0, 0), (1, 0), (5, 5))),
    ("two polygons and a hole", collection(polygon(box(0, 0, 4, 4), box(1, 1, 2, 2)),
                                           multipolygon([box(10, 0, 11, 3)]))),
    # Degenerate lines: a line of no length is the point it stays at, and
    # segments of no length weigh nothing.
    ("line of no length", line((3, 3), (3, 3))),
    ("line of no length beside a point", collection(line((3, 3), (3, 3)), point(5, 5))),
    ("line with a repeated point", line((0, 0), (0, 0), (2, 0), (2, 0), (2, 2))),
    ("lines one of no length", multiline([(0, 0), (0, 0)], [(2, 0), (4, 0)])),
    ("closed line", line((0, 0), (2, 0), (2, 2), (0, 2), (0, 0))),
    # Small polygons far from the origin.
    ("small square far away", polygon(box(1e7, 1e7, 1e7 + 1, 1e7 + 3))),
    ("small triangle far away", polygon([[-2e7 + 0.5, 3e6], [-2e7 + 2, 3e6 + 0.25], [-2e7 + 1, 3e6 + 1],
                                         [-2e7 + 0.5, 3e6]])),
]


@pytest.mark.parametrize("name,geometry", CENTROIDS, ids=ids(CENTROIDS))
def test_centroid_agrees_with_shapely(name, geometry):
    want = shape(geometry).centroid
    got = geometry_centroid(geometry, crs=CRS)["geometry"]["coordinates"]
    assert got == pytest.approx([want.x, want.y], rel=1e-12, abs=1e-9)


# --- simplification ---------------------------------------------------------------

SIMPLIFIED = [
    # The distance from (1, 1) to the chord is exactly 1: the vertex goes.
    ("vertex at the tolerance", line((0, 0), (1, 1), (2, 0)), 1.0),
    ("vertex just beyond the tolerance", line((0, 0), (1, 1.0000001), (2, 0)), 1.0),
    # Exactly 1 from the chord (7, 0)-(1, 8), though rounding the foot of the
    # perpendicular makes it look farther.
    ("vertex at the tolerance off a slanted chord", line((7, 6), (7, 0), (3, 7), (1, 8), (3, 0)), 1.0),
    ("decimal tolerance", line((0, 0), (0.3, 0.3), (0.6, 0)), 0.3),
    ("far beyond the chord's end", line((0, 0), (4, 0), (-1, 0.2), (5, 0)), 0.5),
    ("zigzag within the tolerance", line((0, 0), (1, 0.3), (2, -0.3), (3, 0.3), (4, 0)), 0.3),
    ("repeated vertex", line((0, 0), (0, 0), (1, 0.5), (2, 0)), 0.4),
    ("lines one by one", multiline([(0, 0), (1, 1), (2, 0)], [(0, 5), (1, 6.5), (2, 5)]), 1.0),
    # Two vertices equally far from the chord: the first one is kept.
    ("equally far vertices", line((9, 0), (5, 4), (1, 6), (-3, 6)), 1.0),
]

# Rings simplified as closed lines; equally far vertices and vertices at the
# tolerance are where exact and rounded distances part.
SIMPLIFIED_RINGS = [
    ("square with a notch", polygon([[0, 0], [10, 0], [10, 10], [5, 10.5], [0, 10], [0, 0]]), 1.0),
    ("ring with equally far vertices", polygon([[9, 0], [5, 4], [1, 6], [-3, 6], [-6, 2], [-7, -3], [-4, -7], [1, -7],
                                                [6, -5], [9, 0]]), 1.0),
    ("ring with a vertex at the tolerance", polygon([[7, 0], [7, 3], [5, 5], [2, 6], [-1, 6], [-4, 7], [-6, 5],
                                                     [-10, 2], [-7, -1], [-5, -4], [-4, -7], [-1, -9], [3, -9], [4, -5],
                                                     [7, -3], [7, 0]]), 0.5),
    ("ring and hole", polygon([[0, 0], [10, 0], [10, 10], [5, 10.05], [0, 10], [0, 0]],
                              [[2, 2], [3, 2], [3, 3], [2.5, 3.01], [2, 3], [2, 2]]), 0.2),
]


def same_geometry(got, want):
    return shape(got).normalize().equals_exact(want.normalize(), 0)


@pytest.mark.parametrize("preserve", [False, True])
@pytest.mark.parametrize("name,geometry,tolerance", SIMPLIFIED, ids=ids(SIMPLIFIED))
def test_line_simplification_agrees_with_shapely(name, geometry, tolerance, preserve):
    got = simplify_geometry(geometry, tolerance, preserve_topology=preserve, crs=CRS)["geometry"]
    assert same_geometry(got, shape(geometry).simplify(tolerance, preserve_topology=preserve))


@pytest.mark.parametrize("name,geometry,tolerance", SIMPLIFIED_RINGS, ids=ids(SIMPLIFIED_RINGS))
def test_plain_ring_simplification_agrees_with_shapely(name, geometry, tolerance):
    got = simplify_geometry(geometry, tolerance, preserve_topology=False, crs=CRS)["geometry"]
    assert same_geometry(got, shape(geometry).simplify(tolerance, preserve_topology=False))


INTEGER_LINES = [case for case in SIMPLIFIED if case[1]["type"] == "LineString" and
                 all(float(c).is_integer() for p in case[1]["coordinates"] for c in p)]


@pytest.mark.parametrize("name,geometry,tolerance", INTEGER_LINES, ids=ids(INTEGER_LINES))
def test_a_vertex_at_the_tolerance_is_judged_the_same_far_from_the_origin(name, geometry, tolerance):
    # 2^40 moves these integer lines exactly, and leaves every distance as
    # it was.
    t = 2.0**40
    far = line(*[(x + t, y + t) for x, y in geometry["coordinates"]])
    got = simplify_geometry(far, tolerance, preserve_topology=False, crs=CRS)["geometry"]["coordinates"]
    near = simplify_geometry(geometry, tolerance, preserve_topology=False, crs=CRS)["geometry"]["coordinates"]
    assert got == [[x + t, y + t] for x, y in near]


# --- buffer -----------------------------------------------------------------------

BUFFERS = [
    ("point", point(0, 0), 1.0),
    ("line", line((0, 0), (10, 0), (10, 5)), 1.0),
    ("line closing on itself", line((0, 0), (4, 0), (4, 4), (0, 4), (0, 0)), 0.5),
    ("overlapping points", multipoint((0, 0), (1, 0)), 1.0),
    ("shrunk square", polygon(box(0, 0, 2, 2)), -0.5),
    ("holed square shrunk", polygon(box(0, 0, 10, 10), box(4, 4, 6, 6)), -1.0),
    ("hole closed by growing", polygon(box(0, 0, 10, 10), box(4, 4, 6, 6)), 1.5),
    ("concave shape shrunk apart", polygon([[0, 0], [10, 0], [10, 10], [9, 10], [9, 1], [1, 1], [1, 10], [0, 10],
                                            [0, 0]]), -0.4),
    ("member shrunk away", multipolygon([box(0, 0, 1, 1)], [box(2, 0, 5, 3)]), -0.6),
    ("collection of every dimension", collection(point(0, 0), line((5, 0), (10, 0)), polygon(box(20, 0, 22, 2))), 1.0),
]


@pytest.mark.parametrize("quad_segs", [8, 2])
@pytest.mark.parametrize("name,geometry,distance", BUFFERS, ids=ids(BUFFERS))
def test_buffer_agrees_with_shapely(name, geometry, distance, quad_segs):
    got = shape(buffer_geometry(geometry, distance, quad_segs=quad_segs, crs=CRS)["geometry"])
    want = shape(geometry).buffer(distance, quad_segs=quad_segs)
    assert got.geom_type == want.geom_type
    assert got.is_valid
    assert got.area == pytest.approx(want.area, rel=1e-12)
    assert got.symmetric_difference(want).area <= 1e-9 * want.area


@pytest.mark.parametrize("geometry", [polygon(box(0, 0, 2, 2)), line((0, 0), (1, 0))], ids=["polygon", "line"])
def test_a_buffer_that_swallows_everything_is_empty_as_in_shapely(geometry):
    assert shape(geometry).buffer(-1.0).is_empty
    assert buffer_geometry(geometry, -1.0, crs=CRS)["geometry"] is None


# --- union of collections -------------------------------------------------------

MIXED = [
    ("polygon with a line inside", collection(polygon(box(0, 0, 4, 4)), line((1, 1), (3, 3)))),
    ("polygon and a point apart", collection(polygon(box(0, 0, 4, 4)), point(9, 9))),
]


@pytest.mark.parametrize("name,geometry", MIXED, ids=ids(MIXED))
def test_union_takes_polygonal_geometries_only(name, geometry):
    # shapely's unary union keeps the parts of every dimension the polygons
    # do not cover; this union is of polygon sets alone and says so rather
    # than dropping the lines and points.
    with pytest.raises(ValueError) as caught:
        union_geometries([geometry], crs=CRS)
    assert str(caught.value) == ("InvalidGeometry: unsupported_geometry_type: union_geometries supports Polygon and "
                                 "MultiPolygon, got GeometryCollection")


# --- interior point ---------------------------------------------------------------

U_SHAPE = [[0, 0], [10, 0], [10, 10], [9, 10], [9, 1], [1, 1], [1, 10], [0, 10], [0, 0]]

INTERIOR_POINTS = [
    ("square", polygon(box(0, 0, 2, 2))),
    ("hole in the middle", polygon(box(0, 0, 10, 10), box(4, 4, 6, 6))),
    ("U", polygon(U_SHAPE)),
    ("vertex at the middle height", polygon([[0, 0], [4, 5], [0, 10], [10, 10], [10, 0], [0, 0]])),
    ("thin triangle", polygon([[0, 0], [10, 0], [0, 3], [0, 0]])),
    ("star", polygon([[0, 0], [5, 1], [10, 0], [9, 5], [10, 10], [5, 9], [0, 10], [1, 5], [0, 0]])),
    # Of several polygons the widest stretch wins, not the largest polygon:
    # the U is larger, the square's stretch wider.
    ("wide square beside a large U", multipolygon([U_SHAPE], [box(20, 0, 24, 2)])),
    ("equally wide members", multipolygon([box(0, 0, 1, 1)], [box(0, 3, 4, 7), box(1, 4, 3, 6)])),
    ("polygon in a collection with lines", collection(line((0, 0), (1, 0)), polygon(box(5, 5, 6, 6)),
                                                      multipolygon([box(10, 0, 13, 1)]))),
]


@pytest.mark.parametrize("name,geometry", INTERIOR_POINTS, ids=ids(INTERIOR_POINTS))
def test_interior_point_agrees_with_shapely(name, geometry):
    want = shape(geometry).point_on_surface()
    got = representative_point(geometry, crs=CRS)["geometry"]["coordinates"]
    assert got == pytest.approx([want.x, want.y], rel=1e-12, abs=1e-12)
    assert shape(geometry).contains(shapely.Point(got)) or geometry["type"] == "GeometryCollection"
