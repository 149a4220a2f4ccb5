"""The four boolean operations on a few hundred random pairs of holed
polygons of the kind users bring: perturbed circles (a few harmonics and a
little vertex jitter) of tens to hundreds of vertices, each with one to
three holes, the second offset to overlap the first. Every result must be
valid for the engine's own check and for shapely's (GEOS), and its area
must equal shapely's to 1e-9 of the operands'."""
import math
import random

import shapely
from shapely.geometry import shape

from _quarvex import difference, intersection, is_valid, symmetric_difference, union_geometries

OPERATIONS = {"union": union_geometries, "intersection": intersection, "difference": difference,
              "symmetric_difference": symmetric_difference}


def blob(rng, cx, cy, radius, n, clockwise=False):
    """A closed ring around (cx, cy): radius times one plus a few harmonics
    (together at most a fifth), each vertex jittered by up to 1 %."""
    harmonics = [(rng.randint(2, 7), rng.uniform(0.0, 0.2 / 4), rng.uniform(0, 2 * math.pi)) for _ in range(4)]
    ring = []
    for k in range(n):
        a = 2 * math.pi * k / n
        r = radius * (1 + sum(amp * math.cos(f * a + phase) for f, amp, phase in harmonics))
        r *= 1 + rng.uniform(-0.01, 0.01)
        ring.append([cx + r * math.cos(a), cy + r * math.sin(a)])
    if clockwise:
        ring.reverse()
    return ring + [ring[0]]


def holed(rng, cx, cy, radius):
    # Holes of at most 0.18 radius centred 0.4 radius out, a third of a turn
    # apart: inside a shell that reaches at least 0.79 radius, and apart.
    n = rng.randint(20, 300)
    rings = [blob(rng, cx, cy, radius, n)]
    turn = rng.uniform(0, 2 * math.pi)
    for h in range(rng.randint(1, 3)):
        a = turn + 2 * math.pi * h / 3
        rings.append(blob(rng, cx + 0.4 * radius * math.cos(a), cy + 0.4 * radius * math.sin(a), 0.15 * radius,
                          rng.randint(12, max(12, n // 4)), clockwise=True))
    return {"type": "Polygon", "coordinates": rings}


def pairs(count):
    rng = random.Random(2641)
    out = []
    for _ in range(count):
        radius = rng.uniform(1, 100)
        a = holed(rng, 0.0, 0.0, radius)
        d, t = rng.uniform(0.3, 1.2) * radius, rng.uniform(0, 2 * math.pi)
        b = holed(rng, d * math.cos(t), d * math.sin(t), radius * rng.uniform(0.7, 1.3))
        out.append((a, b))
    return out


def test_holed_pairs_give_valid_results_with_shapelys_areas():
    faults = []
    holed_results = 0
    for a, b in pairs(300):
        sa, sb = shape(a), shape(b)
        assert sa.is_valid and sb.is_valid
        scale = max(sa.area, sb.area)
        for op, function in OPERATIONS.items():
            got = function([a, b], crs="EPSG:3857")["geometry"]
            want = getattr(sa, op)(sb)
            if got is None:
                if want.area > 1e-9 * scale:
                    faults.append((op, "empty", want.area))
                continue
            mine = shape(got)
            if not is_valid(got)["valid"]:
                faults.append((op, "invalid here", is_valid(got)["reasons"][:1]))
            if not mine.is_valid:
                faults.append((op, "invalid for shapely", shapely.is_valid_reason(mine)))
            if abs(mine.area - want.area) > 1e-9 * scale:
                faults.append((op, "area", mine.area, want.area))
            holed_results += any(len(p.interiors) for p in getattr(mine, "geoms", [mine]))
    assert faults == []
    assert holed_results > 300  # the holes reach the results
