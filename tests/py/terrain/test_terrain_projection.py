"""Projecting terrain samples, rasterising a height grid to depth and
unprojecting depth back to terrain UV through the settings' camera."""

import math

import numpy as np
import pytest

import quarvex
from terrain_settings_fixture import make_settings


def params(**core):
    defaults = dict(size_px=(64, 48), camera_mode="mesh:zup", cam_theta_deg=40.0)
    defaults.update(core)
    return quarvex.TerrainRenderParams(make_settings(**defaults))


def test_points_project_to_pixels_and_depth():
    p = params()
    assert p.project_terrain_points([]) == []
    centre, beside = p.project_terrain_points(np.array([[0.5, 0.5, 50.0, 0.0], [5.0, 0.5, 50.0, 0.0]]))
    assert centre[0] == pytest.approx(32.0, abs=1e-4) and centre[1] == pytest.approx(24.0, abs=1e-4)
    assert 0.0 < centre[2] < 1.0
    assert centre[2] == float(np.float32(centre[2])), "depth is rounded to single precision"
    assert beside[0] > 64 or beside[0] < 0
    overhead = params(cam_theta_deg=0.0)
    assert overhead.project_terrain_points([(0.5, 0.5, 50.0, 1000.0)]) == [None]


def test_a_non_finite_sample_refuses_the_whole_call():
    with pytest.raises(ValueError, match=r"^terrain projection requires finite UV/height/offset$"):
        params().project_terrain_points([[0.1, 0.1, 10.0, 0.0], [0.5, 0.5, 50.0, math.nan]])
    with pytest.raises(TypeError, match="points"):
        params().project_terrain_points("abcd")
    with pytest.raises(ValueError, match="points"):
        params().project_terrain_points([[0.5, 0.5, 50.0]])


def sloped(rows, columns):
    u = np.linspace(0.0, 1.0, columns, dtype=np.float32)
    return np.tile(20.0 + 60.0 * u, (rows, 1)).astype(np.float32)


def test_depth_unprojects_back_onto_the_surface():
    p = params()
    depth = p.project_terrain_depth(sloped(17, 21), (64, 48))
    assert depth.shape == (48, 64) and depth.dtype == np.float32
    uv = p.unproject_terrain_depth(depth)
    assert uv.shape == (48, 64, 2) and uv.dtype == np.float32
    covered = np.argwhere(depth < 1.0)
    assert len(covered) > 500
    assert np.isnan(uv[depth == 1.0]).all()
    samples = [[float(uv[i, j, 0]), float(uv[i, j, 1]), 20.0 + 60.0 * float(uv[i, j, 0]), 0.0] for i, j in covered]
    back = np.array(p.project_terrain_points(samples))
    np.testing.assert_allclose(back[:, 0], covered[:, 1] + 0.5, atol=0.05)
    np.testing.assert_allclose(back[:, 1], covered[:, 0] + 0.5, atol=0.05)


def test_depth_arguments():
    p = params()
    heights = sloped(5, 5)
    np.testing.assert_array_equal(p.project_terrain_depth(heights.T.copy().T, [64, 48]),
                                  p.project_terrain_depth(heights, (64, 48)))
    assert (p.project_terrain_depth(heights, (64, 48), nodata_height_below=90.0) == 1.0).all()
    with pytest.raises(TypeError, match="heightmap"):
        p.project_terrain_depth(heights.astype(np.float64), (64, 48))
    with pytest.raises(TypeError, match="heightmap"):
        p.project_terrain_depth(heights[0], (64, 48))
    with pytest.raises(quarvex.MemoryBudgetExceeded):
        p.project_terrain_depth(heights, (20000, 20000))
    for grid, size in ((heights[:1], (64, 48)), (heights, (0, 10))):
        with pytest.raises(ValueError, match="^depth projection requires a finite 2D terrain and positive viewport$"):
            p.project_terrain_depth(grid, size)


def test_unprojection_checks_every_value_first():
    p = params()
    assert np.isnan(p.unproject_terrain_depth(np.ones((3, 4), dtype=np.float32))).all()
    for bad in (np.zeros((0, 4), dtype=np.float32), np.array([[0.5, 1.0000001]], dtype=np.float32),
                np.array([[math.nan]], dtype=np.float32)):
        with pytest.raises(ValueError, match="^unprojection requires finite normalized device depth$"):
            p.unproject_terrain_depth(bad)
    with pytest.raises(TypeError, match="depth"):
        p.unproject_terrain_depth(np.ones((3, 4)))
