"""The IBL class: loading Radiance and OpenEXR environment maps, its
settings and the checks made before any file is touched."""

import inspect
import struct

import numpy as np
import pytest

import _quarvex
from _quarvex import IBL


def write_hdr(path, width=4, height=2, resolution=None):
    """A flat (not run-length encoded) Radiance file of mid-grey pixels."""
    header = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"
    header += (resolution or f"-Y {height} +X {width}").encode() + b"\n"
    path.write_bytes(header + bytes([128, 128, 128, 128]) * (width * height))
    return str(path)


def write_exr(path, channels, width=2, height=2):
    """An uncompressed scanline OpenEXR file of half-float channels, given
    as {name: array of height x width values}."""
    def attribute(name, kind, value):
        return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value

    names = sorted(channels)
    chlist = b"".join(n.encode() + b"\0" + struct.pack("<iB3xii", 1, 0, 1, 1) for n in names) + b"\0"
    window = struct.pack("<4i", 0, 0, width - 1, height - 1)
    header = b"\x76\x2f\x31\x01" + struct.pack("<i", 2)
    header += attribute("channels", "chlist", chlist)
    header += attribute("compression", "compression", b"\0")
    header += attribute("dataWindow", "box2i", window)
    header += attribute("displayWindow", "box2i", window)
    header += attribute("lineOrder", "lineOrder", b"\0")
    header += attribute("pixelAspectRatio", "float", struct.pack("<f", 1.0))
    header += attribute("screenWindowCenter", "v2f", struct.pack("<2f", 0.0, 0.0))
    header += attribute("screenWindowWidth", "float", struct.pack("<f", 1.0))
    header += b"\0"
    rows = []
    for y in range(height):
        data = b"".join(np.asarray(channels[n], dtype="<f2")[y].tobytes() for n in names)
        rows.append(struct.pack("<ii", y, len(data)) + data)
    offset = len(header) + 8 * height
    table = b""
    for row in rows:
        table += struct.pack("<Q", offset)
        offset += len(row)
    path.write_bytes(header + table + b"".join(rows))
    return str(path)


def test_a_radiance_file_gives_an_object_with_the_default_settings(tmp_path):
    path = write_hdr(tmp_path / "sky.HDR")
    ibl = IBL.from_hdr(path)
    assert ibl.path == path
    assert ibl.dimensions == (4, 2)
    assert ibl.intensity == 1.0 and ibl.rotation_deg == 0.0
    assert ibl.quality == "medium" and ibl.base_resolution() == 256
    assert ibl.cache_dir() is None
    assert repr(ibl) == f"IBL(path='{path}', intensity=1.0, rotation_deg=0.0, quality='medium')"


@pytest.mark.parametrize("quality, name, base", [
    ("low", "low", 128), ("Medium", "medium", 256), ("HIGH", "high", 512), ("ultra", "ultra", 1024),
    ("AUTO", "medium", 256),
])
def test_quality_names_choose_the_tier_and_its_base_resolution(tmp_path, quality, name, base):
    ibl = IBL.from_hdr(write_hdr(tmp_path / "env.rgbe"), 0.5, -30.0, quality)
    assert (ibl.quality, ibl.base_resolution()) == (name, base)
    assert ibl.intensity == 0.5 and ibl.rotation_deg == -30.0


@pytest.mark.parametrize("name, shown", [("env.exr.bak", ".bak"), (".hdr", "."), ("noext", "."), ("file.", ".")])
def test_unsupported_formats_are_io_errors(tmp_path, name, shown):
    path = str(tmp_path / name)
    with pytest.raises(IOError) as err:
        IBL.from_hdr(path)
    assert str(err.value) == f"Unsupported environment map format '{shown}' for '{path}': expected .hdr, .rgbe, or .exr"


@pytest.mark.parametrize("kwargs, message", [
    ({"intensity": -0.001}, "intensity must be >= 0"),
    ({"quality": "best"}, "Invalid quality level: 'best'. Must be 'low', 'medium', 'high', 'ultra', or 'auto'"),
])
def test_settings_are_checked_before_the_file_is_opened(tmp_path, kwargs, message):
    with pytest.raises(ValueError) as err:
        IBL.from_hdr(str(tmp_path / "absent.hdr"), **kwargs)
    assert str(err.value) == message


def test_negative_zero_intensity_is_accepted(tmp_path):
    assert str(IBL.from_hdr(write_hdr(tmp_path / "env.hdr"), intensity=-0.0).intensity) == "-0.0"


@pytest.mark.parametrize("kwargs", [{"path": 3}, {"intensity": "1"}, {"rotate_deg": None}, {"quality": 2}])
def test_arguments_of_the_wrong_type_are_named(tmp_path, kwargs):
    args = {"path": write_hdr(tmp_path / "env.hdr"), **kwargs}
    with pytest.raises(TypeError) as err:
        IBL.from_hdr(**args)
    assert next(iter(kwargs)) in str(err.value)


def test_reader_failures_name_the_file_and_the_cause(tmp_path):
    corrupt = tmp_path / "corrupt.hdr"
    corrupt.write_bytes(b"P6\n")
    with pytest.raises(IOError) as err:
        IBL.from_hdr(str(corrupt))
    assert str(err.value) == (f"Failed to load HDR file '{corrupt}': "
                              "Upload error: Invalid HDR file: missing magic header")

    missing = str(tmp_path / "missing.exr")
    with pytest.raises(IOError) as err:
        IBL.from_hdr(missing)
    assert str(err.value) == (f"Failed to load HDR file '{missing}': IO error: Failed to read EXR file "
                              f"'{missing}': No such file or directory (os error 2)")


def test_an_image_without_pixels_is_refused(tmp_path):
    path = write_hdr(tmp_path / "empty.hdr", resolution="-Y 0 +X 4")
    with pytest.raises(IOError) as err:
        IBL.from_hdr(path)
    assert str(err.value) == f"Failed to load HDR file '{path}': Upload error: HDR image dimensions cannot be zero"


def test_openexr_files_load_their_colour_channels(tmp_path):
    plane = np.arange(4, dtype=np.float32).reshape(2, 2)
    rgba = write_exr(tmp_path / "env.EXR", {"R": plane, "G": plane + 1, "B": plane + 2, "A": plane * 0})
    assert IBL.from_hdr(rgba, quality="low").dimensions == (2, 2)

    luma = write_exr(tmp_path / "luma.exr", {"Y": plane})
    with pytest.raises(IOError) as err:
        IBL.from_hdr(luma)
    assert str(err.value) == (f"Failed to load HDR file '{luma}': Upload error: "
                              f"EXR file '{luma}' is missing one of the required R, G, B channels")


def test_setters_keep_the_settings_valid(tmp_path):
    ibl = IBL.from_hdr(write_hdr(tmp_path / "env.hdr"))
    with pytest.raises(ValueError, match="intensity must be >= 0"):
        ibl.intensity = -1.0
    assert ibl.intensity == 1.0
    ibl.intensity = 2.5
    ibl.rotation_deg = 725.0
    assert (ibl.intensity, ibl.rotation_deg) == (2.5, 725.0)

    ibl.set_base_resolution(5)
    assert ibl.base_resolution() == 16
    ibl.set_cache_dir(str(tmp_path / "cache"))
    assert ibl.cache_dir() == str(tmp_path / "cache")
    assert not (tmp_path / "cache").exists()
    ibl.set_cache_dir()
    assert ibl.cache_dir() is None

    with pytest.raises(ValueError) as err:
        ibl.configure_quality("auto")
    assert str(err.value) == "Invalid quality level: 'auto'. Must be 'low', 'medium', 'high', or 'ultra'"
    assert (ibl.quality, ibl.base_resolution()) == ("medium", 16)
    ibl.configure_quality("Ultra")
    assert (ibl.quality, ibl.base_resolution()) == ("ultra", 1024)

    for name in ("intensity", "rotation_deg", "path", "quality", "dimensions"):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(ibl, name)
    with pytest.raises(AttributeError):
        ibl.path = "elsewhere.hdr"


def test_class_surface():
    assert IBL.__module__ == "quarvex._quarvex"
    assert IBL.__doc__ == "Image-Based Lighting wrapper for Python"
    assert "IBL" in _quarvex.__all__
    with pytest.raises(TypeError, match="No constructor defined"):
        IBL()
    with pytest.raises(TypeError):
        type("Sub", (IBL,), {})
    assert str(inspect.signature(IBL.from_hdr)) == "(path, intensity=1.0, rotate_deg=0.0, quality='auto')"
    assert IBL.from_hdr.__doc__.startswith("Create IBL from HDR environment map\n\nArgs:\n")
    assert IBL.configure_quality.__doc__.endswith(
        "This invalidates any cached GPU resources; they will be regenerated on next use.")
    assert IBL.set_cache_dir.__text_signature__ == "($self, path=None)"
    assert IBL.intensity.__doc__ == "Get light intensity"
    assert IBL.intensity.fset.__doc__.endswith("Set light intensity")
