"""The Earth behind planetary terrain: a sphere of radius 6371 km ray-cast
behind the streamed terrain in the camera-relative frame, coloured flat or
from an equirectangular texture, with a halo over the limb seen from above
the atmosphere shell. The frames are checked against the host's own view of
the sphere: where its limb lies for the camera's height, and which texel a
ray meets on it."""
import math
import subprocess
import textwrap

import numpy as np
import pytest

import quarvex as qv

from terrain_view import Light, Shadows, TerrainSettings

EARTH = 6371000.0
W, H = 96, 64
FOV = 40.0
SPACE = (0.1, 0.1, 0.15)
TERRAIN_EXTENT = 2000.0  # the streamed terrain: a few pixels at most from orbit

WRITER = textwrap.dedent("""
    import sys
    from osgeo import gdal, osr
    import numpy as np
    source = gdal.GetDriverByName("MEM").Create("", 64, 64, 1, gdal.GDT_Float32)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    source.SetProjection(srs.ExportToWkt())
    source.SetGeoTransform((-1.0, 2.0 / 64, 0.0, 1.0, 0.0, -2.0 / 64))
    source.GetRasterBand(1).WriteArray(np.zeros((64, 64), np.float32))
    gdal.Translate(sys.argv[1], source, format="COG", creationOptions=["BLOCKSIZE=64", "OVERVIEWS=NONE"])
""")


@pytest.fixture(scope="module")
def flat_cog(tmp_path_factory):
    path = tmp_path_factory.mktemp("globe-bg") / "flat.tif"
    written = subprocess.run(["/usr/bin/python3", "-c", WRITER, str(path)], capture_output=True, text=True)
    assert written.returncode == 0, f"GDAL could not write the COG (gdal-bin, python3-gdal): {written.stderr}"
    return str(path)


def ecef(lon, lat, altitude):
    lon, lat, r = math.radians(lon), math.radians(lat), EARTH + altitude
    return (r * math.cos(lat) * math.cos(lon), r * math.cos(lat) * math.sin(lon), r * math.sin(lat))


def settings(view, camera_mode="clipmap:zup", sun_elevation=90.0):
    """The eye at the frame's origin (the streaming camera): `view` "down"
    looks at the nadir with north up, "east" looks along the horizontal to
    the east with the zenith up."""
    r = 1000.0
    target, theta, phi = ([0.0, 0.0, -r], 0.0, 0.0) if view == "down" else ([r, 0.0, 0.0], 90.0, 180.0)
    return qv.TerrainRenderParams(TerrainSettings(
        size_px=(W, H), camera_mode=camera_mode, cam_target=target, cam_radius=r, cam_theta_deg=theta,
        cam_phi_deg=phi, fov_y_deg=FOV, clip=(10.0, 1.0e7), light=Light(azimuth_deg=0.0, elevation_deg=sun_elevation),
        shadows=Shadows(enabled=False)))


def ray(view, px, py):
    """The world direction through the centre of pixel (px, py)."""
    t = math.tan(math.radians(FOV) / 2.0)
    x = ((px + 0.5) / W * 2.0 - 1.0) * t * W / H
    y = (1.0 - (py + 0.5) / H * 2.0) * t
    if view == "down":  # right east (+x), up north (+y), forward -z
        d = np.array([x, y, -1.0])
    else:  # forward east (+x), right south (-y), up +z
        d = np.array([1.0, -x, y])
    return d / np.linalg.norm(d)


def limb_row(altitude, column=W // 2, tangent_radius=EARTH):
    """Row of the limb in `column` of the "east" view: rays that dip more
    than acos(R / (R + h)) below the horizontal meet the sphere. The ray
    through image point (x, y) (in tangent units) dips by asin(-y / |(1, x, y)|),
    so the limb's y is -tan(dip) * sqrt(1 + x^2). `tangent_radius` above R
    gives the rays whose closest approach has that radius."""
    dip = math.acos(tangent_radius / (EARTH + altitude))
    t = math.tan(math.radians(FOV) / 2.0)
    x = ((column + 0.5) / W * 2.0 - 1.0) * t * W / H
    y = -math.tan(dip) * math.sqrt(1.0 + x * x) / t
    return (1.0 - y) / 2.0 * H - 0.5


def render(renderer, cog, lon, lat, altitude, params, sky_folder):
    from terrain_view import neutral_environment
    renderer.disable_height_streaming()
    renderer.enable_height_streaming_cog_globe(qv.CogDataset(cog), TERRAIN_EXTENT, ring_count=2, ring_resolution=16,
                                               lod=8, tile_resolution=16)
    renderer.stream_height_tiles_globe(ecef(lon, lat, altitude), max_uploads=4)
    renderer._wait_height_streaming()
    frame = renderer.render_terrain_pbr_pom(qv.MaterialSet.terrain_default(), neutral_environment(sky_folder), params,
                                            np.zeros((4, 4), np.float32))
    return frame.to_numpy()[:, :, :3].astype(np.int32)


def save(name, image):
    import os
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        from PIL import Image
        Image.fromarray(image.astype(np.uint8)).save(os.path.join(folder, name))


@pytest.fixture(scope="module")
def renderer(own_renderer):
    # A renderer of this module's own: the texture set here stays with it.
    yield own_renderer
    own_renderer.disable_height_streaming()


def red_earth(renderer):
    renderer._set_ridev_earth_texture_for_test(4, 2, bytes([255, 0, 0, 255]) * 8)



@pytest.mark.parametrize("width, height, size, message", [
    (2, 1, 8, "RIDEV Earth texture must be equirectangular (width == 2 * height, height >= 2), got 2x1"),
    (6, 2, 48, "RIDEV Earth texture must be equirectangular (width == 2 * height, height >= 2), got 6x2"),
    (8194, 4097, 0, "RIDEV Earth texture width 8194 exceeds the supported maximum 8192"),
    (16, 8, 511, "RIDEV Earth texture must be 16x8 RGBA8 (512 bytes), got 511"),
])
def test_an_earth_texture_of_the_wrong_shape_is_refused(own_renderer, width, height, size, message):
    with pytest.raises(ValueError) as info:
        own_renderer._set_ridev_earth_texture_for_test(width, height, bytes(size))
    assert str(info.value) == message


def test_a_four_by_two_texture_is_accepted(own_renderer):
    own_renderer._set_ridev_earth_texture_for_test(4, 2, bytes(32))


@pytest.fixture(scope="module")
def east_views(renderer, flat_cog, sky_folder):
    red_earth(renderer)
    views = {}
    for altitude in (50000.0, 200000.0):
        image = render(renderer, flat_cog, 0.0, 0.0, altitude, settings("east"), sky_folder)
        save(f"py_globe_background_east_{int(altitude / 1000)}km.png", image)
        views[altitude] = image
    return views


@pytest.mark.parametrize("altitude", [50000.0, 200000.0])
def test_the_limb_lies_where_the_sphere_curves_away(east_views, altitude):
    image = east_views[altitude]
    for column in (10, W // 2, W - 10):
        earth = np.nonzero(image[:, column, 0] > 100)[0]  # the red texture
        assert earth.size and earth[-1] == H - 1, (column, earth)
        assert abs(earth[0] - limb_row(altitude, column)) <= 1.0, (column, earth[0], limb_row(altitude, column))
        assert np.all(np.diff(earth) == 1)


def test_from_fifty_km_a_missed_ray_shows_the_clear_colour(east_views):
    image = east_views[50000.0]
    space = image[0, W // 2]
    # Below the atmosphere shell no halo: every missed ray, up to the row
    # just above the limb, shows the one clear colour.
    above_limb = int(math.floor(limb_row(50000.0))) - 1
    assert np.all(image[: above_limb + 1, W // 2] == space)
    # The frame stores the linear colour as it is: (0.1, 0.1, 0.15).
    assert tuple(space) == (26, 26, 38)


def test_from_two_hundred_km_the_halo_rises_over_the_limb(east_views):
    image = east_views[200000.0]
    space = image[0, W // 2]
    assert np.all(image[: H // 2, :] == space)  # rays above the horizontal
    row = int(math.floor(limb_row(200000.0)))
    just_above = image[row - 1, W // 2]
    # The halo adds the rim colour (more blue than red) over the clear one.
    assert just_above[2] > space[2] + 20 and just_above[2] > just_above[0]
    # It fades with the height of the ray's closest approach: one shell
    # (0.012 R) above the surface it is gone.
    shell_row = limb_row(200000.0, tangent_radius=EARTH * 1.012)
    assert row - shell_row > 3
    assert np.all(image[int(math.floor(shell_row)) - 1, W // 2] == space)
    brightness = image[int(shell_row) + 1: row, W // 2, 2]
    assert np.all(np.diff(brightness) >= 0), brightness


def quadrant_texture(width=2048):
    """NW red, NE green, SW blue, SE white: row 0 at 90 N, column 0 at 180 W."""
    height = width // 2
    texture = np.zeros((height, width, 4), np.uint8)
    texture[..., 3] = 255
    north, west = slice(0, height // 2), slice(0, width // 2)
    south, east = slice(height // 2, height), slice(width // 2, width)
    texture[north, west, 0] = 255
    texture[north, east, 1] = 255
    texture[south, west, 2] = 255
    texture[south, east, :3] = 255
    return texture


def ground_lonlat(camera, direction):
    """Where the ray from `camera` (ECEF) along `direction` (ECEF) meets the
    sphere, as longitude and latitude."""
    c = np.asarray(camera)
    b = np.dot(c, direction)
    t = -b - math.sqrt(b * b - (np.dot(c, c) - EARTH * EARTH))
    p = c + t * direction
    return math.degrees(math.atan2(p[1], p[0])), math.degrees(math.asin(p[2] / EARTH))


def test_the_texture_is_looked_up_at_the_longitude_and_latitude_a_ray_meets(renderer, flat_cog, sky_folder):
    lon0, lat0, altitude = 0.1, 0.1, 200000.0
    texture = quadrant_texture()
    renderer._set_ridev_earth_texture_for_test(texture.shape[1], texture.shape[0], texture.tobytes())
    image = render(renderer, flat_cog, lon0, lat0, altitude, settings("down"), sky_folder)
    save("py_globe_background_quadrants.png", image)
    # The frame's axes in ECEF at the camera: east, north, up.
    lam, phi = math.radians(lon0), math.radians(lat0)
    east = np.array([-math.sin(lam), math.cos(lam), 0.0])
    north = np.array([-math.sin(phi) * math.cos(lam), -math.sin(phi) * math.sin(lam), math.cos(phi)])
    up = np.array([math.cos(phi) * math.cos(lam), math.cos(phi) * math.sin(lam), math.sin(phi)])
    colours = {(False, True): (255, 0, 0), (True, True): (0, 255, 0), (False, False): (0, 0, 255),
               (True, False): (255, 255, 255)}
    checked = set()
    for px, py in ((12, 8), (W - 13, 8), (12, H - 9), (W - 13, H - 9)):
        d = ray("down", px, py)
        lon, lat = ground_lonlat(ecef(lon0, lat0, altitude), d[0] * east + d[1] * north + d[2] * up)
        assert min(abs(lon), abs(lat)) > 0.15, (lon, lat)  # well away from the quadrant edges
        expected = colours[(lon > 0.0, lat > 0.0)]
        pixel = image[py, px]
        for channel, want in enumerate(expected):
            # Lit from straight above: full where the texture is full, dark
            # where it is empty (a faint rim aside).
            assert (pixel[channel] > 180) if want else (pixel[channel] < 60), (px, py, lon, lat, pixel)
        checked.add(expected)
    assert len(checked) == 4


@pytest.mark.parametrize("case", ["disabled", "mesh"])
def test_no_background_without_a_clipmap_or_when_switched_off(renderer, flat_cog, sky_folder, monkeypatch, case):
    red_earth(renderer)
    params = settings("east", camera_mode="mesh:zup" if case == "mesh" else "clipmap:zup")
    if case == "disabled":
        monkeypatch.setenv("RIDEV_DISABLE_GLOBE_BG", "")
    image = render(renderer, flat_cog, 0.0, 0.0, 200000.0, params, sky_folder)
    monkeypatch.delenv("RIDEV_DISABLE_GLOBE_BG", raising=False)
    save(f"py_globe_background_{case}.png", image)
    # Where the Earth and its halo would be, the terrain's own clear colour.
    row = int(math.floor(limb_row(200000.0)))
    assert np.all(image[row + 2:, W // 2 - 2: W // 2 + 3] == image[0, 0])
    assert np.all(image[: row, :] == image[0, 0])
