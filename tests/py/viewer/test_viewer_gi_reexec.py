"""The GI stack of the verification captures run outside the frame on the
offscreen viewer: the re-execution with its composition pass, the effect
list put back, the AO re-run under another technique, and the G-buffer dump
(pictures, pyramid mosaic, pass file, record). Every test runs in a
temporary working folder (the dump writes below it)."""
import json
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

# A floor (y = 0) meeting a wall (z = -1) in front of the default camera.
FLOOR = [(-2.0, 0.0, 1.0), (2.0, 0.0, 1.0), (2.0, 0.0, -1.0), (-2.0, 0.0, -1.0)]
WALL = [(-2.0, 0.0, -1.0), (2.0, 0.0, -1.0), (2.0, 2.0, -1.0), (-2.0, 2.0, -1.0)]
NORMALS = [(0, 1, 0)] * 4 + [(0, 0, 1)] * 4
INDICES = [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]
EYE, TARGET = (0.0, 1.2, 1.4), (0.0, 0.4, -1.0)


@pytest.fixture(autouse=True)
def in_temporary_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def scene(make_viewer, width=64, height=48):
    viewer = make_viewer(width, height)
    assert viewer.upload_mesh(FLOOR + WALL, INDICES, normals=NORMALS) is None
    assert viewer.set_look_at(EYE, TARGET) is None
    assert viewer.render() is None
    return viewer


def test_without_an_effects_manager_the_reexecution_does_nothing(make_viewer):
    viewer = make_viewer(32, 24)
    viewer.drop_effects_manager()
    viewer.reexecute_gi()
    assert viewer.gi_pass() is None
    with pytest.raises(RuntimeError, match="GI manager not available$"):
        viewer.restore_gi_state(True, False, False)
    for capture in (viewer.capture_gi_output_rgba, viewer.capture_material_rgba, viewer.dump_gbuffer):
        with pytest.raises(RuntimeError, match="GI manager not available$"):
            capture()
    viewer.reexecute_ssao_with(1)  # returns at once


@pytest.mark.parametrize("dropped, text", [("depth", "Depth view unavailable"),
                                           ("ibl_view", "IBL env view unavailable"),
                                           ("ibl_sampler", "IBL sampler unavailable")])
def test_a_missing_input_fails_before_the_pass_is_made(make_viewer, dropped, text):
    viewer = scene(make_viewer, 32, 24)
    viewer.drop_gi_input(dropped)
    with pytest.raises(RuntimeError) as raised:
        viewer.reexecute_gi()
    assert str(raised.value).endswith(text)
    assert viewer.gi_pass() is None


def test_the_first_run_makes_the_pass_at_the_viewport_size_and_a_resize_only_changes_its_size(make_viewer):
    viewer = scene(make_viewer, 64, 48)
    assert viewer.gi_pass() is None
    viewer.reexecute_gi()
    first = viewer.gi_pass()
    assert first["size"] == (64, 48)
    # No effect listed: every enable is 0; the weights are the viewer's.
    assert first["enables"] == (0, 0, 0)
    assert first["weights"] == (1.0, 1.0, 1.0)
    assert first["energy_cap"] == pytest.approx(1.05)
    viewer.resize(40, 30)
    resized = viewer.gi_pass()
    assert resized["size"] == (40, 30)
    assert resized["address"] == first["address"]
    viewer.reexecute_gi()
    assert viewer.gi_pass()["address"] == first["address"]


def test_with_no_effect_the_output_is_the_diffuse_and_specular_base(make_viewer):
    viewer = scene(make_viewer)
    viewer.reexecute_gi()
    baseline = viewer.gi_texture("viewer.gi.baseline.hdr")
    diffuse = viewer.gi_texture("viewer.gi.baseline.diffuse.hdr")
    spec = viewer.gi_texture("viewer.gi.baseline.spec.hdr")
    output = viewer.gi_texture("viewer.gi.output.hdr")
    # The scene is lit somewhere, so the comparison is not of zeros.
    assert diffuse[..., :3].max() > 0.05
    want = np.maximum(diffuse[..., :3] + spec[..., :3], 0.0)
    assert np.abs(output[..., :3] - want).max() <= 2e-3
    assert (output[..., 3] == baseline[..., 3]).all()


def test_the_enables_follow_the_list_and_the_reflection_switch(make_viewer):
    viewer = scene(make_viewer)
    viewer.enable_effect("ssao")
    viewer.enable_effect("ssr")
    viewer.reexecute_gi()
    # Reflections listed, but the viewer's switch is off.
    assert viewer.gi_pass()["enables"] == (1, 0, 0)


def test_restoring_the_effect_state(make_viewer):
    viewer = scene(make_viewer)
    viewer.restore_gi_state(True, True, True)
    viewer.restore_gi_state(True, True, True)
    assert viewer.enabled_effects == ["SSAO", "SSGI", "SSR"]
    viewer.restore_gi_state(False, True, False)
    assert viewer.enabled_effects == ["SSGI"]
    viewer.restore_gi_state(False, False, False)
    assert viewer.enabled_effects == []
    # Renderers stay made for the next enabling.
    assert viewer.effect_renderers == (True, True, True)


def technique(viewer, capfd):
    capfd.readouterr()
    assert viewer.type_line(":ssao-technique")[1] is None
    return capfd.readouterr().out.splitlines()[-1]


def test_the_ssao_rerun_enables_ssao_and_sets_the_technique(make_viewer, capfd):
    viewer = scene(make_viewer)
    viewer.reexecute_ssao_with(0)
    assert viewer.enabled_effects == ["SSAO"]
    for _ in range(2):
        assert viewer.render() is None
    assert viewer.gi_settings()["ssao_history_valid"] is True
    viewer.reexecute_ssao_with(0)
    assert viewer.gi_settings()["ssao_history_valid"] is True
    assert technique(viewer, capfd) == "ssao-technique = ssao"
    # Another technique restarts the history, which the re-run itself then
    # seeds again from its own result.
    viewer.reexecute_ssao_with(1)
    assert technique(viewer, capfd) == "ssao-technique = gtao"
    assert viewer.enabled_effects == ["SSAO"]


def test_the_material_capture_takes_the_last_running_effect(make_viewer):
    viewer = scene(make_viewer)
    # Without effects: the G-buffer material of the lit floor and wall.
    plain = viewer.capture_material_rgba()
    assert plain.shape == (48, 64, 4)
    assert (plain[..., 3] == 255).all()
    viewer.reexecute_ssao_with(0)
    viewer.reexecute_gi()
    composited = viewer.capture_material_rgba()
    assert composited.shape == (48, 64, 4)
    output = viewer.capture_gi_output_rgba()
    assert output.shape == (48, 64, 4)


def test_the_dump_writes_its_pictures_pass_file_and_merges_its_record(make_viewer, capfd, tmp_path):
    # A wall square to the view 500 in front of the camera fills the
    # 100 x 60 viewport: every pixel has linear depth 500 (half the far
    # plane of 1000) and the view-space normal (0, 0, 1), stored as
    # (0.5, 0.5, 1).
    width, height = 100, 60
    viewer = make_viewer(width, height)
    wall = [(-2000.0, -2000.0, -500.0), (2000.0, -2000.0, -500.0), (2000.0, 2000.0, -500.0), (-2000.0, 2000.0, -500.0)]
    assert viewer.upload_mesh(wall, [0, 1, 2, 0, 2, 3], normals=[(0, 0, 1)] * 4) is None
    assert viewer.set_look_at((0.0, 0.0, 0.0), (0.0, 0.0, -1.0)) is None
    assert viewer.render() is None
    report = Path("reports/p5")
    report.mkdir(parents=True)
    (report / "p5_meta.json").write_text(json.dumps({"ssgi": {"miss_ratio": 0.5}, "zz_note": "mine"}))
    # The command asks the next frame's end to dump, once.
    assert viewer.apply({"cmd": "DumpGbuffer"}) is None
    assert viewer.gi_settings()["dump_gbuffer_requested"] is True
    assert viewer.render() is None
    assert viewer.gi_settings()["dump_gbuffer_requested"] is False
    assert "[P5] Wrote reports/p5 artifacts" in capfd.readouterr().out
    assert viewer.render() is None
    assert "[P5] Wrote reports/p5 artifacts" not in capfd.readouterr().out
    # The frame builds its pyramid from the depth target; the GI
    # re-execution from the linear view depth, which the mosaic below shows.
    viewer.reexecute_gi()
    viewer.dump_gbuffer()

    normals = np.asarray(Image.open(report / "p5_gbuffer_normals.png"))
    material = np.asarray(Image.open(report / "p5_gbuffer_material.png"))
    mosaic = np.asarray(Image.open(report / "p5_gbuffer_depth_mips.png"))
    Image.fromarray(mosaic).save(tmp_path / "mosaic_copy.png")
    # Each stored component v is written as v x 0.5 + 0.5.
    assert normals.shape == (height, width, 4)
    assert (normals.reshape(-1, 4) == (191, 191, 255, 255)).all()
    # The fallback albedo is white; the mesh is not metallic.
    assert material.shape == (height, width, 4)
    assert (material.reshape(-1, 4) == (255, 255, 255, 0)).all()
    # Levels 100x60, 50x30, 25x15, 12x7 and 6x3 side by side, top-aligned,
    # each grey 500 / 1000 x 255 = 127 where it lies, clear elsewhere.
    assert mosaic.shape == (60, 193, 4)
    covered = np.zeros((60, 193), bool)
    x = 0
    for w, h in [(100, 60), (50, 30), (25, 15), (12, 7), (6, 3)]:
        covered[:h, x:x + w] = True
        x += w
    assert (mosaic[covered] == (127, 127, 127, 255)).all()
    assert (mosaic[~covered] == 0).all()

    assert (report / "p5_PASS.txt").read_text() == (
        "depth_min_monotone = true\nnormals_len_rms = 0.0\nbaseline_bit_identical = true\n")

    record = json.loads((report / "p5_meta.json").read_text())
    # The other sections survive the dump.
    assert record["ssgi"] == {"miss_ratio": 0.5} and record["zz_note"] == "mine"
    assert (record["width"], record["height"], record["hzb_format"], record["z_format"]) == (
        width, height, "R32Float", "Depth32Float")
    # Every level of the pyramid counts, not only the dumped ones.
    assert record["hzb_mips"] == 7
    assert record["normal_format"] == "Rgba16Float" and record["material_format"] == "Rgba8Unorm"
    assert record["device_label"] == "Viewer Device"
    assert record["shader_hash"]["gbuffer_common"] is None
    assert len(record["shader_hash"]["hzb_build"]["sha256"]["file"]) == 64
    assert record["status"] == record["ssr_status"] == record["ssr"]["status"]
    assert list(record) == sorted(record)


def test_a_failed_dump_says_so_and_the_request_is_consumed(make_viewer, capfd, tmp_path):
    viewer = make_viewer(32, 24)
    # A file where the report folder would go.
    Path("reports").write_text("not a folder")
    assert viewer.apply({"cmd": "DumpGbuffer"}) is None
    assert viewer.render() is None
    err = capfd.readouterr().err
    # The outermost message alone, without the system's cause.
    assert "[P5] dump failed: creating reports/p5" in err.splitlines()
    assert viewer.gi_settings()["dump_gbuffer_requested"] is False


def test_the_reflection_miss_metrics_read_the_reflection_textures(make_viewer):
    viewer = scene(make_viewer, 32, 24)
    white = bytes([255] * (32 * 24 * 4))
    black = bytes([0, 0, 0, 255] * (32 * 24))
    # Without a reflection renderer nothing is read.
    assert viewer.ssr_miss_metrics(black, white, 32, 24) == (0.0, 0.0)
    viewer.enable_effect("ssr")
    viewer.reexecute_gi()
    min_rgb, max_delta = viewer.ssr_miss_metrics(black, black, 32, 24)
    assert max_delta == 0.0 and min_rgb >= 0.0
    # The viewer's reflection switch is off, so no ray was traced and the
    # hit mask holds no hit: against a white reference every pixel is a
    # miss 100 apart.
    min_rgb, max_delta = viewer.ssr_miss_metrics(black, white, 32, 24)
    assert max_delta == pytest.approx(100.0, abs=0.01)
    assert min_rgb == 0.0
    with pytest.raises(RuntimeError, match="read SSR hit texture"):
        viewer.ssr_miss_metrics(black, white, 64, 24)
