"""The measured run of a globe scene: every waypoint of a scripted descent,
then the two-frame physical probe 6 km over the last one, and the metrics
record, which a software adapter never gets. Each stage before that refusal
must have met its threshold (jitter, control, memory, boundary samples,
cracks, one bounded streaming step per frame), so on the CPU renderer the
refusal is the pass.

The ground is flat at height 0 around lon 10, lat 0 (the capture tests'
GeoTIFF): straight down from 6 km every pixel of the probe's 256 x 192 view
is ground."""
import os

import numpy as np
import pytest

import quarvex as qv

from test_ridev_capture import WRITER as FLAT_WRITER  # the capture tests' flat GeoTIFF

TARGET = (10.0, 0.0)
REFUSAL = "RIDEV metrics incomplete: RIDEV metrics require a physical non-software GPU adapter"
DUMPS = ("ridev-debug-depth.pgm", "ridev-debug-depth.f32", "ridev-debug-coverage.pgm")
SIZE = (256, 192)


@pytest.fixture(scope="module")
def flat_cog(tmp_path_factory):
    import subprocess
    path = tmp_path_factory.mktemp("descent-cog") / "flat.tif"
    written = subprocess.run(["/usr/bin/python3", "-c", FLAT_WRITER, str(path)], capture_output=True, text=True)
    assert written.returncode == 0, f"GDAL could not write the COG (gdal-bin, python3-gdal): {written.stderr}"
    return str(path)


@pytest.fixture(scope="module")
def scene(flat_cog):
    if qv.Session().device_type != "Cpu":
        pytest.skip("on a physical adapter a descent is measured, not refused")
    return qv.GlobeScene(flat_cog, *TARGET, "Equator")


def leaves_no_capture_behind(scene):
    state = scene._last_render_for_test()
    assert (state["ridev_capture_active"], state["capture_request_pending"], state["pending_capture_frames"]) == (
        False, False, 0)
    with pytest.raises(RuntimeError, match="^metrics unavailable before scripted descent is complete$"):
        scene.metrics()
    return state


@pytest.fixture(scope="module")
def four_waypoint_descent(scene, tmp_path_factory):
    """One descent of four waypoints, run with the gate variable at "01"
    (not the gate's "1") and without the debug variable, in a folder of its
    own: its error, the rendered count before it and the state after it."""
    folder = tmp_path_factory.mktemp("descent-cwd")
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("QUARVEX_RUN_RIDEV_GPU", "01")
        patch.delenv("QUARVEX_RIDEV_DEBUG_CRACKS", raising=False)
        patch.chdir(folder)
        before = scene.rendered_waypoint_count
        waypoints = [(*TARGET, 20000.0), (*TARGET, 5000.0, 90.0, 30.0), (10.01, 0.0, 1000.0), (*TARGET, 300.0)]
        with pytest.raises(RuntimeError) as info:
            scene.scripted_descent(waypoints)
    return {"error": str(info.value), "before": before, "after": scene.rendered_waypoint_count,
            "position": scene.current_position, "files": list(folder.iterdir())}


def test_a_descent_renders_its_waypoints_and_the_probe_then_refuses_the_software_adapter(scene,
                                                                                      four_waypoint_descent):
    run = four_waypoint_descent
    assert run["error"] == REFUSAL
    assert run["after"] == run["before"] + 4
    assert run["position"] == (*TARGET, 300.0)
    state = leaves_no_capture_behind(scene)
    # Only the waypoint frames count, each with its one bounded step.
    evidence = state["streaming_evidence"]
    assert (evidence["rendered_frames"], evidence["bounded_poll_frames"]) == (4, 4)
    assert run["files"] == []


@pytest.mark.parametrize("gate, waypoints, error, message", [
    ("1", None, RuntimeError, "^QUARVEX_RUN_RIDEV_GPU=1 requires a physical NVIDIA Vulkan discrete adapter"),
    (None, [], ValueError, "^waypoints must not be empty$"),
    (None, [(*TARGET, 300.0), (12.0, 0.0, 300.0)], ValueError, "^RIDEV coverage validation failed for COG source"),
], ids=["gate", "empty", "coverage"])
def test_a_descent_refused_before_rendering_keeps_the_last_runs_evidence(scene, four_waypoint_descent, monkeypatch,
                                                                        gate, waypoints, error, message):
    if gate is not None:
        monkeypatch.setenv("QUARVEX_RUN_RIDEV_GPU", gate)
    before = scene._last_render_for_test()["streaming_evidence"]
    assert before["rendered_frames"] > 0
    count = scene.rendered_waypoint_count
    with pytest.raises(error, match=message):
        scene.scripted_descent(waypoints)
    assert scene.rendered_waypoint_count == count
    assert leaves_no_capture_behind(scene)["streaming_evidence"] == before


def test_the_default_descent_falls_to_the_ground_before_the_probe(scene, monkeypatch):
    monkeypatch.setenv("QUARVEX_RUN_RIDEV_GPU", "true")
    before = scene.rendered_waypoint_count
    with pytest.raises(RuntimeError) as info:
        scene.scripted_descent()
    assert str(info.value) == REFUSAL
    assert scene.rendered_waypoint_count == before + 25
    assert scene.current_position == (*TARGET, 0.0)
    assert leaves_no_capture_behind(scene)["streaming_evidence"]["rendered_frames"] == 25


def read_pgm(path):
    lines = path.read_text().split("\n")
    width, height = map(int, lines[1].split())
    rows = lines[3:3 + height]
    assert all(row.endswith(" ") for row in rows) and lines[3 + height:] == [""]
    return lines[:3], np.array([[int(v) for v in row.split()] for row in rows])


def test_the_probe_dumps_its_depth_and_coverage_through_private_files(scene, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("QUARVEX_RIDEV_DEBUG_CRACKS", "")
    victim = tmp_path / "victim"
    victim.write_text("keep me")
    (tmp_path / DUMPS[2]).symlink_to(victim)
    scene.fly_to(*TARGET, 300.0)
    # The waypoint's far plane is 4 x the terrain extent + its 300 m eye.
    extent = (scene._last_render_for_test()["clip"][1] - 300.0) / 4.0
    evidence = scene._physical_probe_for_test()
    assert evidence["jitter_sample_count"] >= 32 and evidence["lod_crack_pixels"] == 0
    assert evidence["crack_boundary_samples"] >= 64 and evidence["crack_depth_variance"] > 0.0

    assert victim.read_text() == "keep me"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([*DUMPS, "victim"])
    for name in DUMPS:
        path = tmp_path / name
        assert path.is_file() and not path.is_symlink()
        assert os.stat(path).st_mode & 0o777 == 0o600
    width, height = SIZE
    depth = np.fromfile(tmp_path / DUMPS[1], "<f4")
    assert depth.size == width * height
    depth = depth.reshape(height, width)
    header, levels = read_pgm(tmp_path / DUMPS[0])
    assert header == ["P2", f"{width} {height}", "65535"]
    assert np.array_equal(levels, np.floor(np.clip(depth.astype(np.float64), 0.0, 1.0) * 65535.0))
    header, coverage = read_pgm(tmp_path / DUMPS[2])
    assert header == ["P2", f"{width} {height}", "255"]
    # Straight down from 6 km the flat ground fills the view.
    assert coverage.shape == (height, width) and np.all(coverage == 255)
    assert np.all((depth > 0.0) & (depth < 1.0))
    # The second camera hangs half the reanchor distance (the finest cell,
    # extent / 256) plus 1 mm above the 6 km base, straight over the image
    # centre; near 0.1, far 4 x extent + its height. The depth there is that
    # height, within one f32 step of the depth buffer.
    height_m = 6000.0 + float(np.float32(extent / 256.0)) / 2.0 + 0.001
    near, far = 0.1, float(np.float32(4.0 * extent + height_m))
    z = float(depth[height // 2, width // 2])
    quantum = (far - near) * height_m ** 2 / (far * near) * 2.0 ** -23
    assert abs(near * far / (far - (far - near) * z) - height_m) <= quantum
    leaves_no_capture_behind(scene)
