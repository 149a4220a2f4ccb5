"""The indirect-light captures of the box scene on a tiny offscreen viewer
(64 x 36), in a temporary working folder holding the box-scene assets:
":p5 ssgi-temporal" with its comparison pair and stability record, the
user's indirect light put back after both captures, and the failure lines
and restored state of both."""
import json
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from box_scene_files import in_temporary_folder, read_record, user_scene, viewer_state, write_assets  # noqa: F401

W, H = 64, 36
# The box's back wall fills the middle of the picture (the Cornell capture's
# tests find its grey there too).
WALL_ROWS, WALL_COLUMNS = slice(12, 19), slice(25, 38)


def run_capture(viewer, capfd, name):
    capfd.readouterr()
    assert viewer.type_line(":p5 " + name)[1] is None
    assert viewer.render() is None
    return capfd.readouterr()


def user_indirect_light(make_viewer, listed):
    """The user's scene with the indirect light listed or not (its renderer
    made either way) and a blend factor of the user's own."""
    viewer = user_scene(make_viewer, W, H)
    viewer.enable_effect("ssgi")
    assert viewer.type_line(":ssgi-temporal-alpha 0.3")[1] is None
    if not listed:
        viewer.deactivate_effect("ssgi")
    assert viewer.render() is None
    return viewer


def roughness(tile):
    """Mean absolute difference of horizontally neighbouring wall pixels."""
    wall = tile[WALL_ROWS, WALL_COLUMNS, :3].astype(int)
    return np.abs(np.diff(wall, axis=1)).mean()


@pytest.mark.parametrize("listed", [True, False])
def test_the_temporal_capture_writes_the_pair_merges_the_stability_and_restores_the_viewer(
        make_viewer, capfd, listed):
    write_assets()
    viewer = user_indirect_light(make_viewer, listed)
    before = viewer_state(viewer)
    ssgi_before = viewer.ssgi_state()
    assert ssgi_before["temporal_alpha"] == pytest.approx(0.3, rel=1e-6)
    report = Path("reports/p5")
    report.mkdir(parents=True)
    # Another capture's section and a member of the user's own survive.
    (report / "p5_meta.json").write_text(json.dumps({"ssgi": {"miss_ratio": 0.5},
                                                     "ssgi_temporal": {"note": "mine"}}))

    captured = run_capture(viewer, capfd, "ssgi-temporal")
    assert "[P5.2] capture: SSGI temporal compare queued" in captured.out
    assert "SSGI temporal compare failed" not in captured.err
    lines = captured.out.splitlines()
    assert lines.index("[P5] Wrote reports/p5/p5_ssgi_temporal_compare.png") < lines.index(
        "[P5] Wrote reports/p5/p5_meta.json")
    assert "downscaled" not in captured.out

    # The viewer's scene, its effect list and its indirect light as before;
    # the histories start afresh and the composite is at its own intensity.
    assert viewer_state(viewer) == before
    assert viewer.enabled_effects == (["SSGI"] if listed else [])
    ssgi_after = viewer.ssgi_state()
    assert ssgi_after["settings"] == ssgi_before["settings"]
    assert ssgi_after["composite_intensity"] == 1.0
    assert (ssgi_after["history_valid"], ssgi_after["scene_history_valid"]) == (False, False)

    pair = np.asarray(Image.open(report / "p5_ssgi_temporal_compare.png")).astype(int)
    assert pair.shape == (H, 2 * W, 4)
    single, accumulated = pair[:, :W], pair[:, W:]
    # Both show the box's grey back wall lit by its bounce (never darker
    # than the grey albedo of 200); one ray per pixel is noise in the single
    # frame, which the accumulated frames blend away.
    for tile in (single, accumulated):
        assert tile[WALL_ROWS, WALL_COLUMNS, :3].min() >= 197
    assert roughness(accumulated) < roughness(single)

    record = read_record()
    assert record["ssgi"] == {"miss_ratio": 0.5}
    temporal = record["ssgi_temporal"]
    assert set(temporal) == {"note", "accumulation_frames", "ssim_frame8_9"}
    assert temporal["note"] == "mine"
    assert temporal["accumulation_frames"] == 16
    # Two neighbouring accumulated frames share most of their signal (a
    # factor of 0.3 gives each new frame that weight) without being the
    # same: a measured value, not the 1 of read-backs that cannot be
    # compared.
    assert 0.5 < temporal["ssim_frame8_9"] < 1.0


def test_the_temporal_capture_makes_the_indirect_light_when_there_is_none_and_unlists_it(make_viewer, capfd):
    write_assets()
    viewer = user_scene(make_viewer, W, H)
    assert viewer.effect_renderers[1] is False
    captured = run_capture(viewer, capfd, "ssgi-temporal")
    assert "SSGI temporal compare failed" not in captured.err
    assert viewer.effect_renderers[1] is True
    assert viewer.enabled_effects == []
    state = viewer.ssgi_state()
    assert state["temporal_alpha"] == pytest.approx(0.1, rel=1e-6)
    assert state["composite_intensity"] == 1.0
    assert read_record()["ssgi_temporal"]["accumulation_frames"] == 16


def test_the_cornell_report_has_the_users_blend_factor_after_the_temporal_capture(make_viewer, capfd):
    # The temporal capture runs its single frame without blending; the
    # Cornell capture after it still reports the user's factor.
    write_assets()
    viewer = user_indirect_light(make_viewer, listed=True)
    settings = viewer.ssgi_state()["settings"]
    for name in ("ssgi-temporal", "ssgi-cornell"):
        captured = run_capture(viewer, capfd, name)
        assert "failed" not in captured.err, name
        assert viewer.ssgi_state()["settings"] == settings, name
    assert read_record()["ssgi"]["accumulation_alpha"] == pytest.approx(0.3, rel=1e-6)
    assert viewer.ssgi_state()["composite_intensity"] == 1.0


CAPTURES = [("ssgi-cornell", "[P5.2] SSGI Cornell capture failed: ", "p5_ssgi_cornell.png"),
            ("ssgi-temporal", "[P5.2] SSGI temporal compare failed: ", "p5_ssgi_temporal_compare.png")]


def spoil_effects(viewer):
    viewer.drop_effects_manager()


def spoil_assets(viewer):
    Path("assets/cornell_sphere.obj").unlink()


def spoil_record(viewer):
    # A folder where the record file belongs cannot be read; the reason is
    # the read's cause, not part of the printed line.
    Path("reports/p5/p5_meta.json").mkdir(parents=True)


def spoil_composite(viewer):
    # The first read-back fails, after the capture tuned the indirect light
    # (and, in the Cornell capture, unlisted it for the reference picture).
    viewer.drop_composite(layout_only=False)


@pytest.mark.parametrize("command, prefix, image", CAPTURES)
@pytest.mark.parametrize("spoil, listed, message, image_written", [
    (spoil_effects, False, "GI manager not available", False),
    (spoil_assets, False, "load assets/cornell_sphere.obj", False),
    (spoil_record, False, "read reports/p5/p5_meta.json", True),
    (spoil_composite, False, "comp pipeline", False),
    (spoil_composite, True, "comp pipeline", False),
])
def test_a_failed_capture_prints_its_line_and_puts_the_viewer_back(
        make_viewer, capfd, command, prefix, image, spoil, listed, message, image_written):
    write_assets()
    viewer = user_indirect_light(make_viewer, listed)
    before = viewer_state(viewer)
    ssgi_before = viewer.ssgi_state()
    spoil(viewer)
    captured = run_capture(viewer, capfd, command)
    # The outermost message alone.
    assert prefix + message in captured.err.splitlines()
    assert viewer_state(viewer) == before
    assert Path("reports/p5", image).exists() == image_written
    if spoil is not spoil_effects:
        # The user's indirect light is back even though the capture failed.
        assert viewer.enabled_effects == (["SSGI"] if listed else [])
        ssgi_after = viewer.ssgi_state()
        assert ssgi_after["settings"] == ssgi_before["settings"]
        assert ssgi_after["composite_intensity"] == 1.0
