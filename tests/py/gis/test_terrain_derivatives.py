"""prepare_terrain_derivatives: slope and hillshade of a DEM on its own grid,
held to gdaldem (ZevenbergenThorne, the same central differences) on steep
synthetic relief, and to geodesic cell sizes in a geographic CRS."""
import json
import math
import subprocess
from pathlib import Path

import numpy as np
import pytest

import _quarvex as q
from timeouts import scaled_timeout

HERE = Path(__file__).parent
GDAL_PYTHON = "/usr/bin/python3"  # the system Python carries GDAL's bindings
UTM = (10.0, 0.0, 500000.0, 0.0, -10.0, 5200000.0)


def dem(values, transform=UTM, **info):
    values = np.asarray(values, dtype=np.float64)
    height, width = values.shape[-2:]
    return {"array": values, "info": {"width": width, "height": height, "transform": transform, **info}}


def layers(values, transform=UTM, derivatives=None, **info):
    return q.prepare_terrain_derivatives(dem(values, transform, **info), derivatives)["derivatives"]


def relief(height=48, width=64, spacing=10.0):
    """A steep, asymmetric hill with a ridge: slopes from 0 to about 70
    degrees facing every direction."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64) * spacing
    hill = 400.0 * np.exp(-(((x - 250.0) / 90.0) ** 2 + ((y - 200.0) / 140.0) ** 2))
    ridge = 120.0 * np.maximum(0.0, 1.0 - np.abs(x - 0.6 * y - 120.0) / 60.0)
    return hill + ridge + 0.02 * x


def test_a_flat_dem_has_no_slope_and_the_flat_grey():
    out = layers(np.full((4, 5), 7.0))
    assert list(out) == ["slope", "hillshade"]
    assert out["slope"]["units"] == "degrees" and out["hillshade"]["units"] == "uint8"
    assert out["slope"]["array"].dtype == np.float32 and out["slope"]["array"].shape == (1, 4, 5)
    assert out["hillshade"]["array"].dtype == np.uint8 and out["hillshade"]["array"].shape == (1, 4, 5)
    assert (out["slope"]["array"] == 0).all()
    assert (out["hillshade"]["array"] == 180).all()


@pytest.mark.parametrize("axis", ["columns", "rows"])
def test_a_uniform_plane_reads_its_angle_in_every_cell_border_included(axis):
    # 1 m per cell with 1 m cells: 45 degrees everywhere.
    ramp = np.tile(np.arange(7, dtype=np.float64), (5, 1))
    values = ramp if axis == "columns" else np.tile(np.arange(5, dtype=np.float64)[:, None], (1, 7))
    out = layers(values, transform=(1.0, 0.0, 0.0, 0.0, -1.0, 0.0), derivatives="slope")
    np.testing.assert_allclose(out["slope"]["array"], 45.0, atol=1e-5)


def test_one_row_or_column_has_no_slope_across_it():
    out = layers([[0.0, 1.0, 3.0]], transform=(1.0, 0.0, 0.0, 0.0, -1.0, 0.0), derivatives="slope")
    # Along the row: (1 - 0) / 1, (3 - 0) / 2, (3 - 1) / 1.
    expected = np.degrees(np.arctan([1.0, 1.5, 2.0]))
    np.testing.assert_allclose(out["slope"]["array"][0, 0], expected, rtol=1e-6)


def grey(azimuth_facing, slope_rad):
    """The grey value of ground falling toward `azimuth_facing` (degrees
    clockwise from north) under the light from 315 degrees at 45."""
    v = (math.sin(math.radians(45)) * math.cos(slope_rad)
         + math.cos(math.radians(45)) * math.sin(slope_rad) * math.cos(math.radians(315 - azimuth_facing)))
    return round(255 * max(0.0, v))


def test_slopes_facing_the_light_and_away_from_it_shade_differently():
    # A ridge along the anti-diagonal, 1 m cells (rows run south): its
    # north-west flank faces the light, its south-east flank falls away.
    y, x = np.mgrid[0:9, 0:9].astype(np.float64)
    ridge = 8.0 - np.abs(8.0 - x - y)
    shade = layers(ridge, (1.0, 0.0, 0.0, 0.0, -1.0, 0.0), "hillshade")["hillshade"]["array"][0]
    steep = math.atan(math.sqrt(2.0))
    assert (grey(315, steep), grey(135, steep)) == (251, 0)
    assert shade[2, 2] == 251  # x + y < 8: falls toward the north-west
    assert shade[6, 6] == 0    # x + y > 8: falls toward the south-east
    # The mirrored ridge (along the diagonal): both flanks side-lit alike.
    mirrored = np.fliplr(ridge)
    shade = layers(mirrored, (1.0, 0.0, 0.0, 0.0, -1.0, 0.0), "hillshade")["hillshade"]["array"][0]
    assert grey(45, steep) == grey(225, steep) == 104
    assert shade[2, 6] == shade[6, 2] == 104


def test_an_interior_nan_spoils_only_its_four_neighbours():
    values = np.arange(25, dtype=np.float64).reshape(5, 5)
    values[2, 2] = np.nan
    out = layers(values)
    slope = out["slope"]["array"][0]
    shade = out["hillshade"]["array"][0]
    neighbours = [(1, 2), (3, 2), (2, 1), (2, 3)]
    for r, c in neighbours:
        assert np.isnan(slope[r, c]) and shade[r, c] == 0
    assert not np.isnan(slope[2, 2]) and shade[2, 2] != 0
    others = np.ones((5, 5), dtype=bool)
    for r, c in neighbours:
        others[r, c] = False
    assert not np.isnan(slope[others]).any()


@pytest.mark.parametrize("derivatives, keys", [
    (None, ["slope", "hillshade"]),
    ("hillshade", ["hillshade"]),
    (["hillshade", "slope", "hillshade"], ["hillshade", "slope"]),
    (["slope", "slope"], ["slope"]),
    ([], []),
    (("slope",), ["slope"]),
])
def test_entries_in_order_of_first_request(derivatives, keys):
    result = q.prepare_terrain_derivatives(dem(relief(6, 7)), derivatives)
    assert list(result) == ["derivatives", "info", "operation", "warnings"]
    assert list(result["derivatives"]) == keys
    operation = result["operation"]
    assert (operation["name"], operation["input_count"], operation["output_count"], operation["changed"]) == (
        "prepare_terrain_derivatives", 1, len(keys), False)
    assert result["info"]["width"] == 7 and result["info"]["height"] == 6


@pytest.mark.parametrize("source, derivatives, kind, text", [
    (dem(np.zeros((3, 3))), ["aspect"], ValueError,
     'InvalidArgument: unsupported_option: unsupported terrain derivative "aspect"'),
    (dem(np.zeros((3, 3))), ["slope", "Slope"], ValueError,
     'InvalidArgument: unsupported_option: unsupported terrain derivative "Slope"'),
    (dem(np.zeros((3, 3))), 5, ValueError,
     "InvalidArgument: invalid_argument: value must be a string or sequence of strings"),
    (np.zeros((3, 3)), None, ValueError,
     "MissingTransform: missing_transform: terrain derivatives require an affine transform"),
    # The transform is judged before the derivatives argument.
    (np.zeros((3, 3)), 5, ValueError,
     "MissingTransform: missing_transform: terrain derivatives require an affine transform"),
    (dem(np.zeros((3, 3)), transform=(0.0, 0.0, 0.0, 0.0, 0.0, 0.0)), None, ValueError, None),
])
def test_refusals(source, derivatives, kind, text):
    with pytest.raises(kind) as raised:
        q.prepare_terrain_derivatives(source, derivatives)
    if text is not None:
        assert str(raised.value) == text


def test_a_two_band_source_gives_single_band_layers_of_band_one():
    first = relief(6, 8)
    both = np.stack([first, np.zeros_like(first)])
    two = q.prepare_terrain_derivatives(
        {"array": both, "info": {"width": 8, "height": 6, "band_count": 2, "transform": UTM}})["derivatives"]
    one = layers(first)
    for name in ("slope", "hillshade"):
        assert two[name]["array"].shape == (1, 6, 8)
        np.testing.assert_array_equal(two[name]["array"], one[name]["array"])


def write_dem(path, values, crs="EPSG:32633", transform=UTM):
    q.write_raster(str(path), values.astype(np.float32), crs=crs, transform=transform)
    return str(path)


@pytest.fixture(scope="module")
def gdaldem_layers(tmp_path_factory):
    folder = tmp_path_factory.mktemp("gdaldem")
    values = relief().astype(np.float32).astype(np.float64)
    source = write_dem(folder / "dem.tif", values)
    slope, shade = folder / "slope.tif", folder / "shade.tif"
    for command in (["gdaldem", "slope", "-alg", "ZevenbergenThorne", source, str(slope)],
                    ["gdaldem", "hillshade", "-alg", "ZevenbergenThorne", "-az", "315", "-alt", "45", source,
                     str(shade)]):
        done = subprocess.run(command, capture_output=True, text=True, timeout=scaled_timeout(120))
        assert done.returncode == 0, done.stderr
    read = subprocess.run([GDAL_PYTHON, str(HERE / "gdal_window_oracle.py"), str(folder), str(slope), "full",
                           str(shade), "full"], capture_output=True, text=True, timeout=scaled_timeout(120))
    assert read.returncode == 0, read.stderr
    return source, np.load(folder / "0.npy")[0], np.load(folder / "1.npy")[0]


def test_interior_slopes_and_grey_values_agree_with_gdaldem(gdaldem_layers):
    source, gdal_slope, gdal_shade = gdaldem_layers
    out = q.prepare_terrain_derivatives(source)["derivatives"]
    slope = out["slope"]["array"][0].astype(np.float64)
    shade = out["hillshade"]["array"][0].astype(np.int64)
    inner = (slice(1, -1), slice(1, -1))
    assert slope[inner].max() > 60.0  # the relief is steep
    np.testing.assert_allclose(slope[inner], gdal_slope[inner], atol=1e-4)
    assert np.abs(shade[inner] - gdal_shade[inner].astype(np.int64)).max() <= 1
    # Every direction is represented: dark and bright flanks both occur.
    assert shade[inner].min() < 60 and shade[inner].max() > 240


def test_geographic_cells_are_measured_in_metres_at_each_row(tmp_path):
    # A plane rising 1 m per column and 2 m per row on a 0.001 degree grid
    # from 60 N: the slope follows the geodesic lengths of one cell.
    rows, cols = 6, 5
    transform = (0.001, 0.0, 10.0, 0.0, -0.001, 60.0)
    values = np.add.outer(2.0 * np.arange(rows), np.arange(cols, dtype=np.float64))
    slope = layers(values, transform, "slope", crs_authority={"name": "EPSG", "code": "4326"})["slope"]["array"][0]
    geod = """
import json, sys
from pyproj import Geod
g = Geod(ellps="WGS84")
out = []
for lat in json.load(sys.stdin):
    out.append([g.inv(10.0, lat, 10.001, lat)[2], g.inv(10.0, lat + 0.0005, 10.0, lat - 0.0005)[2]])
print(json.dumps(out))
"""
    lats = [60.0 - 0.001 * (r + 0.5) for r in range(rows)]
    done = subprocess.run([GDAL_PYTHON, "-c", geod], input=json.dumps(lats), capture_output=True, text=True,
                          timeout=scaled_timeout(60))
    assert done.returncode == 0, done.stderr
    for r, (dx, dy) in enumerate(json.loads(done.stdout)):
        expected = math.degrees(math.atan(math.hypot(1.0 / dx, 2.0 / dy)))
        np.testing.assert_allclose(slope[r], expected, rtol=1e-6)
    # The same array without a CRS keeps degrees as the cell unit: almost vertical.
    plain = layers(values, transform, "slope")["slope"]["array"][0]
    assert plain.min() > 89.9


@pytest.mark.parametrize("nodata", [-9999.0, -88.8888])
def test_cells_whose_window_touches_nodata_are_nodata_as_in_gdaldem(tmp_path, nodata):
    # A 5 x 5 hole in a UTM DEM is no cliff: gdaldem writes nodata wherever
    # its 3 x 3 window touches the hole, and so does the engine (NaN slope,
    # hillshade 0); everywhere else nothing changes. -88.8888 is no float32:
    # the hole is found by the float32 the samples hold.
    values = relief(24, 30).astype(np.float32)
    values[8:13, 10:15] = nodata
    path = str(tmp_path / "holed.tif")
    q.write_raster(path, values, crs="EPSG:32633", transform=UTM, nodata=nodata)
    slope_path, shade_path = tmp_path / "slope.tif", tmp_path / "shade.tif"
    for command in (["gdaldem", "slope", "-alg", "ZevenbergenThorne", path, str(slope_path)],
                    ["gdaldem", "hillshade", "-alg", "ZevenbergenThorne", "-az", "315", "-alt", "45", path,
                     str(shade_path)]):
        done = subprocess.run(command, capture_output=True, text=True, timeout=scaled_timeout(120))
        assert done.returncode == 0, done.stderr
    read = subprocess.run([GDAL_PYTHON, str(HERE / "gdal_window_oracle.py"), str(tmp_path), str(slope_path), "full",
                           str(shade_path), "full"], capture_output=True, text=True, timeout=scaled_timeout(120))
    assert read.returncode == 0, read.stderr
    gdal_slope, gdal_shade = np.load(tmp_path / "0.npy")[0], np.load(tmp_path / "1.npy")[0]

    out = q.prepare_terrain_derivatives(path)["derivatives"]
    slope = out["slope"]["array"][0].astype(np.float64)
    shade = out["hillshade"]["array"][0]
    touched = np.zeros(values.shape, bool)
    touched[7:14, 9:16] = True  # the hole grown by one cell
    assert (gdal_slope[touched] == -9999).all() and (gdal_shade[touched] == 0).all()
    assert np.isnan(slope[touched]).all() and (shade[touched] == 0).all()
    inner = np.zeros(values.shape, bool)
    inner[1:-1, 1:-1] = True
    kept = inner & ~touched
    np.testing.assert_allclose(slope[kept], gdal_slope[kept], atol=1e-4)
    assert np.abs(shade[kept].astype(np.int64) - gdal_shade[kept].astype(np.int64)).max() <= 1
    # The rest is what the DEM without a hole gives there.
    whole = q.prepare_terrain_derivatives(dem(relief(24, 30).astype(np.float32)))["derivatives"]
    assert np.array_equal(slope[~touched], whole["slope"]["array"][0][~touched].astype(np.float64))


@pytest.mark.parametrize("rows,cols", [(slice(0, 3), slice(0, 4)), (slice(21, 24), slice(26, 30)),
                                       (slice(0, 24), slice(29, 30)), (slice(23, 24), slice(0, 30))],
                         ids=["top-left", "bottom-right", "right-column", "bottom-row"])
def test_a_nodata_hole_on_the_border_spreads_one_cell_inward(rows, cols):
    # The window is clamped at the border: a hole along an edge or in a
    # corner marks the cells one step in from it, and no cell beyond.
    values = relief(24, 30)
    values[rows, cols] = -9999.0
    out = layers(values, nodata_per_band=[-9999.0])
    slope, shade = out["slope"]["array"][0], out["hillshade"]["array"][0]
    hole = np.zeros(values.shape, bool)
    hole[rows, cols] = True
    touched = hole.copy()
    for dr in (-1, 0, 1):
        for dc in (-1, 0, 1):
            shifted = np.zeros_like(hole)
            shifted[max(dr, 0):hole.shape[0] + min(dr, 0), max(dc, 0):hole.shape[1] + min(dc, 0)] = \
                hole[max(-dr, 0):hole.shape[0] + min(-dr, 0), max(-dc, 0):hole.shape[1] + min(-dc, 0)]
            touched |= shifted
    assert np.isnan(slope[touched]).all() and (shade[touched] == 0).all()
    whole = layers(relief(24, 30))
    assert np.array_equal(slope[~touched], whole["slope"]["array"][0][~touched])
    assert np.array_equal(shade[~touched], whole["hillshade"]["array"][0][~touched])
    assert np.count_nonzero(~touched) > 400


def test_a_float32_hole_under_a_nodata_no_float32_names_is_found():
    # The samples hold float32(-88.8888); the declared nodata is the double
    # -88.8888, which equals none of them: compared as the band's type.
    values = relief(24, 30).astype(np.float32)
    values[8:13, 10:15] = -88.8888
    source = {"array": values, "info": {"width": 30, "height": 24, "transform": UTM, "nodata_per_band": [-88.8888]}}
    out = q.prepare_terrain_derivatives(source)["derivatives"]
    touched = np.zeros(values.shape, bool)
    touched[7:14, 9:16] = True
    assert np.isnan(out["slope"]["array"][0][touched]).all()
    assert (out["hillshade"]["array"][0][touched] == 0).all()
    assert not np.isnan(out["slope"]["array"][0][~touched]).any()
