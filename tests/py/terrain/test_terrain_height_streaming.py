"""Height streaming on the terrain renderer: enabling it over a DEM, its
argument checks and messages, stepping it with the camera until every tile
the clipmap needs is resident, its statistics and switching it off."""
import numpy as np
import pytest

STATS_KEYS = [
    "center", "pending_ring_tiles", "loaded_ring_tiles", "resident_fine_tiles", "resident_ancestor_tiles",
    "total_tiles", "tiles_requested", "tiles_uploaded", "coarse_prefilled", "resident_height_bytes",
    "gpu_visible_current_bytes", "gpu_visible_high_water_bytes", "ancestor_fallbacks", "converged",
    "loader_pending", "loader_completed", "bounded_steps", "effective_target_lod", "coarse_prefill_enabled",
    "required_leaf_tiles", "page_table_updates",
]
NOT_ENABLED = "height streaming not enabled; call enable_height_streaming() first"


def ramp_dem(side=33):
    rows, cols = np.mgrid[0:side, 0:side]
    return (100.0 * rows + cols).astype(np.float32)


@pytest.fixture
def streaming(renderer):
    yield renderer
    renderer.disable_height_streaming()


def stream_until_converged(renderer, camera=(0.0, 50.0, 0.0), steps=60):
    stats = None
    for _ in range(steps):
        stats = renderer.stream_height_tiles(camera, max_uploads=8)
        if stats["converged"]:
            return stats
        renderer._wait_height_streaming()
    return stats


def test_stepping_or_reading_before_enabling_is_refused(streaming):
    streaming.disable_height_streaming()  # nothing to drop: still fine
    assert streaming.disable_height_streaming() is None
    with pytest.raises(RuntimeError) as step:
        streaming.stream_height_tiles((0.0, 0.0, 0.0))
    assert str(step.value) == NOT_ENABLED
    with pytest.raises(RuntimeError) as stats:
        streaming.height_streaming_stats()
    assert str(stats.value) == NOT_ENABLED


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        # The extent is checked before the level.
        (dict(terrain_extent_m=0.0, lod=7), RuntimeError, "terrain_extent_m must be a positive finite value"),
        (dict(terrain_extent_m=-1.0), RuntimeError, "terrain_extent_m must be a positive finite value"),
        (dict(terrain_extent_m=float("inf")), RuntimeError, "terrain_extent_m must be a positive finite value"),
        (dict(terrain_extent_m=1e39), RuntimeError, "terrain_extent_m must be a positive finite value"),
        (dict(terrain_extent_m=1000.0, lod=7), ValueError, "flat height streaming lod must be in 0..=6; got 7"),
        (dict(terrain_extent_m=1000.0, dem=None), RuntimeError,
         "dem is required; synthetic height streaming is test-only"),
        (dict(terrain_extent_m=1000.0, dem=np.zeros((1, 5), np.float32)), RuntimeError,
         "dem must be at least 2x2 for bilinear tile slicing"),
        (dict(terrain_extent_m=1000.0, dem=ramp_dem(), pool_size=17), RuntimeError,
         "enable_height_streaming failed: height streaming pool_size must be in 0..=16 (0 selects one worker)"),
        (dict(terrain_extent_m=1000.0, dem=ramp_dem(), max_in_flight=0), RuntimeError,
         "enable_height_streaming failed: height streaming max_in_flight must be in 1..=1024"),
        (dict(terrain_extent_m=1000.0, dem=ramp_dem(), max_in_flight=1025), RuntimeError,
         "enable_height_streaming failed: height streaming max_in_flight must be in 1..=1024"),
        # An explicit tile resolution is clamped to 8..=1024: 8 x 8 x 5 and
        # 1024 x 1024 x 5 bytes per tile.
        (dict(terrain_extent_m=1000.0, dem=ramp_dem(), tile_resolution=4, max_resident_bytes=100), RuntimeError,
         "enable_height_streaming failed: height streaming max_resident_bytes=100 cannot hold one 320-byte height tile"),
        (dict(terrain_extent_m=1000.0, dem=ramp_dem(), tile_resolution=4096, max_resident_bytes=100), RuntimeError,
         "enable_height_streaming failed: height streaming max_resident_bytes=100 cannot hold one "
         "5242880-byte height tile"),
    ],
)
def test_enable_checks_its_arguments_in_order(streaming, kwargs, error, message):
    with pytest.raises(error) as raised:
        streaming.enable_height_streaming(**kwargs)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "kwargs, error",
    [
        (dict(terrain_extent_m="wide"), TypeError),
        (dict(terrain_extent_m=1000.0, dem=[[0.0, 1.0], [2.0, 3.0]]), TypeError),
        (dict(terrain_extent_m=1000.0, dem=np.zeros((2, 2), np.float64)), TypeError),
        (dict(terrain_extent_m=1000.0, dem=np.zeros((2, 2, 2), np.float32)), TypeError),
        (dict(terrain_extent_m=1000.0, max_in_flight=-1), OverflowError),
        (dict(terrain_extent_m=1000.0, lod=1 << 32), OverflowError),
        (dict(terrain_extent_m=1000.0, coarse_prefill=1), TypeError),
    ],
)
def test_arguments_that_cannot_be_converted_raise_first(streaming, kwargs, error):
    with pytest.raises(error):
        streaming.enable_height_streaming(**kwargs)


def test_a_dem_streams_until_every_needed_tile_is_resident(streaming):
    streaming.enable_height_streaming(1000.0, ring_count=1, ring_resolution=4, lod=1, tile_resolution=8,
                                      dem=ramp_dem(), max_in_flight=8, pool_size=1)
    first = streaming.height_streaming_stats()
    assert list(first) == STATS_KEYS
    assert first["tiles_requested"] == 1  # the root, asked for at once

    stats = stream_until_converged(streaming)
    assert stats["converged"] is True
    assert stats["center"] == (0.0, 0.0)
    assert stats["total_tiles"] == 4
    assert stats["required_leaf_tiles"] == 1
    assert stats["loaded_ring_tiles"] == 1 and stats["pending_ring_tiles"] == 0
    assert stats["resident_fine_tiles"] == 4
    assert stats["resident_height_bytes"] == 4 * 8 * 8 * 5
    assert stats["coarse_prefilled"] == 1
    assert stats["tiles_uploaded"] == 5
    assert stats["effective_target_lod"] == 1
    assert 0 < stats["gpu_visible_current_bytes"] <= stats["gpu_visible_high_water_bytes"] <= 536870911
    # Reading the statistics does not step.
    assert streaming.height_streaming_stats()["bounded_steps"] == stats["bounded_steps"]


def test_a_single_level_pyramid_converges(streaming):
    streaming.enable_height_streaming(1000.0, ring_count=1, ring_resolution=4, lod=0, tile_resolution=8,
                                      dem=ramp_dem())
    stats = stream_until_converged(streaming)
    assert stats["converged"] is True
    assert stats["resident_fine_tiles"] == 1
    again = streaming.stream_height_tiles((0.0, 50.0, 0.0))
    assert again["tiles_requested"] == stats["tiles_requested"]


def test_a_failed_enable_keeps_the_running_stream(streaming):
    streaming.enable_height_streaming(1000.0, ring_count=1, ring_resolution=4, lod=1, tile_resolution=8,
                                      dem=ramp_dem()[::2, ::2])  # a strided view is copied row by row
    with pytest.raises(RuntimeError) as refused:
        streaming.enable_height_streaming(1000.0, lod=2, tile_resolution=8, dem=ramp_dem(),
                                          max_gpu_visible_bytes=100000)
    assert str(refused.value).startswith("enable_height_streaming failed: height streaming prebudget ")
    assert str(refused.value).endswith(" exceeds strict GPU-visible budget 100000")
    assert streaming.height_streaming_stats()["total_tiles"] == 4
    assert stream_until_converged(streaming)["converged"] is True

    streaming.disable_height_streaming()
    with pytest.raises(RuntimeError) as stats:
        streaming.height_streaming_stats()
    assert str(stats.value) == NOT_ENABLED


def test_methods_document_their_signatures_and_purpose():
    import quarvex as qv

    step = vars(qv.TerrainRenderer)["stream_height_tiles"]
    assert step.__text_signature__ == "($self, camera_pos, max_uploads=8)"
    assert step.__doc__ == (
        "ZIZ-P2-02: one streaming step \u2014 update the clipmap center from the\n"
        "camera position, request missing height tiles asynchronously, and\n"
        "drain completed tiles into the GPU mosaic. Returns a stats dict.")
    wait = vars(qv.TerrainRenderer)["_wait_height_streaming"]
    assert wait.__text_signature__ == "($self)"
    assert wait.__doc__.startswith("Test-only completion barrier for submitted uploads and pending reads.\n")
    enable = vars(qv.TerrainRenderer)["enable_height_streaming"]
    assert enable.__doc__.startswith("ZIZ-P2-02: enable runtime height-tile streaming for clipmap terrain.\n\n")
    assert enable.__doc__.endswith("that envelope. Construction fails if either limit cannot be met.")
