"""The view mode given on the command line reaches a terrain loaded later,
in the real window: a viewer on a private virtual X server, driven over TCP,
loads a flat terrain and is looked at from a known orbit; the window (dumped
with xwd) and the snapshot both show the encoded view-space normal, or the
linear view depth over the far plane, at every terrain pixel."""

import math

import numpy as np
import pytest
from PIL import Image

import _quarvex
from dem_files import SIZE, write_dem
from ipc_clients import OK, Viewer, wait_for_frame
from terrain_rays import Rays
from xserver import VirtualDisplay, dump_window, find_window, tools_missing

pytestmark = [
    pytest.mark.skipif(not hasattr(_quarvex, "run_interactive_viewer_cli"),
                       reason="the viewer's command line is not in this build"),
    pytest.mark.skipif(bool(tools_missing()), reason="needs Xvfb, xdotool and xwd"),
]

W, H = 96, 64
TARGET, RADIUS, THETA, FOV = (80.0, 0.0, 80.0), 150.0, 50.0, 40.0


def srgb(linear):
    """The window's sRGB format: what a shader's linear output is stored as."""
    linear = np.clip(linear, 0.0, 1.0)
    return 255 * np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * linear ** (1 / 2.4) - 0.055)


def orbit_camera():
    """The terrain orbit's frame camera: the eye a radius from the target at
    polar angle theta (azimuth 0), up +y, the far plane ten radii away."""
    t = math.radians(THETA)
    eye = np.array(TARGET) + RADIUS * np.array([math.sin(t), math.cos(t), 0.0])
    return dict(eye=tuple(eye), target=TARGET, up=(0.0, 1.0, 0.0), zfar=10.0 * RADIUS, fov_y_deg=FOV,
                frame_anchor_origin=(0.0, 0.0, 0.0))


@pytest.mark.parametrize("view, pbr", [("normal", False), ("depth", True)], ids=["normal-basic", "depth-pbr"])
def test_a_view_given_at_launch_shows_on_a_terrain_in_the_window_and_the_snapshot(tmp_path, view, pbr):
    dem = write_dem(tmp_path / "flat.tif", np.full((SIZE, SIZE), 100.0))
    with VirtualDisplay() as display:
        viewer = Viewer(tmp_path, display.env(), ["--ipc-port", "0", "--size", f"{W}x{H}", "--ipc-output-dir",
                                                  str(tmp_path), "--viz", view])
        try:
            assert viewer.port is not None, viewer.stderr()
            client = viewer.client()
            assert client.request({"cmd": "load_terrain", "path": dem}) == OK
            assert client.request({"cmd": "set_terrain_camera", "phi_deg": 0, "theta_deg": THETA,
                                   "radius": RADIUS, "fov_deg": FOV, "target": list(TARGET)}) == OK
            if pbr:
                assert client.request({"cmd": "set_terrain_pbr", "enabled": True}) == OK
            assert client.request({"cmd": "snapshot", "path": "shot.png"}) == OK
            assert wait_for_frame(client)
            window = dump_window(display, find_window(display, viewer.process.pid))
        finally:
            viewer.stop()
    snapshot = np.asarray(Image.open(tmp_path / "shot.png").convert("RGB"))
    Image.fromarray(np.concatenate([window, snapshot], axis=1)).resize((8 * W, 4 * H), Image.NEAREST).save(
        tmp_path / "window_and_snapshot.png")
    np.testing.assert_array_equal(snapshot, window)
    rays = Rays(orbit_camera(), W, H)
    depth, _, inside = rays.ground(12.0)
    assert inside.sum() > 2000
    if view == "normal":
        expected = srgb(rays.view_normal((0.0, 1.0, 0.0)) * 0.5 + 0.5)
        assert np.abs(window[inside] - expected).max() <= 1.0, (expected, window[inside][:2])
    else:
        expected = srgb(depth / rays.far)
        assert np.abs(window[..., 0][inside] - expected[inside]).max() <= 1.5
        assert (window[..., 1:][inside] == 0).all()
