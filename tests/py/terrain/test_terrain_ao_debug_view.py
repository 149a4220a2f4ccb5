"""The terrain's AO debug view (debug mode 3): it shows the height AO the
frame computed, the sun visibility when only that ran, and open sky (white)
when neither did."""
from types import SimpleNamespace

import numpy as np
import pytest

import quarvex as qv

import terrain_view
from helpers import keep_picture

SIZE = (64, 48)
RELIEF = 0.3
GRID = 32


@pytest.fixture(scope="module")
def pit_inputs(sky_folder):
    # Flat ground with a square pit as deep as the relief in the middle.
    y, x = np.mgrid[0:GRID, 0:GRID] / (GRID - 1.0) - 0.5
    heights = np.where(np.maximum(np.abs(x), np.abs(y)) < 0.15, 0.0, RELIEF)
    return (qv.MaterialSet.custom((0.6, 0.6, 0.6), 0.0, 0.9), terrain_view.neutral_environment(sky_folder),
            terrain_view.as_heightmap(heights))


def view(height_ao, sun_visibility):
    settings = terrain_view.oblique_view(SIZE, terrain_span=1.0, relief=RELIEF, shadows=False, sky=False,
                                         sun_elevation_deg=20.0, cam_theta_deg=30.0)
    settings.debug_mode = 3
    settings.height_ao = SimpleNamespace(enabled=height_ao, resolution_scale=1.0, directions=8, steps=24,
                                         max_distance=0.3, strength=1.0)
    settings.sun_visibility = SimpleNamespace(enabled=sun_visibility, mode="hard", resolution_scale=1.0, samples=1,
                                              steps=32, max_distance=0.6, softness=0.0, bias=0.001)
    return settings


@pytest.mark.parametrize("height_ao, sun_visibility, name", [
    (True, False, "height_ao"),
    (False, True, "sun_visibility"),
    (True, True, "height_ao_first"),
    (False, False, "neither"),
])
def test_the_ao_debug_view_shows_the_pass_that_ran(renderer, pit_inputs, height_ao, sun_visibility, name):
    materials, environment, heights = pit_inputs
    settings = view(height_ao, sun_visibility)
    params = qv.TerrainRenderParams(settings)
    frame = renderer.render_terrain_pbr_pom(materials, environment, params, heights)
    keep_picture(frame, f"ao_debug_{name}.png")
    grey = frame.to_numpy()[..., :3].astype(int)
    # The pit's floor near its centre, and open ground well away from it.
    (fx, fy, _), (px, py, _) = params.project_terrain_points([(0.5, 0.5, 0.0, 0.0), (0.5, 0.9, RELIEF, 0.0)])
    floor = grey[int(fy) - 1:int(fy) + 2, int(fx) - 1:int(fx) + 2]
    plain = grey[int(py) - 1:int(py) + 2, int(px) - 1:int(px) + 2]
    # Open ground sees the whole sky and the sun: white in every mode.
    assert np.all(plain == 255), plain
    if not (height_ao or sun_visibility):
        assert np.all(floor == 255), floor
        return
    assert np.all(floor[..., 0] == floor[..., 1]) and np.all(floor[..., 1] == floor[..., 2])
    if height_ao:
        # The walls, twice as high as the floor is far from them, hide much
        # of the sky but not all of it; the height AO wins over the sun.
        assert np.all((floor > 0) & (floor < 190)), floor
    else:
        # 20 degrees up, the sun is hidden from the floor: a hard shadow.
        assert np.all(floor == 0), floor
