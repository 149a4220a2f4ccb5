"""slippy_tile_index: the web map tiles covering a rectangle at one zoom,
their order, the antimeridian split, the Web Mercator latitude clamp (warning
and degradation record), bounds given in EPSG:3857, and the refusals."""
import math

import pytest

import quarvex as qv
from quarvex import _quarvex

R = 6378137.0
EDGE = math.degrees(math.atan(math.sinh(math.pi)))  # the tile grid's north edge
CLAMP_WARNING = {"code": "invalid_bounds", "message": "latitude was clamped to the Web Mercator valid range",
                 "field": "bounds"}
ZOOM = "InvalidArgument: invalid_argument: zoom must be an integer in 0..24"
UNORDERED = "InvalidBounds: invalid_bounds: bounds must be ordered as (left, bottom, right, top)"


def names(index):
    return [(t["z"], t["x"], t["y"]) for t in index["tiles"]]


def clamp_records():
    return [d for d in _quarvex.native_degradations()
            if (d["kind"], d["name"]) == ("input_clamped", "web_mercator_latitude")]


def test_the_world_at_zoom_zero_is_one_tile_with_its_latitudes_clamped():
    _quarvex.clear_native_degradations()
    index = qv.slippy_tile_index((-180, -90, 180, 90), 0)
    assert list(index) == ["zoom", "crs", "bounds_wgs84", "antimeridian_split", "tile_count", "tiles", "warnings"]
    assert (index["zoom"], index["crs"], index["antimeridian_split"], index["tile_count"]) == (0, "EPSG:4326", False, 1)
    assert index["bounds_wgs84"] == (-180.0, -85.05112878, 180.0, 85.05112878)
    assert index["warnings"] == [CLAMP_WARNING]
    assert [d["consequence"] for d in clamp_records()] == [
        "latitude bounds were clamped to the Web Mercator valid range"]
    (tile,) = index["tiles"]
    assert list(tile) == ["z", "x", "y", "bounds_wgs84", "bounds_web_mercator"]
    assert (tile["z"], tile["x"], tile["y"]) == (0, 0, 0)
    assert tile["bounds_wgs84"] == pytest.approx((-180, -85.0511287798066, 180, 85.0511287798066), abs=1e-12)
    half = math.pi * R
    assert tile["bounds_web_mercator"] == pytest.approx((-half, -half, half, half), rel=1e-14)


@pytest.mark.parametrize("bounds, zoom, tiles, split", [
    ((-180, -90, 180, 90), 1, [(1, 0, 0), (1, 0, 1), (1, 1, 0), (1, 1, 1)], False),
    # across the antimeridian: the western piece's columns come first
    ((170, -10, -170, 10), 2, [(2, 0, 1), (2, 0, 2), (2, 3, 1), (2, 3, 2)], True),
    # at zoom 0 both pieces fall in the one tile, listed once
    ((170, -10, -170, 10), 0, [(0, 0, 0)], True),
    # an east edge on a column boundary takes in the column east of it, a
    # south edge on a row boundary the row south of it
    ((-10, 0, 0, 20), 1, [(1, 0, 0), (1, 0, 1), (1, 1, 0), (1, 1, 1)], False),
    # longitudes beyond the grid are clamped to its outer columns, not wrapped
    ((-400, 10, -170, 20), 2, [(2, 0, 1)], False),
    ((13.4, 52.5, 13.40005, 52.50005), 24, None, False),
])
def test_the_cover_lists_each_tile_once_by_column_then_row(bounds, zoom, tiles, split):
    index = qv.slippy_tile_index(bounds, zoom)
    assert index["antimeridian_split"] is split
    assert index["tile_count"] == len(index["tiles"])
    if tiles is not None:
        assert names(index) == tiles
    else:  # zoom 24: a small box, many tiles, none twice, sorted
        assert names(index) == sorted(set(names(index)))
    assert index["warnings"] == ([CLAMP_WARNING] if bounds[1] < -85.05112878 else [])


def test_a_rectangle_inside_the_grid_keeps_its_bounds_and_its_tiles_tile_it():
    index = qv.slippy_tile_index((10, 50, 11, 51), 10)
    assert (index["crs"], index["warnings"], index["antimeridian_split"]) == ("EPSG:4326", [], False)
    assert index["bounds_wgs84"] == (10.0, 50.0, 11.0, 51.0)
    for tile in index["tiles"]:
        west, south, east, north = tile["bounds_wgs84"]
        assert east - west == pytest.approx(360 / 1024)
        assert west < 11 and east > 10 and south < 51 and north > 50
        # metres of the same edges on the sphere
        x0, y0, x1, y1 = tile["bounds_web_mercator"]
        assert (x0, x1) == pytest.approx((math.radians(west) * R, math.radians(east) * R))
        assert y1 == pytest.approx(R * math.log(math.tan(math.pi / 4 + math.radians(north) / 2)))
    # the tiles' union holds the rectangle
    assert min(t["bounds_wgs84"][0] for t in index["tiles"]) <= 10
    assert max(t["bounds_wgs84"][2] for t in index["tiles"]) >= 11
    assert min(t["bounds_wgs84"][1] for t in index["tiles"]) <= 50
    assert max(t["bounds_wgs84"][3] for t in index["tiles"]) >= 51


def test_web_mercator_bounds_are_covered_through_their_corners_in_degrees():
    index = qv.slippy_tile_index((-2e6, -1e6, 2e6, 1e6), 2, "EPSG:3857")
    lon = math.degrees(2e6 / R)
    lat = math.degrees(math.atan(math.sinh(1e6 / R)))
    assert index["crs"] == "EPSG:3857"
    assert index["bounds_wgs84"] == pytest.approx((-lon, -lat, lon, lat), abs=1e-9)
    assert names(index) == [(2, 1, 1), (2, 1, 2), (2, 2, 1), (2, 2, 2)]


@pytest.mark.parametrize("bounds, zoom, crs, error, message", [
    ((0, 0, 1, 1), 25, "EPSG:4326", ValueError, ZOOM),
    ((0, 0, 1, 1), -1, "EPSG:4326", ValueError, ZOOM),
    ((0, 0, 1, 1), 2**70, "EPSG:4326", ValueError, ZOOM),
    ((500000, 0, 600000, 100000), 3, "EPSG:32633", RuntimeError,
     "BackendUnavailable: backend_unavailable: proj feature required to transform tile bounds CRS"),
    ((5, 0, 5, 1), 3, "EPSG:4326", ValueError,
     "InvalidBounds: invalid_bounds: longitude interval must have non-zero width"),
    ((0, 86, 10, 88), 3, "EPSG:4326", ValueError, UNORDERED),
    ((170, 86, -170, 88), 3, "EPSG:4326", ValueError, UNORDERED),
    # a wrapped interval in degrees passes the bounds check; its latitudes do not
    ((10, 5, -10, 1), 3, "EPSG:4326", ValueError,
     "InvalidBounds: invalid_bounds: latitude must be finite and within [-90, 90]"),
    ((0, -95, 10, 10), 3, "EPSG:4326", ValueError,
     "InvalidBounds: invalid_bounds: latitude must be finite and within [-90, 90]"),
    ((2e6, -1e6, -2e6, 1e6), 3, "EPSG:3857", ValueError,
     "InvalidBounds: bounds order must be (left, bottom, right, top)"),
    ((0, math.nan, 1, 1), 3, "EPSG:4326", ValueError, "InvalidBounds: bounds values must be finite"),
    # a caller's zoom sets the tile count: a cover too large to list is refused
    ((-180, -85, 180, 85), 11, "EPSG:4326", ValueError,
     "InvalidArgument: invalid_argument: tile cover would hold more than 1048576 tiles"),
])
def test_refusals(bounds, zoom, crs, error, message):
    with pytest.raises(error) as raised:
        qv.slippy_tile_index(bounds, zoom, crs)
    assert str(raised.value) == message


def test_a_rectangle_north_of_the_limit_is_recorded_as_clamped_before_it_fails():
    _quarvex.clear_native_degradations()
    with pytest.raises(ValueError, match="bounds must be ordered"):
        qv.slippy_tile_index((0, 86, 10, 88), 1)
    assert len(clamp_records()) == 1


@pytest.mark.parametrize("call, name", [
    (lambda: qv.slippy_tile_index([0, 0, 1, 1], 1), "bounds"),
    (lambda: qv.slippy_tile_index((0, 0, 1), 1), "bounds"),
    (lambda: qv.slippy_tile_index((0, 0, 1, 1), "1"), "zoom"),
    (lambda: qv.slippy_tile_index((0, 0, 1, 1), 1.0), "zoom"),
    (lambda: qv.slippy_tile_index((0, 0, 1, 1), 1, 4326), "crs"),
])
def test_argument_conversion_errors_name_the_argument(call, name):
    with pytest.raises(TypeError, match=name):
        call()
