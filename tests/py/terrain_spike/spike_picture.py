"""What a TerrainSpike render must show, predicted on the host: the ground
colour of a flat grid, the clear colour, and where world points land on the
image through the renderer's own matrices."""
import math
import pathlib

import numpy as np

from png_pixels import read_rgba_png

RAMPS = pathlib.Path(__file__).resolve().parents[3] / "src" / "render" / "colormap" / "data"


def fresh_uniforms(renderer):
    return np.asarray(renderer.debug_uniforms_f32())


def srgb_to_linear(c):
    c = np.asarray(c, dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb_byte(c):
    c = np.clip(np.asarray(c, dtype=np.float64), 0.0, 1.0)
    s = np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1 / 2.4) - 0.055)
    return np.round(s * 255.0)


def flat_ground_colour():
    """A flat grid at height 0 sits mid-range: the ramp halfway between
    entries 127 and 128 (linear filtering of the sRGB table), lit by a sun
    0.8638684 above the horizon with a quarter ambient."""
    ramp = read_rgba_png(RAMPS / "viridis.png")[0]
    mid = (srgb_to_linear(ramp[127, :3]) + srgb_to_linear(ramp[128, :3])) / 2.0
    sun_y = 0.8638684 / math.sqrt(0.4319342**2 + 0.8638684**2 + 0.2591605**2)
    return linear_to_srgb_byte(mid * (0.25 + 0.75 * sun_y))


CLEAR = np.array([39, 39, 48, 255])


def project(uniforms, world, width, height):
    view = uniforms[:16].reshape(4, 4).T.astype(np.float64)
    proj = uniforms[16:32].reshape(4, 4).T.astype(np.float64)
    clip = proj @ view @ np.array([*world, 1.0])
    ndc = clip[:3] / clip[3]
    return np.array([(ndc[0] * 0.5 + 0.5) * width, (0.5 - ndc[1] * 0.5) * height])


def signed_distances(polygon, points):
    """Distance of each point inside a convex polygon to its nearest edge
    (negative outside), in pixels."""
    n = len(polygon)
    centre = polygon.mean(axis=0)
    worst = np.full(len(points), np.inf)
    for i in range(n):
        a, b = polygon[i], polygon[(i + 1) % n]
        edge = b - a
        normal = np.array([-edge[1], edge[0]]) / np.linalg.norm(edge)
        if np.dot(centre - a, normal) < 0:
            normal = -normal
        worst = np.minimum(worst, (points - a) @ normal)
    return worst


def pixel_centres(width, height):
    ys, xs = np.mgrid[0:height, 0:width]
    return np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], axis=1)
