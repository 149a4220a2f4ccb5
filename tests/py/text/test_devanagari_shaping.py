"""Devanagari by syllables: independent vowels and consonants not joined
by a virama start syllables, the reph goes after the base and its vowel
signs, the vowel sign I before the consonants it was written after, half
forms only before a consonant, the letter-forming features run one after
another before the reordering and the presentation features after it, and
no lookup joins glyphs of two syllables or words. Glyph ids equal
HarfBuzz's on every row, on each font."""

import pathlib
import random
import time

import pytest

import _quarvex

hb = pytest.importorskip("uharfbuzz")

FONTS = {
    "lohit": "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
    "freeserif": "/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
    "noto": "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
}

WORDS = [
    # two words whose presentation lookups once joined across the space
    "क्षि र्क", "कि र्थी", "विद्यार्थी", "निर्णय",
    # reph
    "र्क", "धर्म", "कर्म", "वर्ष", "पूर्व", "सूर्य", "अर्थ", "उर्दू", "ऊर्जा", "र्कं", "र्कों",
    # RA below the base, half forms, conjuncts
    "त्र", "श्र", "प्रेम", "स्त्री", "श्री", "पुत्र", "मित्र", "द्वार", "ट्रक", "ड्रम", "स्कूल", "चन्द्र",
    "ज्ञान", "प्रश्न", "क्रिया", "प्रिय", "शक्ति", "सत्य", "कृष्ण", "बुद्धि", "हिन्दी", "संस्कृत", "स्थिति",
    "विश्व", "किन्तु",
    # pre-base vowel sign I, with a nukta too
    "कि", "क्षि", "ज़िन्दगी", "फ़िल्म", "ख़ुदा",
    # word-final virama
    "क्", "वाक्", "राजन्",
    # independent vowels
    "ऋषि", "आत्मा", "इच्छा", "ईश्वर", "उत्तर", "एक", "ऐनक", "ओम", "औरत", "हृदय", "दृष्टि",
    # sentences
    "नमस्ते दुनिया", "भारत एक विशाल देश है।",
    # nukta: written apart or precomposed, composed before the syllables are
    # found (RRA + virama is an eyelash half form, not a reph), and a nukta
    # consonant's half form
    "\u0928\u093c", "\u0929", "\u0928\u093c\u093e", "\u0933\u093c", "\u0934",
    "\u0930\u093c\u094d\u0915", "\u0931\u094d\u0915", "\u0930\u093c\u094d", "\u0931\u094d\u092f",
    "\u0930\u093c\u093f", "\u0930\u093c\u094d\u0915\u093f", "\u0915\u093c", "\u0958", "\u0958\u093f",
    "\u0930\u094d\u0915\u093c", "\u0958\u094d\u0937", "\u095b\u093f\u0928\u094d\u0926\u0917\u0940",
    "क़िला", "ग़ज़ल", "सड़क", "पढ़ना", "ज़्यादा", "फ़्रांस", "ख़्वाब", "क़ानून", "लड़की", "ढ़ोल", "फ़र्क़", "दर्ज़",
    "ज़्ज़",
    # stress signs (the block's marks with a combining class besides the
    # virama and nukta), written out of their canonical order too
    "\u0915\u0951\u0952", "\u0915\u0952\u0951", "\u0915\u093e\u0952\u0951", "\u0915\u094d\u0937\u0951\u0952",
    # a half form only from the script's own 'half' records (Noto Sans
    # Devanagari has others, for another script and languages)
    "ठ्क", "ठ्य़ी", "ङ्ऱो",
]


def harfbuzz(path, text):
    buffer = hb.Buffer()
    buffer.add_str(text)
    buffer.guess_segment_properties()
    hb.shape(hb.Font(hb.Face(hb.Blob.from_file_path(path), 0)), buffer, {})
    return [i.codepoint for i in buffer.glyph_infos]


@pytest.mark.parametrize("font", FONTS)
def test_every_word_equals_harfbuzz(font):
    path = FONTS[font]
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")
    differing = []
    for word in WORDS:
        d = _quarvex.text_shape(word, [path], 16).to_dict()
        ours = [g["glyph_id"] for run in d["runs"] for g in run["glyphs"]]
        if ours != harfbuzz(path, word):
            differing.append((word, ours, harfbuzz(path, word)))
    assert differing == []


NUKTA_FORMS = ["\u0929", "\u0931", "\u0934"] + [chr(c) for c in range(0x0958, 0x0960)]
TAKES_NUKTA = "\u0915\u0916\u0917\u091c\u0921\u0922\u092b\u092f\u0928\u0930\u0933"
SIGNS = ["", "\u093e", "\u093f", "\u0940", "\u0941", "\u0942", "\u0947", "\u0948", "\u094b", "\u094c", "\u0902"]


def random_nukta_word(rng):
    """Syllables of one or two consonants, a third of them precomposed nukta
    letters and a third written with a separate nukta, and a vowel sign."""
    def letter():
        r = rng.random()
        if r < 0.3:
            return rng.choice(NUKTA_FORMS)
        c = chr(rng.randrange(0x0915, 0x093A))
        return c + "\u093c" if r < 0.6 and c in TAKES_NUKTA else c
    word = ""
    for _ in range(rng.choice([1, 2, 3])):
        syllable = letter()
        if rng.random() < 0.4:
            syllable += "\u094d" + letter()
        word += syllable + rng.choice(SIGNS)
    return word


@pytest.mark.parametrize("font", FONTS)
def test_random_nukta_words_equal_harfbuzz(font):
    path = FONTS[font]
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")
    rng = random.Random(238)
    words = [random_nukta_word(rng) for _ in range(400)]
    differing = []
    for word in words:
        d = _quarvex.text_shape(word, [path], 16).to_dict()
        ours = [g["glyph_id"] for run in d["runs"] for g in run["glyphs"]]
        if ours != harfbuzz(path, word):
            differing.append((word, ours, harfbuzz(path, word)))
    assert differing == []
    assert sum(any(c in word for c in NUKTA_FORMS + ["\u093c"]) for word in words) > 200




# Reph over clusters of three consonants: where a virama before the base
# stays visible (no half form took it in) the reph sits just after it;
# a visible virama of a cluster-final RA is after the base and does not
# count. A word-final virama after a reph.
REPH_CLUSTER_WORDS = [
    "र्य्ऴ्फ", "र्ठ्च्सुः", "र्ढ्दे", "र्ढ्द्पु", "र्य्ह्ख्", "र्द्तोँ", "र्ड्ङि", "र्ह्र्बे", "र्ऱ्व",
    "र्व्रंं", "र्ण्द्र", "र्ट्रं", "र्न्र", "र्क्ष", "र्त्स्न्य", "र्क्",
]


@pytest.mark.parametrize("font", FONTS)
def test_reph_in_clusters_equals_harfbuzz(font):
    path = FONTS[font]
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")
    assert differences(path, REPH_CLUSTER_WORDS) == []

# Lohit Devanagari rebuilt with one change each: its 'rphf' feature renamed
# (a font that forms no reph), or its 'dev2' script removed (lookups under
# the older 'deva' tag only).
def lohit_variant(directory, change):
    from fontTools.ttLib import TTFont

    path = FONTS["lohit"]
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")
    font = TTFont(path)
    if change == "no_rphf":
        for record in font["GSUB"].table.FeatureList.FeatureRecord:
            if record.FeatureTag == "rphf":
                record.FeatureTag = "rphz"  # still in tag order
    elif change == "deva_only":
        for table in ("GSUB", "GPOS"):
            scripts = font[table].table.ScriptList
            scripts.ScriptRecord = [r for r in scripts.ScriptRecord if r.ScriptTag != "dev2"]
            scripts.ScriptCount = len(scripts.ScriptRecord)
    out = directory / f"lohit_{change}.ttf"
    font.save(out)
    return str(out)


# Words with RA + virama at a syllable's start, and others beside them.
RA_VIRAMA_WORDS = [
    "र्क", "धर्म", "कर्म", "वर्ष", "पूर्व", "सूर्य", "अर्थ", "र्कं", "र्कों", "र्कि", "निर्णय",
    "र्त्स्न्य", "र्ध्र्य", "कि र्थी", "त्र", "प्रेम", "क्", "कि", "हिन्दी",
]


def differences(path, words):
    out = []
    for word in words:
        d = _quarvex.text_shape(word, [path], 16).to_dict()
        ours = [g["glyph_id"] for run in d["runs"] for g in run["glyphs"]]
        if ours != harfbuzz(path, word):
            out.append((word, ours, harfbuzz(path, word)))
    return out


def test_ra_stays_an_ordinary_consonant_when_the_font_forms_no_reph(tmp_path):
    """Without a reph lookup RA + virama takes its half form where it was
    written: KA is not moved in front of it."""
    path = lohit_variant(tmp_path, "no_rphf")
    assert differences(path, RA_VIRAMA_WORDS) == []
    d = _quarvex.text_shape("र्क", [path], 16).to_dict()
    ka = hb.Font(hb.Face(hb.Blob.from_file_path(path), 0)).get_nominal_glyph(0x0915)
    assert [g["glyph_id"] for g in d["runs"][0]["glyphs"]][-1] == ka

def test_reordering_is_linear_in_the_text():
    """Every word moves its vowel sign I and its reph: four times the words
    take about four times the processor time (moves that shifted the whole
    text took sixteen times as long: 2.7 s against 0.19 s)."""
    path = FONTS["noto"]
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")

    def seconds(text):
        best = None
        for _ in range(3):
            start = time.process_time()
            shaped = _quarvex.text_shape(text, [path], 16)
            spent = time.process_time() - start
            best = spent if best is None else min(best, spent)
        return best, shaped

    word = "\u0915\u093f\u0930\u094d\u0915 "  # किर्क: a pre-base vowel sign and a reph
    short, _ = seconds(word * 2_000)
    long, shaped = seconds(word * 8_000)
    assert long < 8 * short + 0.05, (short, long)
    # The moves were made: every word as it is shaped alone.
    alone = [g["glyph_id"] for r in _quarvex.text_shape(word, [path], 16).to_dict()["runs"] for g in r["glyphs"]]
    ids = [g["glyph_id"] for r in shaped.to_dict()["runs"] for g in r["glyphs"]]
    assert ids == alone * 8_000


# Consonant + virama + RA + virama + consonant: under the older tag the
# below-base lookups see only the RA + virama and what follows the base,
# so the first consonant keeps its half form (no conjunct with the RA).
OLDER_MODEL_WORDS = ["ल्र्च", "द्र्नी", "झ्र्ढै", "श्र्ठँ", "ड्र्ऱं", "व्र्खै", "ळ्र्फो", "क्रि", "प्र्य", "ट्र"]


def test_lookups_under_the_older_script_tag_apply_when_the_newer_is_absent(tmp_path):
    """A font whose Devanagari lookups are under 'deva' alone forms its
    reph, half forms and conjuncts from them, as HarfBuzz does."""
    path = lohit_variant(tmp_path, "deva_only")
    rng = random.Random(2380)
    words = WORDS + RA_VIRAMA_WORDS + OLDER_MODEL_WORDS
    assert differences(path, words + [random_nukta_word(rng) for _ in range(200)]) == []
    # The conjunct KSSA is one glyph, not KA + virama + SSA.
    assert len(_quarvex.text_shape("क्ष", [path], 16).to_dict()["runs"][0]["glyphs"]) == 1


# RA + virama with no consonant after it in its syllable forms no reph.
LONE_RA_VIRAMA_WORDS = ["र्", "र्र्", "र्र्र", "र् क", "कर्", "र्ं"]


@pytest.mark.parametrize("font", ["noto", "lohit_deva_only"])
def test_ra_virama_without_a_base_is_no_reph(font, tmp_path):
    path = lohit_variant(tmp_path, "deva_only") if font == "lohit_deva_only" else FONTS[font]
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")
    assert differences(path, LONE_RA_VIRAMA_WORDS) == []


def random_complex_syllable(rng):
    """Up to three consonants (RA weighted up) joined by viramas, a reph a
    third of the time, then a final virama or a vowel sign, and sometimes a
    candrabindu, anusvara or visarga."""
    consonants = [chr(c) for c in range(0x0915, 0x093A)] + ["\u0930"] * 6
    s = "\u0930\u094d" if rng.random() < 0.3 else ""
    s += "\u094d".join(rng.choice(consonants) for _ in range(rng.choice([1, 2, 3])))
    r = rng.random()
    if r < 0.15:
        s += "\u094d"
    elif r < 0.8:
        s += rng.choice(SIGNS)
    if rng.random() < 0.2:
        s += rng.choice(["\u0901", "\u0902", "\u0903"])
    return s


def font_path(font, directory):
    path = lohit_variant(directory, "deva_only") if font == "lohit_deva_only" else FONTS[font]
    if not pathlib.Path(path).is_file():
        pytest.skip(f"{path} is not installed")
    return path


@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("font", [*FONTS, "lohit_deva_only"])
def test_random_complex_syllables_equal_harfbuzz(font, seed, tmp_path):
    path = font_path(font, tmp_path)
    rng = random.Random(seed)
    words = [random_complex_syllable(rng) for _ in range(300)]
    assert differences(path, words) == []
    # The draw holds the clusters of several RAs this is about.
    assert sum(word.count("\u0930") >= 2 for word in words) > 30


# Which consonant is the base is the font's to say: a consonant its
# below-base lookups change beside a virama (RA, in these fonts) is passed
# over, however many follow one another, and a RA that the font forms no
# below-base form for (Noto Sans Devanagari makes its rakar by 'rkrf') can
# be the base. The base takes no below-base form and no half form, nor does
# a conjunct that holds it; the vowel sign I and the reph pass no virama
# after it. Devanagari RRA is a letter of its own.
SEVERAL_RA_WORDS = [
    "र्", "र्र्", "र्र्र", "र्र्र्", "र्र्र्र", "र्ँ", "र्ं", "ष्र्र्", "य्र्रै", "र्ट्र्", "र्ञ्र्",
    "र्न्त्र्", "र्श्श्र्", "क्र्", "घ्र्", "प्ल्र्", "क्र्र", "छ्र्रि", "र्छ्र्रि", "र्र्ऴ्म्", "क्र्क",
    "\u0931", "\u0931\u093e", "\u0931\u094d\u0915", "\u0930\u093c",
]


@pytest.mark.parametrize("font", [*FONTS, "lohit_deva_only"])
def test_several_ras_in_a_cluster_equal_harfbuzz(font, tmp_path):
    assert differences(font_path(font, tmp_path), SEVERAL_RA_WORDS) == []


# RA + virama before an independent vowel is that vowel's reph, in one
# syllable with it (or, in a font without a reph, a half form before it).
REPH_OVER_VOWEL_WORDS = ["र्ऑ", "र्अ", "र्ऋ", "र्ऍं", "च्ध्ऩोःर्ऍं", "कर्ऑ", "र्ए र्ओ"]

CONSONANTS = [chr(c) for c in range(0x0915, 0x093A)] + ["\u0930"] * 4
VOWEL_SIGNS = [chr(c) for c in range(0x093E, 0x094D)] + ["\u0962", "\u0963"]


def random_word(rng):
    """One to three syllables: an independent vowel, or consonants (some
    with a nukta) joined by viramas with a vowel sign or a final virama;
    sometimes a candrabindu, anusvara or visarga after."""
    s = ""
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.1:
            s += rng.choice([chr(c) for c in range(0x0905, 0x0915)])
        else:
            s += rng.choice(CONSONANTS)
            for _ in range(rng.choice([0, 0, 1, 2])):
                s += ("\u093c" if rng.random() < 0.15 else "") + "\u094d" + rng.choice(CONSONANTS)
            s += "\u093c" if rng.random() < 0.1 else ""
            r = rng.random()
            s += "\u094d" if r < 0.1 else rng.choice(VOWEL_SIGNS) if r < 0.7 else ""
        if rng.random() < 0.15:
            s += rng.choice(["\u0901", "\u0902", "\u0903"])
    return s


@pytest.mark.parametrize("font", [*FONTS, "lohit_deva_only"])
def test_reph_over_an_independent_vowel_equals_harfbuzz(font, tmp_path):
    assert differences(font_path(font, tmp_path), REPH_OVER_VOWEL_WORDS) == []


@pytest.mark.parametrize("font", [*FONTS, "lohit_deva_only"])
def test_random_words_equal_harfbuzz(font, tmp_path):
    path = font_path(font, tmp_path)
    rng = random.Random(5)
    assert differences(path, [random_word(rng) for _ in range(600)]) == []
