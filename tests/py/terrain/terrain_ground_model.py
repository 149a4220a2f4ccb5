"""Host models of what a terrain render shows: where each pixel's ray meets
a flat terrain, in terrain uv, and the sRGB decode of 8-bit colours."""
import math

import numpy as np


def ground_uv(settings, height=0.0):
    """Per pixel, where its ray meets the flat terrain as terrain uv (u east,
    v north), NaN where it misses: the z-up camera on its sphere around the
    target, looking at it with z up. Heights of 0 lie at z = -(middle of the
    height range) * z_scale, since the terrain is centred on its range; the
    plane of another `height` lies as far above that."""
    w, h = settings.size_px
    theta, phi = math.radians(settings.cam_theta_deg), math.radians(settings.cam_phi_deg)
    r = settings.cam_radius
    eye = np.array([r * math.sin(theta) * math.cos(phi), r * math.sin(theta) * math.sin(phi), r * math.cos(theta)])
    forward = -eye / np.linalg.norm(eye)
    right = np.cross(forward, [0.0, 0.0, 1.0])
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    t = math.tan(math.radians(settings.fov_y_deg) / 2.0)
    xs = ((np.arange(w) + 0.5) / w * 2.0 - 1.0) * t * (w / h)
    ys = (1.0 - (np.arange(h) + 0.5) / h * 2.0) * t
    rays = forward + xs[None, :, None] * right + ys[:, None, None] * up
    plane_z = (height - 0.5 * sum(settings.clamp.height_range)) * settings.z_scale
    with np.errstate(divide="ignore", invalid="ignore"):
        s = (plane_z - eye[2]) / rays[..., 2]
    hit = eye[None, None, :2] + s[..., None] * rays[..., :2]
    uv = hit / settings.terrain_span + 0.5
    uv[s <= 0] = np.nan
    return uv


def srgb_to_linear(c):
    c = np.asarray(c, float) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
