"""Scene overlays: the raster image, the altitude ramp and contour lines
draped on the terrain, the terrain switch, and the native front end to the
same compositor. Every picture is predicted from the geometry: the ray
through each pixel centre meets the terrain (or misses it) where the host
says, and the overlay shows there and only there."""
import numpy as np
import pytest

import _quarvex as q
from scene_pictures import keep, project_with

W, H = 96, 64
CLEAR = (5, 5, 8)
RED, GREEN = (200, 40, 40), (20, 200, 40)
BLUE, YELLOW = (30, 60, 220), (230, 210, 20)
GRID = 9  # vertices a side: x and z at -1.5 + 3 i / 8


@pytest.fixture(scope="module")
def scene():
    return q.Scene(W, H, 8)


def quadrant_image():
    """16 x 16: the top-left 8 x 8 texels red, the rest green."""
    img = np.empty((16, 16, 3), np.uint8)
    img[:] = GREEN
    img[:8, :8] = RED
    return img


def four_quadrants():
    """16 x 16 quadrants: red top-left, green top-right, blue bottom-left,
    yellow bottom-right (row 0 is the top)."""
    img = np.empty((16, 16, 3), np.uint8)
    img[:8, :8], img[:8, 8:], img[8:, :8], img[8:, 8:] = RED, GREEN, BLUE, YELLOW
    return img


def vertex_heights(per_column):
    """A height texture whose grid vertex i (of GRID along x) reads exactly
    per_column[i], filtered or not: vertex i samples between texels 2i - 1
    and 2i of 2 (GRID - 1) columns, which both hold its height. Constant
    along z."""
    columns = 2 * (GRID - 1)
    row = np.array([per_column[(c + 1) // 2] for c in range(columns)], np.float32)
    return np.tile(row, (columns, 1))


def oblique(scene, eye):
    scene.set_camera_look_at(eye, (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)


def pixel_rays(scene):
    """Eye and unit direction of the ray through every pixel centre, (H, W, 3)."""
    uniforms = scene.debug_uniforms_f32()
    view = uniforms[:16].reshape(4, 4).T.astype(np.float64)
    proj = uniforms[16:32].reshape(4, 4).T.astype(np.float64)
    inverse = np.linalg.inv(proj @ view)
    rows, cols = np.mgrid[0:H, 0:W] + 0.5
    ndc = np.stack([cols / W * 2.0 - 1.0, 1.0 - rows / H * 2.0], axis=-1)
    ends = []
    for depth in (0.0, 1.0):
        p = np.concatenate([ndc, np.full((H, W, 1), depth), np.ones((H, W, 1))], axis=-1) @ inverse.T
        ends.append(p[..., :3] / p[..., 3:])
    d = ends[1] - ends[0]
    return np.linalg.inv(view)[:3, 3], d / np.linalg.norm(d, axis=-1, keepdims=True)


def pixel_hits(scene, slope=0.0, level=0.0, heights=(0.0, 0.0)):
    """Where the ray through every pixel centre meets the ground y = slope x
    + level, as arrays x and z, and a mask of the pixels whose ray surely
    misses the terrain: between the lowest and the highest ground its path
    stays outside the square [-1.5, 1.5] on one side, with 0.2 to spare."""
    eye, d = pixel_rays(scene)
    t = (slope * eye[0] + level - eye[1]) / (d[..., 1] - slope * d[..., 0])
    hit = eye + d * t[..., None]
    off = np.zeros((H, W), bool)
    ends = [eye + d * ((y - eye[1]) / d[..., 1])[..., None] for y in heights]
    for axis in (0, 2):
        off |= (ends[0][..., axis] < -1.7) & (ends[1][..., axis] < -1.7)
        off |= (ends[0][..., axis] > 1.7) & (ends[1][..., axis] > 1.7)
    return hit[..., 0], hit[..., 2], off


def inside(xs, zs, lo=-1.5, hi=1.5, margin=0.12):
    return (xs > lo + margin) & (xs < hi - margin) & (zs > -1.5 + margin) & (zs < 1.5 - margin)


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


@pytest.mark.parametrize("kwargs, window", [
    ({}, (0.0, 1.0)),
    # Magnified twice: the red quadrant covers the whole terrain.
    ({"scale": 2.0}, (0.0, 0.5)),
    # Offset by half the scene's size: the window starts half-way across the
    # image, in the yellow quadrant.
    ({"offset_xy": (48, 32)}, (0.5, 1.0)),
])
def test_the_raster_overlay_lies_on_the_terrain_corner_to_corner(kwargs, window):
    s = q.Scene(W, H, GRID)
    s.set_height_from_r32f(np.zeros((8, 8), np.float32))
    oblique(s, (1.0, 3.5, 4.0))
    s.set_raster_overlay(four_quadrants(), alpha=1.0, **kwargs)
    pixels = keep("overlay_draped_" + "_".join(kwargs) if kwargs else "overlay_draped", s.render_rgba())
    xs, zs, off = pixel_hits(s)
    # The image spans the terrain: column 0 at x = -1.5, row 0 at z = -1.5.
    start, span = window[0], window[1] - window[0]
    u, v = start + (xs + 1.5) / 3.0 * span, start + (zs + 1.5) / 3.0 * span
    on = inside(xs, zs) & (np.abs(u - 0.5) > 0.1) & (np.abs(v - 0.5) > 0.1)
    assert on.sum() > 400 and off.sum() > 1500
    expected = np.where((v < 0.5)[..., None], np.where((u < 0.5)[..., None], RED, GREEN),
                        np.where((u < 0.5)[..., None], BLUE, YELLOW))
    assert np.array_equal(pixels[on][:, :3], expected[on])
    assert np.all(pixels[off][:, :3] == CLEAR)
    assert "overlay" in s.get_stats()["passes_enabled"]

    # Multisampled, the inner pixels are the same.
    assert s.set_msaa_samples(4) == 4
    assert np.array_equal(s.render_rgba()[on], pixels[on])
    s.disable_overlay()
    assert "overlay" not in s.get_stats()["passes_enabled"]
    assert not np.any(np.all(s.render_rgba()[on][:, :3] == expected[on], axis=1))


def test_the_raster_overlay_corners_land_on_the_terrain_corners():
    s = q.Scene(W, H, GRID)
    s.set_height_from_r32f(np.zeros((8, 8), np.float32))
    oblique(s, (1.0, 3.5, 4.0))
    s.set_raster_overlay(four_quadrants(), alpha=1.0)
    pixels = s.render_rgba()
    uniforms = s.debug_uniforms_f32()
    # A point a tenth in from each terrain corner shows that corner's texel.
    for (x, z), colour in [((-1.35, -1.35), RED), ((1.35, -1.35), GREEN), ((-1.35, 1.35), BLUE),
                           ((1.35, 1.35), YELLOW)]:
        col, row = np.floor(project_with(uniforms, (x, 0.0, z), W, H)).astype(int)
        assert tuple(pixels[row, col, :3]) == colour, (x, z)
        # Past the corner, outwards, lies the background.
        col, row = np.floor(project_with(uniforms, (x * 1.25, 0.0, z * 1.25), W, H)).astype(int)
        assert tuple(pixels[row, col, :3]) == CLEAR, (x, z)


def ramp(h):
    """The altitude ramp: green through brown to white over heights 0 to 1."""
    c0, c1, c2 = np.array([0.1, 0.5, 0.2]), np.array([0.5, 0.35, 0.2]), np.array([0.9, 0.9, 0.9])
    return c0 + (c1 - c0) * h / 0.6 if h <= 0.6 else c1 + (c2 - c1) * (h - 0.6) / 0.4


def test_the_altitude_ramp_colours_the_terrain_by_its_height_and_not_the_background():
    s = q.Scene(W, H, GRID)
    # A low plateau at 0.1 up to x = 0 and a high one at 0.8 from x = 0.375.
    s.set_height_from_r32f(vertex_heights([0.1] * 5 + [0.8] * 4))
    # From the low side: nothing stands between the eye and either plateau.
    oblique(s, (-1.0, 4.0, 3.5))
    base = keep("altitude_base", s.render_rgba())
    s.enable_altitude_overlay(alpha=1.0)
    pixels = keep("altitude_draped", s.render_rgba())

    low_x, low_z, off = pixel_hits(s, level=0.1, heights=(0.1, 0.8))
    high_x, high_z, _ = pixel_hits(s, level=0.8, heights=(0.1, 0.8))
    low = inside(low_x, low_z, hi=0.0)
    high = inside(high_x, high_z, lo=0.375)
    assert low.sum() > 150 and high.sum() > 150 and off.sum() > 1500
    for mask, h in ((low, 0.1), (high, 0.8)):
        want = ramp(h) * 255
        assert np.all(np.abs(pixels[mask][:, :3] - want) <= 1), h
    assert np.all(pixels[off][:, :3] == CLEAR)

    # At the default opacity the ramp is blended over the terrain's colour.
    s.set_altitude_overlay_alpha(0.35)
    blended = s.render_rgba().astype(int)
    for mask, h in ((low, 0.1), (high, 0.8)):
        want = base[mask][:, :3] * 0.65 + ramp(h) * 255 * 0.35
        assert np.all(np.abs(blended[mask][:, :3] - want) <= 1), h
    assert np.all(blended[off][:, :3] == CLEAR)

    # Without the terrain there is nothing to drape on.
    s.disable_terrain()
    assert np.all(s.render_rgba()[:, :, :3] == CLEAR)


def test_contour_lines_lie_on_the_iso_height_lines_of_the_terrain():
    s = q.Scene(W, H, GRID)
    # A plane rising along x: h = 0.05 + 0.1 i at vertex column i, so
    # h(x) = 0.05 + (x + 1.5) * 0.8 / 3, and the levels 0.2, 0.4, 0.6 and 0.8
    # lie at x = -0.9375, -0.1875, 0.5625 and 1.3125.
    s.set_height_from_r32f(vertex_heights([0.05 + 0.1 * i for i in range(GRID)]))
    oblique(s, (-1.0, 4.0, 3.5))
    base = keep("contours_base", s.render_rgba())
    s.enable_gpu_contours(0.2, 1.0, 1.0, 0.0, 0.0, 1.0)
    pixels = keep("contours_draped", s.render_rgba())

    slope = 0.8 / 3.0
    xs, zs, off = pixel_hits(s, slope, 0.05 + 1.5 * slope, (0.05, 0.85))
    level = (0.05 + (xs + 1.5) * slope) / 0.2
    distance = np.abs(level - np.round(level))
    # The line's width: how fast the level changes from pixel to pixel.
    width = np.abs(np.diff(level, axis=1, append=level[:, -1:])) + np.abs(np.diff(level, axis=0, append=level[-1:]))
    on_terrain = inside(xs, zs, margin=0.1)
    on_line = on_terrain & (distance < 0.25 * width)
    clear_of_lines = on_terrain & (distance > 2.0 * width)
    for x_level in (-0.9375, -0.1875, 0.5625, 1.3125):
        assert (on_line & (np.abs(xs - x_level) < 0.1)).sum() >= 10, x_level
    rgb, base_rgb = pixels[:, :, :3], base[:, :, :3]
    # Reddened at least halfway towards the line colour on the line ...
    assert np.all(rgb[on_line][:, 0] >= 127 + base_rgb[on_line][:, 0] // 2)
    assert np.all(rgb[on_line][:, 1] <= base_rgb[on_line][:, 1] // 2 + 1)
    # ... the terrain's own colour between the lines, and the background.
    assert np.array_equal(rgb[clear_of_lines], base_rgb[clear_of_lines])
    assert np.all(rgb[off] == CLEAR)
    s.disable_gpu_contours()
    assert np.array_equal(s.render_rgba(), base)


def test_a_native_texture_shows_on_the_terrain_once_switched_on_and_is_decoded_from_srgb():
    s = q.Scene(W, H, GRID)
    s.set_height_from_r32f(np.zeros((8, 8), np.float32))
    oblique(s, (1.0, 3.5, 4.0))
    s.set_native_overlay_texture(np.full((2, 2, 4), 128, np.uint8) | np.array([0, 0, 0, 255], np.uint8))
    before = s.render_rgba()
    s.enable_native_overlays()
    after = keep("native_overlay", s.render_rgba())
    xs, zs, off = pixel_hits(s)
    on = inside(xs, zs)
    assert not np.any(np.all(before[on][:, :3] == 55, axis=1))
    # sRGB 128 is linear 0.2158, written to the linear target as 55.
    assert np.all(np.abs(after[on][:, :3] - 55) <= 1)
    assert np.all(after[off][:, :3] == CLEAR)
