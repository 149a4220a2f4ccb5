"""Restoring an RGBA8 blob onto the current device and reading it back."""

import pytest

import _quarvex

SIZE_MESSAGE = "DIZUVIZUZ RGBA8 restore requires width*height*4 tightly packed bytes"


@pytest.mark.parametrize("width, height", [(1, 1), (3, 2), (70, 3)])
def test_pixels_come_back_unchanged(width, height):
    blob = bytes((i * 37 + 11) % 256 for i in range(width * height * 4))
    assert _quarvex.dizuvizuz_restore_rgba8(blob, width, height) == blob


@pytest.mark.parametrize("blob, width, height", [(b"\x00" * 3, 1, 1), (b"", 0, 1), (b"\x00" * 4, 0, 1),
                                                 (b"\x00" * 4, 1, 0), (b"\x00" * 5, 1, 1)])
def test_sizes_must_match_tight_rgba8_rows(blob, width, height):
    with pytest.raises(ValueError) as err:
        _quarvex.dizuvizuz_restore_rgba8(blob, width, height)
    assert str(err.value) == SIZE_MESSAGE


def test_dimensions_are_unsigned_32_bit():
    with pytest.raises(OverflowError, match="width"):
        _quarvex.dizuvizuz_restore_rgba8(b"", 2**32, 1)
