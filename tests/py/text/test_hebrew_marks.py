"""Hebrew points are ordered as they are drawn (shin and sin dots, dagesh,
rafe, holam, the vowels, sheva, hiriq, qubuts, meteg), and a face that does
not position marks itself draws a letter and its point as the presentation
form canonically equal to them, where it maps one. Glyph ids (and offsets
where the face positions marks) are compared with HarfBuzz."""

import pathlib
import random

import pytest
from fontTools.ttLib import TTFont

import _quarvex

hb = pytest.importorskip("uharfbuzz")

from harfbuzz_offsets import harfbuzz_offsets  # noqa: E402  (after the skip: it imports uharfbuzz)

FONTS = pathlib.Path("/usr/share/fonts/truetype")
DEJAVU = FONTS / "dejavu/DejaVuSans.ttf"
FREESERIF = FONTS / "freefont/FreeSerif.ttf"
FREEMONO = FONTS / "freefont/FreeMono.ttf"  # lists no mark positioning for Hebrew
NOTO_HEBREW = FONTS / "noto/NotoSansHebrew-Regular.ttf"


def need(path):
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")
    return str(path)


@pytest.fixture(scope="module")
def dejavu_without_gpos(tmp_path_factory):
    font = TTFont(need(DEJAVU))
    del font["GPOS"]
    path = tmp_path_factory.mktemp("fonts") / "dejavu_without_gpos.ttf"
    font.save(path)
    return str(path)


def shaped(path, text, features=None):
    runs = _quarvex.text_shape(text, [path], 16, features=features).to_dict()["runs"]
    return [(g["glyph_id"], g["x_offset"], g["y_offset"]) for run in runs for g in run["glyphs"]]


def harfbuzz_ids(path, text, features=None):
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(hb.Face(hb.Blob.from_file_path(path), 0)), buffer, features or {})
    return [i.codepoint for i in buffer.glyph_infos][::-1]  # text order


def nominal(path, text):
    font = TTFont(path)
    cmap = font.getBestCmap()
    return [font.getGlyphID(cmap[ord(c)]) for c in text]


PRESENTATION = [
    ("\u05d1\u05bc", "\ufb31"),              # bet + dagesh
    ("\u05e9\u05c1", "\ufb2a"),              # shin + shin dot
    ("\u05e9\u05c2", "\ufb2b"),              # shin + sin dot
    ("\u05e9\u05bc\u05c1", "\ufb2c"),        # shin, dagesh, shin dot: one form over another
    ("\u05e9\u05c1\u05bc", "\ufb2c"),        # the same written the other way
    ("\u05e9\u05c2\u05bc", "\ufb2d"),
    ("\u05d5\u05b9", "\ufb4b"),              # vav + holam
    ("\u05d1\u05bf", "\ufb4c"),              # bet + rafe
    ("\u05d0\u05b7", "\ufb2e"),              # alef + patah
    ("\u05d0\u05b8", "\ufb2f"),              # alef + qamats
    ("\u05e3\u05c2\u05bc", "\ufb43\u05c2"),  # the dagesh passes the sin dot, ordered before it
    ("\u05d1\u05bc\u05b8", "\ufb31\u05b8"),  # a second point stays a mark
    ("\u05d4\u05b8\u05bc", "\ufb34\u05b8"),  # the dagesh is ordered first and composes
]


@pytest.mark.parametrize("text, forms", PRESENTATION, ids=lambda t: " ".join(f"{ord(c):04X}" for c in t))
def test_a_face_without_mark_positioning_draws_presentation_forms(dejavu_without_gpos, text, forms):
    path = dejavu_without_gpos
    assert [g for g, _, _ in shaped(path, text)] == nominal(path, forms) == harfbuzz_ids(path, text)


@pytest.mark.parametrize("text, forms", PRESENTATION[:6], ids=lambda t: " ".join(f"{ord(c):04X}" for c in t))
def test_mark_positioning_turned_off_draws_presentation_forms(text, forms):
    path = need(DEJAVU)
    off = {"mark": False}
    assert [g for g, _, _ in shaped(path, text, off)] == nominal(path, forms) == harfbuzz_ids(path, text, off)


@pytest.mark.parametrize("text, forms", PRESENTATION, ids=lambda t: " ".join(f"{ord(c):04X}" for c in t))
def test_a_face_that_positions_marks_keeps_letter_and_point(text, forms):
    path = need(DEJAVU)
    ours = shaped(path, text)
    assert ours[0][0] == nominal(path, text[0])[0] and len(ours) == len(text)
    theirs, _ = harfbuzz_offsets(path, text)
    assert ours == theirs[::-1]


LETTERS = [chr(c) for c in range(0x05D0, 0x05EB)]
POINTS = [chr(c) for c in range(0x05B0, 0x05BD)] + ["\u05bf", "\u05c1", "\u05c2", "\u05c7"]


def random_pointed_with(rng, letters):
    return "".join(rng.choice(letters) + "".join(rng.choice(POINTS) for _ in range(rng.randint(0, 3)))
                   for _ in range(rng.randint(1, 3)))


def random_pointed(rng):
    return random_pointed_with(rng, LETTERS)


# Offsets too where the face positions marks (HarfBuzz places marks of a
# face without mark positioning by their outlines, which the engine does not).
@pytest.mark.parametrize("font, offsets", [(DEJAVU, True), (FREESERIF, True), (FREEMONO, True),
                                           (NOTO_HEBREW, True), ("without-gpos", False)],
                         ids=["DejaVuSans", "FreeSerif", "FreeMono", "NotoSansHebrew", "DejaVuSans-without-GPOS"])
def test_random_pointed_texts_agree_with_harfbuzz(font, offsets, dejavu_without_gpos):
    path = dejavu_without_gpos if font == "without-gpos" else need(font)
    rng = random.Random(2383)
    stacked = 0
    for _ in range(200):
        text = random_pointed(rng)
        ours = shaped(path, text)
        if offsets:
            theirs, _ = harfbuzz_offsets(path, text)
            assert ours == theirs[::-1], ascii(text)
        else:
            assert [g for g, _, _ in ours] == harfbuzz_ids(path, text), ascii(text)
        stacked += any(a in POINTS and b in POINTS for a, b in zip(text, text[1:]))
    assert stacked > 80


def harfbuzz_origins(path, text, size):
    """(glyph id, x, y) of each glyph HarfBuzz draws, in pixels with y up,
    in drawing order."""
    face = hb.Face(hb.Blob.from_file_path(path), 0)
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(face), buffer, {})
    scale, pen, out = size / face.upem, 0.0, []
    for info, pos in zip(buffer.glyph_infos, buffer.glyph_positions):
        out.append((info.codepoint, (pen + pos.x_offset) * scale, pos.y_offset * scale))
        pen += pos.x_advance
    return out


def positions_differ(path, text, size=1000.0):
    """The engine's glyph origins (y turned up) against HarfBuzz's, where
    any glyph differs or lies more than 0.5 px away; None where all agree.
    (Compared sorted: the order in which a letter and its points are drawn
    is not what this compares; the glyph sequence is, in text order, above.)"""
    d = _quarvex.text_shape(text, [path], size).to_dict()
    ours = sorted((g["glyph_id"], g["origin"][0], -g["origin"][1]) for g in d["positioned_glyphs"])
    theirs = sorted(harfbuzz_origins(path, text, size))
    close = len(ours) == len(theirs) and all(
        a[0] == b[0] and abs(a[1] - b[1]) <= 0.5 and abs(a[2] - b[2]) <= 0.5 for a, b in zip(ours, theirs))
    return None if close else (ascii(text), ours, theirs)


# The Yiddish ligatures (double vav, vav yod, double yod) are one character
# each, but Noto Sans Hebrew draws them as ligature glyphs of two
# components: a point written after one sits on its last component, the
# left letter, as on the same letters ligated by a lookup.
YIDDISH = [lig + point for lig in "\u05f0\u05f1\u05f2" for point in ("\u05b7", "\u05b8", "\u05b4", "\u05bc", "")]


@pytest.mark.parametrize("font", [NOTO_HEBREW, DEJAVU, FREESERIF], ids=["NotoSansHebrew", "DejaVuSans", "FreeSerif"])
def test_a_point_on_a_yiddish_ligature_lands_where_harfbuzz_puts_it(font):
    path = need(font)
    assert [d for d in (positions_differ(path, text) for text in YIDDISH) if d] == []


@pytest.mark.parametrize("font", [NOTO_HEBREW, DEJAVU, FREESERIF, FREEMONO],
                         ids=["NotoSansHebrew", "DejaVuSans", "FreeSerif", "FreeMono"])
def test_random_pointed_texts_with_yiddish_ligatures_land_within_half_a_pixel_at_1000_px(font):
    path = need(font)
    rng = random.Random(2384)
    letters = LETTERS + ["\u05f0", "\u05f1", "\u05f2"] * 4
    texts = [random_pointed_with(rng, letters) for _ in range(300)]
    assert [d for d in (positions_differ(path, text) for text in texts) if d] == []
    assert sum(any(c in text for c in "\u05f0\u05f1\u05f2") for text in texts) > 100
