"""Scene review over TCP against a real viewer: the translation's refusals
with the position of the failing scatter batch, answered before anything
reaches the viewer; and re-applications in the viewer, whose failures
(a hidden layer's content once shown, an unreadable raster, a preset camera
outside the render frame, an injected failure after the vector overlays
were allocated) keep the installed state."""

import numpy as np
import pytest

import _quarvex
from dem_files import SIZE, write_dem, write_png
from ipc_clients import OK

pytestmark = pytest.mark.skipif(not hasattr(_quarvex, "run_interactive_viewer_cli"),
                                reason="the viewer's command line is not in this build")

BAD_WIND = {"wind": {"enabled": True, "direction_deg": 0, "speed": -1, "amplitude": 0.5, "rigidity": 0.5,
                     "bend_start": 0, "bend_extent": 1, "gust_strength": 0, "gust_frequency": 0.3,
                     "fade_start": 0, "fade_end": 0}}


def refused(text):
    return {"ok": False, "error": text}


def install(state):
    return {"cmd": "set_scene_review_state", "state": state}


@pytest.mark.parametrize("state, error", [
    ({"review_layers": [{"id": "roads"}, {"id": "rivers", "scatter_batches": [BAD_WIND]}]},
     "review layer 1: scatter batch 0: wind speed must be >= 0"),
    # The base state's batches are mapped before the layers are validated.
    ({"base_state": {"scatter_batches": [{}, BAD_WIND]}, "review_layers": [{"id": "a"}, {"id": "a"}]},
     "base_state: scatter batch 1: wind speed must be >= 0"),
    ({"review_layers": [{"id": "roads"}, {"id": "roads"}]}, "Duplicate review layer ID: roads"),
    ({"review_layers": [{"id": ""}, {"id": "roads"}]}, "review layer id must be non-empty"),
    ({"review_layers": [{"id": "roads"}], "variants": [{"id": "summer", "active_layer_ids": ["rivers"]}]},
     "Variant 'summer' references unknown review layer ID 'rivers'"),
    ({"variants": [{"id": "summer"}], "active_variant_id": "autumn"},
     "active_variant_id 'autumn' does not match any variant"),
])
def test_a_state_the_translation_refuses_never_reaches_the_viewer(start_viewer, state, error):
    viewer = start_viewer()
    client = viewer.client()
    assert client.request(install(state)) == refused(error)
    assert f"[IPC] Conversion error: {error}" in viewer.stderr()
    assert client.request({"cmd": "list_review_layers"}) == {"ok": True, "review_layers": []}
    assert client.request({"cmd": "get_stats"})["ok"] is True
    assert client.request({"cmd": "set_fov", "deg": 40}) == OK


def variants(client):
    return [v["id"] for v in client.request({"cmd": "list_scene_variants"})["scene_variants"]]


FAR = {"name": "far", "vertices": [[0, 0, 2e6, 1, 1, 1, 1, 1]]}


def test_failed_re_applications_keep_the_installed_state(start_viewer, tmp_path):
    viewer = start_viewer()
    client = viewer.client()
    assert client.request({"cmd": "load_terrain",
                           "path": write_dem(tmp_path / "dem.tif", np.full((SIZE, SIZE), 100.0))}) == OK
    png = write_png(tmp_path / "layer.png")
    state = {"base_state": {"raster_overlays": [{"name": "base", "path": png}],
                            "labels": [{"kind": "point", "text": "peak", "world_pos": [80, 110, 80]}]},
             "review_layers": [{"id": "far", "vector_overlays": [FAR]}, {"id": "near"}],
             "variants": [{"id": "day", "active_layer_ids": ["near"]}, {"id": "wide", "active_layer_ids": ["far"]}],
             "active_variant_id": "day"}
    # The far layer is hidden, so its vertex is never checked.
    assert client.request(install(state)) == OK
    assert variants(client) == ["day", "wide"]
    residual = "out_of_render_frame_residual: role=Content residual=2000000 bound=1000000"
    assert client.request({"cmd": "set_review_layer_visible", "layer_id": "far", "visible": True}) == refused(
        "review_layer_transaction_failed: " + residual)
    assert client.request({"cmd": "apply_scene_variant", "variant_id": "wide"}) == refused(
        "scene_variant_transaction_failed: " + residual)
    assert client.request({"cmd": "get_active_scene_variant"}) == {"ok": True, "active_scene_variant": "day"}
    assert client.request({"cmd": "set_review_layer_visible", "layer_id": "near", "visible": False}) == OK

    missing = str(tmp_path / "missing.png")
    broken = {"base_state": {"raster_overlays": [{"name": "gone", "path": missing}]},
              "variants": [{"id": "other"}]}
    reply = client.request(install(broken))
    prefix = f"scene_review_transaction_failed: review raster staging failed: Failed to load overlay image '{missing}': "
    assert reply["ok"] is False and reply["error"].startswith(prefix), reply
    far_eye = {"base_state": {"preset": {"cam_radius": 1000001, "cam_theta": 0}}, "variants": [{"id": "other"}]}
    reply = client.request(install(far_eye))
    assert reply["ok"] is False, reply
    assert reply["error"].startswith("scene_review_transaction_failed: out_of_render_frame_residual: role=Eye ")
    assert reply["error"].endswith(" bound=1000000")
    assert variants(client) == ["day", "wide"]


def test_a_failure_after_the_vector_allocation_keeps_the_installed_state(start_viewer, tmp_path):
    # The CI switch is set once the viewer is up: at start it would also
    # refuse any adapter but a physical NVIDIA one.
    viewer = start_viewer(late_env={"RUN_M06_VIEWER_CI": "1",
                                    "QUARVEX_M06_SCENE_REVIEW_FAILPOINT": "after_vector_allocation:2"})
    client = viewer.client()
    assert client.request({"cmd": "load_terrain",
                           "path": write_dem(tmp_path / "dem.tif", np.full((SIZE, SIZE), 100.0))}) == OK
    triangle = {"name": "t", "vertices": [[x, 1, z, 1, 1, 1, 1, 1] for x, z in ((0, 0), (20, 0), (0, 20))],
                "indices": [0, 1, 2]}
    state = {"base_state": {"vector_overlays": [triangle]}, "variants": [{"id": "day"}]}
    assert client.request(install(state)) == OK
    reason = "injected scene-review failure: point=after_vector_allocation matching_call=2"
    assert client.request(install({**state, "variants": [{"id": "night"}]})) == refused(
        "scene_review_transaction_failed: " + reason)
    assert f"[scene_review] failed to install review state: {reason}" in viewer.stderr()
    assert variants(client) == ["day"]
    # The first application's layer is still listed under its id.
    assert client.request({"cmd": "list_vector_overlays"}) == OK
    assert viewer.output("[vector_overlay] Loaded", 1) == ["[vector_overlay] Loaded: [0]"]
