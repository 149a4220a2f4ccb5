"""Irradiance and reflection probes in the terrain frame, and their memory
reports."""
from types import SimpleNamespace

import numpy as np
import pytest

import quarvex as qv

import terrain_view

SIZE = (48, 32)


@pytest.fixture(scope="module")
def scene_inputs(sky_folder):
    materials = qv.MaterialSet.custom((0.6, 0.6, 0.6), 0.0, 0.9)
    environment = terrain_view.neutral_environment(sky_folder)
    y, x = np.mgrid[0:24, 0:24] / 23.0 - 0.5
    valley = terrain_view.as_heightmap(0.3 * (x * x + y * y) * 4.0)  # a bowl: the rim shades the floor's sky
    return materials, environment, valley


def view(**changes):
    settings = terrain_view.oblique_view(SIZE, terrain_span=1.0, relief=0.3)
    settings.albedo_mode = "material"
    for name, value in changes.items():
        setattr(settings, name, value)
    return settings


def irradiance(enabled=True, **fields):
    values = dict(enabled=enabled, grid_dims=(4, 4), height_offset=0.05, ray_count=16, sky_color=(0.2, 0.5, 1.0),
                  sky_intensity=4.0)
    values.update(fields)
    return SimpleNamespace(**values)


def reflections(enabled=True, **fields):
    values = dict(enabled=enabled, grid_dims=(2, 2), height_offset=0.05, resolution=4, ray_count=4, trace_steps=16)
    values.update(fields)
    return SimpleNamespace(**values)


def render(renderer, scene_inputs, settings):
    materials, environment, heights = scene_inputs
    frame = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(settings), heights)
    return frame.to_numpy().astype(int)


def test_disabled_probes_report_zeros(renderer, scene_inputs):
    render(renderer, scene_inputs, view())
    assert renderer.get_probe_memory_report() == {
        "probe_count": 0, "grid_uniform_bytes": 0, "probe_ssbo_bytes": 0, "total_bytes": 0}
    reflection = renderer.get_reflection_probe_memory_report()
    assert list(reflection) == ["probe_count", "resolution", "mip_levels", "grid_uniform_bytes",
                                "cubemap_texture_bytes", "total_bytes"]
    assert reflection["probe_count"] == reflection["mip_levels"] == reflection["cubemap_texture_bytes"] == 0
    assert reflection["grid_uniform_bytes"] == reflection["total_bytes"] == 0


def test_an_irradiance_grid_lights_the_terrain_and_is_reported(renderer, scene_inputs, tmp_path):
    plain = render(renderer, scene_inputs, view())
    lit = render(renderer, scene_inputs, view(probes=irradiance()))
    materials, environment, heights = scene_inputs
    # The same inputs again (the frame kept as a picture) give the same image
    # from the kept bake.
    again = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(view(probes=irradiance())),
                                            heights)
    again.save(str(tmp_path / "probe_lit.png"))
    changed = np.abs(lit - plain).max(axis=2) > 3
    assert changed.mean() > 0.1, changed.mean()
    assert renderer.get_probe_memory_report() == {
        "probe_count": 16, "grid_uniform_bytes": 48, "probe_ssbo_bytes": 16 * 144, "total_bytes": 48 + 16 * 144}
    assert np.array_equal(again.to_numpy().astype(int), lit)
    # Switching the grid off again restores the plain image and the zeros.
    assert np.array_equal(render(renderer, scene_inputs, view(probes=irradiance(enabled=False))), plain)
    assert renderer.get_probe_memory_report()["total_bytes"] == 0


def test_reflection_probes_bake_and_clear(renderer, scene_inputs):
    render(renderer, scene_inputs, view(reflection_probes=reflections()))
    report = renderer.get_reflection_probe_memory_report()
    # 4 probes of 4-texel faces: levels 4, 2, 1, six faces of 8 bytes per texel.
    cube_bytes = 4 * (16 + 4 + 1) * 6 * 8
    assert report == {"probe_count": 4, "resolution": 4, "mip_levels": 3, "grid_uniform_bytes": 80,
                      "cubemap_texture_bytes": cube_bytes, "total_bytes": 80 + cube_bytes}
    render(renderer, scene_inputs, view())
    cleared = renderer.get_reflection_probe_memory_report()
    assert cleared == {"probe_count": 0, "resolution": 4, "mip_levels": 0, "grid_uniform_bytes": 0,
                       "cubemap_texture_bytes": 0, "total_bytes": 0}
