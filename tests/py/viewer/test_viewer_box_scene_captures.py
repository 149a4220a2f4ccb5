"""The box scene of the indirect-light captures and the GI stack capture on
the offscreen viewer, in a temporary working folder that holds the two OBJ
assets the tests write themselves (an open-fronted box and a coarse unit
sphere): the scene put in place and taken out again, the indirect-light
read-backs, and ":p5 gi-stack" with its strip and report sections."""
import json
import math
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from box_scene_files import (HEIGHT, WIDTH, in_temporary_folder, read_record, user_scene,  # noqa: F401
                             viewer_state, write_assets)

@pytest.mark.parametrize("missing, asset", [("box", "assets/cornell_box.obj"),
                                            ("sphere", "assets/cornell_sphere.obj")])
def test_a_missing_asset_fails_the_setup_and_changes_nothing(make_viewer, missing, asset):
    write_assets(box=missing != "box", sphere=missing != "sphere")
    viewer = user_scene(make_viewer, 64, 36)
    before = viewer_state(viewer)
    assert before["fog"] is True and before["viz"] != 0 and before["gi_viz"] == "ao"
    with pytest.raises(RuntimeError, match="load " + asset):
        viewer.setup_cornell_scene()
    assert viewer_state(viewer) == before


def test_an_empty_box_mesh_is_refused(make_viewer):
    write_assets()
    # A file with faces but no triangle the reader keeps fails in the
    # reader; a box of no face at all is its own error.
    Path("assets/cornell_box.obj").write_text("v 0 0 0\n")
    viewer = user_scene(make_viewer, 64, 36)
    before = viewer_state(viewer)
    with pytest.raises(RuntimeError, match="load assets/cornell_box.obj"):
        viewer.setup_cornell_scene()
    assert viewer_state(viewer) == before


def test_the_box_scene_replaces_the_users_and_restore_puts_everything_back(make_viewer):
    (box_vertices, box_corners), (sphere_vertices, sphere_corners) = write_assets()
    viewer = user_scene(make_viewer)
    before = viewer_state(viewer)
    viewer.setup_cornell_scene()
    during = viewer_state(viewer)
    # The reader shares a corner among the triangles that name it alike.
    assert during["mesh"] == (box_vertices + sphere_vertices, box_corners + sphere_corners, True)
    assert (during["sky"], during["fog"], during["viz"], during["gi_viz"]) == (False, False, 0, "none")
    camera = during["camera"]
    assert camera["mode"] == "Orbit"
    assert camera["orbit_target"] == pytest.approx((0.0, 1.0, 0.0))
    assert camera["orbit_distance"] == pytest.approx(math.dist((-1.4, 1.1, -2.4), (0, 1, 0)), rel=1e-6)

    # The material view of the box: the scene's grey albedo lit nowhere, so
    # the back wall straight behind the target is the grey (200 in sRGB).
    assert viewer.render() is None
    frame = viewer.presented_rgba()
    Image.fromarray(frame).save("box_scene.png")
    cy, cx = HEIGHT // 2, WIDTH // 2
    centre = frame[cy - 2:cy + 3, cx - 2:cx + 3, :3].astype(int)
    assert np.all(np.abs(centre - 200) <= 3), centre[2, 2]
    # Far left of the picture the camera looks past the box's open front
    # side: no grey there.
    assert not np.all(np.abs(frame[2, 2, :3].astype(int) - 200) <= 3)

    viewer.restore_cornell_scene()
    assert viewer_state(viewer) == before
    # The user's mesh is drawn again.
    assert viewer.render() is None


def test_the_indirect_light_read_backs_of_the_box_scene(make_viewer):
    write_assets()
    viewer = make_viewer(64, 36)
    with pytest.raises(RuntimeError, match="SSGI dimensions unavailable$"):
        viewer.ssgi_miss_metrics()
    viewer.setup_cornell_scene()
    viewer.enable_effect("ssgi")
    viewer.render_geometry_to_gbuffer_once()
    viewer.reexecute_gi()
    miss_ratio, avg_steps = viewer.ssgi_miss_metrics()
    assert 0.0 <= miss_ratio <= 1.0
    assert avg_steps >= 0.0
    # Rays leave the box's open side and its grey walls catch others.
    assert 0.0 < miss_ratio < 1.0
    # With no ray marched and no blending, two runs give the same result.
    assert viewer.ssgi_delta_e_fallback(0.1) == 0.0
    viewer.restore_cornell_scene()

    viewer.drop_effects_manager()
    with pytest.raises(RuntimeError, match="GI manager not available$"):
        viewer.ssgi_miss_metrics()
    with pytest.raises(RuntimeError, match="GI manager not available$"):
        viewer.ssgi_delta_e_fallback(0.1)


def test_the_composition_record_reads_the_viewers_settings(make_viewer):
    viewer = user_scene(make_viewer, 64, 36)
    viewer.enable_effect("ssr")
    viewer.set_gi_weights(0.5, 0.75, 0.25)
    viewer.write_gi_composition_meta()
    record = read_record()
    section = record["gi_composition"]
    assert section["toggles"] == {"ao_enable": False, "ssgi_enable": False, "ssr_enable": False}
    assert section["weights"] == {"ao_weight": 0.5, "ssgi_weight": 0.75, "ssr_weight": 0.25}
    assert section["order"] == ["baseline", "ao", "ssgi", "ssr"]
    assert record["p56_status"] in ("OK", "REGRESSION")
    for name, budget in section["perf_budgets"].items():
        assert budget["within_budget"] == (budget["budget_ms"] >= budget["measured_ms"]), name


def test_the_gi_stack_capture_writes_its_strip_and_sections_and_restores_the_stack(make_viewer, capfd):
    viewer = user_scene(make_viewer)
    viewer.enable_effect("ssr")
    viewer.set_gi_weights(0.5, 0.75, 0.25)
    assert viewer.gi_settings()["ssr_enabled"] is False
    report = Path("reports/p5")
    report.mkdir(parents=True)
    (report / "p5_meta.json").write_text(json.dumps({"ssgi": {"miss_ratio": 0.5}}))
    capfd.readouterr()
    assert viewer.type_line(":p5 gi-stack")[1] is None
    assert viewer.render() is None
    captured = capfd.readouterr()
    assert "[P5.4] capture: GI stack ablation queued" in captured.out
    assert "[P5] Wrote reports/p5/p5_gi_stack_ablation.png" in captured.out
    assert "GI stack ablation capture failed" not in captured.err

    strip = np.asarray(Image.open(report / "p5_gi_stack_ablation.png"))
    assert strip.shape == (HEIGHT, 4 * WIDTH, 4)
    # The first tile is the stack without any effect: the same picture as
    # the output of that state taken now.
    viewer.restore_gi_state(False, False, False)
    viewer.reexecute_gi()
    plain = viewer.capture_gi_output_rgba()
    assert np.array_equal(strip[:, :WIDTH], plain)
    # The wall faces the camera in every tile's middle: lit, not background.
    for k in range(4):
        tile = strip[:, k * WIDTH:(k + 1) * WIDTH]
        assert tile[HEIGHT // 2, WIDTH // 2, :3].max() > 0, k

    record = json.loads((report / "p5_meta.json").read_text())
    assert record["ssgi"] == {"miss_ratio": 0.5}
    assert record["p56_status"] in ("OK", "REGRESSION")
    assert record["gi_composition"]["weights"] == {"ao_weight": 0.5, "ssgi_weight": 0.75, "ssr_weight": 0.25}
    # Recorded during the last state (all three effects, reflections on).
    assert record["gi_composition"]["toggles"] == {"ao_enable": True, "ssgi_enable": True, "ssr_enable": True}
    verification = record["gi_verification"]
    luminance = verification["luminance"]
    assert luminance["max_ratio"] > 0.0
    assert 0.0 <= luminance["violation_fraction"] <= 1.0
    isolation = verification["component_isolation"]
    assert isolation["tolerance_1_over_255"] == 0.003921568859368563
    for part in ("ao", "ssgi"):
        assert isolation[part]["max_unintended_spec_delta"] <= 1e-3
    assert isolation["max_unintended_component_delta"] == max(
        isolation["ao"]["max_unintended_spec_delta"], isolation["ssgi"]["max_unintended_spec_delta"],
        isolation["ssr"]["max_unintended_diffuse_delta"])
    assert list(record) == sorted(record)

    # Checked before the hand-run states above changed it: run the capture
    # again from the user's stack and look at what it leaves.
    viewer.restore_gi_state(False, False, True)
    assert viewer.type_line(":p5 gi-stack")[1] is None
    assert viewer.render() is None
    assert viewer.enabled_effects == ["SSR"]
    settings = viewer.gi_settings()
    assert settings["weights"] == (0.5, 0.75, 0.25)
    assert settings["ssr_enabled"] is False


def test_without_the_effects_the_gi_stack_capture_fails_and_writes_nothing(make_viewer, capfd):
    viewer = make_viewer(32, 24)
    viewer.drop_effects_manager()
    assert viewer.type_line(":p5 gi-stack")[1] is None
    assert viewer.render() is None
    assert "[P5.4] GI stack ablation capture failed: GI manager not available" in capfd.readouterr().err
    # The report folder is the capture's first step; nothing is written in it.
    assert list(Path("reports/p5").iterdir()) == []


@pytest.mark.parametrize("enabled_before", [True, False])
def test_the_ssgi_cornell_capture_writes_the_pair_and_its_sections_and_restores_the_viewer(
        make_viewer, capfd, enabled_before):
    write_assets()
    width, height = 64, 36
    viewer = user_scene(make_viewer, width, height)
    viewer.enable_effect("ssgi")
    if not enabled_before:
        viewer.deactivate_effect("ssgi")
    before = viewer_state(viewer)
    ssgi_before = viewer.ssgi_state()
    capfd.readouterr()
    assert viewer.type_line(":p5 ssgi-cornell")[1] is None
    assert viewer.render() is None
    captured = capfd.readouterr()
    # The user's settings record and the composite's own intensity are back.
    ssgi_after = viewer.ssgi_state()
    assert ssgi_after["settings"] == ssgi_before["settings"]
    assert ssgi_after["composite_intensity"] == 1.0
    assert "SSGI Cornell capture failed" not in captured.err
    assert "[P5] Wrote reports/p5/p5_ssgi_cornell.png" in captured.out
    assert "downscaled" not in captured.out
    assert viewer.enabled_effects == (["SSGI"] if enabled_before else [])
    # The viewer's own scene, display and camera are back.
    after = viewer_state(viewer)
    assert after == before

    pair = np.asarray(Image.open("reports/p5/p5_ssgi_cornell.png")).astype(int)
    assert pair.shape == (height, 2 * width, 4)
    off, on = pair[:, :width, :3], pair[:, width:, :3]
    # Straight ahead the camera sees the box's back wall: the grey albedo
    # alone without indirect light, and at least as bright with it.
    assert np.all(np.abs(off[height // 2, width // 2] - 200) <= 3)
    assert on[12:19, 25:38].mean() > off[12:19, 25:38].mean()

    record = read_record()
    ssgi = record["ssgi"]
    assert ssgi["accumulation_alpha"] == pytest.approx(0.1, rel=1e-6)
    assert 0.0 < ssgi["miss_ratio"] < 1.0
    assert ssgi["avg_steps"] > 0.0
    assert ssgi["max_delta_e"] == 0.0
    perf = ssgi["perf_ms"]
    assert set(perf) == {"trace_ms", "shade_ms", "temporal_ms", "upsample_ms", "total_ssgi_ms"}
    assert record["ssgi_bounce"]["red_pct"] > 0.0
    assert record["ssgi_bounce"]["green_pct"] > 0.0


def test_the_ssgi_cornell_capture_makes_the_indirect_light_when_there_is_none_and_unlists_it(make_viewer, capfd):
    write_assets()
    viewer = user_scene(make_viewer, 64, 36)
    assert viewer.effect_renderers[1] is False
    before = viewer_state(viewer)
    assert viewer.type_line(":p5 ssgi-cornell")[1] is None
    assert viewer.render() is None
    captured = capfd.readouterr()
    assert "SSGI Cornell capture failed" not in captured.err
    assert "[P5] Wrote reports/p5/p5_ssgi_cornell.png" in captured.out
    assert viewer_state(viewer) == before
    # The renderer stays made, the list as it was; its settings are the
    # defaults it was made with.
    assert viewer.effect_renderers[1] is True
    assert viewer.enabled_effects == []
    assert read_record()["ssgi"]["accumulation_alpha"] == pytest.approx(0.1, rel=1e-6)
    assert viewer.ssgi_state()["composite_intensity"] == 1.0
    # Without the assets the set-up's error is the capture's.
    Path("assets/cornell_sphere.obj").unlink()
    assert viewer.type_line(":p5 ssgi-cornell")[1] is None
    assert viewer.render() is None
    assert "[P5.2] SSGI Cornell capture failed: load assets/cornell_sphere.obj" in capfd.readouterr().err
    assert viewer_state(viewer) == before
