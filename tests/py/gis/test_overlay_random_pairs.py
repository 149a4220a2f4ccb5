"""The four boolean operations on a few hundred random pairs of nearly
collinear, touching and holed polygons: every result is valid for the
engine's own check and for shapely's (GEOS), so it is valid input to the
next operation, and every area equals shapely's to 1e-9 of the operands'."""
import json
import math
import random

import pytest


from _quarvex import difference, intersection, is_valid, symmetric_difference, union_geometries
from helpers import box_ring, run_shapely
from lake_shapes import lake_rings
from timeouts import scaled_timeout

OPERATIONS = {"union": union_geometries, "intersection": intersection, "difference": difference,
              "symmetric_difference": symmetric_difference}


def polygon(*rings):
    return {"type": "Polygon", "coordinates": [list(map(list, r)) for r in rings]}


def star(rng, cx, cy, r, n):
    ring = []
    for k in range(n):
        a = 2 * math.pi * k / n
        s = r * rng.uniform(0.4, 1.0)
        ring.append([cx + s * math.cos(a), cy + s * math.sin(a)])
    return ring + [ring[0]]


def near_collinear(rng):
    # Two polygons whose edges run within about 1e-12 of each other.
    w = rng.uniform(1, 5)
    h = rng.uniform(0.5, 3)
    eps = rng.choice([1e-12, -1e-12, 3e-13, 1e-15, 0.0])
    a = polygon([[0, 0], [w, 0], [rng.uniform(0, w), h], [0, 0]])
    b = polygon([[w, eps], [0, eps], [rng.uniform(0, w / 2), -h], [rng.uniform(w / 2, w), -h], [w, eps]])
    return a, b


def touching(rng):
    # Integer boxes: shared edges, shared corners, nesting.
    def box():
        x, y = rng.randint(0, 4), rng.randint(0, 4)
        return polygon(box_ring(x, y, x + rng.randint(1, 4), y + rng.randint(1, 4)))
    return box(), box()


def holed(rng):
    # A frame with a hole, and a box inside the hole, across it, touching it.
    frame = polygon(box_ring(0, 0, 6, 6), box_ring(1, 1, 5, 5)[::-1])
    x, y = rng.choice([2, 1, 0.5, 3]), rng.choice([2, 1, 0.5, 3])
    other = polygon(box_ring(x, y, x + rng.choice([1, 2, 3, 4.5]), y + rng.choice([1, 2, 3, 4.5])))
    return (frame, other) if rng.random() < 0.5 else (other, frame)


def stars(rng):
    return (polygon(star(rng, 0, 0, 3, rng.randint(5, 30))),
            polygon(star(rng, rng.uniform(-2, 2), rng.uniform(-2, 2), 3, rng.randint(5, 30))))


def pairs():
    rng = random.Random(237)
    kinds = [near_collinear, touching, holed, stars]
    return [kinds[k % 4](rng) for k in range(320)]


def ring_area(ring):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))) / 2.0


def area(geometry):
    if geometry is None:
        return 0.0
    polygons = [geometry["coordinates"]] if geometry["type"] == "Polygon" else geometry["coordinates"]
    return sum(ring_area(p[0]) - sum(ring_area(h) for h in p[1:]) for p in polygons)


ORACLE = """
import json, sys
from shapely.geometry import shape
out = []
for case in json.load(sys.stdin):
    a, b = shape(case["a"]), shape(case["b"])
    want = getattr(a, case["op"])(b)
    got = shape(case["result"]) if case["result"] else None
    out.append({"area": want.area, "valid": True if got is None else got.is_valid})
print(json.dumps(out))
"""


def test_every_result_is_valid_and_its_area_is_shapelys():
    cases = []
    for a, b in pairs():
        for op, function in OPERATIONS.items():
            result = function([a, b], crs="EPSG:3857")["geometry"]
            cases.append({"op": op, "a": a, "b": b, "result": result})
    ran = run_shapely(["-c", ORACLE], cases, timeout=scaled_timeout(120))
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    invalid_here, invalid_there, wrong_area = [], [], []
    for case, want in zip(cases, json.loads(ran.stdout), strict=True):
        if case["result"] is not None and not is_valid(case["result"])["valid"]:
            invalid_here.append(case)
        if not want["valid"]:
            invalid_there.append(case)
        scale = max(area(case["a"]), area(case["b"]))
        if abs(area(case["result"]) - want["area"]) > 1e-9 * scale:
            wrong_area.append((case, area(case["result"]), want["area"]))
    assert not invalid_here, invalid_here[:2]
    assert not invalid_there, invalid_there[:2]
    assert not wrong_area, wrong_area[:2]
    # The pairs reach empty results and holed ones.
    assert any(c["result"] is None for c in cases)
    assert any(c["result"] and any(len(p) > 1 for p in (
        [c["result"]["coordinates"]] if c["result"]["type"] == "Polygon" else c["result"]["coordinates"]))
        for c in cases)


def spiky_holed(rng):
    # Long rings whose spikes cross the other operand's hundreds of times,
    # each with a spiky hole, so the walk along each ring meets many vertices
    # of the other and many holes end up in one shell.
    def ring(cx, cy, radii, turn):
        n = len(radii)
        return [[cx + r * math.cos(turn * 2 * math.pi * k / n), cy + r * math.sin(turn * 2 * math.pi * k / n)]
                for k, r in enumerate(radii)]

    def operand(cx, cy):
        n = rng.randint(200, 600)
        shell = ring(cx, cy, [3.0 if k % 2 else rng.uniform(1.6, 2.4) for k in range(n)], 1)
        hole = ring(cx, cy, [rng.uniform(0.4, 1.0) for _ in range(rng.randint(20, 80))], -1)
        return polygon(shell + shell[:1], hole + hole[:1])
    return operand(0, 0), operand(rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5))


def test_long_spiky_rings_with_holes_give_shapelys_results():
    rng = random.Random(2371)
    cases = []
    for _ in range(12):
        a, b = spiky_holed(rng)
        for op, function in OPERATIONS.items():
            result = function([a, b], crs="EPSG:3857")["geometry"]
            cases.append({"op": op, "a": a, "b": b, "result": result})
    ran = run_shapely(["-c", ORACLE], cases, timeout=scaled_timeout(120))
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    for case, want in zip(cases, json.loads(ran.stdout), strict=True):
        assert case["result"] is not None and is_valid(case["result"])["valid"], case["op"]
        assert want["valid"], case["op"]
        scale = max(area(case["a"]), area(case["b"]))
        assert abs(area(case["result"]) - want["area"]) <= 1e-9 * scale, (case["op"], area(case["result"]), want["area"])
    # The unions hold many holes: the gaps between crossing spikes.
    assert max(len(c["result"]["coordinates"]) for c in cases if c["op"] == "union" and c["result"]["type"] == "Polygon") > 20


def lake(rng, cx, cy):
    # A shell of 50 to 2,000 vertices with 1 to 3 holes of 12 to n/4 vertices
    # at distinct angles, well inside it.
    n = rng.randint(50, 2000)
    holes = rng.randint(1, 3)
    return polygon(*lake_rings(rng, cx, cy, n, holes))


def test_long_holed_rings_give_shapelys_results():
    rng = random.Random(264)
    cases = []
    for _ in range(200):
        a = lake(rng, 0, 0)
        b = lake(rng, rng.uniform(3, 8), rng.uniform(-5, 5))
        for op, function in OPERATIONS.items():
            result = function([a, b], crs="EPSG:3857")["geometry"]
            cases.append({"op": op, "a": a, "b": b, "result": result})
    ran = run_shapely(["-c", ORACLE], cases, timeout=scaled_timeout(300))
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    holed_results = 0
    for case, want in zip(cases, json.loads(ran.stdout), strict=True):
        assert case["result"] is not None and is_valid(case["result"])["valid"], case["op"]
        assert want["valid"], case["op"]
        scale = max(area(case["a"]), area(case["b"]))
        assert abs(area(case["result"]) - want["area"]) <= 1e-9 * scale, (case["op"], area(case["result"]), want["area"])
        parts = [case["result"]["coordinates"]] if case["result"]["type"] == "Polygon" else case["result"]["coordinates"]
        holed_results += any(len(p) > 1 for p in parts)
    # Most results keep holes of either operand.
    assert holed_results > len(cases) // 2


UNION_ORACLE = """
import json, sys
from shapely.geometry import shape
from shapely.ops import unary_union
case = json.load(sys.stdin)
want = unary_union([shape(g) for g in case["shapes"]])
print(json.dumps({"area": want.area, "valid": shape(case["result"]).is_valid}))
"""


def test_a_long_ring_with_many_small_ones_is_united_once():
    # A wavy shore of 20,000 vertices and 150 squares on and off it: the
    # union is valid, has shapely's area, and does not depend on the order.
    rng = random.Random(2642)
    n = 20000
    shore = []
    for k in range(n):
        a = 2 * math.pi * k / n
        r = 1000 * (1 + 0.08 * math.sin(7 * a) + 0.02 * math.sin(331 * a + 2)) * (1 + rng.uniform(-0.001, 0.001))
        shore.append([r * math.cos(a), r * math.sin(a)])
    shapes = [polygon(shore + shore[:1])]
    for _ in range(150):
        a, r, w = rng.uniform(0, 2 * math.pi), 1000 * rng.uniform(0.85, 1.15), rng.uniform(2, 12)
        x, y = r * math.cos(a), r * math.sin(a)
        shapes.append(polygon(box_ring(x, y, x + w, y + w)))
    result = union_geometries(shapes, crs="EPSG:3857")["geometry"]
    shuffled = shapes[:]
    rng.shuffle(shuffled)
    assert union_geometries(shuffled, crs="EPSG:3857")["geometry"] == result
    assert is_valid(result)["valid"]
    ran = run_shapely(["-c", UNION_ORACLE], {"shapes": shapes, "result": result}, timeout=scaled_timeout(120))
    assert ran.returncode == 0, f"shapely could not run the case (python3-shapely): {ran.stderr}"
    want = json.loads(ran.stdout)
    assert want["valid"]
    assert abs(area(result) - want["area"]) <= 1e-9 * want["area"]


# Edges that nearly coincide and a noding case, each operation checked
# against shapely: name -> (a, b).
NEAR_COINCIDENT = {
    "shared edge one ulp apart": (
        polygon(box_ring(0, 0, 1, 1)), polygon([[1 + 2.0 ** -52, 0], [2, 0], [2, 1], [1 + 2.0 ** -52, 1], [1 + 2.0 ** -52, 0]])),
    "edges crossing at a tiny angle": (
        polygon([[0, 0], [10, 0], [10, 1], [0, 1], [0, 0]]),
        polygon([[-1, 1 - 1e-13], [11, 1 + 1e-13], [11, 3], [-1, 3], [-1, 1 - 1e-13]])),
    "a vertex a few ulps off the other's edge": (
        polygon([[0, 0], [4, 0], [4, 4], [0, 4], [0, 0]]),
        polygon([[2, 4 + 4e-16 * 4], [3, 6], [1, 6], [2, 4 + 4e-16 * 4]])),
    "collinear edges with interleaved vertices": (
        polygon([[0, 0], [1, 0], [3, 0], [6, 0], [6, 2], [0, 2], [0, 0]]),
        polygon([[0.5, 0], [2, 0], [4.5, 0], [5, 0], [5, -2], [0.5, -2], [0.5, 0]])),
    "eight edges through one point": (
        {"type": "MultiPolygon", "coordinates": [[[[0, 0], [1, 0.1], [1, -0.1], [0, 0]]],
                                                 [[[0, 0], [-1, -0.1], [-1, 0.1], [0, 0]]]]},
        {"type": "MultiPolygon", "coordinates": [[[[0, 0], [-0.1, 1], [0.1, 1], [0, 0]][::-1]],
                                                 [[[0, 0], [0.1, -1], [-0.1, -1], [0, 0]][::-1]]]}),
    "a crossing point within an ulp of a vertex": (
        polygon([[0, 0], [3, 3 + 2.0 ** -51], [0, 3], [0, 0]]),
        polygon([[1, 1 - 2.0 ** -52], [3, 0], [3, 2], [1, 1 - 2.0 ** -52]])),
    "slivers between nearly parallel long edges": (
        polygon([[0, 0], [1000, 1e-9], [1000, 10], [0, 10], [0, 0]]),
        polygon([[0, 1e-12], [1000, 2e-9], [1000, -10], [0, -10], [0, 1e-12]])),
}


@pytest.mark.parametrize("name", NEAR_COINCIDENT)
def test_nearly_coincident_edges_give_shapelys_results(name):
    a, b = NEAR_COINCIDENT[name]
    cases = [{"op": op, "a": a, "b": b, "result": function([a, b], crs="EPSG:3857")["geometry"]}
             for op, function in OPERATIONS.items()]
    ran = run_shapely(["-c", ORACLE], cases, timeout=scaled_timeout(60))
    assert ran.returncode == 0, f"shapely could not run the cases (python3-shapely): {ran.stderr}"
    for case, want in zip(cases, json.loads(ran.stdout), strict=True):
        assert case["result"] is None or is_valid(case["result"])["valid"], case["op"]
        assert want["valid"], case["op"]
        scale = max(area(a), area(b))
        assert abs(area(case["result"]) - want["area"]) <= 1e-9 * scale, (case["op"], area(case["result"]), want["area"])
