"""Scene image-based lighting: the switch and tiers, the environment image,
the map report, the two host material checks, and the environment's light
on the terrain."""
import numpy as np
import pytest

import _quarvex as q
from quarvex.diagnostics import render_certificate
from scene_views import flat_scene, save

NOT_ENABLED = "IBL not enabled. Call enable_ibl() first."
QUALITY = "Quality must be one of: 'low', 'medium', 'high', 'ultra'"


# Each initialisation computes every map (seconds on a CPU device): the
# tests share one scene at the lowest tier where they can, and run in one
# worker (`--dist loadgroup`) so that it is made once, not once a worker.
pytestmark = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def scene():
    s = flat_scene()
    s.enable_ibl("low")
    return s


def test_enabling_without_a_name_gives_the_medium_maps_and_a_new_tier_initialises_again():
    s = q.Scene(16, 16, 2)
    assert s.is_ibl_enabled() is False
    assert s.enable_ibl() is None
    assert s.is_ibl_enabled() is True and s.is_ibl_initialized() is True
    assert s.get_ibl_quality() == "medium"
    assert s.get_ibl_texture_info() == ("128x128 (6 faces)", "256x256 (6 faces, 6 mips)", "512x512")
    assert s.get_stats()["passes_enabled"] == ["terrain", "ibl"]
    s.set_ibl_quality("low")
    assert s.get_ibl_quality() == "low" and s.is_ibl_initialized() is True
    assert s.get_ibl_texture_info() == ("64x64 (6 faces)", "128x128 (6 faces, 5 mips)", "512x512")
    s.disable_ibl()
    assert s.is_ibl_enabled() is False and s.get_stats()["passes_enabled"] == ["terrain"]


@pytest.mark.parametrize("n_dot_v, roughness, want", [
    (0.0, 0.0, (1.0, 0.0)), (1.0, 0.0, (0.0, 0.0)), (0.5, 0.5, (0.015625, 0.25)), (2.0, -1.0, (0.0, 0.0))])
def test_the_brdf_approximation(scene, n_dot_v, roughness, want):
    assert scene.sample_brdf_lut(n_dot_v, roughness) == pytest.approx(want, abs=1e-7)


@pytest.mark.parametrize("metallic, roughness, colour, want", [
    (0.0, 0.2, (1.0, 0.5, 0.2), (0.04, 0.04, 0.04)),
    (1.0, 0.9, (1.0, 0.5, 0.2), (1.0, 0.5, 0.2)),
    (0.5, 0.0, (1.0, 0.0, 0.0), (0.52, 0.02, 0.02)),
    (0.5, 1.0, (1.0, 0.0, 0.0), (0.52, 0.02, 0.02)),
    (3.0, 0.5, (2.0, 0.0, 0.0), (2.0, 0.0, 0.0)),
])
def test_reflectance_at_normal_incidence(scene, metallic, roughness, colour, want):
    assert scene.test_ibl_material(metallic, roughness, *colour) == pytest.approx(want, rel=1e-6, abs=1e-7)


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.set_ibl_quality("Medium"), ValueError, QUALITY),
    (lambda s: s.load_environment_map([1.0] * 12, 0, 4), RuntimeError, "HDR image dimensions must be positive"),
    (lambda s: s.load_environment_map([1.0] * 10, 2, 2), RuntimeError,
     "HDR data length 10 does not match width*height*{3|4}"),
])
def test_refusals(scene, call, error, message):
    with pytest.raises(error) as caught:
        call(scene)
    assert str(caught.value) == message
    assert scene.get_ibl_quality() == "low"


def test_a_wrong_name_at_enable_is_refused():
    s = q.Scene(16, 16, 2)
    with pytest.raises(ValueError) as caught:
        s.enable_ibl("Medium")
    assert str(caught.value) == QUALITY
    assert s.is_ibl_enabled() is False


@pytest.mark.parametrize("call", [
    lambda s: s.get_ibl_quality(), lambda s: s.is_ibl_initialized(), lambda s: s.sample_brdf_lut(0, 0),
    lambda s: s.set_ibl_quality("extreme"), lambda s: s.generate_ibl_textures(),
    lambda s: s.get_ibl_texture_info(), lambda s: s.load_environment_map([1.0] * 12, 2, 2),
])
def test_every_method_needs_the_family_first(call):
    s = q.Scene(16, 16, 2)
    assert s.disable_ibl() is None
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NOT_ENABLED


def test_a_frame_times_the_ambient_step_after_the_main_pass(scene):
    scene.render_rgba(certificate=True)
    report = render_certificate().report
    assert [p["label"] for p in report["passes"]] == ["scene.main", "scene.ibl", "scene.readback_copy"]
    assert {"scene_ibl_ambient_shader", "scene_light_depth"} <= set(report["engine"]["wgsl_module_hashes"])


def test_regenerating_keeps_the_maps_and_the_state(scene):
    assert scene.generate_ibl_textures() is None
    assert scene.is_ibl_initialized() is True
    assert scene.get_ibl_texture_info()[0] == "64x64 (6 faces)"


def half_sky(up, down):
    """An equirectangular environment of 16 x 8: the upper half (rows from
    the zenith) one colour, the lower half another."""
    env = np.zeros((8, 16, 3), np.float32)
    env[:4] = up
    env[4:] = down
    return env.ravel()


@pytest.mark.parametrize("name, up, down", [
    ("red_above", (0.5, 0.0, 0.0), (0.0, 0.0, 0.5)),
    ("blue_above", (0.0, 0.0, 0.5), (0.5, 0.0, 0.0)),
])
def test_the_environment_above_lights_the_flat_terrain(scene, name, up, down):
    # The flat terrain faces straight up: it sees only the upper half of the
    # environment, whose radiance L is the same everywhere, so its
    # irradiance over pi is L and each channel grows by albedo x L. The
    # lower half's colour does not reach it, and the background is left.
    off = flat_scene().render_rgba().astype(int)  # the same view without the family
    scene.load_environment_map(half_sky(up, down), 16, 8)
    on = scene.render_rgba().astype(int)
    save(f"ibl_{name}", on)

    terrain = (off[..., :3] != (5, 5, 8)).any(axis=2)
    terrain[:, :22] = terrain[:, 74:] = False  # keep clear of the edges
    terrain[:5] = terrain[59:] = False
    assert terrain.sum() > 1400
    want = off[..., :3] * (1.0 + np.asarray(up))
    assert np.abs(on[..., :3][terrain] - want[terrain]).max() <= 2
    grown = np.argmax(up)
    assert (on[..., grown] - off[..., grown])[terrain].min() >= 10
    assert np.array_equal(on[~terrain & ((off[..., :3] == (5, 5, 8)).all(axis=2))],
                          off[~terrain & ((off[..., :3] == (5, 5, 8)).all(axis=2))])
