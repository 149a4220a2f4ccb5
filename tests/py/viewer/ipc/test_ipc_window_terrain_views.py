"""The view mode and the fog given on the command line reach a terrain
loaded later, in the real window: a viewer on a private virtual X server,
driven over TCP, loads a flat terrain and is looked at from a known orbit;
the window (dumped with xwd) and the snapshot both show the encoded
view-space normal, or the linear view depth over the far plane, at every
terrain pixel; with fog on, every terrain pixel of the shaded picture has
moved towards the fog's light by the factor its ray predicts."""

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


def srgb_to_linear(encoded):
    c = np.asarray(encoded, float) / 255
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def window_and_snapshot(tmp_path, name, flags, pbr):
    """Starts a real viewer of W x H with the flags, loads the flat terrain,
    sets the orbit and takes a snapshot; the window's picture a frame later
    and the snapshot, which must be the same picture."""
    dem = write_dem(tmp_path / "flat.tif", np.full((SIZE, SIZE), 100.0))
    with VirtualDisplay() as display:
        viewer = Viewer(tmp_path, display.env(), ["--ipc-port", "0", "--size", f"{W}x{H}", "--ipc-output-dir",
                                                  str(tmp_path), *flags])
        try:
            assert viewer.port is not None, viewer.stderr()
            client = viewer.client()
            assert client.request({"cmd": "load_terrain", "path": dem}) == OK
            assert client.request({"cmd": "set_terrain_camera", "phi_deg": 0, "theta_deg": THETA,
                                   "radius": RADIUS, "fov_deg": FOV, "target": list(TARGET)}) == OK
            if pbr:
                assert client.request({"cmd": "set_terrain_pbr", "enabled": True}) == OK
            assert client.request({"cmd": "snapshot", "path": f"{name}.png"}) == OK
            assert wait_for_frame(client)
            window = dump_window(display, find_window(display, viewer.process.pid))
        finally:
            viewer.stop()
    snapshot = np.asarray(Image.open(tmp_path / f"{name}.png").convert("RGB"))
    Image.fromarray(np.concatenate([window, snapshot], axis=1)).resize((8 * W, 4 * H), Image.NEAREST).save(
        tmp_path / f"{name}_window_and_snapshot.png")
    np.testing.assert_array_equal(snapshot, window)
    return window


@pytest.mark.parametrize("view, pbr", [("normal", False), ("depth", True)], ids=["normal-basic", "depth-pbr"])
def test_a_view_given_at_launch_shows_on_a_terrain_in_the_window_and_the_snapshot(tmp_path, view, pbr):
    window = window_and_snapshot(tmp_path, view, ["--viz", view], pbr)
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


def test_the_fog_given_at_launch_lies_over_the_terrain_in_the_window(tmp_path):
    clear = window_and_snapshot(tmp_path, "clear", [], False)
    fogged = window_and_snapshot(tmp_path, "fogged", ["--fog", "on", "--fog-density", "0.03"], False)
    rays = Rays(orbit_camera(), W, H)
    _, point, inside = rays.ground(2.0)
    # The viewer's default sun: above the horizon at intensity 1, and with
    # the default phase g = 0 its direction does not matter.
    to_point = point[inside] - rays.eye
    distance = np.linalg.norm(to_point, axis=-1)
    ray_y = to_point[:, 1] / distance
    n = 2000
    t = 0.1 + (np.arange(n) + 0.5)[None, :] / n * (distance[:, None] - 0.1)
    rho = 0.03 * np.exp(-np.maximum(rays.eye[1] + t * ray_y[:, None], 0.0) * 0.1)
    rho = np.where(rho > 1e-4, rho, 0.0)
    opacity = 1 - np.exp(-rho.sum(axis=1) * (distance - 0.1) / n)
    light = (1 / (4 * math.pi) + np.array([0.2, 0.25, 0.3]) * 0.5) * opacity[:, None]
    # The shader mixes before the window's sRGB encoding.
    expected = srgb((srgb_to_linear(clear[inside]) * (1 - opacity[:, None]) + light))
    assert opacity.max() > 0.4
    assert np.abs(fogged[inside] - expected).max() <= 2.5
