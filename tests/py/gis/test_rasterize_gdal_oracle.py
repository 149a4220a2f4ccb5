"""rasterize_vectors against GDAL's rasteriser (python3-gdal, an independent
implementation), with and without ALL_TOUCHED, on shapes whose boundaries
avoid cell centres and cell edges, so that no tie-breaking rule is asked."""
import json
import math
import pathlib
import random

import numpy as np
import pytest

from _quarvex import rasterize_vectors
from helpers import SHAPELY_PYTHON, keep_picture
from timeouts import scaled_timeout

ORACLE = pathlib.Path(__file__).with_name("gdal_rasterize_oracle.py")
SIZE = 64
NORTH_UP = (0.25, 0.0, 0.0, 0.0, -0.25, 16.0)
_S = math.sqrt(0.5) * 0.25
ROTATED = (_S, -_S, 8.0, _S, _S, 2.0)  # 45° turn of quarter-unit cells


def star(cx, cy, radius, points, rng):
    """A closed ring around (cx, cy) with jittered radii and angles."""
    ring = []
    for i in range(points):
        angle = 2 * math.pi * (i + rng.uniform(-0.3, 0.3)) / points
        r = radius * rng.uniform(0.35, 1.0)
        ring.append([cx + r * math.cos(angle) + 0.0137, cy + r * math.sin(angle) - 0.0091])
    return ring + [ring[0]]


def shapes():
    rng = random.Random(20261230)
    out = {}
    out["stars"] = [{"type": "Polygon", "coordinates": [star(5.3, 10.7, 4.1, 11, rng)]},
                    {"type": "Polygon", "coordinates": [star(11.2, 4.9, 3.3, 7, rng)]}]
    outer = star(8.1, 8.2, 7.3, 17, rng)
    out["holed"] = [{"type": "Polygon", "coordinates": [outer, star(8.1, 8.2, 1.9, 6, rng)[::-1]]}]
    out["slivers"] = [{"type": "Polygon", "coordinates": [[[1.03, 1.07], [14.91, 13.37], [14.97, 13.49],
                                                           [1.01, 1.19], [1.03, 1.07]]]},
                      {"type": "Polygon", "coordinates": [[[2.06, 14.3], [2.17, 14.3], [2.11, 14.41],
                                                           [2.06, 14.3]]]}]
    out["multi"] = [{"type": "MultiPolygon", "coordinates": [[star(4.4, 4.6, 3.2, 9, rng)],
                                                             [star(12.3, 11.6, 3.7, 13, rng)]]}]
    return out


SHAPES = shapes()
CASES = [(name, transform, touched) for name in sorted(SHAPES) for transform in ("north_up", "rotated")
         for touched in (False, True)]


def gdal_order(k):
    a, b, c, d, e, f = k
    return [c, a, b, f, d, e]


@pytest.fixture(scope="module")
def gdal_grids():
    import subprocess
    request = {"cases": [{"width": SIZE, "height": SIZE, "all_touched": touched,
                          "geotransform": gdal_order(NORTH_UP if transform == "north_up" else ROTATED),
                          "geometries": SHAPES[name]} for name, transform, touched in CASES]}
    run = subprocess.run([SHAPELY_PYTHON, str(ORACLE)], input=json.dumps(request), capture_output=True, text=True,
                         timeout=scaled_timeout(120), check=False)
    if run.returncode != 0 and "No module named 'osgeo'" in run.stderr:
        pytest.skip("python3-gdal is not installed")
    assert run.returncode == 0, run.stderr
    return [np.array(grid, np.uint8) for grid in json.loads(run.stdout)]


def picture(burned, expected):
    from PIL import Image
    rgb = np.full((SIZE, SIZE, 3), 255, np.uint8)
    rgb[(burned == 1) & (expected == 1)] = (90, 90, 90)
    rgb[(burned == 1) & (expected == 0)] = (220, 30, 30)
    rgb[(burned == 0) & (expected == 1)] = (30, 30, 220)
    return Image.fromarray(rgb).resize((SIZE * 4, SIZE * 4), Image.NEAREST)


@pytest.mark.parametrize("index", range(len(CASES)), ids=["-".join(map(str, case[:2])) + ("-touched" if case[2]
                                                                                          else "-centre")
                                                          for case in CASES])
def test_same_cells_as_gdal(gdal_grids, index):
    name, transform, touched = CASES[index]
    features = [{"type": "Feature", "properties": {}, "geometry": g} for g in SHAPES[name]]
    source = {"type": "FeatureCollection", "features": features,
              "crs": {"type": "name", "properties": {"name": "EPSG:3857"}}}
    target = {"width": SIZE, "height": SIZE, "transform": NORTH_UP if transform == "north_up" else ROTATED,
              "crs_authority": {"name": "EPSG", "code": "3857"}}
    burned = rasterize_vectors(source, target, all_touched=touched)["array"]
    expected = gdal_grids[index]
    keep_picture(picture(burned, expected), f"rasterize_gdal_{name}_{transform}_{touched}.png")
    differing = [(int(r), int(c)) for r, c in zip(*np.nonzero(burned != expected))]
    assert not differing, f"{len(differing)} cells differ from GDAL (row, col): {differing[:20]}"
    assert expected.sum() > 10


# Grids whose rows straddle the 64-cell words the burn keeps its flags in
# (widths 1, 63, 65, 129...), a single cell, and shapes that run off the
# right and bottom edges, with up to a thousand vertices and with holes,
# under a north-up transform and a mirrored one (x falling along a row);
# each feature burns its own value, so an overwrite in the wrong order or a
# run filled one cell too far shows. Random, from a fixed seed.
def north_up_grid(width, height):
    return (1.0, 0.0, 0.0, 0.0, -1.0, float(height))


def mirrored_grid(width, height):
    return (-1.0, 0.0, float(width), 0.0, -1.0, float(height))


def holed_star(cx, cy, radius, points, holes, rng):
    """A star of `points` vertices with 0, 1 or 3 holes well inside it: a
    vertex lies at least 0.35 radius out, and with 12 or more vertices no
    edge comes nearer than 0.32 radius to the centre."""
    rings = [star(cx, cy, radius, points, rng)]
    if holes == 1:
        rings.append(star(cx, cy, 0.25 * radius, 7, rng)[::-1])
    elif holes == 3:
        for k in range(3):
            angle = 2 * math.pi * k / 3
            rings.append(star(cx + 0.18 * radius * math.cos(angle), cy + 0.18 * radius * math.sin(angle),
                              0.08 * radius, 5, rng)[::-1])
    return {"type": "Polygon", "coordinates": rings}


def edge_grid_cases():
    rng = random.Random(20270101)
    cases = []
    cover = {"type": "Polygon", "coordinates": [[[-2.3, -1.7], [200.6, -1.7], [200.6, 40.2], [-2.3, 40.2],
                                                 [-2.3, -1.7]]]}
    # The whole grid and past it, and the grid less a notch, on widths round
    # a word.
    for width in (1, 63, 64, 65, 130):
        notch = {"type": "Polygon", "coordinates": [[[width - 0.61, -0.4], [width + 3.2, -0.4], [width + 3.2, 2.3],
                                                     [width - 0.61, 2.3], [width - 0.61, -0.4]]]}
        cases.append((f"cover-{width}x3", width, 3, north_up_grid, [cover, notch], [5, 9], False))
    cases.append(("one-cell-centre", 1, 1, north_up_grid, [holed_star(0.5, 0.5, 0.9, 9, 0, rng)], [7], False))
    cases.append(("one-cell-mirrored", 1, 1, mirrored_grid, [holed_star(0.5, 0.5, 0.9, 9, 0, rng)], [7], False))
    # Centre outside, so only all_touched burns it.
    cases.append(("one-cell-corner", 1, 1, north_up_grid,
                  [{"type": "Polygon", "coordinates": [[[0.83, 0.81], [1.6, 0.87], [0.91, 1.7], [0.83, 0.81]]]}],
                  [3], True))
    for i in range(24):
        width = rng.choice([1, 2, 31, 63, 65, 67, 127, 129, 191])
        height = rng.choice([1, 3, 17, 33])
        grid = rng.choice([north_up_grid, mirrored_grid])
        geometries = []
        for _ in range(rng.randint(1, 4)):
            points = rng.choice([3, 12, 40, 257, 1000])
            holes = rng.choice([0, 1, 3]) if points >= 12 else 0
            radius = rng.uniform(0.4, 0.7) * max(width, height)
            # Centres anywhere in the grid, or by its right and bottom edges.
            if rng.random() < 0.4:
                cx, cy = width - rng.uniform(0.0, 0.3) * radius, rng.uniform(0.0, 0.3) * radius
            else:
                cx, cy = rng.uniform(0.0, width), rng.uniform(0.0, height)
            geometries.append(holed_star(cx, cy, radius, points, holes, rng))
        values = [rng.randint(1, 60) for _ in geometries]
        # A small grid may fall between the stars' points.
        cases.append((f"random-{i}-{width}x{height}-{grid.__name__.split('_')[0]}", width, height, grid, geometries,
                      values, True))
    return cases


# GDAL's all_touched with MERGE_ALG=ADD burns some cells twice (a polygon's
# edge cells once for the edge and once for the interior), so it is no
# reference there; adding is compared under the centre rule.
EDGE_CASES = [(case, touched, merge) for case in edge_grid_cases() for touched in (False, True)
              for merge in ("replace", "add") if not (touched and merge == "add")]


@pytest.fixture(scope="module")
def gdal_edge_grids():
    import subprocess
    request = {"cases": [{"width": width, "height": height, "all_touched": touched, "merge_add": merge == "add",
                          "geotransform": gdal_order(grid(width, height)), "geometries": geometries,
                          "values": values}
                         for (_, width, height, grid, geometries, values, _), touched, merge in EDGE_CASES]}
    run = subprocess.run([SHAPELY_PYTHON, str(ORACLE)], input=json.dumps(request), capture_output=True, text=True,
                         timeout=scaled_timeout(120), check=False)
    if run.returncode != 0 and "No module named 'osgeo'" in run.stderr:
        pytest.skip("python3-gdal is not installed")
    assert run.returncode == 0, run.stderr
    return [np.array(grid, np.uint8) for grid in json.loads(run.stdout)]


@pytest.mark.parametrize("index", range(len(EDGE_CASES)),
                         ids=[f"{case[0]}-{'touched' if touched else 'centre'}-{merge}"
                              for case, touched, merge in EDGE_CASES])
def test_edge_grids_burn_as_gdal(gdal_edge_grids, index):
    (name, width, height, grid, geometries, values, centre_misses), touched, merge = EDGE_CASES[index]
    features = [{"type": "Feature", "properties": {"v": v}, "geometry": g} for g, v in zip(geometries, values)]
    source = {"type": "FeatureCollection", "features": features,
              "crs": {"type": "name", "properties": {"name": "EPSG:3857"}}}
    target = {"width": width, "height": height, "transform": grid(width, height),
              "crs_authority": {"name": "EPSG", "code": "3857"}}
    out = rasterize_vectors(source, target, attribute="v", all_touched=touched, merge_alg=merge)
    burned, expected = np.asarray(out["array"]), gdal_edge_grids[index]
    differing = [(int(r), int(c)) for r, c in zip(*np.nonzero(burned != expected))]
    assert not differing, f"{len(differing)} cells differ from GDAL (row, col): {differing[:20]}"
    # Every value is positive: the cells burnt are those GDAL left non-zero.
    assert out["burned_pixels"] == np.count_nonzero(expected)
    assert np.count_nonzero(expected) > 0 or (centre_misses and not touched)


def test_edge_grids_are_mostly_burnt(gdal_edge_grids):
    # The random cases would show nothing if their stars missed the grids.
    burnt = [np.count_nonzero(grid) > 0 for grid in gdal_edge_grids]
    assert sum(burnt) >= 0.9 * len(burnt)
    assert sum(int(np.count_nonzero(grid)) for grid in gdal_edge_grids) > 10000
