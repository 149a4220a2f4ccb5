"""Scene water surface: its switch, the record its setters and presets
write, the mask and foam methods, the refusals, and where the sheet shows
against the terrain."""
import math

import numpy as np
import pytest

import _quarvex as q
from scene_pictures import CLEAR, keep, look_down, on_plane, step_field

NOT_ENABLED = "Water surface not enabled. Call enable_water_surface() first."
MASK_TYPE = "mask must be a 2D numpy array of dtype uint8 or bool"
DEFAULTS = (0.0, 0.699999988079071, 0.0, 0.20000000298023224)


def water_scene(width=16, height=16):
    s = q.Scene(width, height, 8)
    s.enable_water_surface()
    return s


def test_water_starts_off_and_enabling_installs_the_defaults():
    s = q.Scene(16, 16, 2)
    assert s.is_water_surface_enabled() is False
    s.enable_water_surface()
    assert s.is_water_surface_enabled() is True
    assert s.get_water_surface_params() == DEFAULTS
    assert s.get_stats()["passes_enabled"] == ["terrain", "water_surface"]
    s.set_water_alpha(0.1)
    s.set_water_preset("river")
    s.enable_water_surface()  # a second enable starts again from the defaults
    assert s.get_water_surface_params() == DEFAULTS
    s.disable_water_surface()
    assert s.disable_water_surface() is None
    assert s.is_water_surface_enabled() is False
    assert "water_surface" not in s.get_stats()["passes_enabled"]


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.get_water_surface_params(),
        lambda s: s.set_water_surface_mode("nonsense"),  # the switch is checked before the name
        lambda s: s.set_water_preset("Ocean"),
        lambda s: s.update_water_animation(0.5),
        lambda s: s.enable_shoreline_foam(),
        lambda s: s.set_shoreline_foam_params(1, 1, 1),
        lambda s: s.set_water_surface_debug_mode(100),
        lambda s: s.set_water_mask(np.ones((2, 2), np.uint8)),
    ],
)
def test_methods_need_the_water(call):
    s = q.Scene(16, 16, 2)
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NOT_ENABLED


@pytest.mark.parametrize(
    "call, params",
    [
        (lambda s: s.set_water_alpha(1.5), (0.0, 1.0, 0.0, 0.2)),
        (lambda s: s.set_water_alpha(-2), (0.0, 0.0, 0.0, 0.2)),
        (lambda s: s.set_water_surface_height(-3.25), (-3.25, 0.7, 0.0, 0.2)),
        (lambda s: s.set_water_hue_shift(7.0), (0.0, 0.7, 7.0, 0.2)),
        (lambda s: s.set_water_tint(1, 0, 0, 0.9), (0.0, 0.7, 0.0, 0.9)),
        (lambda s: s.set_water_preset("ocean"), (0.0, 0.8, 0.0, 0.3)),
        (lambda s: (s.set_water_hue_shift(1.0), s.set_water_preset("lake")), (0.0, 0.7, 0.0, 0.2)),
        (lambda s: s.set_water_preset("river"), (0.0, 0.6, 0.0, 0.4)),
    ],
)
def test_setters_and_presets_write_the_record(call, params):
    s = water_scene()
    call(s)
    assert s.get_water_surface_params() == pytest.approx(params, rel=1e-6)


def test_nan_alpha_stays_nan():
    s = water_scene()
    s.set_water_alpha(float("nan"))
    assert math.isnan(s.get_water_surface_params()[1])


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.set_water_surface_mode("Animated"), ValueError,
         "Mode must be one of: 'disabled', 'transparent', 'reflective', 'animated'"),
        (lambda s: s.set_water_preset("Ocean"), ValueError, "Preset must be one of: 'ocean', 'lake', 'river'"),
        (lambda s: s.set_water_alpha("0.5"), TypeError, "alpha"),
        (lambda s: s.set_water_tint(1, 1, 1), TypeError, "strength"),
        (lambda s: s.set_water_surface_debug_mode(-1), OverflowError, "mode"),
        (lambda s: s.set_water_surface_debug_mode(2**32), OverflowError, "mode"),
        (lambda s: s.set_water_surface_debug_mode(1.5), TypeError, "mode"),
        (lambda s: s.set_water_mask(np.zeros((0, 3), np.uint8)), ValueError, "at least 1"),
    ],
)
def test_refusals_change_nothing(call, error, message):
    s = water_scene()
    s.set_water_surface_height(2.0)
    with pytest.raises(error) as caught:
        call(s)
    assert message in str(caught.value)
    assert s.get_water_surface_params() == pytest.approx((2.0, 0.7, 0.0, 0.2), rel=1e-6)


def test_a_mask_larger_than_a_texture_is_refused_before_it_is_copied():
    # A broadcast view stands for 2^62 bytes through a single one: it is
    # refused by the device's texture limit, not copied, and the water
    # takes a mask afterwards as before.
    s = water_scene()
    huge = np.broadcast_to(np.uint8(255), (2**31, 2**31))
    with pytest.raises(ValueError, match=r"^mask must have at most \d+ rows and columns$"):
        s.set_water_mask(huge)
    assert s.set_water_mask(np.full((2, 2), 255, np.uint8)) is None


@pytest.mark.parametrize(
    "mask",
    [
        np.zeros((2, 2), np.float32),
        np.zeros((2, 2, 1), np.uint8),
        [[0, 1], [1, 0]],
        np.zeros(4, np.uint8),
        np.zeros((2, 2), np.int8),
    ],
)
@pytest.mark.parametrize("with_water", [True, False])
def test_masks_of_other_types_are_refused_even_without_water(mask, with_water):
    s = water_scene() if with_water else q.Scene(16, 16, 2)
    with pytest.raises(TypeError) as caught:
        s.set_water_mask(mask)
    assert str(caught.value) == MASK_TYPE


def test_debug_mode_documentation_lists_the_views():
    doc = q.Scene.set_water_surface_debug_mode.__doc__
    assert "Set water surface debug mode.\n- 0: Normal rendering (default)\n- 100: Binary water mask" in doc


# Pictures -----------------------------------------------------------------------

WATER_PIXEL = np.array([0, 51, 255])  # debug view 100: (0, 0.2, 1) for water
LAND_PIXEL = np.array([20, 20, 20])  # and 0.08 grey for land


CAMERAS = {
    # Straight above the terrain's centre: image right is +x, image up is -z.
    "above": ((0.0, 6.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0)),
    # From the front and above, looking down at the terrain at a slant.
    "slanted": ((0.8, 3.5, 4.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)),
}


def mask_view(mask, samples=1, camera="above"):
    """A flat terrain at -0.5 under still water at 0 (no waves), in the
    binary mask view. The mask is a map of the terrain: it lies over the
    terrain's square x, z in [-1.5, 1.5], column 0 at x = -1.5, row 0 at
    z = -1.5, and there is no water beyond that square."""
    s = q.Scene(96, 64, 64)
    s.set_height_from_r32f(np.full((8, 8), -0.5, np.float32))
    s.set_camera_look_at(*CAMERAS[camera], 45.0, 0.1, 100.0)
    s.set_msaa_samples(samples)
    s.enable_water_surface()
    s.set_water_wave_params(0.0, 2.0, 1.0)
    s.set_water_mask(mask)
    s.set_water_surface_debug_mode(100)
    return s


def mask_side(mask, point):
    """What the mask says at a world point of the water: 1 water, 0 land,
    -1 beyond the terrain's square (no water there)."""
    x, _, z = point
    if max(abs(x), abs(z)) > 1.5:
        return -1
    rows, columns = mask.shape
    column = min(int((x + 1.5) / 3.0 * columns), columns - 1)
    row = min(int((z + 1.5) / 3.0 * rows), rows - 1)
    return int(bool(mask[row, column]))


def expect_mask_outline(shown, bare, scene, mask):
    """Every pixel whose centre, and the centres of its eight neighbours,
    see the same side of the mask's projected outline shows that side: the
    water or land colour of the binary view, or the frame without water
    beyond the terrain's square. So the drawn edge lies within 1 px of the
    outline the host projects. Returns how many pixels of each side were
    checked."""
    u = scene.debug_uniforms_f32()
    sides = np.array([[mask_side(mask, on_plane(u, c, r, 96, 64, 0.0)) for c in range(96)] for r in range(64)])
    padded = np.pad(sides, 1, mode="edge")
    neighbours = np.stack([padded[1 + dy:65 + dy, 1 + dx:97 + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1)])
    settled = (neighbours == sides).all(axis=0)
    for side, want in ((1, WATER_PIXEL), (0, LAND_PIXEL)):
        where = settled & (sides == side)
        assert (shown[where][:, :3] == want).all(), np.argwhere(where & (shown[..., :3] != want).any(axis=2))[:5]
    beyond = settled & (sides == -1)
    assert np.array_equal(shown[beyond], bare[beyond])
    return {side: int((settled & (sides == side)).sum()) for side in (1, 0, -1)}


@pytest.mark.parametrize("camera", ["above", "slanted"])
def test_a_bool_mask_lies_over_the_terrain_row_by_row(camera):
    # A (4, 3) array is a 3 x 4 texture over the terrain: column c covers x
    # in [-1.5 + c, -0.5 + c), row r covers z in [-1.5 + 0.75 r, -0.75 +
    # 0.75 r); True is 255, water.
    mask = np.array([[1, 0, 0], [1, 1, 0], [0, 1, 1], [0, 0, 1]], bool)
    s = mask_view(mask, camera=camera)
    bare_scene = q.Scene(96, 64, 64)
    bare_scene.set_height_from_r32f(np.full((8, 8), -0.5, np.float32))
    bare_scene.set_camera_look_at(*CAMERAS[camera], 45.0, 0.1, 100.0)
    bare = keep(f"water_mask_bare_{camera}", bare_scene.render_rgba()).astype(int)
    shown = keep(f"water_mask_bool_{camera}", s.render_rgba())
    checked = expect_mask_outline(shown, bare, s, mask)
    assert min(checked.values()) > 300, checked
    # A uint8 mask of the same bytes draws the same picture.
    same = mask_view(mask.astype(np.uint8) * 255, camera=camera).render_rgba()
    assert np.array_equal(same, shown)


def test_a_fine_mask_follows_the_terrain_texel_by_texel():
    # A 24 x 24 mask (texels 0.125 units, under 2 px from 6 units up) with
    # a ring of water: the drawn outline stays within 1 px of the projected
    # one all along its curved and stepped edges.
    rows, columns = np.mgrid[0:24, 0:24]
    radius = np.hypot(rows - 9.5, columns - 13.5)
    mask = ((radius > 4.0) & (radius < 8.0)).astype(np.uint8) * 255
    s = mask_view(mask)
    bare_scene = q.Scene(96, 64, 64)
    bare_scene.set_height_from_r32f(np.full((8, 8), -0.5, np.float32))
    bare_scene.set_camera_look_at(*CAMERAS["above"], 45.0, 0.1, 100.0)
    shown = keep("water_mask_ring", s.render_rgba())
    checked = expect_mask_outline(shown, bare_scene.render_rgba().astype(int), s, mask)
    assert checked[1] > 200 and checked[0] > 300, checked


@pytest.mark.parametrize("view", [lambda m: m.T, lambda m: m[::-1, ::2], lambda m: m[:, 1:]])
def test_a_strided_view_uploads_in_its_logical_order(view):
    base = ((np.arange(48).reshape(6, 8) % 3 == 0) * 255).astype(np.uint8)
    strided = view(base)
    assert not strided.flags.c_contiguous
    got = mask_view(strided).render_rgba()
    want = mask_view(np.ascontiguousarray(strided)).render_rgba()
    assert np.array_equal(got, want)
    assert (got[..., 2] == 255).any() and (got[..., 2] == 20).any()


def water_normal(uv):
    """The sheet's normal at a texture coordinate with the default waves at
    time 0 (amplitude 0.1, frequency 2)."""
    a, f = 0.1, 2.0
    d1 = np.array([1.0, 0.35]) / math.hypot(1.0, 0.35)
    d2 = np.array([-0.45, 1.0]) / math.hypot(-0.45, 1.0)
    d3 = np.array([0.7, 0.7]) / math.hypot(0.7, 0.7)
    p1, p2, p3 = uv @ d1 * f, uv @ d2 * f * 1.7, uv @ d3 * f * 2.4
    slope = (d1 * math.cos(p1) * a * f + d2 * math.cos(p2) * 0.45 * a * 1.7 * f
             + d3 * math.cos(p3) * 0.22 * a * 2.4 * f)
    height = a * math.sin(p1) + 0.45 * a * math.sin(p2) + 0.22 * a * math.sin(p3)
    n = np.array([-slope[0], 1.0, -slope[1]])
    return n / np.linalg.norm(n), height


def predicted_water(point, eye, below):
    """The default sheet's colour at a world point over `below` (linear 0..1):
    base colour tinted 20 %, lit from the fixed light, a Fresnel boost, and
    alpha 0.7 faded over 1000 units from the eye."""
    uv = np.array([(point[0] + 500.0) / 1000.0, (point[2] + 500.0) / 1000.0])
    n, _ = water_normal(uv)
    colour = np.array([0.1, 0.3, 0.6]) * 0.8 + np.array([0.0, 0.8, 1.0]) * 0.2
    light = np.array([0.3, 0.8, 0.2]) / np.linalg.norm([0.3, 0.8, 0.2])
    lighting = 0.3 + 0.7 * max(n @ light, 0.0)
    to_eye = eye - point
    cos_v = max(n @ (to_eye / np.linalg.norm(to_eye)), 0.0)
    fresnel = 0.02 + 0.98 * (1.0 - cos_v) ** 5
    colour = colour * lighting * (1.0 + 0.8 * math.sqrt(3.0) * fresnel)
    alpha = 0.7 * min(max(1.0 - np.linalg.norm(to_eye) / 1000.0, 0.0), 1.0)
    return np.round((colour * alpha + below * (1.0 - alpha)) * 255.0)


@pytest.mark.parametrize("samples", [1, 4])
def test_the_sheet_shows_where_the_terrain_lies_below_the_water_level(samples):
    # Two plateaus, at -0.5 (x < 0) and +0.5 (x > 0), under water at height
    # 0 (the default waves raise it by under 0.2 here). The main pass tests
    # depth at every sample count: over the low plateau and the empty
    # ground the sheet blends over what is below; the high plateau stays in
    # front and keeps its pixels.
    step = step_field()
    bare_scene = q.Scene(96, 64, 64)
    s = q.Scene(96, 64, 64)
    for scene in (bare_scene, s):
        scene.set_height_from_r32f(step)
        look_down(scene, 8.0)
        scene.set_msaa_samples(samples)
    s.enable_water_surface()
    bare = keep(f"water_bare_{samples}", bare_scene.render_rgba())
    a = keep(f"water_msaa{samples}", s.render_rgba())
    u = s.debug_uniforms_f32()
    eye = np.array([0.0, 8.0, 0.0])
    _, wave = water_normal(np.array([0.5, 0.5]))
    assert abs(wave) < 0.2
    regions = {"empty": 0, "low": 0, "high": 0}
    for row in range(2, 62, 2):
        for column in range(1, 95):
            point = on_plane(u, column, row, 96, 64, wave)
            terrain = [on_plane(u, column, row, 96, 64, h) for h in (-0.5, 0.5)]
            inside = [max(abs(p[0]), abs(p[2])) < 1.5 for p in terrain]
            low = inside[0] and terrain[0][0] < -0.05 and abs(terrain[0][2]) < 1.45
            high = inside[1] and terrain[1][0] > 0.05 and abs(terrain[1][2]) < 1.45
            empty = not inside[0] and not inside[1] and max(abs(terrain[1][0]), abs(terrain[1][2])) > 1.65
            if high:
                assert np.array_equal(a[row, column], bare[row, column]), (row, column)
                regions["high"] += 1
            elif low or empty:
                want = predicted_water(point, eye, bare[row, column, :3] / 255.0)
                assert np.abs(a[row, column, :3] - want).max() <= 2, (row, column, a[row, column], want)
                regions["low" if low else "empty"] += 1
    assert min(regions.values()) > 100, regions
    assert np.array_equal(bare[2, 2, :3], np.round(CLEAR * 255))


def test_a_sheet_switched_off_by_mode_draws_nothing():
    s = q.Scene(32, 32, 8)
    look_down(s, 8.0)
    bare = s.render_rgba()
    s.enable_water_surface()
    s.set_water_surface_mode("disabled")
    s.set_water_preset("ocean")
    assert s.is_water_surface_enabled() is True
    assert np.array_equal(s.render_rgba(), bare)
    s.set_water_surface_mode("animated")
    assert not np.array_equal(s.render_rgba(), bare)


@pytest.mark.parametrize("sheet", ["water", "ground plane"])
def test_sheets_leave_the_normals_to_the_terrain(sheet):
    # The sheets write colour only: ambient occlusion, which reads the
    # normal target, finds nothing to darken where only a flat sheet lies
    # (the frame's top rows, far from the terrain).
    s = q.Scene(96, 64, 64)
    s.set_height_from_r32f(step_field())
    look_down(s, 8.0)
    if sheet == "water":
        s.enable_water_surface()
    else:
        s.enable_ground_plane()
        s.set_ground_plane_height(-1.0)
    plain = s.render_rgba()
    s.set_ssao_enabled(True)
    occluded = keep(f"sheet_ssao_{sheet.replace(' ', '_')}", s.render_rgba())
    assert np.array_equal(occluded[:12], plain[:12])
    assert np.array_equal(occluded[52:], plain[52:])


def test_foam_whitens_the_water_along_the_masks_shore_only():
    # An 8 x 8 mask over the terrain, water in columns 0-3 (x < 0), land
    # beyond: texels are 0.375 units wide, so the filtered mask falls from
    # 1 at x = -0.1875 to 0 at x = +0.1875, and the shore gradient (mask one
    # texel left minus one texel right) is nonzero for |x| < 0.5625. Foam
    # shows where that gradient is and the sheet is not masked away: x in
    # (-0.5625, 0.1875). From 6 units up a pixel spans 0.078 units; the
    # terrain's square ends at |x|, |z| = 1.5, and the mask's edges there
    # are no shore.
    mask = np.zeros((8, 8), np.uint8)
    mask[:, :4] = 255
    s = q.Scene(96, 64, 64)
    s.set_height_from_r32f(np.full((8, 8), -0.5, np.float32))
    look_down(s, 6.0)
    s.enable_water_surface()
    s.set_water_wave_params(0.0, 2.0, 1.0)
    s.set_water_mask(mask)
    plain = keep("water_foam_off", s.render_rgba())
    s.enable_shoreline_foam()
    foam = keep("water_foam_on", s.render_rgba())
    u = s.debug_uniforms_f32()
    whiter = (foam[..., :3] - plain[..., :3]).sum(axis=2)
    pixel = 0.078
    inside = outside = 0
    for row in range(64):
        for column in range(96):
            x, _, z = on_plane(u, column, row, 96, 64, 0.0)
            if abs(z) > 1.5 - pixel or abs(x) > 1.5 + pixel:
                if abs(z) > 1.5 + pixel or abs(x) > 1.5 + pixel:
                    assert whiter[row, column] == 0, (row, column, x, z)
                continue
            if -0.5625 + pixel < x < 0.1875 - pixel:
                assert whiter[row, column] > 20 and (foam[row, column, :3] >= plain[row, column, :3]).all()
                inside += 1
            elif x < -0.5625 - pixel or x > 0.1875:
                assert whiter[row, column] == 0, (row, column, x)
                outside += 1
    assert inside > 150 and outside > 600, (inside, outside)
    s.disable_shoreline_foam()
    assert np.array_equal(s.render_rgba(), plain)
