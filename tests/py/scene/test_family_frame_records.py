"""What a frame records for the Scene's sheet and cloud families: their
timing scopes among the frame's passes and the shaders they drew with."""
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
