"""Cursive attachment (GPOS lookup type 3): the exit point of a glyph meets
the entry point of the next one, in left-to-right and right-to-left runs;
the first joined glyph stays on the baseline, the last one under the
lookup's right-to-left flag. A fontTools font with known anchors gives the
positions by hand and agrees with HarfBuzz; Noto Nastaliq Urdu, whose
letters join only by cursive attachment, shapes words and seeded random
strings as HarfBuzz does (glyph ids, advances and offsets)."""

import pathlib
import random

import pytest

import _quarvex
from text_fonts import box, build_font

hb = pytest.importorskip("uharfbuzz")

NASTALIQ = pathlib.Path("/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf")

# A joins with entry (100, 50) and exit (500, 200); the same glyph serves an
# Arabic letter, so a right-to-left run joins it too.
def cursive_font(tmp_path, right_to_left_flag):
    flag = "lookupflag RightToLeft;" if right_to_left_flag else ""
    fea = f"""
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem arab dflt;
feature curs {{ {flag} pos cursive A <anchor 100 50> <anchor 500 200>; }} curs;
"""
    name = "rtl_flag" if right_to_left_flag else "plain"
    return build_font(tmp_path / f"cursive_{name}.ttf", {"A": box(0, 0, 600, 500)}, {ord("A"): "A", 0x0628: "A"},
                      advances={"A": 600}, fea=fea)


def placed(path, text):
    """(origin x, height above the baseline) of each glyph in drawing order, in font units."""
    d = _quarvex.text_shape(text, [path], 1000).to_dict()
    return [(round(g["origin"][0], 3), round(-g["origin"][1], 3)) for g in d["positioned_glyphs"]]


def harfbuzz_placed(path, text):
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(hb.Face(hb.Blob.from_file_path(str(path)), 0)), buffer, {})
    x, out = 0, []
    for p in buffer.glyph_positions:
        out.append((x + p.x_offset, p.y_offset))
        x += p.x_advance
    return out


@pytest.mark.parametrize("flag, text, expected", [
    # Left to right: each A after the first starts 100 left of the pen so
    # its entry meets the exit before it, 150 higher (or lower, flagged).
    (False, "AAA", [(0, 0), (400, 150), (800, 300)]),
    (True, "AAA", [(0, -300), (400, -150), (800, 0)]),
    # Right to left (drawing order, the text's last letter first): each
    # glyph's origin sits 500 left of its pen, where its exit is, on the
    # entry of the letter after it.
    (False, "\u0628\u0628\u0628", [(0, 300), (-400, 150), (-800, 0)]),
    (True, "\u0628\u0628\u0628", [(0, 0), (-400, -150), (-800, -300)]),
], ids=["ltr", "ltr-flag", "rtl", "rtl-flag"])
def test_joined_glyphs_meet_at_their_anchors(tmp_path, flag, text, expected):
    path = cursive_font(tmp_path, flag)
    ours = placed(path, text)
    theirs = harfbuzz_placed(path, text)
    assert ours == [(float(x), float(y)) for x, y in theirs]
    assert ours == [(float(x), float(y)) for x, y in expected]


def test_a_glyph_without_a_following_join_keeps_its_metrics(tmp_path):
    path = cursive_font(tmp_path, False)
    assert placed(path, "A") == [(0.0, 0.0)]
    # The space (glyph 0 here, 500 wide) breaks the join: both A keep their metrics.
    assert placed(path, "A A") == [(0.0, 0.0), (600.0, 0.0), (1100.0, 0.0)] == [
        (float(x), float(y)) for x, y in harfbuzz_placed(path, "A A")]


def sixty_fourths(units, upem):
    value = abs(units) * 64 / upem
    rounded = int(value + 0.5)
    return rounded if units >= 0 else -rounded


def harfbuzz_run(face, font, text):
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(font, buffer, {})
    out = [(i.codepoint, sixty_fourths(p.x_advance, face.upem), sixty_fourths(p.x_offset, face.upem),
            sixty_fourths(p.y_offset, face.upem)) for i, p in zip(buffer.glyph_infos, buffer.glyph_positions)]
    return out[::-1] if buffer.direction == "rtl" else out


def our_run(text):
    d = _quarvex.text_shape(text, [str(NASTALIQ)], 16).to_dict()
    return [(g["glyph_id"], g["x_advance"], g["x_offset"], g["y_offset"]) for run in d["runs"] for g in run["glyphs"]]


URDU_WORDS = ["اردو", "زبان", "پاکستان", "لاہور", "کراچی", "محبت", "سلام", "شکریہ", "کتاب", "بہت", "خوبصورت",
              "نستعلیق", "ہمیں", "تمہیں", "مجھے"]
URDU_LETTERS = "ابپتٹثجچحخدڈذرڑزژسشصضطظعغفقکگلمنںوہھءیے"


@pytest.fixture(scope="module")
def nastaliq():
    if not NASTALIQ.is_file():
        pytest.skip(f"{NASTALIQ} is not installed (fonts-noto-core)")
    face = hb.Face(hb.Blob.from_file_path(str(NASTALIQ)), 0)
    return face, hb.Font(face)


def test_nastaliq_words_agree_with_harfbuzz(nastaliq):
    face, font = nastaliq
    differing = [w for w in URDU_WORDS + [" ".join(URDU_WORDS[:6])] if our_run(w) != harfbuzz_run(face, font, w)]
    assert differing == []


def test_nastaliq_random_strings_agree_with_harfbuzz(nastaliq):
    face, font = nastaliq
    rng = random.Random(238)
    texts = ["".join(rng.choice(URDU_LETTERS) for _ in range(rng.randint(2, 9))) for _ in range(150)]
    differing = [t for t in texts if our_run(t) != harfbuzz_run(face, font, t)]
    assert len(differing) == 0, differing[:5]


@pytest.mark.parametrize("font, text", [
    ("NotoNastaliqUrdu-Regular.ttf", "اردو زبان بہت خوبصورت ہے"),
    ("NotoSansArabic-Regular.ttf", "بِسْمِ اللّٰهِ الرَّحْمٰنِ"),
    ("NotoNaskhArabic-Regular.ttf", "بِسْمِ اللّٰهِ الرَّحْمٰنِ"),
], ids=["nastaliq", "sans-arabic", "naskh"])
def test_right_to_left_marks_are_drawn_where_harfbuzz_puts_them(font, text):
    """Placed glyphs of joined letters and the marks on them: each glyph's
    origin (font units at a size of one em) as HarfBuzz's pens give it."""
    path = pathlib.Path("/usr/share/fonts/truetype/noto") / font
    if not path.is_file():
        pytest.skip(f"{path} is not installed (fonts-noto-core)")
    face = hb.Face(hb.Blob.from_file_path(str(path)), 0)
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(face), buffer, {})
    x, theirs = 0, []
    for info, p in zip(buffer.glyph_infos, buffer.glyph_positions):
        theirs.append((info.codepoint, float(x + p.x_offset), float(p.y_offset)))
        x += p.x_advance
    d = _quarvex.text_shape(text, [str(path)], face.upem).to_dict()
    ours = [(g["glyph_id"], g["origin"][0], -g["origin"][1] + 0.0) for g in d["positioned_glyphs"]]
    assert sorted(ours) == sorted(theirs)
