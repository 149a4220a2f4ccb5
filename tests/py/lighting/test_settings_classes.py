"""The lighting settings classes: the surface they share, then each class."""

import inspect
import math

import numpy as np
import pytest

import _quarvex

SIGNATURES = {
    "Atmosphere": '(fog_density=0.0, exposure=1.0, sky_model="Off")',
    "VolumetricSettings": '(density=0.015, height_falloff=0.1, phase_g=0.7, max_steps=48, start_distance=0.1, '
                          'max_distance=100.0, absorption=0.5, sun_intensity=1.0, scattering_color=..., '
                          'temporal_alpha=0.0, ambient_color=..., use_shadows=True, jitter_strength=0.5, '
                          'phase_function="hg")',
    "GiSettings": '(technique="IBL", ibl_intensity=1.0, ibl_rotation=0.0)',
    "SkySettings": '(sun_direction=..., turbidity=2.5, ground_albedo=0.2, model="hosek-wilkie", '
                   'sun_intensity=20.0, exposure=1.0)',
    "Light": '(light_type="Directional", intensity=3.0, color=None, azimuth=135.0, elevation=35.0, '
             'position=None, direction=None, range=2000.0, spot_inner=20.0, spot_outer=35.0, '
             'env_texture_index=0, area_width=1.0, area_height=1.0)',
    "ShadowSettings": '(technique="PCF", map_res=2048, bias=0.002, normal_bias=0.5, softness=1.25, '
                      'pcss_blocker_radius=0.03, pcss_filter_radius=0.06, light_size=0.25, moment_bias=0.0005)',
    "MaterialShading": '(brdf="CookTorranceGgx", roughness=0.5, metallic=0.0, sheen=0.0, clearcoat=0.0, '
                       'subsurface=0.0, anisotropy=0.0)',
    "SSAOSettings": '(radius=0.5, intensity=1.0, bias=0.025, sample_count=16, spiral_turns=7.0, '
                    'technique="SSAO", blur_radius=2, temporal_alpha=0.0)',
    "SSRSettings": '(max_steps=48, max_distance=50.0, thickness=0.5, stride=1.0, intensity=1.0, '
                   'roughness_fade=0.8, edge_fade=0.1, temporal_alpha=0.0)',
    "SSGISettings": '(ray_steps=24, ray_radius=5.0, ray_thickness=0.5, intensity=1.0, temporal_alpha=0.0, '
                    'use_half_res=True, ibl_fallback=0.3)',
}

PARAMETER_COUNTS = {"Light": 13, "VolumetricSettings": 14, "ShadowSettings": 9, "MaterialShading": 7,
                    "SSAOSettings": 8, "SSRSettings": 8, "SSGISettings": 7, "SkySettings": 6, "Atmosphere": 3,
                    "GiSettings": 3}

# Properties in their order of definition.
PROPERTIES = {
    "Light": ["light_type", "intensity", "color", "azimuth", "elevation", "position", "direction", "range",
              "spot_inner", "spot_outer", "env_texture_index", "area_width", "area_height"],
    "MaterialShading": ["brdf", "metallic", "roughness", "sheen", "clearcoat", "subsurface", "anisotropy"],
    "GiSettings": ["technique", "ibl_intensity", "ibl_rotation"],
    "Atmosphere": ["fog_density", "exposure", "sky_model"],
    "SkySettings": ["sun_direction", "turbidity", "ground_albedo", "model", "sun_intensity", "exposure"],
}


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_shared_surface(name):
    cls = getattr(_quarvex, name)
    assert cls.__module__ == "quarvex._quarvex"
    assert cls.__text_signature__ == SIGNATURES[name]
    assert not cls.__doc__
    assert len(inspect.signature(cls).parameters) == PARAMETER_COUNTS[name]
    obj = cls()
    assert not hasattr(obj, "__dict__")
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    with pytest.raises(AttributeError):
        obj.colour = 1
    # Plain objects: the interpreter's representation and identity comparison.
    assert repr(obj).startswith("<quarvex._quarvex.%s object at " % name)
    assert obj != cls()
    first = inspect.signature(cls).parameters
    field = next(iter(first))
    assert getattr(cls, field).__doc__ is None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(obj, field)
    with pytest.raises(TypeError, match="unexpected keyword argument 'nonsense'"):
        cls(nonsense=1)
    with pytest.raises(TypeError, match="multiple values for argument '%s'" % field):
        cls(getattr(obj, field), **{field: getattr(obj, field)})
    with pytest.raises(TypeError, match="at most"):
        cls(*([None] * (PARAMETER_COUNTS[name] + 1)))


@pytest.mark.parametrize("name, properties", sorted(PROPERTIES.items()))
def test_property_order(name, properties):
    cls = getattr(_quarvex, name)
    defined = [k for k, v in vars(cls).items() if isinstance(v, property)]
    assert defined == properties


# ---- Light ------------------------------------------------------------------

def test_light_defaults():
    light = _quarvex.Light()
    assert light.light_type == "Directional"
    assert light.intensity == 3.0
    assert light.color == [1.0, 1.0, 1.0]
    assert (light.azimuth, light.elevation) == (135.0, 35.0)
    assert light.position == [0.0, 0.0, 0.0]
    assert light.direction == [0.0, -1.0, 0.0]
    assert light.range == 2000.0
    assert (light.spot_inner, light.spot_outer) == (20.0, 35.0)
    assert light.env_texture_index == 0
    assert (light.area_width, light.area_height) == (1.0, 1.0)
    assert _quarvex.Light(color=None).color == [1.0, 1.0, 1.0]


@pytest.mark.parametrize("kwargs, error, message", [
    ({"color": [1, 2, 3, 4]}, ValueError, "^color must have 3 elements \\(RGB\\)$"),
    ({"color": [1, 2], "position": [1]}, ValueError, "^color must have 3 elements \\(RGB\\)$"),
    ({"position": []}, ValueError, "^position must have 3 elements \\(XYZ\\)$"),
    ({"direction": (0, 1)}, ValueError, "^direction must have 3 elements \\(XYZ\\)$"),
    ({"color": "rgb"}, TypeError, "color"),
    ({"color": [1, "g", 3]}, TypeError, "color"),
    ({"env_texture_index": -1}, OverflowError, "env_texture_index"),
    ({"env_texture_index": 2 ** 32}, OverflowError, "env_texture_index"),
    ({"light_type": 3}, TypeError, "light_type"),
    ({"intensity": "bright"}, TypeError, "intensity"),
])
def test_light_refusals(kwargs, error, message):
    with pytest.raises(error, match=message):
        _quarvex.Light(**kwargs)


def test_light_conversions_and_unchecked_setters():
    light = _quarvex.Light("Lamp", 0.1, direction=(0, 0, -2), env_texture_index=4294967295)
    assert light.light_type == "Lamp"
    assert light.intensity == 0.10000000149011612
    assert light.direction == [0.0, 0.0, -2.0]
    assert all(type(v) is float for v in light.direction)
    assert light.env_texture_index == 4294967295
    # The lists read back are copies.
    light.color.append(9.0)
    assert light.color == [1.0, 1.0, 1.0]
    # Setters convert but do not check the length.
    light.color = [0.5]
    assert light.color == [0.5]
    light.position = np.array([1.0, 2.0, 3.0, 4.0])
    assert light.position == [1.0, 2.0, 3.0, 4.0]
    with pytest.raises(TypeError):
        light.direction = None
    assert light.direction == [0.0, 0.0, -2.0]
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del light.range


# ---- MaterialShading --------------------------------------------------------

def test_material_defaults_and_presets():
    m = _quarvex.MaterialShading()
    assert (m.brdf, m.roughness, m.metallic, m.sheen, m.clearcoat, m.subsurface, m.anisotropy) == \
        ("CookTorranceGgx", 0.5, 0.0, 0.0, 0.0, 0.0, 0.0)
    lam = _quarvex.MaterialShading.lambert(0.3)
    assert lam.brdf == "Lambert"
    assert lam.roughness == pytest.approx(0.3, rel=1e-7)
    assert (lam.metallic, lam.sheen, lam.clearcoat, lam.subsurface, lam.anisotropy) == (0.0,) * 5
    assert _quarvex.MaterialShading.phong(roughness=0.2, metallic=1.0).brdf == "Phong"
    disney = _quarvex.MaterialShading().disney(0.1, 0.2, 0.3, 0.4, 0.5)
    assert disney.brdf == "DisneyPrincipled"
    assert disney.subsurface == 0.5
    ward = _quarvex.MaterialShading.anisotropic("Ward", 0.4, 0.8)
    assert (ward.brdf, ward.metallic) == ("Ward", 0.0)
    assert ward.anisotropy == pytest.approx(0.8, rel=1e-7)
    assert _quarvex.MaterialShading("Hair", 0.0, anisotropy=-1.0).anisotropy == -1.0
    assert _quarvex.MaterialShading(roughness=1.0).roughness == 1.0


@pytest.mark.parametrize("call, message", [
    (lambda: _quarvex.MaterialShading("lambert"), "Unknown BRDF model: lambert"),
    (lambda: _quarvex.MaterialShading(""), "Unknown BRDF model: "),
    (lambda: _quarvex.MaterialShading(roughness=1.5), "roughness must be in [0,1], got 1.5"),
    (lambda: _quarvex.MaterialShading(roughness=2.0), "roughness must be in [0,1], got 2"),
    (lambda: _quarvex.MaterialShading(roughness=math.inf), "roughness must be in [0,1], got inf"),
    (lambda: _quarvex.MaterialShading(roughness=2.0, metallic=3.0), "roughness must be in [0,1], got 2"),
    (lambda: _quarvex.MaterialShading(anisotropy=-1.5), "anisotropy must be in [-1,1], got -1.5"),
    (lambda: _quarvex.MaterialShading(sheen=0.1 + 1), "sheen must be in [0,1], got 1.1"),
    (lambda: _quarvex.MaterialShading.anisotropic("Velvet", 0.4, 0.8), "Unknown BRDF model: Velvet"),
    (lambda: _quarvex.MaterialShading.lambert(-0.5), "roughness must be in [0,1], got -0.5"),
])
def test_material_checks(call, message):
    with pytest.raises(ValueError) as err:
        call()
    assert str(err.value) == message


def test_material_setters_store_unchecked_and_presets_document_their_signature():
    m = _quarvex.MaterialShading()
    m.brdf = "Glass"
    m.roughness = 5.0
    assert (m.brdf, m.roughness) == ("Glass", 5.0)
    assert _quarvex.MaterialShading.disney.__text_signature__ == \
        "(roughness, metallic, sheen, clearcoat, subsurface)"
    assert not _quarvex.MaterialShading.disney.__doc__
    assert str(inspect.signature(_quarvex.MaterialShading.anisotropic)) == "(brdf, roughness, anisotropy)"
    with pytest.raises(TypeError):
        _quarvex.MaterialShading.lambert()
    with pytest.raises(TypeError, match="brdf"):
        _quarvex.MaterialShading(brdf=None)


# ---- GiSettings and Atmosphere ----------------------------------------------

def test_gi_and_atmosphere():
    gi = _quarvex.GiSettings()
    assert (gi.technique, gi.ibl_intensity, gi.ibl_rotation) == ("IBL", 1.0, 0.0)
    gi = _quarvex.GiSettings("", -2.0, 720)
    assert (gi.technique, gi.ibl_intensity, gi.ibl_rotation) == ("", -2.0, 720.0)
    atmosphere = _quarvex.Atmosphere()
    assert (atmosphere.fog_density, atmosphere.exposure, atmosphere.sky_model) == (0.0, 1.0, "Off")
    atmosphere = _quarvex.Atmosphere(0.015, 2.0, "anything")
    assert atmosphere.fog_density == 0.014999999664723873
    assert (atmosphere.exposure, atmosphere.sky_model) == (2.0, "anything")
    atmosphere.fog_density = -1
    assert atmosphere.fog_density == -1.0
    with pytest.raises(TypeError, match="fog_density"):
        _quarvex.Atmosphere("dense")


# ---- Screen-space effects ---------------------------------------------------

def test_screen_space_defaults():
    ssao = _quarvex.SSAOSettings()
    assert (ssao.radius, ssao.intensity, ssao.sample_count, ssao.spiral_turns) == (0.5, 1.0, 16, 7.0)
    assert ssao.bias == 0.02500000037252903
    assert (ssao.technique, ssao.blur_radius, ssao.temporal_alpha) == ("SSAO", 2, 0.0)
    ssr = _quarvex.SSRSettings()
    assert (ssr.max_steps, ssr.max_distance, ssr.thickness, ssr.stride, ssr.intensity) == (48, 50.0, 0.5, 1.0, 1.0)
    assert ssr.roughness_fade == 0.800000011920929
    ssgi = _quarvex.SSGISettings()
    assert (ssgi.ray_steps, ssgi.ray_radius, ssgi.use_half_res) == (24, 5.0, True)
    assert ssgi.ibl_fallback == pytest.approx(0.3, rel=1e-7)
    assert _quarvex.SSAOSettings(2.0, 3.0).intensity == 3.0
    assert _quarvex.SSAOSettings(0.5, 1.0, 0.025, 16, 7.0, "GTAO").technique == "GTAO"


def test_ssao_presets():
    gtao = _quarvex.SSAOSettings.gtao(1.5, 0.8)
    assert gtao.technique == "GTAO"
    assert gtao.radius == 1.5
    assert gtao.intensity == 0.800000011920929
    assert (gtao.bias, gtao.sample_count, gtao.spiral_turns, gtao.blur_radius, gtao.temporal_alpha) == \
        (0.02500000037252903, 16, 7.0, 2, 0.0)
    assert _quarvex.SSAOSettings().ssao(radius=1.0, intensity=2.0).technique == "SSAO"
    assert _quarvex.SSAOSettings.ssao.__text_signature__ == "(radius, intensity)"
    with pytest.raises(TypeError):
        _quarvex.SSAOSettings.ssao()


@pytest.mark.parametrize("value, error", [(-1, OverflowError), (4294967296, OverflowError), (3.0, TypeError),
                                          ("8", TypeError)])
def test_integer_fields_refuse_and_keep_the_old_value(value, error):
    ssao = _quarvex.SSAOSettings(sample_count=8)
    with pytest.raises(error, match="sample_count"):
        ssao.sample_count = value
    assert ssao.sample_count == 8


def test_screen_space_conversions():
    ssao = _quarvex.SSAOSettings(technique="")
    assert ssao.technique == ""
    ssao.sample_count = True
    assert ssao.sample_count == 1
    ssao.blur_radius = np.uint32(7)
    assert ssao.blur_radius == 7
    ssao.radius = 1e39
    assert ssao.radius == math.inf
    ssao.radius = math.nan
    assert math.isnan(ssao.radius)
    ssr = _quarvex.SSRSettings(max_steps=0, max_distance=-1.0)
    assert (ssr.max_steps, ssr.max_distance) == (0, -1.0)
    ssgi = _quarvex.SSGISettings(use_half_res=False)
    assert ssgi.use_half_res is False
    ssgi.use_half_res = np.bool_(True)
    assert ssgi.use_half_res is True
    with pytest.raises(TypeError, match="use_half_res"):
        ssgi.use_half_res = 1
    with pytest.raises(TypeError, match="use_half_res"):
        _quarvex.SSGISettings(use_half_res=0)
    assert ssgi.use_half_res is True
    with pytest.raises(TypeError, match="technique"):
        _quarvex.SSAOSettings(technique=None)


# ---- SkySettings ------------------------------------------------------------

def test_sky_defaults_and_presets():
    sky = _quarvex.SkySettings()
    assert sky.sun_direction == [0.30000001192092896, 0.800000011920929, 0.5]
    assert sky.model == "hosek-wilkie"
    assert sky.ground_albedo == 0.20000000298023224
    assert (sky.turbidity, sky.sun_intensity, sky.exposure) == (2.5, 20.0, 1.0)
    preetham = _quarvex.SkySettings.preetham(3.0, 0.1)
    assert (preetham.model, preetham.turbidity, preetham.sun_intensity, preetham.exposure) == \
        ("preetham", 3.0, 20.0, 1.0)
    assert preetham.sun_direction == sky.sun_direction
    assert _quarvex.SkySettings().hosek_wilkie(turbidity=4, ground_albedo=0).model == "hosek-wilkie"
    assert _quarvex.SkySettings.hosek_wilkie.__text_signature__ == "(turbidity, ground_albedo)"
    with pytest.raises(TypeError):
        _quarvex.SkySettings.preetham()


@pytest.mark.parametrize("azimuth, elevation, expected, tolerance", [
    (0, 0, (0.0, 0.0, 1.0), 0.0),
    (90, 0, (1.0, 0.0, -4.371138828673793e-08), 0.0),
    (45, 30, (0.6124, 0.5, 0.6124), 1e-4),
    (0, 90, (0.0, 1.0, 0.0), 1e-7),
])
def test_sun_angles(azimuth, elevation, expected, tolerance):
    sky = _quarvex.SkySettings(turbidity=4.0)
    assert sky.with_sun_angles(azimuth, elevation) is None
    assert sky.sun_direction == pytest.approx(list(expected), abs=tolerance)
    assert sky.turbidity == 4.0


def test_sky_sun_angles_surface_and_conversions():
    sky = _quarvex.SkySettings(sun_direction=(0, 0, 0), model="voduza")
    assert sky.sun_direction == [0.0, 0.0, 0.0]
    assert sky.model == "voduza"
    sky.sun_direction = np.array([0.0, 5.0, 0.0])
    assert sky.sun_direction == [0.0, 5.0, 0.0]
    sky.sun_direction.append(1.0)
    assert len(sky.sun_direction) == 3
    assert _quarvex.SkySettings.with_sun_angles.__text_signature__ == "($self, azimuth_deg, elevation_deg)"
    with pytest.raises(TypeError, match="elevation_deg"):
        sky.with_sun_angles(10, "high")
    assert sky.sun_direction == [0.0, 5.0, 0.0]
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
        sky.sun_direction = [1, 2]
    assert sky.sun_direction == [0.0, 5.0, 0.0]
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
        _quarvex.SkySettings([1, 2])
    with pytest.raises(TypeError, match="sun_direction"):
        sky.sun_direction = 3.0
    with pytest.raises(TypeError, match="sun_direction"):
        sky.sun_direction = [1, "up", 3]
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del sky.model
    sky.model = ""
    assert sky.model == ""


# ---- VolumetricSettings -----------------------------------------------------

def test_volumetric_defaults():
    v = _quarvex.VolumetricSettings()
    assert v.density == 0.014999999664723873
    assert v.phase_g == 0.699999988079071
    assert v.ambient_color == [0.30000001192092896, 0.4000000059604645, 0.5]
    assert v.scattering_color == [1.0, 1.0, 1.0]
    assert (v.max_steps, v.use_shadows, v.phase_function) == (48, True, "hg")


def fields(obj):
    return {name: getattr(obj, name) for name in inspect.signature(type(obj)).parameters}


def test_volumetric_presets():
    fog = _quarvex.VolumetricSettings.uniform_fog(0.05)
    expected = fields(_quarvex.VolumetricSettings(density=0.05))
    expected.update(phase_function="isotropic", height_falloff=0.0, phase_g=0.0, max_steps=32, use_shadows=False)
    assert fields(fog) == expected
    rays = _quarvex.VolumetricSettings.with_god_rays(density=0.02, phase_g=0.8)
    assert fields(rays) == fields(_quarvex.VolumetricSettings(density=0.02, phase_g=0.8))
    assert _quarvex.VolumetricSettings.uniform_fog.__text_signature__ == "(density)"
    assert _quarvex.VolumetricSettings.with_god_rays.__text_signature__ == "(density, phase_g)"
    with pytest.raises(TypeError):
        _quarvex.VolumetricSettings.with_god_rays(0.1)


def test_volumetric_stores_unchecked_and_refuses_wrong_kinds():
    v = _quarvex.VolumetricSettings(density=-1.0, start_distance=500.0, phase_g=5.0, phase_function="rayleigh")
    assert (v.density, v.start_distance, v.phase_g, v.phase_function) == (-1.0, 500.0, 5.0, "rayleigh")
    v.scattering_color = (2.0, -1.0, 0.5)
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
        v.scattering_color = [1.0, 1.0]
    assert v.scattering_color == [2.0, -1.0, 0.5]
    with pytest.raises(OverflowError):
        v.max_steps = -1
    with pytest.raises(TypeError, match="use_shadows"):
        v.use_shadows = 0
    with pytest.raises(TypeError, match="phase_function"):
        v.phase_function = 1
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del v.phase_function
