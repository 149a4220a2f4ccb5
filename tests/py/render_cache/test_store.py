"""The content store through the Python functions: put, get, verify,
collection, and two processes publishing one key at once."""

import os
import re
from pathlib import Path

import pytest

import _quarvex
from helpers import footprint, run_released_together
from timeouts import scaled_timeout

ROOMY = 1 << 30


def entry_dir(root, key):
    return Path(root) / key[:2] / key


def test_put_then_get_returns_the_blob_and_a_second_put_keeps_one_entry(tmp_path):
    root = tmp_path / "cache"
    key = _quarvex.dizuvizuz_store_put_leaf(str(root), b"pixels", "frame", ROOMY)
    assert key == _quarvex.dizuvizuz_leaf_key(b"pixels")
    assert _quarvex.dizuvizuz_store_get(root, key, ROOMY) == b"pixels"
    assert _quarvex.dizuvizuz_store_put_leaf(root, bytearray(b"pixels"), "again", ROOMY) == key
    assert sorted(p.name for p in (root / key[:2]).iterdir()) == [key]
    assert sorted(p.name for p in entry_dir(root, key).iterdir()) == ["blob", "meta.json"]


def test_get_on_a_missing_root_creates_it_and_finds_nothing(tmp_path):
    root = tmp_path / "a" / "b"
    assert _quarvex.dizuvizuz_store_get(root, "0" * 64, 0) is None
    assert (root / "quarantine").is_dir()


@pytest.mark.parametrize("key, message", [
    ("0" * 63, "DIZUVIZUZ key must contain exactly 64 hexadecimal characters"),
    ("g" + "0" * 63, "DIZUVIZUZ key contains non-hexadecimal characters"),
])
def test_get_with_a_malformed_key_creates_nothing(tmp_path, key, message):
    with pytest.raises(ValueError) as err:
        _quarvex.dizuvizuz_store_get(tmp_path / "cache", key, ROOMY)
    assert str(err.value) == message
    assert not (tmp_path / "cache").exists()


def test_get_accepts_upper_case_keys(tmp_path):
    key = _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"x", "x", ROOMY)
    assert _quarvex.dizuvizuz_store_get(tmp_path, key.upper(), ROOMY) == b"x"


def test_a_zero_bound_is_taken_as_one_byte(tmp_path):
    with pytest.raises(RuntimeError) as err:
        _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"x", "x", 0)
    assert re.fullmatch(r"DIZUVIZUZ entry requires \d+ bytes, exceeding max_bytes=1", str(err.value))


@pytest.mark.parametrize("value, error", [(-1, OverflowError), (2**64, OverflowError), (1.0, TypeError),
                                          ("1", TypeError), (True, TypeError)])
def test_bounds_must_be_unsigned_64_bit_ints(tmp_path, value, error):
    with pytest.raises(error, match="max_bytes"):
        _quarvex.dizuvizuz_store_gc(tmp_path, value)


def test_roots_are_text_or_path_like(tmp_path):
    assert _quarvex.dizuvizuz_store_gc(tmp_path, 2**64 - 1) == 0
    for bad in (5, b"/tmp", None):
        with pytest.raises(TypeError, match="root"):
            _quarvex.dizuvizuz_store_verify(bad, 0)


def test_verify_of_an_empty_store_counts_nothing(tmp_path):
    report = _quarvex.dizuvizuz_store_verify(tmp_path, 0)
    assert list(report.items()) == [("valid", 0), ("quarantined", 0), ("bytes_checked", 0)]


def test_verify_quarantines_a_changed_blob_and_leaves_staging_folders(tmp_path):
    good = _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"good", "g", ROOMY)
    bad = _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"bad!", "b", ROOMY)
    (entry_dir(tmp_path, bad) / "blob").write_bytes(b"bad?")
    staging = tmp_path / bad[:2] / (bad + ".tmp-1700000000000")
    staging.mkdir()
    (staging / "blob").write_bytes(b"half")

    report = _quarvex.dizuvizuz_store_verify(tmp_path, ROOMY)
    assert report == {"valid": 1, "quarantined": 1, "bytes_checked": 8}
    assert not entry_dir(tmp_path, bad).exists()
    assert entry_dir(tmp_path, good).is_dir()
    assert staging.is_dir()
    [moved] = list((tmp_path / "quarantine").iterdir())
    assert re.fullmatch(bad + r"-\d+", moved.name)
    assert (moved / "blob").read_bytes() == b"bad?"
    assert _quarvex.dizuvizuz_store_get(tmp_path, bad, ROOMY) is None


def test_collection_at_or_above_the_footprint_removes_nothing(tmp_path):
    key = _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"kept", "k", ROOMY)
    size = footprint(tmp_path)
    assert _quarvex.dizuvizuz_store_gc(tmp_path, size) == 0
    assert _quarvex.dizuvizuz_store_gc(tmp_path, size + 1) == 0
    assert entry_dir(tmp_path, key).is_dir()


def test_collection_to_zero_removes_what_the_store_made_and_nothing_else(tmp_path):
    keys = [_quarvex.dizuvizuz_store_put_leaf(tmp_path, blob, "x", ROOMY) for blob in (b"one", b"two", b"three")]
    (entry_dir(tmp_path, keys[2]) / "blob").write_bytes(b"thre3")
    assert _quarvex.dizuvizuz_store_get(tmp_path, keys[2], ROOMY) is None  # quarantined
    [quarantined] = list((tmp_path / "quarantine").iterdir())
    unreadable = _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"no metadata", "x", ROOMY)
    (entry_dir(tmp_path, unreadable) / "meta.json").unlink()

    # What the caller keeps beside the store.
    (tmp_path / "notes.txt").write_text("mine")
    (tmp_path / keys[0][:2] / "my-folder").mkdir()
    (tmp_path / "zz" / keys[0]).mkdir(parents=True)
    (tmp_path / "quarantine" / "keep").mkdir()
    outside = tmp_path.parent / (tmp_path.name + "-outside")
    lookalike = outside / ("ff" + "0" * 62)  # an entry's name, reached through a link
    lookalike.mkdir(parents=True)
    (lookalike / "blob").write_bytes(b"mine")
    os.symlink(outside, tmp_path / "ff")

    # Fan-out folders left empty go with the entries.
    removed = {entry_dir(tmp_path, k) for k in keys[:2]}
    emptied = {d for d in (entry_dir(tmp_path, k).parent for k in keys) if set(d.iterdir()) <= removed}
    expected = sum(footprint(p) for p in (*removed, quarantined)) + sum(os.lstat(d).st_size for d in emptied)
    # Zero is out of reach (the root, the quarantine folder and what the
    # caller keeps remain): the call returns what it freed and warns that
    # the target was missed.
    with pytest.warns(RuntimeWarning) as warned:
        freed = _quarvex.dizuvizuz_store_gc(tmp_path, 0)
    assert freed == expected
    assert [str(w.message) for w in warned] == [
        f"DIZUVIZUZ on-disk footprint of {footprint(tmp_path)} bytes still exceeds the target "
        f"of 0 bytes after freeing {expected} bytes"]
    assert not any(d.exists() for d in emptied)
    assert not entry_dir(tmp_path, keys[0]).exists() and not entry_dir(tmp_path, keys[1]).exists()
    assert not quarantined.exists()
    assert entry_dir(tmp_path, unreadable).is_dir()
    assert (tmp_path / "notes.txt").read_text() == "mine"
    assert (tmp_path / keys[0][:2] / "my-folder").is_dir()
    assert (tmp_path / "zz" / keys[0]).is_dir()
    assert (tmp_path / "quarantine" / "keep").is_dir()
    assert (lookalike / "blob").read_bytes() == b"mine"


def test_a_put_that_cannot_fit_leaves_the_other_entries(tmp_path):
    keys = [_quarvex.dizuvizuz_store_put_leaf(tmp_path, blob, "x", ROOMY) for blob in (b"one", b"two")]
    entries = sum(footprint(entry_dir(tmp_path, k)) for k in keys)
    overhead = footprint(tmp_path) - entries
    with pytest.raises(RuntimeError, match="DIZUVIZUZ store overhead plus entry requires"):
        _quarvex.dizuvizuz_store_put_leaf(tmp_path, bytes(3000), "big", overhead + 3000)
    assert all(entry_dir(tmp_path, k).is_dir() for k in keys)


PUBLISHER = """
import sys, _quarvex
root, blob = sys.argv[1], sys.argv[2].encode()
print("ready", flush=True)
sys.stdin.readline()
print(_quarvex.dizuvizuz_store_put_leaf(root, blob, "race", 1 << 30), flush=True)
"""


def test_processes_publishing_one_key_at_once_leave_one_valid_entry(tmp_path):
    for round_ in range(4):
        blob = f"contended-{round_}"
        results = run_released_together([[PUBLISHER, str(tmp_path), blob]] * 4, timeout=scaled_timeout(60))
        key = _quarvex.dizuvizuz_leaf_key(blob.encode())
        for code, out, err in results:
            assert code == 0, err
            assert out.strip() == key
        assert [p.name for p in (tmp_path / key[:2]).iterdir() if p.name.startswith(key)] == [key]
        assert _quarvex.dizuvizuz_store_get(tmp_path, key, ROOMY) == blob.encode()
    report = _quarvex.dizuvizuz_store_verify(tmp_path, ROOMY)
    assert report["valid"] == 4 and report["quarantined"] == 0


@pytest.mark.parametrize("name, error, text", [
    ("a\0b", ValueError, "argument 'root' contains an embedded null character"),
    ("lone\ud800", UnicodeEncodeError, "argument 'root'"),
])
def test_roots_no_folder_name_can_hold_are_refused(tmp_path, name, error, text):
    for root in (str(tmp_path / name), tmp_path / name):
        with pytest.raises(error) as err:
            _quarvex.dizuvizuz_store_get(root, "0" * 64, ROOMY)
        assert text in str(err.value)
    assert list(tmp_path.iterdir()) == [], "no store is opened under a shortened name"
