"""Builds the small fonts the native text tests read, and the values
fontTools reads back from them (expected_metrics.txt), into
tests/native/text/font/data, and the gsub fuzz target's seeds into
fuzz/corpus/gsub. Run by hand with fontTools 4.65.0 after a
change here; the outputs are committed so test results never move with
system font updates:

    PYTHONPATH=<fontTools> python tools/text_fixtures/make_test_fonts.py
"""

import pathlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables import otTables as ot

FIXED_DATE = 3786825600  # 2024-01-01, in seconds since 1904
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
        as_chained_contexts(fb.font)
    # Fixed dates: a run of this script gives the same bytes.
    fb.font["head"].created = fb.font["head"].modified = FIXED_DATE
    fb.font.recalcTimestamp = False
    fb.save(OUT / path)


def chained_format1(sub):
    c = ot.ChainContextSubst()
    c.Format = 1
    c.Coverage = sub.Coverage
    c.ChainSubRuleSet = []
    for rule_set in sub.SubRuleSet:
        chained_set = ot.ChainSubRuleSet()
        chained_set.ChainSubRule = []
        for rule in rule_set.SubRule:
            r = ot.ChainSubRule()
            r.BacktrackGlyphCount, r.Backtrack = 0, []
            r.InputGlyphCount, r.Input = rule.GlyphCount, rule.Input
            r.LookAheadGlyphCount, r.LookAhead = 0, []
            r.SubstCount, r.SubstLookupRecord = rule.SubstCount, rule.SubstLookupRecord
            chained_set.ChainSubRule.append(r)
        chained_set.ChainSubRuleCount = len(chained_set.ChainSubRule)
        c.ChainSubRuleSet.append(chained_set)
    c.ChainSubRuleSetCount = len(c.ChainSubRuleSet)
    return c


def as_chained_contexts(font):
    """feaLib writes rules without backtrack and lookahead as plain context
    lookups, which the engine refuses: rewrite them as the equivalent
    chained context lookups (format 3)."""
    if "GSUB" not in font:
        return
    for lookup in font["GSUB"].table.LookupList.Lookup:
        if lookup.LookupType != 5:
            continue
        chained = []
        for sub in lookup.SubTable:
            if sub.Format == 1:
                chained.append(chained_format1(sub))
                continue
            assert sub.Format == 3, sub.Format
            c = ot.ChainContextSubst()
            c.Format = 3
            c.BacktrackGlyphCount, c.BacktrackCoverage = 0, []
            c.InputGlyphCount, c.InputCoverage = sub.GlyphCount, sub.Coverage
            c.LookAheadGlyphCount, c.LookAheadCoverage = 0, []
            c.SubstCount, c.SubstLookupRecord = sub.SubstCount, sub.SubstLookupRecord
            chained.append(c)
        lookup.LookupType = 6
        lookup.SubTable = chained
        lookup.SubTableCount = len(chained)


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
    # A collection file ("ttcf") holding the second font, then the first.
    collection = TTCollection()
    collection.fonts = [TTFont(OUT / n, recalcTimestamp=False) for n in ("chain_second.ttf", "chain_first.ttf")]
    collection.save(OUT / "chain_pair.ttc")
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


# --- GSUB fixtures -----------------------------------------------------------
# Every scenario font has the same glyphs; a test finds its lookups through
# the feature tags named in the comments.

GSUB_GLYPHS = ["f", "i", "a", "b", "c", "x", "y", "z", "A", "B", "m", "n", "ff", "fi", "ffi"]
GSUB_CMAP = {0x66: "f", 0x69: "i", 0x61: "a", 0x62: "b", 0x63: "c", 0x78: "x", 0x79: "y", 0x7A: "z",
             0x41: "A", 0x42: "B", 0x6D: "m", 0x6E: "n"}
GDEF_FEA = """
markClass [m] <anchor 0 0> @TOP;
markClass [n] <anchor 0 0> @BOTTOM;
table GDEF {
  GlyphClassDef [f i a b c x y z A B], [ff fi ffi], [m n], ;
} GDEF;
"""

BASIC_FEA = GDEF_FEA + """
lookup DELTA { sub f by .notdef; } DELTA;
lookup ALT { sub a from [x y z]; } ALT;
lookup LIG { sub f f i by ffi; sub f f by ff; } LIG;
lookup LIG_MARKS { lookupflag IgnoreMarks; sub f i by fi; } LIG_MARKS;
lookup MULT { sub a by x y; } MULT;
lookup FILTER_SET { lookupflag UseMarkFilteringSet [n]; sub f i by fi; } FILTER_SET;
feature ss01 { lookup DELTA; } ss01;
feature ss02 { lookup ALT; } ss02;
feature ss03 { lookup LIG; } ss03;
feature ss04 { lookup LIG_MARKS; } ss04;
feature ss05 { lookup MULT; } ss05;
feature ss06 { lookup FILTER_SET; } ss06;
"""

CHAIN_FEA = GDEF_FEA + """
lookup B_TO_b { sub B by b; } B_TO_b;
lookup A_TO_B { sub a by B; } A_TO_B;
lookup a_to_b { sub a by b; } a_to_b;
lookup I_TO_X { sub i by x; } I_TO_X;
lookup FI { sub f i by fi; } FI;
lookup B_TO_XYZ { sub b by x y z; } B_TO_XYZ;
lookup C_TO_A { sub c by A; } C_TO_A;
lookup A_TO_X { sub a by x; } A_TO_X;
lookup BACK_IGNORING { lookupflag IgnoreMarks; sub A B' lookup B_TO_b; } BACK_IGNORING;
lookup BACK_SEEING { sub A B' lookup B_TO_b; } BACK_SEEING;
lookup THREE { sub a' lookup A_TO_B b' c'; } THREE;
lookup LIG_THEN { sub f' lookup FI i' lookup I_TO_X; } LIG_THEN;
lookup MULT_FIRST { sub a' lookup A_TO_X b' lookup B_TO_XYZ c' lookup C_TO_A; } MULT_FIRST;
lookup AGAIN { sub a' lookup a_to_b a' a'; } AGAIN;
feature ss01 { lookup BACK_IGNORING; } ss01;
feature ss02 { lookup BACK_SEEING; } ss02;
feature ss03 { lookup THREE; } ss03;
feature ss04 { lookup LIG_THEN; } ss04;
feature ss05 { lookup MULT_FIRST; } ss05;
feature ss06 { lookup AGAIN; } ss06;
"""

# One lookup (feature ss01) that the tests patch into the error cases.
# A pass goes on after a chain rule's input, so growth past the work budget
# needs one rule that grows its glyph again and again: 256 records of DOUBLE
# at the same glyph, far more than a two-glyph span may make.
LOOP_FEA = GDEF_FEA + """
lookup DOUBLE { sub a by a a; } DOUBLE;
lookup GROW { sub a' """ + " ".join(["lookup DOUBLE"] * 256) + """; } GROW;
feature ss01 { lookup GROW; } ss01;
"""

EXTENSION_FEA = GDEF_FEA + """
lookup WRAPPED useExtension { sub a by b; } WRAPPED;
feature ss01 { lookup WRAPPED; } ss01;
"""


def u16(data, at):
    return int.from_bytes(data[at:at + 2], "big")


def table_offset(font_bytes, tag):
    count = u16(font_bytes, 4)
    for i in range(count):
        record = 12 + 16 * i
        if font_bytes[record:record + 4] == tag:
            return int.from_bytes(font_bytes[record + 8:record + 12], "big")
    raise KeyError(tag)


def lookup_offsets(font_bytes):
    """Absolute file offsets of the GSUB lookups, in LookupList order."""
    gsub = table_offset(font_bytes, b"GSUB")
    lookup_list = gsub + u16(font_bytes, gsub + 8)
    return [lookup_list + u16(font_bytes, lookup_list + 2 + 2 * i) for i in range(u16(font_bytes, lookup_list))]


def patch(path, edits):
    """edits: (absolute offset, u16 value). FreeType does not check table
    checksums, so the bytes are changed in place."""
    data = bytearray((OUT / path).read_bytes())
    for at, value in edits:
        data[at:at + 2] = value.to_bytes(2, "big")
    (OUT / path).write_bytes(bytes(data))


def rules_of(lookup, sub):
    """The rules of a chained context subtable (the subtable itself for
    format 3)."""
    if lookup.LookupType != 6:
        return []
    if sub.Format == 3:
        return [sub]
    return [rule for rule_set in (sub.ChainSubRuleSet or []) if rule_set for rule in rule_set.ChainSubRule]


def gsub_fonts():
    build("gsub_basic.ttf", GSUB_GLYPHS, GSUB_CMAP, fea=BASIC_FEA)
    # The same ligatures with "f f" listed before "f f i".
    font = TTFont(OUT / "gsub_basic.ttf", recalcTimestamp=False)
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if lookup.LookupType == 4 and len(sub.ligatures.get("f", [])) == 2 and \
                    {l.LigGlyph for l in sub.ligatures["f"]} == {"ff", "ffi"}:
                sub.ligatures["f"].reverse()
    # A mark filtering set index past the font's sets.
    for lookup in font["GSUB"].table.LookupList.Lookup:
        if lookup.LookupFlag & 0x10:
            lookup.MarkFilteringSet = 9
    font.save(OUT / "gsub_reordered.ttf")

    # A mark attachment type without a mark attachment class definition.
    build("gsub_attach.ttf", GSUB_GLYPHS, GSUB_CMAP, fea=GDEF_FEA + """
lookup ATTACH { lookupflag MarkAttachmentType @TOP; sub f i by fi; } ATTACH;
feature ss01 { lookup ATTACH; } ss01;
""")
    font = TTFont(OUT / "gsub_attach.ttf", recalcTimestamp=False)
    font.save(OUT / "gsub_attach_classes.ttf")
    font["GDEF"].table.MarkAttachClassDef = None
    font.save(OUT / "gsub_attach.ttf")

    build("gsub_chain.ttf", GSUB_GLYPHS, GSUB_CMAP, fea=CHAIN_FEA)
    # MULT_FIRST's records in the order (1, 0, 2).
    font = TTFont(OUT / "gsub_chain.ttf", recalcTimestamp=False)
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            for rule in rules_of(lookup, sub):
                if len(rule.SubstLookupRecord) == 3:
                    records = rule.SubstLookupRecord
                    rule.SubstLookupRecord = [records[1], records[0], records[2]]
    font.save(OUT / "gsub_chain.ttf")
    # THREE's record pointing at input glyph 3 of 3.
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            for rule in rules_of(lookup, sub):
                if rule.InputGlyphCount == 3 and len(rule.SubstLookupRecord) == 1:
                    rule.SubstLookupRecord[0].SequenceIndex = 3
    font.save(OUT / "gsub_sequence_index.ttf")

    build("gsub_grow.ttf", GSUB_GLYPHS, GSUB_CMAP, fea=LOOP_FEA)
    # GROW's nested lookup pointed at GROW itself: nesting without end.
    font = TTFont(OUT / "gsub_grow.ttf", recalcTimestamp=False)
    lookups = font["GSUB"].table.LookupList.Lookup
    grow = next(i for i, l in enumerate(lookups) if l.LookupType == 6)
    for rule in rules_of(lookups[grow], lookups[grow].SubTable[0]):
        rule.SubstLookupRecord[0].LookupListIndex = grow
    font.save(OUT / "gsub_recursion.ttf")
    # The lookup types the engine refuses, written over GROW's type.
    for name, value in (("gsub_type5.ttf", 5), ("gsub_type8.ttf", 8)):
        (OUT / name).write_bytes((OUT / "gsub_grow.ttf").read_bytes())
        patch(name, [(lookup_offsets((OUT / name).read_bytes())[grow], value)])

    build("gsub_extension.ttf", GSUB_GLYPHS, GSUB_CMAP, fea=EXTENSION_FEA)
    # The extension's wrapped type (bytes 2..3 of its first subtable) as 7.
    data = (OUT / "gsub_extension.ttf").read_bytes()
    lookup = lookup_offsets(data)[0]
    assert u16(data, lookup) == 7
    first_subtable = lookup + u16(data, lookup + 6)
    (OUT / "gsub_extension7.ttf").write_bytes(data)
    patch("gsub_extension7.ttf", [(first_subtable + 2, 7)])


LAYOUT_FEA = """
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem latn TRK;
languagesystem arab dflt;
lookup SHARED { sub a by b; } SHARED;
lookup ONLY_LIGA { sub b by c; } ONLY_LIGA;
lookup ONLY_SMCP { sub c by x; } ONLY_SMCP;
lookup REQUIRED { sub x by y; } REQUIRED;
feature liga { lookup ONLY_LIGA; lookup SHARED; } liga;
feature calt { lookup SHARED; } calt;
feature smcp { script arab; lookup ONLY_SMCP; } smcp;
feature rlig { script latn; language TRK required; lookup REQUIRED; } rlig;
"""

# Only a Turkish language system: no default, and no DFLT script.
NO_DEFAULT_FEA = """
languagesystem latn TRK;
lookup SHARED { sub a by b; } SHARED;
feature liga { lookup SHARED; } liga;
"""


def layout_fonts():
    build("layout_select.ttf", GSUB_GLYPHS, GSUB_CMAP, fea=LAYOUT_FEA)
    build("layout_no_default.ttf", GSUB_GLYPHS, GSUB_CMAP, fea=NO_DEFAULT_FEA)


KERN_GLYPHS = ["A", "V", "T", "W", "m"]
KERN_CMAP = {0x41: "A", 0x56: "V", 0x54: "T", 0x57: "W", 0x6D: "m"}


def kern_format0(pairs):
    """A format 0 body: pairs {(left gid, right gid): value}, sorted."""
    body = len(pairs).to_bytes(2, "big") + bytes(6)
    for (left, right), value in sorted(pairs.items()):
        body += left.to_bytes(2, "big") + right.to_bytes(2, "big") + value.to_bytes(2, "big", signed=True)
    return body


def kern_format2(header, left_classes, right_classes, rows):
    """A format 2 body. left_classes/right_classes: {gid: class};
    rows[left class][right class] = value. The class tables cover the
    glyph range they list; the offsets count from the subtable's start."""
    columns = len(rows[0])
    row_width = 2 * columns

    def class_table(classes, scale, base):
        first, last = min(classes), max(classes)
        values = [base + scale * classes.get(g, 0) for g in range(first, last + 1)]
        return first.to_bytes(2, "big") + len(values).to_bytes(2, "big") + \
            b"".join(v.to_bytes(2, "big") for v in values)

    left_at = header + 8
    left_len = 4 + 2 * (max(left_classes) - min(left_classes) + 1)
    right_at = left_at + left_len
    right_len = 4 + 2 * (max(right_classes) - min(right_classes) + 1)
    array_at = right_at + right_len
    body = row_width.to_bytes(2, "big") + left_at.to_bytes(2, "big") + right_at.to_bytes(2, "big") + \
        array_at.to_bytes(2, "big")
    body += class_table(left_classes, row_width, array_at) + class_table(right_classes, 2, 0)
    body += b"".join(v.to_bytes(2, "big", signed=True) for row in rows for v in row)
    return body


def kern_format3(glyph_count, values, left_class, right_class, left_count, right_count, kern_index):
    body = glyph_count.to_bytes(2, "big") + bytes([len(values), left_count, right_count, 0])
    body += b"".join(v.to_bytes(2, "big", signed=True) for v in values)
    body += bytes(left_class) + bytes(right_class) + bytes(kern_index)
    return body


def kern_table_v0(subtables):
    """subtables: (coverage, body); coverage holds the format in its high byte."""
    out = (0).to_bytes(2, "big") + len(subtables).to_bytes(2, "big")
    for coverage, body in subtables:
        out += (0).to_bytes(2, "big") + (6 + len(body)).to_bytes(2, "big") + coverage.to_bytes(2, "big") + body
    return out


def kern_table_v1(subtables):
    """subtables: (coverage, body); coverage holds the format in its low byte."""
    out = (0x00010000).to_bytes(4, "big") + len(subtables).to_bytes(4, "big")
    for coverage, body in subtables:
        out += (8 + len(body)).to_bytes(4, "big") + coverage.to_bytes(2, "big") + (0).to_bytes(2, "big") + body
    return out


def with_kern(path, kern):
    from fontTools.ttLib.tables.DefaultTable import DefaultTable
    font = TTFont(OUT / path, recalcTimestamp=False)
    table = DefaultTable("kern")
    table.data = kern
    font["kern"] = table
    font.save(OUT / path)


def kern_fonts():
    """Kerning fixtures and, in expected_kerning.txt, the advance change of
    each (left, right) pair's left glyph summed over the subtables that
    horizontal kerning uses, taken from the definitions below."""
    gid = {name: i for i, name in enumerate([".notdef"] + KERN_GLYPHS)}
    A, V, T, W, m = (gid[n] for n in ("A", "V", "T", "W", "m"))
    expected = []
    # Version 0: two horizontal format 0 subtables both listing (A, V), a
    # vertical and a cross-stream one that must be passed over, and a
    # format 2 class subtable; (T, W) is in the first only.
    v0 = [
        (0x0001, kern_format0({(A, V): -50, (T, W): -7}), True),
        (0x0001, kern_format0({(A, V): -30}), True),
        (0x0000, kern_format0({(A, V): -1000, (V, A): -1000}), False),
        (0x0005, kern_format0({(A, V): -2000, (V, A): -2000}), False),
        (0x0201, kern_format2(6, {V: 1, T: 2}, {A: 1, m: 2}, [[0, 0, 0], [0, -20, -3], [0, -11, 0]]), True),
    ]
    build("kern_pairs.ttf", KERN_GLYPHS, KERN_CMAP)
    with_kern("kern_pairs.ttf", kern_table_v0([(c, b) for c, b, _ in v0]))
    format0 = {0: {(A, V): -50, (T, W): -7}, 1: {(A, V): -30}}
    format2 = {(V, A): -20, (V, m): -3, (T, A): -11}
    for left, right in [(A, V), (T, W), (V, A), (V, m), (T, A), (T, m), (W, A), (A, A)]:
        total = sum(d.get((left, right), 0) for d in format0.values()) + format2.get((left, right), 0)
        expected.append(("kern_pairs.ttf", left, right, total))
    # Version 1.0 with format 3: glyph classes A→1, V→2 on the left and
    # A→1, V→2, W→3 on the right; m has left class 3, equal to
    # leftClassCount, so it never kerns. Values: cell (1, 2) → -40,
    # (2, 1) → -60, (1, 3) → -5. Then a vertical (0x8000) and a variation
    # (0x2000) subtable that are passed over.
    left_class = [0, 1, 2, 0, 0, 3]
    right_class = [0, 1, 2, 0, 3, 1]
    index = [0] * 12
    index[1 * 4 + 2], index[2 * 4 + 1], index[1 * 4 + 3] = 1, 2, 3
    v1 = [
        (0x0003, kern_format3(6, [0, -40, -60, -5], left_class, right_class, 3, 4, index)),
        (0x8000, kern_format0({(A, V): -1000})),
        (0x2000, kern_format0({(A, V): -1000})),
    ]
    build("kern_format3.ttf", KERN_GLYPHS, KERN_CMAP)
    with_kern("kern_format3.ttf", kern_table_v1(v1))
    format3 = {(A, V): -40, (V, A): -60, (A, W): -5}
    for left, right in [(A, V), (V, A), (A, W), (m, A), (m, V), (A, A), (T, V)]:
        expected.append(("kern_format3.ttf", left, right, format3.get((left, right), 0)))
    # GPOS and kern together: GPOS alone positions.
    build("kern_with_gpos.ttf", KERN_GLYPHS, KERN_CMAP, fea="feature kern { pos A V -100; } kern;")
    with_kern("kern_with_gpos.ttf", kern_table_v0([(0x0001, kern_format0({(A, V): -50}))]))
    with open(OUT / "expected_kerning.txt", "w", encoding="utf-8") as out:
        out.write("# file left-gid right-gid advance-change-of-left\n")
        for path, left, right, total in expected:
            out.write(f"{path} {left} {right} {total}\n")


def fuzz_seeds():
    """Seeds of the gsub fuzz target from the GSUB fixtures: a glyph
    buffer, the GDEF length and bytes, then the GSUB bytes."""
    corpus = OUT.parents[4] / "fuzz" / "corpus" / "gsub"
    corpus.mkdir(parents=True, exist_ok=True)
    glyphs = bytes([1, 11, 2, 1, 1, 2, 3, 4, 5, 3, 3, 3, 9, 11, 10, 12])
    for path in sorted(OUT.glob("*.ttf")):
        font = TTFont(path)
        if "GSUB" not in font.reader.tables:
            continue
        gsub = font.reader["GSUB"]
        gdef = font.reader["GDEF"] if "GDEF" in font.reader.tables else b""
        seed = bytes([len(glyphs)]) + glyphs + len(gdef).to_bytes(2, "big") + gdef + gsub
        (corpus / (path.stem + ".bin")).write_bytes(seed)


GPOS_GLYPHS = ["A", "V", "acute", "grave", "f_i", "m"]
GPOS_CMAP = {0x41: "A", 0x56: "V", 0x301: "acute", 0x300: "grave", 0xFB01: "f_i", 0x6D: "m"}
# Lookup indices in order: 0 single (two subtables covering A, the second
# copied from lookup 1 after the build, since feaLib refuses two values
# for one glyph in a lookup), 1 that second single subtable alone, 2 pair,
# 3 mark-to-base, 4 mark-to-mark, 5 mark-to-ligature, 6 mark-to-base with
# a mark filtering set of grave alone, 7 cursive, 8 a single adjustment
# with hinting devices.
GPOS_FEA = """
table GDEF { GlyphClassDef [A V m], [f_i], [acute grave], ; } GDEF;
markClass [acute grave] <anchor 150 0> @TOP;
lookup single_first { pos A <10 0 -30 0>; } single_first;
lookup single_second { pos A <99 99 99 99>; pos V <0 5 0 0>; } single_second;
lookup pair_av { pos A V -100; pos V <0 0 -7 0> A <3 0 0 0>; } pair_av;
lookup mark_base { pos base [A V] <anchor 300 700> mark @TOP; pos base m <anchor NULL> mark @TOP; } mark_base;
lookup mark_mark { pos mark [acute grave] <anchor 160 900> mark @TOP; } mark_mark;
lookup mark_lig { pos ligature f_i <anchor 100 700> mark @TOP ligComponent <anchor 400 720> mark @TOP; } mark_lig;
lookup mark_base_skip { lookupflag UseMarkFilteringSet [grave]; pos base [A V] <anchor 310 710> mark @TOP; } mark_base_skip;
lookup cursive_a { pos cursive A <anchor 0 0> <anchor 500 0>; } cursive_a;
lookup hinted { pos m <0 0 20 0 <device 12 -1> <device NULL> <device 12 3> <device NULL>>; } hinted;
feature kern { lookup pair_av; } kern;
feature mark { lookup mark_base; lookup mark_mark; lookup mark_lig; } mark;
feature curs { lookup cursive_a; } curs;
feature ss01 { lookup single_first; lookup single_second; lookup mark_base_skip; lookup hinted; } ss01;
"""


def gpos_fonts():
    build("gpos_basic.ttf", GPOS_GLYPHS, GPOS_CMAP, fea=GPOS_FEA)
    font = TTFont(OUT / "gpos_basic.ttf", recalcTimestamp=False)
    lookups = font["GPOS"].table.LookupList.Lookup
    lookups[0].SubTable.append(lookups[1].SubTable[0])
    lookups[0].SubTableCount = len(lookups[0].SubTable)
    font.save(OUT / "gpos_basic.ttf")


def positioning_seeds():
    """Seeds of the positioning fuzz target: a glyph buffer, a subtable
    offset of 0, then a kern or GPOS table of the kern fixtures, and one
    Devanagari text."""
    corpus = OUT.parents[4] / "fuzz" / "corpus" / "positioning"
    corpus.mkdir(parents=True, exist_ok=True)
    glyphs = bytes([1, 2, 1, 2, 3, 4, 5, 1, 3, 2])
    for name in ("kern_pairs.ttf", "kern_format3.ttf", "kern_with_gpos.ttf", "gpos_basic.ttf"):
        font = TTFont(OUT / name)
        for tag in ("kern", "GPOS"):
            if tag in font.reader.tables:
                seed = bytes([len(glyphs)]) + glyphs + bytes(2) + font.reader[tag]
                (corpus / f"{pathlib.Path(name).stem}_{tag.lower()}.bin").write_bytes(seed)
    text = "\u0930\u094d\u0915\u0940 \u0915\u094d\u0937\u093f \u0915\u094d\u0930\u094d\u092f"
    (corpus / "devanagari_text.bin").write_bytes(bytes([0]) + bytes(2) + text.encode("utf-8"))


# Joining forms and the span pipeline: each form substitutes its own glyph,
# 'shared' is reached through both 'init' and 'liga' (so it runs at every
# glyph), 'init_only' only through 'init'. The Devanagari letters are
# registered under DFLT alone, so a Devanagari span runs the DFLT lookups.
SPAN_GLYPHS = ["beh", "beh.init", "beh.medi", "beh.fina", "beh.isol", "alef", "alef.alt", "fatha",
               "A", "space", "ka", "ka.alt", "virama", "ssa", "ra", "sign_i"]
SPAN_CMAP = {0x0628: "beh", 0x0627: "alef", 0x064E: "fatha", 0x41: "A", 0x20: "space", 0x0915: "ka",
             0x094D: "virama", 0x0937: "ssa", 0x0930: "ra", 0x093F: "sign_i"}
SPAN_FEA = """
languagesystem DFLT dflt;
languagesystem arab dflt;
lookup init_only { sub beh by beh.init; } init_only;
lookup shared { sub alef by alef.alt; sub ka by ka.alt; } shared;
feature init { lookup init_only; lookup shared; } init;
feature medi { sub beh by beh.medi; } medi;
feature fina { sub beh by beh.fina; } fina;
feature isol { sub beh by beh.isol; } isol;
feature liga { lookup shared; } liga;
"""


def span_fonts():
    build("span_forms.ttf", SPAN_GLYPHS, SPAN_CMAP, fea=SPAN_FEA)


# Devanagari forms under 'dev2': a reph ligature reached through 'rphf' and
# half forms through 'half'. The same lookups registered under 'deva' alone
# make a face that Devanagari spans cannot use.
DEVA_GLYPHS = ["ka", "ra", "ya", "ssa", "virama", "sign_i", "sign_ii", "reph", "ka.half", "ra.half"]
DEVA_CMAP = {0x0915: "ka", 0x0930: "ra", 0x092F: "ya", 0x0937: "ssa", 0x094D: "virama", 0x093F: "sign_i",
             0x0940: "sign_ii"}
DEVA_FEA = """
languagesystem {script} dflt;
feature rphf {{ sub ra virama by reph; }} rphf;
feature half {{ sub ka virama by ka.half; sub ra virama by ra.half; }} half;
"""


def devanagari_fonts():
    build("span_dev2.ttf", DEVA_GLYPHS, DEVA_CMAP, fea=DEVA_FEA.format(script="dev2"))
    build("span_deva_only.ttf", DEVA_GLYPHS, DEVA_CMAP, fea=DEVA_FEA.format(script="deva"))


def variable_fonts():
    """A variable face whose kerning pair varies with the weight: the pair
    value gets a variation-index device into the GDEF item variation
    store. A copy without GDEF leaves that device without a store."""
    order = [".notdef", "A", "V"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x56: "V"})
    fb.setupGlyf({g: square() for g in order})
    fb.setupHorizontalMetrics({g: (500, 100) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200, lineGap=0)
    fb.setupNameTable({"familyName": "Quarvex Test", "styleName": "Regular"})
    fb.setupPost()
    fb.setupFvar([("wght", 100, 400, 900, "Weight")], [])
    fb.addOpenTypeFeatures("languagesystem DFLT dflt;\nfeature kern { pos A V (wght=400:-100 wght=900:-300); } kern;")
    fb.font["head"].created = fb.font["head"].modified = FIXED_DATE
    fb.font.recalcTimestamp = False
    fb.save(OUT / "gpos_variable.ttf")
    del fb.font["GDEF"]
    fb.save(OUT / "gpos_variable_no_store.ttf")


if __name__ == "__main__":
    main()
    gsub_fonts()
    layout_fonts()
    kern_fonts()
    gpos_fonts()
    span_fonts()
    devanagari_fonts()
    variable_fonts()
    fuzz_seeds()
    positioning_seeds()
