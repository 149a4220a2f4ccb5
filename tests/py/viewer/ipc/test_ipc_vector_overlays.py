"""The vector overlay commands over TCP against a real viewer with a loaded
GeoTIFF: vertex decoding texts, the terrain and render-frame checks, the id
echo and id counter, the duplicate-id refusal, the listing on standard
output, and a pick on a draped triangle that names its layer and feature
until the layer is removed."""

import numpy as np
import pytest

import _quarvex
from dem_files import SIZE, write_dem
from ipc_clients import OK, parse_error, wait_for_frame

pytestmark = pytest.mark.skipif(not hasattr(_quarvex, "run_interactive_viewer_cli"),
                                reason="the viewer's command line is not in this build")


def vertex(x, y, z, feature_id=1, rgba=(1.0, 0.0, 0.0, 1.0)):
    return [x, y, z, *rgba, feature_id]


def add(**fields):
    request = {"cmd": "add_vector_overlay", "name": "n", "indices": [0, 1, 2],
               "vertices": [vertex(60, 0, 60), vertex(100, 0, 60), vertex(80, 0, 100)]}
    request.update(fields)
    return request


@pytest.fixture
def viewer(start_viewer):
    return start_viewer()


@pytest.fixture
def loaded(viewer, tmp_path):
    # Flat: the whole 160 x 160 terrain is drawn at height 0.
    client = viewer.client()
    dem = write_dem(tmp_path / "flat.tif", np.full((SIZE, SIZE), 100.0))
    assert client.request({"cmd": "load_terrain", "path": dem}) == OK
    return viewer, client


@pytest.mark.parametrize("vertices, text", [
    ([[0, 0, 0, 1, 1, 1, 1]], "vector vertex must contain exactly 8 lanes, got 7"),
    ([[0, 0, 0, 1, 1, 1, 1, 0, 0]], "vector vertex must contain exactly 8 lanes, got 9"),
    ([[0, 0, 0, 1, 1, 1, "a"]], "invalid type: string \"a\", expected f64"),
    ([[0, 0, 0, 1.5, 1, 1, 1, 0]], "vector RGBA lanes must be finite values in [0, 1]"),
    ([[0, 0, 0, 1, -0.1, 1, 1, 0]], "vector RGBA lanes must be finite values in [0, 1]"),
    ([[0, 0, 0, 1, 1, 1, 1, 1.5]], "vector feature ID must be an integer in [0, u32::MAX]"),
    ([[0, 0, 0, 1, 1, 1, 1, 4294967296]], "vector feature ID must be an integer in [0, u32::MAX]"),
])
def test_vertices_that_do_not_decode_are_refused_with_their_text(viewer, vertices, text):
    reply = viewer.client().request(add(vertices=vertices))
    assert reply["ok"] is False
    assert reply["error"].startswith(parse_error(text)["error"]), reply


def test_without_terrain_adds_are_refused_and_switches_succeed(viewer):
    client = viewer.client()
    assert client.request(add()) == {"ok": False, "error": "vector overlay requires loaded terrain"}
    assert client.request({"cmd": "set_vector_overlay_visible", "id": 0, "visible": False}) == OK
    assert client.request({"cmd": "list_vector_overlays"}) == OK
    assert viewer.output("[vector_overlay] No terrain", 1) == ["[vector_overlay] No terrain loaded"]


def test_ids_are_echoed_counted_and_never_taken_twice(loaded):
    viewer, client = loaded
    # Decodes, but lies 2000000 from the render-frame anchor near the origin.
    far = add(vertices=[vertex(2000000, 0, 0), vertex(1, 0, 0), vertex(0, 0, 1)])
    assert client.request(far) == {
        "ok": False, "error": "out_of_render_frame_residual: role=Content residual=2000000 bound=1000000"}
    # -0.0 is feature 0; a null id is no id.
    assert client.request(add(id=7, vertices=[vertex(60, 0, 60, -0.0), vertex(100, 0, 60), vertex(80, 0, 100)])) == {
        "ok": True, "id": 7}
    assert client.request(add(id=None)) == OK  # takes 8
    assert client.request(add(id=3)) == {"ok": True, "id": 3}
    assert client.request(add()) == OK  # 9: a smaller id never lowers the counter
    assert client.request(add(id=7, name="again")) == {
        "ok": False, "error": "vector_overlay_rejected: name=again duplicate layer id 7 unchanged_state=true"}
    assert client.request({"cmd": "list_vector_overlays"}) == OK
    assert viewer.output("[vector_overlay] Loaded", 1) == ["[vector_overlay] Loaded: [7, 8, 3, 9]"]
    reply = client.request(add(drape_offset=None))
    assert reply["ok"] is False and reply["error"].startswith(parse_error("invalid type: null")["error"]), reply


def test_a_pick_on_a_draped_triangle_names_its_feature_until_the_layer_goes(loaded):
    viewer, client = loaded
    # Straight down onto (80, 0, 80): the window's middle shows it.
    assert client.request({"cmd": "set_terrain_camera", "phi_deg": 0, "theta_deg": 0, "radius": 200,
                           "fov_deg": 40, "target": [80, 0, 80]}) == OK
    triangle = [vertex(40, 0, 40, 7), vertex(120, 0, 40, 7), vertex(80, 0, 120, 7)]
    assert client.request(add(id=4, name="parcels", vertices=triangle, drape=True)) == {"ok": True, "id": 4}
    assert wait_for_frame(client)
    assert client.request({"cmd": "pick_at", "x": 32, "y": 24}) == OK
    (event,) = client.request({"cmd": "poll_pick_events"})["pick_events"]
    hit = next(r for r in event["results"] if r["layer_name"] == "parcels")
    assert hit["feature_id"] == 7
    # Draped at the default offset 0.5 above the flat ground.
    assert hit["world_pos"][1] == pytest.approx(0.5, abs=1e-3)

    assert client.request({"cmd": "remove_vector_overlay", "id": 4}) == OK
    assert client.request({"cmd": "pick_at", "x": 32, "y": 24}) == OK
    events = client.request({"cmd": "poll_pick_events"})["pick_events"]
    assert all(r["layer_name"] != "parcels" for e in events for r in e["results"])
