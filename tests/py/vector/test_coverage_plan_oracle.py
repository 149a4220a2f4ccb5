"""A coverage scene's raster tables against an independent polygon library
(shapely, run by the system Python that carries it), on seeded random
polygons with holes: at every pixel's left-edge midpoint (x, y + 0.5) the
compiled baseline's inside test (odd count on even-odd layers, non-zero
winding on nonzero ones) agrees with shapely's containment (parity of the
rings holding the point; inside the union of the polygons), and every pixel
whose square overlaps a ring's box is in the dispatch list. The tables are
reached through the test builds' `_coverage_plan_for_test`."""

import json
import math
import random

import numpy as np
import pytest

import _quarvex as q
from helpers import run_shapely

WIDTH, HEIGHT = 28, 22
# Points this close to a ring's boundary are left out: the engine keeps
# single-precision coordinates, and either answer is right on the boundary.
MARGIN = 1e-6

SHAPELY_SCRIPT = r"""
import json, sys
from shapely.geometry import Point, Polygon, box

request = json.load(sys.stdin)
width, height, margin = request["width"], request["height"], request["margin"]
out = []
for layer in request["layers"]:
    polygons = [Polygon(p[0], p[1:]) for p in layer["polygons"]]
    rings = [Polygon(r) for p in layer["polygons"] for r in p]
    boundaries = [r.exterior for r in rings]
    inside, near, touched = [], [], []
    for y in range(height):
        for x in range(width):
            point = Point(x, y + 0.5)
            near.append(any(b.distance(point) < margin for b in boundaries))
            if layer["fill_rule"] == "evenodd":
                inside.append(sum(r.contains(point) for r in rings) % 2 == 1)
            else:
                inside.append(any(p.contains(point) for p in polygons))
            square = box(x, y, x + 1, y + 1)
            touched.append(any(square.intersection(box(*r.bounds)).area > 0 for r in rings))
    out.append({"inside": inside, "near": near, "touched": touched})
json.dump(out, sys.stdout)
"""


def f32(value):
    return float(np.float32(value))


def star_ring(rng, cx, cy, r_min, r_max, count, clockwise):
    # Angles a little apart: no gap reaches far enough to bring an edge near
    # the centre, where the holes are.
    angles = [(k + rng.uniform(0, 0.5)) * 2 * math.pi / count for k in range(count)]
    ring = [[f32(cx + rng.uniform(r_min, r_max) * math.cos(a)), f32(cy + rng.uniform(r_min, r_max) * math.sin(a))]
            for a in angles]
    return ring[::-1] if clockwise else ring


def random_polygon(rng):
    """A star-shaped exterior around a centre, with up to two holes near the
    centre well inside it (rings of either orientation)."""
    cx, cy = rng.uniform(-3, WIDTH + 3), rng.uniform(-3, HEIGHT + 3)
    outer = rng.uniform(4, 10)
    rings = [star_ring(rng, cx, cy, 0.6 * outer, outer, rng.randint(5, 9), rng.random() < 0.5)]
    for k in range(rng.randint(0, 2)):
        hx, hy = cx + (k - 0.5) * 0.3 * outer, cy
        rings.append(star_ring(rng, hx, hy, 0.05 * outer, 0.12 * outer, rng.randint(3, 7), rng.random() < 0.5))
    return rings


def random_scene(seed):
    rng = random.Random(seed)
    layers = []
    for rule in ("nonzero", "evenodd"):
        polygons = [random_polygon(rng) for _ in range(rng.randint(2, 4))]
        layers.append({"name": rule, "quality": "analytic", "fill_rule": rule, "color": [1, 1, 1, 1],
                       "polygons": [{"exterior": p[0], "holes": p[1:]} for p in polygons]})
    return {"width": WIDTH, "height": HEIGHT, "layers": layers}


@pytest.mark.parametrize("seed", [3, 17, 2024, 90210, 31337])
def test_baselines_and_dispatch_agree_with_shapely(seed):
    scene = random_scene(seed)
    plan = q._coverage_plan_for_test(json.dumps(scene))
    request = {"width": WIDTH, "height": HEIGHT, "margin": MARGIN,
               "layers": [{"fill_rule": layer["fill_rule"],
                           "polygons": [[p["exterior"], *p["holes"]] for p in layer["polygons"]]}
                          for layer in scene["layers"]]}
    done = run_shapely(["-c", SHAPELY_SCRIPT], request)
    assert done.returncode == 0, done.stderr
    oracle = json.loads(done.stdout)
    pixels = WIDTH * HEIGHT
    dispatch = set(plan["dispatch"])
    judged = 0
    for index, (layer, truth) in enumerate(zip(scene["layers"], oracle)):
        baselines = plan["baselines"][index * pixels:(index + 1) * pixels]
        even_odd = layer["fill_rule"] == "evenodd"
        wrong = [(p % WIDTH, p // WIDTH) for p in range(pixels) if not truth["near"][p]
                 and ((baselines[p] % 2 == 1) if even_odd else (baselines[p] != 0)) != truth["inside"][p]]
        assert wrong == [], (layer["fill_rule"], wrong[:10])
        judged += sum(not n for n in truth["near"])
        missing = [(p % WIDTH, p // WIDTH) for p in range(pixels)
                   if truth["touched"][p] and index * pixels + p not in dispatch]
        assert missing == [], (layer["fill_rule"], missing[:10])
    # Nearly every point is judged, and the scenes are not trivially empty.
    assert judged > 0.99 * 2 * pixels
    assert any(any(t["inside"]) for t in oracle) and plan["records"] > 0
