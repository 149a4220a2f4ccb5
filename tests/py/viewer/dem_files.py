"""Elevation GeoTIFFs and overlay images for the viewer's terrain command
tests, written by GDAL (an independent writer) in the system Python, which
carries GDAL's bindings; and a hand-made PNG whose header alone is real."""

import os
import struct
import subprocess
import tempfile
import zlib

import numpy as np

GDAL_PYTHON = "/usr/bin/python3"

# 16 x 16 samples, 10 world units each, the top-left corner at the origin:
# the terrain covers x and z in [0, 160].
SIZE = 16
STEP = 10.0
SPAN = SIZE * STEP

WRITE = r"""
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
kind, source, out = sys.argv[1], sys.argv[2], sys.argv[3]
data = np.load(source)
if kind == "dem":
    ds = gdal.GetDriverByName("GTiff").Create(out, data.shape[1], data.shape[0], 1, gdal.GDT_Float32)
    # GDAL's geotransform order is (c, a, b, f, d, e).
    ds.SetGeoTransform((0.0, float(sys.argv[4]), 0.0, 0.0, 0.0, -float(sys.argv[4])))
    ds.GetRasterBand(1).WriteArray(data)
    ds = None
else:
    mem = gdal.GetDriverByName("MEM").Create("", data.shape[1], data.shape[0], 4, gdal.GDT_Byte)
    for band in range(4):
        mem.GetRasterBand(band + 1).WriteArray(data[:, :, band])
    gdal.GetDriverByName("PNG").CreateCopy(out, mem)
"""


def _write(kind, array, path, *extra):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "data.npy")
        np.save(source, array)
        subprocess.run([GDAL_PYTHON, "-c", WRITE, kind, source, str(path), *map(str, extra)], check=True)
    return str(path)


def ramp_heights():
    """A ramp from 100 to 130 along x."""
    return np.tile(np.linspace(100.0, 130.0, SIZE, dtype=np.float32), (SIZE, 1))


def write_dem(path, heights=None, step=STEP):
    """A north-up Float32 DEM, by default the ramp, with square samples
    `step` world units a side."""
    heights = ramp_heights() if heights is None else np.asarray(heights, dtype=np.float32)
    return _write("dem", heights, path, step)


def write_png(path, width=8, height=4, rgba=(200, 40, 10, 255)):
    """A one-colour RGBA PNG."""
    return _write("png", np.broadcast_to(np.array(rgba, dtype=np.uint8), (height, width, 4)).copy(), path)


def png_claiming(path, width, height):
    """A well-formed PNG whose header claims the size and whose pixel data
    holds a single row byte: only a reader that looks at the size before
    decoding refuses it for its size."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(b"\0")) + chunk(b"IEND", b""))
    return str(path)
