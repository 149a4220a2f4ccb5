"""Dump text_shape's whole result for a fixed corpus, one line per call, so
that a change meant only for speed can be checked to leave the output byte
for byte the same (`cmp before.txt after.txt`).

The corpus: the 300 strings of bench/text_shape_mix_bench.py, and every
string constant of the text tests (tests/py/text/*.py) on each of the mix
fonts plus FreeSerif and Noto Nastaliq Urdu. Each is shaped at 16 and 997 px,
with 'liga' and 'kern' off, with the mark features off, and the mix strings
also through a three-font chain (fallback between faces). A line holds the
input and either `to_dict()` (glyph ids, clusters, advances, offsets, runs,
positioned glyphs, warnings) or the error's type and message.

    python bench/text_shape_dump.py OUT.txt
"""

import ast
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import text_shape_mix_bench as mix  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXTRA_FONTS = ["/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
               "/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf"]
CHAIN = [str(mix.DEJAVU), str(mix.NOTO_ARABIC), str(mix.NOTO_DEVANAGARI)]
VARIANTS = [("", 16, None), ("", 997, None), ("F ", 16, {"liga": False, "kern": False}),
            ("M ", 16, {"mark": False, "mkmk": False})]


def corpus():
    fonts = [str(p) for p in mix.ALL_FONTS] + EXTRA_FONTS
    fonts = [f for f in fonts if pathlib.Path(f).is_file()]
    mixed = [(text, str(path)) for text, path in mix.strings(300, 11)]
    items = [(text, [path]) for text, path in mixed]
    items += [(text, CHAIN) for text, _ in mixed]
    constants = set()
    for source in sorted((ROOT / "tests/py/text").glob("*.py")):
        for node in ast.walk(ast.parse(source.read_text())):
            if isinstance(node, ast.Constant) and isinstance(node.value, str) and 0 < len(node.value) < 200:
                constants.add(node.value)
    for text in sorted(constants):
        items += [(text, [font]) for font in fonts]
    return items


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    import _quarvex
    items = corpus()
    with open(argv[1], "w", encoding="utf-8") as out:
        for text, chain in items:
            for prefix, size, features in VARIANTS:
                try:
                    kwargs = {} if features is None else {"features": features}
                    result = _quarvex.text_shape(text, chain, size, **kwargs).to_dict()
                    line = json.dumps(result, sort_keys=True, default=repr)
                except Exception as error:  # the message is part of the output
                    line = "ERR " + type(error).__name__ + ": " + str(error)
                out.write(f"{prefix}{size} {(text, chain)!r}\t{line}\n")
    print(f"{len(items)} text/chain pairs, {len(items) * len(VARIANTS)} lines")


if __name__ == "__main__":
    main(sys.argv)
