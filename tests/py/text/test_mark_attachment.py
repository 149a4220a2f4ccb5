"""Marks on their bases: a mark-to-base lookup passes over the marks
before it to the base, mark-to-mark stacks, both in one pass over the run
however many marks follow a base, and the shaping runs without the
interpreter lock. Offsets are compared with HarfBuzz on DejaVu Sans."""

import random
import threading
import time

import pytest

import _quarvex

hb = pytest.importorskip("uharfbuzz")

from harfbuzz_offsets import harfbuzz_offsets  # noqa: E402  (after the skip: it imports uharfbuzz)


def harfbuzz(path, text):
    return harfbuzz_offsets(path, text)[0]


def ours(path, text):
    d = _quarvex.text_shape(text, [path], 16).to_dict()
    return [(g["glyph_id"], g["x_offset"], g["y_offset"]) for run in d["runs"] for g in run["glyphs"]]


@pytest.mark.parametrize("text", [
    "q\u0323\u0302",        # below then above: the circumflex finds q past the dot
    "i\u0307\u0301",        # the acute finds i past the dot above
    "x\u0301\u0301",        # a base's own anchor for both, as the lookups' order gives
    "\u1ea1\u0301\u0301",   # no base anchor: the second acute stacks on the first
    "q\u0323\u0323\u0302\u0301",
])
def test_stacked_marks_agree_with_harfbuzz(dejavu, text):
    assert ours(dejavu, text) == harfbuzz(dejavu, text)


def test_random_mark_stacks_agree_with_harfbuzz(dejavu):
    rng = random.Random(238)
    bases = "qxjbgpyQXJ"
    marks = [chr(c) for c in (0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307, 0x0308, 0x030A, 0x030C,
                              0x0323, 0x0324, 0x0325, 0x0331)]
    compared = 0
    for _ in range(300):
        text = "".join(rng.choice(bases) + "".join(rng.choice(marks) for _ in range(rng.randint(1, 3)))
                       for _ in range(rng.randint(1, 3)))
        theirs = harfbuzz(dejavu, text)
        if len(theirs) != len(text) or [g for g, _, _ in theirs] != [g for g, _, _ in ours(dejavu, text)]:
            continue  # HarfBuzz composed or reordered the marks: another text
        assert ours(dejavu, text) == theirs, ascii(text)
        compared += 1
    assert compared >= 100


def test_mark_attachment_is_linear_and_releases_the_interpreter_lock(dejavu):
    def timed(text):
        ticks, done = 0, threading.Event()

        def ticker():
            nonlocal ticks
            while not done.is_set():
                ticks += 1
                time.sleep(0.001)

        thread = threading.Thread(target=ticker)
        thread.start()
        start = time.thread_time()
        shaped = _quarvex.text_shape(text, [dejavu], 16)
        seconds = time.thread_time() - start
        done.set()
        thread.join()
        return seconds, ticks, shaped

    # x: a base Unicode composes with no mark (a and an acute compose to á).
    short = min(timed("x" + "\u0301" * 25_000)[0] for _ in range(3))
    long, ticks, shaped = timed("x" + "\u0301" * 100_000)
    glyphs = shaped.to_dict()["runs"][0]["glyphs"]
    assert all(g["attached_to"] == 0 for g in glyphs[1:])
    # Four times the marks take about four times as long; the search that
    # walked back over every earlier mark took nineteen times as long.
    assert long < 8 * short + 0.05, (short, long)
    # The ticker kept ticking while the text shaped.
    assert ticks >= 5, (ticks, long)


def test_threads_shaping_at_once_get_what_one_thread_gets(dejavu):
    # Without the interpreter lock the shaper runs in several threads at
    # once on the same faces: each result equals the one-thread result.
    from concurrent.futures import ThreadPoolExecutor

    texts = [f"Wavy {i} q\u0323\u0302 AVAJ " * 50 + "\u0628\u0650\u0633\u0652\u0645" for i in range(16)]
    alone = [_quarvex.text_shape(t, [dejavu], 16).to_dict() for t in texts]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda t: _quarvex.text_shape(t, [dejavu], 16).to_dict(), texts * 4))
    assert together == alone * 4
