"""Terrain settings objects: the dataclasses that TerrainRenderParams reads by
attribute name, and the builder the globe scene uses for its default settings.

The settings are dataclasses because the pass cache keys cached passes by the
canonical JSON of `dataclasses.asdict(settings)`.
"""

from dataclasses import dataclass, field

__all__ = ["Light", "Shadows", "Sky", "Triplanar", "Pom", "Lod", "Sampling", "Clamp", "TerrainSettings",
           "TerrainParamsConfig", "make_terrain_params_config"]


@dataclass
class Light:
    light_type: str = "directional"
    azimuth_deg: float = 135.0
    elevation_deg: float = 30.0
    intensity: float = 3.0
    color: list = field(default_factory=lambda: [1.0, 0.97, 0.92])


@dataclass
class Shadows:
    enabled: bool = False
    technique: str = "PCF"
    resolution: int = 2048
    cascades: int = 3
    max_distance: float = 3000.0
    softness: float = 0.01
    intensity: float = 1.0
    slope_scale_bias: float = 0.001
    depth_bias: float = 0.0005
    normal_bias: float = 0.0002


@dataclass
class Sky:
    """A physical daylight sky behind the terrain (the attributes the sky
    decoder reads; quarvex.SkySettings works too, but is not a dataclass,
    which the pass cache needs). The sky kernel multiplies the model's
    radiance by `sky_exposure` and maps it with x / (x + 1), so no exposure
    saturates it; the background is then encoded for display with the
    terrain's own gamma (or sRGB curve). An exposure of about 3 gives a
    daylight sky beside the terrain: blue above, paler towards the horizon.
    A clear day's turbidity of 2 keeps the blue."""
    enabled: bool = True
    model: str = "hosek-wilkie"
    turbidity: float = 2.0
    ground_albedo: float = 0.3
    sun_intensity: float = 1.0
    sun_size: float = 1.0
    sky_exposure: float = 3.0
    aerial_perspective: bool = True


@dataclass
class Triplanar:
    scale: float = 6.0
    blend_sharpness: float = 4.0
    normal_strength: float = 1.0


@dataclass
class Pom:
    enabled: bool = False
    scale: float = 0.04
    min_steps: int = 8
    max_steps: int = 32
    refine_steps: int = 4
    shadow: bool = False
    occlusion: bool = False


@dataclass
class Lod:
    level: int = 0
    bias: float = 0.0
    lod0_bias: float = 0.0


@dataclass
class Sampling:
    mag_filter: str = "Linear"
    min_filter: str = "Linear"
    mip_filter: str = "Linear"
    anisotropy: int = 8
    address_u: str = "Repeat"
    address_v: str = "Repeat"
    address_w: str = "Repeat"


@dataclass
class Clamp:
    height_range: tuple = (0.0, 1.0)
    slope_range: tuple = (0.0, 1.0)
    ambient_range: tuple = (0.0, 1.0)
    shadow_range: tuple = (0.0, 1.0)
    occlusion_range: tuple = (0.0, 1.0)


@dataclass
class TerrainSettings:
    size_px: tuple = (1920, 1080)
    camera_mode: str = "mesh:zup"
    render_scale: float = 1.0
    terrain_span: float = 1.0
    msaa_samples: int = 1
    z_scale: float = 1.0
    cam_target: list = field(default_factory=lambda: [0.0, 0.0, 0.0])
    cam_radius: float = 1.0
    cam_phi_deg: float = 225.0
    cam_theta_deg: float = 40.0
    cam_gamma_deg: float = 0.0
    fov_y_deg: float = 40.0
    clip: tuple = (0.01, 10.0)
    exposure: float = 1.0
    gamma: float = 2.2
    albedo_mode: str = "mix"
    colormap_strength: float = 0.5
    height_curve_mode: str = "linear"
    height_curve_strength: float = 0.0
    height_curve_power: float = 1.0
    light: Light = field(default_factory=Light)
    ibl: object = None
    shadows: Shadows = field(default_factory=Shadows)
    triplanar: Triplanar = field(default_factory=Triplanar)
    pom: Pom = field(default_factory=Pom)
    lod: Lod = field(default_factory=Lod)
    sampling: Sampling = field(default_factory=Sampling)
    clamp: Clamp = field(default_factory=Clamp)
    sky: object = None
    volumetrics: object = None
    overlays: list = field(default_factory=list)



@dataclass
class TerrainParamsConfig(TerrainSettings):
    """TerrainSettings with the culling and shading paths spelled out and the
    height domain of the height curve, as the globe scene asks for them."""
    culling: str = "frustum"
    shading: str = "forward"
    domain: tuple = (0.0, 1.0)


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
    values = dict(kwargs)
    if "size_px" in values:
        values["size_px"] = tuple(values["size_px"])
    if "cam_target" in values:
        values["cam_target"] = list(values["cam_target"])
    if "clip" in values:
        values["clip"] = tuple(values["clip"])
    config = TerrainParamsConfig(**values)
    if "domain" in values:
        config.domain = tuple(values["domain"])
        config.clamp = Clamp(height_range=config.domain)
    return config
