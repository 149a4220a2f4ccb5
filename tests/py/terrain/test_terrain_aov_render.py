"""TerrainRenderer.render_with_aov: the beauty and the albedo, normal and depth
layers from one forward pass, and what it refuses."""
from types import SimpleNamespace

import numpy as np
import pytest

import quarvex as qv

import terrain_view

SIZE = (48, 32)


def flat_view(**changes):
    """An oblique view of a flat terrain from above its southern edge."""
    settings = terrain_view.oblique_view(SIZE, terrain_span=1.0, relief=0.1, shadows=False, sky=False)
    settings.cam_theta_deg = 50.0
    settings.cam_phi_deg = -90.0
    settings.albedo_mode = "material"
    for name, value in changes.items():
        setattr(settings, name, value)
    return settings


def aov_settings(albedo=True, normal=True, depth=True, enabled=False, source_id=False):
    return SimpleNamespace(enabled=enabled, albedo=albedo, normal=normal, depth=depth, source_id=source_id,
                           format="png", output_dir=None)


def render(renderer, flat_scene_inputs, settings, **kwargs):
    materials, environment, heights = flat_scene_inputs
    return renderer.render_with_aov(materials, environment, qv.TerrainRenderParams(settings), heights, **kwargs)


def test_layers_of_a_flat_terrain_are_plausible(renderer, flat_scene_inputs, tmp_path):
    beauty, aovs = render(renderer, flat_scene_inputs, flat_view())
    assert isinstance(beauty, qv.Frame) and isinstance(aovs, qv.AovFrame)
    assert aovs.size == SIZE
    assert (aovs.has_albedo, aovs.has_normal, aovs.has_depth, aovs.has_source_id) == (True, True, True, False)
    aovs.save_all(str(tmp_path), "flat")
    beauty.save(str(tmp_path / "flat_beauty.png"))

    normal, albedo, depth = aovs.normal(), aovs.albedo(), aovs.depth()
    assert normal.shape == (SIZE[1], SIZE[0], 3) and depth.shape == (SIZE[1], SIZE[0])
    covered = np.linalg.norm(normal, axis=2) > 0.5
    assert 0.2 < covered.mean() < 1.0, covered.mean()  # terrain below the horizon, background above
    # A flat terrain faces straight up in its Z-up world.
    np.testing.assert_allclose(normal[covered], np.broadcast_to([0.0, 0.0, 1.0], normal[covered].shape), atol=2e-3)
    # The base colour before lighting: the material's, in linear RGB.
    linear = np.power([0.6, 0.5, 0.4], 2.2)
    np.testing.assert_allclose(albedo[covered], np.broadcast_to(linear, albedo[covered].shape), atol=0.01)
    # Uncovered pixels hold zeros.
    assert np.all(albedo[~covered] == 0.0) and np.all(depth[~covered] == 0.0)
    # Depth lies in (0, 1] and grows away from the camera: up the image.
    assert np.all((depth[covered] > 0.0) & (depth[covered] <= 1.0))
    rows = [depth[y][covered[y]].mean() for y in range(SIZE[1]) if covered[y].sum() > SIZE[0] // 2]
    assert len(rows) > 4
    assert all(a > b for a, b in zip(rows, rows[1:])), rows


def test_beauty_matches_the_one_shot_render(renderer, flat_scene_inputs):
    materials, environment, heights = flat_scene_inputs
    settings = flat_view()
    beauty, _ = render(renderer, flat_scene_inputs, settings)
    plain = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(settings), heights)
    difference = np.abs(beauty.to_numpy().astype(int) - plain.to_numpy().astype(int))
    assert difference.max() <= 2, difference.max()


def test_the_beauty_shows_the_sky_of_the_one_shot_render(renderer, flat_scene_inputs, tmp_path):
    materials, environment, heights = flat_scene_inputs
    settings = terrain_view.oblique_view(SIZE, terrain_span=1.0, relief=0.1, shadows=True, sky=True)
    settings.cam_theta_deg, settings.cam_phi_deg, settings.albedo_mode = 50.0, -90.0, "material"
    beauty, aovs = render(renderer, flat_scene_inputs, settings)
    beauty.save(str(tmp_path / "sky_beauty.png"))
    plain = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(settings), heights)
    pixels = beauty.to_numpy().astype(int)
    assert np.abs(pixels - plain.to_numpy().astype(int)).max() <= 2
    # Above the horizon, where no terrain covers the layers, the sky stands
    # in place of the clear colour (26, 26, 38) of a frame without one.
    uncovered = np.linalg.norm(aovs.normal(), axis=2) <= 0.5
    assert uncovered[0].all()
    background = pixels[uncovered][:, :3]
    assert np.all(np.abs(background - [26, 26, 38]).max(axis=1) > 60), background.min(axis=0)


def test_a_mask_of_zero_gives_no_layers(renderer, flat_scene_inputs):
    settings = flat_view(aov=aov_settings(albedo=False, normal=False, depth=False, source_id=True))
    beauty, aovs = render(renderer, flat_scene_inputs, settings)
    assert (aovs.has_albedo, aovs.has_normal, aovs.has_depth, aovs.has_source_id) == (False, False, False, False)
    assert beauty.size == SIZE


# Layers with the source id, as the switches test asks for them. On a CPU
# device each set of layers compiles the whole terrain program again (some
# 20 s), so the refusal of a resampled source id (and the virtual texture
# tests) ask for the same set.
SOURCE_ID_WITHOUT_NORMAL = aov_settings(normal=False, enabled=True, source_id=True)


def test_only_the_switches_choose_the_layers_and_source_id_needs_enabled(renderer, flat_scene_inputs):
    _, aovs = render(renderer, flat_scene_inputs, flat_view(aov=SOURCE_ID_WITHOUT_NORMAL))
    assert (aovs.has_albedo, aovs.has_normal, aovs.has_depth, aovs.has_source_id) == (True, False, True, True)
    ids = aovs.source_id()
    assert ids.shape == (SIZE[1], SIZE[0]) and not ids.any()  # nothing attributed without a virtual texture


def test_a_resampled_render_returns_layers_of_the_output_size(renderer, flat_scene_inputs):
    _, aovs = render(renderer, flat_scene_inputs, flat_view(render_scale=0.5))
    normal = aovs.normal()
    assert normal.shape == (SIZE[1], SIZE[0], 3)
    lengths = np.linalg.norm(normal, axis=2)
    covered = lengths > 0.5
    assert covered.any()
    np.testing.assert_allclose(lengths[covered], 1.0, atol=2e-3)  # renormalised by the blit


def test_multisampled_layers_resolve(renderer, flat_scene_inputs):
    _, aovs = render(renderer, flat_scene_inputs, flat_view(msaa_samples=4))
    normal = aovs.normal()
    covered = np.linalg.norm(normal, axis=2) > 0.5
    assert covered.mean() > 0.2


@pytest.mark.parametrize("certificate", [None, True])
def test_a_cache_is_refused_first(renderer, flat_scene_inputs, tmp_path, certificate):
    with pytest.raises(RuntimeError) as raised:
        render(renderer, flat_scene_inputs, flat_view(), cache=str(tmp_path), certificate=certificate)
    assert str(raised.value) == ("native terrain DIZUVIZUZ does not yet serialize the multi-attachment AOV graph; "
                                 "use cache=None")
    report = renderer.last_dizuvizuz_cache_report
    assert report["hits"] == [] and report["misses"] == [] and report["graph_command_submissions"] == 0


@pytest.mark.parametrize("changes, message", [
    ({"shading": "visibility"},
     "terrain AOV capture does not support shading='visibility'; use render_terrain_pbr_pom for visibility "
     "rendering"),
    ({"msaa_samples": 4, "aov": aov_settings(enabled=True, source_id=True)},
     "AOV source_id capture requires msaa_samples=1 (R32Uint targets cannot be multisample-resolved); got 4"),
    ({"render_scale": 0.5, "aov": SOURCE_ID_WITHOUT_NORMAL},
     "AOV source_id capture requires render_scale=1.0 (per-pixel attribution cannot be resampled)"),
])
def test_refusals_name_the_setting(renderer, flat_scene_inputs, changes, message):
    with pytest.raises(RuntimeError) as raised:
        render(renderer, flat_scene_inputs, flat_view(**changes))
    assert str(raised.value) == "Rendering with AOV failed: " + message
    # The renderer stays usable.
    _, aovs = render(renderer, flat_scene_inputs, flat_view())
    assert aovs.has_normal


def test_the_cache_report_is_emptied(renderer, flat_scene_inputs):
    materials, environment, heights = flat_scene_inputs
    renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(flat_view()), heights)
    assert renderer.last_dizuvizuz_cache_report["graph_command_submissions"] > 0
    render(renderer, flat_scene_inputs, flat_view())
    assert renderer.last_dizuvizuz_cache_report["graph_command_submissions"] == 0


def test_signature():
    assert qv.TerrainRenderer.render_with_aov.__text_signature__ == (
        "($self, material_set, env_maps, params, heightmap, water_mask=None, time_seconds=0.0, certificate=None, "
        "cache=None)")
