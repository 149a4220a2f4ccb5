"""The camera-relative frame and the general and terrain cameras under
input: every change is checked before it is kept."""

import math

import pytest


def close(a, b, tol=1e-5):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


@pytest.mark.parametrize("eye_x, rebases", [(1000.0001, 1), (999.0, 0)])
def test_the_anchor_follows_the_eye_past_the_rebase_distance_once(make_viewer, eye_x, rebases):
    viewer = make_viewer(16, 16)
    assert viewer.set_look_at((eye_x, 0, 0), (eye_x, 0, -10)) is None
    for _ in range(3):
        viewer.render()
    camera = viewer.camera()
    assert camera["rebase_count"] == rebases
    assert camera["history_invalidation_count"] == rebases
    assert camera["anchor_origin"] == ((eye_x, 0.0, 0.0) if rebases else (0.0, 0.0, 0.0))


@pytest.mark.parametrize("seed, eye, target, text", [
    ((0, 0, 0), (0, 0, 0), (1000000.0, 0, 0), None),
    ((0, 0, 0), (0, 0, 0), (1000000.5, 0, 0),
     "out_of_render_frame_residual: role=Target residual=1000000.5 bound=1000000"),
    ((0, 0, 0), (math.nan, 0, 0), (math.nan, 0, 0), "non_finite_world_coordinate: role=Eye"),
    ((5e6, 0, 0), (5e6, 0, 0), (5e6 + 10, 0, 0), None),
    ((0, 0, 0), (0, 0, 0), (1500000.25, 0, 0),
     "out_of_render_frame_residual: role=Target residual=1500000.25 bound=1000000"),
])
def test_pose_check(make_viewer, seed, eye, target, text):
    assert make_viewer(8, 8).validate_pose(seed, eye, target) == text


def test_content_points_are_checked_against_the_prospective_anchor(make_viewer):
    viewer = make_viewer(8, 8)
    assert viewer.validate_content_points([]) is None
    assert viewer.validate_content_points([(1, 2, 3), (0, 2e6, 0)]) == (
        "out_of_render_frame_residual: role=Content residual=2000000 bound=1000000")
    assert viewer.validate_content_points([(math.inf, 0, 0)]) == "non_finite_world_coordinate: role=Content"


def test_look_at_and_tab_keep_the_eye(make_viewer, capfd):
    viewer = make_viewer(8, 8)
    assert viewer.set_look_at((0, 0, 5), (0, 0, 0)) is None
    camera = viewer.camera()
    assert close(camera["eye"], (0, 0, 5)) and camera["mode"] == "Orbit"
    assert camera["orbit_distance"] == pytest.approx(5.0)
    viewer.key(43, True)  # Tab
    viewer.key(43, False)
    camera = viewer.camera()
    assert camera["mode"] == "Fps"
    assert close(camera["eye"], (0, 0, 5)) and close(camera["target"], (0, 0, 4))
    viewer.key(43, True)
    camera = viewer.camera()
    assert camera["mode"] == "Orbit" and close(camera["eye"], (0, 0, 5))
    assert capfd.readouterr().out.count("Camera mode: ") == 2


def test_look_at_edge_cases(make_viewer):
    viewer = make_viewer(8, 8)
    assert viewer.set_look_at((1, 2, 3), (1, 2, 3), (0, 0, 0)) is None
    camera = viewer.camera()
    assert camera["orbit_distance"] == pytest.approx(0.01)
    assert camera["orbit_up"] == camera["fly_up"] == (0.0, 1.0, 0.0)
    # A refused pose changes nothing and advances no revision.
    revision = viewer.applied_command_revision
    assert viewer.set_look_at((0, 0, 0), (2e6, 0, 0)).startswith("out_of_render_frame_residual: role=Target")
    assert viewer.camera() == camera
    assert viewer.applied_command_revision == revision


def test_tab_prints_the_new_mode(make_viewer, capfd):
    viewer = make_viewer(8, 8)
    assert viewer.key(43, True)
    assert "Camera mode: Fps\n" in capfd.readouterr().out


@pytest.mark.parametrize("dy, lines, factor", [(1.0, True, 1.3), (50.0, False, 1.1)])
def test_wheel_scales_the_orbit_distance(make_viewer, dy, lines, factor):
    viewer = make_viewer(8, 8)
    assert viewer.wheel(dy, lines)
    assert viewer.camera()["orbit_distance"] == pytest.approx(10.0 * factor)


def test_first_person_motion_follows_held_keys_and_elapsed_time(make_viewer):
    viewer = make_viewer(8, 8)
    viewer.key(43, True)  # to Fps
    start = viewer.camera()["fly_position"]
    viewer.key(26, True)  # W
    viewer.key(82, True)  # Up as well: still one unit of the axis
    viewer.update(0.5)
    moved = viewer.camera()["fly_position"]
    assert math.dist(start, moved) == pytest.approx(2.5, abs=1e-5)
    viewer.key(225, True)  # Shift doubles it
    viewer.update(0.5)
    assert math.dist(moved, viewer.camera()["fly_position"]) == pytest.approx(5.0, abs=1e-5)


def test_orbit_drag_rotates_only_after_the_cursor_is_known(make_viewer):
    viewer = make_viewer(8, 8)
    viewer.button("left", True)
    viewer.cursor(10, 10)
    assert viewer.camera()["orbit_yaw"] == 0.0
    viewer.cursor(30, 10)
    assert viewer.camera()["orbit_yaw"] == pytest.approx(-0.1)


@pytest.mark.parametrize("theta, expected", [(40.0, 10.0), (10.0, 5.0)])
def test_terrain_drag_clamps_the_polar_angle(make_viewer, theta, expected):
    viewer = make_viewer(8, 8)
    viewer.set_terrain_camera(dict(target=(0, 0, 0), radius=1000, phi_deg=0, theta_deg=theta, fov_deg=45))
    viewer.cursor(0, 0)
    viewer.button("left", True)
    viewer.cursor(0, 100)
    assert viewer.terrain_camera()["theta_deg"] == pytest.approx(expected)
    assert viewer.camera()["role"] == "terrain"


def test_terrain_wheel_and_refused_drag(make_viewer, capfd):
    viewer = make_viewer(8, 8)
    viewer.set_terrain_camera(dict(target=(0, 2e6, 0), radius=1000, phi_deg=0, theta_deg=40, fov_deg=45))
    viewer.cursor(0, 0)
    viewer.button("left", True)
    viewer.cursor(50, 100)
    terrain = viewer.terrain_camera()
    assert (terrain["phi_deg"], terrain["theta_deg"]) == (0.0, 40.0)
    assert "[viewer] terrain orbit rejected: out_of_render_frame_residual: role=Eye" in capfd.readouterr().err
    viewer.set_terrain_camera(dict(target=(0, 0, 0), radius=1000, phi_deg=0, theta_deg=40, fov_deg=45))
    viewer.wheel(1.0)
    assert viewer.terrain_camera()["radius"] == pytest.approx(1000 * math.exp(-0.15), rel=1e-6)


def test_a_left_release_picks_at_the_saturated_cursor(make_viewer):
    viewer = make_viewer(8, 8)
    viewer.cursor(-3.0, 10.7)
    viewer.button("right", True)
    viewer.button("right", False)
    assert viewer.last_pick is None
    viewer.button("left", True)
    viewer.button("left", False)
    assert viewer.last_pick == (0, 10, False)


def test_escape_is_left_to_the_loop_and_other_events_are_not_consumed(make_viewer):
    viewer = make_viewer(8, 8)
    assert viewer.key(41, True) is False
    assert viewer.key(41, False) is True
    assert viewer.key(None, True) is True
    assert viewer.other_event() is False
