"""Builds the small fonts the native text tests read, and the values
fontTools reads back from them (expected_metrics.txt), into
tests/native/text/font/data. Run by hand with fontTools 4.65.0 after a
change here; the outputs are committed so test results never move with
system font updates:

    PYTHONPATH=<fontTools> python tools/text_fixtures/make_test_fonts.py
"""

import pathlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

OUT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "native" / "text" / "font" / "data"


def square(size=400):
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, size))
    pen.lineTo((100 + size, size))
    pen.lineTo((100 + size, 0))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def build(path, glyphs, cmap, *, hhea=(800, -200, 0), os2=None, fea=None):
    """glyphs: names (every one but "space" gets a square outline);
    cmap: code point -> glyph name; os2: None (no OS/2 table) or keyword
    arguments for the OS/2 table."""
    order = [".notdef"] + [g for g in glyphs if g != ".notdef"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf({g: (empty() if g == "space" else square()) for g in order})
    fb.setupHorizontalMetrics({g: (500, 100) for g in order})
    ascent, descent, gap = hhea
    fb.setupHorizontalHeader(ascent=ascent, descent=descent, lineGap=gap)
    fb.setupNameTable({"familyName": "Quarvex Test", "styleName": "Regular"})
    if os2 is not None:
        fb.setupOS2(**os2)
    fb.setupPost()
    if fea:
        fb.addOpenTypeFeatures(fea)
    fb.save(OUT / path)


def metrics_of(path):
    """The metrics the engine must choose, read with fontTools."""
    font = TTFont(OUT / path)
    hhea = font["hhea"]
    os2 = font["OS/2"] if "OS/2" in font else None
    upem = font["head"].unitsPerEm
    if os2 is not None and os2.version >= 4 and os2.fsSelection & (1 << 7):
        return upem, os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap
    ascender = hhea.ascent or (os2.sTypoAscender if os2 else 0) or (os2.usWinAscent if os2 else 0)
    descender = hhea.descent or (os2.sTypoDescender if os2 else 0) or (-os2.usWinDescent if os2 else 0)
    gap = hhea.lineGap
    if (hhea.ascent == 0 or hhea.descent == 0) and os2 is not None:
        gap = os2.sTypoLineGap if (os2.sTypoAscender or os2.sTypoDescender) else 0
    return upem, ascender, descender, gap


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    letters = {0x41: "A", 0x42: "B", 0x20: "space", 0x43: ".notdef"}
    build("chain_first.ttf", ["A", "B", "space"], letters,
          os2=dict(version=4, sTypoAscender=700, sTypoDescender=-300, sTypoLineGap=90,
                   usWinAscent=900, usWinDescent=350, fsSelection=0x40 | 0x80))
    build("chain_second.ttf", ["A", "C", "D"], {0x41: "A", 0x43: "C", 0x44: "D"})
    # The four rules of the vertical metrics.
    build("metrics_typo.ttf", ["A"], {0x41: "A"}, hhea=(810, -190, 10),
          os2=dict(version=4, sTypoAscender=700, sTypoDescender=-300, sTypoLineGap=90,
                   usWinAscent=900, usWinDescent=350, fsSelection=0x80))
    build("metrics_hhea.ttf", ["A"], {0x41: "A"}, hhea=(810, -190, 10),
          os2=dict(version=3, sTypoAscender=700, sTypoDescender=-300, sTypoLineGap=90,
                   usWinAscent=900, usWinDescent=350, fsSelection=0x80))
    build("metrics_hhea_zero.ttf", ["A"], {0x41: "A"}, hhea=(0, -190, 10),
          os2=dict(version=4, sTypoAscender=700, sTypoDescender=-300, sTypoLineGap=90,
                   usWinAscent=900, usWinDescent=350, fsSelection=0x40))
    build("metrics_win.ttf", ["A"], {0x41: "A"}, hhea=(0, 0, 10),
          os2=dict(version=4, sTypoAscender=0, sTypoDescender=0, sTypoLineGap=90,
                   usWinAscent=900, usWinDescent=350, fsSelection=0x40))
    with open(OUT / "expected_metrics.txt", "w", encoding="utf-8") as out:
        out.write("# file units_per_em ascender descender line_gap, as fontTools reads them\n")
        for name in ("metrics_typo.ttf", "metrics_hhea.ttf", "metrics_hhea_zero.ttf", "metrics_win.ttf"):
            out.write(name + " " + " ".join(str(v) for v in metrics_of(name)) + "\n")


if __name__ == "__main__":
    main()
