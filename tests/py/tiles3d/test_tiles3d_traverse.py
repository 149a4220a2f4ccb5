import json
import math
import os
import pathlib
import random
import subprocess

import numpy as np
import pytest

from _quarvex import tiles3d_traverse_py

FAR = (0.0, 0.0, 1e9)
HALF_PI = 1.5707963267948966
KEYS = ["uri", "resolved_path", "sse", "depth", "world_transform", "world_bounds_center", "world_bounds_radius"]


def sphere(x=0.0, y=0.0, z=0.0, r=1.0):
    return {"sphere": [x, y, z, r]}


def tile(uri=None, error=0.0, volume=None, children=None, **members):
    t = {"boundingVolume": volume or sphere(), "geometricError": error}
    if uri is not None:
        t["content"] = {"uri": uri}
    if children is not None:
        t["children"] = children
    t.update(members)
    return t


def document(root, **members):
    return {"asset": {"version": "1.0"}, "geometricError": 1000.0, "root": root, **members}


@pytest.fixture
def write(tmp_path):
    def write_tileset(content, name="tileset.json"):
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content if isinstance(content, str) else json.dumps(content))
        return str(path)
    return write_tileset


def uris(path, camera=FAR, **kwargs):
    return [t["uri"] for t in tiles3d_traverse_py(path, camera, **kwargs)]


def reference_sse(error, distance):
    k = np.float32(1080.0) / (np.float32(2.0) * np.tan(np.float32(0.7853982) * np.float32(0.5)))
    return float(np.float32(float(k) * (float(np.float32(error)) / distance)))


# --- bounding volumes -------------------------------------------------------

@pytest.mark.parametrize("region, expected", [
    ([0, 0, 0, 0, 0, 0], [6378137.0, 0.0, 0.0]),
    ([0, HALF_PI, 0, HALF_PI, 0, 0], [None, 0.0, 6356752.314245179]),
])
def test_region_centre_is_the_earth_centred_point_of_its_middle(write, region, expected):
    [listed] = tiles3d_traverse_py(write(document(tile("a", volume={"region": region}))), FAR)
    x, y, z = listed["world_bounds_center"]
    if expected[0] is None:
        assert abs(x) < 1e-9
    else:
        assert x == expected[0]
    assert (y, z) == (expected[1], expected[2])


# An independent geodetic conversion: PROJ, through the system Python's pyproj.
SYSTEM_PYTHON = pathlib.Path("/usr/bin/python3")
PROJ_SCRIPT = """
import json, sys
from pyproj import Transformer
t = Transformer.from_crs("EPSG:4979", "EPSG:4978", always_xy=True)
json.dump([list(t.transform(*p, errcheck=True)) for p in json.load(sys.stdin)], sys.stdout)
"""


def test_region_centres_agree_with_proj(write):
    if not SYSTEM_PYTHON.exists():
        pytest.skip("no system Python with pyproj")
    rng = random.Random(20)
    regions = []
    for _ in range(20):
        west, east = sorted(rng.uniform(-math.pi, math.pi) for _ in range(2))
        south, north = sorted(rng.uniform(-HALF_PI, HALF_PI) for _ in range(2))
        low, high = sorted(rng.uniform(-500.0, 9000.0) for _ in range(2))
        regions.append([west, south, east, north, low, high])
    geodetic = [[math.degrees((w + e) / 2), math.degrees((s + n) / 2), (lo + hi) / 2]
                for w, s, e, n, lo, hi in regions]
    done = subprocess.run([str(SYSTEM_PYTHON), "-c", PROJ_SCRIPT], input=json.dumps(geodetic),
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0 and "No module named 'pyproj'" in done.stderr:
        pytest.skip("pyproj is not installed in the system Python")
    assert done.returncode == 0, done.stderr
    for i, (region, expected) in enumerate(zip(regions, json.loads(done.stdout))):
        [listed] = tiles3d_traverse_py(write(document(tile("a", volume={"region": region})), f"r{i}.json"), FAR)
        assert max(abs(a - b) for a, b in zip(listed["world_bounds_center"], expected)) < 1e-6, region


@pytest.mark.parametrize("volume, transform, centre, radius", [
    ({"box": [1, 2, 3, 1, 0, 0, 0, 2, 0, 0, 0, 2]}, None, [1, 2, 3], 3.0),
    (sphere(), [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1], [100, 0, 0], 1.0),
    (sphere(), [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1], [0, 0, 0], 2.0),
    # The mirrored axis is the largest, and its factor counts as negative.
    (sphere(), [-3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], [0, 0, 0], 1.0),
    ({"box": [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]}, [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1],
     [5, 6, 7], math.sqrt(12.0)),
    ({"region": [0, 0, 0, 0, 0, 0]}, [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1], [6378137.0, 0, 0], 0.0),
])
def test_world_bounds_follow_the_tile_transform(write, volume, transform, centre, radius):
    t = tile("a", volume=volume)
    if transform:
        t["transform"] = transform
    [listed] = tiles3d_traverse_py(write(document(t)), FAR)
    assert listed["world_bounds_center"] == pytest.approx(centre, abs=1e-12)
    assert listed["world_bounds_radius"] == pytest.approx(radius, abs=1e-12)


def test_parent_transform_applies_to_descendants(write):
    shift = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1]
    root = tile(None, 1e9, children=[tile("child", volume=sphere(0, 5, 0),
                                          transform=[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 7, 1])],
                transform=shift)
    [listed] = tiles3d_traverse_py(write(document(root)), FAR)
    assert listed["world_bounds_center"] == [100.0, 5.0, 7.0]
    assert listed["world_transform"][12:15] == [100.0, 0.0, 7.0]
    assert listed["depth"] == 1


# --- screen-space error -----------------------------------------------------

def two_level(parent_error=100.0, refine=None):
    root = tile("parent", parent_error, children=[tile("child")])
    if refine:
        root["refine"] = refine
    return document(root)


def test_sse_at_5000_m_refines_and_at_10000_m_lists_the_parent(write):
    path = write(two_level())
    [child] = tiles3d_traverse_py(path, (5000.0, 0.0, 0.0))
    assert child["uri"] == "child"
    add = write(two_level(refine="ADD"), "add.json")
    parent = tiles3d_traverse_py(add, (5000.0, 0.0, 0.0))[0]
    assert parent["sse"] == reference_sse(100.0, 5000.0) == pytest.approx(26.0735, abs=1e-4)
    [far] = tiles3d_traverse_py(path, (10000.0, 0.0, 0.0))
    assert far["uri"] == "parent" and far["sse"] == pytest.approx(13.04, abs=1e-2)


def test_camera_at_the_centre_gives_the_largest_float_and_refines(write):
    listed = tiles3d_traverse_py(write(two_level(refine="ADD")), (0.0, 0.0, 0.0))
    assert [t["uri"] for t in listed] == ["parent", "child"]
    assert listed[0]["sse"] == 3.4028234663852886e+38


def test_overflowing_geometric_error_is_an_infinite_error_that_refines(write):
    listed = tiles3d_traverse_py(write(two_level(1e39, refine="ADD")), (10.0, 0.0, 0.0))
    assert [t["uri"] for t in listed] == ["parent", "child"]
    assert listed[0]["sse"] == math.inf


@pytest.mark.parametrize("threshold", [math.inf, math.nan])
def test_threshold_inf_or_nan_lists_the_first_tile_with_content_on_every_path(write, threshold):
    root = tile(None, 1e6, children=[
        tile("a", 1e6, children=[tile("a1")]),
        tile(None, 1e6, children=[tile("b", 1e6, children=[tile("b1")])]),
    ])
    assert uris(write(document(root)), (0.0, 0.0, 0.0), sse_threshold=threshold) == ["a", "b"]


def test_every_listed_sse_matches_a_numpy_recomputation(write):
    rng = random.Random(3)
    known = {}

    def level(depth):
        uri = f"t{len(known)}"
        centre = [rng.uniform(-500, 500) for _ in range(3)]
        known[uri] = (centre, rng.uniform(1, 400))
        children = [level(depth + 1) for _ in range(3)] if depth < 2 else []
        return tile(uri, known[uri][1], sphere(*centre, 10), children, refine="ADD")

    camera = (123.5, -77.25, 300.0)
    listed = tiles3d_traverse_py(write(document(level(0))), camera, sse_threshold=0.0)
    assert len(listed) == 13
    for t in listed:
        centre, error = known[t["uri"]]
        distance = math.sqrt(sum((c - p) * (c - p) for c, p in zip(centre, camera)))
        assert np.float32(t["sse"]).tobytes() == np.float32(reference_sse(error, distance)).tobytes(), t["uri"]


def test_selection_order_follows_refinement(write):
    cases = [
        # REPLACE parent that refines: only its descendants.
        (tile("p", 1e6, children=[tile("c1"), tile("c2")], refine="REPLACE"), ["c1", "c2"]),
        # ADD parent with content: itself first, siblings in document order.
        (tile("p", 1e6, children=[tile("c1"), tile("c2")], refine="ADD"), ["p", "c1", "c2"]),
        # A child without a mode inherits ADD.
        (tile("p", 1e6, children=[tile("c", 1e6, children=[tile("g")])], refine="ADD"), ["p", "c", "g"]),
        # A root without a mode replaces.
        (tile("p", 1e6, children=[tile("c", 1e6, children=[tile("g")])]), ["g"]),
        # An empty root below the threshold still lists its children.
        (tile(None, 0.0, children=[tile("c1"), tile("c2")]), ["c1", "c2"]),
        # A leaf is listed whatever its error.
        (tile("leaf", 1e6), ["leaf"]),
    ]
    for i, (root, expected) in enumerate(cases):
        assert uris(write(document(root), f"s{i}.json"), (0.0, 0.0, 0.0)) == expected, i


@pytest.mark.parametrize("refine, expected", [("REPLACE", []), ("ADD", ["p"])])
def test_max_depth_zero_keeps_only_the_root(write, refine, expected):
    root = tile("p", 1e6, children=[tile("c")], refine=refine)
    assert uris(write(document(root)), (0.0, 0.0, 0.0), max_depth=0) == expected
