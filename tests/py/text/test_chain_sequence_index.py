"""A chain rule's lookup records apply in order, and each record's sequence
index counts the rule's input as the earlier records left it: glyphs a
multiple substitution puts in become input glyphs where they stand, and
glyphs a ligature or a deletion takes out leave the input, so the later
ones move down."""

import pathlib

import pytest

import _quarvex
from text_fonts import box, build_font

# Each lookup ends with a rule that needs z before it, which no text here
# maps: it keeps fontTools writing a chained context rather than a plain one.
RULES = {
    # b becomes x y z: index 2 is then y, not c.
    "grow_then_later": "lookup AX { sub a by x; } AX; lookup BXYZ { sub b by x y z; } BXYZ;"
                       "lookup TO_A { sub y by A; sub c by A; } TO_A;"
                       "lookup CHAIN { sub a' lookup AX b' lookup BXYZ c' lookup TO_A; sub z a' lookup AX; } CHAIN;",
    # a b become L: c is then index 1, and index 2 is past the input.
    "ligature_then_next": "lookup LIG { sub a b by L; } LIG; lookup TO_X { sub b by x; sub c by x; } TO_X;"
                          "lookup CHAIN { sub a' lookup LIG b' lookup TO_X c'; sub z a' lookup LIG; } CHAIN;",
    "ligature_then_past": "lookup LIG { sub a b by L; } LIG; lookup TO_X { sub c by x; } TO_X;"
                          "lookup CHAIN { sub a' lookup LIG b' c' lookup TO_X; sub z a' lookup LIG; } CHAIN;",
    # a is removed: b is then index 0 and c index 1.
    "delete_then_next": "lookup DEL { sub a by NULL; } DEL; lookup TO_X { sub b by x; sub c by x; } TO_X;"
                        "lookup CHAIN { sub a' lookup DEL b' lookup TO_X c'; sub z a' lookup DEL; } CHAIN;",
    "delete_then_past": "lookup DEL { sub a by NULL; } DEL; lookup TO_X { sub c by x; } TO_X;"
                        "lookup CHAIN { sub a' lookup DEL b' c' lookup TO_X; sub z a' lookup DEL; } CHAIN;",
}

NAMES = "abcxyzAL"  # glyph ids: a 1, b 2, c 3, x 4, y 5, z 6, A 7, L 8


@pytest.fixture(scope="module")
def record_order_fonts(tmp_path_factory):
    folder = tmp_path_factory.mktemp("fonts")
    glyphs = {name: box(0, 0, 100, 100) for name in NAMES}
    fea = "languagesystem DFLT dflt; languagesystem latn dflt;\n{} feature ccmp {{ lookup CHAIN; }} ccmp;"
    return {name: build_font(folder / f"{name}.ttf", glyphs, {ord(n): n for n in "abc"}, fea=fea.format(rules))
            for name, rules in RULES.items()}


def names(text, font, features=None):
    shaped = _quarvex.text_shape(text, [font], 16, features=features).to_dict()
    return "".join(NAMES[g["glyph_id"] - 1] for run in shaped["runs"] for g in run["glyphs"])


@pytest.mark.parametrize("font, text, expected", [
    ("grow_then_later", "abc", "xxAzc"),
    ("grow_then_later", "abcabc", "xxAzcxxAzc"),
    ("ligature_then_next", "abc", "Lx"),
    ("ligature_then_past", "abc", "Lc"),
    ("delete_then_next", "abc", "bx"),
    ("delete_then_past", "abc", "bc"),
])
def test_a_records_index_counts_the_input_as_earlier_records_left_it(record_order_fonts, font, text, expected):
    assert names(text, record_order_fonts[font]) == expected


def harfbuzz_ids(path, text, features):
    hb = pytest.importorskip("uharfbuzz")
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(hb.Face(hb.Blob.from_file_path(str(path)), 0)), buffer, features)
    return [info.codepoint for info in buffer.glyph_infos]


def engine_ids(path, text, features):
    shaped = _quarvex.text_shape(text, [str(path)], 16, features=features).to_dict()
    return [g["glyph_id"] for run in shaped["runs"] for g in run["glyphs"]]


@pytest.mark.parametrize("font", sorted(RULES))
def test_record_order_agrees_with_harfbuzz(record_order_fonts, font):
    path = record_order_fonts[font]
    for text in ["abc", "abcabc", "aabc", "abcc", "ab", "cab"]:
        assert engine_ids(path, text, {}) == harfbuzz_ids(path, text, {}), text


# A mark that a nested lookup puts in is not an input glyph of a rule that
# ignores marks, just as marks in the text are not: index 1 is still b.
# HarfBuzz differs here: it counts every glyph put in, so it turns the mark
# into x and leaves b.
IGNORED_MARK = """
languagesystem DFLT dflt; languagesystem latn dflt;
markClass [m] <anchor 0 0> @TOP;
table GDEF { GlyphClassDef [a b c x], , [m], ; } GDEF;
lookup AM { sub a by a m; } AM;
lookup TO_X { sub m by x; sub b by x; } TO_X;
lookup CHAIN { lookupflag IgnoreMarks; sub a' lookup AM b' lookup TO_X; sub c a' lookup AM; } CHAIN;
feature ccmp { lookup CHAIN; } ccmp;
"""


@pytest.mark.parametrize("text, expected", [("ab", "amx"), ("amb", "ammx")])
def test_a_mark_put_in_is_not_an_input_glyph_of_a_rule_ignoring_marks(tmp_path, text, expected):
    glyphs = {name: box(0, 0, 100, 100) for name in "abcmx"}
    font = build_font(tmp_path / "mark.ttf", glyphs, {ord(n): n for n in "abcm"}, fea=IGNORED_MARK)
    shaped = _quarvex.text_shape(text, [font], 16).to_dict()
    assert "".join("abcmx"[g["glyph_id"] - 1] for run in shaped["runs"] for g in run["glyphs"]) == expected


CHAIN_FIXTURE = pathlib.Path(__file__).parents[2] / "native/text/font/data/gsub_chain.ttf"


# The fixture font's ss05 rule runs its records in the order 1, 0, 2 over
# a b c; record 1 turns b into x y z, so index 2 is y, which it leaves.
@pytest.mark.parametrize("text", ["abc", "abcabc", "aabc"])
def test_the_fixture_fonts_reordered_records_agree_with_harfbuzz(text):
    features = {"ss05": True}
    assert engine_ids(CHAIN_FIXTURE, text, features) == harfbuzz_ids(CHAIN_FIXTURE, text, features)
