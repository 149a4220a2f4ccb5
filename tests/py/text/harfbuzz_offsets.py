"""HarfBuzz's glyphs and mark offsets for a text, in the units the engine's
shaping result uses (26.6 pixels at size 16, one unit = 1/64 px), rounded
half away from zero as the engine rounds."""

import uharfbuzz as hb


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
