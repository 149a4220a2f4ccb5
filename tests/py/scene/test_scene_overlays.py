"""Scene overlays: the draped raster image, the altitude ramp and contour
lines, the terrain switch, and the native front end to the same compositor."""
import numpy as np
import pytest

import _quarvex as q
from scene_pictures import keep

W, H = 96, 64
CLEAR = (5, 5, 8)
RED, GREEN = (200, 40, 40), (20, 200, 40)


@pytest.fixture(scope="module")
def scene():
    return q.Scene(W, H, 8)


def quadrant_image():
    """16 x 16: the top-left 8 x 8 texels red, the rest green."""
    img = np.empty((16, 16, 3), np.uint8)
    img[:] = GREEN
    img[:8, :8] = RED
    return img


@pytest.mark.parametrize("image, error, message", [
    (np.zeros((4, 4, 3), np.float32), TypeError, "Expected numpy uint8 array HxWxC"),
    (np.zeros((4, 4), np.uint8), TypeError, "Expected numpy uint8 array HxWxC"),
    ([[[0, 0, 0]]], TypeError, "Expected numpy uint8 array HxWxC"),
    (np.zeros((4, 4, 2), np.uint8), ValueError, "overlay channels must be 3 or 4"),
    (np.zeros((0, 4, 3), np.uint8), ValueError, "image must have at least one row and one column"),
])
@pytest.mark.parametrize("method", ["set_raster_overlay", "set_native_overlay_texture"])
def test_overlay_images_are_refused_unless_uint8_with_three_or_four_channels(scene, method, image, error, message):
    with pytest.raises(error) as caught:
        getattr(scene, method)(image)
    assert str(caught.value) == message


@pytest.mark.parametrize("kwargs, word", [
    ({"offset_xy": [1, 2]}, "offset_xy"),
    ({"offset_xy": (1, 2, 3)}, "offset_xy"),
    ({"offset_xy": (2 ** 31, 0)}, "offset_xy"),
    ({"alpha": "1"}, "alpha"),
    ({"scale": "2"}, "scale"),
])
def test_raster_overlay_arguments_are_converted_strictly(scene, kwargs, word):
    with pytest.raises((TypeError, ValueError, OverflowError)) as caught:
        scene.set_raster_overlay(quadrant_image(), **kwargs)
    assert word in str(caught.value)


def test_native_altitude_switch_takes_a_bool_only(scene):
    with pytest.raises(TypeError, match="enabled"):
        scene.set_native_altitude_overlay_enabled(1)


@pytest.mark.parametrize("kwargs, expected", [
    # The red quadrant covers the top-left quarter of the frame.
    ({}, {"red": [(10, 10), (38, 26)], "green": [(58, 10), (10, 42), (80, 56)]}),
    # Magnified twice: the red quadrant fills the frame.
    ({"scale": 2.0}, {"red": [(10, 10), (48, 32), (85, 56)], "green": []}),
    # Shifted by half the frame: the window starts in the green part.
    ({"offset_xy": (48, 32)}, {"red": [], "green": [(10, 10), (48, 32), (85, 56)]}),
])
def test_the_raster_overlay_shows_where_its_window_maps(kwargs, expected):
    s = q.Scene(W, H, 8)
    s.set_raster_overlay(quadrant_image(), alpha=1.0, **kwargs)
    pixels = s.render_rgba()
    keep("overlay_" + "_".join(kwargs) if kwargs else "overlay_plain", pixels)
    for name, points in expected.items():
        colour = RED if name == "red" else GREEN
        for x, y in points:
            assert tuple(pixels[y, x, :3]) == colour, (name, x, y)
    assert "overlay" in s.get_stats()["passes_enabled"]
    s.disable_overlay()
    assert "overlay" not in s.get_stats()["passes_enabled"]
    assert tuple(s.render_rgba()[10, 10, :3]) != RED


def test_a_native_texture_shows_once_switched_on_and_is_decoded_from_srgb():
    s = q.Scene(W, H, 8)
    s.disable_terrain()
    s.set_native_overlay_texture(np.full((2, 2, 4), 128, np.uint8) | np.array([0, 0, 0, 255], np.uint8))
    before = s.render_rgba()
    assert tuple(before[32, 48, :3]) == CLEAR
    s.enable_native_overlays()
    after = s.render_rgba()
    keep("native_overlay", after)
    # sRGB 128 is linear 0.2158, written to the linear target as 55.
    assert np.all(np.abs(after[:, :, :3].astype(int) - 55) <= 1)


def test_contour_lines_lie_on_the_height_levels():
    s = q.Scene(W, H, 8)
    s.disable_terrain()
    assert s.get_stats()["passes_enabled"] == []
    # Heights rise left to right across the frame: h = (x + 0.5) / 96 at
    # texel x, and the compositor samples them at the screen position.
    heights = np.tile((np.arange(W, dtype=np.float32) + 0.5) / W, (H, 1))
    s.set_height_from_r32f(heights)
    s.enable_gpu_contours(0.25, 1.0, 1.0, 0.0, 0.0, 1.0)
    pixels = s.render_rgba()
    keep("contours", pixels)
    row = pixels[H // 2, :, :3].astype(int)
    # Lines at h = 0.25, 0.5 and 0.75 fall between columns 23|24, 47|48 and
    # 71|72; the levels 0 and 1 lie half a column outside the frame. The two pixel centres beside each level are half a line width
    # away: coverage 0.5, so red 0.5 at alpha 0.5 over the clear colour,
    # 0.25 + 0.5 * 5/255 = 66 in 8 bits.
    lines = [0, 23, 24, 47, 48, 71, 72, 95]
    for x in range(W):
        if x in lines:
            assert abs(row[x, 0] - 66) <= 2 and row[x, 1] <= 4, x
        else:
            assert tuple(row[x]) == CLEAR, x
    # The lines are the same in every row.
    assert np.array_equal(pixels[5, :, :3], pixels[H - 5, :, :3])
    s.disable_gpu_contours()
    assert tuple(s.render_rgba()[H // 2, 23, :3]) == CLEAR
