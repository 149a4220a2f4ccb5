"""The ShapedText object itself: its type, what it refuses, weak references,
a result outliving its font file and the thread that made it, and results
made and dropped in bulk leaving nothing behind."""

import concurrent.futures
import copy
import ctypes
import gc
import os
import pickle
import shutil
import subprocess
import sys
import weakref

import pytest

import _quarvex
from timeouts import scaled_timeout


def test_the_type_is_the_module_class(dejavu):
    shaped = _quarvex.text_shape("Hi", [dejavu], 12)
    assert type(shaped) is _quarvex.ShapedText and isinstance(shaped, _quarvex.ShapedText)
    assert (type(shaped).__name__, type(shaped).__qualname__) == ("ShapedText", "ShapedText")
    assert _quarvex.ShapedText.__module__ == "quarvex._quarvex" and _quarvex.ShapedText.__doc__ is None
    assert [name for name in vars(_quarvex.ShapedText) if not name.startswith("_")] == \
        ["text", "size", "to_dict", "svg_path", "outline_bounds"]
    assert not hasattr(shaped, "__dict__")


@pytest.mark.parametrize("action", [
    pytest.param(lambda s: pickle.dumps(s), id="pickle"),
    pytest.param(lambda s: copy.copy(s), id="copy"),
    pytest.param(lambda s: copy.deepcopy(s), id="deepcopy"),
    pytest.param(lambda s: _quarvex.ShapedText.to_dict(5), id="to_dict on an int"),
    pytest.param(lambda s: _quarvex.ShapedText.svg_path("Hi"), id="svg_path on a str"),
    pytest.param(lambda s: _quarvex.ShapedText.outline_bounds(None), id="outline_bounds on None"),
    pytest.param(lambda s: _quarvex.ShapedText.__repr__(object()), id="repr on an object"),
    pytest.param(lambda s: _quarvex.ShapedText.text.fget(5), id="text getter on an int"),
    pytest.param(lambda s: _quarvex.ShapedText.size.fget(s.to_dict()), id="size getter on a dict"),
])
def test_what_the_object_refuses(action, dejavu):
    shaped = _quarvex.text_shape("Hi", [dejavu], 12)
    with pytest.raises(TypeError):
        action(shaped)
    assert shaped.to_dict()["text"] == "Hi"


def test_no_empty_object_can_be_made_from_python():
    # An object made past text_shape would hold no result; reading it must
    # never be possible. Run apart, so that a fault is a failed test.
    code = (
        "import _quarvex\n"
        "T = _quarvex.ShapedText\n"
        "for make in (lambda: T(), lambda: T.__new__(T), lambda: object.__new__(T)):\n"
        "    try:\n"
        "        made = make()\n"
        "    except TypeError:\n"
        "        print('refused')\n"
        "    else:\n"
        "        print('made', repr(made))\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=scaled_timeout(60))
    assert (done.returncode, done.stdout.split()) == (0, ["refused"] * 3), done.stderr


def test_weak_references_follow_the_object(dejavu):
    shaped = _quarvex.text_shape("Hi", [dejavu], 12)
    ref = weakref.ref(shaped)
    called = []
    proxy_ref = weakref.ref(shaped, called.append)
    assert ref() is shaped and weakref.proxy(shaped).text == "Hi"
    del shaped
    assert ref() is None and proxy_ref() is None and called == [proxy_ref]


def test_a_result_keeps_its_own_data_past_its_font_file(tmp_path, liga_kern, dejavu):
    font = tmp_path / "font.ttf"
    shutil.copyfile(liga_kern, font)
    kept = _quarvex.text_shape("AV", [str(font)], 16)
    before = (kept.to_dict(), kept.svg_path(), kept.outline_bounds(), repr(kept))
    other = tmp_path / "other.ttf"
    shutil.copyfile(dejavu, other)
    os.replace(other, font)
    changed = _quarvex.text_shape("AV", [str(font)], 16).to_dict()
    assert changed["font_metrics"][0]["units_per_em"] == 2048  # the new file was read
    os.remove(font)
    gc.collect()
    assert (kept.to_dict(), kept.svg_path(), kept.outline_bounds(), repr(kept)) == before
    assert before[0]["font_metrics"][0]["units_per_em"] == 1000 and before[0]["font_sha256"] != changed["font_sha256"]


def test_results_outlive_the_threads_that_made_them(dejavu):
    texts = [f"label {i}" for i in range(40)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        made = list(pool.map(lambda t: _quarvex.text_shape(t, [dejavu], 14), texts))
    assert [shaped.text for shaped in made] == texts
    assert [shaped.to_dict()["runs"][0]["text_range"] for shaped in made] == [[0, len(t)] for t in texts]
    # Dropped on other threads than the one that made them.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        lengths = list(pool.map(lambda s: len(s.svg_path()), made))
    del made
    assert all(length > 0 for length in lengths)


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def heap_in_use():
    """Bytes the C allocator has handed out and not had back, or None off glibc."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except AttributeError:
        return None
    mallinfo2.restype = MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def test_results_made_and_dropped_leave_nothing_behind(dejavu):
    text = "nothing left behind"
    shape = _quarvex.text_shape
    for _ in range(500):
        shape(text, [dejavu], 12)
    gc.collect()
    type_refs, text_refs, heap = sys.getrefcount(_quarvex.ShapedText), sys.getrefcount(text), heap_in_use()
    for _ in range(20000):
        shape(text, [dejavu], 12)
    kept = [shape(text, [dejavu], 12) for _ in range(100)]
    type_refs_kept = sys.getrefcount(_quarvex.ShapedText)
    del kept
    gc.collect()
    after = (sys.getrefcount(_quarvex.ShapedText), sys.getrefcount(text))
    assert type_refs_kept == type_refs + 100  # each object holds its type
    assert after == (type_refs, text_refs)
    if heap is not None:
        # Each result's shaped runs take hundreds of bytes; 20,000 kept
        # would be megabytes.
        assert heap_in_use() - heap < 1 << 20
