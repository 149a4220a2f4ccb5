"""Screen picking on the offscreen viewer: the hits under a pixel from the
object mesh, the shown point cloud, registered picking layers and the laid
out labels, their order, the selection and the click events, and the
picking commands. Windows are of odd size so the centre pixel's ray runs
exactly through the camera's target."""

import json

import numpy as np
import pytest

import _quarvex
from las_files import line_cloud

W, H = 65, 49
CX, CY = 32, 24

# A large triangle in the plane z = 0 around the origin.
TRIANGLE = [(-10, -10, 0), (10, -10, 0), (0, 10, 0)]


@pytest.fixture
def viewer(make_viewer):
    _quarvex._OffscreenViewer.take_pick_events()
    v = make_viewer(W, H)
    assert v.set_look_at((0, 0, 5), (0, 0, 0)) is None
    yield v
    _quarvex._OffscreenViewer.take_pick_events()


def request(viewer, cmd, **fields):
    return viewer.apply_request(json.dumps({"cmd": cmd, **fields}))


def set_mesh(viewer, triangle=TRIANGLE):
    positions = np.array(triangle, dtype=np.float32)
    assert viewer.upload_mesh(positions, np.array([0, 1, 2], dtype=np.uint32)) is None


def test_an_empty_view_hits_nothing_and_clears_the_selection_unless_shift(viewer):
    viewer.select([3, 4])
    assert viewer.pick(CX, CY, shift=True) == 0
    assert viewer.selection()["active"] == [3, 4]
    assert viewer.pick(CX, CY) == 0
    assert viewer.selection() == {"active": [], "feature_id": 0, "layer_name": ""}
    assert viewer.take_pick_events() == []


def test_the_mesh_alone_gives_one_object_hit_and_one_click_event(viewer):
    set_mesh(viewer)
    assert viewer.pick(CX, CY, ctrl=True) == 1
    (event,) = viewer.take_pick_events()
    assert (event["event_type"], event["screen_pos"], event["shift_held"], event["ctrl_held"]) == (
        "Click", (CX, CY), False, True)
    (hit,) = event["results"]
    assert (hit["layer_name"], hit["feature_id"], hit["attributes"], hit["has_terrain_info"]) == (
        "Object", 1, {}, False)
    # From the near plane (0.1 in front of the eye) to the plane z = 0.
    assert hit["hit_distance"] == pytest.approx(4.9, abs=1e-4)
    np.testing.assert_allclose(hit["world_pos"], (0, 0, 0), atol=1e-4)
    assert viewer.selection() == {"active": [1], "feature_id": 1, "layer_name": "Object"}


def test_a_pixel_off_the_mesh_misses_it(viewer):
    # A small triangle around the origin covers only the centre of the window.
    set_mesh(viewer, [(-0.1, -0.1, 0), (0.1, -0.1, 0), (0, 0.1, 0)])
    assert viewer.pick(0, 0) == 0
    assert viewer.pick(CX, CY) == 1


@pytest.mark.parametrize("feature, hits", [(5, 1), (0, 0)])
def test_a_registered_layer_is_hit_only_on_a_feature(viewer, feature, hits):
    viewer.register_pick_layer("roads", 2, [TRIANGLE], [feature])
    assert viewer.pick(CX, CY) == hits
    events = viewer.take_pick_events()
    if hits:
        (hit,) = events[0]["results"]
        assert (hit["layer_name"], hit["feature_id"]) == ("roads", 5)
        assert hit["hit_distance"] == pytest.approx(4.9, abs=1e-4)
    else:
        assert events == []


def test_layer_and_mesh_hits_come_nearest_first(viewer):
    set_mesh(viewer)
    viewer.register_pick_layer("near", 1, [[(x, y, 2) for x, y, _ in TRIANGLE]], [8])
    assert viewer.pick(CX, CY) == 2
    (event,) = viewer.take_pick_events()
    assert [h["layer_name"] for h in event["results"]] == ["near", "Object"]
    assert [h["hit_distance"] for h in event["results"]] == [pytest.approx(2.9, abs=1e-4), pytest.approx(4.9, abs=1e-4)]


def test_shift_replaces_the_selection_while_the_additive_switch_is_off(viewer):
    set_mesh(viewer)
    viewer.select([7])
    assert viewer.pick(CX, CY, shift=True) == 1
    assert viewer.selection()["active"] == [1]


def load_cloud(viewer, tmp_path, n=83):
    # Point 41 of 83 is the cloud's centre, which the cloud camera targets.
    line_cloud(tmp_path / "line.las", n=n)
    command = {"cmd": "LoadPointCloud", "path": str(tmp_path / "line.las"), "point_size": 2.0, "max_points": 10000}
    assert viewer.apply(command) is None
    assert viewer.camera()["role"] == "point_cloud"


def test_a_point_is_reported_with_its_source_index(viewer, tmp_path):
    load_cloud(viewer, tmp_path)
    assert viewer.pick(CX, CY) == 1
    (event,) = viewer.take_pick_events()
    (hit,) = event["results"]
    assert (hit["layer_name"], hit["feature_id"], hit["attributes"]) == ("PointCloud", 42, {"point_index": "41"})
    assert hit["world_pos"] == pytest.approx((41, 4.1, 82))
    camera = viewer.camera()
    distance = np.linalg.norm(np.subtract(camera["target"], camera["eye"]))
    # The ray starts on the near plane and runs through the point.
    assert hit["hit_distance"] == pytest.approx(distance - camera["znear"], rel=1e-5)


def test_a_hidden_cloud_is_not_picked(viewer, tmp_path):
    load_cloud(viewer, tmp_path)
    assert viewer.apply({"cmd": "SetPointCloudParams", "visible": False}) is None
    assert viewer.pick(CX, CY) == 0


def test_a_label_under_the_cursor_comes_before_a_nearer_point(viewer, tmp_path):
    load_cloud(viewer, tmp_path)
    camera = viewer.camera()
    eye, target = np.array(camera["eye"]), np.array(camera["target"])
    behind = eye + 2 * (target - eye)  # on the same ray, twice as far
    assert request(viewer, "add_label", id=2**32 + 7, text="far", world_pos=list(behind)) is None
    viewer.update_labels()
    assert viewer.pick(CX, CY) == 2
    (event,) = viewer.take_pick_events()
    label, point = event["results"]
    assert (label["layer_name"], label["feature_id"]) == ("Labels", 7)
    assert label["attributes"] == {"text": "far", "type": "label"}
    assert label["world_pos"] == pytest.approx(tuple(behind))
    assert point["layer_name"] == "PointCloud"
    assert label["hit_distance"] > point["hit_distance"]
    assert viewer.selection()["layer_name"] == "Labels"
    # "far" at size 14 spans 12.6 pixels either side of the window's centre
    # (32.5, 24.5), so up to x = 45.1; the pick box reaches 2 pixels beyond
    # the cursor: x = 47 still touches it, x = 48 does not.
    for dx, on_label in ((15, True), (16, False)):
        viewer.pick(CX + dx, CY)
        events = viewer.take_pick_events()
        names = [h["layer_name"] for e in events for h in e["results"]]
        assert ("Labels" in names) is on_label, dx


def test_pick_at_reports_its_count(viewer, capfd):
    capfd.readouterr()
    assert request(viewer, "pick_at", x=10, y=20) is None
    assert "[picking] IPC pick at (10, 20) produced 0 results\n" in capfd.readouterr().out
    set_mesh(viewer)
    assert request(viewer, "pick_at", x=CX, y=CY, shift=True) is None
    assert f"[picking] IPC pick at ({CX}, {CY}) produced 1 results\n" in capfd.readouterr().out
    (event,) = viewer.take_pick_events()
    assert event["shift_held"] is True


@pytest.mark.parametrize("enabled, state", [(True, "active"), (False, "inactive")])
def test_lasso_mode_sets_the_shared_state(viewer, capfd, enabled, state):
    assert request(viewer, "set_lasso_mode", enabled=enabled) is None
    assert viewer.lasso_state() == state
    assert viewer.lasso_mode is enabled
    assert f"[picking] Lasso mode: {state}\n" in capfd.readouterr().out


@pytest.mark.parametrize("name", ["ClearSelection", "PollPickEvents", "GetLassoState"])
def test_completion_only_commands_advance_the_revision_and_nothing_else(viewer, name):
    set_mesh(viewer)
    assert viewer.pick(CX, CY) == 1
    events = viewer.take_pick_events()
    assert len(events) == 1
    selection, labels = viewer.selection(), viewer.labels()
    lasso = viewer.lasso_state()
    revision = viewer.applied_command_revision
    assert viewer.handle_command(name) is None
    assert viewer.applied_command_revision == revision + 1
    assert (viewer.selection(), viewer.labels(), viewer.lasso_state()) == (selection, labels, lasso)
    assert viewer.take_pick_events() == []


def test_a_left_release_picks_where_the_cursor_is(viewer):
    set_mesh(viewer)
    viewer.cursor(CX, CY)
    viewer.button("left", True)
    viewer.button("left", False)
    (event,) = viewer.take_pick_events()
    assert event["screen_pos"] == (CX, CY)
    assert event["results"][0]["layer_name"] == "Object"
