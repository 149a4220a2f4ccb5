"""Shaping as users call it, beside HarfBuzz at its defaults: quarvex's
text_shape against uharfbuzz (PyPI) with HarfBuzz's own default features,
guess_segment_properties() and the whole string, as a caller writes it.

Three kinds of text, each per script:
- words: the month and day names (full, abbreviated, standalone forms) of
  the C library's locale sources (/usr/share/i18n/locales), 3-12
  characters, one word a call;
- labels: two to four of those words joined by spaces, 10-40 characters;
- paragraphs: words joined until 200 and 2,000 characters.

Both sides load their fonts once; a call is what a caller pays to have a
string shaped: the engine's text_shape(text, [font], size) returning its
ShapedText, HarfBuzz's Buffer, add_str, guess_segment_properties() and
shape() with no features given. Times are alternated pairs of whole passes over a row's
strings (engine, then HarfBuzz, --pairs times) after a warm-up; the ratio is
the engine's median over HarfBuzz's, below 1 when the engine is faster.
Every row is printed, the worst last. Run it pinned to one core
(taskset -c N) for stable figures.

    python bench/text_shape_words_bench.py [--pairs 7] [--kinds words,labels,paragraphs]
"""

import argparse
import pathlib
import re
import statistics
import time

LOCALES = pathlib.Path("/usr/share/i18n/locales")
FONTS = pathlib.Path("/usr/share/fonts/truetype")
DEVANAGARI = FONTS / "noto/NotoSansDevanagari-Regular.ttf"
ARABIC = FONTS / "noto/NotoSansArabic-Regular.ttf"
HEBREW = FONTS / "noto/NotoSansHebrew-Regular.ttf"
LATIN = FONTS / "dejavu/DejaVuSans.ttf"

# (row name, locales, font)
SCRIPTS = [
    ("Devanagari", ["hi_IN", "mr_IN", "ne_NP"], DEVANAGARI),
    ("Arabic", ["ar_SA"], ARABIC),
    ("Persian", ["fa_IR"], ARABIC),
    ("Hebrew", ["he_IL"], HEBREW),
    ("Cyrillic", ["ru_RU"], LATIN),
    ("Greek", ["el_GR"], LATIN),
    ("Latin", ["en_US"], LATIN),
]
KEYWORDS = ("mon", "abmon", "day", "abday", "alt_mon", "ab_alt_mon")
SIZE = 16.0


def locale_words(name, seen=None):
    """The LC_TIME month and day names of one locale source, following 'copy'."""
    seen = seen if seen is not None else set()
    if name in seen:
        return []
    seen.add(name)
    text = (LOCALES / name).read_text(encoding="utf-8", errors="replace")
    match = re.search(r"^LC_TIME\n(.*?)^END LC_TIME", text, re.S | re.M)
    if not match:
        return []
    body = match.group(1)
    copied = re.search(r'^copy\s+"([^"]+)"', body, re.M)
    if copied:
        return locale_words(copied.group(1), seen)
    words = []
    logical = re.sub(r"/\n\s*", "", body)
    for line in logical.splitlines():
        parts = line.split(None, 1)
        if len(parts) == 2 and parts[0] in KEYWORDS:
            for quoted in re.findall(r'"([^"]*)"', parts[1]):
                word = re.sub(r"<U([0-9A-Fa-f]+)>", lambda m: chr(int(m.group(1), 16)), quoted)
                if word:
                    words.append(word)
    return words


def script_words(locales):
    out = []
    for name in locales:
        for word in locale_words(name):
            if word not in out:
                out.append(word)
    return out


def labels_of(words):
    out = []
    for i in range(len(words)):
        count = 2 + i % 3
        label = " ".join(words[(i + k) % len(words)] for k in range(count))
        while len(label) > 40:
            label = label.rsplit(" ", 1)[0]
        if len(label) >= 10:
            out.append(label)
    return out


def paragraphs_of(words, length):
    out, i = [], 0
    for _ in range(8):
        parts = []
        while len(" ".join(parts)) < length:
            parts.append(words[i % len(words)])
            i += 1
        out.append(" ".join(parts)[:length])
    return out


def engine_pass():
    import quarvex

    def shape(items, font):
        chain = [str(font)]
        out = []
        for text in items:
            out.append(quarvex.text_shape(text, chain, SIZE))
        return out

    return shape


def harfbuzz_pass():
    import uharfbuzz as hb

    fonts = {}

    def shape(items, font):
        hb_font = fonts.get(font)
        if hb_font is None:
            hb_font = fonts[font] = hb.Font(hb.Face(hb.Blob.from_file_path(str(font)), 0))
            hb_font.scale = (int(SIZE * 64), int(SIZE * 64))
        out = []
        for text in items:
            buffer = hb.Buffer()
            buffer.add_str(text)
            buffer.guess_segment_properties()
            hb.shape(hb_font, buffer, {})
            out.append(buffer)
        return out

    return shape


def timed(shape, items, font, repeat):
    started = time.perf_counter()
    for _ in range(repeat):
        shape(items, font)
    return time.perf_counter() - started


def rows(kinds):
    for name, locales, font in SCRIPTS:
        words = [w for w in script_words(locales) if 3 <= len(w) <= 12]
        if not words:
            continue
        if "words" in kinds:
            yield f"{name} words", words, font
        if "labels" in kinds:
            yield f"{name} labels", labels_of(words), font
        if "paragraphs" in kinds:
            yield f"{name} 200", paragraphs_of(words, 200), font
            yield f"{name} 2000", paragraphs_of(words, 2000), font


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--kinds", default="words,labels,paragraphs")
    parser.add_argument("--budget", type=float, default=0.05, help="seconds a timed pass aims at")
    args = parser.parse_args(argv)
    kinds = set(args.kinds.split(","))
    engine, harfbuzz = engine_pass(), harfbuzz_pass()
    results = []
    print(f"{'row':<18} {'strings':>7} {'chars':>7} {'engine us':>10} {'hb us':>10} {'ratio':>6} {'range':>13}")
    for name, items, font in rows(kinds):
        engine(items, font), harfbuzz(items, font)  # warm: fonts loaded, caches filled
        once = max(timed(harfbuzz, items, font, 1), 1e-6)
        repeat = max(1, int(args.budget / once))
        ratios, e_times, h_times = [], [], []
        for _ in range(args.pairs):
            e = timed(engine, items, font, repeat)
            h = timed(harfbuzz, items, font, repeat)
            ratios.append(e / h)
            e_times.append(e)
            h_times.append(h)
        per = len(items) * repeat
        ratio = statistics.median(ratios)
        results.append((ratio, name))
        chars = sum(len(t) for t in items) / len(items)
        print(f"{name:<18} {len(items):>7} {chars:>7.1f} {statistics.median(e_times) / per * 1e6:>10.2f} "
              f"{statistics.median(h_times) / per * 1e6:>10.2f} {ratio:>6.3f} "
              f"{min(ratios):>6.3f}-{max(ratios):<6.3f}", flush=True)
    worst = max(results)
    print(f"worst row: {worst[1]} {worst[0]:.3f}")


if __name__ == "__main__":
    main()
