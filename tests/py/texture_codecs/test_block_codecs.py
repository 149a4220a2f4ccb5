"""BC5 and BC7 from Python, checked against Pillow's independent BCn decoder."""

import numpy as np
import pytest
from PIL import Image

import _quarvex


def pillow_decode(blocks, width, height, n):
    mode = "RGBA" if n == 7 else "RGB"
    return np.asarray(Image.frombytes(mode, (width, height), blocks, "bcn", (n,)))


def noise(shape, seed):
    return np.random.default_rng(seed).integers(0, 256, shape, dtype=np.uint8)


@pytest.mark.parametrize("width,height", [(4, 4), (12, 8), (6, 5), (1, 1)])
def test_bc7_blocks_decode_the_same_in_pillow(width, height):
    image = noise((height, width, 4), width * 100 + height)
    blocks = _quarvex.encode_bc7_rgba8(image.tobytes(), width, height)
    assert isinstance(blocks, bytes)
    assert len(blocks) == -(-width // 4) * -(-height // 4) * 16
    assert blocks == _quarvex.encode_bc7_rgba8(image.tobytes(), width, height)
    ours = np.frombuffer(_quarvex.decode_bc7_rgba8(blocks, width, height), np.uint8).reshape(height, width, 4)
    np.testing.assert_array_equal(ours, pillow_decode(blocks, width, height, 7))


@pytest.mark.parametrize("width,height", [(4, 4), (12, 8), (6, 5), (1, 1)])
def test_bc5_blocks_decode_alike_in_pillow(width, height):
    image = noise((height, width, 2), width * 10 + height)
    blocks = _quarvex.encode_bc5_rg8(image.tobytes(), width, height)
    assert blocks == _quarvex.encode_bc5_rg8(image.tobytes(), width, height)
    ours = np.frombuffer(_quarvex.decode_bc5_rg8(blocks, width, height), np.uint8).reshape(height, width, 2)
    theirs = pillow_decode(blocks, width, height, 5)[..., :2]
    # Pillow truncates the interpolated palette entries where the format's
    # reference rounds them: the two differ by at most one step.
    assert np.abs(ours.astype(int) - theirs.astype(int)).max() <= 1
    # The eight-value palette is never more than half a step from a value:
    # at most 255 / 14 + 1 for the widest range.
    assert np.abs(ours.astype(int) - image.astype(int)).max() <= 19


def test_known_blocks():
    assert _quarvex.encode_bc7_rgba8(b"\xff" * 64, 4, 4) == bytes.fromhex("C0FFFFFFFFFFFFFF0100000000000000")
    assert _quarvex.decode_bc7_rgba8(_quarvex.encode_bc7_rgba8(bytes([0, 0, 0, 255]) * 16, 4, 4), 4, 4) == \
        bytes([0, 0, 0, 254]) * 16
    assert _quarvex.encode_bc5_rg8(b"\x80" * 32, 4, 4) == bytes.fromhex("80800000000000008080000000000000")


def test_smooth_ramps_round_trip_closely():
    y, x = np.mgrid[0:16, 0:16]
    s = (x + 2 * y).astype(np.int64)  # one line through colour space per block
    image = np.stack([10 + 4 * s, 250 - 3 * s, 30 + 2 * s, 255 - s], axis=-1).astype(np.uint8)
    blocks = _quarvex.encode_bc7_rgba8(image.tobytes(), 16, 16)
    decoded = np.frombuffer(_quarvex.decode_bc7_rgba8(blocks, 16, 16), np.uint8).reshape(16, 16, 4)
    assert np.abs(decoded.astype(int) - image.astype(int)).max() <= 3


@pytest.mark.parametrize("call,message", [
    (lambda: _quarvex.encode_bc5_rg8(b"\0" * 31, 4, 4), "BC5 input mismatch: got 31 bytes, expected 32"),
    (lambda: _quarvex.decode_bc5_rg8(b"\0" * 16, 5, 5), "BC5 block payload mismatch: got 16 bytes, expected 64"),
    (lambda: _quarvex.encode_bc5_rg8(b"", 0, 4), "BC4 dimensions must be non-zero"),
    (lambda: _quarvex.decode_bc5_rg8(b"", 4, 0), "BC4 dimensions must be non-zero"),
    (lambda: _quarvex.encode_bc7_rgba8(b"\0" * 12, 2, 2), "BC7 input mismatch: got 12 bytes, expected 16"),
    (lambda: _quarvex.decode_bc7_rgba8(b"\0" * 12, 5, 5), "BC7 block payload mismatch: got 12 bytes, expected 64"),
    (lambda: _quarvex.encode_bc7_rgba8(b"\0" * 16, 0, 1), "BC7 dimensions must be non-zero"),
    (lambda: _quarvex.decode_bc7_rgba8(b"\x40" + b"\0" * 15 + b"\x20" + b"\0" * 15, 8, 4),
     "BC7 decoder supports deterministic mode-6 blocks only"),
])
def test_codec_refusals_are_value_errors_with_the_codec_message(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_arguments_are_converted_strictly():
    with pytest.raises(TypeError, match="rgba"):
        _quarvex.encode_bc7_rgba8("not bytes", 1, 1)
    with pytest.raises(TypeError, match="width"):
        _quarvex.encode_bc7_rgba8(b"\0" * 4, 1.0, 1)
    with pytest.raises(OverflowError, match="height"):
        _quarvex.decode_bc5_rg8(b"", 1, 2 ** 32)
