"""The reflection glossy capture through the viewer's text commands, in a
temporary working folder: the test scene put in place, its images at the
capture size, and the reflection section merged into the report (whether
its status reaches "OK" on a software rasteriser is not asserted; the
status is printed and stored as the rules give it)."""
import json
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

IMAGES = ["p5_ssr_glossy_lit.png", "p5_ssr_glossy_spec.png", "p5_ssr_glossy_final.png",
          "p5_ssr_glossy_spheres.png", "p5_ssr_glossy_reference.png"]


@pytest.fixture(autouse=True)
def in_temporary_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def test_the_glossy_capture_writes_its_images_and_replaces_the_reflection_section(make_viewer, capfd):
    width, height = 160, 90
    viewer = make_viewer(width, height)
    report = Path("reports/p5")
    report.mkdir(parents=True)
    # An older reflection section is replaced whole; other sections stay.
    (report / "p5_meta.json").write_text(json.dumps({"ssr": {"stale": 1}, "ssgi": {"miss_ratio": 0.5}}))
    assert viewer.type_line(":p5 ssr-glossy")[1] is None
    assert viewer.render() is None
    out = capfd.readouterr().out
    for name in IMAGES:
        image = np.asarray(Image.open(report / name))
        assert image.shape == (height, width, 4), name
    for name in ("p5_ssr_glossy_spheres.png", "p5_ssr_glossy_reference.png"):
        assert f"[P5] Wrote reports/p5/{name}" in out
    status_lines = [line for line in out.splitlines() if line.startswith("[P5.3] SSR status -> ")]
    assert len(status_lines) == 1
    status = status_lines[0].removeprefix("[P5.3] SSR status -> ")
    assert "[P5.3] SSR metrics -> hit_rate " in out

    record = json.loads((report / "p5_meta.json").read_text())
    assert "stale" not in record["ssr"]
    assert record["ssgi"] == {"miss_ratio": 0.5}
    assert record["ssr"]["status"] == record["ssr_status"] == record["status"]
    assert status == "OK" or status.startswith("FAIL: ")
    # The report's status also weighs the thickness ablation, which has not
    # run: its zero undershoots cannot pass.
    assert record["status"].startswith("FAIL: ")
    # Rays were traced over the scene, and the ratios are the counters'.
    ssr = record["ssr"]
    assert ssr["num_rays"] > 0
    assert ssr["hit_rate"] == pytest.approx(ssr["num_hits"] / ssr["num_rays"], rel=1e-6)
    assert 0.0 <= ssr["ref_vs_ssr_mean_abs_diff"] <= 255.0
    assert list(record) == sorted(record)
    # The reflection switch is back as it was (off).
    assert viewer.manager_ssr_params()[2] is False


def test_without_the_effects_the_glossy_capture_fails_and_writes_no_report(make_viewer, capfd):
    viewer = make_viewer(32, 24)
    viewer.drop_effects_manager()
    assert viewer.type_line(":p5 ssr-glossy")[1] is None
    assert viewer.render() is None
    assert "[P5.3] SSR glossy capture failed: " in capfd.readouterr().err
    assert not Path("reports/p5/p5_meta.json").exists()


def test_the_thickness_capture_merges_its_undershoots_and_restores_the_viewer(make_viewer, capfd):
    width, height = 160, 90
    viewer = make_viewer(width, height)
    viewer.set_ssr_params(max_steps=48, thickness=0.2)
    viewer.sync_ssr_params()
    for line in (":p5 ssr-glossy", ":p5 ssr-thickness"):
        assert viewer.type_line(line)[1] is None
    assert viewer.render() is None
    out = capfd.readouterr().out
    assert "[P5] Wrote reports/p5/p5_ssr_thickness_ablation.png (thickness thin 0.030 | baseline 0.200)" in out
    assert "[P5.3] Edge streak counts -> off: " in out
    assert "[P5.3] Thickness undershoot metrics -> before: " in out
    side = np.asarray(Image.open("reports/p5/p5_ssr_thickness_ablation.png"))
    assert side.shape == (height, 2 * width, 4)
    record = json.loads(Path("reports/p5/p5_meta.json").read_text())
    ablation = record["ssr"]["thickness_ablation"]
    assert set(ablation) >= {"undershoot_before", "undershoot_after"}
    # The glossy members stay beside the merged ablation.
    assert record["ssr"]["num_rays"] > 0
    assert record["ssr"]["status"] == record["ssr_status"] == record["status"]
    # The viewer's thickness and reflection switch are back.
    assert viewer.manager_ssr_params() == (48, pytest.approx(0.2), False)
