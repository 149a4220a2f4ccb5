"""Scene ground plane: its switch, the record its setters and presets write,
the refusals, and the grid it draws around the terrain."""
import math

import numpy as np
import pytest

import _quarvex as q
from scene_pictures import CLEAR, keep, look_down, on_plane

NOT_ENABLED = "Ground plane not enabled. Call enable_ground_plane() first."


def plane_scene():
    s = q.Scene(96, 64, 16)
    s.enable_ground_plane()
    return s


def test_the_plane_starts_off_and_enabling_installs_the_defaults():
    s = q.Scene(16, 16, 2)
    assert s.is_ground_plane_enabled() is False
    assert "ground_plane" not in s.get_stats()["passes_enabled"]
    s.enable_ground_plane()
    assert s.is_ground_plane_enabled() is True
    assert s.get_ground_plane_params() == (0.0, 10.0, 1.0, 9.999999747378752e-05)
    assert s.get_stats()["passes_enabled"] == ["terrain", "ground_plane"]
    s.set_ground_plane_height(3.0)
    s.enable_ground_plane()  # a second enable starts again from the defaults
    assert s.get_ground_plane_params()[0] == 0.0
    s.disable_ground_plane()
    s.disable_ground_plane()
    assert s.is_ground_plane_enabled() is False


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.set_ground_plane_size(5.0),
        lambda s: s.set_ground_plane_mode("Grid"),  # the switch is checked before the name
        lambda s: s.set_ground_plane_preset("nope"),
        lambda s: s.get_ground_plane_params(),
        lambda s: s.set_ground_plane_grid_colors(1, 1, 1, 1, 0, 0, 0, 0),
    ],
)
def test_methods_need_the_plane(call):
    s = q.Scene(16, 16, 2)
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NOT_ENABLED


@pytest.mark.parametrize(
    "call, params",
    [
        (lambda s: s.set_ground_plane_preset("architectural"), (0.0, 5.0, 1.0, 0.0001)),
        (lambda s: s.set_ground_plane_preset("simple"), (0.0, 10.0, 1.0, 0.0001)),
        (lambda s: s.set_ground_plane_height(-2.5), (-2.5, 10.0, 1.0, 0.0001)),
        (lambda s: s.set_ground_plane_grid_spacing(-4, 0.5), (0.0, -4.0, 0.5, 0.0001)),
        (lambda s: s.set_ground_plane_z_bias(0.1), (0.0, 10.0, 1.0, 0.1)),
        (lambda s: s.set_ground_plane_size(-1), (0.0, 10.0, 1.0, 0.0001)),
    ],
)
def test_setters_and_presets_store_values_unclamped(call, params):
    s = q.Scene(16, 16, 2)
    s.enable_ground_plane()
    call(s)
    assert s.get_ground_plane_params() == pytest.approx(params, rel=1e-6)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.set_ground_plane_mode("Grid"), ValueError,
         "Mode must be one of: 'disabled', 'solid', 'grid', 'checkerboard'"),
        (lambda s: s.set_ground_plane_preset("Simple"), ValueError,
         "Preset must be one of: 'engineering', 'architectural', 'simple'"),
        (lambda s: s.set_ground_plane_height("1"), TypeError, "height"),
        (lambda s: s.set_ground_plane_mode(2), TypeError, "mode"),
        (lambda s: s.set_ground_plane_color(1, 1, 1), TypeError, "alpha"),
    ],
)
def test_refusals_change_nothing(call, error, message):
    s = q.Scene(16, 16, 2)
    s.enable_ground_plane()
    s.set_ground_plane_height(1.5)
    with pytest.raises(error) as caught:
        call(s)
    assert message in str(caught.value)
    assert s.get_ground_plane_params() == (1.5, 10.0, 1.0, 9.999999747378752e-05)


# The picture --------------------------------------------------------------------

LIGHT = 0.8 / math.sqrt(0.3**2 + 0.8**2 + 0.2**2)  # the plane's fixed light from above


def grid_coverage(coordinate, spacing, width, pixels_per_cell):
    """The share of a pixel's footprint (one pixel across) that the lines
    every `spacing` units, `width` pixels wide, cover along one axis."""
    c = coordinate / spacing
    distance_px = abs((c - 0.5) % 1.0 - 0.5) * pixels_per_cell
    return float(np.clip(min(distance_px + 0.5, width / 2.0) - max(distance_px - 0.5, -width / 2.0), 0.0, 1.0))


def predicted_plane(point, pixels_per_unit, major_spacing=1.0, minor_spacing=1.0):
    """The plane's colour over the clear colour at a world point, with the
    defaults (major width 2, minor width 1) but the given spacings."""
    d = math.sqrt(point[0] ** 2 + point[1] ** 2 + point[2] ** 2)
    major = max(grid_coverage(point[0], major_spacing, 2.0, pixels_per_unit * major_spacing),
                grid_coverage(point[2], major_spacing, 2.0, pixels_per_unit * major_spacing))
    minor = max(grid_coverage(point[0], minor_spacing, 1.0, pixels_per_unit * minor_spacing),
                grid_coverage(point[2], minor_spacing, 1.0, pixels_per_unit * minor_spacing))
    grid_fade = (1.0 - d / 200.0) ** 1.5
    major_alpha = 0.8 * major * grid_fade
    colour = 0.2 + (0.6 - 0.2) * major_alpha
    minor_alpha = 0.4 * minor * (1.0 - major) * grid_fade
    colour = colour + (0.4 - colour) * minor_alpha
    alpha = max(0.8, major_alpha, minor_alpha) * (1.0 - d / 500.0) ** 2
    return np.round((colour * LIGHT * alpha + CLEAR * (1.0 - alpha)) * 255.0)


@pytest.mark.parametrize("samples", [1, 4])
def test_the_grid_shows_around_the_terrain_where_the_camera_puts_it(samples):
    # A flat terrain at height 0 covers x, z in [-1.5, 1.5]; the plane lies
    # one unit below it with a line every unit. From 8 units straight up the
    # plane is 9 units away: 32 / (9 tan 22.5°) = 8.58 px a unit, lines at
    # columns 48 + 8.58 k. Around the terrain every pixel is the plane's
    # predicted colour; over it, the terrain hides the plane.
    s = plane_scene()
    s.set_height_from_r32f(np.zeros((8, 8), np.float32))
    look_down(s, 8.0)
    s.set_ground_plane_height(-1.0)
    s.set_ground_plane_grid_spacing(1.0, 1.0)
    s.set_msaa_samples(samples)
    without = q.Scene(96, 64, 16)
    without.set_height_from_r32f(np.zeros((8, 8), np.float32))
    look_down(without, 8.0)
    without.set_msaa_samples(samples)
    bare = keep(f"ground_plane_bare_{samples}", without.render_rgba())
    a = keep(f"ground_plane_{samples}", s.render_rgba())
    u = s.debug_uniforms_f32()
    pixels_per_unit = 32.0 / (9.0 * math.tan(math.radians(22.5)))
    checked = lines = 0
    for row in range(2, 62, 3):
        for column in range(1, 95):
            point = on_plane(u, column, row, 96, 64, -1.0)
            if max(abs(point[0]), abs(point[2])) < 1.5 * 9.0 / 8.0 + 0.3:
                continue  # the terrain's footprint as seen on the plane
            want = predicted_plane(point, pixels_per_unit)
            # With four samples a pixel near a line blends its samples'
            # coverages: there only pixels a line does not reach are checked.
            half = 0.5 / pixels_per_unit
            reached = any(
                not np.array_equal(predicted_plane(point + np.array([dx, 0.0, dz]), pixels_per_unit), want)
                for dx in (-half, half) for dz in (-half, half))
            if samples == 1 or not reached:
                assert np.abs(a[row, column, :3] - want).max() <= 2, (row, column, a[row, column], want)
            lines += want[0] > 60
            checked += 1
    assert checked > 1000 and lines > 100
    # The lines themselves: x = 2 and x = 3 at columns 48 + 8.58 k; between
    # them the plain albedo. Row 10 (z = -2.5) lies between two horizontal
    # lines (row 5 is on the two-pixel-wide line z = -3).
    for k in (2, 3, -2, -3):
        column = int(48 + k * pixels_per_unit)
        assert a[10, column, 0] > a[10, column + 4, 0] + 15
    # Over the terrain the frame is the terrain alone.
    assert np.array_equal(a[28:36, 40:56], bare[28:36, 40:56])
    assert tuple(bare[5, 5]) == (5, 5, 8, 255)


def test_every_line_of_the_default_grid_stands_out_in_a_top_view():
    # From 31 units above the plane (30 above the terrain, the plane one
    # below it) at 192 x 128, a unit spans 64 / (31 tan 22.5°) = 4.98 px: the
    # major lines (every 10 units, 2 px wide) at x = -10, 0, 10 and z = -10,
    # 0, 10 and the minor ones (every unit, 1 px wide) between them. The line
    # through the origin falls on the boundary between two pixel columns (and
    # rows), each of which must still see it fully. Along a row away from the
    # terrain and the horizontal lines, each line's brightest column stands
    # above the plain plane by the contrast its coverage predicts: every
    # major line alike, every minor line alike, the majors above the minors.
    width, height = 192, 128
    s = q.Scene(width, height, 16)
    s.enable_ground_plane()
    s.set_height_from_r32f(np.zeros((8, 8), np.float32))
    look_down(s, 30.0)
    s.set_ground_plane_height(-1.0)
    frame = keep("ground_plane_default_grid_top", s.render_rgba())
    u = s.debug_uniforms_f32()
    pixels_per_unit = 64.0 / (31.0 * math.tan(math.radians(22.5)))
    row = 30  # z = -6.8: between the minor lines z = -7 and z = -6, clear of the terrain
    z = on_plane(u, 96, row, width, height, -1.0)[2]
    assert -6.9 < z < -6.7
    plain = predicted_plane(np.array([0.5, -1.0, z]), pixels_per_unit, 10.0, 1.0)
    majors, minors = [], []
    for x in range(-18, 19):  # x = ±19 lies within a pixel of the frame's edges
        centre = 96 + x * pixels_per_unit
        columns = range(int(np.floor(centre - 1.5)), int(np.ceil(centre + 1.5)))
        peak = max(int(frame[row, c, 0]) for c in columns)
        want = max(predicted_plane(on_plane(u, c, row, width, height, -1.0), pixels_per_unit, 10.0, 1.0)[0]
                   for c in columns)
        assert abs(peak - want) <= 2, (x, peak, want)
        (majors if x % 10 == 0 else minors).append(peak - plain[0])
    assert len(majors) == 3 and len(minors) == 34
    assert min(majors) >= 45 and max(majors) - min(majors) <= 5, majors  # the farther ones fade a little
    assert min(minors) >= 5 and max(minors) - min(minors) <= 5, minors
    assert min(majors) > max(minors) + 20
    # The origin line straddles columns 95 and 96: both are covered fully.
    for c in (95, 96):
        assert frame[row, c, 0] == max(majors) + plain[0], (c, frame[row, 94:98, 0])


def test_a_plane_switched_off_by_mode_draws_nothing_until_a_mode_names_it_again():
    s = plane_scene()
    look_down(s, 8.0)
    s.set_ground_plane_height(-1.0)
    s.set_ground_plane_mode("disabled")
    s.set_ground_plane_preset("engineering")
    assert s.is_ground_plane_enabled() is True
    assert tuple(s.render_rgba()[5, 5]) == (5, 5, 8, 255)
    s.set_ground_plane_mode("solid")
    # The engineering record with grid lines off: albedo 0.05 at alpha 0.8.
    assert tuple(s.render_rgba()[5, 5, :3]) != (5, 5, 8)
