"""A clipmap frame over planetary height streaming: the mesh is wrapped onto
the sphere around the streamed focus, expressed relative to the streaming
camera, and lifted by the streamed heights. The frame is checked against
the host's own projection of the sphere and of a marked feature: a camera
300 m above the equator looks east along the ground, sees the horizon dip
below the horizontal by the sphere's curvature, and a lone mesa rising
where the dataset puts it. The GeoTIFF is GDAL's."""
import math
import subprocess
import textwrap

import numpy as np
import pytest

import quarvex as qv

from terrain_view import Clamp, Light, Pom, Shadows, TerrainSettings, neutral_environment

EARTH = 6371000.0
ALTITUDE = 300.0
MESA = dict(lon=10.09, lat=0.0, radius_deg=0.004)
Z_SCALE = 800.0  # the mesa's height 1.0 rises 800 m
SIZE = 96

WRITER = textwrap.dedent("""
    import sys
    import numpy as np
    from osgeo import gdal, osr
    step, size = 0.001, 1000
    lon = 9.5 + (np.arange(size) + 0.5) * step
    lat = 0.5 - (np.arange(size) + 0.5) * step
    lon, lat = np.meshgrid(lon, lat)
    heights = (np.hypot(lon - {lon}, lat - {lat}) < {radius_deg}).astype(np.float32)
    source = gdal.GetDriverByName("MEM").Create("", size, size, 1, gdal.GDT_Float32)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    source.SetProjection(srs.ExportToWkt())
    source.SetGeoTransform((9.5, step, 0.0, 0.5, 0.0, -step))
    source.GetRasterBand(1).WriteArray(heights)
    gdal.Translate(sys.argv[1], source, format="COG", creationOptions=["BLOCKSIZE=128", "COMPRESS=DEFLATE",
                                                                         "OVERVIEWS=NONE"])
""").format(**MESA)


@pytest.fixture(scope="module")
def mesa_cog(tmp_path_factory):
    """lon 9.5 to 10.5 and lat -0.5 to 0.5 at 0.001 degrees: height 0 with a
    mesa of height 1 and radius 0.004 degrees (445 m) at lon 10.09 on the
    equator, 10 km east of the camera."""
    path = tmp_path_factory.mktemp("globe-cog") / "mesa.tif"
    written = subprocess.run(["/usr/bin/python3", "-c", WRITER, str(path)], capture_output=True, text=True)
    assert written.returncode == 0, f"GDAL could not write the mesa (gdal-bin, python3-gdal): {written.stderr}"
    return str(path)


def ecef(lon, lat, altitude):
    lon, lat, r = math.radians(lon), math.radians(lat), EARTH + altitude
    return np.array([r * math.cos(lat) * math.cos(lon), r * math.cos(lat) * math.sin(lon), r * math.sin(lat)])


CAMERA = ecef(10.0, 0.0, ALTITUDE)


def to_frame(point):
    """An ECEF point in the frame the streaming camera anchors: relative to
    the camera, along its east, north and up."""
    lon, lat = math.radians(10.0), 0.0
    east = np.array([-math.sin(lon), math.cos(lon), 0.0])
    north = np.array([-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat)])
    up = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    d = np.asarray(point, dtype=np.float64) - CAMERA
    return d @ east, d @ north, d @ up


def settings():
    # The eye sits at the frame's origin (the streaming camera) and looks
    # east along the ground: a Z-up orbit of radius 1 km around a target
    # 1 km east.
    return qv.TerrainRenderParams(TerrainSettings(
        size_px=(SIZE, SIZE), camera_mode="clipmap:zup", z_scale=Z_SCALE, cam_target=[1000.0, 0.0, 0.0],
        cam_radius=1000.0, cam_theta_deg=90.0, cam_phi_deg=180.0, fov_y_deg=12.0, clip=(10.0, 3.0e5),
        albedo_mode="colormap", colormap_strength=1.0, light=Light(azimuth_deg=135.0, elevation_deg=60.0),
        shadows=Shadows(enabled=False), clamp=Clamp(height_range=(0.0, 1.0)), pom=Pom(enabled=False)))


def project(params, points):
    """Frame points through the renderer's own camera: project_terrain_points
    places (u, v, raw, offset) at ((u - 0.5) span, (v - 0.5) span, z), and with
    the raw height at the bottom of the clamp range z is z_scale x (offset -
    middle), so any point can be handed over as such a sample."""
    samples = [[x + 0.5, y + 0.5, 0.0, z / Z_SCALE + 0.5] for x, y, z in points]
    return [tuple(p[:2]) for p in params.project_terrain_points(samples)]


@pytest.fixture(scope="module")
def globe_frame(session_renderer, sky_folder, mesa_cog):
    renderer = session_renderer
    renderer.disable_height_streaming()
    try:
        renderer.enable_height_streaming_cog_globe(qv.CogDataset(mesa_cog), 2.0e5, ring_count=2,
                                                   ring_resolution=128, lod=11, tile_resolution=128)
        for _ in range(80):
            stats = renderer.stream_height_tiles_globe(tuple(CAMERA), max_uploads=16)
            if stats["converged"] and stats["loaded_ring_tiles"] == stats["required_leaf_tiles"]:
                break
            renderer._wait_height_streaming()
        assert stats["converged"], stats
        params = settings()
        materials = qv.MaterialSet.terrain_default()
        image = renderer.render_terrain_pbr_pom(materials, neutral_environment(sky_folder), params,
                                                np.zeros((4, 4), np.float32)).to_numpy()[:, :, :3]
        return params, image.astype(np.int32)
    finally:
        renderer.disable_height_streaming()


def save(name, image):
    import os
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        from PIL import Image
        Image.fromarray(image.astype(np.uint8)).save(os.path.join(folder, name))


def terrain_mask(image):
    return np.abs(image - image[0, 0]).sum(axis=2) > 3


def first_terrain_row(mask, column):
    rows = np.nonzero(mask[:, column])[0]
    return rows[0] if rows.size else None


def test_the_horizon_dips_where_the_sphere_curves_away(globe_frame):
    params, image = globe_frame
    save("py_globe_clipmap_mesa.png", image)
    mask = terrain_mask(image)
    # The sphere's limb seen from the eye: the circle where the lines of
    # sight touch it, 0.56 degrees below the horizontal.
    centre = to_frame(np.zeros(3))
    cos_a = EARTH / np.linalg.norm(CAMERA)
    sin_a = math.sqrt(1.0 - cos_a * cos_a)
    limb = []
    for azimuth in np.radians(np.linspace(-7.0, 7.0, 15)):
        toward = np.array([math.cos(azimuth), math.sin(azimuth), 0.0])
        limb.append(np.array(centre) + EARTH * (sin_a * toward + cos_a * np.array([0.0, 0.0, 1.0])))
    projected = project(params, limb)
    columns = {int(x): y for x, y in projected if 0 <= x < SIZE}
    assert len(columns) >= 10
    # A flat ground would meet the sky on the middle row; the sphere's limb
    # lies over four rows below it.
    assert all(y > SIZE / 2 + 4 for y in columns.values()), columns
    checked = 0
    for column, y in columns.items():
        if 22 <= column <= 74:
            continue  # the mesa stands there
        row = first_terrain_row(mask, column)
        assert row is not None and abs(row + 0.5 - y) <= 1.0, (column, row, y)
        checked += 1
    assert checked >= 4


def test_the_mesa_stands_where_the_dataset_puts_it(globe_frame):
    params, image = globe_frame
    mask = terrain_mask(image)
    top = ecef(MESA["lon"], MESA["lat"], Z_SCALE)
    (x, y), = project(params, [to_frame(top)])
    assert abs(x - SIZE / 2) < 1.0 and 20.0 < y < 30.0
    # Its top edge over the middle column.
    row = first_terrain_row(mask, int(x))
    assert abs(row + 0.5 - y) <= 1.5, (row, y)
    # Its flanks: the mesa's rim at its top height, north and south of its
    # centre seen from the west, a few rows under the top edge.
    radius_deg = MESA["radius_deg"]
    rim = [ecef(MESA["lon"], MESA["lat"] + s * radius_deg, Z_SCALE) for s in (-1.0, 1.0)]
    (left_x, left_y), (right_x, right_y) = sorted(project(params, [to_frame(p) for p in rim]))
    band = int(round(y)) + 4
    covered = np.nonzero(mask[band, :])[0]
    # The lattices quantise its round rim (about 4 mesh cells and 6 height
    # samples across it): it lies within its predicted span, over its
    # centre, at least half as wide.
    assert left_x - 2.5 <= covered[0] and covered[-1] + 1 <= right_x + 2.5, (covered, left_x, right_x)
    assert covered[0] < x < covered[-1] and covered.size >= 0.5 * (right_x - left_x), (covered, left_x, right_x)
    assert np.all(np.diff(covered) == 1)
    # Sky beside it above the horizon.
    assert not mask[band, : int(left_x) - 3].any() and not mask[band, int(right_x) + 3:].any()
