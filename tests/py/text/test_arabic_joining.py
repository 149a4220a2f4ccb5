"""Arabic joining forms only for letters that join: a non-joining
character inside an Arabic span (a Latin letter, a digit, hamza) takes no
isol, init, medi or fina form. Compared with HarfBuzz on a font whose form
lookups also cover the Latin letter."""

import pathlib
import random

import pytest

import _quarvex
from text_fonts import box, build_font

hb = pytest.importorskip("uharfbuzz")

FORMS = """
languagesystem DFLT dflt;
languagesystem arab dflt;
feature isol { sub [a beh hamza] by [a.alt beh.isol hamza.alt]; } isol;
feature init { sub [a beh] by [a.alt beh.init]; } init;
feature fina { sub [a beh] by [a.alt beh.fina]; } fina;
"""


@pytest.fixture(scope="module")
def forms(tmp_path_factory):
    names = {n: box(0, 0, 400, 500) for n in
             ["a", "a.alt", "beh", "beh.isol", "beh.init", "beh.fina", "hamza", "hamza.alt", "space"]}
    names["space"] = None
    cmap = {ord("a"): "a", 0x0628: "beh", 0x0621: "hamza", 0x20: "space"}
    return build_font(tmp_path_factory.mktemp("fonts") / "forms.ttf", names, cmap, fea=FORMS)


def harfbuzz(path, text):
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.direction, buffer.script = "rtl", "arab"
    hb.shape(hb.Font(hb.Face(hb.Blob.from_file_path(path), 0)), buffer, {})
    return [i.codepoint for i in buffer.glyph_infos][::-1]


@pytest.mark.parametrize("text, ids", [
    ("\u0628a\u0628", [4, 1, 4]),      # beh isolated on both sides of the Latin letter
    ("\u0628\u0628 a", [5, 6, 9, 1]),  # init, fina; the letter and the space left alone
    ("\u0621\u0628", [7, 4]),          # hamza does not join: no form for it either
])
def test_only_joining_letters_take_a_form(forms, text, ids):
    d = _quarvex.text_shape(text, [forms], 16, script="arab").to_dict()
    assert [g["glyph_id"] for run in d["runs"] for g in run["glyphs"]] == ids
    assert harfbuzz(forms, text) == ids


NOTO_FONTS = [pathlib.Path("/usr/share/fonts/truetype/noto") / name
              for name in ("NotoSansArabic-Regular.ttf", "NotoNaskhArabic-Regular.ttf")]
# Dual-, right- and non-joining letters, tatweel (join causing), marks that
# joining sees through, and a space. Heh after teh marbuta reads Noto Sans
# Arabic's contextual isolated form, whose context is the nominal teh
# marbuta: the final forms must not have run yet.
JOINING_ALPHABET = ("\u0628\u0633\u0639\u064a\u0644\u0645\u0647"  # dual joining
                    "\u0627\u062f\u0631\u0648\u0629"        # right joining
                    "\u0621\u0640"                            # hamza, tatweel
                    "\u064e\u0650\u0651\u0652\u0670 ")      # marks, space


@pytest.mark.parametrize("path", NOTO_FONTS, ids=[p.stem for p in NOTO_FONTS])
@pytest.mark.parametrize("text", ["\u0644\u0629\u0647", "\u0628\u0629\u0647\u0628", "\u0647\u0629\u0647"])
def test_forms_take_their_turn_isolated_first(path, text):
    """Each joining form's lookups see the glyphs the earlier forms made,
    not those of the forms after them: a heh after a teh marbuta, isolated,
    keeps the font's contextual choice."""
    if not path.is_file():
        pytest.skip(f"{path} is not installed (see scripts/setup.sh)")
    shaped = _quarvex.text_shape(text, [str(path)], 16, script="arab").to_dict()
    assert [g["glyph_id"] for run in shaped["runs"] for g in run["glyphs"]] == harfbuzz(str(path), text)


@pytest.mark.parametrize("path", NOTO_FONTS, ids=[p.stem for p in NOTO_FONTS])
def test_random_words_join_as_harfbuzz_joins_them(path):
    if not path.is_file():
        pytest.skip(f"{path} is not installed (see scripts/setup.sh)")
    rng = random.Random(238)
    font = hb.Font(hb.Face(hb.Blob.from_file_path(str(path)), 0))
    for _ in range(150):
        text = "\u0628" + "".join(rng.choice(JOINING_ALPHABET) for _ in range(rng.randint(1, 9)))
        shaped = _quarvex.text_shape(text, [str(path)], 16, script="arab").to_dict()
        ours = [g["glyph_id"] for run in shaped["runs"] for g in run["glyphs"]]
        buffer = hb.Buffer()
        buffer.add_str(text)
        buffer.direction, buffer.script = "rtl", "arab"
        hb.shape(font, buffer, {})
        assert ours == [i.codepoint for i in buffer.glyph_infos][::-1], ascii(text)


NOTO_ARABIC = pathlib.Path("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf")


@pytest.mark.skipif(not NOTO_ARABIC.is_file(), reason="Noto Sans Arabic is not installed")
@pytest.mark.parametrize("word", ["\u0633\u0647\u200c\u0634\u0646\u0628\u0647",  # Tuesday, written with ZWNJ
                                  "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645"])
def test_a_persian_non_joiner_breaks_the_join_and_leaves_no_glyph(word):
    # HarfBuzz keeps a glyph of no advance for the non-joiner; this engine
    # gives it none (it is default-ignorable, with no face of its own): the
    # letters on each side take the forms HarfBuzz gives them, and the
    # letter after the non-joiner takes its cluster.
    shaped = _quarvex.text_shape(word, [str(NOTO_ARABIC)], 16).to_dict()
    ours = [(g["glyph_id"], g["cluster"]) for run in shaped["runs"] for g in run["glyphs"]]
    buffer = hb.Buffer()
    buffer.add_str(word)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(hb.Face(hb.Blob.from_file_path(str(NOTO_ARABIC)), 0)), buffer, {})
    joiner = word.index("\u200c")
    theirs = list(zip(buffer.glyph_infos, buffer.glyph_positions))[::-1]  # in text order
    assert [p.x_advance for i, p in theirs if i.cluster == joiner] == [0]
    assert [g for g, _ in ours] == [i.codepoint for i, _ in theirs if i.cluster != joiner]
    assert len(ours) == len(word) - 1
    after = len(word[:joiner].encode())
    assert ours[joiner][1] == after  # the letter after the joiner stands at the joiner's offset
