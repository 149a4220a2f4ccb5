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
