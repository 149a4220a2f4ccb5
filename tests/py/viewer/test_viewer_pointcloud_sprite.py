"""The point sprite of "pointcloud.wgsl", drawn offscreen: one point at the
view centre (the cloud's camera looks at its centre), 20 pixels in radius,
coloured by mode and faded over the outer rim, blended over a clear
(0, 0, 0, 0) target."""

import numpy as np
import pytest

from las_files import patch, write_las

SIZE = 64
RADIUS = 20.0

# The elevation ramp's stops.
STOPS = np.array([(0.2, 0.4, 0.6), (0.3, 0.5, 0.2), (0.6, 0.6, 0.3), (0.5, 0.4, 0.3), (0.9, 0.9, 0.9)])


def elevation_colour(t):
    s = min(max(t, 0.0), 1.0) * 4.0
    i = min(int(s), 3)
    return STOPS[i] + (STOPS[i + 1] - STOPS[i]) * (s - i)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def one_point(tmp_path, rgb=None):
    """A point at file height 3 under header z bounds 0..10: elevation 0.3."""
    path = tmp_path / "one.las"
    write_las(path, [10], [20], [3], rgb=rgb)
    patch(path, 211, np.float64(10.0).tobytes())  # max z
    patch(path, 219, np.float64(0.0).tobytes())   # min z
    return path


def draw(make_viewer, path, mode):
    viewer = make_viewer(SIZE, SIZE, formats=["Rgba8Unorm"])
    assert viewer.apply({"cmd": "LoadPointCloud", "path": str(path), "point_size": RADIUS, "max_points": 10,
                         "color_mode": mode}) is None
    assert viewer.point_cloud()["elevation"][0] == pytest.approx(0.3)
    return viewer.draw_point_cloud_probe(SIZE, SIZE).astype(np.float64)


def pixel_radius():
    """|q| of every pixel centre: its distance from the view centre over the sprite radius."""
    y, x = np.mgrid[0:SIZE, 0:SIZE] + 0.5
    return np.hypot(x - SIZE / 2, y - SIZE / 2) / RADIUS


@pytest.mark.parametrize(
    "mode, rgb, expected",
    [
        ("elevation", None, elevation_colour(0.3)),
        ("rgb", None, elevation_colour(0.3) * (1.0, 0.5, 0.5)),
        ("intensity", None, elevation_colour(0.3) * (0.5, 1.0, 0.5)),
        ("rgb", [[65535, 32768, 0]], np.array([1.0, 32768 / 65535, 0.0])),
    ],
)
def test_the_sprite_is_a_soft_disc_of_the_mode_colour(make_viewer, tmp_path, mode, rgb, expected):
    image = draw(make_viewer, one_point(tmp_path, rgb), mode)
    q = pixel_radius()
    alpha = 1.0 - smoothstep(0.7, 1.0, q)

    centre = image[SIZE // 2, SIZE // 2]
    np.testing.assert_allclose(centre, [*(expected * 255), 255], atol=1.0)

    # Inside the disc: straight alpha over a clear target, so the stored
    # colour is colour x alpha and the stored alpha is alpha.
    inside = q < 0.98
    np.testing.assert_allclose(image[inside][:, 3], alpha[inside] * 255, atol=2.0)
    np.testing.assert_allclose(image[inside][:, :3], np.outer(alpha[inside], expected) * 255, atol=2.0)

    # The pixel nearest 0.85 of the radius is half covered.
    y, x = np.unravel_index(np.argmin(np.abs(q - 0.85)), q.shape)
    assert abs(q[y, x] - 0.85) < 0.01
    assert image[y, x, 3] / 255 == pytest.approx(0.5, abs=0.03)

    # Outside it the clear colour stays.
    outside = q > 1.02
    assert outside.sum() > SIZE * SIZE // 2
    assert (image[outside] == 0).all()
