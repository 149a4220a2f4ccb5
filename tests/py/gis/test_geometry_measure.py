"""geometry_measure and measure_geometries: the result record, the metric
names, the order of the refusals, planar totals set against shapely's and
geodesic ones on WGS 84 set against GeographicLib's, with the polygons that
go round a pole or across the antimeridian."""
import json
import math
import random
from fractions import Fraction
from pathlib import Path

import pytest

from _quarvex import geometry_measure, measure_geometries
from helpers import box_ring, run_geographiclib, run_shapely

GEODESIC_ORACLE = Path(__file__).with_name("geographiclib_measure_oracle.py")
PLANAR_ORACLE = Path(__file__).with_name("shapely_measure_oracle.py")


def polygon(*rings):
    return {"type": "Polygon", "coordinates": [list(r) for r in rings]}


def line(*positions):
    return {"type": "LineString", "coordinates": [list(p) for p in positions]}


def feature(geometry, epsg=None):
    out = {"type": "Feature", "geometry": geometry, "properties": {}}
    if epsg is not None:
        out["info"] = {"crs_authority": {"name": "EPSG", "code": str(epsg)}}
    return out


def collection(*features):
    return {"type": "FeatureCollection", "features": list(features)}


UNIT_SQUARE = polygon(box_ring(0, 0, 1, 1))
HOLED_SQUARE = polygon(box_ring(0, 0, 1, 1), box_ring(0.25, 0.25, 0.75, 0.75)[::-1])
THREE_FOUR_FIVE = line((0, 0), (3, 4))
POINT = {"type": "Point", "coordinates": [3, 4]}
MULTI_POINT = {"type": "MultiPoint", "coordinates": [[0, 0], [5, 5]]}


class ListOfNames(list):
    pass


# --- Planar totals and the result record -------------------------------------


def test_the_unit_square_in_a_projected_crs():
    assert geometry_measure(UNIT_SQUARE, crs="EPSG:3857") == {
        "area": 1.0, "length": 4.0,
        "operation": {"changed": False,
                      "crs": {"authority": {"code": "3857", "name": "EPSG"}, "source_kind": "vector", "wkt": None},
                      "input_count": 1, "input_geometry_type": "Polygon", "name": "geometry_measure", "output_count": 1, "output_geometry_type": None,
                      "warnings": []},
        "units": "source_crs_planar"}


@pytest.mark.parametrize("geometry,metrics,area,length", [
    (HOLED_SQUARE, None, 0.75, 6.0),  # the hole's ring counts towards the perimeter
    (POINT, None, None, None),
    (MULTI_POINT, None, None, None),
    (THREE_FOUR_FIVE, None, None, 5.0),
    (THREE_FOUR_FIVE, "area", None, None),
    (THREE_FOUR_FIVE, "length", None, 5.0),
    (THREE_FOUR_FIVE, ("length",), None, 5.0),
    (UNIT_SQUARE, ["length", "length"], None, 4.0),
    (UNIT_SQUARE, ListOfNames(["area"]), 1.0, None),
    (UNIT_SQUARE, [], None, None),
    # A line's length and a polygon's perimeter add up.
    (collection(feature(THREE_FOUR_FIVE), feature(UNIT_SQUARE)), None, 1.0, 9.0),
    ({"type": "GeometryCollection", "geometries": [POINT, THREE_FOUR_FIVE, HOLED_SQUARE]}, None, 0.75, 11.0),
    ({"type": "MultiPolygon", "coordinates": [UNIT_SQUARE["coordinates"], polygon(box_ring(5, 5, 7, 6))
                                              ["coordinates"]]}, None, 3.0, 10.0),
    ({"type": "MultiLineString", "coordinates": [[[0, 0], [3, 4]], [[0, 0], [0, 2], [1, 2]]]}, None, None, 8.0),
])
def test_planar_totals(geometry, metrics, area, length):
    result = geometry_measure(geometry, crs=3857, metrics=metrics)
    assert (result["area"], result["length"], result["units"]) == (area, length, "source_crs_planar")


def test_the_record_describes_the_input():
    fc = collection(feature(THREE_FOUR_FIVE, 3857), feature(UNIT_SQUARE))
    operation = geometry_measure(fc, crs="EPSG:3857")["operation"]
    assert (operation["input_geometry_type"], operation["input_count"]) == ("FeatureCollection", 2)
    assert operation["crs"] == {"authority": {"code": "3857", "name": "EPSG"}, "source_kind": "vector", "wkt": None}


def test_the_crs_argument_alone_decides_geodesic_or_planar():
    # The input's own CRS metadata is not consulted: EPSG:3857 measures in
    # the plane although the Feature says EPSG:4326, and the other way round.
    assert geometry_measure(feature(UNIT_SQUARE, 4326), crs=3857)["area"] == 1.0
    assert geometry_measure(feature(UNIT_SQUARE, 3857), crs=4326)["area"] > 1e10


@pytest.mark.parametrize("arguments", [
    (UNIT_SQUARE, {"crs": "EPSG:3857"}),
    (collection(feature(THREE_FOUR_FIVE), feature(HOLED_SQUARE)), {"crs": 3857, "metrics": "length"}),
    (UNIT_SQUARE, {"crs": "EPSG:4326", "metrics": ("area",)}),
    (UNIT_SQUARE, {"crs": "EPSG:4269"}),
    (UNIT_SQUARE, {"crs": 3857, "metrics": ["area", "perimeter"]}),
    (polygon([[0, 0], [1, 0], [1, 1], [0, 1]]), {"crs": 3857}),
])
def test_measure_geometries_is_geometry_measure(arguments):
    geometry, keywords = arguments

    def outcome(function):
        try:
            return function(geometry, **keywords)
        except ValueError as error:
            return type(error), str(error)

    assert outcome(measure_geometries) == outcome(geometry_measure)


# --- Refusals, in the order they are checked --------------------------------

GEO_4269 = ("InvalidCrs: invalid_crs: geographic CRS EPSG:4269 is not supported for geometry_measure; only "
            "EPSG:4326 is handled geographically (geodesic metres, dateline-aware)")
NOT_CLOSED = polygon([[0, 0], [1, 0], [1, 1], [0, 1]])


@pytest.mark.parametrize("function", [geometry_measure, measure_geometries])
@pytest.mark.parametrize("geometry,keywords,message", [
    (UNIT_SQUARE, {"crs": None}, "MissingCrs: missing_crs: CRS argument is required"),
    (UNIT_SQUARE, {"crs": "EPSG:4269"}, GEO_4269),
    (UNIT_SQUARE, {"crs": 3857, "metrics": ["area", "perimeter"]},
     'InvalidArgument: unsupported_option: unsupported metric "perimeter"'),
    (UNIT_SQUARE, {"crs": 3857, "metrics": 'say "hi"'},
     'InvalidArgument: unsupported_option: unsupported metric "say \\"hi\\""'),
    (UNIT_SQUARE, {"crs": 3857, "metrics": 5},
     "InvalidArgument: invalid_argument: metrics must be a string or sequence of strings"),
    (UNIT_SQUARE, {"crs": 3857, "metrics": {"area"}},
     "InvalidArgument: invalid_argument: metrics must be a string or sequence of strings"),
    # A geometry that is not JSON comes first, a bad metrics object before
    # a missing CRS, a bad CRS before an unknown metric, and an unknown
    # metric before a bad geometry.
    ({"type": "Point", "coordinates": [0, object()]}, {"crs": None, "metrics": 5},
     "InvalidGeometry: invalid_geometry: GeoJSON values must be JSON-compatible"),
    (UNIT_SQUARE, {"crs": None, "metrics": 5},
     "InvalidArgument: invalid_argument: metrics must be a string or sequence of strings"),
    (UNIT_SQUARE, {"crs": "EPSG:4269", "metrics": ["perimeter"]}, GEO_4269),
    (NOT_CLOSED, {"crs": 3857, "metrics": ["perimeter"]},
     'InvalidArgument: unsupported_option: unsupported metric "perimeter"'),
    (NOT_CLOSED, {"crs": 3857}, "InvalidGeometry: invalid_geometry: Polygon ring 0 is not closed"),
    (polygon([[0, 0], [1, 1], [2, 2], [0, 0]]), {"crs": 3857},
     "InvalidGeometry: invalid_geometry: Polygon ring 0 has zero area"),
    (collection(), {"crs": 3857}, "InvalidGeometry: empty_geometry: geometry is empty"),
])
def test_refusals(function, geometry, keywords, message):
    with pytest.raises(ValueError) as caught:
        function(geometry, **keywords)
    assert str(caught.value) == message


@pytest.mark.parametrize("call", [
    lambda: geometry_measure(UNIT_SQUARE),
    lambda: geometry_measure(UNIT_SQUARE, "EPSG:3857"),
    lambda: geometry_measure(UNIT_SQUARE, crs=3857, metrics=["area", 5]),
    lambda: geometry_measure(UNIT_SQUARE, crs=3857, units="m"),
])
def test_argument_errors_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


# --- Against shapely in the plane --------------------------------------------


def random_polygon(rng):
    x, y = rng.uniform(-1e6, 1e6), rng.uniform(-1e6, 1e6)
    w, h = rng.uniform(1, 5e4), rng.uniform(1, 5e4)
    # A star-shaped exterior round (x, y), stretched by (w, h): its vertices
    # keep their angular order, so it is simple, and its edges stay outside
    # the box hole.
    count = rng.randint(5, 12)
    radii = [1 + rng.random() for _ in range(count)]
    angles = [2 * math.pi * (k + 0.3 * rng.random()) / count for k in range(count)]
    exterior = [[x + w * r * math.cos(a), y + h * r * math.sin(a)] for r, a in zip(radii, angles)]
    exterior.append(exterior[0])
    hole = box_ring(x - w / 3, y - h / 3, x + w / 3, y + h / 3)[::-1]
    return [exterior, hole] if rng.random() < 0.6 else [exterior]


def test_planar_areas_and_lengths_equal_shapelys():
    rng = random.Random(17)
    geometries = [polygon(*random_polygon(rng)) for _ in range(30)]
    geometries += [{"type": "MultiPolygon", "coordinates": [random_polygon(rng), random_polygon(rng)]}
                   for _ in range(10)]
    geometries += [line(*[(rng.uniform(-1e5, 1e5), rng.uniform(-1e5, 1e5)) for _ in range(rng.randint(2, 9))])
                   for _ in range(10)]
    ran = run_shapely([str(PLANAR_ORACLE)], [{"geometry": g} for g in geometries])
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    for geometry, expected in zip(geometries, json.loads(ran.stdout)):
        result = geometry_measure(geometry, crs="EPSG:32633")
        if geometry["type"] == "LineString":
            assert result["area"] is None
        else:
            assert result["area"] == pytest.approx(expected["area"], rel=1e-12)
        assert result["length"] == pytest.approx(expected["length"], rel=1e-12)


def exact_area(rings):
    """Exteriors less holes by the shoelace formula in exact arithmetic on
    the very doubles given."""
    def ring_area(ring):
        return abs(sum(Fraction(a[0]) * Fraction(b[1]) - Fraction(b[0]) * Fraction(a[1])
                       for a, b in zip(ring, ring[1:]))) / 2
    return ring_area(rings[0]) - sum(ring_area(r) for r in rings[1:])


# Small shapes far from the origin, where products of raw coordinates nearly
# cancel: near a web-mercator corner (MX, MY and the far south-west SX, SY)
# and a UTM zone's false easting.
MX, MY = 15000123.37, 4000456.21
SX, SY = -19999876.43, -18999123.59
FAR_FROM_THE_ORIGIN = [
    ("EPSG:3857", [box_ring(MX, MY, MX + 3, MY + 3)]),
    ("EPSG:3857", [[[MX, MY], [MX + 3, MY], [MX, MY + 4], [MX, MY]]]),
    ("EPSG:3857", [box_ring(SX, SY, SX + 10, SY + 10), box_ring(SX + 2, SY + 2, SX + 5, SY + 4)[::-1]]),
    ("EPSG:32633", [box_ring(5e5, 5e6, 5e5 + 0.1, 5e6 + 0.1)]),
    ("EPSG:32633", [box_ring(500000.3, 4999999.7, 500000.45, 4999999.8)[::-1]]),
    ("EPSG:32633", [[[699999.5, 9e6], [700000.25, 9e6 + 0.5], [699999.75, 9e6 + 1], [699999.5, 9e6]]]),
]


@pytest.mark.parametrize("crs,rings", FAR_FROM_THE_ORIGIN)
def test_a_small_polygon_far_from_the_origin_keeps_its_area(crs, rings):
    assert geometry_measure(polygon(*rings), crs=crs)["area"] == pytest.approx(float(exact_area(rings)), rel=1e-9)


# --- Geodesic on WGS 84 -------------------------------------------------------

# Rings as [lon, lat] positions, closed.
GEODESIC_RINGS = {
    "equator_cell": box_ring(0, 0, 1, 1),
    "equator_cell_reversed": box_ring(0, 0, 1, 1)[::-1],
    "across_the_antimeridian": box_ring(179.5, -0.5, 180.5, 0.5),
    "across_the_antimeridian_wrapped": [[179.5, -0.5], [-179.5, -0.5], [-179.5, 0.5], [179.5, 0.5], [179.5, -0.5]],
    "high_latitude": box_ring(10, 60, 30, 70),
    # Caps: the exterior runs once round a pole along a parallel, then out to
    # the pole and back along the antimeridian (edges of no length and no
    # area), so only the pole correction makes the area right.
    "north_cap": [[-180, 80], [-90, 80], [0, 80], [90, 80], [180, 80], [180, 90], [-180, 90], [-180, 80]],
    "north_cap_clockwise": [[-180, 80], [-180, 90], [180, 90], [180, 80], [90, 80], [0, 80], [-90, 80],
                            [-180, 80]],
    "south_cap_off_the_meridian": [[-150, -90], [-150, -75], [-60, -75], [30, -75], [120, -75], [210, -75],
                                   [210, -90], [-150, -90]],
    # More than half the ellipsoid: eastward round the north pole, the side
    # on the ring's left, which is the north pole's; reversed, the south's.
    "most_of_the_world": [[-180, -20], [-90, -20], [0, -20], [90, -20], [180, -20], [180, 90], [-180, 90],
                          [-180, -20]],
    "north_of_30_south": [[-180, -30], [-120, -30], [-60, -30], [0, -30], [60, -30], [120, -30], [180, -30],
                          [180, 90], [-180, 90], [-180, -30]],
    "south_of_30_south": [[-180, -30], [-180, 90], [180, 90], [180, -30], [120, -30], [60, -30], [0, -30],
                          [-60, -30], [-120, -30], [-180, -30]],
    "big_triangle": [[-120, -30], [0, 50], [120, -30], [-120, -30]],
    "on_the_prime_meridian": [[0, 0], [2, 0], [0, 2], [0, 0]],
    "starting_west_of_the_prime_meridian": [[-1, -1], [1, -1], [1, 1], [-1, 1], [-1, -1]],
}


@pytest.fixture(scope="module")
def geodesic_reference():
    rings = list(GEODESIC_RINGS.values())
    lines = [r[:-1] for r in rings]
    ran = run_geographiclib([str(GEODESIC_ORACLE)], {"rings": rings, "lines": lines})
    assert ran.returncode == 0, f"GeographicLib could not run the cases (python3-geographiclib): {ran.stderr}"
    answer = json.loads(ran.stdout)
    return {name: (ring, length) for name, ring, length in zip(GEODESIC_RINGS, answer["rings"], answer["lines"])}


# The rings that go round a pole: their inside is the side on their left, as
# GeographicLib's unsigned area has it; every other ring's is the smaller
# side, whichever way it runs.
ROUND_A_POLE = {"north_cap", "north_cap_clockwise", "south_cap_off_the_meridian", "most_of_the_world",
                "north_of_30_south", "south_of_30_south"}


@pytest.mark.parametrize("name", list(GEODESIC_RINGS))
def test_geodesic_areas_and_perimeters_equal_geographiclibs(name, geodesic_reference):
    ring, line_length = geodesic_reference[name]
    result = geometry_measure(polygon(GEODESIC_RINGS[name]), crs="EPSG:4326")
    assert result["units"] == "metres_geodesic_wgs84"
    assert result["area"] == pytest.approx(ring["left" if name in ROUND_A_POLE else "area"], rel=1e-9)
    assert result["length"] == pytest.approx(ring["perimeter"], rel=1e-9)
    # The open ring measured as a line is its perimeter less the closing edge.
    opened = geometry_measure(line(*GEODESIC_RINGS[name][:-1]), crs="EPSG:4326")
    assert (opened["area"], opened["length"]) == (None, pytest.approx(line_length, rel=1e-9))


def test_a_ring_round_a_pole_encloses_the_side_on_its_left():
    # Counter-clockwise north of 30 S (the parallel in one-degree steps):
    # three quarters of the Earth, and the same ring reversed the quarter
    # south of it; together the whole.
    parallel = [[lon, -30] for lon in range(-180, 181)]
    ring = parallel + [[180, 90], [-180, 90], [-180, -30]]
    north = geometry_measure(polygon(ring), crs=4326)["area"]
    south = geometry_measure(polygon(ring[::-1]), crs=4326)["area"]
    assert north == pytest.approx(3.821e14, rel=1e-3) and south == pytest.approx(1.279e14, rel=2e-3)
    assert north + south == pytest.approx(5.10065621724e14, rel=1e-9)


def test_the_equator_cell_has_its_closed_form_area_either_way_round():
    # The area between two meridians one degree apart and the parallels 0
    # and 1 on WGS 84, from the authalic latitude.
    forward = geometry_measure(polygon(box_ring(0, 0, 1, 1)), crs="EPSG:4326")
    backward = geometry_measure(polygon(box_ring(0, 0, 1, 1)[::-1]), crs="EPSG:4326")
    assert forward["area"] == pytest.approx(1.23085e10, rel=1e-4)
    assert backward["area"] == pytest.approx(forward["area"], rel=1e-12)


def test_a_ring_across_the_antimeridian_measures_like_its_unwrapped_twin():
    twin = geometry_measure(polygon(GEODESIC_RINGS["across_the_antimeridian"]), crs=4326)
    wrapped = geometry_measure(polygon(GEODESIC_RINGS["across_the_antimeridian_wrapped"]), crs=4326)
    assert wrapped["area"] == pytest.approx(twin["area"], rel=1e-12)
    assert wrapped["length"] == pytest.approx(twin["length"], rel=1e-12)
    # The same cell at the prime meridian: the antimeridian changes nothing.
    plain = geometry_measure(polygon(box_ring(-0.5, -0.5, 0.5, 0.5)), crs=4326)
    assert wrapped["area"] == pytest.approx(plain["area"], rel=1e-9)


def test_a_geodesic_hole_is_taken_away():
    outer, hole = box_ring(0, 0, 2, 2), box_ring(0.5, 0.5, 1, 1)[::-1]
    holed = geometry_measure(polygon(outer, hole), crs=4326)
    parts = [geometry_measure(polygon(r), crs=4326) for r in (outer, hole)]
    assert holed["area"] == pytest.approx(parts[0]["area"] - parts[1]["area"], rel=1e-12)
    assert holed["length"] == pytest.approx(parts[0]["length"] + parts[1]["length"], rel=1e-12)
