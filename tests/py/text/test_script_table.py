"""The compiled-in Script table against fontTools' own copy of the Unicode
Scripts data (fontTools 4.65.0 carries Unicode 17.0.0), code point by code
point."""

import pathlib
import re

import pytest

unicodedata = pytest.importorskip("fontTools.unicodedata")
from fontTools.unicodedata import Scripts  # noqa: E402

TABLES = pathlib.Path(__file__).resolve().parents[3] / "src" / "text" / "unicode"


def engine_table():
    names = re.findall(r"^X\((\w+)\)$", (TABLES / "script_names.inc").read_text(), re.M)
    ranges = [
        (int(a, 16), int(b, 16), names[int(v)])
        for a, b, v in re.findall(r"^\{0x([0-9A-F]+), 0x([0-9A-F]+), (\d+)\},$",
                                  (TABLES / "script_ranges.inc").read_text(), re.M)
    ]
    return names, ranges


def test_every_code_point_has_the_script_fonttools_gives():
    names, ranges = engine_table()
    assert len(names) == 175 and len(ranges) == 1717
    long_name = {code: name.replace("_", "") for code, name in Scripts.NAMES.items()}
    # fontTools also names Katakana_Or_Hiragana, which no code point has.
    assert set(names) <= set(long_name.values())
    mismatches = []
    for first, last, name in ranges:
        for cp in range(first, last + 1):
            theirs = long_name[unicodedata.script(chr(cp))]
            if theirs != name:
                mismatches.append((hex(cp), name, theirs))
    assert mismatches == []
