"""The whole-batch check the viewer runs before applying any command of a
batch: refused batches apply nothing and answer the first failing check."""

import _quarvex
import numpy as np
import pytest

from las_files import write_las

NAN, INF = float("nan"), float("inf")


def plain(value):
    """The shortest decimal that reads back, without a fractional part when whole."""
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def look_at(eye, target=(0.0, 0.0, 0.0), up=(0.0, 1.0, 0.0)):
    return {"cmd": "SetCamLookAt", "eye": eye, "target": target, "up": up}


def load_cmd(path, point_size=2.0, max_points=1000):
    return {"cmd": "LoadPointCloud", "path": str(path), "point_size": point_size, "max_points": max_points}


@pytest.mark.parametrize(
    "point_size, max_points",
    [(0.0, 10), (-1.0, 10), (NAN, 10), (INF, 10), (2.0, 0)],
)
def test_invalid_load_parameters_are_refused_before_the_file_is_opened(make_viewer, tmp_path, point_size, max_points):
    viewer = make_viewer(16, 16)
    missing = tmp_path / "missing.las"
    assert viewer.preflight([load_cmd(missing, point_size, max_points)]) == "invalid point-cloud load parameters"
    # A valid load of the same missing file is refused by its opening.
    assert viewer.preflight([load_cmd(missing)]).startswith("Failed to open LAS/LAZ file: No such file")


def test_a_positive_subnormal_point_size_passes_the_parameter_check(make_viewer, tmp_path):
    write_las(tmp_path / "a.las", [0, 1], [0, 1], [0, 1])
    viewer = make_viewer(16, 16)
    assert viewer.preflight([load_cmd(tmp_path / "a.las", point_size=1e-45)]) is None


@pytest.mark.parametrize(
    "x, y, z, message",
    [
        ([], [], [], "point cloud contains no points"),
        ([0, 1], [0, 1], [0, 1], None),
    ],
)
def test_header_counts_decide_the_bounds_check(make_viewer, tmp_path, x, y, z, message):
    write_las(tmp_path / "c.las", x, y, z)
    viewer = make_viewer(16, 16)
    assert viewer.preflight([load_cmd(tmp_path / "c.las")]) == message


@pytest.mark.parametrize(
    "offset, value",
    [
        (179, NAN),       # max x
        (195 + 8, INF),   # min y
        (211, -5.0),      # max z below min z (0)
    ],
)
def test_header_bounds_must_be_finite_and_ordered(make_viewer, tmp_path, offset, value):
    path = tmp_path / "b.las"
    write_las(path, [0, 10], [0, 10], [0, 10])
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(np.float64(value).tobytes())
    viewer = make_viewer(16, 16)
    assert viewer.preflight([load_cmd(path)]) == "point-cloud header contains invalid bounds"


def test_two_point_cloud_paths_are_ambiguous(make_viewer, tmp_path):
    write_las(tmp_path / "a.las", [0, 1], [0, 1], [0, 1])
    viewer = make_viewer(16, 16)
    a, b = load_cmd(tmp_path / "a.las"), load_cmd(tmp_path / "b.las")
    assert viewer.preflight([a, a]) is None
    assert viewer.preflight([a, b]) == "ambiguous prospective batch: conflicting point-cloud paths"


@pytest.mark.parametrize(
    "batch, message",
    [
        ([look_at((1, 2, 3)), look_at((1, 2, 3))], None),
        ([look_at((1, 2, 3)), look_at((1, 2, 4))], "ambiguous prospective batch: conflicting general camera poses"),
        ([look_at((1, 2, 3)), look_at((1, 2, 3), target=(0, 0, 1))],
         "ambiguous prospective batch: conflicting general camera poses"),
        ([look_at((1, 2, 3)), look_at((1, 2, 3), up=(0.0, 0.0, 1.0))], None),
        ([look_at((NAN, 2, 3)), look_at((NAN, 2, 3))], "ambiguous prospective batch: conflicting general camera poses"),
        ([look_at((1, 2, 3), up=(0.0, NAN, 0.0))], "non_finite_world_coordinate: role=Up"),
        ([look_at((NAN, 2, 3))], "non_finite_world_coordinate: role=Eye"),
        ([look_at((2e6, 0, 0))], "out_of_render_frame_residual: role=Target residual=2000000 bound=1000000"),
        ([{"cmd": "SetTransform", "rotation_quat": (0, 0, 0, 0)}], "invalid_object_transform"),
        ([{"cmd": "SetTransform", "scale": (1, INF, 1)}], "invalid_object_transform"),
        ([{"cmd": "SetTransform", "scale": (0, 0, 0)}], None),
        ([{"cmd": "SetTransform", "translation": (NAN, 0, 0), "rotation_quat": (0, 0, 0, 0)}],
         "non_finite_world_coordinate: role=Object"),
        ([{"cmd": "AddLabel", "world_pos": (0, 1.5e6, 0)}],
         "out_of_render_frame_residual: role=Content residual=1500000 bound=1000000"),
        ([{"cmd": "SetPointCloudParams", "point_size": INF}], "non_finite_point_cloud_camera"),
        ([], None),
    ],
)
def test_batch_coordinates_and_conflicts(make_viewer, batch, message):
    viewer = make_viewer(16, 16)
    assert viewer.preflight(batch) == message


FAR_LABEL = {"cmd": "AddLabel", "world_pos": (0, 1.5e6, 0)}
FAR_CONTENT = "out_of_render_frame_residual: role=Content residual=1500000 bound=1000000"


# Each command's own checks run in batch order, and within a command in the
# order it lists them; the first failing one answers.
@pytest.mark.parametrize(
    "batch, message",
    [
        ([FAR_LABEL, {"cmd": "SetPointCloudParams", "radius": NAN}], FAR_CONTENT),
        ([{"cmd": "SetPointCloudParams", "radius": NAN}, FAR_LABEL], "non_finite_point_cloud_camera"),
        ([{"cmd": "SetTerrainCamera", "fov_deg": NAN}], "non_finite_terrain_camera"),
        ([{"cmd": "SetTerrainCamera", "target": (0, 1.5e6, 0)}, FAR_LABEL],
         "out_of_render_frame_residual: role=Target residual=1500000 bound=1000000"),
        ([{"cmd": "SetTerrainCamera", "radius": INF, "target": (0, 1.5e6, 0)}], "non_finite_terrain_camera"),
        ([{"cmd": "SetTerrain", "theta": NAN, "target": (NAN, 0, 0)}], "non_finite_terrain_camera"),
        ([{"cmd": "SetTerrain", "target": (NAN, 0, 0)}], "non_finite_world_coordinate: role=Target"),
        ([{"cmd": "AddVectorOverlay", "name": "v", "positions": [(0, 0, 0), (0, 1.5e6, 0)]}], FAR_CONTENT),
        ([{"cmd": "AddVectorOverlay", "name": "v", "positions": [(0, 0, 0)]}, {"cmd": "AddCallout"}], None),
    ],
)
def test_each_command_answers_its_own_checks_in_order(make_viewer, batch, message):
    viewer = make_viewer(16, 16)
    assert viewer.preflight(batch) == message


def test_a_transform_alone_moves_the_anchor_candidate_and_skips_the_general_camera(make_viewer):
    viewer = make_viewer(16, 16)
    # The general camera (eye near the origin) is 3e6 from the new
    # translation's anchor, yet without a look-at it is not checked.
    assert viewer.preflight([{"cmd": "SetTransform", "translation": (3e6, 0, 0)}]) is None
    refused = viewer.preflight([{"cmd": "SetTransform", "translation": (3e6, 0, 0)}, look_at((1, 2, 3))])
    assert refused.startswith("out_of_render_frame_residual: role=Eye")


def test_a_refused_batch_applies_none_of_its_commands(make_viewer, tmp_path):
    write_las(tmp_path / "a.las", [0, 1], [0, 1], [0, 1])
    viewer = make_viewer(16, 16)
    revision = viewer.applied_command_revision
    batch = [look_at((5, 6, 7)), load_cmd(tmp_path / "a.las"), load_cmd(tmp_path / "a.las", point_size=0.0)]
    assert viewer.apply_batch(batch) == "invalid point-cloud load parameters"
    assert viewer.point_cloud() is None
    assert viewer.camera()["eye"] != (5.0, 6.0, 7.0)
    assert viewer.applied_command_revision == revision
    assert viewer.apply_batch(batch[:2]) is None
    assert viewer.point_cloud()["instance_count"] == 2
    assert viewer.applied_command_revision == revision + 2


def wide_cloud(tmp_path, extent):
    """A cloud `extent` wide along x, centred at (10000 + extent / 2, 0, 0)."""
    path = tmp_path / f"wide{int(extent)}.las"
    write_las(path, [10000, 10000 + extent], [0, 0], [0, 0], scale=1.0)
    return path


def cloud_eye_residual(zoom, extent):
    """The largest offset of the batch check's point-cloud eye (single precision)."""
    d = np.float32(zoom) * np.float32(2.0) * np.float32(max(extent, 100.0))
    return float(np.float32(0.707) * d)


def test_a_radius_acts_as_a_zoom_limited_to_one_hundred(make_viewer, tmp_path):
    path = wide_cloud(tmp_path, 8000.0)
    viewer = make_viewer(16, 16)
    assert viewer.apply(load_cmd(path)) is None
    expected = ("out_of_render_frame_residual: role=Eye residual=" + plain(cloud_eye_residual(100, 8000.0))
                + " bound=1000000")
    for radius in (1000.0, 100.0):
        assert viewer.preflight([{"cmd": "SetPointCloudParams", "radius": radius}]) == expected
    assert viewer.preflight([{"cmd": "SetPointCloudParams", "radius": 50.0}]) is None
    # A NaN radius fails the camera check first; an infinite one passes it
    # as zoom 100 ... and is then refused as a non-finite camera value.
    assert viewer.preflight([{"cmd": "SetPointCloudParams", "radius": NAN}]) == "non_finite_world_coordinate: role=Eye"
    small = wide_cloud(tmp_path, 100.0)
    assert viewer.apply(load_cmd(small)) is None
    assert viewer.preflight([{"cmd": "SetPointCloudParams", "radius": INF}]) == "non_finite_point_cloud_camera"


def test_clearing_after_a_load_makes_the_cloud_inactive(make_viewer, tmp_path):
    # 800000 wide: its camera's eye lies 1.13e6 above its centre.
    path = tmp_path / "huge.las"
    write_las(path, [0, 800000], [0, 0], [0, 0], scale=1.0)
    viewer = make_viewer(16, 16)
    alone = viewer.preflight([load_cmd(path)])
    assert alone == ("out_of_render_frame_residual: role=Eye residual=" + plain(cloud_eye_residual(1, 800000.0))
                     + " bound=1000000")
    assert viewer.preflight([load_cmd(path), {"cmd": "ClearPointCloud"}]) is None
    # Hidden in the same batch: the same.
    assert viewer.preflight([load_cmd(path), {"cmd": "SetPointCloudParams", "visible": False}]) is None


FAILPOINT = "point_cloud_repack_failpoint: point=before_anchor_publish; unchanged_state=true"


@pytest.mark.parametrize(
    "ci, point, fires",
    [
        ("1", "before_anchor_publish", True),
        ("1", "elsewhere", False),
        ("true", "before_anchor_publish", False),
        (None, "before_anchor_publish", False),
        ("1", None, False),
    ],
)
def test_the_repack_failure_point_needs_both_variables_and_a_moving_anchor(
        make_viewer, tmp_path, monkeypatch, ci, point, fires):
    path = wide_cloud(tmp_path, 100.0)
    viewer = make_viewer(16, 16)
    assert viewer.apply(load_cmd(path)) is None
    # Set after the viewer exists: the CI switch also gates its adapter.
    for name, value in (("RUN_M06_VIEWER_CI", ci), ("QUARVEX_M06_POINT_REPACK_FAILPOINT", point)):
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    batch = [{"cmd": "SetPointCloudParams", "point_size": 3.0}]
    # Before a frame the anchor is still at the origin; the cloud would move it.
    assert viewer.preflight(batch) == (FAILPOINT if fires else None)
    # Without a parameter command the failure point is not consulted.
    assert viewer.preflight([look_at((1, 2, 3))]) is None
    # Once a frame has moved the anchor next to the cloud, nothing moves.
    viewer.render()
    assert viewer.preflight(batch) is None


def terrain_camera(target=None, **angles):
    command = {"cmd": "SetTerrainCamera", **angles}
    if target is not None:
        command["target"] = target
    return command


@pytest.mark.parametrize(
    "batch, message",
    [
        # The terrain's anchor follows its target: a far target moves the
        # frame with it, and its eye comes along.
        ([terrain_camera((2e6, 0.0, 0.0))], None),
        ([terrain_camera((1.0, 0.0, 0.0)), {"cmd": "SetTerrain", "target": (1.0, 0.0, 0.0)}], None),
        ([terrain_camera((1.0, 0.0, 0.0)), {"cmd": "SetTerrain", "target": (2.0, 0.0, 0.0)}],
         "ambiguous prospective batch: conflicting terrain targets"),
        ([terrain_camera(phi_deg=NAN)], "non_finite_terrain_camera"),
        ([{"cmd": "SetTerrain", "fov": INF}], "non_finite_terrain_camera"),
        # The terrain camera is chosen, so a look-at's own pose is checked
        # against the terrain's frame.
        ([look_at((1.5e6, 0.0, 0.0), target=(1.5e6, 0.0, 1.0))],
         "out_of_render_frame_residual: role=Eye residual=1500000 bound=1000000"),
        ([{"cmd": "LoadTerrain", "path": "dem.tif"}], "NotFound: path not found: dem.tif"),
    ],
)
def test_a_loaded_terrain_leads_the_prospective_camera(make_viewer, batch, message):
    viewer = make_viewer(16, 16)
    viewer.set_terrain_camera({"target": (0.0, 0.0, 0.0), "radius": 1000.0})
    assert viewer.preflight(batch) == message


def write_dem(path, transform):
    _quarvex.write_raster(str(path), np.zeros((4, 8), np.float32), crs="EPSG:32633", transform=transform)
    return str(path)


def test_a_terrain_load_is_checked_by_its_file_and_moves_the_frame_to_it(make_viewer, tmp_path):
    viewer = make_viewer(16, 16)
    # North-up 8 x 4 samples of 10 m: the camera orbits the footprint's
    # middle, 3.5 million units out, and the frame follows it there.
    far = write_dem(tmp_path / "far.tif", (10.0, 0.0, 3.5e6, 0.0, -10.0, 0.0))
    assert viewer.preflight([{"cmd": "LoadTerrain", "path": far}]) is None
    # A look-at beside the world origin is then 3,500,039 units off the
    # frame's anchor (3500040, 0, 20).
    assert viewer.preflight([{"cmd": "LoadTerrain", "path": far}, look_at((1, 2, 3))]) == (
        "out_of_render_frame_residual: role=Eye residual=3500039 bound=1000000")
    south_up = write_dem(tmp_path / "south.tif", (10.0, 0.0, 500000.0, 0.0, 10.0, 0.0))
    assert viewer.preflight([{"cmd": "LoadTerrain", "path": south_up}]) == (
        f"InvalidTransform: unsupported_axis_orientation: path={south_up} "
        "coefficients=[10.0, 0.0, 500000.0, 0.0, 10.0, 0.0]")
    other = write_dem(tmp_path / "other.tif", (10.0, 0.0, 0.0, 0.0, -10.0, 0.0))
    assert viewer.preflight([{"cmd": "LoadTerrain", "path": far}, {"cmd": "LoadTerrain", "path": other}]) == (
        "ambiguous prospective batch: conflicting terrain paths")


def test_a_terrain_keeps_a_held_cloud_out_of_the_camera_choice(make_viewer, tmp_path):
    path = tmp_path / "huge.las"
    write_las(path, [0, 800000], [0, 0], [0, 0], scale=1.0)
    viewer = make_viewer(16, 16)
    viewer.set_terrain_camera({"target": (0.0, 0.0, 0.0), "radius": 1000.0})
    # The cloud's own far eye is not checked while the terrain camera leads.
    assert viewer.preflight([load_cmd(path)]) is None


def test_held_cloud_points_must_fit_the_frame_the_batch_leads_to(make_viewer, tmp_path):
    write_las(tmp_path / "a.las", [0, 10], [0, 10], [0, 10])
    viewer = make_viewer(16, 16)
    assert viewer.apply(load_cmd(tmp_path / "a.las")) is None
    viewer.set_terrain_camera({"target": (0.0, 0.0, 0.0), "radius": 1000.0})
    far = [terrain_camera((3e6, 0.0, 0.0))]
    assert viewer.preflight(far) == "out_of_render_frame_residual: role=Content residual=3000000 bound=1000000"
    # A hidden (or cleared) cloud is not drawn, so its points do not count.
    assert viewer.preflight(far + [{"cmd": "SetPointCloudParams", "visible": False}]) is None
    assert viewer.preflight(far + [{"cmd": "ClearPointCloud"}]) is None
