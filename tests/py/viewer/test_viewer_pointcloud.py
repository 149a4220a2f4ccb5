"""The viewer's point-cloud commands on the offscreen viewer: loading a LAS
file under a point budget, the records and GPU instances it makes, clearing,
the parameter command, and the cloud as the frame camera. Fixtures are
written and read back by laspy, the independent reference."""

import json
import math
import os

import numpy as np
import pytest

import _quarvex
from las_files import FORMATS_WITH_COLOUR, FORMATS_WITHOUT_COLOUR, line_cloud, patch, write_las

FAILED = "point_cloud_execution_failed: "
REJECTED = "point_cloud_parameter_rejected: "


def load(viewer, path, point_size=2.0, max_points=1_000_000, color_mode=None):
    command = {"cmd": "LoadPointCloud", "path": str(path), "point_size": point_size, "max_points": max_points}
    if color_mode is not None:
        command["color_mode"] = color_mode
    return viewer.apply(command)


def params(viewer, **fields):
    return viewer.apply({"cmd": "SetPointCloudParams", **fields})


def viewer_axes(las):
    """The file's x, z, y: the viewer's up axis is the file's z."""
    return np.stack([np.asarray(las.x), np.asarray(las.z), np.asarray(las.y)], axis=1)


@pytest.mark.parametrize(
    "max_points, kept, stride",
    [(300, 300, 3), (5000, 1000, 1), (1000, 1000, 1), (999, 999, 1), (1, 1, 1000)],
)
def test_the_budget_keeps_every_stride_th_point_in_file_order(make_viewer, tmp_path, capfd, max_points, kept, stride):
    reference = line_cloud(tmp_path / "line.las")
    viewer = make_viewer(16, 16)
    assert load(viewer, tmp_path / "line.las", max_points=max_points) is None
    cloud = viewer.point_cloud()
    expected = viewer_axes(reference)[::stride][:kept]
    assert cloud["instance_count"] == kept
    np.testing.assert_array_equal(cloud["positions"], expected)
    assert cloud["order_length"] == kept
    err = capfd.readouterr().err
    assert f"[pointcloud] File has 1000 points\n" in err
    assert f"[pointcloud] Loading {min(max_points, 1000 // stride)} points (stride {stride})\n" in err


@pytest.mark.parametrize("point_format, version", FORMATS_WITHOUT_COLOUR)
def test_a_file_without_colour_gives_white_points(make_viewer, tmp_path, point_format, version):
    path = tmp_path / "plain.las"
    line_cloud(path, n=20, point_format=point_format, version=version, intensity=np.arange(20) * 100)
    viewer = make_viewer(16, 16)
    assert load(viewer, path) is None
    cloud = viewer.point_cloud()
    assert cloud["has_rgb"] is False
    np.testing.assert_array_equal(cloud["color"], np.ones((20, 3), np.float32))


@pytest.mark.parametrize("point_format, version", FORMATS_WITH_COLOUR)
def test_colour_channels_are_read_as_sixteen_bit_fractions(make_viewer, tmp_path, point_format, version):
    rng = np.random.default_rng(point_format)
    rgb = rng.integers(0, 65536, size=(30, 3))
    path = tmp_path / "colour.las"
    reference = line_cloud(path, n=30, rgb=rgb, point_format=point_format, version=version)
    viewer = make_viewer(16, 16)
    assert load(viewer, path) is None
    cloud = viewer.point_cloud()
    assert cloud["has_rgb"] is True
    expected = np.stack([reference.red, reference.green, reference.blue], axis=1) / 65535.0
    np.testing.assert_array_equal(cloud["color"], expected.astype(np.float32))
    np.testing.assert_array_equal(cloud["positions"], viewer_axes(reference))


def test_colour_channels_that_all_fit_eight_bits_are_read_as_eight_bit_fractions(make_viewer, tmp_path):
    # Many writers store 8-bit colours in the 16-bit fields: read as 16-bit
    # fractions they would be near black.
    point_format, version = FORMATS_WITH_COLOUR[0]
    rgb = np.random.default_rng(5).integers(0, 250, size=(30, 3))
    path = tmp_path / "colour.las"
    reference = line_cloud(path, n=30, rgb=rgb, point_format=point_format, version=version)
    viewer = make_viewer(16, 16)
    assert load(viewer, path) is None
    expected = np.stack([reference.red, reference.green, reference.blue], axis=1) / 255.0
    np.testing.assert_array_equal(viewer.point_cloud()["color"], expected.astype(np.float32))


@pytest.mark.parametrize("max_points", [1_000_000, 1000])
def test_a_laz_file_loads_the_points_of_its_las_copy(make_viewer, tmp_path, max_points):
    pytest.importorskip("lazrs")
    import laspy

    rng = np.random.default_rng(3)
    n = 3000
    rgb = rng.integers(0, 65536, size=(n, 3))
    raw = tmp_path / "cloud.las"
    reference = line_cloud(raw, n=n, rgb=rgb, point_format=3, version="1.3", intensity=rng.integers(0, 65536, n))
    compressed = tmp_path / "cloud.laz"
    reference.write(str(compressed), laz_backend=laspy.LazBackend.Lazrs)
    viewer = make_viewer(16, 16)
    clouds = []
    for path in (raw, compressed):
        assert load(viewer, path, max_points=max_points) is None
        clouds.append(viewer.point_cloud())
    las_cloud, laz_cloud = clouds
    assert laz_cloud["instance_count"] == min(n, max_points)
    stride = n // min(n, max_points)
    np.testing.assert_array_equal(laz_cloud["positions"], viewer_axes(reference)[::stride][:max_points])
    for key in ("positions", "color", "intensity", "elevation", "instances"):
        np.testing.assert_array_equal(laz_cloud[key], las_cloud[key], err_msg=key)
    assert laz_cloud["center"] == las_cloud["center"]


def test_intensities_are_normalised_and_equal_ones_become_one_half(make_viewer, tmp_path, capfd):
    viewer = make_viewer(16, 16)
    raw = np.array([100, 300, 200, 500, 100])
    line_cloud(tmp_path / "varied.las", n=5, intensity=raw)
    assert load(viewer, tmp_path / "varied.las") is None
    cloud = viewer.point_cloud()
    assert cloud["has_intensity"] is True
    np.testing.assert_allclose(cloud["intensity"], (raw - 100) / 400.0, rtol=0, atol=1e-7)
    out = capfd.readouterr().out
    assert "[pointcloud] Intensity range: 100 - 500\n" in out
    assert "[pointcloud] Normalized intensity to 0-1 range\n" in out

    line_cloud(tmp_path / "flat.las", n=5, intensity=np.full(5, 7))
    assert load(viewer, tmp_path / "flat.las") is None
    cloud = viewer.point_cloud()
    assert cloud["has_intensity"] is False
    np.testing.assert_array_equal(cloud["intensity"], np.full(5, 0.5, np.float32))
    assert "[pointcloud] All intensities same, using 0.5\n" in capfd.readouterr().out


def test_elevation_runs_between_the_header_z_bounds_and_is_one_half_when_flat(make_viewer, tmp_path):
    viewer = make_viewer(16, 16)
    reference = write_las(tmp_path / "ramp.las", [0, 1, 2, 3], [0, 0, 0, 0], [10, 12.5, 15, 20])
    assert load(viewer, tmp_path / "ramp.las") is None
    lo, hi = reference.header.mins[2], reference.header.maxs[2]
    np.testing.assert_allclose(viewer.point_cloud()["elevation"], (np.asarray(reference.z) - lo) / (hi - lo), atol=1e-7)

    write_las(tmp_path / "level.las", [0, 5, 9], [1, 2, 3], [42, 42, 42])
    assert load(viewer, tmp_path / "level.las") is None
    np.testing.assert_array_equal(viewer.point_cloud()["elevation"], np.full(3, 0.5, np.float32))


def test_instances_are_anchor_relative_records_of_twelve_values(make_viewer, tmp_path):
    path = tmp_path / "far.las"
    # Centre (5000.5, 20, 3001): beyond the rebase distance, so without a
    # terrain the cloud becomes the anchor.
    reference = write_las(path, [5000, 5001], [3000, 3002], [10, 30], intensity=[0, 10],
                          rgb=[[65535, 0, 0], [0, 65535, 0]])
    viewer = make_viewer(16, 16)
    assert load(viewer, path) is None
    cloud = viewer.point_cloud()
    assert cloud["center"] == (5000.5, 20.0, 3001.0)
    assert cloud["render_anchor"] == cloud["center"]
    assert cloud["instance_buffer_size"] == 2 * 48
    rows = cloud["instances"].reshape(2, 12)
    positions = viewer_axes(reference) - np.array(cloud["render_anchor"])
    np.testing.assert_array_equal(rows[:, 0:3], positions.astype(np.float32))
    np.testing.assert_array_equal(rows[:, 3], [0.0, 1.0])          # elevation
    np.testing.assert_array_equal(rows[:, 4:7], [[1, 0, 0], [0, 1, 0]])
    np.testing.assert_array_equal(rows[:, 7], [0.0, 1.0])          # intensity
    np.testing.assert_array_equal(rows[:, 8], [1.0, 1.0])          # size
    np.testing.assert_array_equal(rows[:, 9:12], np.zeros((2, 3)))
    assert cloud["extent"] == 100.0  # the largest size (20) raised to 100


def test_statistics_report_the_cloud_of_a_frame(make_viewer, tmp_path):
    line_cloud(tmp_path / "line.las")
    viewer = make_viewer(16, 16)
    assert load(viewer, tmp_path / "line.las", max_points=5000) is None
    viewer.render()
    stats = json.loads(_quarvex._viewer_ipc_stats_json_for_test())
    assert stats["active_camera"] == "point_cloud"
    assert stats["point_cloud_point_count"] == 1000
    assert stats["point_cloud_visible_point_count"] == 1000
    assert stats["point_cloud_source_bytes"] == 48000
    assert stats["point_cloud_render_cache_bytes"] == 48000
    assert stats["point_cloud_gpu_instance_bytes"] == 48000
    assert stats["point_cloud_gpu_instance_id"] != 0

    params(viewer, visible=False)
    viewer.render()
    stats = json.loads(_quarvex._viewer_ipc_stats_json_for_test())
    assert stats["active_camera"] == "general"
    assert stats["point_cloud_point_count"] == 1000
    assert stats["point_cloud_visible_point_count"] == 0


def test_the_loaded_cloud_is_the_frame_camera_until_it_is_cleared(make_viewer, tmp_path, capfd):
    line_cloud(tmp_path / "line.las", n=100)
    viewer = make_viewer(16, 16)
    assert load(viewer, tmp_path / "line.las") is None
    cloud = viewer.point_cloud()
    assert (cloud["phi"], cloud["theta"], cloud["radius"], cloud["visible"]) == (
        pytest.approx(0.7), pytest.approx(0.5), 1.0, True)
    camera = viewer.camera()
    assert camera["role"] == "point_cloud"
    # Yaw phi, pitch theta, distance 2 x max(extent, 100) x radius.
    s = 2 * max(cloud["extent"], 100) * 1.0
    phi, theta = np.float32(0.7), np.float32(0.5)
    expected = np.array(cloud["center"]) + s * np.array(
        [math.cos(theta) * math.cos(phi), math.sin(theta), math.cos(theta) * math.sin(phi)])
    np.testing.assert_allclose(camera["eye"], expected, rtol=1e-5)
    assert camera["target"] == cloud["center"]

    revision = viewer.applied_command_revision
    assert viewer.apply({"cmd": "ClearPointCloud"}) is None
    assert viewer.applied_command_revision == revision + 1
    cleared = viewer.point_cloud()
    assert cleared["instance_count"] == 0 and not cleared["has_instance_buffer"]
    assert len(cleared["positions"]) == 0 and cleared["order_length"] == 0
    # Settings, bounds and anchor stay.
    assert cleared["center"] == cloud["center"] and cleared["point_size"] == cloud["point_size"]
    assert viewer.camera()["role"] == "general"
    assert "[pointcloud] Cleared\n" in capfd.readouterr().out
    # Parameters still apply to the cleared cloud.
    assert params(viewer, point_size=4.0) is None
    assert viewer.point_cloud()["point_size"] == 4.0


def test_clearing_without_a_cloud_prints_and_counts_as_applied(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    revision = viewer.applied_command_revision
    assert viewer.apply({"cmd": "ClearPointCloud"}) is None
    assert viewer.applied_command_revision == revision + 1
    assert viewer.point_cloud() is None
    assert capfd.readouterr().out.endswith("[pointcloud] Cleared\n")


def test_parameters_before_any_load_are_refused(make_viewer):
    viewer = make_viewer(16, 16)
    assert params(viewer, point_size=3.0) == "point-cloud parameters require a loaded point cloud"
    assert viewer.point_cloud() is None


NAN = float("nan")


@pytest.mark.parametrize(
    "fields, stored",
    [
        ({"point_size": 0.1}, {"point_size": 0.5}),
        ({"point_size": 80.0}, {"point_size": 50.0}),
        ({"theta": 3.0}, {"theta": 1.5}),
        ({"theta": 0.0}, {"theta": pytest.approx(0.1)}),
        ({"radius": 500.0}, {"radius": 100.0}),
        ({"color_mode": "INTENSITY"}, {"color_mode": "Intensity"}),
        ({"color_mode": "Rgb"}, {"color_mode": "Rgb"}),
        ({"color_mode": "height"}, {"color_mode": "Elevation"}),
        ({"visible": False, "phi": 2.0}, {"visible": False, "phi": 2.0}),
    ],
)
def test_parameter_changes_are_limited_and_stored(make_viewer, tmp_path, capfd, fields, stored):
    line_cloud(tmp_path / "line.las", n=50)
    viewer = make_viewer(16, 16)
    assert load(viewer, tmp_path / "line.las", color_mode="rgb") is None
    assert params(viewer, **fields) is None
    cloud = viewer.point_cloud()
    for key, value in stored.items():
        assert cloud[key] == value
    line = capfd.readouterr().out.splitlines()[-1]
    assert line.startswith("[pointcloud] Params updated: size=")
    assert f"mode={cloud['color_mode']}, phi={cloud['phi']:.3f}, theta={cloud['theta']:.3f}" in line


@pytest.mark.parametrize(
    "fields, message",
    [
        ({"point_size": 0.0}, "invalid point-cloud parameter"),
        ({"point_size": -2.0}, "invalid point-cloud parameter"),
        ({"point_size": float("inf")}, "invalid point-cloud parameter"),
        ({"radius": NAN}, "invalid point-cloud parameter"),
        ({"phi": NAN}, "invalid point-cloud parameter"),
        ({"theta": NAN, "point_size": 3.0}, "invalid point-cloud parameter"),
    ],
)
def test_refused_parameters_change_nothing(make_viewer, tmp_path, fields, message):
    line_cloud(tmp_path / "line.las", n=50)
    viewer = make_viewer(16, 16)
    assert load(viewer, tmp_path / "line.las", point_size=7.0) is None
    before = viewer.point_cloud()
    revision = viewer.applied_command_revision
    assert params(viewer, **fields) == f"{REJECTED}{message}; unchanged_state=true"
    after = viewer.point_cloud()
    for key in ("point_size", "phi", "theta", "radius", "visible", "color_mode"):
        assert after[key] == before[key]
    assert viewer.applied_command_revision == revision


def test_an_orbit_eye_outside_the_frame_is_refused(make_viewer, tmp_path):
    # Extent 20000: radius 100 puts the eye 4e6 from the centre.
    write_las(tmp_path / "wide.las", [0, 20000], [0, 0], [0, 0])
    viewer = make_viewer(16, 16)
    assert load(viewer, tmp_path / "wide.las") is None
    refused = params(viewer, radius=100.0)
    assert refused.startswith(REJECTED + "out_of_render_frame_residual: role=Eye residual=")
    assert refused.endswith(" bound=1000000; unchanged_state=true")
    assert viewer.point_cloud()["radius"] == 1.0


def test_load_parameters_and_the_point_size_limit(make_viewer, tmp_path, capfd):
    line_cloud(tmp_path / "line.las", n=10)
    viewer = make_viewer(16, 16)
    assert load(viewer, tmp_path / "line.las", point_size=100.0, color_mode="Intensity") is None
    cloud = viewer.point_cloud()
    assert cloud["point_size"] == 50.0
    assert cloud["color_mode"] == "Intensity"
    err = capfd.readouterr().err
    assert f'[pointcloud] Loading: {tmp_path / "line.las"} (size=100, max=1000000, mode=Some("Intensity"))\n' in err
    # A budget of 0 reaching the handler is refused before the file is read.
    assert load(viewer, tmp_path / "missing.las", max_points=0) == FAILED + "invalid point-cloud load parameters"
    assert viewer.point_cloud()["instance_count"] == 10


def las_bytes(tmp_path):
    path = tmp_path / "good.las"
    line_cloud(path, n=10)
    return path


@pytest.mark.parametrize(
    "damage, reason",
    [
        # LASzip's compressed point format bit.
        (lambda p: patch(p, 104, bytes([0x80])), "LAZ-compressed file has no laszip VLR"),
        (lambda p: patch(p, 0, b"LASX"), "not a LAS file (no LASF signature)"),
        # A count the file cannot hold is refused before anything is allocated.
        (lambda p: patch(p, 107, (4_000_000_000).to_bytes(4, "little")),
         "LAS header declares 4000000000 points of 20 bytes, more than the 200 bytes of point data in the file"),
        (lambda p: patch(p, 96, (10**6).to_bytes(4, "little")),
         "LAS point data offset 1000000 lies outside the file of 427 bytes"),
        (lambda p: patch(p, 105, (12).to_bytes(2, "little")),
         "LAS point record length 12 is too short for point format 0"),
        (lambda p: patch(p, 104, bytes([11])), "unsupported LAS point format 11"),
        (lambda p: os.truncate(p, 100), "LAS header is truncated: 100 bytes in the file"),
        (lambda p: os.truncate(p, 300), "LAS header declares 10 points of 20 bytes, more than the 73 bytes of point data in the file"),
    ],
)
def test_damaged_and_compressed_files_are_refused_and_keep_the_first_cloud(make_viewer, tmp_path, damage, reason):
    good = las_bytes(tmp_path)
    assert os.path.getsize(good) == 427
    viewer = make_viewer(16, 16)
    assert load(viewer, good) is None
    bad = tmp_path / "bad.las"
    bad.write_bytes(good.read_bytes())
    damage(bad)
    assert load(viewer, bad) == FAILED + "Failed to open LAS/LAZ file: " + reason
    assert viewer.point_cloud()["instance_count"] == 10
    assert viewer.camera()["role"] == "point_cloud"


def test_only_regular_files_are_opened(make_viewer, tmp_path):
    fifo = tmp_path / "pipe.las"
    os.mkfifo(fifo)
    viewer = make_viewer(16, 16)
    for path in (fifo, tmp_path):
        assert load(viewer, path) == f"{FAILED}Failed to open LAS/LAZ file: {path} is not a regular file"
    assert load(viewer, tmp_path / "missing.las").startswith(FAILED + "Failed to open LAS/LAZ file: No such file")
    assert viewer.point_cloud() is None


def test_a_cloud_far_from_the_frame_moves_the_anchor_unless_a_terrain_holds_it(make_viewer, tmp_path):
    # 1000 units across, 5e6 from the origin.
    write_las(tmp_path / "far.las", [5_000_000, 5_001_000], [0, 0], [0, 10], scale=0.5)
    viewer = make_viewer(16, 16)
    viewer.set_terrain_camera({"target": (0.0, 0.0, 0.0), "radius": 1000.0})
    refused = load(viewer, tmp_path / "far.las")
    assert refused == FAILED + "out_of_render_frame_residual: role=Content residual=5000000 bound=1000000"
    assert viewer.point_cloud() is None
    viewer.set_terrain_camera(None)
    assert load(viewer, tmp_path / "far.las") is None
    assert viewer.point_cloud()["render_anchor"] == (5_000_500.0, 5.0, 0.0)


def test_a_frame_that_moves_the_anchor_rebuilds_the_instances_around_it(make_viewer, tmp_path):
    reference = write_las(tmp_path / "far.las", [5000, 5040, 5020], [3000, 3010, 3030], [0, 5, 9])
    viewer = make_viewer(16, 16)
    assert load(viewer, tmp_path / "far.las") is None
    before = viewer.point_cloud()
    viewer.render()
    camera = viewer.camera()
    # The cloud's camera is the frame camera; its eye (about 200 units from
    # the centre) becomes the anchor.
    assert camera["rebase_count"] == 1
    assert camera["anchor_origin"] == camera["eye"]
    after = viewer.point_cloud()
    assert after["render_anchor"] == camera["anchor_origin"] != before["render_anchor"]
    rows = after["instances"].reshape(3, 12)
    expected = (viewer_axes(reference) - np.array(camera["anchor_origin"])).astype(np.float32)
    np.testing.assert_array_equal(rows[:, 0:3], expected)
    np.testing.assert_array_equal(rows[:, 3:], before["instances"].reshape(3, 12)[:, 3:])
