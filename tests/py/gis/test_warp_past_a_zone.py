"""A raster wider than a UTM zone's domain warped into the zone: the extent
is that of the samples the zone can show (as gdalwarp builds it), and the
warp fills the part inside the domain and leaves nodata past it."""
import json
import shutil
import subprocess

import numpy as np
import pytest

import _quarvex as q

NODATA = -9999.0


@pytest.fixture
def wide_raster(tmp_path):
    # 100 E to 180 E, 60 S to the equator, one-degree pixels of their own
    # column number (so the source column of any output pixel is plain).
    values = np.tile(np.arange(80, dtype="float32") + 1, (60, 1))
    path = str(tmp_path / "wide.tif")
    q.write_raster(path, values, crs="EPSG:4326", transform=(1, 0, 100, 0, -1, 0), nodata=NODATA)
    return path


def test_the_extent_comes_from_the_samples_the_zone_can_show(wide_raster):
    grid = q.calculate_default_transform(q.read_raster_info(wide_raster), "EPSG:32760")
    left, bottom, right, top = grid["bounds"]
    zone = q.CrsTransform.from_crs("EPSG:4326", "EPSG:32760")
    # The zone's centre and its far east corner are inside; the west edge
    # lies where the domain ends, far short of the image of 100 E.
    for lon, lat in ((177.0, -30.0), (180.0, -60.0), (180.0, 0.0)):
        x, y = zone.transform_point(lon, lat)
        assert left <= x <= right and bottom <= y <= top, (lon, lat)
    with pytest.raises(ValueError, match="outside the domain where its series holds"):
        zone.transform_point(100.0, 0.0)
    assert left < zone.transform_point(120.0, -30.0)[0]


@pytest.mark.skipif(shutil.which("gdalwarp") is None, reason="gdalwarp (gdal-bin) not installed")
def test_the_extent_is_close_to_gdalwarps(wide_raster, tmp_path):
    out = tmp_path / "gdal.tif"
    subprocess.run(["gdalwarp", "-q", "-overwrite", "-t_srs", "EPSG:32760", wide_raster, str(out)], check=True)
    info = subprocess.run(["gdalinfo", "-json", str(out)], capture_output=True, text=True, check=True)
    corners = json.loads(info.stdout)["cornerCoordinates"]
    theirs = (corners["lowerLeft"][0], corners["lowerLeft"][1], corners["upperRight"][0], corners["upperRight"][1])
    ours = q.calculate_default_transform(q.read_raster_info(wide_raster), "EPSG:32760")["bounds"]
    # Both keep the samples that transform. PROJ's transverse Mercator goes
    # on far past the 67 degrees where the engine's series stop holding to
    # a millimetre, so gdalwarp's extent reaches farther west; the other
    # three edges, which lie inside the domain, are the same to within a
    # sampling step.
    width = theirs[2] - theirs[0]
    height = theirs[3] - theirs[1]
    assert theirs[0] < ours[0] < ours[2]
    assert abs(ours[2] - theirs[2]) < 0.02 * width
    assert abs(ours[1] - theirs[1]) < 0.02 * height and abs(ours[3] - theirs[3]) < 0.02 * height


def test_the_extent_past_a_zone_holds_west_of_the_antimeridian_and_north(tmp_path):
    # The case above mirrored: 180 W to 100 W, the equator to 60 N, into
    # zone 1 North (central meridian 177 W); the domain now ends in the east.
    values = np.tile(np.arange(80, dtype="float32") + 1, (60, 1))
    path = str(tmp_path / "west.tif")
    q.write_raster(path, values, crs="EPSG:4326", transform=(1, 0, -180, 0, -1, 60), nodata=NODATA)
    grid = q.calculate_default_transform(q.read_raster_info(path), "EPSG:32601")
    left, bottom, right, top = grid["bounds"]
    zone = q.CrsTransform.from_crs("EPSG:4326", "EPSG:32601")
    for lon, lat in ((-177.0, 30.0), (-180.0, 60.0), (-180.0, 0.0)):
        x, y = zone.transform_point(lon, lat)
        assert left <= x <= right and bottom <= y <= top, (lon, lat)
    with pytest.raises(ValueError, match="outside the domain where its series holds"):
        zone.transform_point(-100.0, 0.0)
    assert right > zone.transform_point(-120.0, 30.0)[0]
    # The west edge is the image of 180 W, not of a longitude wrapped round.
    assert left == pytest.approx(min(zone.transform_point(-180.0, lat)[0] for lat in range(0, 61)), abs=2e3)
