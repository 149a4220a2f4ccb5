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


# ---- every setting declared, and checked when set -------------------------

import sys  # noqa: E402
from pathlib import Path  # noqa: E402
from types import SimpleNamespace as NS  # noqa: E402

import numpy as np  # noqa: E402

from quarvex import terrain_params as tp  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from terrain_settings_reads import attribute_reads  # noqa: E402


def all_switched_on():
    """Settings whose sections read only when switched on are on, and whose
    optional values are present, so that decoding reads every setting."""
    s = TerrainSettings(size_px=(24, 16), sky=tp.Sky(), volumetrics=tp.Volumetrics(), height_curve_mode="lut",
                        height_curve_lut=[i / 255.0 for i in range(256)])
    s.probes.enabled = s.reflection_probes.enabled = s.vt.enabled = True
    s.vt.layers = [tp.VirtualTextureLayer(family="albedo")]
    s.water.optics = tp.WaterOptics(mode="physical")
    s.detail.detail_normal_path = "detail.png"
    return s


def declared_paths(obj, prefix=""):
    paths = []
    for f in dataclasses.fields(obj):
        value = getattr(obj, f.name)
        path = prefix + f.name
        if dataclasses.is_dataclass(value):
            paths += declared_paths(value, path + ".")
        elif isinstance(value, list) and value and dataclasses.is_dataclass(value[0]):
            for i, item in enumerate(value):
                paths += declared_paths(item, f"{path}[{i}].")
        else:
            paths.append(path)
    return paths


def test_the_classes_declare_exactly_the_settings_the_decoders_read():
    s = all_switched_on()
    reads = attribute_reads(s)
    assert [path for path, found in reads if not found] == []
    read = {path for path, _ in reads}
    assert sorted(set(declared_paths(s)) - read) == []
    # Among them the settings the decoders once read without a declaration.
    for path in ("ao_weight", "lambert_contrast", "output_srgb_eotf", "hue_variation_strength", "material_slope_bias",
                 "nodata_height_below", "fog.density", "materials.albedo_path", "height_ao.enabled",
                 "detail.detail_strength", "tonemap.operator", "vt.atlas_size", "probes.ray_count", "sky.ozone_du",
                 "sky.mie_g", "sky.aerial_density", "sky.lut_handle", "shadows.pcss_blocker_radius",
                 "shadows.light_size", "reflection_probes.trace_refine_steps", "denoise.sigma_normal"):
        assert path in read, path


def set_on(statement):
    """Runs `statement` with `s` a fresh TerrainSettings (sky on)."""
    s = TerrainSettings(sky=tp.Sky())
    exec(statement, {"s": s, "tp": tp, "NS": NS, "TerrainSettings": TerrainSettings})
    return s


@pytest.mark.parametrize("statement, error, message", [
    ("s.exposre = 2", AttributeError, "TerrainSettings has no setting 'exposre'; the nearest setting is 'exposure'"),
    ("s.ao_wieght = 1", AttributeError, "no setting 'ao_wieght'; the nearest setting is 'ao_weight'"),
    ("s.screen_spaces = tp.ScreenSpace()", AttributeError, "nearest setting is 'screen_space'"),
    ("s.materials.albedo_paht = 'a.png'", AttributeError, "Materials has no setting 'albedo_paht'; the nearest "
                                                          "setting is 'albedo_path'"),
    ("s.sky.turbidty = 3.0", AttributeError, "Sky has no setting 'turbidty'; the nearest setting is 'turbidity'"),
    ("s.shadows.resolutoin = 1024", AttributeError, "nearest setting is 'resolution'"),
    ("s.light.azimth_deg = 90.0", AttributeError, "nearest setting is 'azimuth_deg'"),
    ("TerrainSettings(exposre=2.0)", TypeError, "unexpected keyword argument 'exposre'; the nearest setting is "
                                                "'exposure'"),
    ("s.materials = NS(albedo_paht='a.png')", TypeError, r"TerrainSettings.materials: Materials\(\) got an unexpected "
                                                         "keyword argument 'albedo_paht'; the nearest setting is "
                                                         "'albedo_path'"),
    ("s.aa_samples = 4.0", TypeError, "TerrainSettings.aa_samples must be an int, not float"),
    ("s.ao_weight = '1.0'", TypeError, "TerrainSettings.ao_weight must be a float, not str"),
    ("s.ao_weight = True", TypeError, "TerrainSettings.ao_weight must be a float, not bool"),
    ("s.shadows.enabled = 1", TypeError, "Shadows.enabled must be a bool, not int"),
    ("s.sky = {'model': 'preetham'}", TypeError, "TerrainSettings.sky must be a Sky object, not dict"),
    ("s.fog = {'density': 1.0}", TypeError, "TerrainSettings.fog must be a Fog object, not dict"),
    ("s.fog = tp.Bloom()", TypeError, "TerrainSettings.fog must be a Fog object, not Bloom"),
    ("s.light.color = (1.0, 1.0)", TypeError, "Light.color must have 3 items, not 2"),
    ("s.size_px = (24.0, 16)", TypeError, r"TerrainSettings.size_px\[0\] must be an int, not float"),
    ("s.camera_mode = None", TypeError, "TerrainSettings.camera_mode must be a str, not NoneType"),
    ("s.sky.lut_handle = 'handle'", TypeError, "Sky.lut_handle must be a quarvex.AtmosphereLutHandle, not str"),
])
def test_an_unknown_setting_or_a_wrong_type_is_refused_when_set(statement, error, message):
    with pytest.raises(error, match=message):
        set_on(statement)


@pytest.mark.parametrize("statement, path, expected", [
    ("s.ao_weight = 1", "ao_weight", 1.0),                        # an int a float holds exactly
    ("s.exposure = np.float32(0.5)", "exposure", 0.5),
    ("s.aa_samples = np.int64(4)", "aa_samples", 4),
    ("s.output_srgb_eotf = np.bool_(True)", "output_srgb_eotf", True),
    ("s.clip = [0.5, 9]", "clip", (0.5, 9.0)),                     # a list for a pair
    ("s.fog = NS(density=2.0)", "fog", tp.Fog(density=2.0)),       # a namespace becomes the section
    ("s.water = NS(optics=NS(mode='physical'))", "water", tp.Water(optics=tp.WaterOptics(mode="physical"))),
])
def test_values_are_converted_exactly(statement, path, expected):
    s = TerrainSettings()
    exec(statement, {"s": s, "np": np, "NS": NS})
    value = getattr(s, path)
    assert value == expected and type(value) is type(expected)


def test_the_engine_reads_the_settings_the_sections_now_take_as_keywords():
    s = TerrainSettings(ao_weight=1, aa_samples=4, sky=tp.Sky(ozone_du=350.0, mie_g=0.7, aerial_density=2.0),
                        shadows=tp.Shadows(light_size=2.0, pcss_blocker_radius=3.0))
    params = quarvex.TerrainRenderParams(s)
    assert (params.ao_weight, params.aa_samples) == (1.0, 4)
    # A light size the engine refuses is the engine's refusal, so it was read.
    s.shadows.light_size = 0.0
    with pytest.raises(ValueError, match="light_size must be > 0"):
        quarvex.TerrainRenderParams(s)
    s.shadows.light_size = 1.0
    s.sky.mie_g = 1.5
    with pytest.raises(ValueError, match="mie_g"):
        quarvex.TerrainRenderParams(s)
