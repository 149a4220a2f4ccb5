"""The raster overlay commands over TCP against a real viewer: decoding
errors of the ids, extents and switches, the replies of loads that cannot
take place, and the z-order listing on standard output."""

import numpy as np
import pytest

import _quarvex
from dem_files import SIZE, write_dem, write_png
from ipc_clients import OK, parse_error

pytestmark = pytest.mark.skipif(not hasattr(_quarvex, "run_interactive_viewer_cli"),
                                reason="the viewer's command line is not in this build")


@pytest.mark.parametrize("request_, text", [
    ({"cmd": "remove_overlay", "id": -1}, "invalid value: integer `-1`, expected u32"),
    ({"cmd": "remove_overlay", "id": 4294967296}, "invalid value: integer `4294967296`, expected u32"),
    ({"cmd": "remove_overlay", "id": 1.0}, "invalid type: floating point `1.0`, expected u32"),
    ({"cmd": "load_overlay", "name": "a", "path": "a.png", "extent": [0, 0, 1]},
     "invalid length 3, expected an array of length 4"),
    ({"cmd": "set_overlay_visible", "id": 0, "visible": 1}, "invalid type: integer `1`, expected a boolean"),
    ({"cmd": "load_overlay", "name": "a", "path": "a.png", "z_order": 1.5},
     "invalid type: floating point `1.5`, expected i32"),
])
def test_requests_that_do_not_decode_are_refused_with_their_text(start_viewer, request_, text):
    reply = start_viewer().client().request(request_)
    assert reply["ok"] is False
    assert reply["error"].startswith(parse_error(text)["error"]), reply


def test_loads_reply_their_failures_and_list_by_z_order(start_viewer, tmp_path):
    viewer = start_viewer()
    client = viewer.client()
    png = write_png(tmp_path / "layer.png")
    assert client.request({"cmd": "load_overlay", "name": "a", "path": png}) == {
        "ok": False, "error": "raster overlay requires loaded terrain"}
    assert client.request({"cmd": "load_terrain", "path": write_dem(tmp_path / "dem.tif",
                                                                    np.full((SIZE, SIZE), 100.0))}) == OK
    missing = str(tmp_path / "missing.png")
    reply = client.request({"cmd": "load_overlay", "name": "gone", "path": missing})
    assert reply["ok"] is False and reply["error"].startswith(f"Failed to load overlay image '{missing}': "), reply
    # Ids count from 0 and only loads that took place use one.
    for name, z in (("one", 1), ("two", 0), ("three", 0)):
        assert client.request({"cmd": "load_overlay", "name": name, "path": png, "z_order": z}) == OK
    assert client.request({"cmd": "list_overlays"}) == OK
    assert viewer.output("[overlay] Loaded overlays", 1) == ["[overlay] Loaded overlays: [1, 2, 0]"]
    assert client.request(["load_overlay", "four", png]) == OK
    assert client.request({"cmd": "set_overlay_opacity", "id": 3, "opacity": 2}) == OK
    assert client.request({"cmd": "remove_overlay", "id": 3}) == OK
    assert viewer.output("[overlay] Removed layer", 1) == ["[overlay] Removed layer 'four' (id=3)"]
