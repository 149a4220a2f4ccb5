"""quarvex.terrain_params: the settings dataclasses the examples use and the
keyword builder behind a globe scene's default settings."""

import dataclasses

import pytest

import quarvex
from quarvex.terrain_params import TerrainSettings, make_terrain_params_config

GLOBE_KEYWORDS = dict(
    size_px=(256, 192), render_scale=1.0, terrain_span=1000.0, msaa_samples=1, z_scale=1.0, exposure=1.0,
    domain=(0.0, 5000.0), camera_mode="clipmap:7:32:32:10:0.3:zup", culling="frustum", shading="forward",
    cam_radius=408000.0, cam_phi_deg=0.0, cam_theta_deg=0.0, cam_target=(0.0, 0.0, -408000.0), clip=(0.1, 412000.0),
)


def test_the_globe_keywords_build_settings_that_decode_as_given():
    config = make_terrain_params_config(**GLOBE_KEYWORDS)
    assert isinstance(config, TerrainSettings) and dataclasses.is_dataclass(config)
    params = quarvex.TerrainRenderParams(config)
    assert params.size_px == (256, 192)
    assert params.camera_mode == "clipmap:7:32:32:10:0.3:zup"
    assert (params.culling, params.shading) == ("frustum", "forward")
    assert params.cam_radius == 408000.0
    assert tuple(params.cam_target) == (0.0, 0.0, -408000.0)
    assert params.clip == pytest.approx((0.1, 412000.0))
    # The height domain is also the clamp's height range.
    assert config.domain == (0.0, 5000.0)
    assert config.clamp.height_range == (0.0, 5000.0)


def test_no_keyword_gives_the_example_defaults():
    config = make_terrain_params_config()
    defaults = TerrainSettings()
    for name in ("size_px", "camera_mode", "clip", "cam_radius", "light", "clamp"):
        assert getattr(config, name) == getattr(defaults, name)


def test_an_unknown_keyword_is_refused():
    with pytest.raises(TypeError, match="fov_y_deg"):
        make_terrain_params_config(fov_y_deg=30.0)


def test_the_example_module_uses_the_package_dataclasses():
    import sys
    from pathlib import Path
    sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "examples"))
    try:
        import terrain_view
    finally:
        sys.path.pop(0)
    assert terrain_view.TerrainSettings is TerrainSettings
    assert isinstance(terrain_view.oblique_view((64, 48), 100.0, 10.0), TerrainSettings)
