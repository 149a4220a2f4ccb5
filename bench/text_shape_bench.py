"""Label shaping benchmark: quarvex's text_shape beside HarfBuzz (PyPI
uharfbuzz), both shaping the same --count short labels in one run: place
names, mostly Latin, some Hebrew and Arabic, on DejaVu Sans and the Noto
faces (fonts-noto-core). The label manager shapes every label every frame,
so this per-call cost is what a frame pays.

HarfBuzz gets its font objects made once, as a caller that keeps them
would, and the engine's features: its own other default features ('locl',
'rvrn', 'rclt', 'mset', ...) switched off. text_shape resolves its chain
through its process-wide font cache on every call, as callers use it.

Timings are alternated pairs in one process (quarvex, then HarfBuzz,
--pairs times) after one warm-up round of each; the ratio is quarvex's
median over HarfBuzz's, below 1 when quarvex is faster. Both are checked to
give the same glyph count per label.

    python bench/text_shape_bench.py [--count 1000] [--pairs 5] [--seed 7]
"""

import argparse
import pathlib
import random
import statistics
import time

FONTS = pathlib.Path("/usr/share/fonts/truetype")
LATIN = FONTS / "dejavu/DejaVuSans.ttf"
NOTO_LATIN = FONTS / "noto/NotoSerif-Regular.ttf"
HEBREW = FONTS / "noto/NotoSansHebrew-Regular.ttf"
ARABIC = FONTS / "noto/NotoNaskhArabic-Regular.ttf"

LATIN_NAMES = ["Avignon", "Wavre", "Yverdon", "Toulouse", "Affoltern", "Rheinfelden", "Office Park", "Lake View",
               "Saint-Étienne", "Zürich", "Kraków", "Fjällbacka", "Ville-d'Avray", "Tarragona", "Waterloo",
               "Vaduz", "Port Talbot", "Fairfield", "Cliffside", "Oxford"]
HEBREW_NAMES = ["ירושלים", "תל אביב", "חיפה", "באר שבע", "נתניה"]
ARABIC_NAMES = ["القاهرة", "دمشق", "بيروت", "عمان", "الرباط"]
HARFBUZZ_ONLY = ["locl", "rvrn", "rclt", "mset", "abvf", "frac", "numr", "dnom", "ltra", "ltrm", "rtla", "rtlm",
                 "stch", "trak"]


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args(argv)
    if args.count < 1 or args.pairs < 1:
        parser.error("--count and --pairs must be at least 1")
    return args


def labels(count, seed):
    """(text, font path): 80 % Latin (half DejaVu, half Noto Serif), 10 % Hebrew, 10 % Arabic, seeded."""
    rng = random.Random(seed)
    out = []
    for i in range(count):
        kind = rng.random()
        if kind < 0.1:
            out.append((rng.choice(HEBREW_NAMES), HEBREW))
        elif kind < 0.2:
            out.append((rng.choice(ARABIC_NAMES), ARABIC))
        else:
            out.append((rng.choice(LATIN_NAMES), LATIN if i % 2 else NOTO_LATIN))
    return out


def harfbuzz_shaper():
    import uharfbuzz as hb
    fonts = {}
    features = {tag: False for tag in HARFBUZZ_ONLY}

    def shape(items):
        out = []
        for text, path in items:
            font = fonts.get(path)
            if font is None:
                font = fonts[path] = hb.Font(hb.Face(hb.Blob.from_file_path(str(path)), 0))
            buffer = hb.Buffer()
            buffer.add_str(text)
            buffer.guess_segment_properties()
            hb.shape(font, buffer, features)
            out.append(buffer)
        return out
    return shape


def main(argv=None):
    args = parse_args(argv)
    missing = [str(p) for p in (LATIN, NOTO_LATIN, HEBREW, ARABIC) if not p.is_file()]
    if missing:
        raise SystemExit(f"fonts missing: {', '.join(missing)} (scripts/setup.sh installs them)")
    import _quarvex
    items = labels(args.count, args.seed)
    harfbuzz = harfbuzz_shaper()

    def quarvex(batch):
        return [_quarvex.text_shape(text, [str(path)], 16) for text, path in batch]

    ours, theirs = quarvex(items), harfbuzz(items)  # warm-up: fonts cached and opened
    for shaped, buffer in zip(ours, theirs):
        count = sum(len(r["glyphs"]) for r in shaped.to_dict()["runs"])
        if count != len(buffer.glyph_infos):
            raise SystemExit(f"glyph counts differ for {shaped.text!r}: {count} and {len(buffer.glyph_infos)}")
    times = {"quarvex": [], "harfbuzz": []}
    for _ in range(args.pairs):
        for name, run in (("quarvex", quarvex), ("harfbuzz", harfbuzz)):
            started = time.perf_counter()
            run(items)
            times[name].append(time.perf_counter() - started)
    q, h = statistics.median(times["quarvex"]), statistics.median(times["harfbuzz"])
    print(f"{args.count} labels, {args.pairs} alternated pairs")
    print(f"quarvex text_shape   median {q * 1e3:9.2f} ms  ({q / args.count * 1e6:7.1f} us per label)")
    print(f"uharfbuzz shape      median {h * 1e3:9.2f} ms  ({h / args.count * 1e6:7.1f} us per label)")
    print(f"ratio quarvex / uharfbuzz {q / h:.3f}")
    return q / h


if __name__ == "__main__":
    main()
