"""The viewer's sky: the settings a new viewer takes from the environment,
the sky pipeline's refusal ending construction while a refused presentation
pipeline is only recorded, and the presentation of the sky texture into a
frame, depth-tested against the far plane or over every pixel, also after a
resize."""

import math

import numpy as np
import pytest
from PIL import Image

import _quarvex

W, H = 64, 48
MAGENTA = (255, 0, 255, 255)
QUAD = [(-0.5, -0.5, 0.0), (0.5, -0.5, 0.0), (0.5, 0.5, 0.0), (-0.5, 0.5, 0.0)]
QUAD_INDICES = [0, 1, 2, 0, 2, 3]
SKY_VARIABLES = ["QUARVEX_SKY_MODEL", "QUARVEX_SKY_TURBIDITY", "QUARVEX_SKY_GROUND", "QUARVEX_SKY_EXPOSURE",
                 "QUARVEX_SKY_INTENSITY"]


def night_pixel(exposure):
    """The moonless night colour (0.002, 0.003, 0.008), exposed, mapped by
    x / (x + 1) and stored in a unorm target."""
    out = []
    for c in (0.002, 0.003, 0.008):
        x = c * exposure
        out.append(round(255 * x / (x + 1)))
    return np.array(out + [255])


@pytest.fixture(autouse=True)
def clean_sky_environment(monkeypatch):
    for name in SKY_VARIABLES:
        monkeypatch.delenv(name, raising=False)
    yield
    _quarvex._viewer_sky_shader_overrides_for_test(None, None)


def night_viewer(make_viewer, width=W, height=H, exposure=100.0, **kwargs):
    """A viewer whose sky is the uniform night: the sun 30 degrees below the
    horizon, where the sun disk, its glow and the day models fade out."""
    v = make_viewer(width, height, formats=["Bgra8Unorm"], **kwargs)
    v.apply_manual_sun(0.0, -30.0)
    v.set_sky(exposure=exposure)
    return v


@pytest.mark.parametrize(
    "variables, expected",
    [
        ({}, dict(model=1, turbidity=2.5, ground_albedo=pytest.approx(0.2), exposure=1.0, intensity=20.0)),
        ({"QUARVEX_SKY_MODEL": " Pree-Tham ", "QUARVEX_SKY_TURBIDITY": "12", "QUARVEX_SKY_GROUND": "-1",
          "QUARVEX_SKY_EXPOSURE": "-2", "QUARVEX_SKY_INTENSITY": "7.5"},
         dict(model=0, turbidity=10.0, ground_albedo=0.0, exposure=0.0, intensity=7.5)),
        ({"QUARVEX_SKY_MODEL": "hosek", "QUARVEX_SKY_TURBIDITY": " 3"}, dict(model=1, turbidity=2.5)),
    ],
)
def test_a_new_viewer_takes_its_sky_settings_from_the_environment(make_viewer, monkeypatch, variables, expected):
    for name, value in variables.items():
        monkeypatch.setenv(name, value)
    settings = make_viewer().sky_settings()
    assert settings["enabled"] is True
    assert settings["night_instance_count"] == 0
    for key, value in expected.items():
        assert settings[key] == value, key


def test_the_environment_exposure_reaches_the_sky_picture(make_viewer, monkeypatch, tmp_path):
    monkeypatch.setenv("QUARVEX_SKY_EXPOSURE", "100")
    v = make_viewer(W, H, formats=["Bgra8Unorm"])
    v.apply_manual_sun(0.0, -30.0)
    assert v.render() is None
    image = v.sky_presentation_rgba(False)
    Image.fromarray(image).save(tmp_path / "night.png")
    assert np.abs(image.astype(int) - night_pixel(100.0)).max() <= 1


def test_a_refused_sky_pipeline_ends_construction(make_viewer):
    # Compiles, but binds a storage buffer where the layout holds a uniform.
    broken = """
@group(0) @binding(0) var<storage, read_write> data: array<f32>;
@compute @workgroup_size(8, 8, 1)
fn cs_render_sky(@builtin(global_invocation_id) id: vec3<u32>) { data[id.x] = 1.0; }
"""
    _quarvex._viewer_sky_shader_overrides_for_test(broken, None)
    _quarvex.clear_native_degradations()
    with pytest.raises(Exception, match=r"^viewer\.sky\.pipeline: .+"):
        make_viewer()
    recorded = [(d["kind"], d["name"]) for d in _quarvex.native_degradations()]
    assert ("validation_error", "viewer.sky.pipeline") in recorded


def test_a_refused_presentation_pipeline_is_only_recorded(make_viewer):
    # A fragment stage reading a value the vertex stage never writes.
    broken = """
@vertex fn vs_present_sky(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> { return vec4<f32>(0.0); }
@fragment fn fs_present_sky(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> { return vec4<f32>(uv, 0.0, 1.0); }
"""
    _quarvex._viewer_sky_shader_overrides_for_test(None, broken)
    _quarvex.clear_native_degradations()
    v = make_viewer(W, H, formats=["Bgra8Unorm"])
    recorded = [(d["kind"], d["name"]) for d in _quarvex.native_degradations()]
    assert ("validation_error", "viewer.sky.present.depth_pipeline") in recorded
    assert ("validation_error", "viewer.sky.present.flat_pipeline") in recorded
    # The frame goes on; presenting without a pipeline leaves the target alone.
    assert v.render() is None
    assert (v.sky_presentation_rgba(False) == MAGENTA).all()


def quad_coverage(width, height, eye_z=3.0, fov_deg=45.0):
    """Pixels whose centres fall inside the unit quad at z = 0 seen from
    (0, 0, eye_z)."""
    import math

    h = 1.0 / math.tan(math.radians(fov_deg) / 2.0)
    aspect = width / height
    x0, x1 = [((h / aspect) * x / eye_z + 1.0) / 2.0 * width for x in (-0.5, 0.5)]
    y0, y1 = [(1.0 - h * y / eye_z) / 2.0 * height for y in (0.5, -0.5)]
    xs = np.arange(width) + 0.5
    ys = np.arange(height) + 0.5
    return ((xs > x0) & (xs < x1))[None, :] & ((ys > y0) & (ys < y1))[:, None]


def test_presentation_with_a_depth_view_keeps_the_geometry_and_fills_the_rest(make_viewer, tmp_path):
    v = night_viewer(make_viewer)
    assert v.upload_mesh(QUAD, QUAD_INDICES, normals=[(0, 0, 1)] * 4) is None
    assert v.set_look_at((0.0, 0.0, 3.0), (0.0, 0.0, 0.0)) is None
    assert v.render() is None
    covered = quad_coverage(W, H)
    assert covered.sum() == 20 * 20  # 20 x 20 pixels around the centre
    with_depth = v.sky_presentation_rgba(True)
    everywhere = v.sky_presentation_rgba(False)
    Image.fromarray(with_depth).save(tmp_path / "sky_depth.png")
    Image.fromarray(everywhere).save(tmp_path / "sky_flat.png")
    night = night_pixel(100.0)
    assert (with_depth[covered] == MAGENTA).all()
    assert np.abs(with_depth[~covered].astype(int) - night).max() <= 1
    assert np.abs(everywhere.astype(int) - night).max() <= 1


def test_after_a_resize_the_sky_comes_from_the_new_output(make_viewer, tmp_path):
    v = night_viewer(make_viewer, exposure=0.0)
    assert v.render() is None
    assert (v.sky_presentation_rgba(False) == (0, 0, 0, 255)).all()
    v.resize(80, 60)
    v.set_sky(exposure=100.0)
    assert v.render() is None
    image = v.sky_presentation_rgba(False)
    Image.fromarray(image).save(tmp_path / "resized.png")
    assert image.shape == (60, 80, 4)
    assert np.abs(image.astype(int) - night_pixel(100.0)).max() <= 1


def test_with_the_sky_off_the_sky_texture_is_not_redrawn(make_viewer):
    v = night_viewer(make_viewer, exposure=100.0)
    assert v.render() is None
    v.set_sky(enabled=False, exposure=0.0)
    assert v.render() is None
    # Still the night of the last sky frame, not the black exposure 0 gives.
    assert np.abs(v.sky_presentation_rgba(False).astype(int) - night_pixel(100.0)).max() <= 1


def test_the_sky_words_change_the_sky(make_viewer, tmp_path):
    v = night_viewer(make_viewer, exposure=0.0)
    v.type_line(":sky-exposure 100")
    v.type_line(":sky off")
    assert v.sky_settings()["enabled"] is False
    v.type_line(":sky preetham")
    settings = v.sky_settings()
    assert (settings["enabled"], settings["model"], settings["exposure"]) == (True, 0, 100.0)
    assert v.render() is None
    image = v.sky_presentation_rgba(False)
    Image.fromarray(image).save(tmp_path / "words.png")
    assert np.abs(image.astype(int) - night_pixel(100.0)).max() <= 1


# Amsterdam around midnight before Christmas (the sun 61 degrees below the
# horizon, Sirius 21 degrees up in the south-east) and at noon at midsummer.
NIGHT = (2026, 12, 24, 0, 0, 0.0, 52.37, 4.90)
DAY = (2026, 6, 21, 12, 0, 0.0, 52.37, 4.90)
# Odd sizes put the screen centre on a pixel centre, where a star's tent
# gives that one pixel its whole weight.
SW, SH = 65, 49
SNAP_W, SNAP_H = 81, 61


def brightest_star(v):
    """The brightest star well above the horizon: (direction, colour,
    opacity), the opacity being what the overlay blends it with: intensity
    (at most 1) times the twilight factor."""
    records = v.night_instances()
    stars = records[(records[:, 7] == 0.0) & (records[:, 1] > 0.2)]
    star = stars[np.argmax(stars[:, 15])]
    return star[0:3].astype(float), star[12:15].astype(float), min(float(star[15]), 1.0) * float(star[11])


def observed_viewer(make_viewer, when, tmp_path):
    """A viewer following an observation, looking straight at its brightest
    star, with one snapshot taken (so the snapshot sky is computed too)."""
    v = make_viewer(SW, SH, formats=["Bgra8Unorm"], snapshot_width=SNAP_W, snapshot_height=SNAP_H)
    v.set_sky(exposure=100.0)
    fields = dict(year=when[0], month=when[1], day=when[2], hour=when[3], minute=when[4], second=when[5],
                  latitude_deg=when[6], longitude_deg=when[7], height_m=0.0)
    assert v.apply(dict(cmd="SetObservation", **fields)) is None
    direction, colour, opacity = brightest_star(v)
    assert v.set_look_at((0.0, 0.0, 0.0), tuple(direction * 10.0)) is None
    v.request_snapshot(str(tmp_path / "snapshot.png"))
    assert v.render() is None
    assert v.snapshot_sky_rendered
    return v, colour, opacity


def star_over_sky(colour, opacity, sky):
    """The star blended over the sky colour, stored in a unorm target."""
    return np.append(np.round(255 * (colour * opacity + sky / 255 * (1 - opacity))), 255)


def around(image, y, x):
    """The eight neighbours of a pixel, one row each."""
    return np.array([image[y + dy, x + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1) if dy or dx]).astype(int)


def test_a_star_brightens_the_night_sky_and_its_snapshot(make_viewer, tmp_path):
    v, colour, opacity = observed_viewer(make_viewer, NIGHT, tmp_path)
    assert v.sky_settings()["night_instance_count"] == 9102
    assert opacity > 0.7  # Sirius, at the full twilight factor of a dark night
    night = night_pixel(100.0)
    expected = star_over_sky(colour, opacity, night[:3])
    for image, (w, h), name in [(v.sky_presentation_rgba(False), (SW, SH), "night_sky.png"),
                                (v.snapshot_sky_rgba(False), (SNAP_W, SNAP_H), "night_snapshot_sky.png")]:
        Image.fromarray(image).save(tmp_path / name)
        assert image.shape == (h, w, 4)
        cy, cx = h // 2, w // 2
        assert np.abs(image[cy, cx].astype(int) - expected).max() <= 2, name
        # Its neighbours keep the night: the star is one pixel wide.
        assert np.abs(around(image, cy, cx) - night).max() <= 1, name


def test_by_day_the_night_overlay_adds_nothing(make_viewer, tmp_path):
    v, _, opacity = observed_viewer(make_viewer, DAY, tmp_path)
    assert v.sky_settings()["night_instance_count"] == 9102
    assert opacity == 0.0  # the twilight factor of a sun 61 degrees up
    for image, name in [(v.sky_presentation_rgba(False), "day_sky.png"),
                        (v.snapshot_sky_rgba(False), "day_snapshot_sky.png")]:
        Image.fromarray(image).save(tmp_path / name)
        h, w = image.shape[:2]
        cy, cx = h // 2, w // 2
        # A smooth day sky, with no bright dot where the star is.
        assert image[cy, cx, :3].astype(int).sum() > 200
        assert np.abs(image[cy, cx].astype(int) - around(image, cy, cx).mean(axis=0)).max() <= 2


def test_the_snapshot_sky_fills_only_what_its_depth_left_at_the_far_plane(make_viewer, tmp_path):
    # The facing quad 3 in front of the eye leaves its depth in a snapshot
    # of another size than the window; the night sky goes behind it.
    v = night_viewer(make_viewer, snapshot_width=SNAP_W, snapshot_height=SNAP_H)
    assert v.upload_mesh(QUAD, QUAD_INDICES, normals=[(0, 0, 1)] * 4) is None
    assert v.set_look_at((0.0, 0.0, 3.0), (0.0, 0.0, 0.0)) is None
    v.request_snapshot(str(tmp_path / "snapshot.png"))
    assert v.render() is None
    with_depth = v.snapshot_sky_rgba(True)
    flat = v.snapshot_sky_rgba(False)
    Image.fromarray(with_depth).save(tmp_path / "snapshot_sky_depth.png")
    Image.fromarray(flat).save(tmp_path / "snapshot_sky_flat.png")
    assert with_depth.shape == (SNAP_H, SNAP_W, 4)
    covered = quad_coverage(SNAP_W, SNAP_H)
    assert covered.sum() == 25 * 25  # rows and columns 18.5 to 42.5, 28.5 to 52.5
    night = night_pixel(100.0)
    assert (with_depth[covered] == MAGENTA).all()
    assert np.abs(with_depth[~covered].astype(int) - night).max() <= 1
    assert np.abs(flat.astype(int) - night).max() <= 1


def test_without_a_pending_snapshot_no_snapshot_sky_is_computed(make_viewer, tmp_path):
    v = night_viewer(make_viewer)
    assert v.render() is None
    assert not v.snapshot_sky_rendered
    v.request_snapshot(str(tmp_path / "a.png"))
    assert v.render() is None
    assert v.snapshot_sky_rendered
    # The next frame has no snapshot: the old snapshot sky is not shown.
    assert v.render() is None
    assert not v.snapshot_sky_rendered
    assert (v.snapshot_sky_rgba(False) == MAGENTA).all()


@pytest.mark.parametrize("viz", ["material", "lit"])
@pytest.mark.parametrize("elevation", [-30.0, 35.0])
def test_the_frame_shows_the_sky_around_a_mesh_and_the_mesh_over_it(make_viewer, tmp_path, viz, elevation):
    # The facing quad 3 in front of the eye; the sun at night (one known
    # colour) or by day (the sky texture's own gradient).
    v = night_viewer(make_viewer)
    v.apply_manual_sun(30.0, elevation)
    assert v.upload_mesh(QUAD, QUAD_INDICES, normals=[(0, 0, 1)] * 4) is None
    assert v.set_look_at((0.0, 0.0, 3.0), (0.0, 0.0, 0.0)) is None
    assert v.type_line(":viz " + viz)[1] is None
    v.set_sky(enabled=False)
    assert v.render() is None
    without_sky = v.presented_rgba().astype(int)
    v.set_sky(enabled=True)
    path = tmp_path / "shot.png"
    v.request_snapshot(str(path))
    assert v.render() is None
    frame = v.presented_rgba().astype(int)
    snapshot = np.asarray(Image.open(path).convert("RGBA")).astype(int)
    sky = v.sky_presentation_rgba(False).astype(int)
    Image.fromarray(frame.astype(np.uint8)).save(tmp_path / f"frame_{viz}_{elevation}.png")
    covered = quad_coverage(W, H)
    assert covered.sum() == 20 * 20
    # Around the quad the sky, above the horizon and below it ...
    assert np.abs(frame[~covered] - sky[~covered]).max() <= 1
    if elevation < 0:
        assert np.abs(frame[~covered] - night_pixel(100.0)).max() <= 1
    else:
        # ... a day sky, bright and bluer at the top than black.
        assert frame[0, :, 2].min() > 60
    # ... where the sky off leaves the cleared black; the quad is drawn as
    # without the sky, and unlike the sky around it (a silhouette).
    assert (without_sky[~covered][:, :3] == 0).all()
    np.testing.assert_array_equal(frame[covered], without_sky[covered])
    assert np.abs(frame[covered] - sky[covered]).max(axis=1).min() > 10
    # The snapshot is the frame.
    np.testing.assert_array_equal(snapshot, frame)
