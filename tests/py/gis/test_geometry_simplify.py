"""simplify_geometry: lines by their distance to the chord (held to shapely's
Douglas-Peucker on random walks, one of a million positions among them),
polygon rings by the smallest triangle, the validity check of polygonal
results, the result record, the argument and CRS refusals in their order,
and the antimeridian split in EPSG:4326."""
import json
import math
import random
import time
from pathlib import Path

import numpy as np
import pytest

from _quarvex import simplify_geometry
from helpers import box_ring, run_shapely
from timeouts import scaled_timeout

ORACLE = Path(__file__).with_name("shapely_simplify_oracle.py")


def line(*positions):
    return {"type": "LineString", "coordinates": [list(p) for p in positions]}


def polygon(*rings):
    return {"type": "Polygon", "coordinates": [list(r) for r in rings]}


def crs_record(crs):
    """The record of an EPSG code as results carry it: the one passed as
    crs= when the input names none."""
    if crs is None or isinstance(crs, dict):
        return crs
    return {"authority": {"code": crs.split(":")[1], "name": "EPSG"}, "source_kind": "vector", "wkt": None}


def record(input_type, output_type, output_count, changed, warnings=(), crs="EPSG:3857"):
    return {"changed": changed, "crs": crs_record(crs), "input_count": 1, "input_geometry_type": input_type,
            "name": "simplify_geometry", "output_count": output_count, "output_geometry_type": output_type,
            "warnings": list(warnings)}


def floats(coordinates):
    """The coordinates as the result writes them: always floats."""
    if isinstance(coordinates, (int, float)):
        return float(coordinates)
    return [floats(c) for c in coordinates]


def simplified(geometry, tolerance, **kwargs):
    kwargs.setdefault("crs", "EPSG:3857")
    return simplify_geometry(geometry, tolerance, **kwargs)


BEND = ((0, 0), (1, 0.5), (2, 0))
SQUARE = box_ring(0, 0, 1, 1)

# --- Lines ------------------------------------------------------------------


@pytest.mark.parametrize("geometry,tolerance,expected", [
    # The middle position lies exactly at the tolerance: it goes.
    (line(*BEND), 0.5, [[0, 0], [2, 0]]),
    (line(*BEND), 0.49, list(BEND)),
    (line(*BEND), 0, list(BEND)),
    (line(*BEND), -0.0, list(BEND)),
    # Two positions are never shortened, however large the tolerance.
    (line((0, 0), (5, 5)), 1e300, [[0, 0], [5, 5]]),
    # The farthest position splits the line; each half is judged again.
    (line((0, 0), (1, 0.1), (2, 3), (3, 0.1), (4, 0)), 1.0, [[0, 0], [2, 3], [4, 0]]),
    # Equally far positions: the first one is kept.
    (line((0, 0), (1, 1), (2, 1), (3, 0)), 0.5, [[0, 0], [1, 1], [3, 0]]),
    # A closed line is a line: its chord has no length, so distances are to
    # the first position, and the farthest one splits it.
    (line((0, 0), (4, 0), (4, 0.1), (0, 0)), 1.0, [[0, 0], [4, 0.1], [0, 0]]),
])
def test_lines_keep_what_lies_beyond_the_tolerance(geometry, tolerance, expected):
    result = simplified(geometry, tolerance)
    assert result["geometry"] == {"coordinates": floats(expected), "type": "LineString"}
    assert result["operation"] == record("LineString", "LineString", 1, len(expected) != len(geometry["coordinates"]))


def test_multilinestring_lines_are_simplified_alone_and_may_cross():
    # Each line is straightened on its own; the results cross each other,
    # which no check refuses.
    lines = {"type": "MultiLineString", "coordinates": [
        [[0, 0], [2, 1.5], [4, 0]],
        [[0, 1], [2, -0.5], [4, 1]],
        [[10, 0], [11, 0.05], [12, 0]],
    ]}
    result = simplified(lines, 2.0)
    assert result["geometry"] == {"type": "MultiLineString", "coordinates": floats([
        [[0, 0], [4, 0]], [[0, 1], [4, 1]], [[10, 0], [12, 0]]])}
    assert result["operation"] == record("MultiLineString", "MultiLineString", 1, True)


def random_walk(rng, count, step):
    xy = np.cumsum(rng.normal(0.0, step, size=(count, 2)), axis=0)
    return xy.tolist()


# The walks and their oracle answers are made once for the module: its tests
# run in one worker (`--dist loadgroup`) rather than each worker making them.
pytestmark = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def walks():
    """Random walks with tolerances, and shapely's simplification of each."""
    rng = np.random.default_rng(20261230)
    cases = [{"line": random_walk(rng, n, 1.0), "tolerance": t}
             for n, t in [(50, 0.5), (300, 2.0), (2000, 5.0), (2000, 0.01), (5000, 40.0)]]
    cases.append({"line": random_walk(rng, 1_000_000, 1.0), "tolerance": 30.0})
    run = run_shapely([str(ORACLE)], cases, timeout=scaled_timeout(120))
    assert run.returncode == 0, run.stderr
    return list(zip(cases, json.loads(run.stdout)))


@pytest.mark.parametrize("case", range(6))
def test_lines_match_shapelys_douglas_peucker(walks, case):
    walk, expected = walks[case]
    # Processor time: the work, which a busy machine does not stretch.
    started = time.process_time()
    result = simplified({"type": "LineString", "coordinates": walk["line"]}, walk["tolerance"])
    elapsed = time.process_time() - started
    assert result["geometry"]["coordinates"] == expected
    assert elapsed < 10.0  # the million positions too: no quadratic work, no deep recursion


def test_a_line_far_from_the_origin_is_simplified_as_quickly_and_as_exactly_as_near_it():
    # At 2^50 the coordinates' rounding step is 1/4, the size of the line's
    # features: bounds scaled by the coordinates' magnitude settle no
    # comparison there. The features lie on that grid, so the far line is
    # the near one moved exactly, and must lose the same positions; equal
    # distances abound and the first of them must win in both.
    rng = random.Random(20270101)
    near = [[float(i), rng.randrange(4) * 0.25] for i in range(10_000)]
    offset = 2.0 ** 50
    far = [[x + offset, y + offset] for x, y in near]
    expected = simplified({"type": "LineString", "coordinates": near}, 0.3)["geometry"]["coordinates"]
    started = time.process_time()
    result = simplified({"type": "LineString", "coordinates": far}, 0.3)
    elapsed = time.process_time() - started
    assert 2 < len(expected) < len(near)
    assert result["geometry"]["coordinates"] == [[x + offset, y + offset] for x, y in expected]
    assert elapsed < scaled_timeout(3.0)  # 15 s and more when every comparison was exact


# --- Rings ------------------------------------------------------------------


@pytest.mark.parametrize("rings,tolerance,expected", [
    # All four corners span the same triangle; the first corner goes.
    ([SQUARE], 1, [[[1, 0], [1, 1], [0, 1], [1, 0]]]),
    ([SQUARE], 0.99, [SQUARE]),
    # A triangle is never changed.
    ([[[0, 0], [1, 0], [0, 1], [0, 0]]], 1e6, [[[0, 0], [1, 0], [0, 1], [0, 0]]]),
    # A pentagon loses its flat vertex (0.2) first. Its neighbours' triangles
    # then grow to 16 and 15.6, the latter tying with the next corner's: the
    # lower-numbered goes, and three vertices stay at the least.
    ([[[0, 0], [2, 0], [4, 0.1], [4, 4], [0, 4], [0, 0]]], 0.5, [[[0, 0], [4, 0.1], [4, 4], [0, 4], [0, 0]]]),
    ([[[0, 0], [2, 0], [4, 0.1], [4, 4], [0, 4], [0, 0]]], 100, [[[0, 0], [4, 4], [0, 4], [0, 0]]]),
    # The exterior and a hole are each simplified alone.
    ([box_ring(0, 0, 10, 10), [[2, 2], [2, 3], [2.05, 4], [2, 5], [4, 5], [4, 2], [2, 2]]], 0.4,
     [box_ring(0, 0, 10, 10), [[2, 2], [2, 5], [4, 5], [4, 2], [2, 2]]]),
])
def test_rings_lose_their_smallest_triangles(rings, tolerance, expected):
    result = simplified(polygon(*rings), tolerance)
    assert result["geometry"] == {"coordinates": floats(expected), "type": "Polygon"}
    assert result["operation"] == record("Polygon", "Polygon", 1, expected != rings)


def test_multipolygon_rings_are_simplified_polygon_by_polygon():
    shape = {"type": "MultiPolygon", "coordinates": [[SQUARE], [box_ring(5, 0, 7, 2)]]}
    result = simplified(shape, 1.5)
    # The unit square's triangles (1) go under 2.25, the larger square's (4)
    # stay.
    assert result["geometry"] == {"type": "MultiPolygon", "coordinates": floats([
        [[[1, 0], [1, 1], [0, 1], [1, 0]]], [box_ring(5, 0, 7, 2)]])}
    assert result["operation"] == record("MultiPolygon", "MultiPolygon", 1, True)


def bump(dx):
    """A square with a low roof over a hole that reaches above the walls."""
    exterior = [[dx, 0], [10 + dx, 0], [10 + dx, 10], [5 + dx, 11], [dx, 10], [dx, 0]]
    hole = [[4 + dx, 9.5], [6 + dx, 9.5], [5 + dx, 10.6], [4 + dx, 9.5]]
    return [exterior, hole]


BROKEN = "InvalidGeometry: invalid_geometry: simplify tolerance breaks polygon validity: "


@pytest.mark.parametrize("geometry,reasons", [
    (polygon(*bump(0)), "polygon 0 hole 0 is not strictly inside its shell"),
    ({"type": "MultiPolygon", "coordinates": [bump(0), bump(20)]},
     "polygon 0 hole 0 is not strictly inside its shell; polygon 1 hole 0 is not strictly inside its shell"),
])
def test_a_tolerance_that_breaks_validity_is_an_error(geometry, reasons):
    # The roof's triangle spans 10: a tolerance of 3.5 (12.25 squared) takes
    # it away and leaves the hole poking out; 3 (9) keeps it.
    with pytest.raises(ValueError) as caught:
        simplified(geometry, 3.5)
    assert str(caught.value) == BROKEN + reasons
    kept = simplified(geometry, 3.0)
    assert kept["geometry"]["coordinates"] == floats(geometry["coordinates"])
    assert kept["operation"]["changed"] is False


def test_a_ring_of_ten_thousand_vertices_is_quick():
    # Nearly every vertex of a fine circle goes: each removal is followed by
    # a search for the next smallest triangle.
    n = 10_000
    circle = [[1000 * math.cos(2 * math.pi * k / n), 1000 * math.sin(2 * math.pi * k / n)] for k in range(n)]
    circle.append(circle[0])
    started = time.process_time()
    result = simplified(polygon(circle), 200.0)
    elapsed = time.process_time() - started
    ring = result["geometry"]["coordinates"][0]
    assert 4 <= len(ring) < 100 and ring[0] == ring[-1]
    assert elapsed < 5.0


# --- The record, arguments and CRSs ---------------------------------------


def test_preserve_topology_changes_nothing_but_must_be_a_bool():
    shape = polygon([[0, 0], [2, 0], [4, 0.1], [4, 4], [0, 4], [0, 0]])
    default = simplified(shape, 0.5)
    for flag in (False, True, np.bool_(False), None):
        assert simplified(shape, 0.5, preserve_topology=flag) == default
    for flag in (1, 0, "yes"):
        with pytest.raises(TypeError, match="preserve_topology"):
            simplified(shape, 0.5, preserve_topology=flag)


def test_a_feature_is_simplified_like_its_geometry_and_keeps_its_crs_record():
    feature = {"type": "Feature", "geometry": line(*BEND), "properties": {},
               "info": {"crs_authority": {"name": "EPSG", "code": "3857"}}}
    result = simplify_geometry(feature, 0.5)
    assert result["geometry"] == simplified(line(*BEND), 0.5)["geometry"]
    assert result["operation"] == record("LineString", "LineString", 1, True, crs={
        "authority": {"code": "3857", "name": "EPSG"}, "source_kind": "vector", "wkt": None})


def test_a_line_across_the_antimeridian_comes_back_split():
    crossing = line((179, 0), (179.5, 0.001), (-179, 0))
    result = simplify_geometry(crossing, 0.01, crs="EPSG:4326")
    assert result["geometry"] == {"type": "MultiLineString", "coordinates": floats([
        [[179, 0], [180, 0]], [[-180, 0], [-179, 0]]])}
    assert result["operation"] == record("LineString", "MultiLineString", 1, True, [{
        "code": "geometry_type_changed", "field": "geometry",
        "message": "simplify_geometry output type changed from LineString to MultiLineString"}], crs="EPSG:4326")


TOLERANCE = "InvalidArgument: invalid_argument: simplify tolerance must be finite and non-negative"
MISSING_CRS = ("MissingCrs: missing_crs: geometry operation requires an explicit crs=... or embedded CRS metadata on "
               "the input; coordinate ranges are not used to infer a CRS")
POINT = {"type": "Point", "coordinates": [1, 2]}


def unsupported(type_name):
    return ("InvalidGeometry: unsupported_geometry_type: simplify_geometry supports LineString, MultiLineString, "
            f"Polygon, and MultiPolygon, got {type_name}")


@pytest.mark.parametrize("call,message", [
    (lambda: simplify_geometry(line(*BEND), -1, crs="EPSG:3857"), TOLERANCE),
    (lambda: simplify_geometry(line(*BEND), -1e-300, crs="EPSG:3857"), TOLERANCE),
    # The tolerance is judged before the geometry and the CRS.
    (lambda: simplify_geometry({"type": "FeatureCollection", "features": []}, math.nan), TOLERANCE),
    (lambda: simplify_geometry(POINT, math.inf), TOLERANCE),
    (lambda: simplify_geometry(POINT, -math.inf), TOLERANCE),
    (lambda: simplify_geometry({"type": "FeatureCollection", "features": []}, 1.0, crs="EPSG:3857"),
     "InvalidGeometry: unsupported_geometry_type: FeatureCollection is not supported for this operation"),
    (lambda: simplify_geometry(polygon([[0, 0], [1, 0], [1, 1], [0, 1]]), 1.0),
     "InvalidGeometry: invalid_geometry: Polygon ring 0 is not closed"),
    # The type is judged after the CRS.
    (lambda: simplify_geometry(POINT, 1.0), MISSING_CRS),
    (lambda: simplify_geometry(POINT, 1.0, crs="EPSG:3857"), unsupported("Point")),
    (lambda: simplify_geometry({"type": "MultiPoint", "coordinates": [[0, 0], [1, 1]]}, 1.0, crs=3857),
     unsupported("MultiPoint")),
    (lambda: simplify_geometry({"type": "GeometryCollection", "geometries": [line(*BEND)]}, 1.0, crs=4326),
     unsupported("GeometryCollection")),
])
def test_refusals_come_in_order(call, message):
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == message


@pytest.mark.parametrize("call,kind", [
    (lambda: simplify_geometry(line(*BEND), "0.5", crs="EPSG:3857"), TypeError),
    (lambda: simplify_geometry(line(*BEND), None, crs="EPSG:3857"), TypeError),
    (lambda: simplify_geometry(line(*BEND), 0.5, True), TypeError),  # preserve_topology is keyword-only
])
def test_argument_conversion_refusals(call, kind):
    with pytest.raises(kind):
        call()


def ring_area(ring):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))) / 2.0


def test_without_preserving_topology_rings_lose_what_shapely_takes_away():
    # The pinned shapely: its GEOS takes the closing vertex away too when it
    # lies within the tolerance, as the simplification here does.
    shapely_geometry = pytest.importorskip("shapely.geometry")
    rng = random.Random(2371)
    cases = []
    for _ in range(60):
        n = rng.randint(6, 40)
        ring = [[10 * rng.uniform(0.8, 1.0) * math.cos(2 * math.pi * k / n),
                 10 * rng.uniform(0.8, 1.0) * math.sin(2 * math.pi * k / n)] for k in range(n)]
        cases.append({"geometry": polygon(ring + [ring[0]]), "tolerance": rng.choice([0.1, 0.5, 1.0, 2.0])})
    fewer = 0
    for case in cases:
        theirs = shapely_geometry.shape(case["geometry"]).simplify(case["tolerance"], preserve_topology=False)
        want = {"area": theirs.area, "count": len(theirs.exterior.coords)}
        got = simplify_geometry(case["geometry"], case["tolerance"], preserve_topology=False, crs="EPSG:3857")
        ring = got["geometry"]["coordinates"][0]
        assert len(ring) == want["count"], case
        assert math.isclose(ring_area(ring), want["area"], rel_tol=1e-9), case
        fewer += len(ring) < len(case["geometry"]["coordinates"][0])
    assert fewer >= 40  # most rings lose vertices
