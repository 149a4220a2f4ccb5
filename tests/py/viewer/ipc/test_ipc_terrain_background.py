"""The terrain frame's background over TCP against a real viewer with the sky
off: the colour the terrain settings give, on the basic and the PBR
pipeline, whatever raster overlays were loaded, removed or switched off
before. Seen from straight above, the flat terrain fills the middle of the
snapshot and the background its border."""

import math

import numpy as np
import pytest
from PIL import Image

import _quarvex
from dem_files import SPAN, SIZE, write_dem, write_png
from ipc_clients import OK

pytestmark = pytest.mark.skipif(not hasattr(_quarvex, "run_interactive_viewer_cli"),
                                reason="the viewer's command line is not in this build")

W, H = 64, 48
DEFAULT_BACKGROUND = (0.5, 0.7, 0.9)
# From 1000 units straight above the terrain's centre with a 30 degree
# field of view, one pixel covers 2 tan(15 deg) 1000 / 48 units of the flat
# terrain, so its 160 units a side span about 14 of the 48 rows and columns.
RADIUS, FOV = 1000.0, 30.0
HALF_SIDE_PX = SPAN / 2 / (2 * math.tan(math.radians(FOV / 2)) * RADIUS / H)
BORDER = [(2, 2), (W - 3, 2), (2, H - 3), (W - 3, H - 3), (W // 2, 2), (2, H // 2)]


def srgb(linear):
    """A linear colour as the viewer's sRGB surface stores it."""
    return [round(255 * (12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055)) for c in linear]


def snapshot(client, folder, name):
    assert client.request({"cmd": "snapshot", "path": name}) == OK
    return np.asarray(Image.open(folder / name).convert("RGB")).astype(int)


def assert_background(image, linear):
    for x, y in BORDER:
        np.testing.assert_allclose(image[y, x], srgb(linear), atol=2, err_msg=f"background at {(x, y)}")


@pytest.fixture(params=[False, True], ids=["basic", "pbr"])
def terrain_view(request, start_viewer, tmp_path):
    assert HALF_SIDE_PX + 5 < min(W, H) / 2 - 2  # the border lies well outside the terrain
    viewer = start_viewer(["--sky", "off", "--ipc-output-dir", str(tmp_path)])
    client = viewer.client()
    dem = write_dem(tmp_path / "flat.tif", np.full((SIZE, SIZE), 100.0))
    assert client.request({"cmd": "load_terrain", "path": dem}) == OK
    if request.param:
        assert client.request({"cmd": "set_terrain_pbr", "enabled": True}) == OK
    assert client.request({"cmd": "set_terrain", "phi": 0, "theta": 0, "radius": RADIUS, "fov": FOV,
                           "target": [SPAN / 2, 0.0, SPAN / 2]}) == OK
    return client


def test_the_background_takes_the_colour_the_terrain_settings_give(terrain_view, tmp_path):
    client = terrain_view
    plain = snapshot(client, tmp_path, "plain.png")
    assert_background(plain, DEFAULT_BACKGROUND)
    # The terrain, not the background, in the middle.
    assert np.abs(plain[H // 2, W // 2] - srgb(DEFAULT_BACKGROUND)).max() > 20
    assert client.request({"cmd": "set_terrain", "background": [1, 0, 0]}) == OK
    red = snapshot(client, tmp_path, "red.png")
    assert_background(red, (1.0, 0.0, 0.0))
    np.testing.assert_array_equal(red[H // 2, W // 2], plain[H // 2, W // 2])
    assert client.request({"cmd": "set_terrain", "background": [0, 0.25, 0]}) == OK
    assert_background(snapshot(client, tmp_path, "green.png"), (0.0, 0.25, 0.0))


def test_a_raster_overlay_once_loaded_leaves_the_background_alone(terrain_view, tmp_path):
    client = terrain_view
    png = write_png(tmp_path / "red.png", rgba=(255, 0, 0, 255))
    assert client.request({"cmd": "load_overlay", "name": "a", "path": png}) == OK
    assert_background(snapshot(client, tmp_path, "loaded.png"), DEFAULT_BACKGROUND)
    assert client.request({"cmd": "set_overlays_enabled", "enabled": False}) == OK
    assert_background(snapshot(client, tmp_path, "disabled.png"), DEFAULT_BACKGROUND)
    assert client.request({"cmd": "remove_overlay", "id": 0}) == OK
    assert_background(snapshot(client, tmp_path, "removed.png"), DEFAULT_BACKGROUND)
    # And a colour set afterwards still shows.
    assert client.request({"cmd": "set_terrain", "background": [0, 0, 1]}) == OK
    assert_background(snapshot(client, tmp_path, "blue.png"), (0.0, 0.0, 1.0))
