"""The viewer's sky: the settings a new viewer takes from the environment,
the sky pipeline's refusal ending construction while a refused presentation
pipeline is only recorded, and the presentation of the sky texture into a
frame, depth-tested against the far plane or over every pixel, also after a
resize."""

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


def night_viewer(make_viewer, width=W, height=H, exposure=100.0):
    """A viewer whose sky is the uniform night: the sun 30 degrees below the
    horizon, where the sun disk, its glow and the day models fade out."""
    v = make_viewer(width, height, formats=["Bgra8Unorm"])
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
