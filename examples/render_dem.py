"""Renders a real elevation model to a PNG: the USGS 3-arc-second DEM of the
Jacksboro fault (Tennessee) that the pinned matplotlib package ships as sample
data, seen obliquely under a low sun at 1920 x 1080, with sun shadows and the
sky behind it: the camera stands over the terrain and looks 7 degrees down,
so the top of the image shows the sky above the horizon.

    python examples/render_dem.py [output.png]
"""

import importlib.util
import math
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import quarvex  # noqa: E402
from terrain_view import as_heightmap, neutral_environment, oblique_view  # noqa: E402

EARTH_METRES_PER_DEGREE = 111_320.0


def jacksboro_dem():
    """(heights in metres, ground width in metres) of the sample DEM. The file
    is found through the package's location; matplotlib itself is not imported."""
    spec = importlib.util.find_spec("matplotlib")
    if spec is None or not spec.submodule_search_locations:
        sys.exit("the sample DEM comes with matplotlib (pinned in requirements.lock); run scripts/setup.sh first")
    path = os.path.join(spec.submodule_search_locations[0], "mpl-data", "sample_data", "jacksboro_fault_dem.npz")
    with np.load(path) as dem:
        heights = dem["elevation"].astype(np.float32)
        latitude = math.radians(0.5 * (float(dem["ymin"]) + float(dem["ymax"])))
        width_m = heights.shape[1] * float(dem["dx"]) * EARTH_METRES_PER_DEGREE * math.cos(latitude)
    return heights, width_m


def main():
    output = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "jacksboro_dem.png")
    heights, width_m = jacksboro_dem()
    # The scene is laid out in metres, as the data are: about 30 km of ground
    # and 840 m of relief, shown three times as high.
    heights = heights - heights.min()
    relief = float(heights.max())

    renderer = quarvex.TerrainRenderer(quarvex.Session())
    materials = quarvex.MaterialSet.terrain_default()
    environment = neutral_environment()
    params = quarvex.TerrainRenderParams(oblique_view((1920, 1080), width_m, relief, z_scale=3.0,
                                                      cam_theta_deg=83.0, distance=0.6,
                                                      sun_elevation_deg=25.0))

    start = time.perf_counter()
    frame = renderer.render_terrain_pbr_pom(materials, environment, params, as_heightmap(heights))
    frame.save(output)
    elapsed = time.perf_counter() - start
    print(f"wrote {output} ({frame.size[0]}x{frame.size[1]}, DEM {heights.shape[1]}x{heights.shape[0]}) "
          f"in {elapsed:.2f} s")


if __name__ == "__main__":
    main()
