"""One-shot terrain renders with the sun's cast shadows and the sky: a ridge
shades the ground behind it, the sky fills the background, and a cached render
with shadows on restores every pass with the same image."""
import dataclasses
import os
import sys

import numpy as np
import pytest

import quarvex as qv

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples"))
import terrain_view  # noqa: E402


@pytest.fixture(scope="module")
def environment(sky_folder):
    return terrain_view.neutral_environment(sky_folder)


def ridge_heights(n=64):
    """A ridge along y through the middle: height 1 on its crest, 0 beyond 8 texels."""
    x = np.arange(n, dtype=np.float32) + 0.5
    row = np.maximum(0.0, 1.0 - np.abs(x - n / 2) / 8.0)
    return terrain_view.as_heightmap(np.tile(row, (n, 1)))


def ridge_settings(shadows, sky=False, size=(64, 48)):
    """Seen from high above the south, the sun in the east (azimuth 0 is +x) at
    35 degrees: the ridge's shadow (1.4 crest heights long) covers the ground
    west of it."""
    view = terrain_view.oblique_view(size, 2.0, 1.0, z_scale=0.8, sun_azimuth_deg=0.0, sun_elevation_deg=35.0,
                                     shadows=shadows, sky=sky)
    return dataclasses.replace(
        view, cam_radius=3.2, cam_phi_deg=270.0, cam_theta_deg=25.0, clip=(0.05, 20.0), albedo_mode="material",
        light=dataclasses.replace(view.light, intensity=6.0),
        shadows=dataclasses.replace(view.shadows, technique="PCF", resolution=512, cascades=1, max_distance=20.0))


def render(renderer, environment, settings, **kwargs):
    frame = renderer.render_terrain_pbr_pom(qv.MaterialSet.terrain_default(), environment,
                                            qv.TerrainRenderParams(settings), ridge_heights(), **kwargs)
    return np.asarray(frame.to_numpy())


def luminance(pixels):
    rgb = pixels[..., :3].astype(np.float64)
    return 0.2126 * rgb[..., 0] + 0.7152 * rgb[..., 1] + 0.0722 * rgb[..., 2]


def ground_sides(image):
    """Mean luminance of the flat ground west and east of the ridge."""
    y = luminance(image[16:32])
    return y[:, 6:22].mean(), y[:, 42:58].mean()


def test_shadows_darken_the_ground_behind_the_ridge(renderer, environment):
    open_west, open_east = ground_sides(render(renderer, environment, ridge_settings(shadows=False)))
    assert open_west == pytest.approx(open_east, rel=0.1)
    west, east = ground_sides(render(renderer, environment, ridge_settings(shadows=True)))
    assert west < 0.75 * east, (west, east)
    assert east == pytest.approx(open_east, rel=0.1)


def test_sky_fills_the_background_above_the_horizon(renderer, environment):
    settings = dataclasses.replace(ridge_settings(shadows=False, sky=True, size=(48, 32)), cam_theta_deg=84.0,
                                   cam_radius=2.4)
    image = render(renderer, environment, settings)
    top = image[:3, :, :3].astype(int)
    # Not the clear colour (26, 26, 38): bluish and brighter.
    assert (top[..., 2] > top[..., 0] + 20).all(), top[..., :3]
    assert (luminance(image[:3]) > 40).all()
    no_sky = render(renderer, environment, dataclasses.replace(settings, sky=None))
    assert np.abs(no_sky[0, :, :3].astype(int) - [26, 26, 38]).max() <= 1


def test_cached_render_with_shadows_restores_every_pass(renderer, environment, tmp_path):
    settings = ridge_settings(shadows=True, size=(32, 24))
    first = render(renderer, environment, settings, cache=str(tmp_path))
    assert len(renderer.last_dizuvizuz_cache_report["misses"]) == 4
    second = render(renderer, environment, settings, cache=str(tmp_path))
    report = renderer.last_dizuvizuz_cache_report
    assert len(report["hits"]) == 4, report
    assert not report["misses"]
    np.testing.assert_array_equal(first, second)
