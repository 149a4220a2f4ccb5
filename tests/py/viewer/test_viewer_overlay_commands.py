"""The raster and vector overlay commands on the offscreen viewer, over a
small GDAL-written DEM: image layers with their z-order listing, removal,
visibility and opacity rules and the overlay switch; vector layers with the
content-point check, primitives, opacity, precision deltas, removal and
picking of a draped triangle. Commands arrive as remote requests, except a
NaN vertex, which no request can carry."""

import json
import math

import numpy as np
import pytest

import _quarvex
from dem_files import SIZE, write_dem, write_png

W, H = 65, 49
CX, CY = 32, 24


def request(viewer, cmd, **fields):
    return viewer.apply_request(json.dumps({"cmd": cmd, **fields}))


def state(viewer):
    return viewer.terrain_scene()


def overlays(viewer):
    return state(viewer)["scene"]["overlays"]


def layers(viewer):
    return {l["id"]: l for l in overlays(viewer)["stack"]["layers"]}


@pytest.fixture
def dem(tmp_path):
    return write_dem(tmp_path / "dem.tif")


@pytest.fixture
def png(tmp_path):
    return write_png(tmp_path / "layer.png", width=8, height=4)


@pytest.fixture
def loaded(make_viewer, dem, capfd):
    _quarvex._OffscreenViewer.take_pick_events()
    viewer = make_viewer(W, H)
    assert request(viewer, "load_terrain", path=dem) is None
    capfd.readouterr()
    yield viewer
    _quarvex._OffscreenViewer.take_pick_events()


def load(viewer, png, name="a", **fields):
    return request(viewer, "load_overlay", name=name, path=png, **fields)


# ---- raster overlays ----

def test_an_overlay_needs_a_terrain_scene(make_viewer, png, capfd):
    viewer = make_viewer(W, H)
    capfd.readouterr()
    assert load(viewer, png) == "raster overlay requires loaded terrain"
    captured = capfd.readouterr()
    assert captured.out == f"[overlay] LoadOverlay command received: name='a' path='{png}'\n"
    assert captured.err == "[overlay] No terrain loaded - load terrain first (terrain_viewer is None)\n"
    assert state(viewer)["scene"] is None


def test_a_loaded_overlay_takes_its_defaults_and_switches_overlays_on(loaded, png, capfd):
    assert load(loaded, png) is None
    out = capfd.readouterr().out
    assert out.endswith(f"[overlay] terrain_viewer exists, calling add_overlay_image...\n"
                        f"[overlay] Added layer 'a' (id=0, 8x4)\n"
                        f"[overlay] Composite non-zero alpha pixels: {SIZE * SIZE} / {SIZE * SIZE}\n"
                        f"[overlay] Built composite texture {SIZE}x{SIZE} from 1 visible layers\n"
                        f"[overlay] Loaded 'a' from {png} (id=0)\n")
    (layer,) = layers(loaded).values()
    assert (layer["name"], layer["z_order"], layer["visible"], layer["opacity"], layer["size"]) == (
        "a", 0, True, 1.0, (8, 4))
    o = overlays(loaded)
    assert o["enabled"] is True
    # Composited at the terrain's raster size from the one layer.
    assert o["stack"]["composite"] == (SIZE, SIZE, [0])


def test_an_unreadable_image_is_refused_with_its_reason(loaded, tmp_path, capfd):
    path = tmp_path / "broken.png"
    path.write_bytes(b"\x89PNG not really")
    refused = load(loaded, str(path), name="broken")
    assert refused.startswith(f"Failed to load overlay image '{path}': ")
    assert len(refused) > len(f"Failed to load overlay image '{path}': ")
    assert capfd.readouterr().err == f"[overlay] Failed to load 'broken': {refused}\n"
    assert overlays(loaded)["stack"] is None
    assert overlays(loaded)["enabled"] is False


def test_layers_are_listed_by_z_order_and_equal_ones_in_stack_order(loaded, png, capfd):
    for name, z in (("one", 5), ("two", -1), ("three", 5)):
        assert load(loaded, png, name=name, z_order=z) is None
    capfd.readouterr()
    assert request(loaded, "list_overlays") is None
    assert capfd.readouterr().out == "[overlay] Loaded overlays: [1, 0, 2]\n"
    assert overlays(loaded)["stack"]["composite"][2] == [1, 0, 2]


def test_listing_without_a_scene_or_layers(make_viewer, loaded, capfd):
    empty = make_viewer(W, H)
    capfd.readouterr()
    assert request(empty, "list_overlays") is None
    assert request(loaded, "list_overlays") is None
    assert capfd.readouterr().out == "[overlay] No terrain loaded\n[overlay] No overlays loaded\n"


def test_removing_a_layer_and_an_unknown_id(loaded, png, capfd):
    assert load(loaded, png, name="a") is None
    assert load(loaded, png, name="b") is None
    capfd.readouterr()
    assert request(loaded, "remove_overlay", id=7) is None
    assert capfd.readouterr().err == "[overlay] Overlay id=7 not found\n"
    assert request(loaded, "remove_overlay", id=0) is None
    assert capfd.readouterr().out == (f"[overlay] Removed layer 'a' (id=0)\n"
                                      f"[overlay] Composite non-zero alpha pixels: {SIZE * SIZE} / {SIZE * SIZE}\n"
                                      f"[overlay] Built composite texture {SIZE}x{SIZE} from 1 visible layers\n"
                                      "[overlay] Removed overlay id=0\n")
    assert list(layers(loaded)) == [1]
    assert overlays(loaded)["stack"]["composite"][2] == [1]
    assert request(loaded, "remove_overlay", id=1) is None
    # No layer left: the switch follows.
    assert overlays(loaded)["enabled"] is False


def test_a_loaded_opacity_is_kept_as_given_and_a_set_one_is_clamped(loaded, png):
    assert load(loaded, png, opacity=2) is None
    assert layers(loaded)[0]["opacity"] == 2.0
    assert request(loaded, "set_overlay_opacity", id=0, opacity=2) is None
    assert layers(loaded)[0]["opacity"] == 1.0


def test_opacity_changes_only_beyond_a_thousandth(loaded, png, capfd):
    assert load(loaded, png, opacity=0.5) is None
    capfd.readouterr()
    builds = overlays(loaded)["stack"]["builds"]
    assert request(loaded, "set_overlay_opacity", id=0, opacity=0.5005) is None
    assert layers(loaded)[0]["opacity"] == 0.5
    # Within a thousandth nothing changed, so nothing was built again.
    assert overlays(loaded)["stack"]["builds"] == builds
    assert request(loaded, "set_overlay_opacity", id=0, opacity=0.6) is None
    assert layers(loaded)[0]["opacity"] == pytest.approx(0.6)
    assert request(loaded, "set_overlay_opacity", id=0, opacity=1.7) is None
    assert layers(loaded)[0]["opacity"] == 1.0
    out = capfd.readouterr().out
    assert [line for line in out.splitlines() if "opacity=" in line] == [
        "[overlay] id=0 opacity=0.50", "[overlay] id=0 opacity=0.60", "[overlay] id=0 opacity=1.70"]
    assert overlays(loaded)["stack"]["builds"] == builds + 2


def test_the_switch_follows_visibility_but_not_opacity(loaded, png, capfd):
    assert load(loaded, png) is None
    assert request(loaded, "set_overlay_visible", id=0, visible=False) is None
    assert overlays(loaded)["enabled"] is False
    assert overlays(loaded)["stack"]["composite"][2] == []
    assert request(loaded, "set_overlay_visible", id=0, visible=True) is None
    assert overlays(loaded)["enabled"] is True
    assert request(loaded, "set_overlay_opacity", id=0, opacity=0.0) is None
    assert overlays(loaded)["enabled"] is True
    # A transparent layer is left out of the composite all the same.
    assert overlays(loaded)["stack"]["composite"][2] == []
    out = capfd.readouterr().out
    assert [line for line in out.splitlines() if "id=0 " in line] == [
        "[overlay] id=0 visible=false", "[overlay] id=0 visible=true", "[overlay] id=0 opacity=0.00"]


@pytest.mark.parametrize("cmd, field, value, key, stored, line", [
    ("set_global_overlay_opacity", "opacity", 1.5, "global_opacity", 1.0, "[overlay] global opacity=1.50"),
    ("set_global_overlay_opacity", "opacity", -0.25, "global_opacity", 0.0, "[overlay] global opacity=-0.25"),
    ("set_overlays_enabled", "enabled", True, "enabled", True, "[overlay] enabled=true"),
    ("set_overlay_solid", "solid", True, "solid", True, "[overlay] solid=true"),
    ("set_overlay_preserve_colors", "preserve_colors", True, "preserve_colors", True,
     "[overlay] preserve_colors=true"),
])
def test_the_stack_switches(loaded, make_viewer, capfd, cmd, field, value, key, stored, line):
    empty = make_viewer(W, H)
    capfd.readouterr()
    assert request(loaded, cmd, **{field: value}) is None
    assert overlays(loaded)[key] == stored
    assert request(empty, cmd, **{field: value}) is None
    # Without a scene nothing is printed.
    assert capfd.readouterr().out == line + "\n"


# ---- vector overlays ----

def vertex(x, y, z, feature_id=1):
    return [x, y, z, 1.0, 1.0, 1.0, 1.0, feature_id]


def add(viewer, name="n", vertices=None, indices=(), **fields):
    if vertices is None:
        vertices = [vertex(10, 0, 10), vertex(20, 0, 10), vertex(10, 0, 20)]
    return request(viewer, "add_vector_overlay", name=name, vertices=vertices, indices=list(indices), **fields)


def vector_layers(viewer):
    return {l["id"]: l for l in state(viewer)["scene"]["vector_overlays"]["layers"]}


def test_a_nan_vertex_is_refused_before_the_scene_is_asked(make_viewer, loaded, capfd):
    empty = make_viewer(W, H)
    capfd.readouterr()
    for viewer in (empty, loaded):
        refused = viewer.apply({"cmd": "AddVectorOverlay", "name": "n", "positions": [(0, 0, 0), (1, math.nan, 0)]})
        assert refused == "vector_overlay_rejected: name=n non_finite_world_coordinate: role=Content unchanged_state=true"
        assert capfd.readouterr().err == "[vector_overlay] rejected 'n': non_finite_world_coordinate: role=Content\n"
    assert state(loaded)["scene"]["vector_overlays"] is None


def test_a_vector_overlay_needs_a_terrain_scene(make_viewer, capfd):
    viewer = make_viewer(W, H)
    capfd.readouterr()
    assert add(viewer) == "vector overlay requires loaded terrain"
    assert capfd.readouterr().err == "[vector_overlay] No terrain loaded - load terrain first\n"
    # The deltas are not kept for a layer that was not added.
    assert state(viewer)["last_vector_source_delta"] == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("text, kind", [
    ("LINES", "lines"), ("polygon", "triangles"), ("Points", "points"), ("linestrip", "line_strip"),
    ("TRIANGLE_STRIP", "triangle_strip"), ("", "triangles"),
])
def test_primitive_names(loaded, text, kind):
    assert add(loaded, primitive=text) is None
    assert vector_layers(loaded)[0]["primitive"] == kind


def test_added_layers_take_ids_print_and_list(loaded, capfd):
    assert add(loaded, name="a", indices=(0, 1, 2)) is None
    assert add(loaded, name="b", id=5, indices=(0, 1, 2)) is None
    assert add(loaded, name="c", indices=(0, 1, 2)) is None
    # A smaller id given later keeps the counter: the next one is 7.
    assert add(loaded, name="d", id=2, indices=(0, 1, 2), z_order=-1) is None
    assert add(loaded, name="e") is None
    out = capfd.readouterr().out
    assert out == "".join(f"[vector_overlay] Added layer '{n}' (id={i})\n[vector_overlay] Added '{n}' with 3 vertices "
                          f"(id={i})\n" for n, i in (("a", 0), ("b", 5), ("c", 6), ("d", 2), ("e", 7)))
    assert request(loaded, "list_vector_overlays") is None
    # By z-order, equal ones in the order added.
    assert capfd.readouterr().out == "[vector_overlay] Loaded: [2, 0, 5, 6, 7]\n"
    # Triangle lists with indices are pickable under their ids; "e" has none.
    assert state(loaded)["pick_layers"] == [0, 2, 5, 6]


def test_a_taken_id_is_refused_and_changes_nothing(loaded, capfd):
    assert add(loaded, name="a", id=4) is None
    capfd.readouterr()
    assert add(loaded, name="b", id=4) == "vector_overlay_rejected: name=b duplicate layer id 4 unchanged_state=true"
    assert capfd.readouterr().err == "[vector_overlay] rejected 'b': duplicate layer id 4\n"
    assert [l["name"] for l in vector_layers(loaded).values()] == ["a"]
    assert state(loaded)["scene"]["vector_overlays"]["next_id"] == 5


def test_opacity_is_clamped_and_printed_as_given(loaded, capfd):
    assert add(loaded) is None
    capfd.readouterr()
    assert request(loaded, "set_vector_overlay_opacity", id=0, opacity=1.7) is None
    assert vector_layers(loaded)[0]["opacity"] == 1.0
    assert capfd.readouterr().out == "[vector_overlay] id=0 opacity=1.70\n"
    assert request(loaded, "set_vector_overlay_visible", id=0, visible=False) is None
    assert vector_layers(loaded)[0]["visible"] is False
    assert request(loaded, "set_global_vector_overlay_opacity", opacity=-2.0) is None
    assert request(loaded, "set_vector_overlays_enabled", enabled=False) is None
    v = state(loaded)["scene"]["vector_overlays"]
    assert (v["global_opacity"], v["enabled"]) == (0.0, False)
    assert capfd.readouterr().out == ("[vector_overlay] id=0 visible=false\n[vector_overlay] global opacity=-2.00\n"
                                      "[vector_overlay] enabled=false\n")


def test_the_first_two_vertices_give_the_precision_deltas(loaded):
    assert add(loaded, vertices=[vertex(10.25, 1.0, 30.0)]) is None
    # One vertex leaves both deltas as they were.
    assert state(loaded)["last_vector_source_delta"] == [0.0, 0.0, 0.0]
    assert state(loaded)["last_vector_packed_delta"] == [0.0, 0.0, 0.0]
    assert add(loaded, vertices=[vertex(10.25, 1.0, 30.0), vertex(12.75, -3.0, 31.5)]) is None
    # The anchor stays at the origin (the camera's target is near it), so
    # the packed difference is the f32 one.
    assert state(loaded)["last_vector_source_delta"] == [2.5, -4.0, 1.5]
    assert state(loaded)["last_vector_packed_delta"] == [2.5, -4.0, 1.5]


def test_removal_drops_the_pick_structure_also_without_a_scene(make_viewer, loaded, capfd):
    empty = make_viewer(W, H)
    empty.register_pick_layer("other", 4, [[(0, 0, 0), (1, 0, 0), (0, 1, 0)]], [9])
    capfd.readouterr()
    assert request(empty, "remove_vector_overlay", id=4) is None
    assert state(empty)["pick_layers"] == []
    assert capfd.readouterr().out == ""
    assert add(loaded) is None
    capfd.readouterr()
    assert request(loaded, "remove_vector_overlay", id=0) is None
    assert request(loaded, "remove_vector_overlay", id=0) is None
    captured = capfd.readouterr()
    assert (captured.out, captured.err) == ("[vector_overlay] Removed id=0\n", "[vector_overlay] id=0 not found\n")
    assert state(loaded)["pick_layers"] == []


def test_a_pick_on_a_draped_triangle_reports_its_feature(make_viewer, tmp_path):
    _quarvex._OffscreenViewer.take_pick_events()
    viewer = make_viewer(W, H)
    # A flat DEM: drawn at height 0 everywhere.
    assert request(viewer, "load_terrain", path=write_dem(tmp_path / "flat.tif", np.full((SIZE, SIZE), 100.0))) is None
    # Straight down onto (80, 0, 80); the odd-sized window's centre ray runs
    # through the target.
    assert request(viewer, "set_terrain_camera", phi_deg=0, theta_deg=0, radius=200, fov_deg=40,
                   target=[80, 0, 80]) is None
    # Draped: the given height 1 lifted by the ground under it (0) and the offset.
    triangle = [vertex(60, 1, 60, 7), vertex(100, 1, 60, 7), vertex(80, 1, 100, 7)]
    assert add(viewer, name="parcels", vertices=triangle, indices=(0, 1, 2), drape=True, drape_offset=5.0) is None
    layer = vector_layers(viewer)[0]
    assert layer["packed"] == [(60.0, 6.0, 60.0), (100.0, 6.0, 60.0), (80.0, 6.0, 100.0)]
    assert layer["normals"] == [(0.0, 1.0, 0.0)] * 3
    assert viewer.pick(CX, CY) == 1
    (event,) = viewer.take_pick_events()
    (hit,) = event["results"]
    assert (hit["layer_name"], hit["feature_id"]) == ("parcels", 7)
    np.testing.assert_allclose(hit["world_pos"], (80.0, 6.0, 80.0), atol=1e-3)
    # A pixel beyond the triangle's corners misses it.
    assert viewer.pick(0, 0) == 0
    _quarvex._OffscreenViewer.take_pick_events()
