"""text_shape's font chain and features: the process-wide font cache and
the diagnosed ValueErrors of font, tag and shaping errors."""

import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import pytest
from fontTools.ttLib import TTFont

import _quarvex
from text_fonts import box, build_font
from timeouts import scaled_timeout


def seen_once_changed(call, expected, key=lambda got: got):
    """What call() gives once it gives expected, or at the limit. The font
    cache learns of a change from a thread that waits on the kernel's
    notices: calls that start after that thread has woken for it see the
    change (within microseconds on an idle machine), a call racing it may
    still get the font as it was."""
    deadline = time.monotonic() + scaled_timeout(2.0)
    while True:
        got = call()
        if key(got) == expected or time.monotonic() > deadline:
            return got
        time.sleep(0.0005)


def diagnosed(call):
    with pytest.raises(ValueError) as caught:
        call()
    records = caught.value.diagnostics
    assert isinstance(records, list) and len(records) == 1
    return str(caught.value), records[0]


def test_empty_chain_is_refused_before_any_file():
    message, record = diagnosed(lambda: _quarvex.text_shape("x", [], 16))
    assert message == "font_chain must not be empty"
    assert record == {"status": "diagnostic_block", "reason": "font_chain_required"}


class _Chain(list):
    """A list whose items are read through its own __getitem__."""
    def __getitem__(self, index):
        return super().__getitem__(index)


@pytest.mark.parametrize("make", [list, tuple, _Chain, lambda paths: _Chain(paths)[:]])
def test_any_sequence_of_paths_is_a_chain(make, liga_kern, dejavu):
    shaped = _quarvex.text_shape("A", make([liga_kern, dejavu]), 16).to_dict()
    assert shaped["font_sources"] == [liga_kern, dejavu]


def test_a_call_nested_in_the_size_keeps_each_calls_own_chain(liga_kern, dejavu):
    # The size's __float__ runs after the chain is read and shapes with
    # another chain, longer and with a longer path: the outer call still
    # shapes with its own, and a later call with its own again.
    long_name = os.path.join(os.path.dirname(dejavu), *([os.curdir] * 1500), os.path.basename(dejavu))
    inner = []

    class Size:
        def __float__(self):
            inner.append(_quarvex.text_shape("A", [liga_kern] * 20 + [long_name], 16).to_dict())
            return 16.0

    outer = _quarvex.text_shape("A", [dejavu, liga_kern], Size()).to_dict()
    assert outer["font_sources"] == [dejavu, liga_kern]
    assert inner[0]["font_sources"] == [liga_kern] * 20 + [long_name]
    for chain in ([liga_kern] * 20 + [long_name], [liga_kern], (dejavu,), [dejavu, liga_kern]):
        assert _quarvex.text_shape("A", chain, 16).to_dict()["font_sources"] == list(chain)


@pytest.mark.parametrize("make", [list, lambda paths: [paths[0]] * 9 + paths])
def test_a_chain_emptied_by_the_sizes_conversion_shapes_as_read(make, liga_kern, dejavu):
    # The paths are new strings the list alone holds: emptying it in the
    # size's __float__, after the chain is read, frees them but for what
    # the call holds, and strings of their lengths would take their memory.
    expected = make([liga_kern, dejavu])
    chain = ["".join(path) for path in expected]

    class Size:
        def __float__(self):
            chain.clear()
            chain.extend("/" + "x" * (len(path) - 1) for path in expected for _ in range(64))
            return 16.0

    assert _quarvex.text_shape("A", chain, Size()).to_dict()["font_sources"] == expected


@pytest.mark.parametrize("chain, message", [
    (lambda p: [p, 3], "argument 'font_chain' must be str, not int"),
    (lambda p: (p, None), "argument 'font_chain' must be str, not NoneType"),
    (lambda p: _Chain([p, b"x"]), "argument 'font_chain' must be str, not bytes"),
    (lambda p: p, "argument 'font_chain' must be a sequence, not str"),
    (lambda p: {p}, "argument 'font_chain' must be a sequence, not set"),
])
def test_a_chain_of_anything_but_str_paths_is_a_type_error(chain, message, liga_kern):
    with pytest.raises(TypeError) as caught:
        _quarvex.text_shape("A", chain(liga_kern), 16)
    assert str(caught.value) == message


def test_every_files_metadata_is_read_before_any_file(tmp_path):
    missing = str(tmp_path / "missing.ttf")
    # The directory would fail only when read: the missing file is found first.
    message, record = diagnosed(lambda: _quarvex.text_shape("x", [str(tmp_path), missing], 16))
    assert message.startswith(f"failed to inspect font {missing}: ")
    assert record == {"status": "diagnostic_block", "reason": "font_not_found", "font": missing}


@pytest.mark.parametrize("kind", ["directory", "fifo"])
def test_what_is_no_regular_file_fails_when_read(tmp_path, kind):
    path = tmp_path / kind
    if kind == "directory":
        path.mkdir()
    else:
        os.mkfifo(path)  # opening it must not wait for a writer
    message, record = diagnosed(lambda: _quarvex.text_shape("x", [str(path)], 16))
    assert message.startswith(f"failed to read font {path}: ")
    assert record == {"status": "diagnostic_block", "reason": "font_io_error", "font": str(path)}


def test_a_file_that_is_not_a_font(tmp_path):
    text = tmp_path / "notes.txt"
    text.write_text("not a font\n")
    message, record = diagnosed(lambda: _quarvex.text_shape("x", [str(text)], 16))
    assert message == f"invalid font {text} face index 0"
    assert record == {"status": "diagnostic_block", "reason": "malformed_font", "font": str(text), "face_index": 0}


@pytest.mark.parametrize("args, kwargs", [
    (("x", "/some/font.ttf", 16), {}),                # a bare str is no sequence of paths
    (("x", [b"/some/font.ttf"], 16), {}),             # entries are str
    (("x", [1], 16), {}),
    (("x", ["/missing.ttf"], 16), {"features": [("liga", True)]}),
    (("x", ["/missing.ttf"], 16), {"features": {"liga": 1}}),
    (("x", ["/missing.ttf"], 16), {"features": {b"liga": True}}),
    ((1, ["/missing.ttf"], 16), {}),
    (("x", ["/missing.ttf"], "16"), {}),
    (("x", ["/missing.ttf"], 16), {"script": 1}),
])
def test_argument_conversion_refuses_before_any_font(args, kwargs):
    # A missing font would be a diagnosed ValueError: conversion comes first.
    with pytest.raises(TypeError) as caught:
        _quarvex.text_shape(*args, **kwargs)
    assert not hasattr(caught.value, "diagnostics")


def test_one_file_named_three_ways_is_one_collection(tmp_path, dejavu, monkeypatch):
    font = tmp_path / "cached.ttf"
    shutil.copyfile(dejavu, font)
    link = tmp_path / "link.ttf"
    link.symlink_to(font)
    monkeypatch.chdir(tmp_path)
    first = _quarvex.text_shape("a", ["cached.ttf"], 16).to_dict()
    for name in (str(font), str(link), "./cached.ttf"):
        again = _quarvex.text_shape("a", [name], 16).to_dict()
        assert again["font_sources"] == ["cached.ttf"]  # the very collection of the first call
        assert again["font_sha256"] == first["font_sha256"]


def test_a_rewritten_file_is_loaded_again_and_the_old_collection_stays_valid(tmp_path, dejavu, liga_kern):
    font = tmp_path / "changing.ttf"
    shutil.copyfile(liga_kern, font)
    old = _quarvex.text_shape("AV", [str(font)], 16)
    shutil.copyfile(dejavu, font)
    os.utime(font, ns=(10**18, 10**18))
    new_digest = [hashlib.sha256(pathlib.Path(dejavu).read_bytes()).hexdigest()]
    new = seen_once_changed(lambda: _quarvex.text_shape("AV", [str(font)], 16), new_digest,
                            key=lambda shaped: shaped.to_dict()["font_sha256"])
    assert new.to_dict()["font_sha256"] == new_digest
    old_dict = old.to_dict()
    assert old_dict["font_sha256"] == [hashlib.sha256(pathlib.Path(liga_kern).read_bytes()).hexdigest()]
    assert old.svg_path() and old.svg_path() != new.svg_path()
    font.unlink()
    assert old.to_dict() == old_dict  # the native record keeps the bytes


def widened_copy(source, target, glyph_name, extra):
    """The source's bytes with one advance width raised in place: the same length."""
    font = TTFont(source)
    gid = font.getGlyphID(glyph_name)
    assert gid < font["hhea"].numberOfHMetrics
    at = font.reader.tables["hmtx"].offset + 4 * gid
    data = bytearray(pathlib.Path(source).read_bytes())
    data[at:at + 2] = (int.from_bytes(data[at:at + 2], "big") + extra).to_bytes(2, "big")
    pathlib.Path(target).write_bytes(bytes(data))


@pytest.mark.parametrize("how", ["renamed_over", "written_in_place"])
def test_a_changed_file_of_the_same_length_and_time_is_read_again(tmp_path, dejavu, how):
    font = tmp_path / "same.ttf"
    shutil.copyfile(dejavu, font)
    os.utime(font, ns=(10**18, 10**18))
    before = _quarvex.text_shape("A", [str(font)], 2048).to_dict()["runs"][0]["glyphs"][0]["x_advance"]
    other = tmp_path / "other.ttf"
    widened_copy(dejavu, other, "A", 640)
    if how == "renamed_over":
        os.utime(other, ns=(10**18, 10**18))
        os.replace(other, font)
    else:
        font.write_bytes(other.read_bytes())
        os.utime(font, ns=(10**18, 10**18))
    assert font.stat().st_size == pathlib.Path(dejavu).stat().st_size
    assert seen_once_changed(lambda: a_advance(font), before + 640 * 64 // 2048) == before + 640 * 64 // 2048


def a_advance(path):
    return _quarvex.text_shape("A", [str(path)], 2048).to_dict()["runs"][0]["glyphs"][0]["x_advance"]


def change_in_child(font, other, before):
    """The change made, and the font shaped, by a forked child of a process
    whose cache already holds the font: the child must see the change, and
    must not take the parent's notice of it."""
    pid = os.fork()
    if pid == 0:
        try:
            os.replace(other, font)
            os._exit(0 if a_advance(font) == before + 640 * 64 // 2048 else 3)
        except BaseException:
            os._exit(4)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


@pytest.mark.parametrize("how", ["written_in_place", "renamed_over", "directory_replaced", "link_retargeted",
                                 "changed_in_a_forked_child"])
def test_a_font_shaped_often_is_read_again_once_changed(tmp_path, dejavu, how):
    """A font the cache has handed back many times, from a plain path or one
    through a link, is read again once changed, however it changed. (A
    forked child's first call sees it: a child starts its watch afresh.)"""
    folder = tmp_path / "fonts"
    folder.mkdir()
    shutil.copyfile(dejavu, folder / "f.ttf")
    os.utime(folder / "f.ttf", ns=(10**18, 10**18))
    font = folder / "f.ttf"
    if how == "link_retargeted":
        (tmp_path / "link").symlink_to(folder)
        font = tmp_path / "link" / "f.ttf"
    before = [a_advance(font) for _ in range(3)][-1]
    other = tmp_path / "other.ttf"
    widened_copy(dejavu, other, "A", 640)
    os.utime(other, ns=(10**18, 10**18))
    if how == "written_in_place":
        font.write_bytes(other.read_bytes())
        os.utime(font, ns=(10**18, 10**18))
    elif how == "renamed_over":
        os.replace(other, font)
    elif how == "directory_replaced":
        os.rename(folder, tmp_path / "old")
        folder.mkdir()
        os.replace(other, folder / "f.ttf")
    elif how == "link_retargeted":
        second = tmp_path / "second"
        second.mkdir()
        os.replace(other, second / "f.ttf")
        (tmp_path / "link").unlink()
        (tmp_path / "link").symlink_to(second)
    else:
        change_in_child(font, other, before)
    assert seen_once_changed(lambda: a_advance(font), before + 640 * 64 // 2048) == before + 640 * 64 // 2048


@pytest.mark.parametrize("order", [
    "AABBA",  # one chain again and again, then another, then the first
    "ABABAB",  # two chains in turn
    "LLALLA",  # a long chain (more paths than a thread keeps) beside a short one
    "CCDDC",  # the same files in two orders
])
def test_chains_named_in_turn_each_get_their_own_faces(liga_kern, dejavu, order):
    chains = {"A": [liga_kern], "B": [dejavu], "C": [liga_kern, dejavu], "D": [dejavu, liga_kern],
              "L": [liga_kern, dejavu] * 9}
    digest = {path: hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest() for path in (liga_kern, dejavu)}
    for name in order:
        shaped = _quarvex.text_shape("A", chains[name], 16).to_dict()
        assert shaped["font_sources"] == chains[name]
        assert shaped["font_sha256"] == [digest[path] for path in chains[name]]


def test_a_thread_shaping_one_font_often_sees_a_change_made_on_another(tmp_path, dejavu):
    """A thread that has shaped one font many times reads it again once
    another thread has changed the file, and again when it changes back."""
    import concurrent.futures

    font = tmp_path / "shared.ttf"
    shutil.copyfile(dejavu, font)
    os.utime(font, ns=(10**18, 10**18))
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as worker:
        before = [worker.submit(a_advance, font).result() for _ in range(4)][-1]
        other = tmp_path / "other.ttf"
        widened_copy(dejavu, other, "A", 640)
        os.utime(other, ns=(10**18, 10**18))
        os.replace(other, font)
        wider = before + 640 * 64 // 2048
        assert seen_once_changed(lambda: a_advance(font), wider) == wider
        assert seen_once_changed(lambda: worker.submit(a_advance, font).result(), wider) == wider
        shutil.copyfile(dejavu, font)
        assert seen_once_changed(lambda: worker.submit(a_advance, font).result(), before) == before


def test_a_font_in_a_folder_that_changes_all_the_time_is_read_again_once_changed(tmp_path, dejavu):
    """The watch reads a busy folder's events in batches: a font beside a
    file written over and over shapes as it is, and once replaced, as the
    new file."""
    import threading

    font = tmp_path / "busy.ttf"
    shutil.copyfile(dejavu, font)
    os.utime(font, ns=(10**18, 10**18))
    before = a_advance(font)
    stop = threading.Event()

    def churn():
        count = 0
        while not stop.is_set():
            (tmp_path / "busy.log").write_text(str(count))
            count += 1

    writer = threading.Thread(target=churn)
    writer.start()
    try:
        assert {a_advance(font) for _ in range(200)} == {before}
        other = tmp_path / "other.ttf"
        widened_copy(dejavu, other, "A", 640)
        os.utime(other, ns=(10**18, 10**18))
        os.replace(other, font)
        wider = before + 640 * 64 // 2048
        assert seen_once_changed(lambda: a_advance(font), wider) == wider
    finally:
        stop.set()
        writer.join()


def kernel_raises_a_readiness_flag():
    """Whether this kernel makes the deferred-completion io_uring ring whose
    shared flag tells the font watch, without a system call, that a change
    notice waits."""
    import ctypes
    import platform

    if platform.system() != "Linux" or platform.machine() != "x86_64":
        return False
    status = pathlib.Path("/proc/self/status").read_text().splitlines()
    if "0" not in [line.split(":", 1)[1].strip() for line in status if line.startswith("Seccomp:")]:
        return False  # the ring is not tried under a system call filter
    libc = ctypes.CDLL(None, use_errno=True)
    params = (ctypes.c_uint32 * 30)()
    params[2] = (1 << 12) | (1 << 13) | (1 << 9)  # single issuer, deferred task run, task-run flag
    ring = libc.syscall(425, 2, params)  # io_uring_setup
    if ring < 0:
        return False
    os.close(ring)
    return True


@pytest.mark.skipif(shutil.which("strace") is None, reason="strace is not installed")
def test_a_repeat_call_on_a_watched_font_touches_no_file(dejavu):
    """Once a chain has been shaped, shaping with it again touches no file
    (no stat, no open, no lock that waits). Whether a change notice waits on
    the kernel's queue, so that a change made before the call is never
    missed, is a flag the kernel raises in shared memory where it offers
    one: a call then makes no system call at all; elsewhere each call asks
    the kernel once. Of 500 calls on a font in a quiet folder, a handful at
    most make any other."""
    script = f"""
import os, _quarvex
chain = [{dejavu!r}]
for _ in range(50):
    _quarvex.text_shape("Hello", chain, 16)
os.write(1, b"FROM HERE\\n")
for _ in range(500):
    _quarvex.text_shape("Hello", chain, 16)
os.write(1, b"TO HERE\\n")
"""
    with tempfile.TemporaryDirectory() as folder:
        trace = pathlib.Path(folder) / "trace.txt"
        # Without -f: the calling thread's system calls only, not the watch's.
        done = subprocess.run(["strace", "-qq", "-o", str(trace), sys.executable, "-c", script],
                              capture_output=True, text=True, timeout=scaled_timeout(60))
        if done.returncode != 0 and "ptrace" in done.stderr:
            pytest.skip("tracing is not allowed here: " + done.stderr.strip())
        assert done.returncode == 0, done.stderr
        lines = trace.read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if "FROM HERE" in line)
    end = next(i for i, line in enumerate(lines) if "TO HERE" in line)
    calls = lines[start + 1:end]
    asks = [line for line in calls if line.startswith("ioctl(") and "FIONREAD" in line]
    others = [line for line in calls if line not in asks]
    most_asks = 25 if kernel_raises_a_readiness_flag() else 500
    assert len(asks) <= most_asks and len(others) <= 25, (len(asks), others[:10])


def test_a_file_named_twice_gives_two_faces(liga_kern, dejavu):
    shaped = _quarvex.text_shape("A", [liga_kern, liga_kern, dejavu], 16).to_dict()
    assert shaped["font_sources"] == [liga_kern, liga_kern, dejavu]
    digest = hashlib.sha256(pathlib.Path(liga_kern).read_bytes()).hexdigest()
    assert shaped["font_sha256"][:2] == [digest, digest]
    assert [m["units_per_em"] for m in shaped["font_metrics"]] == [1000, 1000, 2048]


def glyphs(shaped):
    return [(g["glyph_id"], g["x_advance"]) for run in shaped.to_dict()["runs"] for g in run["glyphs"]]


def test_features_switch_ligatures_and_kerning(liga_kern):
    ligature = glyphs(_quarvex.text_shape("fi", [liga_kern], 16))
    assert len(ligature) == 1
    assert len(glyphs(_quarvex.text_shape("fi", [liga_kern], 16, features={"liga": False}))) == 2
    kerned = glyphs(_quarvex.text_shape("AV", [liga_kern], 16))
    plain = glyphs(_quarvex.text_shape("AV", [liga_kern], 16, features={"kern": False}))
    # 500 units at 1000 per em is 32/64 em; the pair moves A's advance 100 units closer.
    assert [a for _, a in plain] == [32, 32]
    assert [a for _, a in kerned] == [26, 32]


def test_lookups_kept_per_face_follow_each_calls_settings(liga_kern):
    # The face keeps the lookups each script, language and feature settings
    # chose: calls that alternate settings on one chain still get their own.
    settings = [None, {"liga": False}, {"kern": False}, {"liga": False, "kern": False}, {"liga": True}]
    expected = {"fi": [1, 2, 1, 2, 1], "AV": [26, 26, 32, 32, 26]}
    for _ in range(3):
        for i, features in enumerate(settings):
            assert len(glyphs(_quarvex.text_shape("fi", [liga_kern], 16, features=features))) == expected["fi"][i]
            first_advance = glyphs(_quarvex.text_shape("AV", [liga_kern], 16, features=features))[0][1]
            assert first_advance == expected["AV"][i], features


@pytest.mark.parametrize("features, tag", [
    ({"kern ": True, "ab": True}, "ab"),     # 'ab' sorts first in byte order
    ({"liga": True, "kern": False, "k": True}, "k"),
    ({"ké": True, "\u00e9\u00e9": True}, "ké"),  # three bytes; two two-byte letters form a tag
])
def test_the_smallest_bad_feature_key_is_reported(features, tag, liga_kern):
    message, record = diagnosed(lambda: _quarvex.text_shape("fi", [liga_kern], 16, features=features))
    assert message == f'feature tag must be 4 bytes: "{tag}"'
    assert record == {"status": "diagnostic_block", "reason": "malformed_tag", "kind": "feature", "tag": tag}


@pytest.mark.parametrize("text", ["\u0e01", " \u0e01", "a \u0e01"])  # alone, after a space, after Latin
def test_a_malformed_language_tag_is_reported_before_a_refused_script(text, liga_kern):
    _, record = diagnosed(lambda: _quarvex.text_shape(text, [liga_kern], 16, language="en"))
    assert record == {"status": "diagnostic_block", "reason": "malformed_tag", "kind": "language tag"}
    _, record = diagnosed(lambda: _quarvex.text_shape(text, [liga_kern], 16))
    assert record == {"status": "diagnostic_block", "reason": "unsupported_script", "script": "Thai"}


def test_a_font_error_comes_before_a_bad_feature_tag(tmp_path):
    _, record = diagnosed(lambda: _quarvex.text_shape("x", [str(tmp_path / "no.ttf")], 16, features={"ab": True}))
    assert record["reason"] == "font_not_found"


@pytest.mark.parametrize("kwargs, message, record", [
    ({"script": "latin"}, "malformed OpenType script tag", {"reason": "malformed_tag", "kind": "script tag"}),
    ({"language": "en"}, "malformed OpenType language tag", {"reason": "malformed_tag", "kind": "language tag"}),
    ({"size": 0}, "text size must be finite and positive", {"reason": "invalid_size"}),
    ({"size": float("nan")}, "text size must be finite and positive", {"reason": "invalid_size"}),
    ({"script": "thai"}, None, {"reason": "unsupported_script", "script": "thai"}),
])
def test_shaping_errors_carry_their_record(kwargs, message, record, liga_kern):
    args = {"size": 16, **kwargs}
    got_message, got = diagnosed(lambda: _quarvex.text_shape("fi", [liga_kern], **args))
    if message:
        assert got_message == message
    assert got == {"status": "diagnostic_block", **record}


def test_a_character_no_face_maps_is_glyph_0_with_a_warning(tmp_path):
    only_x = build_font(tmp_path / "only_x.ttf", {"x": box(0, 0, 100, 100)}, {ord("x"): "x"})
    d = _quarvex.text_shape("xAxA", [only_x, only_x], 16).to_dict()
    assert [(g["glyph_id"], g["cluster"]) for run in d["runs"] for g in run["glyphs"]] == [(1, 0), (0, 1), (1, 2),
                                                                                            (0, 3)]
    assert d["warnings"] == [{"status": "warning", "reason": "missing_glyph", "codepoint": "U+0041",
                              "font_chain": [only_x, only_x]}]


CURSIVE = """
languagesystem DFLT dflt;
languagesystem latn dflt;
feature curs { pos cursive A <anchor 0 0> <anchor 500 0>; } curs;
"""


def test_an_unsupported_lookup_names_table_type_and_script(tmp_path):
    cursive = build_font(tmp_path / "cursive.ttf", {"A": box(0, 0, 500, 500)}, {ord("A"): "A"}, fea=CURSIVE)
    # Its one lookup made type 10, which OpenType does not define.
    data = bytearray(pathlib.Path(cursive).read_bytes())
    gpos = TTFont(cursive).reader.tables["GPOS"].offset
    lookup_list = gpos + int.from_bytes(data[gpos + 8:gpos + 10], "big")
    lookup = lookup_list + int.from_bytes(data[lookup_list + 2:lookup_list + 4], "big")
    assert int.from_bytes(data[lookup:lookup + 2], "big") == 3
    data[lookup:lookup + 2] = (10).to_bytes(2, "big")
    pathlib.Path(cursive).write_bytes(bytes(data))
    message, record = diagnosed(lambda: _quarvex.text_shape("AA", [cursive], 16))
    assert message == "unsupported GPOS lookup type 10 for script latn"
    assert record == {"status": "diagnostic_block", "reason": "unsupported_lookup", "table": "GPOS",
                      "lookup_type": 10, "script": "latn"}


def test_a_malformed_lookup_stage_is_a_font_fault_without_kind(tmp_path, liga_kern):
    font = TTFont(liga_kern)
    # The 'liga' feature names a lookup the list does not have.
    font["GSUB"].table.FeatureList.FeatureRecord[0].Feature.LookupListIndex = [7]
    font.save(tmp_path / "bad_lookup_index.ttf")
    message, record = diagnosed(lambda: _quarvex.text_shape("fi", [str(tmp_path / "bad_lookup_index.ttf")], 16))
    assert message == "malformed OpenType LookupList"
    assert record == {"status": "diagnostic_block", "reason": "malformed_font"}
