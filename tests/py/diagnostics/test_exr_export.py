import inspect
import os
import struct

import numpy as np
import pytest

import _quarvex


def exr_channels(path):
    """Channel names and pLinear flags from an OpenEXR header, in stored order."""
    data = path.read_bytes()
    assert data[:4] == b"\x76\x2f\x31\x01"
    pos = 8
    while data[pos] != 0:
        name_end = data.index(b"\0", pos)
        type_end = data.index(b"\0", name_end + 1)
        (size,) = struct.unpack("<i", data[type_end + 1:type_end + 5])
        value = data[type_end + 5:type_end + 5 + size]
        if data[pos:name_end] == b"channels":
            channels, at = [], 0
            while value[at] != 0:
                end = value.index(b"\0", at)
                channels.append((value[at:end].decode("latin-1"), value[end + 5] == 1))
                at = end + 17
            return channels
        pos = type_end + 5 + size
    raise AssertionError("no channel list")


def test_signatures():
    assert str(inspect.signature(_quarvex.numpy_to_exr)) == "(path, array, channel_prefix=None)"
    assert str(inspect.signature(_quarvex.render_debug_pattern_frame)) == (
        "(width, height, certificate=None, cache=None)")


@pytest.mark.parametrize("shape, prefix, channels", [
    ((4, 5), None, [("beauty", True)]),
    ((4, 5), "Depth", [("Depth.Z", True)]),
    ((4, 5, 3), "  normal ", [("normal.X", True), ("normal.Y", True), ("normal.Z", True)]),
    ((4, 5, 3), "albedo", [("albedo.B", False), ("albedo.G", False), ("albedo.R", False)]),
    ((4, 5, 4), None, [("beauty.A", True), ("beauty.B", False), ("beauty.G", False), ("beauty.R", False)]),
])
def test_channel_layout_by_count_and_prefix(tmp_path, shape, prefix, channels):
    target = tmp_path / "out.exr"
    assert _quarvex.numpy_to_exr(str(target), np.ones(shape, np.float32), channel_prefix=prefix) is None
    assert exr_channels(target) == channels


@pytest.mark.parametrize("name", ["out.EXR", "out", ".exr"])
def test_paths_without_another_extension_are_accepted(tmp_path, name):
    _quarvex.numpy_to_exr(str(tmp_path / name), np.zeros((2, 2), np.float32))
    assert exr_channels(tmp_path / name) == [("beauty", True)]


def test_any_memory_order_writes_the_same_file(tmp_path):
    image = np.arange(2 * 3 * 4, dtype=np.float32).reshape(3, 2, 4).transpose(1, 0, 2)
    assert not image.flags["C_CONTIGUOUS"]
    _quarvex.numpy_to_exr(str(tmp_path / "view.exr"), image)
    _quarvex.numpy_to_exr(str(tmp_path / "copy.exr"), np.ascontiguousarray(image))
    _quarvex.numpy_to_exr(str(tmp_path / "other.exr"), image.copy().reshape(-1)[::-1].reshape(2, 3, 4))
    assert (tmp_path / "view.exr").read_bytes() == (tmp_path / "copy.exr").read_bytes()
    assert (tmp_path / "view.exr").read_bytes() != (tmp_path / "other.exr").read_bytes()


def huge(shape):
    return np.lib.stride_tricks.as_strided(np.zeros(1, np.float32), shape=shape, strides=(0,) * len(shape))


@pytest.mark.parametrize("name, array, prefix, message", [
    ("out.png", np.zeros((4, 5), np.float32), None, "expected .exr extension, got .png"),
    ("out.", np.zeros((4, 5), np.float32), None, "expected .exr extension, got ."),
    ("out.exr", np.zeros((4, 5), np.float32), "   ", "EXR channel prefix must be non-empty"),
    ("out.exr", np.zeros(5, np.float32), None, "expected array shape (H,W), (H,W,3), or (H,W,4); got [5]"),
    ("out.exr", np.zeros((2, 3, 4, 5), np.float32), None,
     "expected array shape (H,W), (H,W,3), or (H,W,4); got [2, 3, 4, 5]"),
    ("out.exr", np.zeros((0, 5, 2), np.float32), None, "array dimensions must be positive"),
    ("out.exr", np.zeros((4, 5, 2), np.float32), None, "unsupported channel count 2; expected 1, 3, or 4"),
    ("out.exr", huge((2 ** 32, 1)), None, "array height exceeds u32"),
    ("out.exr", huge((1, 2 ** 32, 3)), None, "array width exceeds u32"),
])
def test_refusals_name_what_is_wrong(tmp_path, name, array, prefix, message):
    with pytest.raises(ValueError) as err:
        _quarvex.numpy_to_exr(str(tmp_path / name), array, prefix)
    assert str(err.value) == message
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("kwargs, argument", [
    ({"path": 3, "array": np.zeros((1, 1), np.float32)}, "'path'"),
    ({"path": "x.exr", "array": np.zeros((1, 1), np.float64)}, "'array'"),
    ({"path": "x.exr", "array": [[1.0]]}, "'array'"),
    ({"path": "x.exr", "array": np.zeros((1, 1), np.float32), "channel_prefix": 3}, "'channel_prefix'"),
])
def test_argument_types(kwargs, argument):
    with pytest.raises(TypeError, match=argument):
        _quarvex.numpy_to_exr(**kwargs)


def test_a_write_failure_carries_its_cause(tmp_path):
    target = tmp_path / "missing" / "out.exr"
    with pytest.raises(RuntimeError) as err:
        _quarvex.numpy_to_exr(str(target), np.zeros((1, 1), np.float32))
    assert str(err.value) == (
        f"failed to write EXR: failed to write EXR to {target}: No such file or directory (os error 2)")


def test_debug_pattern_arguments():
    with pytest.raises(RuntimeError) as err:
        _quarvex.render_debug_pattern_frame(0, 4)
    assert str(err.value) == "failed to render debug pattern: pattern size must be positive"
    with pytest.raises(OverflowError):
        _quarvex.render_debug_pattern_frame(-1, 4)
    with pytest.raises(TypeError, match="'width'"):
        _quarvex.render_debug_pattern_frame("4", 4)
    frame = _quarvex.render_debug_pattern_frame(2, 1, certificate=None, cache="ignored")
    assert frame.size == (2, 1)


def test_an_array_too_large_to_copy_raises_memory_error(tmp_path):
    # 2**40 floats seen through zero strides: the row-major copy cannot be made.
    image = np.broadcast_to(np.float32(1), (2 ** 20, 2 ** 20))
    with pytest.raises(MemoryError):
        _quarvex.numpy_to_exr(str(tmp_path / "big.exr"), image)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("name, error, text", [
    ("lone\ud800.exr", UnicodeEncodeError, "argument 'path'"),
    ("a\0b.exr", ValueError, "argument 'path' contains an embedded null character"),
])
def test_paths_no_file_name_can_hold_are_refused_naming_the_argument(tmp_path, name, error, text):
    with pytest.raises(error) as err:
        _quarvex.numpy_to_exr(str(tmp_path / name), np.zeros((1, 1), np.float32))
    assert text in str(err.value)
    assert list(tmp_path.iterdir()) == [], "nothing is written under a shortened name"


def test_an_undecodable_file_name_is_written_as_its_bytes(tmp_path):
    # Surrogate escapes stand for the bytes of a name that is not UTF-8, as
    # the interpreter's own file functions read them.
    _quarvex.numpy_to_exr(str(tmp_path / "raw\udcff.exr"), np.zeros((1, 1), np.float32))
    assert os.listdir(os.fsencode(tmp_path)) == [b"raw\xff.exr"]
