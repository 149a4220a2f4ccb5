"""TerrainSpike's height mosaic: enabling it and its page table, and the
streaming step's visible list, order and tile sources."""
import pytest

import _quarvex as q

ABOVE_MIDDLE = ((500.0, 10.0, 500.0), (0.0, -1.0, 0.0))


@pytest.fixture
def tiled():
    r = q.TerrainSpike(16, 16, 2)
    r.enable_tiling(0, 0, 1000, 1000, cache_capacity=16)
    return r


@pytest.mark.parametrize(
    "tiling, call, message",
    [
        (True, lambda r: r.enable_page_table(), "Height mosaic not enabled. Call enable_height_mosaic() first."),
        (False, lambda r: r.stream_tiles_to_height_mosaic_at_lod(*ABOVE_MIDDLE, 1),
         "Tiling system not enabled. Call enable_tiling() first."),
        (True, lambda r: r.stream_tiles_to_height_mosaic_at_lod(*ABOVE_MIDDLE, 1),
         "Height mosaic not enabled. Call enable_height_mosaic() first."),
        (True, lambda r: r.enable_height_mosaic(64, 0, 2), "height residency dimensions must be non-zero"),
    ],
)
def test_mosaic_methods_refuse_what_is_missing(tiling, call, message):
    r = q.TerrainSpike(16, 16, 2)
    if tiling:
        r.enable_tiling(0, 0, 1000, 1000)
    with pytest.raises(RuntimeError) as caught:
        call(r)
    assert str(caught.value) == message


@pytest.mark.parametrize("filter_linear", [True, False, None])
def test_a_streaming_step_loads_the_visible_tiles_nearest_first(tiled, filter_linear, tmp_path):
    tiled.enable_height_mosaic(64, 4, 2, filter_linear=filter_linear)
    tiled.enable_page_table()
    # Over the middle all four level-1 tiles are equally near: row order stays.
    assert tiled.stream_tiles_to_height_mosaic_at_lod(*ABOVE_MIDDLE, 1) == [(1, 0, 0), (1, 1, 0), (1, 0, 1), (1, 1, 1)]
    assert tiled.get_cache_stats()["current_size"] == 4
    # Near the lower corner with a short far: the corner tile first, its two
    # equally distant neighbours in row order, the diagonal one last.
    tiles = tiled.stream_tiles_to_height_mosaic_at_lod((100.0, 10.0, 100.0), (1.0, 0.0, 0.0), 2, far=300.0)
    assert tiles == [(2, 0, 0), (2, 1, 0), (2, 0, 1), (2, 1, 1)]
    # The render still works on the rebuilt bind groups.
    tiled.render_png(str(tmp_path / "mosaic_after_streaming.png"))


def test_with_a_loader_missing_tiles_are_requested_not_read_on_the_spot(tiled):
    tiled.enable_async_loader(template="/nonexistent/{z}/{x}/{y}.png", pool_size=1)
    tiled.enable_height_mosaic(64, 2, 2)
    tiles = tiled.stream_tiles_to_height_mosaic_at_lod(*ABOVE_MIDDLE, 1, max_uploads=2)
    assert len(tiles) == 4
    requested = tiled.debug_async_loader_counters()[0]
    assert requested == 4
    assert tiled.get_cache_stats()["current_size"] == 0


def test_a_camera_beyond_reach_streams_nothing(tiled):
    tiled.enable_height_mosaic(64, 2, 2)
    assert tiled.stream_tiles_to_height_mosaic_at_lod((5000.0, 0.0, 5000.0), (0.0, -1.0, 0.0), 1, far=100.0) == []
    assert tiled.get_cache_stats()["current_size"] == 0


def test_a_loader_reads_ahead_the_neighbours_of_what_is_seen(tiled):
    tiled.enable_async_loader(template="/nonexistent/{z}/{x}/{y}.png", pool_size=1)
    tiled.enable_height_mosaic(64, 2, 2)
    # Only the corner tile of level 2 is in reach; its neighbours inside the
    # level are (2, 1, 0) and (2, 0, 1) (the left and lower ones would be
    # outside and stand in as the tile itself, which is already seen).
    tiles = tiled.stream_tiles_to_height_mosaic_at_lod((125.0, 10.0, 125.0), (0.0, -1.0, 0.0), 2, far=1.0)
    assert tiles == [(2, 0, 0)]
    requested, queued = tiled.debug_async_loader_counters()[:2]
    assert (requested, queued) == (3, 3)


def test_a_loader_of_another_tile_size_than_the_mosaic_is_refused_before_anything_is_requested(tiled):
    # Enabled before the mosaic, the loader could not be checked against it.
    tiled.enable_async_loader(tile_resolution=32, template="/nonexistent/{z}/{x}/{y}.png", pool_size=1)
    tiled.enable_height_mosaic(64, 2, 2)
    with pytest.raises(RuntimeError) as caught:
        tiled.stream_tiles_to_height_mosaic_at_lod(*ABOVE_MIDDLE, 1)
    assert str(caught.value) == ("the loader reads 32-texel tiles but the height mosaic's slots hold 64; "
                                 "enable one of them again with the other's size")
    assert tiled.debug_async_loader_counters() == (0, 0, 0, 0, 0, 0)
    assert tiled.get_cache_stats()["current_size"] == 0
