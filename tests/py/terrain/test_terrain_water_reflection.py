"""Planar water reflection through the renderer's three ways of drawing a
frame: a red cone beside flat water shows its mirror image in the water at
the rows where the settings' own camera projects the mirrored cone, in the
one-shot render, the AOV render's beauty and an offline accumulation."""
import os
from types import SimpleNamespace

import numpy as np
import pytest

import quarvex as qv

from terrain_view import neutral_environment, oblique_view

SIZE = (96, 96)
N = 64
Z_SCALE = 0.6  # heights 0..1 become z = (raw - 0.5) * 0.6
PLANE = -0.24  # the water plane, between the floor (z = -0.3) and the apex (z = +0.3)
APEX_UV = (0.5, 0.75)
CONE_RADIUS_UV = 0.18


def cone_heights():
    v, u = np.mgrid[0:N, 0:N].astype(np.float64) / (N - 1)
    distance = np.hypot(u - APEX_UV[0], v - APEX_UV[1])
    return np.clip(1.0 - distance / CONE_RADIUS_UV, 0.0, 1.0).astype(np.float32)


@pytest.fixture(scope="module")
def scene(sky_folder):
    heights = cone_heights()
    water = (heights < 0.05).astype(np.float32)
    materials = qv.MaterialSet.custom((0.8, 0.08, 0.05), 0.0, 0.8)
    return materials, neutral_environment(sky_folder), heights, water


def settings(reflection=True):
    """Seen from the south, low over the water, lit from behind the camera;
    the water mirrors a blue sky."""
    s = oblique_view(SIZE, terrain_span=2.0, relief=1.0, z_scale=Z_SCALE, shadows=False, sky=False)
    s.cam_target = [0.0, 0.3, -0.1]
    s.cam_radius = 2.2
    s.cam_theta_deg = 78.0
    s.cam_phi_deg = -90.0
    s.clip = (0.05, 20.0)
    s.albedo_mode = "material"
    s.light.azimuth_deg = 180.0
    s.light.elevation_deg = 40.0
    s.fog = SimpleNamespace(density=0.0, height_falloff=0.0, base_height=0.0, inscatter=[0.2, 0.4, 0.9])
    s.reflection = SimpleNamespace(enabled=reflection, intensity=1.0, fresnel_power=1.0, wave_strength=0.0,
                                   shore_atten_width=0.3, water_plane_height=PLANE)
    return s


def one_shot(renderer, scene, params):
    materials, environment, heights, water = scene
    return renderer.render_terrain_pbr_pom(materials, environment, params, heights, water_mask=water)


def aov_beauty(renderer, scene, params):
    materials, environment, heights, water = scene
    beauty, _ = renderer.render_with_aov(materials, environment, params, heights, water_mask=water)
    return beauty


def offline(renderer, scene, params):
    materials, environment, heights, water = scene
    renderer.begin_offline_accumulation(materials, environment, params, heights, water_mask=water,
                                        jitter_sequence_samples=4)
    try:
        renderer.accumulate_batch(4)
        hdr, _ = renderer.resolve_offline_hdr()
        return renderer.tonemap_offline_hdr(hdr)
    finally:
        renderer.end_offline_accumulation()


def predicted_rows(params):
    """The image rows of the apex, of its mirror image (x, y, 2h - z) and of
    the cone's foot on the water plane, which is its own mirror image."""
    raw_foot = PLANE / Z_SCALE + 0.5
    mirror_offset = 2.0 * (raw_foot - 1.0)  # raw 1 + offset lands at z = 2h - z(apex)
    apex, mirrored, foot = params.project_terrain_points([
        [APEX_UV[0], APEX_UV[1], 1.0, 0.0],
        [APEX_UV[0], APEX_UV[1], 1.0, mirror_offset],
        [APEX_UV[0], APEX_UV[1] - CONE_RADIUS_UV * (1.0 - raw_foot), raw_foot, 0.0],
    ])
    assert abs(apex[0] - 48.0) < 0.01 and abs(mirrored[0] - 48.0) < 0.01
    return round(apex[1]), round(mirrored[1]), round(foot[1])


def is_red(pixel):
    r, g, b = (int(c) for c in pixel[:3])
    return r > 90 and r > 2 * g and r > 2 * b


def is_sky_blue(pixel):
    r, g, b = (int(c) for c in pixel[:3])
    return b > r + 40 and b > g


@pytest.mark.parametrize("draw", [one_shot, aov_beauty, offline], ids=["one_shot", "aov", "offline"])
def test_the_water_mirrors_the_cone_at_the_predicted_rows(renderer, scene, draw):
    params = qv.TerrainRenderParams(settings())
    frame = draw(renderer, scene, params)
    if os.environ.get("QV_TERRAIN_TEST_PNG_DIR"):
        frame.save(os.path.join(os.environ["QV_TERRAIN_TEST_PNG_DIR"], f"water_mirror_{draw.__name__}.png"))
    image = frame.to_numpy()
    assert image.shape == (SIZE[1], SIZE[0], 4)
    top, mirror_end, foot = predicted_rows(params)
    assert foot + 12 < mirror_end < SIZE[1] - 8

    for x in (47, 48):
        column = image[:, x]
        assert is_red(column[top + 2]) and not is_red(column[top - 2])
        # Red from below the foot down to the mirrored apex; the reflection
        # image has half the frame's resolution, so the narrow tip fades out
        # a few rows early.
        for y in range(foot + 3, mirror_end - 3):
            assert is_red(column[y]), (x, y, column[y])
        reddish = [y for y in range(foot, SIZE[1]) if column[y][0] > max(column[y][1], column[y][2])]
        assert mirror_end - 4 <= reddish[-1] <= mirror_end, (x, reddish[-1], mirror_end)
        # Past the mirrored apex the water mirrors the sky.
        for y in range(mirror_end + 3, SIZE[1]):
            assert is_sky_blue(column[y]), (x, y, column[y])
    # Beside the mirror image it mirrors the sky too.
    for y in range(foot + 3, SIZE[1], 4):
        assert is_sky_blue(image[y, 12]) and is_sky_blue(image[y, 84]), y


def test_without_reflection_the_water_shows_no_cone(renderer, scene):
    params = qv.TerrainRenderParams(settings(reflection=False))
    image = one_shot(renderer, scene, params).to_numpy()
    top, mirror_end, foot = predicted_rows(params)
    assert is_red(image[top + 2, 48])
    for y in range(foot + 3, SIZE[1]):
        assert not is_red(image[y, 48]), (y, image[y, 48])
