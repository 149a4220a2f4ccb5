"""The raster reading and masking functions on GeoTIFFs GDAL wrote: result
keys and their order, band and window arguments, masks and their
warnings, boundless windows and the order in which errors win."""
import math
import re
import subprocess

import numpy as np
import pytest

import _quarvex as q
from helpers import needs_two_cores, spread_over_threads

READ_KEYS = ["array", "info", "bands", "window", "window_transform", "mask", "mask_polarity", "nodata_per_band",
             "warnings"]


def codes(warnings):
    return [w["code"] for w in warnings]


def test_read_raster_info_and_the_text_signatures(rasters):
    info = q.read_raster_info(rasters["dem"])
    assert isinstance(info, q.RasterInfo)
    assert (info.width, info.height, info.nodata_per_band) == (6, 5, [-9999.0])
    with pytest.raises(FileNotFoundError, match="^NotFound: path not found: missing.tif$"):
        q.read_raster_info("missing.tif")
    signatures = {q.read_raster_info: "(path)", q.read_raster: "(path, bands=None, window=None, masked=False)",
                  q.read_raster_window: "(path, bounds_or_window, *, boundless=False, masked=False)",
                  q.read_raster_mask: "(path, band=None)", q.apply_nodata: "(array, nodata, *, mask=None)"}
    for function, signature in signatures.items():
        assert function.__text_signature__ == signature and function.__doc__ is None


def test_read_raster_whole(rasters):
    out = q.read_raster(rasters["dem"])
    assert list(out) == READ_KEYS
    assert out["array"].shape == (1, 5, 6) and out["array"].dtype == np.float32
    assert out["array"][0, 1, 2] == 8
    assert out["bands"] == (1,)
    assert out["window"] is None and out["window_transform"] is None
    assert out["mask"] is None and out["mask_polarity"] is None
    assert out["nodata_per_band"] == [-9999.0]
    assert out["info"]["width"] == 6 and out["info"]["transform"] == (10.0, 0.0, 500000.0, 0.0, -10.0, 4600050.0)


def test_bands_as_an_int_or_a_sequence(rasters):
    one = q.read_raster(rasters["rgb"], bands=2)
    listed = q.read_raster(rasters["rgb"], bands=[2])
    assert one["bands"] == listed["bands"] == (2,)
    np.testing.assert_array_equal(one["array"], listed["array"])
    picked = q.read_raster(rasters["rgb"], bands=(3, np.int64(1)))
    assert picked["bands"] == (3, 1)
    assert picked["nodata_per_band"] == [None, 5.0]
    np.testing.assert_array_equal(picked["array"][1], q.read_raster(rasters["rgb"])["array"][0])
    for bad, message in [(-1, "bands are 1-based positive integers"), ([1, 70000], "bands are 1-based positive integers"),
                         ("1", "bands must be an int or sequence of ints"), (1.0, "bands must be an int or sequence of ints"),
                         ([1, 2.0], "bands must be an int or sequence of ints"), (object(), "bands must be an int or sequence of ints")]:
        with pytest.raises(ValueError, match=f"^InvalidArgument: {message}$"):
            q.read_raster(rasters["rgb"], bands=bad)
    # 0 passes the conversion and is refused by the band check.
    with pytest.raises(ValueError, match="^InvalidArgument: band 0 is out of range"):
        q.read_raster(rasters["rgb"], bands=0)


def test_windows_as_tuples_or_dicts(rasters):
    as_dict = q.read_raster(rasters["dem"], window={"col_off": 0, "row_off": 0, "width": 4, "height": 4})
    as_tuple = q.read_raster(rasters["dem"], window=(0, 0, 4, 4))
    assert as_dict["window"] == as_tuple["window"] == (0, 0, 4, 4)
    np.testing.assert_array_equal(as_dict["array"], as_tuple["array"])
    assert as_tuple["window_transform"] == (10.0, 0.0, 500000.0, 0.0, -10.0, 4600050.0)
    corner = q.read_raster(rasters["dem"], window=(2, 1, 2, 3))
    assert corner["window_transform"] == (10.0, 0.0, 500020.0, 0.0, -10.0, 4600040.0)
    assert corner["info"]["width"] == 2 and corner["info"]["height"] == 3
    np.testing.assert_array_equal(corner["array"][0], q.read_raster(rasters["dem"])["array"][0, 1:4, 2:4])
    for bad in [(0, 0, 4), [0, 0, 4, 4], (0, 0, 4.0, 4), "0,0,4,4"]:
        with pytest.raises(ValueError, match=r"^InvalidArgument: window must be \(col_off, row_off, width, height\) or a dict$"):
            q.read_raster(rasters["dem"], window=bad)
    with pytest.raises(ValueError, match="^InvalidArgument: window dict must include 'height'$"):
        q.read_raster(rasters["dem"], window={"col_off": 0, "row_off": 0, "width": 4})
    with pytest.raises(ValueError, match="^InvalidArgument: window width and height must be positive$"):
        q.read_raster(rasters["dem"], window=(0, 0, 0, 4))
    with pytest.raises(ValueError, match="^InvalidArgument: window must be inside raster extent; read_raster does not"):
        q.read_raster(rasters["dem"], window=(5, 0, 2, 1))
    # A bad band selection wins over a bad window.
    with pytest.raises(ValueError, match="bands must be an int"):
        q.read_raster(rasters["dem"], bands="1", window=(0, 0, 4))
    # Without a transform the window has none.
    assert q.read_raster(rasters["plain"], window=(1, 1, 2, 2))["window_transform"] is None


def test_masks_of_read_raster(rasters):
    masked = q.read_raster(rasters["empty"], masked=True)
    assert masked["mask"].dtype == np.bool_ and masked["mask"].shape == (1, 3, 3)
    assert not masked["mask"].any()
    assert masked["mask_polarity"] == "true_valid"
    assert codes(masked["warnings"]).count("empty_raster") == 1
    empty = [w for w in masked["warnings"] if w["code"] == "empty_raster"][0]
    assert empty == {"code": "empty_raster", "message": "nodata and masks leave no valid pixels", "field": None}
    plain = q.read_raster(rasters["empty"])
    assert plain["mask"] is None and plain["mask_polarity"] is None
    assert "empty_raster" not in codes(plain["warnings"])
    dem = q.read_raster(rasters["dem"], masked=True)["mask"][0]
    assert not dem[0, 0] and not dem[4, 5] and dem.sum() == 28
    with pytest.raises(TypeError, match="^argument 'masked'"):
        q.read_raster(rasters["dem"], masked=1)


def test_read_raster_window_pixel_windows_and_padding(rasters):
    with pytest.raises(ValueError, match=r"^InvalidBounds: window is outside raster extent; pass boundless=True to allow padding$"):
        q.read_raster_window(rasters["dem"], (-2, -2, 4, 4))
    out = q.read_raster_window(rasters["dem"], (-2, -2, 4, 4), boundless=True, masked=True)
    assert list(out) == ["array", "window", "window_transform", "info", "mask", "mask_polarity"]
    array, mask = out["array"][0], out["mask"][0]
    assert array.shape == (4, 4)
    assert (array[:2, :] == -9999).all() and (array[:, :2] == -9999).all()
    assert not mask[:2, :].any() and not mask[:, :2].any()
    assert array[2, 3] == 1 and mask[2, 3]
    assert not mask[2, 2]  # pixel (0, 0) of the file holds nodata itself
    assert out["window"] == (-2, -2, 4, 4)
    assert out["window_transform"] == (10.0, 0.0, 499980.0, 0.0, -10.0, 4600070.0)
    assert out["info"]["width"] == 4 and out["info"]["is_georeferenced"]
    # A band without nodata is padded with 0, which stays valid.
    rgb = q.read_raster_window(rasters["rgb"], (-1, 0, 2, 1), boundless=True, masked=True)
    assert rgb["array"][:, 0, 0].tolist() == [5, 0, 0]
    assert rgb["mask"][:, 0, 0].tolist() == [False, True, True]
    with pytest.raises(ValueError, match="^InvalidBounds: window width and height must be positive$"):
        q.read_raster_window(rasters["dem"], (0, 0, 0, 4))
    with pytest.raises(ValueError, match="^MissingTransform: missing_transform: raster has no affine transform$"):
        q.read_raster_window(rasters["plain"], (0, 0, 2, 2))


def test_read_raster_window_world_bounds(rasters):
    # Four floats are bounds, not a pixel window.
    out = q.read_raster_window(rasters["dem"], (500000.0, 4600000.0, 500020.0, 4600020.0))
    assert out["window"] == (0, 3, 2, 2)
    np.testing.assert_array_equal(out["array"][0], q.read_raster(rasters["dem"])["array"][0, 3:5, 0:2])
    with pytest.raises(ValueError, match="^InvalidBounds: bounds do not intersect raster extent$"):
        q.read_raster_window(rasters["dem"], (0.0, 0.0, 10.0, 10.0))
    with pytest.raises(ValueError, match="^CrsMismatch: crs_mismatch: bounds CRS does not match raster CRS$"):
        q.read_raster_window(rasters["dem"], {"bounds": (500000, 4600000, 500020, 4600020), "crs": "EPSG:4326"})
    same = q.read_raster_window(rasters["dem"], {"bounds": (500000, 4600000, 500020, 4600020), "crs": 32633})
    assert same["window"] == (0, 3, 2, 2)
    with pytest.raises(ValueError, match="^MissingCrs: missing_crs: raster has no CRS metadata$"):
        q.read_raster_window(rasters["plain"], {"bounds": (0, 0, 1, 1), "crs": "EPSG:4326"})
    # The file is read before the window is looked at.
    with pytest.raises(FileNotFoundError):
        q.read_raster_window("missing.tif", "not a window")


def test_a_boundless_window_past_the_budget_is_a_memory_error(rasters):
    with pytest.raises(MemoryError, match="^output grid of 1 x 100000 x 100000 samples needs 80000000000 bytes"):
        q.read_raster_window(rasters["dem"], (0, 0, 100000, 100000), boundless=True)


@needs_two_cores
@pytest.mark.parametrize("name", ["strips_pred3", "tiles_pred3"])
@pytest.mark.parametrize("window", [None, (3, 11, 150, 201)])
def test_chunks_decoded_on_many_cores_or_one_give_the_same_samples(rasters, one_core, name, window):
    many = spread_over_threads(lambda: q.read_raster(rasters[name], window=window))["array"]
    with one_core():
        one = q.read_raster(rasters[name], window=window)["array"]
    expected = np.arange(2 * 307 * 211, dtype=np.float32).reshape(2, 307, 211) * np.float32(0.37) - np.float32(5)
    if window:
        col, row, width, height = window
        expected = expected[:, row:row + height, col:col + width]
    np.testing.assert_array_equal(many, expected)
    assert many.tobytes() == one.tobytes()


@pytest.mark.parametrize("read", [q.read_raster, lambda path: q.read_raster_window(path, (0, 0, 8, 8)),
                                  q.read_raster_mask])
def test_other_python_threads_run_while_a_raster_is_read(tmp_path, longest_wait, read):
    # The readers let go of the interpreter while they decode: this thread
    # is never held up for most of the read.
    path = str(tmp_path / "noise.tif")
    values = np.random.default_rng(3).normal(0, 100, (1536, 1536)).astype("float32")
    q.write_raster(path, values, crs=32633, transform=(10.0, 0.0, 500000.0, 0.0, -10.0, 4600000.0),
                   creation_options={"compress": "deflate"})
    took, longest = longest_wait(lambda: read(path))
    assert longest < took / 2, (longest, took)


def test_read_raster_mask(rasters):
    out = q.read_raster_mask(rasters["rgb"], band=2)
    assert list(out) == ["mask", "mask_polarity", "mask_flags", "nodata_per_band", "warnings"]
    assert out["mask"].shape == (1, 4, 4) and out["mask"].all()
    assert out["mask_flags"] == ["nodata"]
    assert out["nodata_per_band"] == [5.0, None, None]
    assert out["warnings"] == [{"code": "mask_polarity_explicit", "message": "mask values are true for valid pixels",
                                "field": "mask"}]
    whole = q.read_raster_mask(rasters["rgb"])
    assert whole["mask"].shape == (3, 4, 4) and not whole["mask"][0, 0, 0] and whole["mask"].sum() == 47
    for band in (0, 4):
        with pytest.raises(ValueError, match="^InvalidArgument: band is 1-based and must be within raster band count$"):
            q.read_raster_mask(rasters["rgb"], band=band)
    with pytest.raises(OverflowError):
        q.read_raster_mask(rasters["rgb"], band=-1)
    assert q.read_raster_mask(rasters["plain"])["mask_flags"] == ["all_valid"]
    assert q.read_raster_mask(rasters["plain"])["mask"].all()
    # NaN pixels are masked out without nodata, while the flag tells that no
    # nodata value is declared.
    nan = q.read_raster_mask(rasters["nan"])
    assert nan["mask"][0].tolist() == [[True, True, True], [True, False, True]]
    assert nan["mask_flags"] == ["all_valid"]
    with pytest.raises(FileNotFoundError):
        q.read_raster_mask("missing.tif", band=0)


def test_apply_nodata():
    array = np.array([[1, -9999, 3], [4, 5, -9999]], dtype=np.int32)
    out = q.apply_nodata(array, -9999)
    assert list(out) == ["array", "mask", "mask_polarity", "valid_count", "nodata_per_band", "warnings"]
    assert out["array"].shape == (1, 2, 3) and out["array"].dtype == np.int32
    np.testing.assert_array_equal(out["array"][0], array)
    assert out["mask"][0].tolist() == [[True, False, True], [True, True, False]]
    assert out["valid_count"] == 4 and out["warnings"] == [] and out["nodata_per_band"] == [-9999.0]
    caller = np.array([[True, True, False], [True, False, True]])
    both = q.apply_nodata(array, -9999, mask=caller)
    assert both["mask"][0].tolist() == [[True, False, False], [True, False, False]]
    none = q.apply_nodata(array, None, mask=np.zeros(6, dtype=bool))
    assert none["valid_count"] == 0 and codes(none["warnings"]) == ["empty_raster"]
    floats = q.apply_nodata(np.array([[[math.nan, 1.0]], [[2.0, 3.0]]]), [None, 3.0])
    assert floats["mask"].tolist() == [[[False, True]], [[True, False]]]
    assert floats["nodata_per_band"] == [None, 3.0]
    with pytest.raises(ValueError, match="^InvalidShape: mask has 5 values but raster array has 6$"):
        q.apply_nodata(array, -9999, mask=np.ones(5, dtype=bool))
    with pytest.raises(TypeError):
        q.apply_nodata(array, -9999, mask=[True] * 6)
    with pytest.raises(ValueError, match="^InvalidNodata: nodata length 2 does not match band count 1$"):
        q.apply_nodata(array, [1, 2], mask=np.ones(5, dtype=bool))


COMPRESSION_WRITER = r"""
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
path, compress = sys.argv[1], sys.argv[2]
# Three bytes a pixel: the layout every one of these codecs takes (WebP
# takes no other).
ds = gdal.GetDriverByName("GTiff").Create(path, 8, 8, 3, gdal.GDT_Byte, options=[f"COMPRESS={compress}"])
for b in range(3):
    ds.GetRasterBand(b + 1).WriteArray(np.arange(64, dtype=np.uint8).reshape(8, 8) + b)
ds = None
"""


@pytest.mark.parametrize("compress,named", [("ZSTD", "ZSTD (50000)"), ("LZMA", "LZMA (34925)"),
                                            ("WEBP", "WEBP (50001)"), ("LERC", "LERC (34887)")])
def test_a_compression_the_reader_lacks_is_refused_by_name(tmp_path, compress, named):
    path = str(tmp_path / f"{compress.lower()}.tif")
    written = subprocess.run(["/usr/bin/python3", "-c", COMPRESSION_WRITER, path, compress], capture_output=True,
                             text=True)
    if written.returncode != 0:
        pytest.skip(f"this GDAL does not write {compress}: {written.stderr[-200:]}")
    with pytest.raises(Exception, match=rf"unsupported TIFF compression {re.escape(named)}"):
        q.read_raster(path)
