"""Mixed-text shaping benchmark: quarvex's text_shape beside HarfBuzz (PyPI
uharfbuzz) on 300 seeded strings of five kinds, each on a Debian font the
text tests use: Latin words and sentences (DejaVu Sans, Noto Sans), Arabic
(Noto Sans Arabic, Noto Naskh Arabic), Devanagari (Noto Sans Devanagari,
Lohit Devanagari), mixed direction (Latin with Arabic or Hebrew on DejaVu
Sans, which covers all three) and Latin with combining marks (DejaVu Sans, in NFC).

text_shape resolves its chain through its process-wide font cache on every
call and does its own bidi, script and line-break analysis, as callers use
it. HarfBuzz has no bidi or script itemisation of its own, so it is given
each string already cut into the engine's runs, with their direction and
script set, and font objects made once: that analysis is free on its side.
Its own other default features ('locl', 'rvrn', 'rclt', ...) are switched
off, as in bench/text_shape_bench.py.

Timings are alternated pairs in one process (quarvex, then HarfBuzz,
--pairs times) after one warm-up round of each, so both font caches are
warm; the ratio is quarvex's median over HarfBuzz's, below 1 when quarvex
is faster (strings per second: the inverse). Glyph ids are checked equal
for every string before timing.

    python bench/text_shape_mix_bench.py [--count 300] [--pairs 7] [--seed 11] [--by-kind]
"""

import argparse
import pathlib
import random
import statistics
import time
import unicodedata

FONTS = pathlib.Path("/usr/share/fonts/truetype")
DEJAVU = FONTS / "dejavu/DejaVuSans.ttf"
NOTO_SANS = FONTS / "noto/NotoSans-Regular.ttf"
NOTO_ARABIC = FONTS / "noto/NotoSansArabic-Regular.ttf"
NASKH = FONTS / "noto/NotoNaskhArabic-Regular.ttf"
NOTO_DEVANAGARI = FONTS / "noto/NotoSansDevanagari-Regular.ttf"
LOHIT = FONTS / "lohit-devanagari/Lohit-Devanagari.ttf"
ALL_FONTS = (DEJAVU, NOTO_SANS, NOTO_ARABIC, NASKH, NOTO_DEVANAGARI, LOHIT)

LATIN_WORDS = ["Avignon", "Wavre", "Yverdon", "Toulouse", "Affoltern", "Rheinfelden", "Office", "Park", "Lake",
               "View", "Saint-Étienne", "Zürich", "Kraków", "Fjällbacka", "Tarragona", "Waterloo", "Vaduz",
               "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "AVAJ", "To", "Wq", "river", "Tower"]
ARABIC_WORDS = ["القاهرة", "دمشق", "بيروت", "عمان", "الرباط", "السلام", "عليكم", "مدينة", "شارع", "جامعة",
                "بِسْمِ", "اللّهِ", "مكتبة", "نهر"]
HEBREW_WORDS = ["ירושלים", "תל אביב", "חיפה", "נתניה"]
DEVANAGARI_WORDS = ["नमस्ते", "दुनिया", "भारत", "विशाल", "देश", "विद्यार्थी", "धर्म", "प्रेम", "स्त्री", "श्री",
                    "कृष्ण", "हिन्दी", "संस्कृत", "स्थिति", "ज़िन्दगी", "राजन्", "ऋषि", "आत्मा", "ईश्वर", "दृष्टि"]
KINDS = ["Latin", "Arabic", "Devanagari", "mixed direction", "combining marks"]
MARKS = ["\u0301", "\u0300", "\u0302", "\u0308", "\u0323", "\u0327", "\u0303", "\u0307"]


def phrase(rng, words, low, high):
    return " ".join(rng.choice(words) for _ in range(rng.randint(low, high)))


def strings(count, seed):
    """(text, font path) in five equal kinds, seeded."""
    rng = random.Random(seed)
    out = []
    for i in range(count):
        kind = i % 5
        if kind == 0:
            out.append((phrase(rng, LATIN_WORDS, 1, 5), DEJAVU if rng.random() < 0.5 else NOTO_SANS))
        elif kind == 1:
            out.append((phrase(rng, ARABIC_WORDS, 1, 4), NOTO_ARABIC if rng.random() < 0.5 else NASKH))
        elif kind == 2:
            out.append((phrase(rng, DEVANAGARI_WORDS, 1, 4), NOTO_DEVANAGARI if rng.random() < 0.5 else LOHIT))
        elif kind == 3:
            other = ARABIC_WORDS if rng.random() < 0.6 else HEBREW_WORDS
            out.append((f"{phrase(rng, LATIN_WORDS, 1, 2)} {phrase(rng, other, 1, 2)} {rng.randint(1, 999)}", DEJAVU))
        else:
            letters = []
            for ch in phrase(rng, LATIN_WORDS, 1, 3):
                letters.append(ch)
                if ch.isalpha() and rng.random() < 0.4:
                    letters.extend(rng.choice(MARKS) for _ in range(rng.randint(1, 2)))
            # Composed where Unicode has a character for the pair, as text
            # usually comes (both shapers would compose such pairs anyway).
            out.append((unicodedata.normalize("NFC", "".join(letters)), DEJAVU))
    return out


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--by-kind", action="store_true", help="also time each of the five kinds alone")
    args = parser.parse_args(argv)
    if args.count < 1 or args.pairs < 1:
        parser.error("--count and --pairs must be at least 1")
    return args


def harfbuzz_items(items, shaped):
    """Each string as the engine's runs: (text, path, direction, script) segments in logical order."""
    out = []
    for (text, path), result in zip(items, shaped):
        data = text.encode()
        segments = []
        for run in result.to_dict()["runs"]:
            start, end = run["text_range"]
            segments.append((data[start:end].decode(), str(path), run["direction"], run["script"].strip()))
        out.append(segments)
    return out


def harfbuzz_shaper():
    import uharfbuzz as hb
    fonts = {}
    features = {tag: False for tag in ("locl", "rvrn", "rclt", "mset", "abvf", "frac", "numr", "dnom", "ltra",
                                       "ltrm", "rtla", "rtlm", "stch", "trak")}

    def shape(batch):
        out = []
        for segments in batch:
            buffers = []
            for text, path, direction, script in segments:
                font = fonts.get(path)
                if font is None:
                    font = fonts[path] = hb.Font(hb.Face(hb.Blob.from_file_path(path), 0))
                buffer = hb.Buffer()
                buffer.add_str(text)
                buffer.direction = direction
                buffer.script = script
                hb.shape(font, buffer, features)
                buffers.append(buffer)
            out.append(buffers)
        return out
    return shape


def main(argv=None):
    args = parse_args(argv)
    missing = [str(p) for p in ALL_FONTS if not p.is_file()]
    if missing:
        raise SystemExit(f"fonts missing: {', '.join(missing)} (scripts/setup.sh installs them)")
    import _quarvex
    items = [(text, str(path)) for text, path in strings(args.count, args.seed)]

    def quarvex(batch):
        return [_quarvex.text_shape(text, [path], 16) for text, path in batch]

    ours = quarvex(items)  # warm-up: fonts cached and opened
    segments = harfbuzz_items(items, ours)
    harfbuzz = harfbuzz_shaper()
    theirs = harfbuzz(segments)
    for shaped, buffers in zip(ours, theirs):
        runs = shaped.to_dict()["runs"]
        mine = [[g["glyph_id"] for g in run["glyphs"]] for run in runs]
        # HarfBuzz gives a right-to-left run in drawing order, the engine in text order.
        peer = [[i.codepoint for i in b.glyph_infos][:: -1 if run["direction"] == "rtl" else 1]
                for b, run in zip(buffers, runs)]
        if mine != peer:
            raise SystemExit(f"glyph ids differ for {shaped.text!r}: {mine} and {peer}")
    times = {"quarvex": [], "harfbuzz": []}
    for _ in range(args.pairs):
        for name, run, batch in (("quarvex", quarvex, items), ("harfbuzz", harfbuzz, segments)):
            started = time.perf_counter()
            run(batch)
            times[name].append(time.perf_counter() - started)
    q, h = statistics.median(times["quarvex"]), statistics.median(times["harfbuzz"])
    print(f"{args.count} strings, {args.pairs} alternated pairs")
    print(f"quarvex text_shape   median {q * 1e3:9.2f} ms  ({args.count / q:9.0f} strings/s)")
    print(f"uharfbuzz shape      median {h * 1e3:9.2f} ms  ({args.count / h:9.0f} strings/s)")
    print(f"ratio quarvex / uharfbuzz {q / h:.3f}")
    if args.by_kind:
        # Each kind on its own, alternated pairs again: where the gap is.
        for kind, name in enumerate(KINDS):
            picked = [i for i in range(len(items)) if i % 5 == kind]
            ours_k, theirs_k = [items[i] for i in picked], [segments[i] for i in picked]
            kind_times = {"quarvex": [], "harfbuzz": []}
            for _ in range(args.pairs):
                for who, run, batch in (("quarvex", quarvex, ours_k), ("harfbuzz", harfbuzz, theirs_k)):
                    started = time.perf_counter()
                    run(batch)
                    kind_times[who].append(time.perf_counter() - started)
            kq, kh = (statistics.median(kind_times[w]) / len(picked) for w in ("quarvex", "harfbuzz"))
            print(f"  {name:<16} quarvex {kq * 1e6:6.1f} us  uharfbuzz {kh * 1e6:6.1f} us  ratio {kq / kh:.2f}")
    return q / h


if __name__ == "__main__":
    main()
