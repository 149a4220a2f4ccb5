"""Scene screen-space text: the atlas, the rectangles and where they land."""
import math

import numpy as np
import pytest

import _quarvex as q
from scene_pictures import keep

W, H = 96, 64
CLEAR = (5, 5, 8)


@pytest.fixture(scope="module")
def scene():
    return q.Scene(W, H, 8)


@pytest.mark.parametrize("atlas, error, message", [
    (np.zeros((4, 4, 2), np.uint8), ValueError, "atlas channels must be 1, 3, or 4"),
    (np.zeros((4, 4, 3), np.float32), TypeError, "Expected numpy uint8 array HxWxC"),
    (np.zeros((4, 4), np.uint8), TypeError, "Expected numpy uint8 array HxWxC"),
    (np.zeros((4, 0, 1), np.uint8), ValueError, "image must have at least one row and one column"),
])
def test_atlases_are_refused_unless_uint8_with_one_three_or_four_channels(scene, atlas, error, message):
    with pytest.raises(error) as caught:
        scene.set_native_text_atlas(atlas)
    assert str(caught.value) == message


@pytest.mark.parametrize("rotation", [math.inf, -math.inf, math.nan])
def test_a_rotation_that_is_not_finite_is_refused(scene, rotation):
    with pytest.raises(ValueError) as caught:
        scene.add_native_text_rect_uv_halo(0, 0, 4, 4, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1.0, rotation)
    assert str(caught.value) == "text rotation must be finite"


def test_rect_arguments_are_numbers_named_in_the_refusal(scene):
    with pytest.raises(TypeError, match="'h'"):
        scene.add_native_text_rect(0, 0, 1, "2", 1, 1, 1, 1)
    with pytest.raises(TypeError, match="halo_width"):
        scene.add_native_text_rect_uv_halo(0, 0, 4, 4, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1)


def test_text_rectangles_land_on_their_pixel_rectangles():
    s = q.Scene(W, H, 8)
    s.disable_terrain()
    # A single-channel atlas at full distance: every texel inside the glyph.
    s.set_native_text_atlas(np.full((4, 4, 1), 255, np.uint8), channels=1)
    s.add_native_text_rect(10, 8, 20, 12, 1.0, 0.0, 0.0, 1.0)        # x 10..30, y 8..20
    s.add_native_text_rect_uv(-10, 40, 30, 10, 0, 0, 1, 1, 0.0, 1.0, 0.0, 1.0)  # clipped to x 0..20
    s.add_native_text_rect_uv_halo(50, 30, 30, 20, 0, 0, 1, 1, 0.0, 0.0, 1.0, 1.0, 0, 0, 0, 0, 0.0,
                                   rotation=math.pi / 2)  # turned about (65, 40): x 55..75, y 25..55
    assert tuple(s.render_rgba()[14, 20, :3]) == CLEAR  # added while disabled: nothing yet
    s.enable_native_text()
    assert "text_overlay" in s.get_stats()["passes_enabled"]
    pixels = s.render_rgba()
    keep("native_text", pixels)
    rgb = pixels[:, :, :3]

    def region(x0, y0, x1, y1):
        return rgb[y0:y1, x0:x1].reshape(-1, 3)

    assert np.all(region(10, 8, 30, 20) == (255, 0, 0))
    assert np.all(region(0, 40, 20, 50) == (0, 255, 0))
    assert np.all(region(55, 25, 75, 55) == (0, 0, 255))
    covered = np.zeros((H, W), bool)
    covered[8:20, 10:30] = covered[40:50, 0:20] = covered[25:55, 55:75] = True
    assert np.all(rgb[~covered] == CLEAR)

    s.set_native_text_alpha(0.5)
    half = s.render_rgba()[14, 20, :3].astype(int)
    assert list(half) == pytest.approx([130, 2, 4], abs=2)  # 0.5 * 255 + 0.5 * clear

    s.clear_native_text()
    assert np.all(s.render_rgba()[:, :, :3] == CLEAR)
    s.disable_native_text()
    assert "text_overlay" not in s.get_stats()["passes_enabled"]


def test_a_rectangle_added_after_a_frame_shows_on_the_next_and_stays():
    s = q.Scene(W, H, 8)
    s.disable_terrain()
    s.set_native_text_atlas(np.full((4, 4, 1), 255, np.uint8), channels=1)
    s.enable_native_text()
    s.add_native_text_rect(10, 8, 20, 12, 1.0, 0.0, 0.0, 1.0)  # x 10..30, y 8..20
    first = s.render_rgba()[:, :, :3]
    assert np.all(first[8:20, 10:30] == (255, 0, 0))
    assert np.all(first[30:40, 50:70] == CLEAR)
    s.add_native_text_rect(50, 30, 20, 10, 0.0, 1.0, 0.0, 1.0)  # x 50..70, y 30..40
    for _ in range(2):  # the frame after the change, and one with nothing changed
        pixels = s.render_rgba()
        rgb = pixels[:, :, :3]
        assert np.all(rgb[8:20, 10:30] == (255, 0, 0))
        assert np.all(rgb[30:40, 50:70] == (0, 255, 0))
        covered = np.zeros((H, W), bool)
        covered[8:20, 10:30] = covered[30:40, 50:70] = True
        assert np.all(rgb[~covered] == CLEAR)
    keep("native_text_added_later", pixels)
