"""xy, rowcol, window_from_bounds and the transform builders against
python3-rasterio, which uses the same pixel conventions: on a table of
transforms and points the results must be equal, not close. rasterio runs
in the system Python, which carries it."""
import json
import math
import subprocess

import pytest

import _quarvex as q

RASTERIO_PYTHON = "/usr/bin/python3"
make_info = getattr(q, "_raster_info_for_test", None)

TRANSFORMS = [
    (1, 0, 0, 0, -1, 10),
    (30, 0, 500000, 0, -30, 4600000),
    (0.25, 0, -180, 0, -0.25, 90),
    (2, 0, -10, 0, 2, -10),  # south-up
    (10, 0, 100000, 0, -10, 1000000),
    (0.5, 0.25, 10, 0.125, -0.5, 20),  # rotated
]
PIXELS = [(0, 0), (3, 7), (-2, 5), (120, -40), (1000, 1000)]
# As fractions of a pixel, away from the edges where two inverse formulas
# may round to either side.
OFFSETS = [(0.5, 0.5), (0.3, 0.7), (0.9, 0.1), (-3.6, 2.2), (250.25, -17.75)]
BOUNDS_CELLS = [((1.2, 2.7), (5.5, 9.1)), ((-3.4, -2.2), (4.6, 3.3)), ((0.0, 0.0), (7.0, 3.0))]

ORACLE = r"""
import json, sys
import rasterio.transform as rt
import rasterio.windows as rw
from affine import Affine
cases = json.loads(sys.stdin.read())
out = {"xy": [], "rowcol": [], "window": [], "from_bounds": [], "from_origin": []}
for t, row, col in cases["xy"]:
    x, y = rt.xy(Affine(*t), [row], [col], offset="center")
    out["xy"].append([x[0], y[0]])
for t, x, y in cases["rowcol"]:
    r, c = rt.rowcol(Affine(*t), [x], [y])
    out["rowcol"].append([int(r[0]), int(c[0])])
for t, b in cases["window"]:
    w = rw.from_bounds(*b, transform=Affine(*t))
    out["window"].append([w.col_off, w.row_off, w.width, w.height])
for b, width, height in cases["from_bounds"]:
    out["from_bounds"].append(list(rt.from_bounds(*b, width, height))[:6])
for west, north, xs, ys in cases["from_origin"]:
    out["from_origin"].append(list(rt.from_origin(west, north, xs, ys))[:6])
print(json.dumps(out))
"""


def world(t, col, row):
    a, b, c, d, e, f = t
    return a * col + b * row + c, d * col + e * row + f


@pytest.fixture(scope="module")
def cases():
    table = {"xy": [], "rowcol": [], "window": [], "from_bounds": [], "from_origin": []}
    for t in TRANSFORMS:
        for row, col in PIXELS:
            table["xy"].append([t, row, col])
        for dc, dr in OFFSETS:
            table["rowcol"].append([t, *world(t, 4 + dc, 6 + dr)])
        if t[1] == 0 and t[3] == 0 and t[4] < 0:  # rasterio's windows take north-up grids only
            for (c0, r0), (c1, r1) in BOUNDS_CELLS:
                xs, ys = zip(world(t, c0, r0), world(t, c1, r1))
                table["window"].append([t, [min(xs), min(ys), max(xs), max(ys)]])
    table["from_bounds"] = [[[0, 0, 10, 5], 10, 5], [[500000, 4599000, 530000, 4600000], 1000, 33],
                            [[-180, -90, 180, 90], 1440, 720]]
    table["from_origin"] = [[500000, 4600000, 30, 30], [-180, 90, 0.25, 0.125], [0.1, 0.2, 0.3, 0.7]]
    done = subprocess.run([RASTERIO_PYTHON, "-c", ORACLE], input=json.dumps(table), capture_output=True, text=True)
    assert done.returncode == 0, f"rasterio failed (python3-rasterio): {done.stderr}"
    return table, json.loads(done.stdout)


def test_xy_and_rowcol_equal_rasterio(cases):
    table, oracle = cases
    for (t, row, col), expected in zip(table["xy"], oracle["xy"]):
        assert list(q.xy(t, row, col)) == expected, (t, row, col)
    for (t, x, y), expected in zip(table["rowcol"], oracle["rowcol"]):
        assert list(q.rowcol(t, x, y)) == expected, (t, x, y)


@pytest.mark.skipif(make_info is None, reason="a release module has no test hooks")
def test_windows_equal_rasterios_snapped_outwards(cases):
    # rasterio keeps the fractional window; snapped outwards to whole pixels
    # (its last digits, which its own inverse rounds, cleared first) it
    # must be this engine's window.
    table, oracle = cases
    assert table["window"]
    for (t, b), (col_off, row_off, width, height) in zip(table["window"], oracle["window"]):
        raster = make_info("grid.tif", 100, 100, 1, {"transform": tuple(t)})
        out = q.window_from_bounds(raster, tuple(b), boundless=True)
        col0, row0 = math.floor(round(col_off, 9)), math.floor(round(row_off, 9))
        col1, row1 = math.ceil(round(col_off + width, 9)), math.ceil(round(row_off + height, 9))
        assert out["window"] == (col0, row0, col1 - col0, row1 - row0), (t, b)
        assert out["output_transform"] == q.window_transform(raster, (col0, row0, 0, 0))


def test_transform_builders_equal_rasterio(cases):
    table, oracle = cases
    for (b, width, height), expected in zip(table["from_bounds"], oracle["from_bounds"]):
        assert list(q.transform_from_bounds(tuple(b), width, height)) == expected
    for args, expected in zip(table["from_origin"], oracle["from_origin"]):
        assert list(q.transform_from_origin(*args)) == expected
