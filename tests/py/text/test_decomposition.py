"""A precomposed character no face of the chain maps is drawn from its
canonical parts when a face maps them (the first split whose parts the
face has, as OpenType shapers split it); what cannot be split stays glyph 0
and is listed missing. Glyph ids and mark offsets are compared with HarfBuzz
on DejaVu Sans copies whose character map lacks the letters."""

import random
import unicodedata

import pytest
from fontTools.ttLib import TTFont

import _quarvex

hb = pytest.importorskip("uharfbuzz")

from harfbuzz_offsets import harfbuzz_offsets  # noqa: E402  (after the skip: it imports uharfbuzz)


def without(dejavu, tmp_path, chars, name="lacking.ttf"):
    """DejaVu Sans whose character map no longer lists `chars`."""
    font = TTFont(dejavu)
    for table in font["cmap"].tables:
        for c in chars:
            table.cmap.pop(ord(c), None)
    path = tmp_path / name
    font.save(path)
    return str(path)


def glyphs(d):
    return [(g["glyph_id"], g["x_offset"], g["y_offset"]) for run in d["runs"] for g in run["glyphs"]]


def ours(path, text):
    return glyphs(_quarvex.text_shape(text, [path], 16).to_dict())


def harfbuzz_clusters(path, text):
    """HarfBuzz's clusters as byte offsets (it counts code points here)."""
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(hb.Face(hb.Blob.from_file_path(path), 0)), buffer, {})
    starts = [len(text[:i].encode()) for i in range(len(text))]
    return [starts[i.cluster] for i in buffer.glyph_infos]


def nominal(path, text):
    cmap = TTFont(path).getBestCmap()
    font = TTFont(path)
    return [font.getGlyphID(cmap[ord(c)]) for c in text]


@pytest.mark.parametrize("text, removed, parts", [
    ("\u00e9", "\u00e9", "e\u0301"),                       # é: e + acute
    ("caf\u00e9!", "\u00e9", "cafe\u0301!"),               # inside a word
    ("\u01fa", "\u01fa", "\u00c5\u0301"),                  # Ǻ: the first split the font maps (Å + acute)
    ("\u01fa", "\u01fa\u00c5", "A\u030a\u0301"),           # ... and one level deeper without Å
    ("\u1ebf", "\u1ebf", "\u00ea\u0301"),                  # ế: ê + acute
    ("\u2126", "\u2126", "\u03a9"),                        # the ohm sign is a singleton: omega
    ("\u1e09x", "\u1e09\u00e7", "c\u0327\u0301x"),         # ḉ: c + cedilla + acute
])
def test_a_character_the_font_lacks_is_drawn_from_its_parts(dejavu, tmp_path, text, removed, parts):
    path = without(dejavu, tmp_path, removed)
    d = _quarvex.text_shape(text, [path], 16).to_dict()
    shaped = glyphs(d)
    # The parts' glyphs (the font's own substitutions may give a mark its
    # form for capitals), each in the character's cluster.
    assert len(shaped) == len(parts) and shaped[0][0] == nominal(path, parts)[0]
    assert shaped == harfbuzz_offsets(path, text)[0]
    assert [g["cluster"] for r in d["runs"] for g in r["glyphs"]] == harfbuzz_clusters(path, text)
    assert d["warnings"] == []


def test_what_cannot_be_split_stays_glyph_0_and_is_listed(dejavu, tmp_path):
    path = without(dejavu, tmp_path, "\u00e9\u0301")  # é and the acute the split needs
    d = _quarvex.text_shape("a\u00e9b", [path], 16).to_dict()
    assert [g[0] for g in glyphs(d)] == [nominal(path, "a")[0], 0, nominal(path, "b")[0]]
    assert [w["codepoint"] for w in d["warnings"]] == ["U+00E9"]


def test_a_face_that_maps_the_letter_is_taken_before_a_split(dejavu, tmp_path):
    lacking = without(dejavu, tmp_path, "\u00e9", "lacking.ttf")
    no_acute = without(dejavu, tmp_path, "\u00e9\u0301", "no_acute.ttf")
    whole = _quarvex.text_shape("\u00e9", [lacking, dejavu], 16).to_dict()
    assert [(g["glyph_id"], g["font_index"]) for r in whole["runs"] for g in r["glyphs"]] == [
        (nominal(dejavu, "\u00e9")[0], 1)]
    # No face maps é: the first face that maps its parts draws them.
    split = _quarvex.text_shape("\u00e9", [no_acute, lacking], 16).to_dict()
    assert [(g["glyph_id"], g["font_index"]) for r in split["runs"] for g in r["glyphs"]] == [
        (g, 1) for g in nominal(lacking, "e\u0301")]
    assert split["warnings"] == []


def test_random_texts_of_letters_the_font_lacks_agree_with_harfbuzz(dejavu, tmp_path):
    rng = random.Random(2381)
    cmap = TTFont(dejavu).getBestCmap()
    # Latin only: HarfBuzz shapes a buffer in one script, the engine each script apart.
    precomposed = [chr(c) for c in range(0xC0, 0x1F00) if c in cmap and unicodedata.name(chr(c), "").startswith("LATIN")
                   and unicodedata.decomposition(chr(c)) and not unicodedata.decomposition(chr(c)).startswith("<")]
    removed = rng.sample(precomposed, 60)
    path = without(dejavu, tmp_path, "".join(removed))
    letters = removed + list("aeoAEOxy")
    split = 0
    for _ in range(150):
        text = "".join(rng.choice(letters) for _ in range(rng.randint(1, 5)))
        if rng.random() < 0.3:
            text += rng.choice(["\u0301", "\u0323", "\u0308"])
        d = _quarvex.text_shape(text, [path], 16).to_dict()
        assert glyphs(d) == harfbuzz_offsets(path, text)[0], ascii(text)
        assert d["warnings"] == []
        split += len(glyphs(d)) > len(text)
    assert split >= 50
