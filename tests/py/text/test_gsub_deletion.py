"""A multiple substitution to an empty sequence removes its glyph, and the
glyph after it is still substituted by the same lookup."""

import pytest

import _quarvex
from text_fonts import box, build_font

DELETE_A_DOUBLE_B = """
languagesystem DFLT dflt;
languagesystem latn dflt;
lookup DEL { sub a by NULL; sub b by c c; } DEL;
feature ccmp { lookup DEL; } ccmp;
"""


@pytest.fixture(scope="module")
def deleting_font(tmp_path_factory):
    glyphs = {name: box(0, 0, 100, 100) for name in "abcx"}  # glyph ids: a 1, b 2, c 3, x 4
    return build_font(tmp_path_factory.mktemp("fonts") / "delete.ttf", glyphs, {ord(n): n for n in "abcx"},
                      fea=DELETE_A_DOUBLE_B)


@pytest.mark.parametrize("text, glyphs", [
    ("xab", [4, 3, 3]),
    ("aab", [3, 3]),
    ("ab", [3, 3]),
    ("xa", [4]),
    ("bxa", [3, 3, 4]),
])
def test_the_glyph_after_a_deleted_one_is_still_substituted(deleting_font, text, glyphs):
    shaped = _quarvex.text_shape(text, [deleting_font], 16).to_dict()
    assert [g["glyph_id"] for run in shaped["runs"] for g in run["glyphs"]] == glyphs


DELETE_IN_A_CHAIN = """
languagesystem DFLT dflt;
languagesystem latn dflt;
lookup DEL { sub a by NULL; } DEL;
lookup DOUBLE { sub b by c c; } DOUBLE;
lookup CHAIN { sub x a' lookup DEL; sub b' lookup DOUBLE; } CHAIN;
feature ccmp { lookup CHAIN; } ccmp;
"""


@pytest.fixture(scope="module")
def chain_deleting_font(tmp_path_factory):
    glyphs = {name: box(0, 0, 100, 100) for name in "abcx"}
    return build_font(tmp_path_factory.mktemp("fonts") / "chain_delete.ttf", glyphs, {ord(n): n for n in "abcx"},
                      fea=DELETE_IN_A_CHAIN)


@pytest.mark.parametrize("text, glyphs", [
    # After x the chain rule deletes a; the b that moves into its place is
    # still tried by the same lookup.
    ("xab", [4, 3, 3]),
    ("xabb", [4, 3, 3, 3, 3]),
    ("xaxab", [4, 4, 3, 3]),
    ("ab", [1, 3, 3]),
    ("xa", [4]),
])
def test_the_glyph_after_one_a_chain_rule_deletes_is_still_tried(chain_deleting_font, text, glyphs):
    shaped = _quarvex.text_shape(text, [chain_deleting_font], 16).to_dict()
    assert [g["glyph_id"] for run in shaped["runs"] for g in run["glyphs"]] == glyphs


# Chain rules whose input is longer than one glyph: after the rule the pass
# goes on after its whole input, wherever the nested lookups left that end.
# Each lookup ends with a rule that needs z before it, which no text here
# maps: it keeps fontTools writing a chained context rather than a plain one.
CHAINS_OVER_SEVERAL_GLYPHS = {
    "delete_first_of_two": "lookup DEL { sub a by NULL; } DEL; lookup DOUBLE { sub b by c c; } DOUBLE;"
                           "lookup CHAIN { sub a' lookup DEL b'; sub b' lookup DOUBLE; sub z b' lookup DOUBLE; } CHAIN;",
    "delete_middle_of_three": "lookup DEL { sub a by NULL; } DEL; lookup DOUBLE { sub b by c c; } DOUBLE;"
                              "lookup CHAIN { sub x' a' lookup DEL b'; sub b' lookup DOUBLE; sub z b' lookup DOUBLE; }"
                              " CHAIN;",
    "single_in_two": "lookup XC { sub x by c; } XC; lookup DOUBLE { sub b by c c; } DOUBLE;"
                     "lookup CHAIN { sub x' lookup XC b'; sub b' lookup DOUBLE; sub z b' lookup DOUBLE; } CHAIN;",
    "double_before_b": "lookup XX { sub x by x x; } XX; lookup CHAIN { sub x' lookup XX b; } CHAIN;",
}


@pytest.fixture(scope="module")
def several_glyph_chain_fonts(tmp_path_factory):
    folder = tmp_path_factory.mktemp("fonts")
    glyphs = {name: box(0, 0, 100, 100) for name in "abcxz"}  # glyph ids: a 1, b 2, c 3, x 4, z 5
    fea = "languagesystem DFLT dflt; languagesystem latn dflt;\n{} feature ccmp {{ lookup CHAIN; }} ccmp;"
    return {name: build_font(folder / f"{name}.ttf", glyphs, {ord(n): n for n in "abcx"}, fea=fea.format(rules))
            for name, rules in CHAINS_OVER_SEVERAL_GLYPHS.items()}


SEVERAL_GLYPH_CASES = [
    # a is deleted and b, the rest of the rule's input, is passed over.
    ("delete_first_of_two", "ab", [2]),
    ("delete_first_of_two", "abb", [2, 3, 3]),
    ("delete_first_of_two", "aab", [1, 2]),
    ("delete_first_of_two", "xab", [4, 2]),
    ("delete_middle_of_three", "xab", [4, 2]),
    ("delete_middle_of_three", "xabb", [4, 2, 3, 3]),
    # Nothing deleted: the rule's second glyph is still passed over.
    ("single_in_two", "xb", [3, 2]),
    ("single_in_two", "xbb", [3, 2, 3, 3]),
    ("single_in_two", "xxb", [4, 3, 2]),
    # The glyph a nested lookup puts in is passed over too, not doubled again.
    ("double_before_b", "xb", [4, 4, 2]),
    ("double_before_b", "xxb", [4, 4, 4, 2]),
    ("double_before_b", "xbb", [4, 4, 2, 2]),
]


def glyph_ids(text, font):
    shaped = _quarvex.text_shape(text, [font], 16).to_dict()
    return [g["glyph_id"] for run in shaped["runs"] for g in run["glyphs"]]


@pytest.mark.parametrize("font, text, glyphs", SEVERAL_GLYPH_CASES)
def test_a_chain_rule_resumes_after_the_glyphs_its_input_left(several_glyph_chain_fonts, font, text, glyphs):
    assert glyph_ids(text, several_glyph_chain_fonts[font]) == glyphs


@pytest.mark.parametrize("font", sorted(CHAINS_OVER_SEVERAL_GLYPHS))
def test_chain_rules_over_several_glyphs_agree_with_harfbuzz(several_glyph_chain_fonts, font):
    hb = pytest.importorskip("uharfbuzz")
    path = several_glyph_chain_fonts[font]
    hb_font = hb.Font(hb.Face(hb.Blob.from_file_path(path), 0))
    for text in ["ab", "abb", "aab", "xab", "xabb", "xb", "xbb", "xxb", "bab", "xaab", "axbx"]:
        buffer = hb.Buffer()
        buffer.add_str(text)
        buffer.guess_segment_properties()
        hb.shape(hb_font, buffer, {})
        assert glyph_ids(text, path) == [info.codepoint for info in buffer.glyph_infos], text
