"""What a frame records for the Scene's sheet, cloud and light families:
their timing scopes among the frame's passes and the shaders they drew
with."""
import pytest

import _quarvex as q
from quarvex.diagnostics import render_certificate

TERRAIN_SHADERS = {"zk.Terrain.shader.full", "zk.Terrain.shader.minimal"}


@pytest.mark.parametrize(
    "enable, passes, shaders",
    [
        (lambda s: s.enable_ground_plane(), ["scene.main"], {"ground_plane_shader"}),
        (lambda s: s.enable_water_surface(), ["scene.main"], {"water_surface_shader"}),
        (lambda s: s.enable_clouds("low"), ["scene.main", "scene.clouds"], {"cloud_shader"}),
        (lambda s: s.enable_cloud_shadows("low"), ["scene.cloud_shadows", "scene.main"],
         {"cloud_shadow_compute_shader"}),
        (lambda s: (s.enable_cloud_shadows("low"), s.disable_cloud_shadows()), ["scene.main"], set()),
    ],
)
def test_a_frame_records_the_family_step_and_its_shader(enable, passes, shaders):
    s = q.Scene(32, 16, 8)
    enable(s)
    s.render_rgba(certificate=True)
    report = render_certificate().report
    assert [p["label"] for p in report["passes"]] == passes + ["scene.readback_copy"]
    used = set(report["engine"]["wgsl_module_hashes"])
    assert len(used & TERRAIN_SHADERS) == 1
    assert used - TERRAIN_SHADERS == shaders | {"overlays_shader"}


@pytest.mark.parametrize(
    "enable, steps, shader",
    [
        # A point light casts shadows by default: its map is drawn first.
        (lambda s: (s.enable_point_spot_lights(), s.add_point_light(0, 0.5, 0, 1, 1, 1, 1, 5)),
         ["scene.point_spot_shadows", "scene.point_spot_lights"], "point_spot_lights_shader"),
        (lambda s: (s.enable_point_spot_lights(), s.set_shadow_quality("off"),
                    s.add_point_light(0, 0.5, 0, 1, 1, 1, 1, 5)),
         ["scene.point_spot_lights"], "point_spot_lights_shader"),
        (lambda s: (s.enable_ltc_rect_area_lights(), s.add_rect_area_light(0, 1, 0, 1, 1, 1, 1, 1, 1.0)),
         ["scene.ltc_area_lights"], "ltc_rect_area_lights_shader"),
        (lambda s: s.enable_soft_light_radius(), ["scene.soft_light_radius"], "soft_light_radius_shader"),
    ],
)
def test_a_light_family_times_its_step_after_the_main_pass(enable, steps, shader):
    # Every light adds onto the frame after the main pass, reading the
    # G-buffer the depth program rebuilt. (The image-based light's step is
    # checked beside its shared scene: its maps take seconds to make.)
    s = q.Scene(32, 16, 8)
    enable(s)
    s.render_rgba(certificate=True)
    report = render_certificate().report
    assert [p["label"] for p in report["passes"]] == ["scene.main", *steps, "scene.readback_copy"]
    used = set(report["engine"]["wgsl_module_hashes"]) - TERRAIN_SHADERS
    assert used == {shader, "scene_light_depth", "overlays_shader"}


def test_a_light_family_with_no_light_adds_no_step():
    s = q.Scene(32, 16, 8)
    s.enable_point_spot_lights()
    s.render_rgba(certificate=True)
    report = render_certificate().report
    assert [p["label"] for p in report["passes"]] == ["scene.main", "scene.readback_copy"]
