"""The reflection captures and the GI stack capture step by step on small
offscreen viewers, in a temporary working folder that holds the reflection
scene's preset when a test writes one: the statistics without a reflection
renderer, the stripe analysis falling back, the reflection switch and the
effect list each capture leaves, a statistics read-back that fails, the
thicknesses of the ablation, and what a failing step leaves behind."""
import json
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from ssr_preset_files import default_spheres, write_preset

W, H = 64, 36
REPORT = Path("reports/p5")
BUFFER_IMAGES = ["p5_ssr_glossy_lit.png", "p5_ssr_glossy_spec.png", "p5_ssr_glossy_final.png"]


@pytest.fixture(autouse=True)
def in_temporary_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def report_image(name):
    return np.asarray(Image.open(REPORT / name))


def reflection_section():
    return json.loads((REPORT / "p5_meta.json").read_text())["ssr"]


def run_capture(viewer, line, capfd):
    """Queues the capture, runs the frame that ends with it, and returns
    what it printed."""
    capfd.readouterr()
    assert viewer.type_line(line)[1] is None
    assert viewer.render() is None
    return capfd.readouterr()


def test_without_a_reflection_renderer_no_ray_is_counted_and_only_the_lit_buffer_is_written(make_viewer, capfd):
    viewer = make_viewer(W, H)
    assert viewer.fail_next_ssr_renderer_creation()
    with pytest.raises(RuntimeError, match="SSR renderer creation failed"):
        viewer.enable_effect("ssr")
    # Listed, so the capture does not enable it again, but without a renderer.
    assert viewer.enabled_effects == ["SSR"] and viewer.effect_renderers[2] is False

    out = run_capture(viewer, ":p5 ssr-glossy", capfd).out.splitlines()
    assert "[P5.3] SSR metrics -> hit_rate 0.000, avg_steps 0.00, diff 0.0000" in out
    assert [name for name in BUFFER_IMAGES if (REPORT / name).exists()] == ["p5_ssr_glossy_lit.png"]
    assert report_image("p5_ssr_glossy_lit.png").shape == (H, W, 4)
    # Both images are the scene's material colour, as the viewer shows it
    # with no effect that has a renderer.
    reference = report_image("p5_ssr_glossy_reference.png")
    assert np.array_equal(report_image("p5_ssr_glossy_spheres.png"), reference)
    assert np.array_equal(reference, viewer.capture_material_rgba())
    ssr = reflection_section()
    assert (ssr["num_rays"], ssr["num_hits"], ssr["total_steps"], ssr["num_misses"]) == (0, 0, 0, 0)
    assert (ssr["hit_rate"], ssr["avg_steps"], ssr["perf_ms"]["total_ssr_ms"]) == (0.0, 0.0, 0.0)
    assert ssr["status"] == "FAIL: trace_stats_unavailable"


def test_seven_stripe_bands_fall_back_to_the_reflection_image_alone(make_viewer, capfd, in_temporary_folder):
    write_preset(in_temporary_folder, {"spheres": default_spheres(7)})
    viewer = make_viewer(W, H)
    err = run_capture(viewer, ":p5 ssr-glossy", capfd).err.splitlines()
    assert ("[P5.3] analyze_stripe_contrast failed (stripe contrast requires at least 9 bands (got ref=7, ssr=7)); "
            "falling back") in err
    assert "[P5.3] SSR glossy capture failed" not in "\n".join(err)
    ssr = reflection_section()
    assert len(ssr["stripe_contrast"]) == 9 and ssr["stripe_contrast"][7:] == [0.0, 0.0]
    # The fallback measures the reflection image only.
    assert ssr["stripe_contrast_reference"] == [] and ssr["stripe_analysis"] == {}


@pytest.mark.parametrize("lines, switch", [([], False), ([":gi ssr on"], True), ([":gi ssr on", ":gi ssr off"], False)],
                         ids=["never-enabled", "on", "switched-off"])
def test_the_glossy_capture_leaves_reflections_enabled_and_the_switch_as_it_was(make_viewer, capfd, lines, switch):
    viewer = make_viewer(W, H)
    for line in lines:
        assert viewer.type_line(line)[1] is None
    assert viewer.gi_settings()["ssr_enabled"] is switch
    out = run_capture(viewer, ":p5 ssr-glossy", capfd).out.splitlines()
    # The measured run had the reflections on, whatever the switch is back to.
    assert any(line.startswith("[P5.3] SSR params -> enable: true, max_steps: ") for line in out)
    assert "SSR" in viewer.enabled_effects and viewer.effect_renderers[2] is True
    assert viewer.gi_settings()["ssr_enabled"] is switch
    assert viewer.manager_ssr_params()[2] is switch
    if switch:
        # Nothing ran after the measured run: the reflection image is the
        # reflection composite the viewer still holds.
        assert np.array_equal(report_image("p5_ssr_glossy_spheres.png"), viewer.capture_material_rgba())
    assert reflection_section()["num_rays"] > 0


def test_a_failed_statistics_mapping_ends_the_glossy_capture_with_reflections_on(make_viewer, capfd):
    viewer = make_viewer(W, H)
    viewer.fail_next_ssr_stats_map()
    err = run_capture(viewer, ":p5 ssr-glossy", capfd).err.splitlines()
    # The outermost message alone, without the mapping's own text.
    assert "[P5.3] SSR glossy capture failed: collect SSR stats" in err
    # The failing step had switched reflections on, and leaves them so;
    # nothing was written yet.
    assert viewer.gi_settings()["ssr_enabled"] is True and viewer.manager_ssr_params()[2] is True
    assert list(REPORT.iterdir()) == []
    # The failure is not sticky: the next capture reads its counters.
    err = run_capture(viewer, ":p5 ssr-glossy", capfd).err
    assert "SSR glossy capture failed" not in err
    assert reflection_section()["num_rays"] > 0


@pytest.mark.parametrize("start, thin, baseline, marched", [
    (0.5, "0.075", "0.500", (0.075, 0.5)),
    (0.0, "0.012", "0.080", (0.012, 0.08)),
    (0.02, "0.005", "0.020", (0.005, 0.02)),  # 0.003 raised to 0.005
    (12.0, "1.800", "12.000", (1.0, 1.0)),  # both limited to 1 for the march
])
def test_the_thickness_ablation_marches_the_thicknesses_of_the_viewers(make_viewer, capfd, start, thin, baseline,
                                                                       marched):
    viewer = make_viewer(W, H)
    assert viewer.type_line(":load-ssr-preset")[1] is None
    viewer.set_ssr_params(max_steps=32, thickness=start)
    out = run_capture(viewer, ":p5 ssr-thickness", capfd).out.splitlines()
    assert (f"[P5] Wrote reports/p5/p5_ssr_thickness_ablation.png (thickness thin {thin} | baseline {baseline})"
            in out)
    # The starting thickness limited to 0 ... 1 is back, synced into the
    # march's settings, with the switch as it was.
    restored = min(start, 1.0)
    assert viewer.manager_ssr_params() == (32, pytest.approx(restored), False)
    assert viewer.ssr_settings()["thickness"] == pytest.approx(restored)

    # Thin on the left, the baseline on the right, at full size: each the
    # scene's GI output with reflections on at its marched thickness.
    pair = report_image("p5_ssr_thickness_ablation.png")
    assert pair.shape == (H, 2 * W, 4)
    assert viewer.type_line(":gi ssr on")[1] is None
    for k, thickness in enumerate(marched):
        viewer.set_ssr_params(max_steps=32, thickness=thickness)
        viewer.sync_ssr_params()
        viewer.reexecute_gi()
        assert np.array_equal(pair[:, k * W:(k + 1) * W], viewer.capture_gi_output_rgba()), k


def test_a_failing_thickness_step_leaves_the_settings_it_made(make_viewer, capfd):
    viewer = make_viewer(W, H)
    assert viewer.type_line(":gi ssr on")[1] is None
    viewer.set_ssr_params(max_steps=32, thickness=0.5)
    viewer.drop_gi_input("depth")
    err = run_capture(viewer, ":p5 ssr-thickness", capfd).err.splitlines()
    assert "[P5.3] SSR thickness capture failed: Depth view unavailable" in err
    # The first render had switched reflections off; nothing is put back.
    assert viewer.manager_ssr_params() == (32, 0.5, False)
    assert not (REPORT / "p5_ssr_thickness_ablation.png").exists()


def test_the_gi_stack_capture_puts_back_reflections_alone_with_their_switch_on(make_viewer, capfd):
    viewer = make_viewer(W, H)
    assert viewer.type_line(":gi ssr on")[1] is None
    viewer.set_gi_weights(0.5, 0.75, 0.25)
    captured = run_capture(viewer, ":p5 gi-stack", capfd)
    assert "GI stack ablation capture failed" not in captured.err
    assert report_image("p5_gi_stack_ablation.png").shape == (H, 4 * W, 4)
    assert viewer.enabled_effects == ["SSR"]
    settings = viewer.gi_settings()
    assert settings["weights"] == (0.5, 0.75, 0.25) and settings["ssr_enabled"] is True
    assert viewer.manager_ssr_params()[2] is True


def test_a_failing_gi_stack_step_leaves_the_effects_as_it_switched_them(make_viewer, capfd):
    viewer = make_viewer(W, H)
    viewer.set_gi_weights(0.5, 0.75, 0.25)
    # The last tile's enabling of reflections fails.
    assert viewer.fail_next_ssr_renderer_creation()
    err = run_capture(viewer, ":p5 gi-stack", capfd).err.splitlines()
    assert "[P5.4] GI stack ablation capture failed: SSR renderer creation failed (injected)" in err
    assert viewer.enabled_effects == ["SSAO", "SSGI", "SSR"] and viewer.effect_renderers == (True, True, False)
    assert viewer.gi_settings()["ssr_enabled"] is False
    assert viewer.gi_settings()["weights"] == (0.5, 0.75, 0.25)
    assert list(REPORT.iterdir()) == []
