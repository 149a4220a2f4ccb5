"""Arabic marks are ordered as the Arabic shaping model orders them before
glyphs are chosen: by combining class with shadda before the vowel marks,
then the modifier marks (hamza above or below, small high marks) that lead
their class moved to the front of the run, so that each sits next to its
base and the mark it modifies follows. Glyph ids and mark offsets are
compared with HarfBuzz."""

import pathlib
import random

import pytest

hb = pytest.importorskip("uharfbuzz")

from harfbuzz_offsets import (  # noqa: E402  (after the skip: it imports uharfbuzz)
    engine_offsets, harfbuzz_offsets_in_text_order, installed_font)

FONTS = pathlib.Path("/usr/share/fonts/truetype")
NOTO_ARABIC = FONTS / "noto/NotoSansArabic-Regular.ttf"
NASKH = FONTS / "noto/NotoNaskhArabic-Regular.ttf"
DEJAVU = FONTS / "dejavu/DejaVuSans.ttf"


@pytest.mark.parametrize("text", [
    "\u0628\u064e\u0651",        # fatha then shadda: shadda first
    "\u0628\u0650\u0651\u0644",  # kasra then shadda
    "\u0628\u0650\u0655",        # kasra then hamza below: the hamza first
    "\u0628\u064e\u0654",        # fatha then hamza above
    "\u0627\u0650\u0655",        # alef, kasra, hamza below: the hamza moves and composes (alef with hamza below)
    "\u0644\u0651\u0670\u0653",  # shadda, superscript alef, madda
    "\u0646\u064f\u06e8",        # damma then small high noon
    "\u0633\u0656\u0655",        # a below mark that is no modifier leads: nothing moves
    "\u0645\u064b\u06e3\u0658",  # fathatan, small low seen, mark noon ghunna
], ids=lambda t: " ".join(f"{ord(c):04X}" for c in t))
@pytest.mark.parametrize("font", [NOTO_ARABIC, NASKH], ids=lambda p: p.stem)
def test_marks_are_ordered_as_harfbuzz_orders_them(font, text):
    path = installed_font(font)
    assert engine_offsets(path, text) == harfbuzz_offsets_in_text_order(path, text)


LETTERS = "\u0627\u0628\u062a\u062c\u062f\u0631\u0633\u0639\u0641\u0642\u0643\u0644\u0645\u0646\u0647\u0648\u064a\u06cc\u06a9"
MARKS = ["\u064b", "\u064c", "\u064d", "\u064e", "\u064f", "\u0650", "\u0651", "\u0652", "\u0670", "\u0653", "\u0654",
         "\u0655", "\u0658", "\u06dc", "\u06e3", "\u06e7", "\u06e8", "\u0656", "\u0657", "\u065c"]


@pytest.mark.parametrize("font", [NOTO_ARABIC, NASKH, DEJAVU], ids=lambda p: p.stem)
def test_random_mark_runs_agree_with_harfbuzz(font):
    """DejaVu Sans lacks several of the marks: glyph 0 is ordered with the
    others by its character all the same."""
    path = installed_font(font)
    rng = random.Random(2384)
    stacked = 0
    for _ in range(200):
        text = "".join(rng.choice(LETTERS) + "".join(rng.choice(MARKS) for _ in range(rng.randint(0, 3)))
                       for _ in range(rng.randint(1, 4)))
        assert engine_offsets(path, text) == harfbuzz_offsets_in_text_order(path, text), ascii(text)
        stacked += any(a in MARKS and b in MARKS for a, b in zip(text, text[1:]))
    assert stacked > 100  # most texts stack marks the order decides
