"""A base and the combining marks after it are shaped as OpenType shapers
shape them: marks in canonical order, and a mark composed with its base
when Unicode has the precomposed character and the font maps it. Glyph ids
and offsets are compared with HarfBuzz on three Debian fonts."""

import functools
import pathlib
import random
import unicodedata

import pytest
from fontTools.ttLib import TTFont

import _quarvex

hb = pytest.importorskip("uharfbuzz")

from harfbuzz_offsets import (  # noqa: E402  (after the skip: it imports uharfbuzz)
    engine_offsets, harfbuzz_offsets_in_text_order, installed_font)

FONTS = pathlib.Path("/usr/share/fonts/truetype")
DEJAVU = FONTS / "dejavu/DejaVuSans.ttf"
FREESERIF = FONTS / "freefont/FreeSerif.ttf"
NOTO_SANS = FONTS / "noto/NotoSans-Regular.ttf"
NOTO_ARABIC = FONTS / "noto/NotoSansArabic-Regular.ttf"


@functools.lru_cache(maxsize=None)
def glyph_ids(path):
    """The font's character map: code point to glyph id."""
    font = TTFont(path)
    return {cp: font.getGlyphID(name) for cp, name in font["cmap"].getBestCmap().items()}


def glyph_of(path, char):
    return glyph_ids(path)[ord(char)]


@pytest.mark.parametrize("text, composed", [
    ("o\u0301", "\u00f3"),                # one mark
    ("e\u0323\u0302", "\u1ec7"),          # two, in turn: e + dot below, then + circumflex
    ("e\u0302\u0323", "\u1ec7"),          # the same out of canonical order
    ("a\u0301\u0301", "\u00e1\u0301"),    # the second acute is blocked by the first
    ("x\u0301", "x\u0301"),               # Unicode has no x with acute
    ("A\u030a\u0301", "\u01fa"),          # A ring, then acute: Ǻ
    ("\u03b1\u0301", "\u03ac"),           # Greek
    ("\u0438\u0306", "\u0439"),           # Cyrillic
    ("\u00e9\u0323", "\u1eb9\u0301"),     # a precomposed letter with a mark splits first: e + dot below, acute
    ("\u00c5\u0323", "\u1ea0\u030a"),     # Å + dot below: A with dot below, ring
])
def test_marks_compose_with_their_base(text, composed):
    dejavu = installed_font(DEJAVU)
    shaped = [g for g, _, _ in engine_offsets(dejavu, text)]
    assert shaped == [glyph_of(dejavu, c) for c in composed]
    assert engine_offsets(dejavu, text) == harfbuzz_offsets_in_text_order(dejavu, text)


def test_a_composite_the_font_lacks_keeps_the_marks_apart():
    dejavu = installed_font(DEJAVU)
    cmap = glyph_ids(dejavu)
    # A precomposed letter the font does not map, whose parts it maps.
    lacking = next(c for c in map(chr, range(0xC0, 0x2000))
                   if ord(c) not in cmap and len(unicodedata.normalize("NFD", c)) == 2
                   and unicodedata.normalize("NFC", unicodedata.normalize("NFD", c)) == c
                   and all(ord(p) in cmap for p in unicodedata.normalize("NFD", c)))
    text = unicodedata.normalize("NFD", lacking)
    assert [g for g, _, _ in engine_offsets(dejavu, text)] == [cmap[ord(p)] for p in text]
    assert engine_offsets(dejavu, text) == harfbuzz_offsets_in_text_order(dejavu, text)


def test_the_composite_takes_the_base_cluster():
    dejavu = installed_font(DEJAVU)
    runs = _quarvex.text_shape("xo\u0301y", [dejavu], 16).to_dict()["runs"]
    assert [(g["glyph_id"], g["cluster"]) for g in runs[0]["glyphs"]] == [
        (glyph_of(dejavu, "x"), 0), (glyph_of(dejavu, "\u00f3"), 1), (glyph_of(dejavu, "y"), 4)]


def test_arabic_hamza_composes_with_alef():
    noto = installed_font(NOTO_ARABIC)
    shaped = engine_offsets(noto, "\u0627\u0654\u0644")
    assert shaped == engine_offsets(noto, "\u0623\u0644")
    assert shaped == harfbuzz_offsets_in_text_order(noto, "\u0627\u0654\u0644")


MARKS = [chr(c) for c in (0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307, 0x0308, 0x030A, 0x030B, 0x030C,
                          0x031B, 0x0323, 0x0324, 0x0325, 0x0327, 0x0328, 0x0331, 0x0345)]
# One script a text: HarfBuzz shapes a buffer in one script, the engine
# each script's run apart.
ALPHABETS = ["aeiouyAEIOUnNcCsSzZgGwWxq", "\u03b1\u03b5\u03b7\u03b9\u03bf\u03c9\u0391\u0395\u039f",
             "\u0430\u0435\u0438\u043e\u0443\u0410\u0415\u0418\u041e\u0423"]


@pytest.mark.parametrize("font", [DEJAVU, FREESERIF, NOTO_SANS], ids=lambda p: p.stem)
def test_random_base_and_mark_texts_agree_with_harfbuzz(font):
    path = installed_font(font)
    rng = random.Random(2380)
    composed = 0
    for k in range(200):
        bases = ALPHABETS[k % 5 // 2]
        text = "".join(rng.choice(bases) + "".join(rng.choice(MARKS) for _ in range(rng.randint(0, 3)))
                       for _ in range(rng.randint(1, 4)))
        if k % 3 == 0:
            text = unicodedata.normalize("NFD", text)
        theirs = harfbuzz_offsets_in_text_order(path, text)
        assert engine_offsets(path, text) == theirs, ascii(text)
        composed += len(theirs) < len(text)
    assert composed >= 50  # the texts exercise composition
