"""The pixel rays of the viewer's frame camera, for predicting where each
pixel of a terrain picture meets a flat terrain and what it shows there."""

import math

import numpy as np

from dem_files import SPAN


class Rays:
    """The frame camera's pixel rays: the right-handed look-at of the eye,
    target and up the viewer reports, the vertical field of view over the
    picture's height. `direction` has a view depth of 1 per unit of its
    parameter."""

    def __init__(self, camera, width, height):
        self.eye = np.array(camera["eye"]) - np.array(camera["frame_anchor_origin"])
        target = np.array(camera["target"]) - np.array(camera["frame_anchor_origin"])
        f = target - self.eye
        self.f = f / np.linalg.norm(f)
        s = np.cross(self.f, camera["up"])
        self.s = s / np.linalg.norm(s)
        self.u = np.cross(self.s, self.f)
        self.far = camera["zfar"]
        t = math.tan(math.radians(camera["fov_y_deg"]) / 2)
        py, px = np.mgrid[0:height, 0:width] + 0.5
        x = (2 * px / width - 1) * t * width / height
        y = (1 - 2 * py / height) * t
        self.direction = x[..., None] * self.s + y[..., None] * self.u + self.f

    def ground(self, margin, span=SPAN):
        """Where each ray meets the plane y = 0: its view depth, the point,
        and whether the point lies `margin` units inside the terrain, which
        covers x and z in [0, span]."""
        dy = self.direction[..., 1]
        depth = np.where(dy < 0, -self.eye[1] / np.where(dy < 0, dy, -1.0), np.inf)
        point = self.eye + depth[..., None] * self.direction
        inside = (dy < 0) & np.all((point[..., [0, 2]] > margin) & (point[..., [0, 2]] < span - margin), axis=-1)
        return depth, point, inside

    def view_normal(self, n):
        """A world normal in view space (x right, y up, z towards the eye)."""
        n = np.array(n, float) / np.linalg.norm(n)
        return np.array([n @ self.s, n @ self.u, -(n @ self.f)])
