"""buffer_geometry grows a polygon with holes outward as shapely does: the
holes shrink by the distance (a thin one vanishes, a waisted one splits in
two), touching rings stay apart, a grown shell that closes on itself gains
a hole of its own, and the result is valid with shapely's area, its holes
listed from the one reaching farthest right, as shapely lists them on
these shapes."""
import math
import random

import pytest
import shapely
from shapely.geometry import shape

from _quarvex import buffer_geometry
from helpers import box_ring, lake, perturbed_circle

CRS = "EPSG:3857"


def ring(points, clockwise):
    """Closed, wound as asked whatever the order given."""
    closed = [list(p) for p in points] + [list(points[0])]
    signed = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(closed, closed[1:]))
    return closed if (signed < 0) == clockwise else closed[::-1]


def square(x0, y0, x1, y1, clockwise=False):
    return ring(box_ring(x0, y0, x1, y1)[:-1], clockwise)


FRAME = square(0, 0, 20, 10)
# A hole with a waist narrower than twice the distance: it shrinks into two.
WAISTED = ring([(2, 2), (8, 2), (8, 4.6), (11, 4.6), (11, 2), (17, 2), (17, 8), (11, 8), (11, 5.4), (8, 5.4),
                (8, 8), (2, 8)], True)
# A square with a room inside it, open to the outside through a slit
# narrower than twice the distance: grown, the slit closes and the room
# becomes a hole outside the shell, beside the shell's own hole in its wall.
ROOM = ring([(0, 0), (10, 0), (10, 4.8), (8, 4.8), (8, 2), (2, 2), (2, 8), (8, 8), (8, 5.2), (10, 5.2), (10, 10),
             (0, 10)], False)

CASES = {
    "holes in a row": (0.5, [FRAME, square(1, 1, 4, 9, True), square(13, 1, 17, 9, True), square(7, 2, 10, 8, True)]),
    "holes of either winding": (0.5, [FRAME, square(1, 1, 4, 9, clockwise=False), square(6, 1, 10, 9, clockwise=True)]),
    "a hole narrower than the distance vanishes": (1.0, [FRAME, square(2, 2, 3.5, 8), square(10, 2, 18, 8)]),
    "a waisted hole splits in two": (0.5, [FRAME, WAISTED]),
    "a hole touching the shell at a corner": (0.5, [FRAME, ring([(0, 5), (6, 2), (6, 8)], True)]),
    "two holes touching at a corner": (0.5, [FRAME, square(2, 2, 8, 5, True), square(8, 5, 14, 8, True)]),
    "a grown shell closing on itself": (0.4, [ROOM, square(0.5, 3, 1.5, 7, True)]),
    "a lake of 200 vertices and three holes": (0.4, lake(200, 3, 1)),
    "a lake of 1000 vertices and two holes": (0.4, lake(1000, 2, 2)),
    "a lake of 1000 vertices and one hole, grown far": (1.5, lake(1000, 1, 3)),
}


@pytest.mark.parametrize("name", CASES)
def test_a_holed_polygon_grows_as_shapely_grows_it(name):
    distance, rings = CASES[name]
    geometry = {"type": "Polygon", "coordinates": rings}
    got = shape(buffer_geometry(geometry, distance, quad_segs=8, crs=CRS)["geometry"])
    want = shape(geometry).buffer(distance, quad_segs=8)
    assert shape(geometry).is_valid
    assert got.is_valid
    assert got.geom_type == want.geom_type == "Polygon"
    assert len(got.interiors) == len(want.interiors)
    assert got.area == pytest.approx(want.area, rel=1e-9)
    assert got.symmetric_difference(want).area < 1e-9 * want.area
    # Hole by hole, in the library's order.
    for ours, theirs in zip(got.interiors, want.interiors):
        assert shapely.Polygon(ours).area == pytest.approx(shapely.Polygon(theirs).area, rel=1e-9)
        assert ours.is_ccw == theirs.is_ccw


def scattered_islands(rng):
    """A noisy shell of 40 to 600 vertices with one to five islands of
    different sizes at random places inside it, and a distance that may
    swallow the smallest; None when the islands happen to meet."""
    n = rng.choice([40, 120, 600])
    holes = rng.randint(1, 5)
    rings = [perturbed_circle(rng, 0.0, 0.0, 10.0, n, 0.15)]
    for h in range(holes):
        a = 2 * math.pi * (h + rng.uniform(0.2, 0.8)) / holes
        r = rng.uniform(3.0, 6.5)
        rings.append(perturbed_circle(rng, r * math.cos(a), r * math.sin(a), rng.uniform(0.5, 1.4),
                                      rng.randint(12, max(12, n // 4)), 0.05)[::-1])
    geometry = {"type": "Polygon", "coordinates": rings}
    return (geometry, rng.choice([0.1, 0.4, 0.8, 1.5])) if shape(geometry).is_valid else None


def test_scattered_islands_grow_to_shapelys_area():
    rng = random.Random(264)
    cases = [c for c in (scattered_islands(rng) for _ in range(200)) if c is not None]
    assert len(cases) > 150
    for geometry, distance in cases:
        got = shape(buffer_geometry(geometry, distance, quad_segs=8, crs=CRS)["geometry"])
        want = shape(geometry).buffer(distance, quad_segs=8)
        assert got.is_valid, (geometry, distance)
        assert got.geom_type == want.geom_type == "Polygon"
        assert len(got.interiors) == len(want.interiors), (geometry, distance)
        assert got.area == pytest.approx(want.area, rel=1e-9), (geometry, distance)
