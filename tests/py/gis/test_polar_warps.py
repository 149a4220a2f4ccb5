"""Rasters and boxes around a pole or across the antimeridian: their extents
hold the pole and every longitude they cover, polar rasters warp to a polar
grid and back with the pole in place, and nearest warps equal gdalwarp's on
the same grid."""
import shutil
import subprocess

import numpy as np
import pytest

import _quarvex as q

pyproj = pytest.importorskip("pyproj")

UPS_POLE = (2000000.0, 2000000.0)


def proj_point(source, target, x, y):
    return pyproj.Transformer.from_crs(source, target, always_xy=True).transform(x, y)


def contains(outer, inner, slack=1e-6):
    return (outer[0] <= inner[0] + slack and outer[1] <= inner[1] + slack and outer[2] >= inner[2] - slack
            and outer[3] >= inner[3] - slack)


@pytest.mark.parametrize("source,target,box,pole", [
    ("EPSG:5041", "EPSG:4326", (1e6, 1e6, 3e6, 3e6), 90.0),
    ("EPSG:5042", "EPSG:4326", (1.5e6, 1.9e6, 2.2e6, 2.6e6), -90.0),
    ("EPSG:4326", "EPSG:5041", (-180.0, 60.0, 180.0, 90.0), 90.0),
    ("EPSG:4326", "EPSG:5070", (-180.0, 70.0, 180.0, 90.0), 90.0),
    ("EPSG:5041", "EPSG:3857", (1e6, 1e6, 3e6, 3e6), None),
])
def test_transform_bounds_holds_a_pole_inside_the_box(source, target, box, pole):
    got = q.transform_bounds(source, target, box, densify=21)
    want = pyproj.Transformer.from_crs(source, target, always_xy=True).transform_bounds(*box, densify_pts=21)
    if pole is not None:
        image = (0.0, pole) if target == "EPSG:4326" else proj_point("EPSG:4326", target, 0.0, pole)
        assert contains(got, (image[0], image[1], image[0], image[1]))
    # The edges are sampled at other points than PROJ's: the envelopes agree
    # to a few hundredths of their size.
    assert got == pytest.approx(want, abs=0.03 * max(want[2] - want[0], want[3] - want[1]))
    if target == "EPSG:4326":
        assert (got[0], got[2]) == (-180.0, 180.0)


@pytest.mark.parametrize("source,box", [
    ("EPSG:32660", (300000.0, 7000000.0, 800000.0, 7500000.0)),
    ("EPSG:5041", (1.5e6, 2.1e6, 2.4e6, 2.5e6)),
    ("EPSG:3857", (19e6, -1e6, 20037508.342789244, 1e6)),
])
def test_transform_bounds_across_the_antimeridian_keeps_every_longitude(source, box):
    got = q.transform_bounds(source, "EPSG:4326", box, densify=21)
    # PROJ answers the short way round (left > right); the bounds here are
    # ordered, so they span the whole turn between PROJ's latitudes.
    left, bottom, right, top = pyproj.Transformer.from_crs(source, "EPSG:4326", always_xy=True).transform_bounds(
        *box, densify_pts=21)
    assert left > right or right == 180.0
    assert got == pytest.approx((-180.0, bottom, 180.0, top), abs=0.01)


def write(path, array, crs, transform):
    q.write_raster(str(path), array, crs=crs, transform=transform, overwrite=True)
    return str(path)


def warp_like_gdal(tmp_path, source, target, info):
    out = tmp_path / "gdal.tif"
    left, bottom, right, top = info["bounds"]
    subprocess.run(["gdalwarp", "-q", "-overwrite", "-et", "0", "-r", "near", "-t_srs", target, "-te", repr(left), repr(bottom),
                    repr(right), repr(top), "-ts", str(info["width"]), str(info["height"]), "-dstnodata", "0",
                    source, str(out)], check=True)
    return np.asarray(q.read_raster(str(out))["array"])[0]


def ramp(rows, cols):
    return (np.arange(rows * cols, dtype="float32").reshape(rows, cols) % 251) + 1


needs_gdalwarp = pytest.mark.skipif(shutil.which("gdalwarp") is None, reason="gdalwarp (gdal-bin) not installed")


@needs_gdalwarp
def test_an_arctic_raster_warps_to_a_polar_grid_like_gdalwarp(tmp_path):
    src = write(tmp_path / "arctic.tif", ramp(30, 180), "EPSG:4326", (2, 0, -180, 0, -1, 90))
    out = q.reproject_raster(src, "EPSG:5041", resampling="nearest")
    info = out["info"]
    left, bottom, right, top = info["bounds"]
    # The cap's image: the 60 N circle around the pole, not one meridian.
    radius = UPS_POLE[1] - proj_point("EPSG:4326", "EPSG:5041", 0.0, 60.0)[1]
    assert (left, bottom, right, top) == pytest.approx(
        (UPS_POLE[0] - radius, UPS_POLE[1] - radius, UPS_POLE[0] + radius, UPS_POLE[1] + radius), rel=1e-9)
    ours = np.asarray(out["array"])[0]
    theirs = warp_like_gdal(tmp_path, src, "EPSG:5041", info)
    assert np.count_nonzero(ours != theirs) == 0
    # The pixel holding the pole shows the source's top row.
    col = int((UPS_POLE[0] - left) / info["resolution"][0])
    row = int((top - UPS_POLE[1]) / info["resolution"][1])
    assert ours[row, col] in ramp(30, 180)[0]


@needs_gdalwarp
def test_an_antarctic_raster_warps_to_a_polar_grid_like_gdalwarp(tmp_path):
    # The arctic case mirrored: 60 S to the south pole into UPS South, each
    # pixel its row's number (1 on 60 S, 30 at the pole) plus a ramp along
    # the row in hundredths.
    rows = np.arange(30, dtype="float32")[:, None] + 1 + np.arange(180, dtype="float32")[None, :] / 200
    src = write(tmp_path / "antarctic.tif", rows, "EPSG:4326", (2, 0, -180, 0, -1, -60))
    out = q.reproject_raster(src, "EPSG:5042", resampling="nearest")
    info = out["info"]
    left, bottom, right, top = info["bounds"]
    radius = proj_point("EPSG:4326", "EPSG:5042", 0.0, -60.0)[1] - UPS_POLE[1]
    assert radius > 3e6
    assert (left, bottom, right, top) == pytest.approx(
        (UPS_POLE[0] - radius, UPS_POLE[1] - radius, UPS_POLE[0] + radius, UPS_POLE[1] + radius), rel=1e-9)
    ours = np.asarray(out["array"])[0]
    theirs = warp_like_gdal(tmp_path, src, "EPSG:5042", info)
    assert np.count_nonzero(ours != theirs) == 0
    # The pixel holding the pole shows one of the source's two rows nearest
    # the pole (its centre is up to half a 227 km pixel off it), not the
    # 60 S edge a mirrored warp would put there.
    col = int((UPS_POLE[0] - left) / info["resolution"][0])
    row = int((top - UPS_POLE[1]) / info["resolution"][1])
    assert 29 <= ours[row, col] < 31
    # Its neighbours, within 400 km of the pole, show rows within 5 degrees
    # of it; the rim's rows (60 S) lie far out.
    assert np.all(ours[row - 1:row + 2, col - 1:col + 2] >= 26)


@needs_gdalwarp
def test_a_pole_centred_raster_warps_to_lon_lat_and_back_with_its_pole(tmp_path):
    values = np.ones((100, 100), "float32")
    values[48:52, 48:52] = 7.0  # a block around the pole
    src = write(tmp_path / "pole.tif", values, "EPSG:5041", (20000, 0, 1e6, 0, -20000, 3e6))
    out = q.reproject_raster(src, "EPSG:4326", resampling="nearest")
    info = out["info"]
    assert info["bounds"] == pytest.approx((-180.0, 77.31207919075224, 180.0, 90.0), abs=1e-6)
    lonlat = np.asarray(out["array"])[0]
    assert np.all(lonlat[0] == 7.0)  # every longitude meets at the pole
    theirs = warp_like_gdal(tmp_path, src, "EPSG:4326", info)
    assert np.count_nonzero(lonlat != theirs) == 0

    geo = tmp_path / "geo.tif"
    q.write_raster(str(geo), lonlat, crs="EPSG:4326", transform=info["transform"], overwrite=True)
    back = q.reproject_raster(str(geo), "EPSG:5041", resampling="nearest")
    binfo = back["info"]
    left, bottom, right, top = binfo["bounds"]
    assert left < UPS_POLE[0] < right and bottom < UPS_POLE[1] < top
    col = int((UPS_POLE[0] - left) / binfo["resolution"][0])
    row = int((top - UPS_POLE[1]) / binfo["resolution"][1])
    assert np.asarray(back["array"])[0][row, col] == 7.0


def test_an_off_centre_polar_raster_keeps_the_pole_in_its_extent(tmp_path):
    src = write(tmp_path / "off.tif", np.ones((50, 50), "float32"), "EPSG:5041", (20000, 0, 1.9e6, 0, -20000, 2.9e6))
    info = q.reproject_raster(src, "EPSG:4326", resampling="nearest")["info"]
    assert info["bounds"][3] == 90.0
    assert info["bounds"][0] == -180.0 and info["bounds"][2] == 180.0


def test_an_arctic_raster_to_web_mercator_is_cut_at_its_edge_with_a_warning(tmp_path):
    src = write(tmp_path / "arctic.tif", ramp(30, 180), "EPSG:4326", (2, 0, -180, 0, -1, 90))
    out = q.reproject_raster(src, "EPSG:3857", resampling="nearest")
    left, bottom, right, top = out["info"]["bounds"]
    assert (left, right, top) == pytest.approx((-20037508.342789244, 20037508.342789244, 20037508.342789244),
                                               rel=1e-9)
    assert bottom == pytest.approx(proj_point("EPSG:4326", "EPSG:3857", 0.0, 60.0)[1], rel=1e-12)
    assert [d["code"] for d in out["diagnostics"]] == ["web_mercator_latitude_clipped"]
    # The top row lies on the edge, at 85.05 N: the source's row 4 or 5.
    top_row = np.asarray(out["array"])[0][0]
    assert np.isin(top_row, ramp(30, 180)[4:6]).all()


def polar_stereographic(lat0, lon0):
    definition = {"method": "stere_a", "a": 6378137.0, "inv_f": 298.257223563, "lat0": lat0, "lon0": lon0, "k0": 0.994,
                  "false_easting": 2e6, "false_northing": 2e6}
    text = f"+proj=stere +lat_0={lat0} +lon_0={lon0} +k=0.994 +x_0=2000000 +y_0=2000000 +ellps=WGS84"
    return definition, text


def dense_envelope(proj_target, box, steps=20000):
    """The envelope of the box's boundary traced finely through PROJ, with
    the pole when the box reaches it."""
    left, bottom, right, top = box
    t = np.linspace(0.0, 1.0, steps + 1)
    lons = np.concatenate([left + (right - left) * t, left + (right - left) * t, np.full_like(t, left),
                           np.full_like(t, right)])
    lats = np.concatenate([np.full_like(t, bottom), np.full_like(t, top), bottom + (top - bottom) * t,
                           bottom + (top - bottom) * t])
    x, y = pyproj.Transformer.from_crs("EPSG:4326", proj_target, always_xy=True).transform(lons, lats)
    return (float(np.min(x)), float(np.min(y)), float(np.max(x)), float(np.max(y)))


NORTH_30, SOUTH_135 = polar_stereographic(90.0, 30.0), polar_stereographic(-90.0, -135.0)
# Caps round either pole, sectors ending on -180 or on +180, one holding a
# quarter turn from the central meridian and one off it, and a band across
# the equator seen from the other pole; central meridians at 0, 30 and -135.
POLAR_BOXES = [
    ("EPSG:5041", "EPSG:5041", (-180.0, 60.0, 180.0, 90.0)),
    ("EPSG:5042", "EPSG:5042", (-180.0, -90.0, 180.0, -60.0)),
    (NORTH_30[0], NORTH_30[1], (-180.0, 60.0, 180.0, 90.0)),
    (SOUTH_135[0], SOUTH_135[1], (-180.0, -90.0, 180.0, -60.0)),
    ("EPSG:5041", "EPSG:5041", (-180.0, 65.0, -100.0, 80.0)),
    ("EPSG:5042", "EPSG:5042", (100.0, -80.0, 180.0, -65.0)),
    (NORTH_30[0], NORTH_30[1], (100.0, 70.0, 180.0, 85.0)),
    (NORTH_30[0], NORTH_30[1], (10.0, 50.0, 80.0, 70.0)),
    (SOUTH_135[0], SOUTH_135[1], (-180.0, -85.0, -100.0, -70.0)),
    (SOUTH_135[0], SOUTH_135[1], (-150.0, -75.0, -40.0, -50.0)),
    ("EPSG:5041", "EPSG:5041", (-180.0, -30.0, 180.0, 10.0)),
    ("EPSG:5042", "EPSG:5042", (-180.0, -10.0, 180.0, 30.0)),
]


@pytest.mark.parametrize("densify", [1, 21])
@pytest.mark.parametrize("index", range(len(POLAR_BOXES)),
                         ids=[f"{text if text.startswith('EPSG') else text.split(' +k')[0]}-{box}"
                              for _, text, box in POLAR_BOXES])
def test_polar_bounds_are_the_envelope_of_the_traced_boundary(index, densify):
    target, proj_target, box = POLAR_BOXES[index]
    got = q.transform_bounds("EPSG:4326", target, box, densify=densify)
    assert got == pytest.approx(dense_envelope(proj_target, box), abs=0.05)
