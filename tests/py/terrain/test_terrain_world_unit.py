"""A terrain laid out in metres renders like the same terrain in kilometres:
the same picture where the material repeat scales with the span, and about
the same frame time even where the repeat stays a few metres, so hundreds of
repeats fall under each pixel (their sampling is bounded to one repeat and
fades to the layer's average colour)."""
import os
import time

import numpy as np
import pytest

import quarvex as qv

from terrain_view import MATERIAL_REPEATS_PER_SPAN, neutral_environment, oblique_view

SIZE = (64, 36)
N = 64
SPAN_KM = 30.0
RELIEF_KM = 0.8
BACKGROUND = np.array([26, 26, 38])  # the renderer's clear colour, (0.1, 0.1, 0.15)


def hills_km():
    """Heights in kilometres: a few smooth hills over 30 km of ground."""
    v, u = np.mgrid[0:N, 0:N].astype(np.float64) / (N - 1)
    h = 0.5 + 0.25 * np.sin(2.0 * np.pi * 1.5 * u) * np.cos(2.0 * np.pi * 1.2 * v) + 0.25 * v
    return (RELIEF_KM * (h - h.min()) / (h.max() - h.min())).astype(np.float32)


@pytest.fixture(scope="module")
def scene(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


def view(metres_per_unit, repeat=None):
    """The hills seen obliquely and lit by the sun, laid out in units of
    `metres_per_unit`; the material repeats `repeat` units (by default the
    examples' repeat, a fifth of the span). No sky: its aerial perspective is
    physical, in metres, so it rightly differs between units."""
    k = 1000.0 / metres_per_unit
    s = oblique_view(SIZE, SPAN_KM * k, RELIEF_KM * k, z_scale=3.0, shadows=False, sky=False,
                     cam_theta_deg=70.0, distance=0.9)
    s.albedo_mode = "material"
    if repeat is not None:
        s.triplanar.scale = float(repeat)
    return s


def render(renderer, scene, settings, metres_per_unit):
    materials, environment = scene
    heights = hills_km() * np.float32(1000.0 / metres_per_unit)
    params = qv.TerrainRenderParams(settings)
    renderer.render_terrain_pbr_pom(materials, environment, params, heights)  # warms the pipelines
    best = float("inf")
    for _ in range(2):
        start = time.perf_counter()
        frame = renderer.render_terrain_pbr_pom(materials, environment, params, heights)
        best = min(best, time.perf_counter() - start)
    return frame, best


def save(frame, name):
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        frame.save(os.path.join(folder, f"world_unit_{name}.png"))


def rgb(frame):
    return frame.to_numpy()[..., :3].astype(np.int32)


def test_the_examples_repeat_the_material_with_the_span():
    assert view(1000.0).triplanar.scale == pytest.approx(SPAN_KM / MATERIAL_REPEATS_PER_SPAN)
    assert view(1.0).triplanar.scale == pytest.approx(SPAN_KM * 1000.0 / MATERIAL_REPEATS_PER_SPAN)


def test_metres_and_kilometres_give_the_same_picture_in_about_the_same_time(renderer, scene, monkeypatch):
    # The specular anti-aliasing estimates the normal's variation from the
    # pixel's footprint in world units, so it widens the highlights of a
    # terrain in metres more; the comparison leaves it out.
    monkeypatch.setenv("ZK_SPEC_AA_ENABLED", "0")
    km, km_time = render(renderer, scene, view(1000.0), 1000.0)
    m, m_time = render(renderer, scene, view(1.0), 1.0)
    save(km, "km")
    save(m, "m")
    a, b = rgb(km), rgb(m)
    # The hills fill the middle of the bottom rows (no background there).
    assert np.abs(a[-4:, 16:48] - BACKGROUND).max(axis=2).min() > 20
    # The same geometry and the same repeat relative to it: the same pixels,
    # up to the rounding of heights and positions in another unit.
    diff = np.abs(a - b).max(axis=2)
    assert np.percentile(diff, 99) <= 3, diff.max()
    assert diff.max() <= 8, diff.max()
    assert m_time <= 2.0 * km_time + 0.05, (m_time, km_time)


def test_repeats_far_below_a_pixel_cost_no_more_and_show_the_average_colour(renderer, scene):
    km, km_time = render(renderer, scene, view(1000.0), 1000.0)
    # A 6 m repeat on 30 km of ground: hundreds of repeats under each pixel.
    fine, fine_time = render(renderer, scene, view(1.0, repeat=6.0), 1.0)
    finer, _ = render(renderer, scene, view(1.0, repeat=0.6), 1.0)
    save(fine, "m_repeat_6m")
    save(finer, "m_repeat_0_6m")
    assert fine_time <= 2.0 * km_time + 0.05, (fine_time, km_time)
    # Only the layers' average colours are left: a ten times finer repeat
    # changes nothing.
    diff = np.abs(rgb(fine) - rgb(finer)).max(axis=2)
    assert diff.max() <= 2, diff.max()
    # ... while the span-scaled repeat shows the texture: the averaged
    # picture differs from it on the hills.
    assert np.abs(rgb(fine) - rgb(km)).max(axis=2).max() > 8
