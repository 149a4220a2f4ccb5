"""Terrain settings objects: the dataclasses that TerrainRenderParams reads by
attribute name, and the builder the globe scene uses for its default settings.

Every attribute the engine reads is declared here, with the engine's default
where the engine has one, so that each setting can be given as a keyword and
seen in the object. A setting that does not exist, or a value of the wrong
type, is refused when it is set (at construction or by assignment), naming
the setting and the nearest existing name: a misspelt name would otherwise
be a silent no-op, since the engine never reads it.

Values are checked for their type only; the engine checks their ranges when
TerrainRenderParams decodes them. A float setting takes an int whose value a
float holds exactly (stored as that float); an int setting refuses a float,
even a whole one; a bool setting takes only True or False; a text setting
only a str. A pair or colour takes a tuple or list of the right length. A
section (fog, sky, ...) takes an object of its own class or a
types.SimpleNamespace, which becomes an object of the class: its attributes
are checked as the class's keywords and replace the class's defaults. A dict
is refused (the engine would read it as a section without attributes).

The renderer's pass cache keys a render by the decoded settings, so any
object that exposes the attributes (these classes, a SimpleNamespace tree)
caches correctly.
"""

import dataclasses
import difflib
import functools
import math
import numbers
import types
from dataclasses import dataclass, field

__all__ = ["Light", "Shadows", "Sky", "Triplanar", "Pom", "Lod", "Sampling", "Clamp", "Fog", "Reflection", "Detail",
           "HeightAo", "SunVisibility", "Bloom", "MaterialVariation", "Materials", "VectorOverlay", "Tonemap", "Aov",
           "ScreenSpace", "DepthOfField", "MotionBlur", "LensEffects", "Denoise", "Volumetrics", "Probes",
           "ReflectionProbes", "VirtualTextureLayer", "VirtualTexturing", "WaterOptics", "Water", "TerrainSettings",
           "TerrainParamsConfig", "make_terrain_params_config"]


# ---- value kinds: each converts a value or raises naming the setting ------

def _type_name(value):
    return type(value).__name__


def _is_numpy_bool(value):
    return type(value).__module__ == "numpy" and type(value).__name__ in ("bool", "bool_")


def _is_number_type(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool) and not _is_numpy_bool(value)


def _float(value, where):
    if not _is_number_type(value):
        raise TypeError(f"{where} must be a float, not {_type_name(value)}")
    if isinstance(value, numbers.Integral):
        converted = float(value)
        if math.isfinite(converted) and int(converted) != int(value):
            raise TypeError(f"{where} must be a float; the int {int(value)} has no exact float")
        return converted
    return float(value)


def _int(value, where):
    if not (isinstance(value, numbers.Integral) and _is_number_type(value)):
        raise TypeError(f"{where} must be an int, not {_type_name(value)}")
    return int(value)


def _bool(value, where):
    if isinstance(value, bool) or _is_numpy_bool(value):
        return bool(value)
    raise TypeError(f"{where} must be a bool, not {_type_name(value)}")


def _str(value, where):
    if not isinstance(value, str):
        raise TypeError(f"{where} must be a str, not {_type_name(value)}")
    return value


def _anything(value, where):
    return value


def _optional(kind):
    def convert(value, where):
        return None if value is None else kind(value, where)
    return convert


def _items(value, where, count=None):
    if isinstance(value, (str, bytes, dict)) or not hasattr(value, "__iter__"):
        raise TypeError(f"{where} must be a sequence, not {_type_name(value)}")
    items = list(value)
    if count is not None and len(items) != count:
        raise TypeError(f"{where} must have {count} items, not {len(items)}")
    return items


def _int_pair(value, where):
    return tuple(_int(item, f"{where}[{i}]") for i, item in enumerate(_items(value, where, 2)))


def _float_pair(value, where):
    return tuple(_float(item, f"{where}[{i}]") for i, item in enumerate(_items(value, where, 2)))


def _floats(count=None, as_tuple=False):
    def convert(value, where):
        items = [_float(item, f"{where}[{i}]") for i, item in enumerate(_items(value, where, count))]
        return tuple(items) if as_tuple else items
    return convert


def _float_or_float_pair(value, where):
    return _float(value, where) if _is_number_type(value) else _float_pair(value, where)


def _grid(value, where):
    """A grid of values: a NumPy array or nested sequences, kept as given
    (the engine checks its shape and values)."""
    if isinstance(value, (str, bytes, dict)) or not hasattr(value, "__len__"):
        raise TypeError(f"{where} must be an array or a sequence of rows, not {_type_name(value)}")
    return value


def _path_or_store(value, where):
    """A store's path as a str, or an object whose `path` is one."""
    if isinstance(value, str) or isinstance(getattr(value, "path", None), str):
        return value
    raise TypeError(f"{where} must be a str or an object with a str path, not {_type_name(value)}")


def _engine(class_name):
    """An instance of the engine's class of that name."""
    def convert(value, where):
        from quarvex import _quarvex
        cls = getattr(_quarvex, class_name)
        if not isinstance(value, cls):
            raise TypeError(f"{where} must be a quarvex.{class_name}, not {_type_name(value)}")
        return value
    return convert


def _overlays(value, where):
    return list(_items(value, where))


def _section(cls, *engine_classes):
    """An object of `cls` (or of one of the engine's classes named), or a
    SimpleNamespace turned into one; a dict is refused rather than read as
    an object without attributes, which would mean all defaults."""
    def convert(value, where):
        if isinstance(value, cls):
            return value
        if isinstance(value, types.SimpleNamespace):
            try:
                return cls(**vars(value))
            except TypeError as error:
                raise TypeError(f"{where}: {error}") from None
        if isinstance(value, dict):
            raise TypeError(f"{where} must be a {cls.__name__} object, not dict; "
                            f"{cls.__name__}(**value) makes one from a dict")
        if engine_classes:
            from quarvex import _quarvex
            if isinstance(value, tuple(getattr(_quarvex, name) for name in engine_classes)):
                return value
        raise TypeError(f"{where} must be a {cls.__name__} object, not {_type_name(value)}")
    return convert


def _sections(cls):
    item = _section(cls)

    def convert(value, where):
        return [item(entry, f"{where}[{i}]") for i, entry in enumerate(_items(value, where))]
    return convert


def _setting(kind, default=dataclasses.MISSING, factory=dataclasses.MISSING):
    return field(default=default, default_factory=factory, metadata={"kind": kind})


# ---- the checked dataclass ----------------------------------------------

def _nearest(name, names):
    close = difflib.get_close_matches(name, names, n=1, cutoff=0.0)
    return close[0] if close else None


def _unknown(cls, name, names):
    nearest = _nearest(name, names)
    hint = f"; the nearest setting is {nearest!r}" if nearest else ""
    return f"{cls.__name__} has no setting {name!r}{hint}"


class _Checked:
    """Refuses unknown settings and values of the wrong type on assignment."""

    def __setattr__(self, name, value):
        kinds = type(self)._kinds
        kind = kinds.get(name)
        if kind is None:
            raise AttributeError(_unknown(type(self), name, list(kinds)))
        object.__setattr__(self, name, kind(value, f"{type(self).__name__}.{name}"))


def _settings(cls):
    """A dataclass of checked settings whose constructor names the nearest
    setting for an unknown keyword."""
    cls = dataclass(cls)
    cls._kinds = {f.name: f.metadata["kind"] for f in dataclasses.fields(cls)}
    init = cls.__init__

    @functools.wraps(init)
    def __init__(self, *args, **kwargs):
        for key in kwargs:
            if key not in cls._kinds:
                raise TypeError(f"{cls.__name__}() got an unexpected keyword argument {key!r}; "
                                f"the nearest setting is {_nearest(key, list(cls._kinds))!r}")
        init(self, *args, **kwargs)

    cls.__init__ = __init__
    return cls


# ---- the sections --------------------------------------------------------

@_settings
class Light(_Checked):
    light_type: str = _setting(_str, "directional")
    azimuth_deg: float = _setting(_float, 135.0)
    elevation_deg: float = _setting(_float, 30.0)
    intensity: float = _setting(_float, 3.0)
    color: list = _setting(_floats(3), factory=lambda: [1.0, 0.97, 0.92])


@_settings
class Shadows(_Checked):
    """Shadow map settings. The soft-shadow radii and the light size default
    to the engine's values; `softness`, `max_distance`, `intensity` and the
    biases are also read leniently by the engine, but are floats here."""
    enabled: bool = _setting(_bool, False)
    technique: str = _setting(_str, "PCF")
    resolution: int = _setting(_int, 2048)
    cascades: int = _setting(_int, 3)
    max_distance: float = _setting(_float, 3000.0)
    softness: float = _setting(_float, 0.01)
    intensity: float = _setting(_float, 1.0)
    slope_scale_bias: float = _setting(_float, 0.001)
    depth_bias: float = _setting(_float, 0.0005)
    normal_bias: float = _setting(_float, 0.0002)
    pcss_light_radius: float = _setting(_float, 0.0)
    pcss_blocker_radius: float = _setting(_float, 6.0)
    pcss_filter_radius: float = _setting(_float, 4.0)
    light_size: float = _setting(_float, 1.0)


@_settings
class Sky(_Checked):
    """A physical daylight sky behind the terrain (the attributes the sky
    decoder reads; quarvex.SkySettings works too). The sky kernel multiplies
    the model's radiance by `sky_exposure` and maps it with x / (x + 1), so
    no exposure saturates it; the background is then encoded for display
    with the terrain's own gamma (or sRGB curve). An exposure of about 3
    gives a daylight sky beside the terrain: blue above, paler towards the
    horizon. A clear day's turbidity of 2 keeps the blue. Ozone, Mie g and
    the aerial density default to the engine's values; `lut_handle` (an
    AtmosphereLutHandle, for the "voduza" model) fixes turbidity, ground
    albedo, ozone and Mie g to the handle's own."""
    enabled: bool = _setting(_bool, True)
    model: str = _setting(_str, "hosek-wilkie")
    turbidity: float = _setting(_float, 2.0)
    ground_albedo: float = _setting(_float, 0.3)
    sun_intensity: float = _setting(_float, 1.0)
    sun_size: float = _setting(_float, 1.0)
    sky_exposure: float = _setting(_float, 3.0)
    aerial_perspective: bool = _setting(_bool, True)
    ozone_du: float = _setting(_float, 300.0)
    mie_g: float = _setting(_float, 0.8)
    aerial_density: float = _setting(_float, 1.0)
    lut_handle: object = _setting(_optional(_engine("AtmosphereLutHandle")), None)


@_settings
class Triplanar(_Checked):
    scale: float = _setting(_float, 6.0)
    blend_sharpness: float = _setting(_float, 4.0)
    normal_strength: float = _setting(_float, 1.0)


@_settings
class Pom(_Checked):
    enabled: bool = _setting(_bool, False)
    scale: float = _setting(_float, 0.04)
    min_steps: int = _setting(_int, 8)
    max_steps: int = _setting(_int, 32)
    refine_steps: int = _setting(_int, 4)
    shadow: bool = _setting(_bool, False)
    occlusion: bool = _setting(_bool, False)


@_settings
class Lod(_Checked):
    level: int = _setting(_int, 0)
    bias: float = _setting(_float, 0.0)
    lod0_bias: float = _setting(_float, 0.0)


@_settings
class Sampling(_Checked):
    mag_filter: str = _setting(_str, "Linear")
    min_filter: str = _setting(_str, "Linear")
    mip_filter: str = _setting(_str, "Linear")
    anisotropy: int = _setting(_int, 8)
    address_u: str = _setting(_str, "Repeat")
    address_v: str = _setting(_str, "Repeat")
    address_w: str = _setting(_str, "Repeat")


@_settings
class Clamp(_Checked):
    height_range: tuple = _setting(_float_pair, (0.0, 1.0))
    slope_range: tuple = _setting(_float_pair, (0.0, 1.0))
    ambient_range: tuple = _setting(_float_pair, (0.0, 1.0))
    shadow_range: tuple = _setting(_float_pair, (0.0, 1.0))
    occlusion_range: tuple = _setting(_float_pair, (0.0, 1.0))


@_settings
class Fog(_Checked):
    density: float = _setting(_float, 0.0)
    height_falloff: float = _setting(_float, 0.0)
    base_height: float = _setting(_float, 0.0)
    inscatter: list = _setting(_floats(3), factory=lambda: [1.0, 1.0, 1.0])


@_settings
class Reflection(_Checked):
    """Planar water reflection."""
    enabled: bool = _setting(_bool, False)
    intensity: float = _setting(_float, 0.8)
    fresnel_power: float = _setting(_float, 5.0)
    wave_strength: float = _setting(_float, 0.02)
    shore_atten_width: float = _setting(_float, 0.3)
    water_plane_height: float = _setting(_float, 0.0)


@_settings
class Detail(_Checked):
    """A tiling detail normal map faded in near the camera. Enabled with a
    positive `detail_strength`, it needs `detail_normal_path`."""
    enabled: bool = _setting(_bool, False)
    detail_scale: float = _setting(_float, 2.0)
    normal_strength: float = _setting(_float, 0.3)
    albedo_noise: float = _setting(_float, 0.1)
    fade_start: float = _setting(_float, 50.0)
    fade_end: float = _setting(_float, 200.0)
    detail_normal_path: str = _setting(_optional(_str), None)
    detail_sigma_px: float = _setting(_float, 3.0)
    detail_strength: float = _setting(_float, 0.0)


@_settings
class HeightAo(_Checked):
    """Ambient occlusion traced over the height field."""
    enabled: bool = _setting(_bool, False)
    resolution_scale: float = _setting(_float, 0.5)
    directions: int = _setting(_int, 6)
    steps: int = _setting(_int, 16)
    max_distance: float = _setting(_float, 200.0)
    strength: float = _setting(_float, 1.0)
    blur: bool = _setting(_bool, False)


@_settings
class SunVisibility(_Checked):
    enabled: bool = _setting(_bool, False)
    mode: str = _setting(_str, "hard")
    resolution_scale: float = _setting(_float, 0.5)
    samples: int = _setting(_int, 4)
    steps: int = _setting(_int, 24)
    max_distance: float = _setting(_float, 400.0)
    softness: float = _setting(_float, 1.0)
    bias: float = _setting(_float, 0.01)


@_settings
class Bloom(_Checked):
    enabled: bool = _setting(_bool, False)
    threshold: float = _setting(_float, 1.5)
    softness: float = _setting(_float, 0.5)
    intensity: float = _setting(_float, 0.3)
    radius: float = _setting(_float, 1.0)


@_settings
class MaterialVariation(_Checked):
    """The noise that varies the material layers."""
    macro_scale: float = _setting(_float, 3.5)
    detail_scale: float = _setting(_float, 18.0)
    octaves: int = _setting(_int, 4)
    snow_macro_amplitude: float = _setting(_float, 0.0)
    snow_detail_amplitude: float = _setting(_float, 0.0)
    rock_macro_amplitude: float = _setting(_float, 0.0)
    rock_detail_amplitude: float = _setting(_float, 0.0)
    wetness_macro_amplitude: float = _setting(_float, 0.0)
    wetness_detail_amplitude: float = _setting(_float, 0.0)


@_settings
class Materials(_Checked):
    """The procedural snow, rock and wetness layers and the material maps."""
    normal_path: str = _setting(_optional(_str), None)
    roughness_path: str = _setting(_optional(_str), None)
    mask_path: str = _setting(_optional(_str), None)
    albedo_path: str = _setting(_optional(_str), None)
    snow_enabled: bool = _setting(_bool, False)
    snow_altitude_min: float = _setting(_float, 2000.0)
    snow_altitude_blend: float = _setting(_float, 500.0)
    snow_slope_max: float = _setting(_float, 45.0)
    snow_slope_blend: float = _setting(_float, 15.0)
    snow_aspect_influence: float = _setting(_float, 0.3)
    snow_color: list = _setting(_floats(3), factory=lambda: [0.95, 0.95, 0.98])
    snow_roughness: float = _setting(_float, 0.4)
    snow_subsurface_strength: float = _setting(_float, 0.0)
    snow_subsurface_tint: list = _setting(_floats(3), factory=lambda: [1.0, 1.0, 1.0])
    rock_enabled: bool = _setting(_bool, False)
    rock_slope_min: float = _setting(_float, 45.0)
    rock_slope_blend: float = _setting(_float, 10.0)
    rock_color: list = _setting(_floats(3), factory=lambda: [0.35, 0.32, 0.28])
    rock_roughness: float = _setting(_float, 0.8)
    rock_subsurface_strength: float = _setting(_float, 0.0)
    rock_subsurface_tint: list = _setting(_floats(3), factory=lambda: [1.0, 1.0, 1.0])
    wetness_enabled: bool = _setting(_bool, False)
    wetness_strength: float = _setting(_float, 0.3)
    wetness_slope_influence: float = _setting(_float, 0.5)
    wetness_subsurface_strength: float = _setting(_float, 0.0)
    wetness_subsurface_tint: list = _setting(_floats(3), factory=lambda: [1.0, 1.0, 1.0])
    variation: MaterialVariation = _setting(_section(MaterialVariation), factory=MaterialVariation)


@_settings
class VectorOverlay(_Checked):
    """How draped vector overlays are depth-tested, haloed and outlined."""
    depth_test: bool = _setting(_bool, False)
    depth_bias: float = _setting(_float, 0.001)
    depth_bias_slope: float = _setting(_float, 1.0)
    halo_enabled: bool = _setting(_bool, False)
    halo_width: float = _setting(_float, 2.0)
    halo_color: list = _setting(_floats(4), factory=lambda: [0.0, 0.0, 0.0, 0.5])
    halo_blur: float = _setting(_float, 1.0)
    contour_enabled: bool = _setting(_bool, False)
    contour_width: float = _setting(_float, 1.0)
    contour_color: list = _setting(_floats(4), factory=lambda: [0.0, 0.0, 0.0, 0.8])


@_settings
class Tonemap(_Checked):
    """`operator` is "reinhard", "reinhard_extended", "aces", "uncharted2"
    or "exposure" in any case; the engine takes any other text as "aces"."""
    operator: str = _setting(_str, "aces")
    white_point: float = _setting(_float, 4.0)
    lut_enabled: bool = _setting(_bool, False)
    lut_path: str = _setting(_optional(_str), None)
    lut_strength: float = _setting(_float, 1.0)
    white_balance_enabled: bool = _setting(_bool, False)
    temperature: float = _setting(_float, 6500.0)
    tint: float = _setting(_float, 0.0)


@_settings
class Aov(_Checked):
    """The auxiliary outputs written beside the picture."""
    enabled: bool = _setting(_bool, False)
    albedo: bool = _setting(_bool, True)
    normal: bool = _setting(_bool, True)
    depth: bool = _setting(_bool, True)
    source_id: bool = _setting(_bool, False)
    output_dir: str = _setting(_optional(_str), None)
    format: str = _setting(_str, "png")


@_settings
class ScreenSpace(_Checked):
    """Screen-space effects; the section counts as enabled when `enabled` or
    any of the four effects is on."""
    ssao_enabled: bool = _setting(_bool, False)
    ssgi_enabled: bool = _setting(_bool, False)
    ssr_enabled: bool = _setting(_bool, False)
    taa_enabled: bool = _setting(_bool, False)
    enabled: bool = _setting(_bool, False)
    ssao_radius: float = _setting(_float, 1.5)
    ssao_intensity: float = _setting(_float, 1.0)
    ssgi_intensity: float = _setting(_float, 1.0)
    ssr_intensity: float = _setting(_float, 1.0)
    temporal_alpha: float = _setting(_float, 0.1)


@_settings
class DepthOfField(_Checked):
    """`method` is "gather" or "separable", `quality` "low", "medium", "high"
    or "ultra"; the engine takes any other text as the default. The tilts
    are in degrees."""
    method: str = _setting(_str, "gather")
    quality: str = _setting(_str, "medium")
    tilt_pitch: float = _setting(_float, 0.0)
    tilt_yaw: float = _setting(_float, 0.0)
    enabled: bool = _setting(_bool, False)
    f_stop: float = _setting(_float, 5.6)
    focus_distance: float = _setting(_float, 100.0)
    focal_length: float = _setting(_float, 50.0)
    show_coc: bool = _setting(_bool, False)
    debug_mode: int = _setting(_int, 0)


@_settings
class MotionBlur(_Checked):
    seed: int = _setting(_optional(_int), None)
    enabled: bool = _setting(_bool, False)
    samples: int = _setting(_int, 8)
    shutter_open: float = _setting(_float, 0.0)
    shutter_close: float = _setting(_float, 0.5)
    cam_phi_delta: float = _setting(_float, 0.0)
    cam_theta_delta: float = _setting(_float, 0.0)
    cam_radius_delta: float = _setting(_float, 0.0)


@_settings
class LensEffects(_Checked):
    enabled: bool = _setting(_bool, False)
    distortion: float = _setting(_float, 0.0)
    chromatic_aberration: float = _setting(_float, 0.0)
    vignette_strength: float = _setting(_float, 0.0)
    vignette_radius: float = _setting(_float, 0.7)
    vignette_softness: float = _setting(_float, 0.3)


@_settings
class Denoise(_Checked):
    """`method` is "atrous", "oidn" or "none"; the engine takes any other
    text as "atrous"."""
    method: str = _setting(_str, "atrous")
    enabled: bool = _setting(_bool, False)
    iterations: int = _setting(_int, 3)
    sigma_color: float = _setting(_float, 0.1)
    sigma_normal: float = _setting(_float, 0.1)
    sigma_depth: float = _setting(_float, 0.1)
    edge_stopping: float = _setting(_float, 1.0)


@_settings
class Volumetrics(_Checked):
    """Volumetric fog and light shafts (quarvex.VolumetricSettings works
    too). `mode` is "uniform", "height" or "exponential"; the engine takes
    any other text as "uniform"."""
    mode: str = _setting(_str, "uniform")
    enabled: bool = _setting(_bool, False)
    density: float = _setting(_float, 0.01)
    height_falloff: float = _setting(_float, 0.1)
    base_height: float = _setting(_float, 0.0)
    scattering: float = _setting(_float, 0.5)
    absorption: float = _setting(_float, 0.1)
    phase_g: float = _setting(_float, 0.0)
    light_shafts: bool = _setting(_bool, False)
    shaft_intensity: float = _setting(_float, 1.0)
    shaft_samples: int = _setting(_int, 32)
    use_shadows: bool = _setting(_bool, True)
    half_res: bool = _setting(_bool, False)


@_settings
class Probes(_Checked):
    """The irradiance probe grid; nothing else is read unless enabled."""
    enabled: bool = _setting(_bool, False)
    grid_dims: tuple = _setting(_int_pair, (8, 8))
    origin: tuple = _setting(_optional(_float_pair), None)
    spacing: tuple = _setting(_optional(_float_pair), None)
    height_offset: float = _setting(_float, 5.0)
    ray_count: int = _setting(_int, 64)
    fallback_blend_distance: float = _setting(_optional(_float), None)
    sky_color: list = _setting(_floats(3), factory=lambda: [0.6, 0.75, 1.0])
    sky_intensity: float = _setting(_float, 1.0)


@_settings
class ReflectionProbes(_Checked):
    """The local reflection probes; nothing else is read unless enabled.
    `fallback_blend_distance` is one distance for both ends of the blend or
    a (near, far) pair."""
    enabled: bool = _setting(_bool, False)
    grid_dims: tuple = _setting(_int_pair, (4, 4))
    origin: tuple = _setting(_optional(_float_pair), None)
    spacing: tuple = _setting(_optional(_float_pair), None)
    height_offset: float = _setting(_float, 5.0)
    resolution: int = _setting(_int, 16)
    ray_count: int = _setting(_int, 64)
    trace_steps: int = _setting(_int, 192)
    trace_refine_steps: int = _setting(_int, 5)
    fallback_blend_distance: object = _setting(_optional(_float_or_float_pair), None)
    strength: float = _setting(_float, 1.0)


@_settings
class VirtualTextureLayer(_Checked):
    """One material family of the virtual texture. A `fallback` of None is
    the engine's own mid grey, as the engine reads it."""
    family: str = _setting(_str)
    virtual_size_px: tuple = _setting(_int_pair, (4096, 4096))
    fallback: list = _setting(_optional(_floats(4)), factory=lambda: [0.5, 0.5, 0.5, 1.0])
    tile_size: int = _setting(_int, 248)
    tile_border: int = _setting(_int, 4)


@_settings
class VirtualTexturing(_Checked):
    """Material virtual texturing; nothing else is read unless enabled."""
    enabled: bool = _setting(_bool, False)
    atlas_size: int = _setting(_int, 4096)
    residency_budget_mb: float = _setting(_float, 256.0)
    max_mip_levels: int = _setting(_int, 8)
    use_feedback: bool = _setting(_bool, True)
    layers: list = _setting(_sections(VirtualTextureLayer), factory=list)


@_settings
class WaterOptics(_Checked):
    """Physical water optics: once given, every value is read strictly.
    `mode` is "procedural" or "physical"; the grids are NumPy arrays or
    nested lists."""
    mode: str = _setting(_str, "procedural")
    roughness: float = _setting(_float, 0.0)
    color: list = _setting(_optional(_floats(3)), None)
    surface_height: object = _setting(_optional(_grid), None)
    surface_normals: object = _setting(_optional(_grid), None)


@_settings
class Water(_Checked):
    optics: WaterOptics = _setting(_optional(_section(WaterOptics)), None)


@_settings
class TerrainSettings(_Checked):
    """Every setting of a terrain render. The core values and sections take
    the engine's defaults where it has them; the output size, camera, clip
    distances and the light, shadow, surface and clamp sections (which the
    engine requires) take defaults for the examples' views. `camera_mode`
    defaults to a Z-up perspective mesh. `sky` and `volumetrics` are off
    (None) unless given. `height_curve_lut` (256 floats) is read only in the
    "lut" height-curve mode. `vt_store` is a path, or an object with one."""
    size_px: tuple = _setting(_int_pair, (1920, 1080))
    camera_mode: str = _setting(_str, "mesh:zup")
    render_scale: float = _setting(_float, 1.0)
    terrain_span: float = _setting(_float, 1.0)
    msaa_samples: int = _setting(_int, 1)
    z_scale: float = _setting(_float, 1.0)
    cam_target: list = _setting(_floats(3), factory=lambda: [0.0, 0.0, 0.0])
    cam_radius: float = _setting(_float, 1.0)
    cam_phi_deg: float = _setting(_float, 225.0)
    cam_theta_deg: float = _setting(_float, 40.0)
    cam_gamma_deg: float = _setting(_float, 0.0)
    fov_y_deg: float = _setting(_float, 40.0)
    clip: tuple = _setting(_float_pair, (0.01, 10.0))
    exposure: float = _setting(_float, 1.0)
    gamma: float = _setting(_float, 2.2)
    albedo_mode: str = _setting(_str, "mix")
    colormap_strength: float = _setting(_float, 0.5)
    hue_variation_strength: float = _setting(_float, 0.08)
    material_slope_bias: float = _setting(_float, 1.0)
    material_layer_centers: list = _setting(_optional(_floats()), None)
    nodata_height_below: float = _setting(_optional(_float), None)
    ao_weight: float = _setting(_float, 0.0)
    height_curve_mode: str = _setting(_str, "linear")
    height_curve_strength: float = _setting(_float, 0.0)
    height_curve_power: float = _setting(_float, 1.0)
    height_curve_lut: list = _setting(_optional(_floats()), None)
    lambert_contrast: float = _setting(_float, 0.0)
    colormap_srgb: bool = _setting(_bool, False)
    output_srgb_eotf: bool = _setting(_bool, False)
    culling: str = _setting(_str, "frustum")
    shading: str = _setting(_str, "forward")
    vt_store: object = _setting(_optional(_path_or_store), None)
    prefetch_horizon_ms: float = _setting(_float, 100.0)
    vt_upload_budget_bytes: int = _setting(_int, 16777216)
    debug_mode: int = _setting(_int, 0)
    aa_samples: int = _setting(_int, 1)
    aa_seed: int = _setting(_optional(_int), None)
    terrain_data_revision: int = _setting(_optional(_int), None)
    vidovez_frame_json: str = _setting(_optional(_str), None)
    light: Light = _setting(_section(Light), factory=Light)
    ibl: object = _setting(_anything, None)
    shadows: Shadows = _setting(_section(Shadows), factory=Shadows)
    triplanar: Triplanar = _setting(_section(Triplanar), factory=Triplanar)
    pom: Pom = _setting(_section(Pom), factory=Pom)
    lod: Lod = _setting(_section(Lod), factory=Lod)
    sampling: Sampling = _setting(_section(Sampling), factory=Sampling)
    clamp: Clamp = _setting(_section(Clamp), factory=Clamp)
    water: Water = _setting(_section(Water), factory=Water)
    fog: Fog = _setting(_section(Fog), factory=Fog)
    reflection: Reflection = _setting(_section(Reflection), factory=Reflection)
    detail: Detail = _setting(_section(Detail), factory=Detail)
    height_ao: HeightAo = _setting(_section(HeightAo), factory=HeightAo)
    sun_visibility: SunVisibility = _setting(_section(SunVisibility), factory=SunVisibility)
    bloom: Bloom = _setting(_section(Bloom), factory=Bloom)
    materials: Materials = _setting(_section(Materials), factory=Materials)
    vector_overlay: VectorOverlay = _setting(_section(VectorOverlay), factory=VectorOverlay)
    tonemap: Tonemap = _setting(_section(Tonemap), factory=Tonemap)
    aov: Aov = _setting(_section(Aov), factory=Aov)
    screen_space: ScreenSpace = _setting(_section(ScreenSpace), factory=ScreenSpace)
    dof: DepthOfField = _setting(_section(DepthOfField), factory=DepthOfField)
    motion_blur: MotionBlur = _setting(_section(MotionBlur), factory=MotionBlur)
    lens_effects: LensEffects = _setting(_section(LensEffects), factory=LensEffects)
    denoise: Denoise = _setting(_section(Denoise), factory=Denoise)
    sky: Sky = _setting(_optional(_section(Sky, "SkySettings")), None)
    volumetrics: Volumetrics = _setting(_optional(_section(Volumetrics, "VolumetricSettings")), None)
    probes: Probes = _setting(_section(Probes), factory=Probes)
    reflection_probes: ReflectionProbes = _setting(_section(ReflectionProbes), factory=ReflectionProbes)
    vt: VirtualTexturing = _setting(_section(VirtualTexturing), factory=VirtualTexturing)
    overlays: list = _setting(_overlays, factory=list)


@_settings
class TerrainParamsConfig(TerrainSettings):
    """TerrainSettings with the height domain of the height curve, as the
    globe scene asks for it."""
    domain: tuple = _setting(_float_pair, (0.0, 1.0))


_CONFIG_KEYWORDS = ("size_px", "render_scale", "terrain_span", "msaa_samples", "z_scale", "exposure", "domain",
                    "camera_mode", "culling", "shading", "cam_radius", "cam_phi_deg", "cam_theta_deg", "cam_target",
                    "clip")


def make_terrain_params_config(**kwargs):
    """A TerrainParamsConfig from the default settings with the given fields
    replaced. Accepts the keywords size_px, render_scale, terrain_span,
    msaa_samples, z_scale, exposure, domain (lo, hi; also the clamp height
    range), camera_mode, culling, shading, cam_radius, cam_phi_deg,
    cam_theta_deg, cam_target and clip; any other keyword is a TypeError."""
    unknown = [key for key in kwargs if key not in _CONFIG_KEYWORDS]
    if unknown:
        raise TypeError(f"make_terrain_params_config() got an unexpected keyword argument {unknown[0]!r}")
    config = TerrainParamsConfig(**kwargs)
    if "domain" in kwargs:
        config.clamp = Clamp(height_range=config.domain)
    return config
