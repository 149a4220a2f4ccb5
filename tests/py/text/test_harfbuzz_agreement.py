"""Whole texts shaped by text_shape and by HarfBuzz (uharfbuzz) with the
same features: glyph ids in logical order and x advances in sixty-fourths
of an em agree.

Expected differences, not compared: clusters (HarfBuzz merges them), the
advances of GDEF marks (HarfBuzz zeroes them), and HarfBuzz's own Indic
reordering beyond the syllables listed here. Hebrew points are written in
the order HarfBuzz's normalisation puts them (shin dot before the vowel),
since the engine keeps the text's order."""

import pathlib

import pytest

import _quarvex

hb = pytest.importorskip("uharfbuzz")
from fontTools.ttLib import TTFont  # noqa: E402

FONTS = pathlib.Path("/usr/share/fonts/truetype")
DEJAVU = FONTS / "dejavu/DejaVuSans.ttf"
HEBREW = FONTS / "noto/NotoSansHebrew-Regular.ttf"
NASKH = FONTS / "noto/NotoNaskhArabic-Regular.ttf"
LOHIT = FONTS / "lohit-devanagari/Lohit-Devanagari.ttf"
UMING = FONTS / "arphic/uming.ttc"

# HarfBuzz's default features that the engine does not apply.
HARFBUZZ_ONLY = ["locl", "rvrn", "rclt", "mset", "abvf", "frac", "numr", "dnom", "ltra", "ltrm", "rtla", "rtlm",
                 "stch", "trak"]

CASES = [
    (DEJAVU, "office affine", "latn"),
    (DEJAVU, "AVATAR Wavy", "latn"),
    (HEBREW, "\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd \u05e2\u05d5\u05b9\u05dc\u05b8\u05dd", "hebr"),
    (NASKH, "\u0644\u0627 \u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645", "arab"),
    (NASKH, "\u0628\u0628\u0628 \u0628 \u0647\u0645\u0632\u0629", "arab"),  # initial, medial, final, isolated
    (LOHIT, "\u0915\u093f", "deva"),
    (LOHIT, "\u0915\u094d\u0937\u093f", "deva"),
    (LOHIT, "\u0930\u094d\u0915", "deva"),
    (UMING, "\u4e2d\u6587\u5b57\u4f53", "hani"),
]


def sixty_fourths(units, upem):
    value = abs(units) * 64 / upem
    rounded = int(value + 0.5)
    return rounded if units >= 0 else -rounded


def harfbuzz(path, text):
    face = hb.Face(hb.Blob.from_file_path(str(path)), 0)
    font = hb.Font(face)
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(font, buffer, {tag: False for tag in HARFBUZZ_ONLY})
    glyphs = [(info.codepoint, sixty_fourths(pos.x_advance, face.upem))
              for info, pos in zip(buffer.glyph_infos, buffer.glyph_positions)]
    return glyphs[::-1] if buffer.direction == "rtl" else glyphs


def marks_of(path):
    font = TTFont(str(path), fontNumber=0, lazy=True)
    if "GDEF" not in font or font["GDEF"].table.GlyphClassDef is None:
        return set()
    order = font.getGlyphOrder()
    classes = font["GDEF"].table.GlyphClassDef.classDefs
    return {order.index(name) for name, cls in classes.items() if cls == 3}


@pytest.mark.parametrize("path, text, script", CASES, ids=[f"{p.stem}-{t}" for p, t, _ in CASES])
def test_glyphs_and_advances_agree_with_harfbuzz(path, text, script):
    if not path.is_file():
        pytest.skip(f"{path} is not installed (see scripts/setup.sh)")
    shaped = _quarvex.text_shape(text, [str(path)], 16, script=script).to_dict()
    ours = [(g["glyph_id"], g["x_advance"]) for run in shaped["runs"] for g in run["glyphs"]]
    theirs = harfbuzz(path, text)
    assert [g for g, _ in ours] == [g for g, _ in theirs]
    marks = marks_of(path)
    assert [(g, a) for g, a in ours if g not in marks] == [(g, a) for g, a in theirs if g not in marks]
