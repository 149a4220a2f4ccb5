"""TerrainSpike's background tile loaders: what enabling them checks and how
many workers and requests each may have."""
import pytest
from PIL import Image

import _quarvex as q

TEMPLATE = "/nonexistent/{z}/{x}/{y}.png"


@pytest.fixture
def tiled():
    r = q.TerrainSpike(8, 8, 2)
    r.enable_tiling(0, 0, 1000, 1000)
    return r


def test_without_loaders_the_stats_and_counters_are_zero():
    r = q.TerrainSpike(8, 8, 2)
    assert r.debug_async_loader_stats() == (0, 0, 0)
    assert r.debug_async_overlay_loader_stats() == (0, 0, 0)
    assert r.debug_async_loader_counters() == (0, 0, 0, 0, 0, 0)
    assert r.debug_async_overlay_loader_counters() == (0, 0, 0, 0, 0, 0)


@pytest.mark.parametrize("enable", ["enable_async_loader", "enable_async_overlay_loader"])
@pytest.mark.parametrize(
    "tiling, kwargs, message",
    [
        # The tiling is checked first, then the policy, then the template.
        (False, dict(coalesce_policy="Fine"), "Tiling system not enabled. Call enable_tiling() first."),
        (True, dict(coalesce_policy="Fine", template=TEMPLATE), "Invalid coalesce_policy 'Fine'. Expected 'coarse' or 'fine'"),
        (True, dict(coalesce_policy="coarse "), "Invalid coalesce_policy 'coarse '. Expected 'coarse' or 'fine'"),
        (True, dict(), "template is required; synthetic {} I/O is test-only"),
    ],
)
def test_enable_refusals_come_in_order(enable, tiling, kwargs, message):
    r = q.TerrainSpike(8, 8, 2)
    if tiling:
        r.enable_tiling(0, 0, 1000, 1000)
    with pytest.raises(RuntimeError) as caught:
        getattr(r, enable)(**kwargs)
    kind = "height" if enable == "enable_async_loader" else "overlay"
    assert str(caught.value) == message.format(kind)
    assert r.debug_async_loader_stats() == (0, 0, 0) and r.debug_async_overlay_loader_stats() == (0, 0, 0)


@pytest.mark.parametrize("enable", ["enable_async_loader", "enable_async_overlay_loader"])
def test_a_null_character_in_the_template_is_refused_rather_than_cutting_the_path_short(tiled, tmp_path, enable):
    # The path before the null character is a valid tile: a loader that let
    # the system call stop there would load it for every tile.
    tile = tmp_path / "tile.png"
    Image.new("RGBA", (16, 16), (200, 30, 40, 255)).save(tile)
    with pytest.raises(ValueError) as caught:
        getattr(tiled, enable)(tile_resolution=16, template=str(tile) + "\0/{z}/{x}/{y}.png")
    assert str(caught.value) == "argument 'template' contains an embedded null character"
    assert tiled.debug_async_loader_stats() == (0, 0, 0) and tiled.debug_async_overlay_loader_stats() == (0, 0, 0)


@pytest.mark.parametrize(
    "pool_size, max_in_flight, stats",
    [
        (None, None, (0, 32, 4)),
        (0, 0, (0, 1, 1)),
        # Both loaders cap their threads at 16, however large the pool asked.
        (40, 8, (0, 8, 16)),
    ],
)
@pytest.mark.parametrize("kind", ["", "_overlay"])
def test_enabled_loaders_report_their_capacity_and_workers(tiled, kind, pool_size, max_in_flight, stats):
    getattr(tiled, f"enable_async{kind}_loader")(pool_size=pool_size, max_in_flight=max_in_flight, template=TEMPLATE,
                                                 coalesce_policy="fine")
    assert getattr(tiled, f"debug_async{kind}_loader_stats")() == stats
    assert getattr(tiled, f"debug_async{kind}_loader_counters")() == (0, 0, 0, 0, 0, 0)


def test_enabling_again_replaces_the_loader_and_a_refusal_keeps_it(tiled):
    tiled.enable_async_loader(pool_size=2, template=TEMPLATE)
    tiled.enable_async_loader(pool_size=3, template=TEMPLATE, scale=2.0, offset=-1.0)
    assert tiled.debug_async_loader_stats() == (0, 32, 3)
    with pytest.raises(RuntimeError):
        tiled.enable_async_loader(pool_size=5)
    assert tiled.debug_async_loader_stats() == (0, 32, 3)


@pytest.mark.parametrize("kind", ["", "_overlay"])
@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(tile_resolution=1 << 20), "tile_resolution 1048576 exceeds the device's largest texture side of "),
        # 32 finished tiles and 4 being read, 2048² texels each: above 512 MiB
        # for heights (5 bytes a texel) and colours (4) alike.
        (dict(tile_resolution=2048), "tile_resolution 2048 needs "),
    ],
)
def test_a_tile_side_no_upload_could_take_is_refused_and_keeps_the_loader(tiled, kind, kwargs, message):
    enable = getattr(tiled, f"enable_async{kind}_loader")
    enable(pool_size=2, template=TEMPLATE)
    with pytest.raises(ValueError) as caught:
        enable(template=TEMPLATE, **kwargs)
    assert str(caught.value).startswith(message)
    assert getattr(tiled, f"debug_async{kind}_loader_stats")() == (0, 32, 2)


@pytest.mark.parametrize("kind", ["", "_overlay"])
def test_fewer_tiles_in_flight_let_a_large_side_fit_the_budget(tiled, kind):
    getattr(tiled, f"enable_async{kind}_loader")(tile_resolution=2048, max_in_flight=4, template=TEMPLATE)
    assert getattr(tiled, f"debug_async{kind}_loader_stats")() == (0, 4, 4)


@pytest.mark.parametrize("kind, mosaic", [("", "height"), ("_overlay", "overlay")])
def test_with_a_mosaic_the_tile_side_must_be_its_slot_side(tiled, kind, mosaic):
    getattr(tiled, f"enable_{mosaic}_mosaic")(64, 2, 2)
    enable = getattr(tiled, f"enable_async{kind}_loader")
    with pytest.raises(ValueError) as caught:
        enable(tile_resolution=32, template=TEMPLATE)
    assert str(caught.value) == f"tile_resolution 32 differs from the 64-texel slots of the {mosaic} mosaic"
    enable(tile_resolution=64, template=TEMPLATE)
