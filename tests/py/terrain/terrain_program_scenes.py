"""The scenes of the terrain program tests, which their child processes draw
and the tests predict: a ridge seen from above at an angle, and a flat
terrain seen from above its southern edge whose albedo and occlusion mask
come from material virtual texture sources. Neither has shadows or a sky."""
from types import SimpleNamespace

import numpy as np

from terrain_ground_model import ground_uv
from terrain_view import oblique_view

SIZE = (48, 32)
SOURCE = 64  # texels per side of the sources
RIDGE_RELIEF = 0.4
# Quadrant colours of the albedo (sRGB bytes), indexed [v half][u half].
QUADRANTS = [[(220, 40, 30), (30, 200, 60)], [(40, 60, 230), (240, 220, 40)]]


def ridge_heights():
    """A ridge along v, RIDGE_RELIEF high in the middle, flat beyond |u - 0.5| = 1/3."""
    return np.tile(ridge_height(np.linspace(0.0, 1.0, 64)).astype(np.float32), (64, 1))


def ridge_height(u):
    return np.maximum(0.0, RIDGE_RELIEF - np.abs(2.0 * u - 1.0) * 0.6)


def ridge_view():
    return oblique_view(SIZE, 1.0, RIDGE_RELIEF, shadows=False, sky=False)


def ridge_coverage(steps=400):
    """Per pixel of the ridge view, whether its ray meets the ridge: marched
    from where it crosses the plane of the ridge's top to where it crosses
    that of its foot, it meets the ridge where it comes below the surface
    over the terrain's square."""
    settings = ridge_view()
    top, foot = ground_uv(settings, RIDGE_RELIEF), ground_uv(settings)
    s = np.linspace(0.0, 1.0, steps + 1)[:, None, None]
    u, v = (top[..., i] + s * (foot[..., i] - top[..., i]) for i in range(2))
    over = (u >= 0.0) & (u <= 1.0) & (v >= 0.0) & (v <= 1.0)
    below = RIDGE_RELIEF * (1.0 - s) <= ridge_height(np.nan_to_num(u))
    return np.any(over & below, axis=0) & ~np.isnan(top[..., 0])


def textured_view():
    """Under an overhead sun, with albedo and mask paged from the sources."""
    settings = oblique_view(SIZE, 1.0, 0.1, shadows=False, sky=False)
    settings.light.elevation_deg = 90.0
    settings.cam_theta_deg, settings.cam_phi_deg, settings.albedo_mode = 45.0, -90.0, "material"
    layers = [SimpleNamespace(family=family, virtual_size_px=(SOURCE, SOURCE), tile_size=28, tile_border=2,
                              fallback=None) for family in ("albedo", "mask")]
    settings.vt = SimpleNamespace(enabled=True, atlas_size=256, residency_budget_mb=1.0, max_mip_levels=8,
                                  use_feedback=False, layers=layers)
    return settings


def quadrant_image():
    image = np.zeros((SOURCE, SOURCE, 4), np.uint8)
    half = SOURCE // 2
    for vh in range(2):
        for uh in range(2):
            image[vh * half:(vh + 1) * half, uh * half:(uh + 1) * half] = QUADRANTS[vh][uh] + (255,)
    return image


def mask_image(west_green):
    """An occlusion mask: green (the ambient light's share) `west_green` on
    the u < 0.5 half, 255 (no occlusion) on the other."""
    image = np.full((SOURCE, SOURCE, 4), 255, np.uint8)
    image[:, :SOURCE // 2, 1] = west_green
    return image
