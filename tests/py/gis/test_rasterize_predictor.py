"""rasterize_vectors against a predictor that decides every cell of a 64 × 64
grid from the polygon's geometry with exact fractions: a cell burns when its
centre lies in the polygon (the exterior's boundary counting as inside, a
hole's as outside) and, under all_touched, also when a corner lies in it, a
vertex lies in the closed cell or an edge touches a cell edge. The shapes
use coordinates in eighths of a unit on quarter-unit cells, so many of their
edges run exactly through cell centres, corners and edges."""
from fractions import Fraction

import numpy as np
import pytest

from _quarvex import rasterize_vectors
from helpers import keep_picture

SIZE = 64
CELL = Fraction(1, 4)
TOP = Fraction(16)
TARGET = {"width": SIZE, "height": SIZE, "transform": (0.25, 0.0, 0.0, 0.0, -0.25, 16.0),
          "crs_authority": {"name": "EPSG", "code": "3857"}}
CRS = {"type": "name", "properties": {"name": "EPSG:3857"}}


def world(col, row):
    return (col * CELL, TOP - row * CELL)


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def on_segment(p, a, b):
    return (cross(a, b, p) == 0 and min(a[0], b[0]) <= p[0] <= max(a[0], b[0])
            and min(a[1], b[1]) <= p[1] <= max(a[1], b[1]))


def segments_meet(p, q, a, b):
    """Closed segments p–q and a–b share a point."""
    d1, d2, d3, d4 = cross(a, b, p), cross(a, b, q), cross(p, q, a), cross(p, q, b)
    if ((d1 > 0) != (d2 > 0) and d1 != 0 and d2 != 0) and ((d3 > 0) != (d4 > 0) and d3 != 0 and d4 != 0):
        return True
    return on_segment(p, a, b) or on_segment(q, a, b) or on_segment(a, p, q) or on_segment(b, p, q)


def edges(ring):
    return list(zip(ring, ring[1:]))


def inside_ring(ring, p):
    crossings = 0
    for a, b in edges(ring):
        if (a[1] > p[1]) != (b[1] > p[1]):
            x = a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1])
            if p[0] < x:
                crossings += 1
    return crossings % 2 == 1


def on_ring(ring, p):
    return any(on_segment(p, a, b) for a, b in edges(ring))


def in_polygon(rings, p):
    exterior, holes = rings[0], rings[1:]
    if not (on_ring(exterior, p) or inside_ring(exterior, p)):
        return False
    return not any(on_ring(hole, p) or inside_ring(hole, p) for hole in holes)


def predicted(polygons, all_touched):
    polygons = [[[(Fraction(x), Fraction(y)) for x, y in ring] for ring in rings] for rings in polygons]
    out = np.zeros((SIZE, SIZE), np.uint8)
    for row in range(SIZE):
        for col in range(SIZE):
            centre = world(Fraction(2 * col + 1, 2), Fraction(2 * row + 1, 2))
            corners = [world(col, row), world(col + 1, row), world(col + 1, row + 1), world(col, row + 1)]
            left, right = corners[0][0], corners[1][0]
            bottom, top = corners[2][1], corners[0][1]
            cell_edges = list(zip(corners, corners[1:] + corners[:1]))
            for rings in polygons:
                hit = in_polygon(rings, centre)
                if not hit and all_touched:
                    hit = (any(in_polygon(rings, c) for c in corners)
                           or any(left <= x <= right and bottom <= y <= top for ring in rings for x, y in ring)
                           or any(segments_meet(p, q, a, b) for ring in rings for p, q in edges(ring)
                                  for a, b in cell_edges))
                if hit:
                    out[row, col] = 1
                    break
    return out


def picture(burned, expected):
    """Agreement in grey, cells only the engine burned in red, only the
    predictor in blue."""
    from PIL import Image
    rgb = np.full((SIZE, SIZE, 3), 255, np.uint8)
    rgb[(burned == 1) & (expected == 1)] = (90, 90, 90)
    rgb[(burned == 1) & (expected == 0)] = (220, 30, 30)
    rgb[(burned == 0) & (expected == 1)] = (30, 30, 220)
    return Image.fromarray(rgb).resize((SIZE * 4, SIZE * 4), Image.NEAREST)


def ring(*points):
    return [list(p) for p in points] + [list(points[0])]


SHAPES = {
    # A concave shape with slanted edges.
    "arrow": [[ring((1, 1), (12, 2), (9, 5.5), (14, 13), (3, 10.25))]],
    # The same with a position written twice: a zero-length edge adds no
    # boundary.
    "arrow_repeated": [[ring((1, 1), (12, 2), (12, 2), (9, 5.5), (14, 13), (3, 10.25))]],
    # A frame whose hole edges run through cell centres (x = 4.125 is a
    # centre column, y = 9.875 a centre row).
    "frame": [[ring((0.5, 0.5), (15.5, 0.5), (15.5, 15.5), (0.5, 15.5)),
               ring((4.125, 4.125), (10.375, 4.125), (10.375, 9.875), (4.125, 9.875))]],
    # A sliver thinner than a cell, along a diagonal.
    "sliver": [[ring((2, 14), (14.5, 2.25), (14.625, 2.5), (2.125, 14.125))]],
    # Two overlapping parts of one MultiPolygon, one with a hole.
    "pair": [[ring((1.125, 8), (7.875, 8), (7.875, 15), (1.125, 15)),
              ring((3, 10), (5, 10), (4, 13))],
             [ring((6, 9), (15, 12), (8, 15.875))]],
}


@pytest.mark.parametrize("all_touched", [False, True], ids=["centre", "all_touched"])
@pytest.mark.parametrize("name", sorted(SHAPES))
def test_every_cell_matches_the_exact_predictor(name, all_touched):
    polygons = SHAPES[name]
    geometry = ({"type": "Polygon", "coordinates": polygons[0]} if len(polygons) == 1
                else {"type": "MultiPolygon", "coordinates": polygons})
    source = {"type": "FeatureCollection", "crs": CRS, "features": [{"type": "Feature", "geometry": geometry}]}
    burned = rasterize_vectors(source, TARGET, all_touched=all_touched)["array"]
    expected = predicted(polygons, all_touched)
    keep_picture(picture(burned, expected), f"rasterize_{name}_{'touched' if all_touched else 'centre'}.png")
    differing = [(int(r), int(c)) for r, c in zip(*np.nonzero(burned != expected))]
    assert not differing, f"{len(differing)} cells differ (row, col): {differing[:20]}"
    assert expected.sum() > 20
