"""rasterize_shaped_run: 8 x 8 samples per pixel, non-zero winding, each
sample counted once, against the geometry of small fixture glyphs and
against FreeType's anti-aliased rendering of DejaVu Sans."""

import numpy as np
import pytest

import _quarvex
from text_fonts import box, build_font, rectangle


def holed(pen):
    rectangle(pen, 0, 0, 400, 400)
    rectangle(pen, 100, 100, 300, 300, clockwise=False)


def twice(pen):
    rectangle(pen, 0, 0, 400, 400)
    rectangle(pen, 0, 0, 400, 400)


def wide(pen):
    rectangle(pen, 0, 0, 700, 400)


@pytest.fixture(scope="module")
def shapes(tmp_path_factory):
    # At size 10 a unit is 1/100 pixel and the 500-unit advance 5 pixels.
    glyphs = {"s": box(0, 0, 400, 400), "h": holed, "t": twice, "w": wide, "o": box(130, 130, 370, 370),
              "space": None}
    cmap = {ord(c): c for c in "shtwo"} | {0x20: "space"}
    return build_font(tmp_path_factory.mktemp("fonts") / "shapes.ttf", glyphs, cmap)


def raster(shapes, text, width, height, size=10, **kwargs):
    image = _quarvex.rasterize_shaped_run(_quarvex.text_shape(text, [shapes], size), width, height, **kwargs)
    assert image.dtype == np.float32 and image.shape == (height, width) and image.flags.c_contiguous
    return image


def test_a_glyph_inside_the_image(shapes):
    # "o" is the square (1.3, -3.7) to (3.7, -1.3) at the pen; the origin moves it to (2.3, 2.3)-(4.7, 4.7).
    # Per axis, samples at n + 1/16 + k/8 fall inside: 6 in pixel 2, all 8 in pixel 3, 6 in pixel 4.
    image = raster(shapes, "o", 8, 8, origin=(1.0, 6.0))
    per_axis = np.zeros(8, np.float32)
    per_axis[2:5] = [6 / 8, 1, 6 / 8]
    assert np.array_equal(image, np.outer(per_axis, per_axis))
    assert image[3, 3] == 1.0 and np.all((image * 64) == np.round(image * 64))


def test_spaces_and_empty_images(shapes):
    assert np.array_equal(raster(shapes, "   ", 5, 3), np.zeros((3, 5), np.float32))
    assert raster(shapes, "s", 0, 4).shape == (4, 0)
    assert raster(shapes, "s", 4, 0).shape == (0, 4)


def test_origin_is_a_tuple_and_defaults_to_zero(shapes):
    shaped = _quarvex.text_shape("s", [shapes], 10)
    assert np.array_equal(_quarvex.rasterize_shaped_run(shaped, 6, 6),
                          _quarvex.rasterize_shaped_run(shaped, 6, 6, origin=(0, 0)))
    # At origin (0, 0) the glyph lies above row 0: nothing is drawn.
    assert not _quarvex.rasterize_shaped_run(shaped, 6, 6).any()
    for origin, error in [(None, TypeError), ([1, 2], TypeError), ((1, 2, 3), ValueError), (("a", 1), TypeError)]:
        with pytest.raises(error):
            _quarvex.rasterize_shaped_run(shaped, 6, 6, origin=origin)


@pytest.mark.parametrize("args, error", [
    (("not shaped", 4, 4), TypeError),
    ((None, 4, 4), TypeError),
    (("shaped", -1, 4), OverflowError),
    (("shaped", 4, 2.0), TypeError),
    (("shaped", 1 << 40, 1 << 40), MemoryError),
    (("shaped", 1 << 63, 0), MemoryError),       # an empty image, but no array has such an axis
    (("shaped", 0, (1 << 64) - 1), MemoryError),
])
def test_arguments_are_refused(shapes, args, error):
    shaped = _quarvex.text_shape("s", [shapes], 10)
    args = tuple(shaped if a == "shaped" else a for a in args)
    with pytest.raises(error):
        _quarvex.rasterize_shaped_run(*args)


def test_line_ranges(shapes):
    shaped = _quarvex.text_shape("s\ns", [shapes], 10)
    both = _quarvex.rasterize_shaped_run(shaped, 12, 20, origin=(0, 4))
    one_line = _quarvex.rasterize_shaped_run(shaped, 12, 20, origin=(0, 4), line_ranges=[(0, 3)])
    # Two lines: the second baseline 12 pixels lower; one line: side by side.
    assert both[0:4, 0:4].all() and both[12:16, 0:4].all() and not both[:, 4:].any()
    assert one_line[0:4, 0:4].all() and not one_line[8:, :].any()
    with pytest.raises(ValueError, match="^line_ranges must not be empty$"):
        _quarvex.rasterize_shaped_run(shaped, 4, 4, line_ranges=[])


def test_a_glyph_partly_outside_is_clipped(shapes):
    image = raster(shapes, "w", 4, 3, origin=(-1.5, 2.0))  # 7 x 4 pixels from x = -1.5, y = -2
    assert np.array_equal(image, np.array([[1, 1, 1, 1], [1, 1, 1, 1], [0, 0, 0, 0]], np.float32))


def test_overlapping_glyphs_never_exceed_one(shapes):
    # "w" is 7 pixels wide and the pen moves 5: the next glyph overlaps it by 2.
    image = raster(shapes, "ws", 12, 5, origin=(0, 4))
    assert image.max() == 1.0
    assert np.array_equal(image[0, 0:9], np.ones(9, np.float32))


def test_non_zero_winding(shapes):
    doubled = raster(shapes, "t", 5, 5, origin=(0, 4))
    assert np.array_equal(doubled[0:4, 0:4], np.ones((4, 4), np.float32))
    hole = raster(shapes, "h", 5, 5, origin=(0, 4))
    expected = np.ones((4, 4), np.float32)
    expected[1:3, 1:3] = 0
    assert np.array_equal(hole[0:4, 0:4], expected)


def test_a_huge_size_is_refused_not_flattened_forever(shapes, tmp_path):
    def bulge(pen):
        pen.moveTo((0, 0))
        pen.qCurveTo((500, 1000), (1000, 0))
        pen.closePath()
    font = build_font(tmp_path / "bulge.ttf", {"b": bulge}, {ord("b"): "b"})
    # 2·sqrt(size) segments per curve: about 2e7 at this size.
    shaped = _quarvex.text_shape("b", [font], 1e14)
    with pytest.raises(ValueError, match="points to rasterise"):
        _quarvex.rasterize_shaped_run(shaped, 4, 4)


freetype = pytest.importorskip("freetype")


def freetype_glyph(face, glyph_id, pen_x, baseline):
    """FreeType's anti-aliased coverage of one glyph at a fractional pen: the pixels and their top-left corner."""
    whole = int(np.floor(pen_x))
    face.set_transform(freetype.Matrix(0x10000, 0, 0, 0x10000), freetype.Vector(round((pen_x - whole) * 64), 0))
    face.load_glyph(glyph_id, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING)
    slot = face.glyph
    bitmap = slot.bitmap
    pixels = np.array(bitmap.buffer, np.float32).reshape(bitmap.rows, bitmap.pitch)[:, :bitmap.width] / 255.0
    return pixels, baseline - slot.bitmap_top, whole + slot.bitmap_left


def test_coverage_agrees_with_freetype(dejavu):
    # Letters a space apart, so that each glyph's pixels are its own. At 32 px
    # the sampling grid's quantisation of straight stems stays well inside 2 %.
    size, baseline, width, height = 32.0, 40, 520, 56
    shaped = _quarvex.text_shape("Q u a r v e x g & @ 8 l", [dejavu], size)
    ours = _quarvex.rasterize_shaped_run(shaped, width, height, origin=(4.0, float(baseline)))
    face = freetype.Face(dejavu)
    face.set_char_size(int(size * 64))
    inked = np.zeros_like(ours, bool)
    compared = 0
    for glyph in shaped.to_dict()["positioned_glyphs"]:
        if not glyph["has_outline"]:
            continue
        pixels, top, left = freetype_glyph(face, glyph["glyph_id"], glyph["origin"][0] + 4.0, baseline)
        # One pixel of margin: the sampled edge may reach a pixel FreeType's box leaves out.
        expected = np.pad(pixels, 1)
        region = (slice(top - 1, top - 1 + expected.shape[0]), slice(left - 1, left - 1 + expected.shape[1]))
        inked[region] = True
        mine = ours[region]
        assert np.abs(mine - expected).mean() <= 0.04, glyph
        assert mine.sum() == pytest.approx(expected.sum(), rel=0.02), glyph
        compared += 1
    assert compared == 12
    assert not ours[~inked].any()
