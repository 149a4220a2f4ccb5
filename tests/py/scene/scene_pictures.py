"""What the Scene family picture tests share: a two-level height field, a
camera placed straight down, the ray through a pixel centre from the
uploaded matrices, and a copy of every frame they assert on for a person
to look at, written when QV_TEST_PNG_DIR names a folder."""
import os
import pathlib

import numpy as np
from PIL import Image

CLEAR = np.array([0.02, 0.02, 0.03])  # the main pass's clear colour


def keep(name, rgba):
    """Saves the frame as <QV_TEST_PNG_DIR>/<name>.png when that is set, and
    returns it as ints."""
    folder = os.environ.get("QV_TEST_PNG_DIR")
    if folder:
        pathlib.Path(folder).mkdir(parents=True, exist_ok=True)
        Image.fromarray(np.ascontiguousarray(rgba)).save(pathlib.Path(folder) / f"{name}.png")
    return np.asarray(rgba).astype(int)


def step_field():
    """Heights -0.5 on the left half of the grid (x < 0) and +0.5 on the right."""
    h = np.full((8, 8), -0.5, np.float32)
    h[:, 4:] = 0.5
    return h


def look_down(scene, height=6.0):
    """Straight above the origin: image right is +x, image up is -z."""
    scene.set_camera_look_at((0.0, height, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0), 45.0, 0.1, 100.0)


def project_with(uniforms, world, width, height):
    """Pixel coordinates (x right, y down) of a world point under the
    uploaded view and projection, for a frame of width x height."""
    view = uniforms[:16].reshape(4, 4).T.astype(np.float64)
    proj = uniforms[16:32].reshape(4, 4).T.astype(np.float64)
    clip = proj @ view @ np.array([*world, 1.0])
    ndc = clip[:3] / clip[3]
    return np.array([(ndc[0] * 0.5 + 0.5) * width, (0.5 - ndc[1] * 0.5) * height])


def pixel_ray(uniforms, column, row, width, height):
    """Eye point and unit direction of the ray through a pixel's centre."""
    view = uniforms[:16].reshape(4, 4).T.astype(np.float64)
    proj = uniforms[16:32].reshape(4, 4).T.astype(np.float64)
    inverse = np.linalg.inv(proj @ view)
    ndc = np.array([(column + 0.5) / width * 2.0 - 1.0, 1.0 - (row + 0.5) / height * 2.0])
    near = inverse @ np.array([*ndc, 0.0, 1.0])
    far = inverse @ np.array([*ndc, 1.0, 1.0])
    near, far = near[:3] / near[3], far[:3] / far[3]
    eye = np.linalg.inv(view)[:3, 3]
    direction = far - near
    return eye, direction / np.linalg.norm(direction)


def on_plane(uniforms, column, row, width, height, y):
    """Where the ray through a pixel centre meets the plane at height y."""
    eye, direction = pixel_ray(uniforms, column, row, width, height)
    return eye + direction * (y - eye[1]) / direction[1]
