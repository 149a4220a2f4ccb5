"""Scene: planar reflections, their parameters, and the mirrored terrain the
main pass blends in."""
import math

import numpy as np
import pytest
from PIL import Image

import _quarvex as q
from quarvex.diagnostics import render_certificate

from scene_pictures import keep, on_plane, pixel_ray, project_with
from scene_views import project, save

NOT_ENABLED = "Reflections not enabled. Call enable_reflections() first."
EYE = np.array([0.0, 1.5, 5.0])
GROUND = -0.5


def to_linear(byte):
    """Inverse of the terrain program's tone curve (x / (1 + x), gamma 1/2.2)."""
    t = (np.asarray(byte, np.float64) / 255.0) ** 2.2
    return t / (1.0 - t)


def to_byte(linear):
    x = np.asarray(linear) / (1.0 + np.asarray(linear))
    return np.round(x ** (1 / 2.2) * 255.0)


def block_scene(distance_scale=1.0):
    """Flat ground at -0.5 with a block raised to 0 over x in
    [-0.375, 0.375], z in [-1.125, -0.375]; the camera looks at its front
    wall (facing +z) from in front and above. A distance scale k puts the
    eye k times as far along the same line and narrows the field of view so
    that the block keeps its place in the frame."""
    s = q.Scene(96, 64, 128)
    s.set_height_from_r32f(block_heights())
    s.set_camera_look_at(tuple(eye_at(distance_scale)), (0.0, GROUND, 0.0), (0.0, 1.0, 0.0),
                         math.degrees(2 * math.atan(math.tan(math.radians(22.5)) / distance_scale)),
                         0.1 * distance_scale, 100.0 * distance_scale)
    return s


def block_heights():
    h = np.full((16, 16), GROUND, np.float32)
    h[2:6, 6:10] = 0.0
    return h


def bilinear(image, x, y):
    """The colour of an image at pixel coordinates (x, y), pixel centres at
    half-integers, between its four nearest pixels."""
    x, y = x - 0.5, y - 0.5
    c, r = int(np.floor(x)), int(np.floor(y))
    fx, fy = x - c, y - r
    patch = image[r:r + 2, c:c + 2, :3].astype(float)
    return (1 - fy) * ((1 - fx) * patch[0, 0] + fx * patch[0, 1]) + fy * ((1 - fx) * patch[1, 0] + fx * patch[1, 1])


def eye_at(distance_scale):
    target = np.array([0.0, GROUND, 0.0])
    return target + (EYE - target) * distance_scale


# Parameters ----------------------------------------------------------------


@pytest.mark.parametrize("call, args", [
    ("reflection_performance_info", ()), ("set_reflection_intensity", (0.5,)),
    ("set_reflection_fresnel_power", (2.0,)), ("set_reflection_distance_fade", (1.0, 2.0)),
    ("set_reflection_debug_mode", (1,)), ("set_reflection_plane", ((0, 1, 0), (0, 0, 0), (1, 1, 1))),
])
def test_every_setter_needs_the_family_enabled(call, args):
    s = q.Scene(8, 8, 2)
    with pytest.raises(RuntimeError) as caught:
        getattr(s, call)(*args)
    assert str(caught.value) == NOT_ENABLED
    s.enable_reflections()
    s.disable_reflections()
    with pytest.raises(RuntimeError) as caught:
        getattr(s, call)(*args)
    assert str(caught.value) == NOT_ENABLED
    s.enable_reflections()
    getattr(s, call)(*args)


@pytest.mark.parametrize("quality, info", [
    (None, (1.25, True)), ("low", (0.75, True)), ("medium", (1.25, True)), ("high", (28.0, False)),
    ("ultra", (144.0, False)),
])
def test_the_cost_estimate_follows_the_quality(quality, info):
    s = q.Scene(8, 8, 2)
    s.enable_reflections(quality)
    assert s.reflection_performance_info() == info
    assert s.get_stats()["passes_enabled"] == ["terrain", "reflections"]


def test_re_enabling_changes_the_cost_and_keeps_the_values():
    # The plane and the values set before show in the next frame as they
    # did: a re-enabled "low" renderer draws the same picture as the first.
    s = block_scene()
    s.enable_reflections("low")
    s.set_reflection_plane((0, 2, 0), (0, GROUND, 0), (10, 20, 30))
    s.set_reflection_intensity(1.0)
    s.set_reflection_fresnel_power(0.05)  # stored as 0.1
    first = s.render_rgba()
    s.enable_reflections("high")
    assert s.reflection_performance_info() == (28.0, False)
    s.enable_reflections("low")
    assert np.array_equal(s.render_rgba(), first)


@pytest.mark.parametrize("call, args, error, message", [
    ("enable_reflections", ("Medium",), ValueError,
     "Invalid quality 'Medium' . Use 'low', 'medium', 'high', or 'ultra'"),
    ("set_reflection_fresnel_power", (0.0,), ValueError, "Fresnel power must be positive."),
    ("set_reflection_distance_fade", (100.0, 0.0), ValueError, "distance_fade_end must be positive."),
    ("set_reflection_debug_mode", (5,), ValueError, "Debug mode must be an integer in [0, 4]."),
    ("set_reflection_debug_mode", (-1,), OverflowError, None),
    ("set_reflection_plane", ([0, 1, 0], (0, 0, 0), (1, 1, 1)), TypeError, None),
    ("set_reflection_plane", ((0, 0, 0), (0, 0, 0), (1, 1, 1)), ValueError, None),
])
def test_own_checks_come_before_the_enabled_check(call, args, error, message):
    s = q.Scene(8, 8, 2)
    if call == "set_reflection_plane":
        s.enable_reflections()
    with pytest.raises(error) as caught:
        getattr(s, call)(*args)
    if message is not None:
        assert str(caught.value) == message


# The picture -------------------------------------------------------------------


@pytest.mark.parametrize("distance_scale, base_row, bottom_row", [
    (1.0, 30.12, 36.24),
    # 2154 units away: the render origin has moved from the world origin to
    # the eye, and the reflection must still land under the block.
    (400.0, 30.0, 36.66),
])
def test_the_block_shows_mirrored_on_the_ground_in_front_of_it(tmp_path, distance_scale, base_row, bottom_row):
    # The plane lies on the ground (y = -0.5). The mirror image of the
    # block's front wall (z = -0.375, y from -0.5 to 0) hangs below the
    # ground line, y from -0.5 down to -1: from the camera it covers the ground
    # between the projections of its top and bottom edges, within the
    # projected block columns. Everywhere else the ground reflects the empty
    # clear of the mirrored pass (transparent black), so its colour is
    # darkened by the blend weight, which the host computes per pixel:
    # intensity 1 x (1 - cos(view angle))^0.1, fade 1 on the plane.
    s = block_scene(distance_scale)
    eye = eye_at(distance_scale)
    plain = s.render_rgba().astype(int)
    s.enable_reflections("low")
    s.set_reflection_plane((0, 1, 0), (0, GROUND, 0), (10, 10, 0))
    s.set_reflection_intensity(1.0)
    s.set_reflection_fresnel_power(0.1)
    path = tmp_path / "reflection.png"
    s.render_png(str(path), certificate=True)
    passes = [p["label"] for p in render_certificate().report["passes"]]
    assert passes == ["scene.reflections", "scene.main", "scene.readback_copy"]
    shown = np.asarray(Image.open(path)).astype(int)
    save(f"reflection_x{distance_scale:g}", shown)
    save(f"reflection_plain_x{distance_scale:g}", plain)

    u = s.debug_uniforms_f32()
    front = -0.375
    base = project(s, (0.0, GROUND, front), 96, 64)
    bottom = project(s, (0.0, 2 * GROUND, front), 96, 64)  # mirror of the wall's top edge
    left = project(s, (-0.375, 2 * GROUND, front), 96, 64)[0]
    right = project(s, (0.375, 2 * GROUND, front), 96, 64)[0]
    assert base[1] == pytest.approx(base_row, abs=0.01) and bottom[1] == pytest.approx(bottom_row, abs=0.01)
    band_rows = range(int(base[1]) + 2, int(bottom[1]) - 1)
    band_cols = range(int(left) + 2, int(right) - 1)

    def darkened(row, col):
        p = on_plane(u, col, row, 96, 64, GROUND)
        to_eye = (eye - p) / np.linalg.norm(eye - p)
        weight = min(1.0, (1.0 - to_eye[1]) ** 0.1)
        return to_byte(to_linear(plain[row, col, :3]) * (1.0 - weight))

    near_edge = project(s, (0.0, GROUND, 1.5), 96, 64)[1]  # the ground's edge nearest the eye
    ground_colour = plain[int(bottom[1]) + 3, 48, :3]
    for row in (int(bottom[1]) + 3, int(near_edge) - 1):
        for col in (int(left) - 4, 48, int(right) + 4):
            # Nearer ground, and ground beside the band: only darkened.
            assert np.array_equal(plain[row, col, :3], ground_colour)
            assert np.abs(shown[row, col, :3] - darkened(row, col)).max() <= 2, (row, col)
    for row in band_rows:
        for col in (int(left) - 4, int(right) + 4):
            assert np.abs(shown[row, col, :3] - darkened(row, col)).max() <= 2, (row, col)
        for col in band_cols:
            # The mirrored wall: far brighter than darkened ground.
            assert shown[row, col, :3].sum() > darkened(row, col).sum() + 60, (row, col)


@pytest.mark.parametrize("fresnel_power", [0.1, 1.0])
def test_the_mirror_shows_what_the_mirrored_eye_sees_and_never_outshines_it(fresnel_power):
    # A perfect mirror on the ground shows, at each ground pixel, what a
    # camera mirrored below the ground sees along the mirrored ray: the same
    # scene drawn from (0, -2.5, 5) towards the same target. Where that
    # render shows the block's front wall, the frame must be the blend of
    # the ground and that wall in linear light, with the Fresnel weight the
    # host computes per pixel, finished once by the tone curve: never
    # brighter than the brighter of the two. The mirrored camera keeps world
    # up, so its picture is the mirror image upside down: each ray of the
    # frame is traced to the plane and projected into it to find its pixel.
    s = block_scene()
    plain = s.render_rgba().astype(int)
    s.enable_reflections("low")
    s.set_reflection_plane((0, 1, 0), (0, GROUND, 0), (10, 10, 0))
    s.set_reflection_intensity(1.0)
    s.set_reflection_fresnel_power(fresnel_power)
    shown = keep(f"reflection_blend_p{fresnel_power:g}", s.render_rgba())
    u = s.debug_uniforms_f32()

    mirrored_eye = EYE * np.array([1.0, -1.0, 1.0]) + np.array([0.0, 2 * GROUND, 0.0])
    assert np.allclose(mirrored_eye, (0.0, -2.5, 5.0))
    below = q.Scene(96, 64, 128)
    below.set_height_from_r32f(np.asarray(block_heights(), np.float32))
    below.set_camera_look_at(tuple(mirrored_eye), (0.0, GROUND, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    mirror = keep("reflection_blend_mirrored_eye", below.render_rgba())
    mirror_uniforms = below.debug_uniforms_f32()

    # The main pass reads the mirror through its blur: the mean of the texel
    # and four more, max_blur_radius / size x kernel / 2 (4 / 512 x 1.5) of
    # the texture away along each axis: 1.125 columns, 0.75 rows here.
    def blurred(image, x, y):
        taps = [(0.0, 0.0), (1.125, 0.0), (-1.125, 0.0), (0.0, 0.75), (0.0, -0.75)]
        return np.mean([bilinear(image, x + dx, y + dy) for dx, dy in taps], axis=0)

    wall = mirror[..., :3].sum(axis=2) > 60  # the clear is (5, 5, 8)
    ground_seen = settled(seen_heights(u, EYE) == GROUND)
    # Pixels whose blur and the texture's finer grid reach only the wall: at
    # least three columns and two rows inside it.
    padded = np.pad(wall, ((2, 2), (3, 3)))
    wall_core = np.stack([padded[2 + dr:66 + dr, 3 + dc:99 + dc] for dr in range(-2, 3)
                          for dc in range(-3, 4)]).all(axis=0)
    checked = 0
    for row in range(64):
        for col in range(96):
            p = on_plane(u, col, row, 96, 64, GROUND)
            x, y = project_with(mirror_uniforms, p, 96, 64)
            mr, mc = int(np.floor(y)), int(np.floor(x))
            if not (0 <= mr < 64 and 0 <= mc < 96) or not wall_core[mr, mc]:
                continue
            if not ground_seen[row, col]:
                continue  # only the ground of the frame lies on the plane
            # The mirrored ray lands on the pixel centre of the mirrored render.
            assert abs(x - (mc + 0.5)) < 0.02 and abs(y - (mr + 0.5)) < 0.02, (row, col, x, y)
            to_eye = (EYE - p) / np.linalg.norm(EYE - p)
            weight = min(1.0, (1.0 - to_eye[1]) ** fresnel_power)
            ground, source = to_linear(plain[row, col, :3]), to_linear(blurred(mirror, x, y))
            expected = to_byte(ground * (1.0 - weight) + source * weight)
            assert np.abs(shown[row, col, :3] - expected).max() <= 4, (row, col, shown[row, col], expected)
            brightest = np.maximum(plain[row, col, :3], mirror[mr, mc, :3])
            assert (shown[row, col, :3] <= brightest + 1).all(), (row, col)
            checked += 1
    assert checked >= 8, checked


def test_after_disabling_the_frame_is_the_plain_one_again():
    s = block_scene()
    plain = s.render_rgba()
    s.enable_reflections("low")
    s.set_reflection_intensity(1.0)
    s.set_reflection_fresnel_power(0.1)
    assert not np.array_equal(s.render_rgba(), plain)
    s.disable_reflections()
    assert np.array_equal(s.render_rgba(), plain)
    assert s.get_stats()["passes_enabled"] == ["terrain"]


@pytest.mark.parametrize("samples", [4])
def test_the_mirrored_pass_draws_with_multisampling_on(samples):
    # The mirrored pass keeps its single-sample pipeline when the main pass
    # changes sample count; the picture keeps its reflection. With the plane
    # on the ground, the middle of the band below the block shows the
    # mirrored front wall, far brighter than the ground beside the band,
    # which only the empty clear of the mirrored pass darkens.
    s = block_scene()
    s.enable_reflections("low")
    s.set_reflection_plane((0, 1, 0), (0, GROUND, 0), (10, 10, 0))
    s.set_reflection_intensity(1.0)
    s.set_reflection_fresnel_power(0.1)
    one = s.render_rgba().astype(int)
    s.set_msaa_samples(samples)
    many = s.render_rgba().astype(int)
    save(f"reflection_msaa{samples}", many)
    top, bottom = (project(s, (0.0, y, -0.375), 96, 64)[1] for y in (GROUND, 2 * GROUND))
    row = int((top + bottom) / 2)
    assert np.abs(many[row, 48] - one[row, 48]).max() <= 2
    left, right = (project(s, (x, 2 * GROUND, -0.375), 96, 64)[0] for x in (-0.375, 0.375))
    for inside in range(int(left) + 2, int(right) - 1):
        for beside in (int(left) - 4, int(right) + 4):
            assert many[row, inside, :3].sum() > many[row, beside, :3].sum() + 60, (inside, beside)


BLOCK = (-0.375, 0.375, -1.125, -0.375)  # x from, x to, z from, z to; its top at y = 0


def seen_heights(uniforms, eye):
    """The height of the terrain of block_scene that each pixel centre sees
    (NaN beyond the terrain): the block's top or its front wall (facing the
    eye) where its ray meets them first, else the flat ground at -0.5. The
    eye looks at the block from x = 0 in front of it, so neither side wall
    nor the back faces it."""
    x0, x1, z0, z1 = BLOCK
    heights = np.full((64, 96), np.nan)
    for row in range(64):
        for column in range(96):
            _, d = pixel_ray(uniforms, column, row, 96, 64)
            top = eye + d * (0.0 - eye[1]) / d[1]
            front = eye + d * (z1 - eye[2]) / d[2]
            ground = eye + d * (GROUND - eye[1]) / d[1]
            if x0 <= front[0] <= x1 and GROUND <= front[1] <= 0.0:
                heights[row, column] = front[1]
            elif x0 <= top[0] <= x1 and z0 <= top[2] <= z1:
                heights[row, column] = 0.0
            elif max(abs(ground[0]), abs(ground[2])) <= 1.5:
                heights[row, column] = GROUND
    return heights


def settled(mask):
    """The pixels of a mask whose eight neighbours are in it too: which side
    of an edge the rasteriser gives the others is not the matter here."""
    padded = np.pad(mask, 1, mode="edge")
    return np.stack([padded[1 + dy:65 + dy, 1 + dx:97 + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1)]).all(axis=0)


@pytest.mark.parametrize("plane_height", [GROUND, -0.25])
def test_terrain_above_the_plane_is_seen_as_it_is_and_only_terrain_under_it_mirrors(plane_height):
    # The plane is the mirror. With it on the ground, the block rises out of
    # it: every pixel that sees the block's top or front wall keeps exactly
    # the colour it has without reflections, while every pixel of the
    # ground, on the plane, shows the mirror (the mirrored wall, or the
    # darkness of the empty mirrored clear). With the plane halfway up the
    # block, the part of the wall above it is still untouched, and the part
    # below it and the ground, now under the plane, show the mirror.
    s = block_scene()
    plain = keep("reflection_hill_plain", s.render_rgba()).astype(int)
    s.enable_reflections("low")
    s.set_reflection_plane((0, 1, 0), (0, plane_height, 0), (10, 10, 0))
    s.set_reflection_intensity(1.0)
    s.set_reflection_fresnel_power(0.1)
    shown = keep(f"reflection_hill_plane{plane_height:g}", s.render_rgba()).astype(int)

    heights = seen_heights(s.debug_uniforms_f32(), eye_at(1.0))
    margin = 0.02  # the walls slope over one grid cell (0.024 units)
    above = settled(heights > plane_height + margin)
    under = settled(heights <= plane_height)
    hill = above & (heights > GROUND + margin)
    assert hill.sum() > 25 and under.sum() > 500, (hill.sum(), under.sum())
    assert np.array_equal(shown[above], plain[above]), np.argwhere(above & (shown != plain).any(axis=2))[:5]
    changed = np.abs(shown - plain)[..., :3].max(axis=2)
    assert (changed[under] > 20).mean() > 0.95, (changed[under] > 20).mean()
