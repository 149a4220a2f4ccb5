"""Scene review over TCP against a real viewer: the translation's refusals
with the position of the failing scatter batch, answered before anything
reaches the viewer."""

import pytest

import _quarvex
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
