"""is_valid decides exactly at every finite magnitude: a polygon moved by an
exactly representable offset keeps its verdict, since every side test is
unchanged by the move, and small shapes on the grid of the offset's ULP
(what snapped overlay results look like) are where a rounded step would
first show. The booleans check their operands with the same test."""
import math
import random

import pytest
import shapely

from _quarvex import intersection, is_valid

# A triangle shell and a triangular hole whose corner (5.5, 5.5) lies just
# outside the shell's edge from (7.125, 1.5) to (4, 9) (exact orientation
# -5/16): the hole crosses the shell there.
SHELL = [[4.0, 9.0], [3.0, 1.0], [7.125, 1.5], [4.0, 9.0]]
HOLE = [[4.5, 5.5], [5.5, 5.5], [5.5, 4.5], [4.5, 5.5]]


def moved(rings, t):
    return [[[x + t, y + t] for x, y in ring] for ring in rings]


@pytest.mark.parametrize("t", [0.0, 2.0**48, 2.0**49, 2.0**51, 1e15])
def test_a_hole_across_its_shell_is_invalid_far_from_the_origin(t):
    report = is_valid({"type": "Polygon", "coordinates": moved([SHELL, HOLE], t)})
    assert report["valid"] is False
    assert report["reasons"] == ["polygon 0 hole 0 is not strictly inside its shell"]


# The same corner moved a quarter unit in, where it lies inside the shell.
HOLE_INSIDE = [[4.5, 5.5], [5.25, 5.5], [5.25, 4.5], [4.5, 5.5]]


@pytest.mark.parametrize("scale", [2.0**-1000, 2.0**-300, 2.0**300, 2.0**900])
@pytest.mark.parametrize("t", [0.0, 2.0**49])
def test_the_verdicts_hold_at_every_scale(scale, t):
    # Powers of two scale exactly, down to where the grid step is still a
    # normal double and up to where nothing overflows.
    def scaled_polygon(hole):
        return {"type": "Polygon", "coordinates": [[[(x + t) * scale, (y + t) * scale] for x, y in ring]
                                                   for ring in (SHELL, hole)]}
    assert is_valid(scaled_polygon(HOLE))["valid"] is False
    assert is_valid(scaled_polygon(HOLE_INSIDE))["valid"] is True


@pytest.mark.parametrize("t", [2.0**49, 1e15])
def test_the_booleans_refuse_the_moved_operand(t):
    bad = {"type": "Polygon", "coordinates": moved([SHELL, HOLE], t)}
    square = {"type": "Polygon", "coordinates": moved([[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]], t)}
    with pytest.raises(ValueError, match="not strictly inside its shell"):
        intersection([bad, square], crs="EPSG:3857")


def star(rng, cx, cy, radius, n):
    """A simple ring around (cx, cy) with n integer corners at rising angles."""
    angles = sorted(rng.uniform(0, 6.283185307179586) for _ in range(n))
    points = []
    for a in angles:
        r = radius * rng.uniform(0.5, 1.0)
        points.append([round(cx + r * math.cos(a)), round(cy + r * math.sin(a))])
    return points + [points[0]]


def near_edge_hole(rng, shell):
    """A triangle with one corner within a unit or two of a shell edge, on
    either side of it, and its others towards the shell's middle: its edges
    cross the shell edge, if at all, within a unit of a corner."""
    k = rng.randrange(len(shell) - 1)
    (ax, ay), (bx, by) = shell[k], shell[k + 1]
    s = rng.uniform(0.2, 0.8)
    cx = sum(p[0] for p in shell[:-1]) / (len(shell) - 1)
    cy = sum(p[1] for p in shell[:-1]) / (len(shell) - 1)
    qx = round(ax + s * (bx - ax) + rng.choice([-2, -1, 0, 1, 2]))
    qy = round(ay + s * (by - ay) + rng.choice([-2, -1, 0, 1, 2]))
    others = []
    for _ in range(2):
        u = rng.uniform(0.2, 0.7)
        others.append([round(qx + u * (cx - qx) + rng.uniform(-4, 4)),
                       round(qy + u * (cy - qy) + rng.uniform(-4, 4))])
    return [[qx, qy], others[0], others[1], [qx, qy]]


def shapes(seed, count):
    """Integer polygons a few dozen units across: a star shell and one or two
    holes, at least one of them near an edge."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        shell = star(rng, 24, 24, 22, rng.randint(3, 7))
        holes = [near_edge_hole(rng, shell) for _ in range(rng.randint(1, 2))]
        out.append([shell, *holes])
    return out


def scaled(rings, unit, t):
    # unit is a power of two and every coordinate an integer below 2^7, so
    # each product and sum is exact.
    return [[[x * unit + t, y * unit + t] for x, y in ring] for ring in rings]


def verdict(rings):
    return is_valid({"type": "Polygon", "coordinates": rings})["valid"]


def test_small_holed_shapes_keep_their_verdict_under_an_exact_move():
    cases = shapes(20270101, 3700)
    # GEOS decides these small integer shapes exactly; it is the check that
    # the verdict kept is also the right one.
    want = [shapely.Polygon(rings[0], rings[1:]).is_valid for rings in cases]
    assert 0.2 < sum(want) / len(want) < 0.8  # both verdicts are common
    changed = []
    for k, rings in enumerate(cases):
        e = 16 + k % 37  # every exponent 16 ... 52 in turn
        unit = 2.0 ** (e - 52)  # the ULP of 2^e: the grid the moved shape lies on
        here = verdict(scaled(rings, unit, 0.0))
        there = verdict(scaled(rings, unit, 2.0**e))
        if not (here == there == want[k]):
            changed.append((k, e, want[k], here, there))
    assert changed == []
