"""write_raster: the argument order and its errors, the creation-option
vocabulary, template inheritance and height systems, what a refused write
leaves on disk, and round trips through read_raster for every dtype, band
count and compression the writer takes."""
import os

import numpy as np
import pytest

import _quarvex as q
from helpers import needs_two_cores, spread_over_threads

DTYPES = ["uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"]
COMPRESSIONS = {"NONE": "none", "LZW": "lzw", "DEFLATE": "deflate", "PACKBITS": "packbits"}
CRSS = ["EPSG:4326", 32633, "EPSG:04326", "IAU:49910"]
TRANSFORM = (10.0, 0.0, 500000.0, 0.0, -10.0, 4600000.0)
MANUAL_ONLY = "InvalidArgument: non-standard band counts only support uncompressed output in G-002a1"


def distinct(dtype, bands, height=5, width=7):
    values = np.arange(bands * height * width).reshape(bands, height, width)
    if np.dtype(dtype).kind in "if":
        values = values * (-1 if np.dtype(dtype).kind == "i" else -0.5)
    return values.astype(dtype)


def files(folder):
    return sorted(os.listdir(folder))


def test_text_signature():
    assert q.write_raster.__text_signature__ == (
        '(path, array, *, crs=None, transform=None, nodata=None, driver="GTiff", overwrite=False, '
        "creation_options=None, like_path=None, like_info=None, height_system=None)")


def test_round_trip_every_dtype_band_count_and_compression(tmp_path):
    case = 0
    for dtype in DTYPES:
        for bands in range(1, 6):
            array = distinct(dtype, bands)
            nodata = 7 if np.dtype(dtype).kind == "u" else -7
            for name, value in COMPRESSIONS.items():
                crs = CRSS[case % len(CRSS)]
                case += 1
                out = str(tmp_path / f"{dtype}-{bands}-{value}.tif")
                args = dict(crs=crs, transform=TRANSFORM, nodata=nodata, creation_options={"compress": value})
                manual = bands in (2, 5) or (bands > 1 and dtype in ("int16", "int32"))
                if manual and name != "NONE":
                    with pytest.raises(ValueError, match=f"^{MANUAL_ONLY}$"):
                        q.write_raster(out, array, **args)
                    assert not os.path.exists(out)
                    continue
                info = q.write_raster(out, array, **args)
                assert (info.path, info.compression, info.dtype_per_band) == (out, name, [dtype] * bands)
                read = q.read_raster(out)
                assert read["array"].dtype == array.dtype and np.array_equal(read["array"], array), out
                back = q.read_raster_info(out)
                assert back.transform == TRANSFORM and back.nodata_per_band == [float(nodata)] * bands
                expected = {"EPSG:4326": ("EPSG", "4326"), 32633: ("EPSG", "32633"),
                            "EPSG:04326": ("EPSG", "4326"), "IAU:49910": ("IAU", "49910")}[crs]
                assert (back.crs_authority["name"], back.crs_authority["code"]) == expected
    assert case == 7 * 5 * 4


def test_a_two_dimensional_array_is_one_band_and_nan_nodata_survives(tmp_path):
    array = np.full((3, 4), np.nan, dtype=np.float32)
    array[1, 2] = 5
    info = q.write_raster(str(tmp_path / "nan.tif"), array, nodata=float("nan"))
    assert info.band_count == 1 and info.height_system == "unspecified" and info.crs_authority is None
    assert np.isnan(info.nodata_per_band[0])
    np.testing.assert_array_equal(q.read_raster(str(tmp_path / "nan.tif"))["array"][0], array)


@pytest.mark.parametrize("options, message", [
    ({"compress": "jpeg"}, 'InvalidArgument: unsupported compress value "JPEG"'),
    ({"compress": " lzw"}, 'InvalidArgument: unsupported compress value " LZW"'),
    ({"tiled": " YES "}, "InvalidArgument: tiled GeoTIFF output is not supported in G-002a1"),
    ({"tiled": 1}, "InvalidArgument: tiled GeoTIFF output is not supported in G-002a1"),
    ({"tiled": "maybe"}, 'InvalidArgument: invalid boolean creation option value "maybe"'),
    ({"BIGTIFF": "on"}, "InvalidArgument: BigTIFF output is not supported in G-002a1"),
    ({"BlockXSize": 256}, 'InvalidArgument: creation option "blockxsize" is not supported in G-002a1'),
    ({"quality": 90}, 'UnsupportedCreationOption: unsupported creation option "quality"'),
    ({1: "x"}, "InvalidArgument: creation option keys must be strings"),
    ([("compress", "lzw")], "InvalidArgument: creation_options must be a dict"),
])
def test_refused_creation_options_write_nothing(tmp_path, options, message):
    with pytest.raises(ValueError) as raised:
        q.write_raster(str(tmp_path / "out.tif"), distinct("uint8", 1), creation_options=options)
    assert str(raised.value) == message
    assert files(tmp_path) == []


@pytest.mark.parametrize("options, compression", [
    ({"COMPRESS": "deflate"}, "DEFLATE"), ({"compress": "zlib"}, "DEFLATE"), ({"compress": None}, "NONE"),
    ({"compress": ""}, "NONE"), ({"compress": "LZW", "Compress": "packbits"}, "PACKBITS"),
    ({"tiled": "no", "bigtiff": "FALSE"}, "NONE"), ({"tiled": False}, "NONE"),
])
def test_accepted_creation_options(tmp_path, options, compression):
    info = q.write_raster(str(tmp_path / "out.tif"), distinct("uint8", 1), creation_options=options)
    assert info.compression == compression


def test_a_str_value_conversion_error_passes_through(tmp_path):
    class Unprintable:
        def __str__(self):
            raise RuntimeError("no text")

    with pytest.raises(RuntimeError, match="^no text$"):
        q.write_raster(str(tmp_path / "out.tif"), distinct("uint8", 1), creation_options={"tiled": Unprintable()})


def test_argument_errors_in_order(tmp_path):
    out = str(tmp_path / "out.tif")
    with pytest.raises(TypeError, match="^argument 'transform'"):
        q.write_raster(out, distinct("uint8", 1), transform=[1, 0, 0, 0, -1, 0])
    with pytest.raises(TypeError, match="^argument 'overwrite'"):
        q.write_raster(out, distinct("uint8", 1), overwrite=1)
    with pytest.raises(ValueError, match="^InvalidTransform: transform must have positive pixel resolution$"):
        q.write_raster(out, distinct("uint8", 1), transform=(0, 0, 0, 0, -1, 0))
    # Both templates are refused before the array is looked at.
    with pytest.raises(ValueError, match="^InvalidArgument: exactly one of like_path or like_info may be supplied$"):
        q.write_raster(out, "not an array", like_path="a.tif", like_info=object())
    with pytest.raises(ValueError, match='^InvalidArgument: invalid_argument: unsupported height_system "geoid"$'):
        q.write_raster(out, distinct("uint8", 1), height_system="geoid")
    with pytest.raises(TypeError, match="like_info must be a RasterInfo"):
        q.write_raster(out, distinct("uint8", 1), like_info={"path": "a.tif"})
    with pytest.raises(FileNotFoundError):
        q.write_raster(out, distinct("uint8", 1), like_path=str(tmp_path / "missing.tif"))
    assert files(tmp_path) == []


def test_writer_refusals_and_what_they_leave(tmp_path):
    out = tmp_path / "out.tif"
    with pytest.raises(ValueError, match='^UnsupportedDriver: only GTiff is supported, got "COG"$'):
        q.write_raster(str(out), distinct("uint8", 1), driver="COG")
    assert files(tmp_path) == []
    assert q.write_raster(str(out), distinct("uint8", 1), driver="geotiff").driver == "GTiff"
    before = out.read_bytes()
    with pytest.raises(FileExistsError, match=f"^AlreadyExists: output path already exists: {out}$"):
        q.write_raster(str(out), distinct("uint16", 1))
    assert out.read_bytes() == before
    with pytest.raises(FileNotFoundError, match=f"^NotFound: path not found: {tmp_path / 'no'}$"):
        q.write_raster(str(tmp_path / "no" / "out.tif"), distinct("uint8", 1))
    for overwrite in (False, True):
        with pytest.raises(RuntimeError, match="^PostWriteValidationFailed: UnsupportedDriver: G-002a1 read_raster_info"):
            q.write_raster(str(tmp_path / "out.dat"), distinct("uint8", 1), overwrite=overwrite)
    with pytest.raises(ValueError, match="^InvalidNodata: nodata value 256.0 is incompatible with dtype uint8$"):
        q.write_raster(str(tmp_path / "n.tif"), distinct("uint8", 1), nodata=256)
    assert files(tmp_path) == ["out.tif"]


def test_overwrite_replaces_only_after_verification(tmp_path):
    out = tmp_path / "out.tif"
    q.write_raster(str(out), distinct("uint8", 1))
    before = out.read_bytes()
    # A template CRS the tag writer cannot encode (an IAU code without the
    # WKT that would define it) fails once the temporary exists.
    unwritable = q._raster_info_for_test("like.tif", 7, 5, 1, {"crs_authority": {"name": "IAU", "code": "30101"}})
    with pytest.raises(ValueError, match="^InvalidCrs: unsupported IAU code 30101 cannot be written without a defining WKT$"):
        q.write_raster(str(out), distinct("uint8", 1), like_info=unwritable, overwrite=True)
    assert out.read_bytes() == before and files(tmp_path) == ["out.tif"]
    # A link where the old, predictable temporary name would be is left alone.
    victim = tmp_path / "victim.tif"
    victim.write_bytes(b"victim")
    os.symlink(victim, tmp_path / f".out.tmp-{os.getpid()}.tif")
    new = q.write_raster(str(out), distinct("float64", 1), overwrite=True)
    assert new.dtype_per_band == ["float64"] and out.read_bytes() != before
    assert victim.read_bytes() == b"victim" and len(files(tmp_path)) == 3


@needs_two_cores
@pytest.mark.parametrize("compression", ["deflate", "lzw", "packbits"])
def test_the_file_does_not_depend_on_the_threads(tmp_path, one_core, compression):
    # Strips are compressed on every core the call may use (several threads
    # take part); on one core the bytes written are the same. Many strips,
    # odd sizes.
    rng = np.random.default_rng(5)
    values = (np.sin(np.arange(1501 * 701).reshape(1501, 701) / 900) * 500 + rng.normal(0, 2, (1501, 701)))
    values = values.astype("float32")
    options = {"compress": compression}
    spread_over_threads(lambda: q.write_raster(str(tmp_path / "many.tif"), values, crs=32633, transform=TRANSFORM,
                                               creation_options=options, overwrite=True))
    with one_core():
        q.write_raster(str(tmp_path / "one.tif"), values, crs=32633, transform=TRANSFORM, creation_options=options)
    assert (tmp_path / "many.tif").read_bytes() == (tmp_path / "one.tif").read_bytes()


def test_other_python_threads_run_while_a_raster_is_written(tmp_path, longest_wait):
    # The writer lets go of the interpreter: this thread is never held up
    # for most of the write.
    values = np.random.default_rng(2).normal(0, 100, (1024, 1024)).astype("float32")
    took, longest = longest_wait(
        lambda: q.write_raster(str(tmp_path / "slow.tif"), values, creation_options={"compress": "deflate"}))
    assert longest < took / 2, (longest, took)


def test_template_inheritance(tmp_path):
    like = str(tmp_path / "like.tif")
    q.write_raster(like, distinct("uint16", 1), crs=32633, transform=TRANSFORM, nodata=0,
                   creation_options={"compress": "lzw"}, height_system="orthometric_egm96")
    inherited = q.write_raster(str(tmp_path / "a.tif"), distinct("float32", 1), like_path=like)
    assert inherited.compression == "LZW" and inherited.transform == TRANSFORM
    assert inherited.crs_authority == {"name": "EPSG", "code": "32633"}
    assert inherited.nodata_per_band == [0.0] and inherited.height_system == "orthometric_egm96"
    record = q.read_raster_info(like)
    plain = q.write_raster(str(tmp_path / "b.tif"), distinct("float32", 1), like_info=record, creation_options={},
                           height_system="ellipsoidal")
    assert plain.compression == "NONE" and plain.height_system == "ellipsoidal"
    with pytest.raises(ValueError, match="^ShapeMismatch: like raster shape is 7x5, output shape is 3x2$"):
        q.write_raster(str(tmp_path / "c.tif"), distinct("uint8", 1, 2, 3), like_path=like)
    with pytest.raises(ValueError, match="^InvalidArgument: explicit CRS conflicts with like_\\* CRS$"):
        q.write_raster(str(tmp_path / "c.tif"), distinct("uint8", 1), like_path=like, crs=4326)
    assert not os.path.exists(tmp_path / "c.tif")
