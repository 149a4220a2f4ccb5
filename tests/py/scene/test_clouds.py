"""Scene real-time clouds: the switch, the renderer settings its methods
write, the refusals, and the cloud layer blended over the frame."""
import math

import numpy as np
import pytest

import _quarvex as q
from scene_pictures import keep, pixel_ray, project_with, step_field

NOT_ENABLED = "Clouds not enabled. Call enable_clouds() first."
NEITHER = "Clouds not enabled. Call enable_clouds() or enable_cloud_shadows() first."
DEFAULTS = (0.800000011920929, 0.6000000238418579, 200.0, 0.5)


def cloud_scene():
    s = q.Scene(16, 16, 2)
    s.enable_clouds()
    return s


@pytest.mark.parametrize("args", [(), (None,), ("medium",), ("low",), ("ultra",)])
def test_enabling_installs_the_defaults_at_any_quality(args):
    s = q.Scene(16, 16, 2)
    assert s.is_clouds_enabled() is False
    s.enable_clouds(*args)
    assert s.is_clouds_enabled() is True
    assert s.get_clouds_params() == DEFAULTS
    assert s.get_stats()["passes_enabled"] == ["terrain", "clouds"]


def test_enabling_again_resets_and_disabling_drops_the_renderer():
    s = cloud_scene()
    s.set_realtime_cloud_density(1.5)
    s.enable_clouds("high")
    assert s.get_clouds_params() == DEFAULTS
    s.disable_clouds()
    assert s.is_clouds_enabled() is False
    with pytest.raises(RuntimeError) as caught:
        s.get_clouds_params()
    assert str(caught.value) == NEITHER
    # With only cloud shadows the getter reports the generator's values.
    s.enable_cloud_shadows()
    assert s.get_clouds_params() == pytest.approx((0.6, 0.4, 0.7, 0.3), rel=1e-6)


@pytest.mark.parametrize("quality", ["High", "", "extreme"])
def test_an_unknown_quality_is_refused_and_keeps_the_renderer(quality):
    s = cloud_scene()
    s.set_realtime_cloud_scale(50.0)
    with pytest.raises(ValueError) as caught:
        s.enable_clouds(quality)
    assert str(caught.value) == "Quality must be one of: 'low', 'medium', 'high', 'ultra'"
    assert s.get_clouds_params()[2] == 50.0


@pytest.mark.parametrize(
    "call, params",
    [
        (lambda s: s.set_realtime_cloud_wind(0, 0, 5), (0.8, 0.6, 200.0, 2.0)),
        (lambda s: s.set_realtime_cloud_wind(3, 4, -1), (0.8, 0.6, 200.0, 0.0)),
        (lambda s: s.set_realtime_cloud_scale(1), (0.8, 0.6, 10.0, 0.5)),
        (lambda s: s.set_realtime_cloud_scale(float("nan")), (0.8, 0.6, 10.0, 0.5)),
        (lambda s: s.set_realtime_cloud_density(3), (2.0, 0.6, 200.0, 0.5)),
        (lambda s: s.set_realtime_cloud_coverage(-1), (0.8, 0.0, 200.0, 0.5)),
        (lambda s: s.set_realtime_cloud_animation_preset("stormy"), (0.8, 0.6, 200.0, 1.2)),
        (lambda s: (s.set_realtime_cloud_wind(1, 0, 2), s.set_realtime_cloud_animation_preset("moderate")),
         (0.8, 0.6, 200.0, 0.5)),
        (lambda s: s.set_cloud_render_mode("billboard"), DEFAULTS),
    ],
)
def test_setters_clamp_into_the_renderer_settings(call, params):
    s = cloud_scene()
    call(s)
    assert s.get_clouds_params() == pytest.approx(params, rel=1e-6)


def test_nan_density_is_stored_as_given():
    s = cloud_scene()
    s.set_realtime_cloud_density(float("nan"))
    assert math.isnan(s.get_clouds_params()[0])


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.set_cloud_render_mode("foo"),  # the switch is checked before the name
        lambda s: s.set_realtime_cloud_wind(1, 0, 1),
        lambda s: s.set_realtime_cloud_scale(20),
        lambda s: s.update_realtime_cloud_animation(1.0),
        lambda s: s.set_realtime_cloud_animation_preset("nope"),
    ],
)
def test_methods_need_the_renderer(call):
    s = q.Scene(16, 16, 2)
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NOT_ENABLED


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.set_cloud_render_mode("Hybrid"), ValueError,
         "Mode must be one of: 'billboard', 'volumetric', 'hybrid'"),
        (lambda s: s.set_realtime_cloud_animation_preset("Stormy"), ValueError,
         "Preset must be one of: 'static', 'gentle', 'moderate', 'stormy'"),
        (lambda s: s.set_realtime_cloud_density("1"), TypeError, "density"),
        (lambda s: s.enable_clouds(3), TypeError, "quality"),
    ],
)
def test_refusals_change_nothing(call, error, message):
    s = cloud_scene()
    s.set_realtime_cloud_coverage(0.25)
    with pytest.raises(error) as caught:
        call(s)
    assert message in str(caught.value)
    assert s.get_clouds_params() == pytest.approx((0.8, 0.25, 200.0, 0.5), rel=1e-6)


# The picture ----------------------------------------------------------------------


LAYER = 150.0  # the layer's height, which no setter changes
CLEAR = np.array([5, 5, 8])


def cloud_pixels(frame):
    """Where the layer shows over the night sky's clear colour."""
    return np.abs(frame[..., :3] - CLEAR).max(axis=2) > 2


def layer_points(uniforms, width, height):
    """The world point of the layer under every pixel centre, and whether
    the pixel's ray meets the layer in front of the eye."""
    points = np.zeros((height, width, 3))
    ahead = np.zeros((height, width), bool)
    for row in range(height):
        for column in range(width):
            eye, direction = pixel_ray(uniforms, column, row, width, height)
            t = (LAYER - eye[1]) / direction[1] if direction[1] != 0 else -1.0
            ahead[row, column] = t > 0
            points[row, column] = eye + direction * max(t, 0.0)
    return points, ahead


@pytest.mark.parametrize("eye, target, up", [
    ((0.0, 1.0, 4.0), (0.0, 0.8, 0.0), (0.0, 1.0, 0.0)),  # the terrain ahead, the sky above the horizon
    ((0.0, 8.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0)),  # straight down at the terrain
    ((0.0, -20.0, -1.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)),  # steeply up from below it
    ((0.0, 8.0, 4.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)),  # down at it from the side
])
def test_the_layer_shows_only_where_a_ray_meets_it_ahead(eye, target, up):
    # The layer lies at height 150. A pixel whose ray from the eye rises to
    # that height ahead of the eye may show clouds; every other pixel,
    # terrain or sky, is exactly the frame without clouds: a camera looking
    # down at the terrain from below the layer sees no clouds at all.
    s = q.Scene(96, 64, 64)
    s.set_height_from_r32f(step_field() * 0.5)
    s.set_camera_look_at(eye, target, up, 45.0, 0.1, 100.0)
    bare = s.render_rgba().astype(int)
    s.enable_clouds()
    s.set_realtime_cloud_coverage(1.0)
    s.set_realtime_cloud_density(2.0)
    shown = keep(f"clouds_ahead_{eye[1]:g}_{eye[2]:g}", s.render_rgba())
    _, ahead = layer_points(s.debug_uniforms_f32(), 96, 64)
    changed = np.abs(shown - bare).max(axis=2) > 0
    assert not changed[~ahead].any(), np.argwhere(changed & ~ahead)[:5]
    if ahead.any():
        assert changed[ahead].mean() > 0.5, changed[ahead].mean()
        sky = (bare[..., :3] == CLEAR).all(axis=2)
        assert (shown[sky][:, :3] >= CLEAR).all()  # clouds only add light to the night sky
    s.set_realtime_cloud_density(0.0)
    assert np.array_equal(s.render_rgba().astype(int), bare)


def up_view(scene, eye, up=(0.0, 0.0, -1.0), fov=45.0):
    scene.set_camera_look_at(eye, (eye[0], eye[1] + 10.0, eye[2]), up, fov, 0.1, 100.0)


def test_the_layer_stays_in_the_world_when_the_camera_moves():
    # Looking straight up from 10 units, the layer lies 140 units ahead,
    # parallel to the image: 32 / (140 tan 22.5°) = 0.552 px a unit. Moving
    # the eye 4 / 0.552 units along x moves every cloud by exactly 4 columns
    # (image right is -x looking up with image up -z), and the shifted frame
    # matches the first one pixel for pixel.
    s = q.Scene(64, 64, 8)
    s.enable_clouds()
    per_unit = 32.0 / (140.0 * math.tan(math.radians(22.5)))
    up_view(s, (0.0, 10.0, 0.0))
    first = keep("clouds_up_first", s.render_rgba())
    up_view(s, (4.0 / per_unit, 10.0, 0.0))
    moved = keep("clouds_up_moved", s.render_rgba())
    assert cloud_pixels(first).mean() > 0.2
    assert np.abs(moved[:, 4:] - first[:, :-4]).max() <= 2
    assert np.abs(moved - first).max() > 20  # the layer did not stay on the screen


def test_turning_the_camera_moves_the_clouds_as_their_world_points_project():
    # Turning the camera about its eye keeps every world point of the layer
    # on the same ray, so its colour stays and only its pixel changes. A
    # quarter turn about the view axis of a square frame maps pixel centres
    # onto pixel centres: the frame turns with it. A tilt by 12 degrees is
    # checked against the first frame looked up where each pixel's layer
    # point projects in it: far closer than the same pixel of the first
    # frame, which a layer fixed to the screen would match.
    s = q.Scene(64, 64, 8)
    s.enable_clouds()
    s.set_realtime_cloud_coverage(1.0)  # a layer over the whole sky, with texture everywhere
    s.set_realtime_cloud_density(2.0)
    eye = (0.0, 10.0, 0.0)
    up_view(s, eye)
    first = keep("clouds_turn_first", s.render_rgba())
    first_uniforms = s.debug_uniforms_f32()
    up_view(s, eye, up=(1.0, 0.0, 0.0))
    quarter = keep("clouds_turn_quarter", s.render_rgba())
    # Image up was -z and is now +x; -z now points image right.
    turned = np.rot90(first, k=-1)
    assert np.abs(quarter - turned).max() <= 3, np.abs(quarter - turned).max()
    assert np.abs(quarter - first).max() > 20

    tilt = math.radians(12.0)
    s.set_camera_look_at(eye, (0.0, 10.0 + 10.0 * math.cos(tilt), -10.0 * math.sin(tilt)), (0.0, 0.0, -1.0),
                         45.0, 0.1, 100.0)
    tilted = keep("clouds_turn_tilted", s.render_rgba()).astype(float)
    points, ahead = layer_points(s.debug_uniforms_f32(), 64, 64)
    errors, fixed = [], []
    for row in range(64):
        for column in range(64):
            x, y = project_with(first_uniforms, points[row, column], 64, 64)
            x, y = x - 0.5, y - 0.5
            if not (ahead[row, column] and 0 <= x < 63 and 0 <= y < 63):
                continue
            c0, r0 = int(x), int(y)
            fx, fy = x - c0, y - r0
            patch = first[r0:r0 + 2, c0:c0 + 2, :3].astype(float)
            value = ((1 - fy) * ((1 - fx) * patch[0, 0] + fx * patch[0, 1]) +
                     fy * ((1 - fx) * patch[1, 0] + fx * patch[1, 1]))
            errors.append(np.abs(tilted[row, column, :3] - value).max())
            fixed.append(np.abs(tilted[row, column, :3] - first[row, column, :3]).max())
    errors, fixed = np.array(errors), np.array(fixed)
    assert len(errors) > 2000
    assert np.median(errors) <= 2 and np.percentile(errors, 95) <= 8, (np.median(errors), np.percentile(errors, 95))
    assert np.median(fixed) > 4 * max(np.median(errors), 1.0), (np.median(fixed), np.median(errors))


def test_a_camera_above_the_layer_sees_it_where_one_below_sees_it():
    # 140 units above the layer looking down and 140 units below it looking
    # up, both with image up -z: the same layer points under mirrored
    # columns (image right is +x from above, -x from below) and at the same
    # distance, so the same clouds cover the same mirrored pixels.
    above, below = q.Scene(64, 64, 8), q.Scene(64, 64, 8)
    for s in (above, below):
        s.enable_clouds()
    above.set_camera_look_at((0.0, 290.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0), 45.0, 0.1, 100.0)
    up_view(below, (0.0, 10.0, 0.0))
    from_above = cloud_pixels(keep("clouds_from_above", above.render_rgba()))
    from_below = cloud_pixels(keep("clouds_from_below", below.render_rgba()))
    assert 0.2 < from_above.mean() < 1.0
    assert (from_above == np.fliplr(from_below)).mean() > 0.97


FADE = 1000.0  # the layer's fade distance, which no setter changes either


@pytest.mark.parametrize("size", [63, 1])
@pytest.mark.parametrize("height", [10.0, 290.0])  # 140 below the layer, 140 above it
def test_a_level_camera_sees_the_layer_only_where_its_rays_meet_it_near_and_the_same_upside_down(size, height):
    # Looking level over an odd number of rows, the middle row's rays run
    # along the layer and never meet it, and every row on the far side of
    # it looks away from the layer: all of them stay the bare sky (a single
    # pixel's one ray is level too). A ray meets the layer 140 units off
    # after t = 140 / |rise| and is faded out from the fade distance on, so
    # only rows that rise (or fall, from above) by more than 0.14 a unit
    # may show clouds, and those meeting it within half the fade distance
    # mostly do. Turned upside down about the view axis, the camera sees the
    # same frame turned by half a turn, which maps pixel centres onto pixel
    # centres.
    frames = {}
    for up in ((0.0, 1.0, 0.0), (0.0, -1.0, 0.0)):
        s = q.Scene(size, size, 8)
        s.set_camera_look_at((0.0, height, 0.0), (0.0, height, -10.0), up, 60.0, 0.1, 100.0)
        bare = s.render_rgba().astype(int)
        s.enable_clouds()
        s.set_realtime_cloud_coverage(1.0)
        s.set_realtime_cloud_density(2.0)
        frames[up[1]] = keep(f"clouds_level_{size}_{height:g}_{'upright' if up[1] > 0 else 'upside_down'}",
                             s.render_rgba())
        u = s.debug_uniforms_f32()
        t = np.full((size, size), -1.0)
        for row in range(size):
            for column in range(size):
                eye, direction = pixel_ray(u, column, row, size, size)
                assert abs(eye[1] - height) < 1e-3
                if direction[1] != 0:
                    t[row, column] = (LAYER - eye[1]) / direction[1]
        may_show = (t > 0) & (t < FADE)
        changed = np.abs(frames[up[1]] - bare).max(axis=2) > 0
        assert not changed[~may_show].any(), np.argwhere(changed & ~may_show)[:5]
        # The level row and everything on the far side of it from the layer.
        layer_on_top = (height < LAYER) == (up[1] > 0)
        away = slice(size // 2, size) if layer_on_top else slice(0, size // 2 + 1)
        assert not changed[away].any()
        near = (t > 0) & (t < FADE / 2)
        assert near.any() == (size > 1)
        if near.any():
            assert changed[near].mean() > 0.5, changed[near].mean()
    assert np.abs(frames[-1.0] - np.rot90(frames[1.0], 2)).max() <= 3


@pytest.mark.parametrize("near, far", [(0.1, 1.0e7), (0.01, 1.0e8), (1.0, 1.0e9)])
def test_the_layer_does_not_depend_on_how_far_the_depth_range_reaches(near, far):
    # The clip planes bound the depth buffer, not the rays: the same eye and
    # view with a depth range of up to ten orders of magnitude see the same
    # clouds at the same pixels as with a near plane of 0.1 and a far one of 100.
    def level_frame(near, far):
        s = q.Scene(64, 64, 8)
        s.enable_clouds()
        s.set_realtime_cloud_coverage(1.0)
        s.set_realtime_cloud_density(2.0)
        s.set_camera_look_at((0.0, 10.0, 0.0), (0.0, 10.0, -10.0), (0.0, 1.0, 0.0), 60.0, near, far)
        return s.render_rgba()

    reference = level_frame(0.1, 100.0).astype(int)
    deep = keep(f"clouds_depth_range_{far:g}", level_frame(near, far))
    assert cloud_pixels(reference).mean() > 0.2
    assert np.abs(deep - reference).max() <= 1, np.abs(deep - reference).max()


def step_excess(frames, axis):
    """For each boundary between neighbouring columns (axis 1) or rows (axis
    0): how much larger the step across it is than the steps across the two
    boundaries beside it, in levels, averaged along the boundary over every
    frame, the largest over the colour channels. A seam is a boundary where
    the picture jumps while it changes smoothly on either side; the busy
    texture of the layer alone makes this average scatter by a level or two
    around zero."""
    excess = []
    for image in frames:
        steps = np.moveaxis(np.abs(np.diff(image[..., :3].astype(float), axis=axis)), axis, 0)
        excess.append(steps[1:-1] - 0.5 * (steps[:-2] + steps[2:]))
    return np.concatenate(excess, axis=1).mean(axis=1).max(axis=-1)  # boundaries 1 .. n - 2 of the n - 1


def wrap_boundaries(uniforms, width, height, scale, axis, offset):
    """The pixel boundaries (between pixel b - 1 and b) along the middle row
    (axis 1) or column (axis 0) where the first octave of either noise layer
    wraps from one repeat of the volume to the next: the shader samples the
    volume at the layer point's (x, z) / (2 scale) and at 2.7 times that
    plus an offset (17.3 along x, 9.1 along z), so a repeat ends wherever
    either crosses a whole number between two neighbouring pixel centres."""
    points, _ = layer_points(uniforms, width, height)
    line = points[height // 2, :, :] if axis == 1 else points[:, width // 2, :]
    coordinate = line[:, 0 if axis == 1 else 2] / (2.0 * scale)
    found = set()
    for factor, shift in ((1.0, 0.0), (2.7, offset)):
        cells = np.floor(factor * coordinate + shift)
        found.update(int(b) for b in np.nonzero(np.diff(cells))[0] + 1)
    return sorted(found)


@pytest.mark.parametrize("quality", ["medium", "high"])
def test_the_cloud_layer_has_no_seam_where_the_noise_volume_repeats(quality):
    # The layer samples its noise volume with repeat addressing: seen
    # straight up from 10 units, 140 below the layer, the first octave of
    # each of its two layers wraps from one repeat to the next along a few
    # straight lines of the frame. Four frames, each further along the
    # animation, see four slices of the volume with the wraps in the same
    # places (no wind moves them). No column or row boundary, there or
    # anywhere, may step by more than 4 levels beyond the steps beside it.
    s = q.Scene(128, 96, 8)
    up_view(s, (0.0, 10.0, 0.0))
    s.enable_clouds(quality)
    s.set_realtime_cloud_animation_preset("gentle")
    s.set_realtime_cloud_wind(1.0, 0.0, 0.0)
    frames = []
    for k in range(4):
        frames.append(keep(f"clouds_sky_{quality}_{k}", s.render_rgba()))
        s.update_realtime_cloud_animation(60.0)
    for frame in frames:
        assert (np.abs(frame[..., :3] - CLEAR).max(axis=2) > 8).mean() > 0.15  # clouds cover part of the sky
    assert not np.array_equal(frames[0], frames[1])

    # Image right is -x and image up is -z looking straight up.
    u = s.debug_uniforms_f32()
    wrap_columns = wrap_boundaries(u, 128, 96, 200.0, 1, 17.3)
    wrap_rows = wrap_boundaries(u, 128, 96, 200.0, 0, 9.1)
    assert wrap_columns == [64, 101] and wrap_rows == [36, 48], (wrap_columns, wrap_rows)
    columns, rows = step_excess(frames, 1), step_excess(frames, 0)
    for b in wrap_columns:  # excess[i] is the boundary before pixel i + 2
        assert columns[b - 2] <= 4.0, (b, columns[b - 2])
    for b in wrap_rows:
        assert rows[b - 2] <= 4.0, (b, rows[b - 2])
    assert columns.max() <= 4.0 and rows.max() <= 4.0, (columns.max(), rows.max())
