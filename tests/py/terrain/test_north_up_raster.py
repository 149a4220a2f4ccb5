"""A north-up raster (rows north to south, as read_raster returns a GeoTIFF)
drawn as a terrain with its overlay reads as the map: marks placed in the
north-west, north-east and south-west of the raster land there on the
terrain, seen from the south with north at the top of the image and east to
the right. Each corner has a height mark (cells below the no-data height,
which leave a hole) and an overlay mark of its own colour, next to it."""

import numpy as np
import pytest
from PIL import Image

import _quarvex
import quarvex as qv
from quarvex.raster_terrain import terrain_inputs_from_raster

import terrain_view
from helpers import keep_picture
from terrain_ground_model import ground_uv, srgb_to_linear

SIZE = (160, 120)
N = 16
# Each corner's marks in the raster's own (north-up) rows and columns: the
# hole in the corner's outer 3 x 3 cells, the colour in the 3 x 3 cells next
# to it towards the middle.
CORNERS = {
    "north-west": {"rows": (0, 3), "cols": (0, 3), "mark_rows": (4, 7), "mark_cols": (4, 7), "rgb": (230, 30, 30)},
    "north-east": {"rows": (0, 3), "cols": (13, 16), "mark_rows": (4, 7), "mark_cols": (9, 12), "rgb": (30, 200, 40)},
    "south-west": {"rows": (13, 16), "cols": (0, 3), "mark_rows": (9, 12), "mark_cols": (4, 7), "rgb": (40, 60, 230)},
}
# The south-east corner has no marks: what would be its hole and its colour.
SOUTH_EAST = {"rows": (13, 16), "cols": (13, 16), "mark_rows": (9, 12), "mark_cols": (9, 12)}
NORTH_UP = qv.transform_from_origin(500000.0, 4200000.0, 30.0, 30.0)   # row step -30: north-up


def north_up_raster():
    heights = np.zeros((N, N), np.float32)
    rgba = np.zeros((N, N, 4), np.uint8)
    for corner in CORNERS.values():
        heights[slice(*corner["rows"]), slice(*corner["cols"])] = -1.0
        rgba[slice(*corner["mark_rows"]), slice(*corner["mark_cols"])] = (*corner["rgb"], 255)
    return heights, rgba


def view(overlays):
    settings = terrain_view.oblique_view(SIZE, terrain_span=1.0, relief=0.1, shadows=False, sky=False,
                                         cam_theta_deg=20.0, distance=1.6)
    settings.cam_phi_deg = -90.0   # south of the middle, looking north
    settings.overlays = list(overlays)
    settings.nodata_height_below = -0.5
    return settings


def region(uv, rows, cols, margin=0.035):
    """Pixels whose ground point lies well inside the north-up cells
    rows x cols: raster row r spans v from 1 - (r + 1) / N to 1 - r / N."""
    u, v = uv[..., 0], uv[..., 1]
    u0, u1 = cols[0] / N + margin, cols[1] / N - margin
    v0, v1 = 1.0 - rows[1] / N + margin, 1.0 - rows[0] / N - margin
    return (u > u0) & (u < u1) & (v > v0) & (v < v1)


def by_helper(heights, rgba):
    terrain, spacing, layers = terrain_inputs_from_raster(heights, NORTH_UP, overlays=[rgba])
    assert spacing == (30.0, 30.0)
    return terrain, layers


def by_hand(heights, rgba):
    # What the helper's documentation says the terrain takes: rows south to
    # north for the heights and the overlay alike.
    return (terrain_view.as_heightmap(heights[::-1]),
            [_quarvex.OverlayLayer.from_raster_rgba(np.ascontiguousarray(rgba[::-1]))])


@pytest.mark.parametrize("make_inputs", [by_helper, by_hand], ids=["terrain_inputs_from_raster", "from_raster_rgba"])
def test_corner_marks_of_a_north_up_raster_land_in_their_corners(renderer, flat_scene_inputs, make_inputs):
    materials, environment, _ = flat_scene_inputs
    terrain, layers = make_inputs(*north_up_raster())
    settings = view(layers)
    beauty, aovs = renderer.render_with_aov(materials, environment, qv.TerrainRenderParams(settings), terrain)
    albedo = np.asarray(aovs.albedo(), float)
    keep_picture(beauty, f"north_up_{make_inputs.__name__}_beauty.png")
    keep_picture(Image.fromarray((np.clip(albedo, 0, 1) ** (1 / 2.2) * 255 + 0.5).astype(np.uint8)),
                 f"north_up_{make_inputs.__name__}_albedo.png")
    uv = ground_uv(settings)
    for name, corner in CORNERS.items():
        hole = region(uv, corner["rows"], corner["cols"])
        mark = region(uv, corner["mark_rows"], corner["mark_cols"])
        assert hole.sum() > 15 and mark.sum() > 15, (name, hole.sum(), mark.sum())
        assert np.all(albedo[hole] == 0.0), f"the {name} height mark is not a hole"
        np.testing.assert_allclose(albedo[mark], np.broadcast_to(srgb_to_linear(corner["rgb"]), albedo[mark].shape),
                                   atol=0.03, err_msg=f"the {name} overlay mark")
    # The unmarked corner shows the plain ground: no hole, no colour mark.
    plain = region(uv, SOUTH_EAST["rows"], SOUTH_EAST["cols"]) | region(uv, SOUTH_EAST["mark_rows"],
                                                                       SOUTH_EAST["mark_cols"])
    assert plain.sum() > 30
    ground = albedo[plain]
    assert np.all(ground.max(axis=1) > 0.05)
    assert np.abs(ground - ground.mean(axis=0)).max() < 0.02


@pytest.mark.parametrize("transform, message", [
    ((30.0, 0.5, 0.0, 0.0, -30.0, 0.0), "rotated or sheared"),
    ((0.0, 0.0, 0.0, 0.0, -30.0, 0.0), "finite and non-zero"),
    ((30.0, 0.0, 0.0), "six numbers"),
])
def test_a_grid_without_north_up_rows_is_refused(transform, message):
    with pytest.raises(ValueError, match=message):
        terrain_inputs_from_raster(np.zeros((4, 4), np.float32), transform)


def test_a_south_up_raster_keeps_its_rows():
    heights = np.arange(12, dtype=np.float64).reshape(3, 4)
    terrain, spacing, layers = terrain_inputs_from_raster(heights, (2.0, 0.0, 0.0, 0.0, 0.5, 0.0))
    np.testing.assert_array_equal(terrain, heights.astype(np.float32))
    assert terrain.dtype == np.float32 and spacing == (2.0, 0.5) and layers == []
    flipped, _, _ = terrain_inputs_from_raster(heights, NORTH_UP)
    np.testing.assert_array_equal(flipped, heights[::-1].astype(np.float32))


@pytest.mark.parametrize("a, e, rows, cols", [
    (2.0, 0.5, 1, 1),     # south-up, west to east: as stored
    (2.0, -0.5, -1, 1),   # north-up: rows reversed
    (-2.0, 0.5, 1, -1),   # columns east to west: columns reversed
    (-2.0, -0.5, -1, -1),
])
def test_the_rows_and_columns_come_out_south_to_north_and_west_to_east(a, e, rows, cols):
    heights = np.arange(12, dtype=np.float32).reshape(3, 4)
    rgba = np.zeros((3, 4, 4), np.uint8)
    terrain, spacing, layers = terrain_inputs_from_raster(heights, (a, 0.0, 0.0, 0.0, e, 0.0), overlays=[rgba])
    np.testing.assert_array_equal(terrain, heights[::rows, ::cols])
    assert terrain.flags.c_contiguous and spacing == (2.0, 0.5) and len(layers) == 1


def world_order(grid, transform, shape):
    """`grid` (rows, columns, ...) over the extent of a raster of `shape`
    with `transform`, its cells put in the terrain's order by where they lie:
    northings rising with the row, eastings with the column."""
    a, _, c, _, e, f = transform
    rows, cols = grid.shape[:2]
    northing = f + e * shape[0] * (np.arange(rows) + 0.5) / rows
    easting = c + a * shape[1] * (np.arange(cols) + 0.5) / cols
    return grid[np.argsort(northing)][:, np.argsort(easting)]


@pytest.mark.parametrize("transform", [
    NORTH_UP,
    (30.0, 0.0, 500000.0, 0.0, 30.0, 4200000.0),      # south-up
    (-30.0, 0.0, 500000.0, 0.0, -30.0, 4200000.0),    # north-up, columns east to west
    (-30.0, 0.0, 500000.0, 0.0, 30.0, 4200000.0),     # south-up, columns east to west
], ids=["north_up", "south_up", "north_up_east_to_west", "south_up_east_to_west"])
@pytest.mark.parametrize("shape, overlay_shape", [((1, 1), (1, 1)), ((3, 5), (3, 5)), ((3, 5), (6, 10)),
                                                  ((4, 2), (2, 1))], ids=["1x1", "3x5", "finer_overlay",
                                                                          "coarser_overlay"])
def test_heights_and_overlays_run_south_to_north_and_west_to_east(transform, shape, overlay_shape):
    heights = np.arange(shape[0] * shape[1], dtype=np.float64).reshape(shape)
    rng = np.random.default_rng(7)
    rgba = rng.integers(0, 256, (*overlay_shape, 4), dtype=np.uint8)
    terrain, spacing, layers = terrain_inputs_from_raster(heights, transform, overlays=[(rgba, 0.5)])
    np.testing.assert_array_equal(terrain, world_order(heights, transform, shape).astype(np.float32))
    assert terrain.dtype == np.float32 and terrain.flags.c_contiguous and spacing == (30.0, 30.0)
    expected = _quarvex.OverlayLayer.from_raster_rgba(np.ascontiguousarray(world_order(rgba, transform, shape)),
                                                      strength=0.5)
    assert len(layers) == 1 and layers[0]._cache_identity() == expected._cache_identity()


@pytest.mark.parametrize("transform", [NORTH_UP, (-30.0, 0.0, 0.0, 0.0, 30.0, 0.0)], ids=["north_up", "east_to_west"])
@pytest.mark.parametrize("overlay", [np.zeros(4, np.uint8), np.uint8(7), np.zeros((2, 2), np.uint8)],
                         ids=["1d", "0d", "2d"])
def test_an_overlay_that_is_no_rgba_raster_is_refused_as_such(transform, overlay):
    with pytest.raises(TypeError, match="must be a 3-dimensional numpy.ndarray of uint8"):
        terrain_inputs_from_raster(np.zeros((2, 2), np.float32), transform, overlays=[overlay])
