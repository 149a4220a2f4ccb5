"""A float32 NumPy statement of the six primitive distances, the oracle the
engine's evaluator is checked against. Sums run left to right as the
engine's do (x, then y, then z)."""

import numpy as np

F = np.float32


def _length(x, y, z):
    return np.sqrt((x * x + y * y) + z * z)


def sphere(p, center, radius):
    d = p - np.asarray(center, F)
    return _length(d[:, 0], d[:, 1], d[:, 2]) - F(radius)


def box(p, center, extents):
    q = np.abs(p - np.asarray(center, F)) - np.asarray(extents, F)
    m = np.maximum(q, F(0))
    inside = np.minimum(np.maximum(q[:, 0], np.maximum(q[:, 1], q[:, 2])), F(0))
    return _length(m[:, 0], m[:, 1], m[:, 2]) + inside


def cylinder(p, center, radius, height):
    c = np.asarray(center, F)
    dx, dz = p[:, 0] - c[0], p[:, 2] - c[2]
    radial = np.sqrt(dx * dx + dz * dz) - F(radius)
    vertical = np.abs(p[:, 1] - c[1]) - F(0.5) * F(height)
    r, v = np.maximum(radial, F(0)), np.maximum(vertical, F(0))
    return np.sqrt(r * r + v * v) + np.minimum(np.maximum(radial, vertical), F(0))


def unit_normal(normal):
    n = np.asarray(normal, F)
    return n * (F(1) / np.sqrt((n[0] * n[0] + n[1] * n[1]) + n[2] * n[2]))


def plane(p, normal, distance):
    n = unit_normal(normal)
    return (p[:, 0] * n[0] + p[:, 1] * n[1]) + p[:, 2] * n[2] + F(distance)


def torus(p, center, major, minor):
    c = np.asarray(center, F)
    dx, dz = p[:, 0] - c[0], p[:, 2] - c[2]
    qx = np.sqrt(dx * dx + dz * dz) - F(major)
    qy = p[:, 1] - c[1]
    return np.sqrt(qx * qx + qy * qy) - F(minor)


def capsule(p, a, b, radius):
    a, b = np.asarray(a, F), np.asarray(b, F)
    ba = b - a
    pa = p - a
    h = (pa[:, 0] * ba[0] + pa[:, 1] * ba[1]) + pa[:, 2] * ba[2]
    h = np.clip(h / ((ba[0] * ba[0] + ba[1] * ba[1]) + ba[2] * ba[2]), F(0), F(1)).astype(F)
    d = pa - ba[None, :] * h[:, None]
    return _length(d[:, 0], d[:, 1], d[:, 2]) - F(radius)


def ulp_distance(a, b):
    """How many float32 steps lie between a and b (both finite)."""
    def ordered(x):
        i = np.asarray(x, F).view(np.int32).astype(np.int64)
        return np.where(i < 0, -(i & 0x7FFFFFFF), i)
    return np.abs(ordered(a) - ordered(b))
