"""Transparency and temporal anti-aliasing commands on the offscreen viewer:
the stored transparency mode, the TAA resolve made on first use, the
history weight's limit and the jitter the parameters switch."""

import json

import numpy as np
import pytest
from PIL import Image

from dem_files import write_dem


def out(capfd):
    return capfd.readouterr().out.splitlines()


@pytest.mark.parametrize(
    "typed, stored, line",
    [
        (":oit wboit", (True, "wboit"), "[oit] enabled=true mode=wboit"),
        (":oit off", (False, "standard"), "[oit] enabled=false mode=standard"),
        (":oit Weird-Mode", (True, "weird-mode"), "[oit] enabled=true mode=weird-mode"),
        (":oit dualsource", (True, "dual_source"), "[oit] enabled=true mode=dual_source"),
    ],
)
def test_oit_mode_is_kept_as_given(make_viewer, capfd, typed, stored, line):
    viewer = make_viewer(16, 16)
    capfd.readouterr()
    assert viewer.type_line(typed)[1] is None
    assert viewer.scene_state()["oit"] == stored
    assert viewer.type_line(":oit")[0] == ["GetOitMode"]
    assert out(capfd) == [line, line]


def test_taa_params_without_a_renderer(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    capfd.readouterr()
    assert viewer.apply({"cmd": "SetTaaParams", "history_weight": 1.5}) is None
    assert out(capfd) == ["[taa] params updated: weight=0.00 jitter_scale=1.00 jitter_enabled=false"]
    assert viewer.scene_state()["taa"] is None


@pytest.mark.parametrize(
    "params, enabled, offset, line",
    [
        ({"jitter_scale": 0.5}, True, (0.0, -0.08333333), "jitter_scale=0.50 jitter_enabled=true"),
        ({"jitter_scale": 2.0, "enable_jitter": False}, False, (0.0, 0.0), "jitter_scale=2.00 jitter_enabled=false"),
        ({"jitter_scale": 0.0}, False, (0.0, 0.0), "jitter_scale=0.00 jitter_enabled=false"),
        ({"jitter_scale": float("nan")}, False, (0.0, 0.0), "jitter_scale=0.00 jitter_enabled=false"),
        ({"enable_jitter": True}, True, (0.0, -1 / 6), "jitter_scale=1.00 jitter_enabled=true"),
    ],
)
def test_jitter_parameters_at_frame_zero(make_viewer, capfd, params, enabled, offset, line):
    viewer = make_viewer(16, 16)
    capfd.readouterr()
    assert viewer.apply({"cmd": "SetTaaParams", **params}) is None
    assert viewer.scene_state()["jitter"][0] is enabled
    assert viewer.jitter_offset == pytest.approx(offset, abs=1e-7)
    assert out(capfd) == ["[taa] params updated: weight=0.00 " + line]


def test_taa_renderer_is_made_once_and_limits_its_weight(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    capfd.readouterr()
    assert viewer.apply({"cmd": "SetTaaEnabled", "enabled": True}) is None
    assert viewer.scene_state()["taa"][0] is True
    assert viewer.jitter_offset == pytest.approx((0.0, -1 / 6))
    assert viewer.apply({"cmd": "SetTaaParams", "history_weight": 1.5}) is None
    assert viewer.scene_state()["taa"][1] == pytest.approx(0.99)
    assert viewer.apply({"cmd": "SetTaaEnabled", "enabled": True}) is None
    # The same renderer (its weight kept), the jitter back at frame 0.
    assert viewer.scene_state()["taa"] == (True, pytest.approx(0.99), True)
    assert viewer.scene_state()["jitter"] == (True, 1.0, 0)
    assert viewer.apply({"cmd": "SetTaaEnabled", "enabled": False}) is None
    viewer.apply({"cmd": "GetTaaStatus"})
    assert out(capfd) == [
        "[taa] enabled=true",
        "[taa] params updated: weight=0.99 jitter_scale=1.00 jitter_enabled=true",
        "[taa] enabled=true",
        "[taa] enabled=false",
        "[taa] enabled=false jitter_enabled=false",
    ]
    assert viewer.jitter_offset == (0.0, 0.0)


def test_taa_off_without_a_renderer_only_resets_the_jitter(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    viewer.apply({"cmd": "SetTaaParams", "jitter_scale": 0.5})
    capfd.readouterr()
    assert viewer.apply({"cmd": "SetTaaEnabled", "enabled": False}) is None
    assert out(capfd) == ["[taa] enabled=false"]
    assert viewer.scene_state()["taa"] is None
    assert viewer.scene_state()["jitter"] == (False, 1.0, 0)


def terrain_snapshot(viewer, path):
    viewer.request_snapshot(str(path))
    assert viewer.render() is None
    return np.asarray(Image.open(path).convert("RGBA")).astype(int)


def test_taa_and_oit_commands_reach_a_loaded_terrain(make_viewer, tmp_path, capfd):
    # While a terrain is loaded the TAA commands switch the terrain's own
    # resolve and jitter, with the terrain's lines; its snapshot is drawn
    # through the jittered projection, a fraction of a pixel off: only
    # pixels where the picture changes from one pixel to the next may
    # change. Switched off again, the snapshot is the first one.
    viewer = make_viewer(96, 64)
    dem = write_dem(tmp_path / "dem.tif")
    assert viewer.apply_request(json.dumps({"cmd": "load_terrain", "path": dem})) is None
    assert viewer.apply_request(json.dumps({"cmd": "set_terrain_camera", "phi_deg": 30, "theta_deg": 50,
                                            "radius": 300, "fov_deg": 40, "target": [80, 0, 80]})) is None
    plain = terrain_snapshot(viewer, tmp_path / "plain.png")
    capfd.readouterr()

    assert viewer.apply({"cmd": "SetTaaEnabled", "enabled": True}) is None
    assert out(capfd) == ["[terrain_taa] TAA renderer initialized (96x64)", "[terrain_taa] TAA enabled with jitter",
                          "[taa] enabled=true"]
    jittered = terrain_snapshot(viewer, tmp_path / "jittered.png")
    capfd.readouterr()
    changed = np.abs(jittered - plain).max(axis=2) > 0
    varies = np.zeros_like(changed)
    step = np.abs(np.diff(plain[..., :3], axis=0)).max(axis=2) > 0
    varies[1:] |= step
    varies[:-1] |= step
    step = np.abs(np.diff(plain[..., :3], axis=1)).max(axis=2) > 0
    varies[:, 1:] |= step
    varies[:, :-1] |= step
    assert changed.sum() >= 10, changed.sum()
    assert not (changed & ~varies).any()

    assert viewer.apply({"cmd": "SetTaaParams", "history_weight": 1.5, "jitter_scale": 0.5}) is None
    assert out(capfd) == ["[terrain_taa] params updated: weight=0.99 jitter_scale=0.50"]
    assert viewer.apply({"cmd": "SetTaaEnabled", "enabled": False}) is None
    assert out(capfd) == ["[terrain_taa] TAA disabled", "[taa] enabled=false"]
    assert np.array_equal(terrain_snapshot(viewer, tmp_path / "again.png"), plain)
    capfd.readouterr()

    assert viewer.type_line(":oit wboit")[1] is None
    assert out(capfd) == ["[terrain_scene] OIT set: enabled=true mode=wboit", "[oit] enabled=true mode=wboit"]
