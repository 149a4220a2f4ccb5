"""geometry_centroid, representative_point and interpolate_line: the result
records, the weighting of centroids (set against shapely's), walking lines
in the plane (against shapely's) and on WGS 84 (against GeographicLib's
direct problem), the antimeridian, and the refusals."""
import json
import math
import random
from fractions import Fraction
from pathlib import Path

import pytest

from _quarvex import geometry_centroid, interpolate_line, representative_point
from helpers import box_ring, run_geographiclib, run_shapely

GEODESIC_ORACLE = Path(__file__).with_name("geographiclib_measure_oracle.py")
PLANAR_ORACLE = Path(__file__).with_name("shapely_measure_oracle.py")


def polygon(*rings):
    return {"type": "Polygon", "coordinates": [list(r) for r in rings]}


def line(*positions):
    return {"type": "LineString", "coordinates": [list(p) for p in positions]}


def multi_line(*lines):
    return {"type": "MultiLineString", "coordinates": [[list(p) for p in l] for l in lines]}


def multi_point(*positions):
    return {"type": "MultiPoint", "coordinates": [list(p) for p in positions]}


def point(x, y):
    return {"type": "Point", "coordinates": [x, y]}


def collection(*members):
    return {"type": "GeometryCollection", "geometries": list(members)}


def feature(geometry, epsg=None):
    out = {"type": "Feature", "geometry": geometry, "properties": {}}
    if epsg is not None:
        out["info"] = {"crs_authority": {"name": "EPSG", "code": str(epsg)}}
    return out


def features(*items):
    return {"type": "FeatureCollection", "features": [feature(g) for g in items]}


def at(result):
    return tuple(result["geometry"]["coordinates"])


def crs_record(crs):
    """The record of an EPSG code as results carry it: the one passed as
    crs= when the input names none."""
    if crs is None or isinstance(crs, dict):
        return crs
    return {"authority": {"code": crs.split(":")[1], "name": "EPSG"}, "source_kind": "vector", "wkt": None}


def record(name, input_type, input_count=1, crs="EPSG:3857"):
    return {"changed": False, "crs": crs_record(crs), "input_count": input_count, "input_geometry_type": input_type,
            "name": name, "output_count": 1, "output_geometry_type": "Point", "warnings": []}


UNIT_SQUARE = polygon(box_ring(0, 0, 1, 1))
TEN = line((0, 0), (10, 0))
FEATURE_COLLECTION_REFUSED = ("InvalidGeometry: unsupported_geometry_type: FeatureCollection is not supported for "
                              "this operation")
MISSING_CRS = ("MissingCrs: missing_crs: geometry operation requires an explicit crs=... or embedded CRS metadata "
               "on the input; coordinate ranges are not used to infer a CRS")

# --- geometry_centroid ---------------------------------------------------------


def test_centroid_result():
    assert geometry_centroid(feature(UNIT_SQUARE, 3857)) == {
        "geometry": {"coordinates": [0.5, 0.5], "type": "Point"},
        "operation": record("geometry_centroid", "Polygon",
                            crs={"authority": {"code": "3857", "name": "EPSG"}, "source_kind": "vector",
                                 "wkt": None})}


@pytest.mark.parametrize("geometry,expected", [
    # The highest dimension alone decides: the far point does not count.
    (collection(UNIT_SQUARE, point(100, 100)), (0.5, 0.5)),
    (collection(line((0, 0), (0, 9)), point(100, 100), multi_point((50, 50))), (0, 4.5)),
    # Segments weighted by their length.
    (line((0, 0), (2, 0), (2, 2)), (1.5, 0.5)),
    # Repeated points count each time.
    (multi_point((0, 0), (2, 0), (0, 0)), (2 / 3, 0)),
    # Weight 4 at (1, 1) less weight 0.25 at (0.75, 0.75).
    (polygon(box_ring(0, 0, 2, 2), box_ring(0.5, 0.5, 1, 1)[::-1]), (61 / 60, 61 / 60)),
    # Orientation does not matter.
    (polygon(box_ring(0, 0, 2, 2)[::-1], box_ring(0.5, 0.5, 1, 1)), (61 / 60, 61 / 60)),
    # The features of a collection are taken together.
    (features(UNIT_SQUARE, polygon(box_ring(2, 0, 3, 1)), line((0, 5), (9, 5))), (1.5, 0.5)),
    (features(point(0, 0), point(4, 2)), (2, 1)),
    # A line of no length stands at its point, as a point would.
    (line((1, 1), (1, 1)), (1, 1)),
    ({"type": "MultiLineString", "coordinates": [[[1, 1], [1, 1]], [[3, 3], [3, 3], [3, 3]]]}, (2, 2)),
])
def test_planar_centroids(geometry, expected):
    result = geometry_centroid(geometry, crs="EPSG:3857")
    assert at(result) == pytest.approx(expected, rel=1e-12, abs=1e-12)


@pytest.mark.parametrize("geometry,expected", [
    # Unwrapped the line runs from 179 to 181; 180 stays 180.
    (line((179, 0), (-179, 0)), (180, 0)),
    (line((179, 10), (-177, 10)), (-179, 10)),
    (polygon([[178, 0], [-178, 0], [-178, 2], [178, 2], [178, 0]]), (180, 1)),
    (multi_point((-179, 0), (-179.5, 0)), (-179.25, 0)),
])
def test_geographic_centroids_across_the_antimeridian(geometry, expected):
    x, y = at(geometry_centroid(geometry, crs="EPSG:4326"))
    assert -180 < x <= 180
    assert (x, y) == pytest.approx(expected, abs=1e-9)


def random_ring(rng, x, y, size):
    count = rng.randint(5, 10)
    angles = [2 * math.pi * (k + 0.3 * rng.random()) / count for k in range(count)]
    radii = [size * (1 + rng.random()) for _ in range(count)]
    ring = [[x + r * math.cos(a), y + r * math.sin(a)] for r, a in zip(radii, angles)]
    return ring + [ring[0]]


def random_geometry(rng, kind):
    x, y, size = rng.uniform(-1e5, 1e5), rng.uniform(-1e5, 1e5), rng.uniform(1, 1e3)
    if kind == "Polygon":
        hole = box_ring(x - size / 3, y - size / 3, x + size / 3, y + size / 3)[::-1]
        return polygon(random_ring(rng, x, y, size), hole)
    if kind == "MultiPolygon":
        return {"type": "MultiPolygon", "coordinates": [[random_ring(rng, x, y, size)],
                                                        [random_ring(rng, x + 5 * size, y, size)]]}
    if kind == "LineString":
        return line(*[(x + rng.uniform(0, size), y + rng.uniform(0, size)) for _ in range(rng.randint(2, 8))])
    return multi_point(*[(x + rng.uniform(0, size), y + rng.uniform(0, size)) for _ in range(rng.randint(1, 8))])


def test_centroids_equal_shapelys():
    rng = random.Random(107)
    geometries = [random_geometry(rng, kind) for kind in ("Polygon", "MultiPolygon", "LineString", "MultiPoint")
                  for _ in range(10)]
    geometries += [collection(random_geometry(rng, "LineString"), random_geometry(rng, "MultiPoint"))
                   for _ in range(5)]
    ran = run_shapely([str(PLANAR_ORACLE)], [{"geometry": g} for g in geometries])
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    for geometry, expected in zip(geometries, json.loads(ran.stdout)):
        x, y = at(geometry_centroid(geometry, crs="EPSG:32631"))
        assert (x, y) == pytest.approx(tuple(expected["centroid"]), rel=1e-9, abs=1e-6)


def exact_centroid(polygons):
    """The area-weighted centroid of polygons (exteriors add, holes take
    away) in exact arithmetic on the very doubles given."""
    def ring_moments(ring):
        area = mx = my = Fraction(0)
        for a, b in zip(ring, ring[1:]):
            ax, ay, bx, by = map(Fraction, (a[0], a[1], b[0], b[1]))
            c = ax * by - bx * ay
            area, mx, my = area + c / 2, mx + (ax + bx) * c / 6, my + (ay + by) * c / 6
        sign = 1 if area > 0 else -1
        return sign * area, sign * mx, sign * my
    total = tx = ty = Fraction(0)
    for rings in polygons:
        for k, ring in enumerate(rings):
            area, mx, my = ring_moments(ring)
            weight = 1 if k == 0 else -1
            total, tx, ty = total + weight * area, tx + weight * mx, ty + weight * my
    return float(tx / total), float(ty / total)


# Small shapes far from the origin, where products of raw coordinates nearly
# cancel: near a web-mercator corner (MX, MY and the far south-west SX, SY)
# and a UTM zone's false easting; holes and several parts share one frame.
MX, MY = 15000123.37, 4000456.21
SX, SY = -19999876.43, -18999123.59
FAR_FROM_THE_ORIGIN = [
    ("EPSG:3857", [[box_ring(MX, MY, MX + 3, MY + 3)]]),
    ("EPSG:3857", [[[[MX, MY], [MX + 3, MY], [MX, MY + 4], [MX, MY]]]]),
    ("EPSG:3857", [[box_ring(SX, SY, SX + 10, SY + 10), box_ring(SX + 2, SY + 2, SX + 5, SY + 4)[::-1]]]),
    ("EPSG:3857", [[box_ring(MX, MY, MX + 3, MY + 3)], [box_ring(MX + 7, MY + 1, MX + 8, MY + 2)]]),
    ("EPSG:32633", [[box_ring(5e5, 5e6, 5e5 + 0.1, 5e6 + 0.1)]]),
    ("EPSG:32633", [[box_ring(500000.3, 4999999.7, 500000.45, 4999999.8)[::-1]]]),
    ("EPSG:32633", [[[[699999.5, 9e6], [700000.25, 9e6 + 0.5], [699999.75, 9e6 + 1], [699999.5, 9e6]]]]),
]


@pytest.mark.parametrize("crs,polygons", FAR_FROM_THE_ORIGIN)
def test_the_centroid_of_a_small_polygon_far_from_the_origin(crs, polygons):
    geometry = {"type": "MultiPolygon", "coordinates": polygons} if len(polygons) > 1 else polygon(*polygons[0])
    assert at(geometry_centroid(geometry, crs=crs)) == pytest.approx(exact_centroid(polygons), rel=0, abs=1e-6)


@pytest.mark.parametrize("geometry,keywords,message", [
    (UNIT_SQUARE, {}, MISSING_CRS),
    (UNIT_SQUARE, {"crs": "EPSG:4269"},
     "InvalidCrs: invalid_crs: geographic CRS EPSG:4269 is not supported for geometry operations; only EPSG:4326 "
     "is handled geographically (geodesic metres, dateline-aware)"),
    # A hole as large as its exterior leaves no area to weigh.
    (polygon(box_ring(0, 0, 1, 1), box_ring(0, 0, 1, 1)[::-1]), {"crs": 3857},
     "InvalidGeometry: invalid_geometry: polygon area must be positive"),
    (polygon([[0, 0], [1, 0], [1, 1], [0, 1]]), {"crs": 3857},
     "InvalidGeometry: invalid_geometry: Polygon ring 0 is not closed"),
    ({"type": "FeatureCollection", "features": []}, {"crs": 3857},
     "InvalidGeometry: empty_geometry: geometry is empty"),
])
def test_centroid_refusals(geometry, keywords, message):
    with pytest.raises(ValueError) as caught:
        geometry_centroid(geometry, **keywords)
    assert str(caught.value) == message


# --- interpolate_line ----------------------------------------------------------


def test_interpolation_result():
    assert interpolate_line(TEN, 4, crs="EPSG:3857") == {
        "distance": 4.0, "geometry": {"coordinates": [4.0, 0.0], "type": "Point"}, "normalized": False,
        "operation": record("interpolate_line", "LineString")}


@pytest.mark.parametrize("geometry,distance,normalized,expected", [
    (TEN, 4, False, (4, 0)),
    (TEN, 10, False, (10, 0)),
    (TEN, 10 + 1e-13, False, (10, 0)),
    (TEN, 0.25, True, (2.5, 0)),
    (TEN, 1, True, (10, 0)),
    (TEN, 0, True, (0, 0)),
    (TEN, -0.0, False, (0, 0)),
    (TEN, 3, None, (3, 0)),
    # One path of length 2: the gap between the lines does not count.
    (multi_line([(0, 0), (1, 0)], [(5, 0), (6, 0)]), 1.5, False, (5.5, 0)),
    (multi_line([(0, 0), (1, 0)], [(5, 0), (6, 0)]), 1, False, (1, 0)),
    # Segments of no length are passed over.
    (line((0, 0), (0, 0), (2, 0)), 1, False, (1, 0)),
    (line((0, 0), (3, 4), (3, 10)), 8, False, (3, 7)),
    (feature(line((0, 0), (0, -8))), 0.5, True, (0, -4)),
])
def test_planar_interpolation(geometry, distance, normalized, expected):
    result = interpolate_line(geometry, distance, normalized=normalized, crs=3857)
    assert at(result) == pytest.approx(expected, abs=1e-12)
    assert (result["distance"], result["normalized"]) == (float(distance), bool(normalized))
    assert math.copysign(1, result["distance"]) == math.copysign(1, distance)


def test_planar_interpolation_equals_shapelys():
    rng = random.Random(26)
    cases = []
    for _ in range(20):
        lines = [[(rng.uniform(-50, 50), rng.uniform(-50, 50)) for _ in range(rng.randint(2, 6))]
                 for _ in range(rng.randint(1, 3))]
        geometry = line(*lines[0]) if len(lines) == 1 else multi_line(*lines)
        normalized = rng.random() < 0.5
        cases.append({"geometry": geometry, "distance": rng.random() if normalized else rng.uniform(0, 40),
                      "normalized": normalized})
    ran = run_shapely([str(PLANAR_ORACLE)], cases)
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    for case, expected in zip(cases, json.loads(ran.stdout)):
        try:
            result = interpolate_line(case["geometry"], case["distance"], normalized=case["normalized"], crs=3857)
        except ValueError as error:
            # Past the end is refused here; shapely holds the point at the end.
            assert str(error) == "InvalidArgument: invalid_argument: distance exceeds line length"
            continue
        assert at(result) == pytest.approx(tuple(expected), abs=1e-9)


GEODESIC_LINES = [
    [(0, 0), (10, 0)],
    [(-70, -33), (2, 48.8), (139.7, 35.7)],
    [(170, 60), (-170, 62), (-150, 61)],
    [(179.5, -10), (-179.5, -10)],
    [(10, 85), (100, 85), (-170, 85)],
]


@pytest.mark.parametrize("fraction", [0.1, 0.5, 0.9])
def test_geodesic_interpolation_lies_where_geographiclib_puts_it(fraction):
    ran = run_geographiclib([str(GEODESIC_ORACLE)], {"lines": [list(map(list, l)) for l in GEODESIC_LINES]})
    assert ran.returncode == 0, f"GeographicLib could not run the cases (python3-geographiclib): {ran.stderr}"
    lengths = json.loads(ran.stdout)["lines"]
    requests = [{"line": list(map(list, l)), "distance": fraction * length}
                for l, length in zip(GEODESIC_LINES, lengths)]
    ran = run_geographiclib([str(GEODESIC_ORACLE)], {"points": requests})
    assert ran.returncode == 0, ran.stderr
    for request, (lon, lat), length in zip(requests, json.loads(ran.stdout)["points"], lengths):
        by_distance = at(interpolate_line(line(*request["line"]), request["distance"], crs="EPSG:4326"))
        by_fraction = at(interpolate_line(line(*request["line"]), fraction, normalized=True, crs="EPSG:4326"))
        for x, y in (by_distance, by_fraction):
            assert -180 < x <= 180
            # 1e-11 degrees is about a micrometre on the Earth.
            assert (x, y) == pytest.approx((lon, lat), abs=1e-11)


@pytest.mark.parametrize("function", [
    lambda g: interpolate_line(g, 0.5, normalized=True, crs="EPSG:4326"),
    lambda g: representative_point(g, crs="EPSG:4326"),
])
def test_a_latitude_beyond_the_pole_has_no_geodesic_to_walk(function):
    # Its length is not a number: no point along it can be found, and the
    # line's end is no answer.
    with pytest.raises(ValueError) as caught:
        function(line((0, 0), (0, 95)))
    assert str(caught.value) == "InvalidGeometry: invalid_geometry: numeric result is not finite"


@pytest.mark.parametrize("geometry,distance,keywords,kind,message", [
    (TEN, 11, {}, ValueError, "InvalidArgument: invalid_argument: distance exceeds line length"),
    (TEN, 1.5, {"normalized": True}, ValueError,
     "InvalidArgument: invalid_argument: normalized distance must be in [0.0, 1.0]"),
    (TEN, float("nan"), {}, ValueError, "InvalidArgument: invalid_argument: distance must be finite"),
    (TEN, float("inf"), {}, ValueError, "InvalidArgument: invalid_argument: distance must be finite"),
    (TEN, -1, {}, ValueError, "InvalidArgument: invalid_argument: distance must be non-negative"),
    (TEN, -0.5, {"normalized": True}, ValueError, "InvalidArgument: invalid_argument: distance must be non-negative"),
    # The distance is judged before the geometry.
    (point(0, 0), float("nan"), {}, ValueError, "InvalidArgument: invalid_argument: distance must be finite"),
    (point(0, 0), 1, {}, ValueError,
     "InvalidGeometry: unsupported_geometry_type: interpolate_line requires LineString or MultiLineString, got Point"),
    (UNIT_SQUARE, 1, {}, ValueError,
     "InvalidGeometry: unsupported_geometry_type: interpolate_line requires LineString or MultiLineString, "
     "got Polygon"),
    (collection(TEN), 1, {}, ValueError,
     "InvalidGeometry: unsupported_geometry_type: interpolate_line requires LineString or MultiLineString, "
     "got GeometryCollection"),
    (features(TEN), 1, {}, ValueError, FEATURE_COLLECTION_REFUSED),
    (line((0, 0)), 0, {}, ValueError, "InvalidGeometry: invalid_geometry: LineString requires at least two positions"),
    (TEN, 1, {"crs": None}, ValueError, MISSING_CRS),
    (TEN, "1", {}, TypeError, None),
    (TEN, 1, {"normalized": 1}, TypeError, None),
])
def test_interpolation_refusals(geometry, distance, keywords, kind, message):
    keywords = {"crs": 3857, **keywords}
    with pytest.raises(kind) as caught:
        interpolate_line(geometry, distance, **keywords)
    if message is not None:
        assert str(caught.value) == message


# --- representative_point ------------------------------------------------------

EMPTY_MULTI_POINT = multi_point()
EMPTY_POLYGON = {"type": "Polygon", "coordinates": []}


def test_representative_point_result():
    assert representative_point(line((0, 0), (4, 0)), crs=3857) == {
        "geometry": {"coordinates": [2.0, 0.0], "type": "Point"},
        "operation": record("representative_point", "LineString")}


@pytest.mark.parametrize("geometry,expected", [
    (line((0, 0), (4, 0)), (2, 0)),
    (line((0, 0), (0, 0), (0, 6)), (0, 3)),
    (point(7, 8), (7, 8)),
    (multi_point((3, 1), (0, 0)), (3, 1)),
    (multi_line([(0, 0), (1, 0)], [(5, 0), (8, 0)]), (6, 0)),
    (collection(EMPTY_MULTI_POINT, point(1, 2)), (1, 2)),
    # Empty members and empty polygons are passed over.
    (collection(EMPTY_POLYGON, EMPTY_MULTI_POINT, line((0, 0), (0, 2))), (0, 1)),
    (collection(collection(EMPTY_MULTI_POINT, point(5, 5)), point(9, 9)), (5, 5)),
    (feature(multi_point((4, 4))), (4, 4)),
])
def test_representative_points(geometry, expected):
    assert at(representative_point(geometry, crs=3857)) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("geometry,expected", [
    (line((179, 0), (-179, 0)), 180),
    (line((179, 0), (-177, 0)), -179),
    (line((170, 5), (-175, 5)), None),
])
def test_geographic_representative_points_keep_longitudes_in_range(geometry, expected):
    x, _ = at(representative_point(geometry, crs="EPSG:4326"))
    assert -180 < x <= 180
    if expected is not None:
        assert x == pytest.approx(expected, abs=1e-9)


U_SHAPE = {"type": "Polygon", "coordinates": [[[0, 0], [3, 0], [3, 3], [2, 3], [2, 1], [1, 1], [1, 3], [0, 3],
                                               [0, 0]]]}
HOLED = {"type": "Polygon", "coordinates": [[[0, 0], [4, 0], [4, 4], [0, 4], [0, 0]],
                                            [[1, 1], [1, 3], [3, 3], [3, 1], [1, 1]]]}


@pytest.mark.parametrize("geometry,expected", [
    (UNIT_SQUARE, (0.5, 0.5)),
    # Halfway between the heights 1 and 3 the widest stretch inside is an arm.
    (U_SHAPE, (0.5, 2.0)),
    (HOLED, (0.5, 2.0)),
    # Of a MultiPolygon's members the one with the widest stretch, the first
    # of equally wide ones (not the largest), and a polygon in a collection
    # before a point that comes first.
    ({"type": "MultiPolygon", "coordinates": [UNIT_SQUARE["coordinates"], HOLED["coordinates"]]}, (0.5, 0.5)),
    ({"type": "MultiPolygon", "coordinates": [HOLED["coordinates"], UNIT_SQUARE["coordinates"]]}, (0.5, 2.0)),
    (collection(point(9, 9), collection(collection(UNIT_SQUARE))), (0.5, 0.5)),
])
def test_polygon_representative_points_lie_inside(geometry, expected):
    assert at(representative_point(geometry, crs=3857)) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("geometry,kind,message", [
    (collection(), ValueError, "InvalidGeometry: empty_geometry: geometry is empty"),
    (collection(EMPTY_MULTI_POINT, EMPTY_POLYGON), ValueError, "InvalidGeometry: empty_geometry: geometry is empty"),
    (feature(None), ValueError, "InvalidGeometry: empty_geometry: geometry is empty"),
    (features(point(0, 0)), ValueError, FEATURE_COLLECTION_REFUSED),
    (line((0, 0)), ValueError, "InvalidGeometry: invalid_geometry: LineString requires at least two positions"),
])
def test_representative_point_refusals(geometry, kind, message):
    with pytest.raises(kind) as caught:
        representative_point(geometry, crs=3857)
    assert str(caught.value) == message
