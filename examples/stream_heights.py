"""Streams a DEM whose tile pyramid is larger than its GPU budget into the
terrain renderer's height mosaic while the camera flies across it, and
prints, step by step, how many tiles were uploaded, how many are resident
and the most GPU memory the stream ever held against its budget.

    python examples/stream_heights.py [steps]
"""

import sys

import numpy as np

import quarvex

EXTENT_M = 8000.0
LOD = 4  # 16 x 16 tiles at the finest level
TILE_RESOLUTION = 64  # 64 x 64 samples, 20,480 bytes a tile
BUDGET_BYTES = 3_000_000


def synthetic_dem(side=1025):
    """Rolling hills with a ridge: every tile differs from its neighbours."""
    y, x = np.mgrid[0:side, 0:side] / (side - 1)
    hills = 120.0 * np.sin(9.0 * x) * np.cos(7.0 * y)
    ridge = 300.0 * np.exp(-((x - y) ** 2) / 0.01)
    return (hills + ridge).astype(np.float32)


def camera_path(steps):
    """A diagonal flight from one corner of the terrain to the other, 400 m up."""
    for i in range(steps):
        t = i / max(steps - 1, 1)
        along = (t - 0.5) * 0.9 * EXTENT_M
        yield (along, 400.0, along)


def main():
    steps = int(sys.argv[1]) if len(sys.argv) > 1 else 24
    renderer = quarvex.TerrainRenderer(quarvex.Session())
    renderer.enable_height_streaming(EXTENT_M, ring_count=3, ring_resolution=32, lod=LOD,
                                     tile_resolution=TILE_RESOLUTION, dem=synthetic_dem(),
                                     max_resident_bytes=BUDGET_BYTES)
    pyramid_bytes = (4 ** LOD) * TILE_RESOLUTION * TILE_RESOLUTION * 5
    print(f"whole finest level: {pyramid_bytes} bytes; budget: {BUDGET_BYTES} bytes")
    print("step  centre (x, z)          uploaded  resident  requested  high-water bytes")
    uploaded_before = 0
    stats = None
    for step, camera in enumerate(camera_path(steps)):
        stats = renderer.stream_height_tiles(camera, max_uploads=16)
        # Only so that the printed figures move on each line: a real frame
        # loop never waits for the loader.
        renderer._wait_height_streaming()
        cx, cz = stats["center"]
        uploads = stats["tiles_uploaded"] - uploaded_before
        uploaded_before = stats["tiles_uploaded"]
        print(f"{step:4d}  ({cx:9.1f}, {cz:9.1f})  {uploads:8d}  {stats['resident_fine_tiles']:8d}  "
              f"{stats['tiles_requested']:9d}  {stats['gpu_visible_high_water_bytes']:16d}")
    assert stats["gpu_visible_high_water_bytes"] <= BUDGET_BYTES
    renderer.disable_height_streaming()


if __name__ == "__main__":
    main()
