"""Layout tables as OpenType allows them: absent lists and scripts
without a default language system leave nothing to apply, and the text
shapes with the plain glyphs."""

import pathlib

import pytest
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import otTables

import _quarvex
from text_fonts import box, build_font


def glyph_ids(path, text, **kwargs):
    d = _quarvex.text_shape(text, [str(path)], 1000, **kwargs).to_dict()
    return [(g["glyph_id"], g["x_advance"]) for run in d["runs"] for g in run["glyphs"]]


def only_language_systems(font):
    for table in ("GSUB", "GPOS"):
        for record in font[table].table.ScriptList.ScriptRecord:
            script = record.Script
            lang = otTables.LangSysRecord()
            lang.LangSysTag = "TRK "
            lang.LangSys = script.DefaultLangSys
            script.LangSysRecord = [lang]
            script.LangSysCount = 1
            script.DefaultLangSys = None


# liga_kern: f i → f_i (glyph 3) under 'liga', A V −100 units under 'kern';
# every advance 500 units, 32 sixty-fourths.
SHAPED = [(3, 32), (4, 26), (5, 32)]
NO_LIGATURE = [(1, 32), (2, 32), (4, 26), (5, 32)]
NO_KERNING = [(3, 32), (4, 32), (5, 32)]
PLAIN = [(1, 32), (2, 32), (4, 32), (5, 32)]


@pytest.mark.parametrize("table, part, expected", [
    ("GSUB", "ScriptList", NO_LIGATURE), ("GSUB", "FeatureList", NO_LIGATURE), ("GSUB", "LookupList", NO_LIGATURE),
    ("GPOS", "ScriptList", NO_KERNING), ("GPOS", "FeatureList", NO_KERNING), ("GPOS", "LookupList", NO_KERNING),
])
def test_an_absent_list_applies_nothing(tmp_path, liga_kern, table, part, expected):
    font = TTFont(liga_kern)
    setattr(font[table].table, part, None)
    font.save(tmp_path / "edited.ttf")
    assert glyph_ids(liga_kern, "fiAV") == SHAPED
    assert glyph_ids(tmp_path / "edited.ttf", "fiAV") == expected


def test_a_script_without_a_default_language_system(tmp_path, liga_kern):
    font = TTFont(liga_kern)
    only_language_systems(font)
    font.save(tmp_path / "languages_only.ttf")
    plain = glyph_ids(tmp_path / "languages_only.ttf", "fiAV")
    assert plain == [(1, 32), (2, 32), (4, 32), (5, 32)]
    # The language's own system still applies: the ligature and the kerned pair.
    turkish = glyph_ids(tmp_path / "languages_only.ttf", "fiAV", language="TRK ")
    assert turkish == SHAPED


hb = pytest.importorskip("uharfbuzz")

NOTO_DEVANAGARI = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"


def shaped(path, text, size=16.0):
    glyphs = _quarvex.text_shape(text, [str(path)], size).to_dict()["positioned_glyphs"]
    return [(g["glyph_id"], round(g["advance"][0], 3)) for g in glyphs]


def harfbuzz(path, text, size=16.0):
    face = hb.Face(hb.Blob.from_file_path(str(path)), 0)
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(face), buffer, {})
    return [(i.codepoint, round(p.x_advance * size / face.upem, 3))
            for i, p in zip(buffer.glyph_infos, buffer.glyph_positions)]


# A script the font's ScriptList does not list (nor a default script) has
# nothing to apply: the text is drawn with the plain glyphs, missing letters
# as glyph 0, as HarfBuzz draws it.
@pytest.mark.parametrize("text", [
    "abc", "123", "abc 123", "2026-12-31", "(1.5%) + 7", "Hello, world!", "A1 B2", "0123456789",
    "भारत 2026", "नमस्ते abc",
])
def test_latin_and_digits_on_a_devanagari_font_equal_harfbuzz(text):
    if not pathlib.Path(NOTO_DEVANAGARI).is_file():
        pytest.skip("Noto Sans Devanagari is not installed")
    assert shaped(NOTO_DEVANAGARI, text) == harfbuzz(NOTO_DEVANAGARI, text)


def with_scripts(font, tags):
    """The font's layout tables with their script records replaced by one
    record per tag, each sharing the first record's Script table."""
    for table in ("GSUB", "GPOS"):
        script_list = font[table].table.ScriptList
        script = script_list.ScriptRecord[0].Script
        records = []
        for tag in tags:
            record = otTables.ScriptRecord()
            record.ScriptTag = tag
            record.Script = script
            records.append(record)
        script_list.ScriptRecord = records
        script_list.ScriptCount = len(records)


# The ScriptList shapes a font may have, for Latin text: the features of the
# text's script, else of the default script (either spelling), else of
# 'latn'; nothing when none is listed.
@pytest.mark.parametrize("tags, expected", [
    (["dev2", "deva"], PLAIN),  # other scripts only
    ([], PLAIN),  # an empty list
    (["deva"], PLAIN),
    (["dflt"], SHAPED),
    (["DFLT", "deva"], SHAPED),
    (["arab", "latn"], SHAPED),
])
def test_script_list_shapes(tmp_path, liga_kern, tags, expected):
    font = TTFont(liga_kern)
    with_scripts(font, tags)
    path = tmp_path / "scripts.ttf"
    font.save(path)
    assert glyph_ids(path, "fiAV") == expected
    assert shaped(path, "fiAV", 1000) == harfbuzz(path, "fiAV", 1000)


@pytest.mark.parametrize("scripts, expected", [
    ("latn", [3]),           # kept under 'latn' only: used for Greek too
    ("grek", [3]),
    ("cyrl", [1, 2]),        # another script's alone: nothing to apply
])
def test_latin_features_serve_a_script_the_font_does_not_list(tmp_path, scripts, expected):
    names = {"alpha": box(50, 0, 450, 500), "beta": box(50, 0, 450, 700), "alpha_beta": box(50, 0, 900, 700)}
    fea = f"languagesystem {scripts} dflt;\nfeature liga {{ sub alpha beta by alpha_beta; }} liga;\n"
    path = build_font(tmp_path / "greek.ttf", names, {0x3B1: "alpha", 0x3B2: "beta"}, fea=fea)
    assert [g for g, _ in shaped(path, "\u03b1\u03b2")] == expected
    assert shaped(path, "\u03b1\u03b2") == harfbuzz(path, "\u03b1\u03b2")
