"""Streams a DEM whose tile pyramid is larger than its GPU budget into the
terrain renderer's height mosaic while the camera flies across it, and
prints, step by step, how many tiles were uploaded, how many are resident
and the most GPU memory the stream ever held against its budget. Every few
steps it renders a small frame of the streamed terrain (a clipmap view, so
the terrain samples the resident tiles) into the output folder.

    python examples/stream_heights.py [steps] [output folder]
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import quarvex  # noqa: E402
from terrain_view import as_heightmap, neutral_environment, oblique_view  # noqa: E402

EXTENT_M = 8000.0
LOD = 4  # 16 x 16 tiles at the finest level
TILE_RESOLUTION = 64  # 64 x 64 samples, 20,480 bytes a tile
BUDGET_BYTES = 3_000_000
FRAME_SIZE = (160, 96)
FRAME_EVERY = 6  # steps between written frames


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


def frame_view(dem):
    """A small oblique clipmap view of the whole terrain."""
    settings = oblique_view(FRAME_SIZE, EXTENT_M, float(dem.max() - dem.min()), shadows=False, sky=False,
                            cam_theta_deg=55.0, distance=1.2)
    settings.clamp.height_range = (float(dem.min()), float(dem.max()))
    settings.camera_mode = "clipmap:zup"
    return quarvex.TerrainRenderParams(settings)


def main():
    steps = int(sys.argv[1]) if len(sys.argv) > 1 else 24
    output = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "stream_heights_frames")
    os.makedirs(output, exist_ok=True)
    dem = synthetic_dem()
    renderer = quarvex.TerrainRenderer(quarvex.Session())
    renderer.enable_height_streaming(EXTENT_M, ring_count=3, ring_resolution=32, lod=LOD,
                                     tile_resolution=TILE_RESOLUTION, dem=dem,
                                     max_resident_bytes=BUDGET_BYTES)
    materials = quarvex.MaterialSet.terrain_default()
    environment = neutral_environment()
    params = frame_view(dem)
    # Where no streamed tile is resident the frame shows this coarse copy.
    coarse = as_heightmap(dem[::16, ::16])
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
        if step % FRAME_EVERY == 0 or step == steps - 1:
            frame = renderer.render_terrain_pbr_pom(materials, environment, params, coarse)
            frame.save(os.path.join(output, f"step_{step:03d}.png"))
    print(f"frames in {output}")
    assert stats["gpu_visible_high_water_bytes"] <= BUDGET_BYTES
    renderer.disable_height_streaming()


if __name__ == "__main__":
    main()
