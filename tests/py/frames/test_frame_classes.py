import inspect
import struct
import zlib

import numpy as np
import pytest

import _quarvex

CLASSES = {
    "Frame": ["size", "format", "save", "to_numpy", "__repr__"],
    "HdrFrame": ["size", "to_numpy_f32", "save", "__repr__"],
    "AovFrame": ["size", "has_albedo", "has_normal", "has_depth", "has_source_id", "source_id", "albedo", "normal",
                 "depth", "save_albedo", "save_normal", "save_depth", "save_all", "save_exr", "__repr__"],
}


def decode_png(data):
    """Chunk names, the IHDR fields and the rows (filter byte, pixels) of a PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks, idat = 8, [], b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        assert zlib.crc32(kind + body) == struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        chunks.append(kind.decode())
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        if kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    filters = {row[0] for row in rows}
    pixels = np.frombuffer(b"".join(row[1:] for row in rows), np.uint8).reshape(height, width, 4)
    return {"chunks": sorted(set(chunks)), "depth": depth, "colour": colour, "filters": filters, "pixels": pixels}


@pytest.fixture(scope="module")
def pattern():
    return _quarvex.render_debug_pattern_frame(300, 2)


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_frame_classes_are_built_only_by_the_engine(name):
    cls = getattr(_quarvex, name)
    assert cls.__module__ == "quarvex._quarvex"
    assert str(inspect.signature(cls)) == "()"
    for member in CLASSES[name]:
        assert hasattr(cls, member), member
    with pytest.raises(RuntimeError) as err:
        cls()
    assert str(err.value) == f"{name} objects are constructed internally by quarvex"
    with pytest.raises(TypeError):
        cls(1)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_method_docstrings_are_their_text_signatures():
    assert _quarvex.Frame.save.__text_signature__ == "($self, path)"
    assert _quarvex.AovFrame.save_exr.__text_signature__ == "($self, path, beauty_frame)"
    assert _quarvex.AovFrame.save_all.__text_signature__ == "($self, output_dir, base_name)"
    assert _quarvex.AovFrame.source_id.__doc__ == (
        "ZODIDUR: per-pixel VT source-id map as a `(H, W)` uint32 array.\n"
        "`0` is `SOURCE_ID_NONE` (no attribution); nonzero values are the\n"
        "stable ids recorded in the provenance manifest's `source_table`.")


def test_a_pattern_frame_reports_itself(pattern):
    assert pattern.size == (300, 2)
    assert pattern.format() == "Rgba8UnormSrgb"
    assert repr(pattern) == "Frame(width=300, height=2, format=Rgba8UnormSrgb)"
    with pytest.raises(AttributeError):
        pattern.size = (1, 1)


def test_to_numpy_holds_the_known_pattern(pattern):
    pixels = pattern.to_numpy()
    assert pixels.shape == (2, 300, 4) and pixels.dtype == np.uint8 and pixels.flags["C_CONTIGUOUS"]
    assert (pixels[0, 0] == pixels[0, 256]).all()
    assert pixels[0, 255, 0] == 255
    assert (pixels[:, :, 2] == 137).all() and (pixels[:, :, 3] == 255).all()
    assert pixels[1, 0, 1] > pixels[0, 0, 1]  # green grows with the row
    # Each call reads the texture anew into an array of its own.
    again = pattern.to_numpy()
    again[0, 0, 0] = 7
    assert pattern.to_numpy()[0, 0, 0] == pixels[0, 0, 0]


@pytest.mark.parametrize("name", ["shot.png", "SHOT.PNG", "no_extension", ".png"])
def test_save_writes_a_plain_rgba_png(pattern, tmp_path, name):
    target = tmp_path / name
    assert pattern.save(str(target)) is None
    png = decode_png(target.read_bytes())
    assert png["chunks"] == ["IDAT", "IEND", "IHDR"]
    assert (png["depth"], png["colour"], png["filters"]) == (8, 6, {0})
    assert (png["pixels"] == pattern.to_numpy()).all()


def test_repr_png_is_the_saved_image(pattern, tmp_path):
    pattern.save(str(tmp_path / "shot.png"))
    assert pattern._repr_png_() == (tmp_path / "shot.png").read_bytes()


def test_save_refusals(pattern, tmp_path):
    with pytest.raises(ValueError) as err:
        pattern.save(str(tmp_path / "shot.jpg"))
    assert str(err.value) == "expected .png extension for RGBA8 frame save, got .jpg"
    assert not (tmp_path / "shot.jpg").exists()
    with pytest.raises(TypeError, match="'path'"):
        pattern.save(tmp_path / "shot.png")
    with pytest.raises(TypeError):
        pattern.save()
    missing = tmp_path / "missing" / "shot.png"
    with pytest.raises(RuntimeError) as err:
        pattern.save(str(missing))
    assert str(err.value) == (
        f"failed to write PNG: failed to create output PNG at {missing}: No such file or directory (os error 2)")
