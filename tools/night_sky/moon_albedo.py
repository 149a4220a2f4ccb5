"""Turns an equirectangular lunar picture into the overlay's albedo asset.

The asset ("QVXMAP01", little-endian): the 8-byte magic, width and height as
unsigned 32-bit integers (128, 64), then 64 rows of 128 grey bytes. Columns
follow longitude with the map's centre (longitude 0, the centre of the disc
seen from the Earth) in the middle, rows follow latitude from the north pole
(row 0) to the south pole; that is the layout of the source picture too, so
each texel is the plain mean of the grey values of the source pixels its
area covers.

    python moon_albedo.py moon.png moon_albedo.bin
"""

import struct
import sys

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 128, 64
MAGIC = b"QVXMAP01"


def albedo(picture):
    rgb = np.asarray(picture.convert("RGB"), dtype=np.float64)
    # ITU-R BT.601 luma: the usual grey of an sRGB picture.
    grey = rgb @ np.array([0.299, 0.587, 0.114])
    rows, cols = grey.shape
    if rows % HEIGHT or cols % WIDTH:
        raise SystemExit(f"the picture is {cols} x {rows}, not a multiple of {WIDTH} x {HEIGHT}")
    blocks = grey.reshape(HEIGHT, rows // HEIGHT, WIDTH, cols // WIDTH).mean(axis=(1, 3))
    return np.clip(np.rint(blocks), 0, 255).astype(np.uint8)


def main(source, destination):
    texels = albedo(Image.open(source))
    with open(destination, "wb") as out:
        out.write(MAGIC + struct.pack("<II", WIDTH, HEIGHT) + texels.tobytes())
    print(f"{destination}: albedo {texels.min()} to {texels.max()}, mean {texels.mean():.1f}")


if __name__ == "__main__":
    main(*sys.argv[1:])
