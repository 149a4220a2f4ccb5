"""A complete terrain settings object made of plain Python values.

TerrainRenderParams reads its settings object by attribute names only, so a
types.SimpleNamespace tree (with the engine's own SkySettings and
VolumetricSettings for those two groups) is a valid one. Tests change or
delete single attributes of a fresh object.
"""

from types import SimpleNamespace

import quarvex


def make_settings(**core):
    """A settings object that decodes; keyword arguments replace core values."""
    settings = SimpleNamespace(
        size_px=(64, 48),
        render_scale=1.0,
        terrain_span=100.0,
        msaa_samples=1,
        z_scale=1.0,
        cam_target=[0.0, 0.0, 0.0],
        cam_radius=250.0,
        cam_phi_deg=135.0,
        cam_theta_deg=45.0,
        cam_gamma_deg=0.0,
        fov_y_deg=45.0,
        clip=(0.1, 5000.0),
        exposure=1.0,
        gamma=2.2,
        albedo_mode="mix",
        colormap_strength=0.5,
        height_curve_mode="linear",
        height_curve_strength=0.0,
        height_curve_power=1.0,
        light=SimpleNamespace(light_type="directional", azimuth_deg=135.0, elevation_deg=35.0, intensity=3.0,
                              color=[1.0, 0.98, 0.95]),
        ibl=None,
        shadows=SimpleNamespace(enabled=False, technique="PCSS", resolution=1024, cascades=2, max_distance=3000.0,
                                softness=0.01, intensity=1.0, slope_scale_bias=0.001, depth_bias=0.0005,
                                normal_bias=0.0002),
        triplanar=SimpleNamespace(scale=6.0, blend_sharpness=4.0, normal_strength=1.0),
        pom=SimpleNamespace(enabled=False, scale=0.04, min_steps=8, max_steps=32, refine_steps=4, shadow=False,
                            occlusion=False),
        lod=SimpleNamespace(level=0, bias=0.0, lod0_bias=0.0),
        sampling=SimpleNamespace(mag_filter="Linear", min_filter="Linear", mip_filter="Linear", anisotropy=8,
                                 address_u="Repeat", address_v="Repeat", address_w="Repeat"),
        clamp=SimpleNamespace(height_range=(0.0, 100.0), slope_range=(0.0, 1.0), ambient_range=(0.0, 1.0),
                              shadow_range=(0.0, 1.0), occlusion_range=(0.0, 1.0)),
        sky=quarvex.SkySettings(),
        volumetrics=quarvex.VolumetricSettings(),
        overlays=[],
    )
    for name, value in core.items():
        setattr(settings, name, value)
    return settings


def overlay_layer():
    """An OverlayLayer instance. The class has no constructor of its own; the
    overlay factories make real layers, and the settings read nothing of
    them, so an uninitialised instance stands in for one here."""
    return quarvex.OverlayLayer.__new__(quarvex.OverlayLayer)
