"""TerrainSpike's tiling surface: the quadtree and cache it enables, the
tiles a camera sees, and the level-of-detail methods (their arithmetic is
tested natively)."""
import math

import pytest

import _quarvex as q

CAMERA_ARGS = ((500.0, 100.0, 500.0), (0.0, -1.0, 0.0))


@pytest.fixture
def spike():
    return q.TerrainSpike(8, 8, 2)


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.load_tile(0, 0, 0),
        lambda s: s.get_cache_stats(),
        lambda s: s.get_visible_tiles(*CAMERA_ARGS),
        lambda s: s.stream_visible_tiles(*CAMERA_ARGS),
        lambda s: s.select_lod_for_tile(0, 0, 0, (0, 0, 1), (0, 0, 0), (0, 1, 0)),
        lambda s: s.calculate_screen_space_error(0, 0, 0, (0, 0, 1), (0, 0, 0), (0, 1, 0)),
    ],
)
def test_tiling_methods_need_tiling_enabled(spike, call):
    with pytest.raises(RuntimeError) as caught:
        call(spike)
    assert str(caught.value) == "Tiling system not enabled. Call enable_tiling() first."


def test_arguments_are_read_before_the_tiling_is_looked_for(spike):
    with pytest.raises(ValueError, match="camera_pos"):
        spike.get_visible_tiles((1, 2), (0, -1, 0))
    with pytest.raises((TypeError, OverflowError, ValueError), match="lod"):
        spike.load_tile(-1, 0, 0)


def test_a_fresh_tile_adds_one_tile_and_20480_bytes_and_a_cached_one_nothing(spike):
    spike.enable_tiling(0, 0, 1000, 1000)
    assert spike.get_cache_stats() == {"capacity": 4, "current_size": 0, "memory_usage_bytes": 0}
    assert list(spike.get_cache_stats()) == ["capacity", "current_size", "memory_usage_bytes"]
    spike.load_tile(1, 0, 1)
    spike.load_tile(1, 0, 1)
    assert spike.get_cache_stats() == {"capacity": 4, "current_size": 1, "memory_usage_bytes": 20480}
    spike.load_tile(2, 3, 3)
    assert spike.get_cache_stats()["memory_usage_bytes"] == 2 * 20480


def test_the_cache_evicts_past_capacity_and_a_zero_capacity_keeps_the_newest(spike):
    spike.enable_tiling(0, 0, 1000, 1000, cache_capacity=2)
    for x in range(4):
        spike.load_tile(2, x, 0)
    assert spike.get_cache_stats()["current_size"] == 2
    spike.set_height_tiled(0, 0, 1000, 1000, 0)
    spike.load_tile(1, 1, 1)
    spike.load_tile(1, 0, 1)
    assert spike.get_cache_stats() == {"capacity": 0, "current_size": 1, "memory_usage_bytes": 20480}


def test_a_tile_outside_the_quadtree_fails_to_load(spike):
    spike.enable_tiling(0, 0, 1000, 1000)
    with pytest.raises(RuntimeError, match=r"^Failed to load tile: "):
        spike.load_tile(1, 2, 0)
    assert spike.get_cache_stats()["current_size"] == 0


def test_visible_tiles_refine_near_the_camera_in_depth_first_order(spike):
    spike.enable_tiling(0, 0, 1000, 1000, max_lod=2)
    # Over the root's centre every tile is near: all 16 level-2 tiles, each
    # parent's four children together.
    tiles = spike.get_visible_tiles(*CAMERA_ARGS)
    assert len(tiles) == 16 and all(t[0] == 2 for t in tiles)
    assert tiles[:4] == [(2, 0, 0), (2, 1, 0), (2, 0, 1), (2, 1, 1)]
    assert tiles[4] == (2, 2, 0)
    # Only the horizontal position and far decide.
    for changed in [
        dict(camera_pos=(500.0, 9000.0, 500.0), camera_dir=(0.0, -1.0, 0.0)),
        dict(camera_pos=(500.0, 100.0, 500.0), camera_dir=(1.0, 0.0, 0.0), fov_deg=10.0, aspect=3.0, near=5.0),
    ]:
        assert spike.get_visible_tiles(**changed) == tiles


@pytest.mark.parametrize(
    "camera_x, far, max_lod, expected",
    [
        # Beyond half the root's diagonal plus far from its centre: nothing.
        (500.0 + 500.0 * math.sqrt(2) + 1000.0 + 1.0, 1000.0, 4, []),
        (500.0, 1000.0, 0, [(0, 0, 0)]),
        # Far away the root is small enough to stop at once.
        (500.0 + 20000.0, 1e9, 4, [(0, 0, 0)]),
    ],
)
def test_visible_tiles_edge_cases(spike, camera_x, far, max_lod, expected):
    spike.enable_tiling(0, 0, 1000, 1000, max_lod=max_lod)
    assert spike.get_visible_tiles((camera_x, 10.0, 500.0), (0.0, -1.0, 0.0), far=far) == expected


def test_streaming_loads_the_visible_tiles_into_the_cache(spike):
    spike.enable_tiling(0, 0, 1000, 1000, cache_capacity=64, max_lod=2)
    tiles = spike.stream_visible_tiles(*CAMERA_ARGS)
    assert tiles == spike.get_visible_tiles(*CAMERA_ARGS)
    assert spike.get_cache_stats()["current_size"] == len(tiles) == 16
    assert spike.get_cache_stats()["memory_usage_bytes"] == 16 * 20480


def tile_bounds(origin, tile):
    lod, x, y = tile
    size = 1000.0 / 2**lod
    return (origin[0] + x * size, origin[1] + y * size, origin[0] + (x + 1) * size, origin[1] + (y + 1) * size)


# Base tile (4, 8, 8) of a root whose lower corner is (-200, 300): its centre,
# where the camera looks, is (331.25, 831.25). Farther cameras get coarser
# levels, and every answer is the tile of its level that holds that point.
@pytest.mark.parametrize(
    "distance, max_lod, expected",
    [
        (0.05, 10, (10, 544, 544)),
        (1e3, 10, (10, 544, 544)),
        (1e3, 4, (4, 8, 8)),
        (1e4, 10, (7, 68, 68)),
        (1e5, 10, (3, 4, 4)),
        (1e6, 10, (0, 0, 0)),
    ],
)
def test_level_choice_gets_coarser_with_distance_and_names_the_tile_under_the_viewed_point(
        spike, distance, max_lod, expected):
    origin = (-200.0, 300.0)
    spike.enable_tiling(*origin, 800.0, 1300.0)
    centre = (331.25, 0.0, 831.25)
    camera = (centre[0] + distance * 0.6, 40.0, centre[2] + distance * 0.8)
    tile = spike.select_lod_for_tile(4, 8, 8, camera, centre, (0, 1, 0), max_lod=max_lod)
    assert tile == expected
    x0, z0, x1, z1 = tile_bounds(origin, tile)
    assert x0 <= centre[0] < x1 and z0 <= centre[2] < z1


def test_level_choice_behind_the_camera_and_for_impossible_tiles(spike):
    spike.enable_tiling(0, 0, 1000, 1000)
    behind = spike.select_lod_for_tile(4, 8, 8, (531.25, 0.0, 1531.25), (531.25, 0.0, 2000.0), (0, 1, 0))
    assert behind == (0, 0, 0)
    view = ((500.0, 0.0, 1500.0), (500.0, 0.0, 500.0), (0, 1, 0))
    with pytest.raises(ValueError, match=r"^base tile TileId \{ lod: 4, x: 16, y: 0 \} is outside the tiling quadtree$"):
        spike.select_lod_for_tile(4, 16, 0, *view)
    with pytest.raises(ValueError, match=r"^max_lod 32 exceeds the deepest level 31$"):
        spike.select_lod_for_tile(4, 1, 0, *view, max_lod=32)


def test_screen_space_errors_compare_with_the_budget(spike):
    spike.enable_tiling(0, 0, 1000, 1000)
    error, scale, within = spike.calculate_screen_space_error(0, 0, 0, (500, 0, 1500), (500, 0, 500), (0, 1, 0))
    assert error == pytest.approx(384 / (1000 * math.tan(math.radians(22.5))) * 1000 * math.sqrt(2), rel=1e-5)
    assert (scale, within) == (1.0, False)
    assert spike.calculate_screen_space_error(0, 0, 0, (500, 0, 1500), (500, 0, 500), (0, 1, 0),
                                              pixel_error_budget=error + 1)[2] is True
    assert spike.calculate_screen_space_error(0, 0, 0, (500, 0, 1500), (500, 0, 2500), (0, 1, 0)) == (
        0.0, math.inf, False)


@pytest.mark.parametrize(
    "full, lod, base, expected",
    [
        ([(0, 0, 0)], [(1, 0, 0)], None, 0.75),
        ([], [(1, 0, 0)], 1000, 0.0),
        ([(0, 0, 0)], [], 1000, 1.0),
        ([(0, 0, 0)], [(0, 0, 0), (0, 1, 0)], 1000, 0.0),
    ],
)
def test_triangle_reduction_needs_no_tiling(spike, full, lod, base, expected):
    assert spike.calculate_triangle_reduction(full, lod, base) == pytest.approx(expected)
