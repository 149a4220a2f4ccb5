"""LAS fixtures for the point-cloud tests, written (and read back as the
independent reference) by laspy."""

import laspy
import numpy as np

# Point formats and the LAS version that holds them; those with colour carry
# 16-bit red, green and blue.
FORMATS_WITHOUT_COLOUR = [(0, "1.2"), (1, "1.2"), (6, "1.4")]
FORMATS_WITH_COLOUR = [(2, "1.2"), (3, "1.3"), (7, "1.4"), (8, "1.4")]


def write_las(path, x, y, z, intensity=None, rgb=None, point_format=None, version=None, scale=0.01, offset=(0, 0, 0)):
    x, y, z = (np.asarray(v, dtype=np.float64) for v in (x, y, z))
    if point_format is None:
        point_format = 2 if rgb is not None else 0
    if version is None:
        version = "1.4" if point_format >= 6 else "1.2"
    header = laspy.LasHeader(point_format=point_format, version=version)
    header.scales = np.array([scale, scale, scale])
    header.offsets = np.array(offset, dtype=np.float64)
    las = laspy.LasData(header)
    las.x, las.y, las.z = x, y, z
    if intensity is not None:
        las.intensity = np.asarray(intensity, dtype=np.uint16)
    if rgb is not None:
        rgb = np.asarray(rgb, dtype=np.uint16)
        las.red, las.green, las.blue = rgb[:, 0], rgb[:, 1], rgb[:, 2]
    las.write(str(path))
    return laspy.read(str(path))


def line_cloud(path, n=1000, **kwargs):
    """n points along a slanted line: x = i, y = 2 i, z = 0.1 i."""
    i = np.arange(n, dtype=np.float64)
    return write_las(path, i, 2 * i, 0.1 * i, **kwargs)


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)
