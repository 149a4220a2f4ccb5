"""Frames of the offscreen viewer: the fallback picture presented and in
snapshots, snapshot requests and sizes, the title's frame rate, surface
errors."""

import numpy as np
import pytest
from PIL import Image

import _quarvex

# The fallback colour (0.05, 0, 0.15, 1) as each format stores it.
SRGB = (63, 0, 108, 255)
UNORM = (13, 0, 38, 255)


@pytest.mark.parametrize("fmt, expected", [("Bgra8UnormSrgb", SRGB), ("Bgra8Unorm", UNORM), ("Rgba8Unorm", UNORM)])
def test_fallback_frame_is_uniform_in_the_window_and_the_snapshot(make_viewer, tmp_path, capfd, fmt, expected):
    viewer = make_viewer(64, 48, formats=[fmt])
    path = tmp_path / "snap.png"
    viewer.request_snapshot(str(path))
    assert viewer.render() is None
    presented = viewer.presented_rgba()
    assert presented.shape == (48, 64, 4)
    assert (presented.reshape(-1, 4) == expected).all()
    snapshot = np.asarray(Image.open(path).convert("RGBA"))
    assert snapshot.shape == (48, 64, 4)
    assert (snapshot.reshape(-1, 4) == expected).all()
    captured = capfd.readouterr()
    assert f"Saved snapshot to {path}\n" in captured.out
    assert captured.err.count("[viewer-debug] entering render loop (first frame)") == 1
    assert not viewer.snapshot_pending


def test_a_float_surface_writes_no_snapshot_and_drops_the_request(make_viewer, tmp_path, capfd):
    viewer = make_viewer(formats=["Rgba16Float"])
    path = tmp_path / "snap.png"
    viewer.request_snapshot(str(path))
    viewer.render()
    assert not path.exists()
    assert not viewer.snapshot_pending
    assert ("Snapshot failed: snapshot only supports RGBA8/BGRA8 surfaces (got Rgba16Float)\n"
            in capfd.readouterr().err)


def test_the_auto_snapshot_fires_once(make_viewer, tmp_path, monkeypatch, capfd):
    path = tmp_path / "auto.png"
    monkeypatch.setenv("QUARVEX_AUTO_SNAPSHOT_PATH", str(path))
    viewer = make_viewer()
    viewer.render()
    assert path.exists()
    path.unlink()
    viewer.render()
    viewer.render()
    assert not path.exists()
    assert capfd.readouterr().err.count("[viewer-debug] auto snapshot requested: ") == 1


def test_snapshot_overrides_are_scaled_to_the_pixel_bound_and_refused_beyond_the_device(make_viewer, tmp_path,
                                                                                         capfd):
    viewer = make_viewer(snapshot_width=30000, snapshot_height=10000)
    path = tmp_path / "big.png"
    viewer.request_snapshot(str(path))
    viewer.render()
    err = capfd.readouterr().err
    assert "[viewer] Snapshot requested at 28460x9486 (window: 64x48)\n" in err
    # Wider than any 2-D texture of the device: refused at once, not left pending.
    assert viewer.max_texture_dimension_2d < 28460
    assert "Snapshot failed: snapshot size 28460x9486" in err
    assert not viewer.snapshot_pending and not path.exists()


def test_a_snapshot_side_of_zero_is_refused_at_once(make_viewer, tmp_path, capfd):
    viewer = make_viewer(snapshot_width=0, snapshot_height=10)
    path = tmp_path / "zero.png"
    viewer.request_snapshot(str(path))
    viewer.render()
    assert "Snapshot failed: snapshot size 0x10" in capfd.readouterr().err
    assert not viewer.snapshot_pending and not path.exists()
    # The frame itself was drawn and presented.
    assert viewer.frame_count == 1


def test_snapshot_at_the_override_size_and_with_one_override_at_the_window_size(make_viewer, tmp_path, capfd):
    both = make_viewer(snapshot_width=40, snapshot_height=20)
    path = tmp_path / "both.png"
    both.request_snapshot(str(path))
    both.render()
    assert Image.open(path).size == (40, 20)
    assert "[viewer] Snapshot requested at 40x20 (window: 64x48)" in capfd.readouterr().err
    one = make_viewer(snapshot_width=40)
    path = tmp_path / "one.png"
    one.request_snapshot(str(path))
    one.render()
    assert Image.open(path).size == (64, 48)


def test_frames_within_the_first_second_leave_the_title_alone(make_viewer):
    viewer = make_viewer(16, 16, title="quarvex")
    viewer.use_manual_clock()
    for _ in range(10):
        viewer.render()
    viewer.advance_clock(0.999)
    viewer.render()
    assert viewer.title == "quarvex" and viewer.fps == 0.0


def test_120_frames_in_two_seconds_title(make_viewer):
    viewer = make_viewer(16, 16, title="quarvex")
    viewer.use_manual_clock()
    for _ in range(119):
        viewer.render()
    viewer.advance_clock(2.0)
    viewer.render()
    assert viewer.title == "quarvex | FPS: 60.0 | Mode: Orbit | Viz: material"
    assert viewer.presented_title == viewer.title


def test_an_injected_surface_error_ends_the_frame_before_drawing(make_viewer):
    viewer = make_viewer(16, 16)
    assert _quarvex._viewer_inject_surface_error_for_test("out_of_memory")
    assert viewer.render() == "out_of_memory"
    assert viewer.frame_count == 0
    assert viewer.render() is None
    assert viewer.frame_count == 1
