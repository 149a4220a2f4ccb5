"""What the scene's family picture tests share: a flat terrain seen from
straight above, where every world point lands, and saving what they look at
(when QV_TEST_PNG_DIR names a folder)."""
import numpy as np

import _quarvex as q
from scene_pictures import keep, project_with


def project(scene, world, width=96, height=64):
    """Pixel coordinates (x right, y down) of a world point under the
    scene's uploaded view and projection, for a frame of width x height."""
    return project_with(scene.debug_uniforms_f32(), world, width, height)


def flat_scene():
    """A flat terrain at height 0 over x, z in [-1.5, 1.5], seen from 6 units
    straight above the origin: image right is +x, image up is -z."""
    s = q.Scene(96, 64, 64)
    s.set_height_from_r32f(np.zeros((8, 8), np.float32))
    s.set_camera_look_at((0.0, 6.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0), 45.0, 0.1, 100.0)
    return s


def ground_point(scene, column, row):
    """The world point (x, 0, z) of the flat terrain under a pixel centre."""
    # Straight down with a square-pixel perspective: x and z scale alike.
    left = project(scene, (-1.0, 0.0, 0.0))
    right = project(scene, (1.0, 0.0, 0.0))
    centre = project(scene, (0.0, 0.0, 0.0))
    per_unit = (right[0] - left[0]) / 2.0
    return np.array([(column + 0.5 - centre[0]) / per_unit, 0.0, (row + 0.5 - centre[1]) / per_unit])


def save(name, pixels):
    """Saves a frame for a person to look at, as keep does."""
    keep(name, np.asarray(pixels, dtype=np.uint8))
