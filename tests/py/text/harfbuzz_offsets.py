"""HarfBuzz's glyphs and mark offsets for a text, in the units the engine's
shaping result uses (26.6 pixels at size 16, one unit = 1/64 px), rounded
half away from zero as the engine rounds."""

import pathlib

import pytest
import uharfbuzz as hb

import _quarvex


def sixty_fourths(units, upem):
    value = abs(units) * 64 / upem
    rounded = int(value + 0.5)
    return rounded if units >= 0 else -rounded


def harfbuzz_offsets(path, text):
    """(glyph id, x offset, y offset) of each glyph in HarfBuzz's order (a
    right-to-left run in drawing order), and the run's direction."""
    face = hb.Face(hb.Blob.from_file_path(path), 0)
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(face), buffer, {})
    glyphs = [(i.codepoint, sixty_fourths(p.x_offset, face.upem), sixty_fourths(p.y_offset, face.upem))
              for i, p in zip(buffer.glyph_infos, buffer.glyph_positions)]
    return glyphs, buffer.direction


def harfbuzz_offsets_in_text_order(path, text):
    """harfbuzz_offsets' glyphs in text order, as the engine lists them (a
    right-to-left run reversed)."""
    out, direction = harfbuzz_offsets(path, text)
    return out[::-1] if direction == "rtl" else out


def engine_offsets(path, text):
    """(glyph id, x offset, y offset) of each glyph the engine shapes at size
    16, in text order."""
    runs = _quarvex.text_shape(text, [path], 16).to_dict()["runs"]
    return [(g["glyph_id"], g["x_offset"], g["y_offset"]) for run in runs for g in run["glyphs"]]


def installed_font(path):
    """The font's path as text, or the test skipped where it is not installed."""
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")
    return str(path)
