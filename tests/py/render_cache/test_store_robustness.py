"""The content store against other processes, killed writers and files
that are not what the store expects: no key for an entry that is not there,
no call that hangs, nothing left behind that keeps the store over its bound."""

import os
import shutil
import signal
import subprocess
import sys
import time
import warnings

import pytest

import _quarvex
from helpers import child_env, footprint, run_released_together
from timeouts import scaled_timeout

ROOMY = 1 << 30
MIB = 1 << 20


def staging_folders(root):
    return [os.path.join(dirpath, name) for dirpath, names, _ in os.walk(root) for name in names if ".tmp-" in name]


def entry_dir_exists(root, key):
    return (root / key[:2] / key).exists()


# Puts distinct blobs of one size until the time is up and at least the
# given number of puts were made (a loaded machine may be slow to write the
# large ones); every key a put returns is read back at once. Prints: stored,
# lost, refused.
WRITER = """
import sys, time, _quarvex
root, tag, size, bound, seconds, least = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6])
print("ready", flush=True)
sys.stdin.readline()
stored = lost = refused = 0
end = time.monotonic() + seconds
i = 0
while time.monotonic() < end or i < least:
    head = f"{tag}-{i}-".encode()
    i += 1
    blob = head + bytes(size - len(head))
    try:
        key = _quarvex.dizuvizuz_store_put_leaf(root, blob, tag, bound)
    except RuntimeError:
        refused += 1
        continue
    if _quarvex.dizuvizuz_store_get(root, key, bound) == blob:
        stored += 1
    else:
        lost += 1
        print("lost", key, file=sys.stderr, flush=True)
print(stored, lost, refused, flush=True)
"""


def test_a_returned_key_is_readable_while_another_process_evicts(tmp_path):
    # One process publishes large blobs; the other's small puts need
    # eviction nearly every time, while the large staging folders are being
    # written. The bound holds two large entries and some small ones, so
    # neither writer ever has to evict the other's newest entry.
    large, small = 24 * MIB, 64 * 1024
    bound = 2 * large + 24 * small
    writers = [("large", large, 3), ("small", small, 30)]
    results = run_released_together(
        [[WRITER, str(tmp_path), tag, str(size), str(bound), "4", str(least)] for tag, size, least in writers],
        timeout=scaled_timeout(120))
    counts = {}
    for (tag, _, _), (code, out, err) in zip(writers, results):
        assert code == 0, err
        stored, lost, refused = map(int, out.split())
        counts[tag] = (stored, lost, refused)
        assert lost == 0, f"{tag}: {lost} returned keys were not readable\n{err}"
    assert counts["large"][0] >= 2 and counts["small"][0] >= 20, counts
    assert _quarvex.dizuvizuz_store_verify(tmp_path, bound)["quarantined"] == 0


# Reads whatever entries it finds until the time is up. Prints: hits,
# misses, and the text of every exception, counted.
RACING_READER = """
import os, sys, time, _quarvex
root, seconds = sys.argv[1], float(sys.argv[2])
print("ready", flush=True)
sys.stdin.readline()
hits = misses = 0
errors = {}
end = time.monotonic() + seconds
while time.monotonic() < end:
    keys = []
    for fan_out in os.listdir(root):
        try:
            keys += [name for name in os.listdir(os.path.join(root, fan_out)) if len(name) == 64]
        except OSError:
            pass  # a fan-out folder eviction emptied and removed
    for key in keys:
        try:
            blob = _quarvex.dizuvizuz_store_get(root, key, 1 << 40)
        except Exception as e:
            errors[str(e)] = errors.get(str(e), 0) + 1
            continue
        if blob is None:
            misses += 1
        else:
            hits += 1
print(hits, misses, repr(errors), flush=True)
"""

# Puts fresh entries under a bound that holds a few, so that nearly every
# put evicts, or collects the store down to half the bound. A bound that
# cannot be met while the other processes hold folders is a refusal, not an
# error. Prints: calls, refusals, and the text of every error, counted.
RACING_EVICTOR = """
import sys, time, _quarvex
root, mode, seconds, size, bound = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
REFUSALS = ("DIZUVIZUZ on-disk footprint of ", "DIZUVIZUZ store overhead plus entry requires ",
            "DIZUVIZUZ complete on-disk footprint exceeds max_bytes")
print("ready", flush=True)
sys.stdin.readline()
calls = refusals = 0
errors = {}
end = time.monotonic() + seconds
while time.monotonic() < end:
    calls += 1
    try:
        if mode == "put":
            _quarvex.dizuvizuz_store_put_leaf(root, f"{calls}-".encode() + bytes(size), "racing", bound)
        else:
            _quarvex.dizuvizuz_store_gc(root, bound // 2)
            time.sleep(0.005)
    except Exception as e:
        if str(e).startswith(REFUSALS):
            refusals += 1
        else:
            errors[str(e)] = errors.get(str(e), 0) + 1
print(calls, refusals, repr(errors), flush=True)
"""


def test_reads_racing_eviction_miss_and_eviction_tolerates_their_rewrites(tmp_path):
    # Readers rewrite the metadata of the entries they read while evictions
    # remove those entries: a read that loses the race is a miss, and an
    # eviction is not upset by a rewrite landing in a folder it removes.
    size = 64 * 1024
    bound = 8 * size + 64 * 1024
    commands = [[RACING_READER, str(tmp_path), "4"]] * 2 + [
        [RACING_EVICTOR, str(tmp_path), "put", "4", str(size), str(bound)],
        [RACING_EVICTOR, str(tmp_path), "gc", "4", str(size), str(bound)]]
    results = run_released_together(commands, timeout=scaled_timeout(120))
    for code, _, err in results:
        assert code == 0, err
    for out, _ in [r[1:] for r in results[:2]]:
        hits, misses, errors = out.split(maxsplit=2)
        assert errors.strip() == "{}"
        assert int(hits) > 0 and int(misses) > 0, (hits, misses)
    # Both evictors keep working: puts nearly always get their room; gc
    # towards half the bound often cannot get there while the putter refills
    # the store and readers hold folders, which is a refusal, but it must
    # succeed now and then.
    for (out, _), least in zip([r[1:] for r in results[2:]], (10, 1)):
        calls, refusals, errors = out.split(maxsplit=2)
        assert errors.strip() == "{}"
        assert int(calls) - int(refusals) >= least, (calls, refusals)
    # Entries that were evicted while being read were valid: none was taken
    # for a broken one.
    assert os.listdir(tmp_path / "quarantine") == []
    assert staging_folders(tmp_path) == []


KILLED_WRITER = """
import sys, _quarvex
root, size = sys.argv[1], int(sys.argv[2])
blob = bytes(size)
print("ready", flush=True)
sys.stdin.readline()
_quarvex.dizuvizuz_store_put_leaf(root, blob, "killed", 1 << 40)
"""


def kill_mid_put(root, size):
    """Starts a put of a large blob and kills its process once its staging
    folder exists; True when the kill came before the entry was published."""
    fan_out = root / _quarvex.dizuvizuz_leaf_key(bytes(size))[:2]
    proc = subprocess.Popen([sys.executable, "-c", KILLED_WRITER, str(root), str(size)], env=child_env(), text=True,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert proc.stdout.readline().strip() == "ready"
        proc.stdin.write("go\n")
        proc.stdin.flush()
        deadline = time.monotonic() + scaled_timeout(60)
        while proc.poll() is None and time.monotonic() < deadline:
            if fan_out.is_dir() and any(".tmp-" in name for name in os.listdir(fan_out)):
                proc.send_signal(signal.SIGKILL)
                break
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
    return proc.returncode == -signal.SIGKILL and bool(staging_folders(root))


def test_collection_reclaims_what_a_killed_writer_left_and_keeps_the_entries(tmp_path):
    blobs = [f"kept-{i}".encode() for i in range(3)]
    keys = [_quarvex.dizuvizuz_store_put_leaf(tmp_path, blob, "kept", ROOMY) for blob in blobs]
    target = footprint(tmp_path)
    # The writer may, rarely, publish before the kill lands; then try again.
    size = 64 * MIB
    for _ in range(3):
        if kill_mid_put(tmp_path, size):
            break
        big = _quarvex.dizuvizuz_leaf_key(bytes(size))
        shutil.rmtree(tmp_path / big[:2] / big, ignore_errors=True)
    else:
        pytest.fail("the writer was never caught mid-put")
    assert footprint(tmp_path) > target

    freed = _quarvex.dizuvizuz_store_gc(tmp_path, target)
    assert footprint(tmp_path) <= target
    assert freed > 0
    assert staging_folders(tmp_path) == []
    # The leftovers were the only obstacle: every entry is still there.
    assert [_quarvex.dizuvizuz_store_get(tmp_path, k, ROOMY) for k in keys] == blobs


def test_collection_that_cannot_reach_its_target_says_so(tmp_path):
    key = _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"entry", "x", ROOMY)
    (tmp_path / "notes.bin").write_bytes(bytes(50000))  # the caller's, never removed
    target = footprint(tmp_path) - 40000
    with pytest.warns(RuntimeWarning, match=f"still exceeds the target of {target} bytes after freeing "):
        freed = _quarvex.dizuvizuz_store_gc(tmp_path, target)
    assert freed > 0
    assert not entry_dir_exists(tmp_path, key)
    # Asked again, nothing is left to free: it returns 0 and says so again.
    with pytest.warns(RuntimeWarning, match="after freeing 0 bytes"):
        assert _quarvex.dizuvizuz_store_gc(tmp_path, target) == 0


# Puts blobs of 30 kB until a file named "stop" appears in the store,
# saying so after the first ten.
PUT_UNTIL_STOPPED = """
import os, sys, _quarvex
root, i = sys.argv[1], 0
while not os.path.exists(os.path.join(root, "stop")):
    _quarvex.dizuvizuz_store_put_leaf(root, os.urandom(30000), "x%d" % i, 1 << 30)
    i += 1
    if i == 10:
        print("writing", flush=True)
"""


def test_collection_beside_a_writer_never_fails_for_its_target(tmp_path):
    # The writer's staging folders and new entries come and go between a
    # collection's removals: some collections end above their target, which
    # is an outcome they warn of, never an error.
    writer = subprocess.Popen([sys.executable, "-c", PUT_UNTIL_STOPPED, str(tmp_path)], env=child_env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert writer.stdout.readline() == "writing\n"
        for _ in range(1000):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)
                assert _quarvex.dizuvizuz_store_gc(tmp_path, 300_000) >= 0
    finally:
        (tmp_path / "stop").write_bytes(b"")
        _, err = writer.communicate(timeout=scaled_timeout(60))
    assert writer.returncode == 0, err[-2000:]


def test_many_puts_under_a_small_bound_never_run_out_of_room(tmp_path):
    # Nearly every blob lands in a fan-out folder of its own; evicting its
    # entry has to take the emptied folder along, or the folders' own sizes
    # fill the bound and every later put is refused.
    bound = 60000
    for i in range(80):
        blob = f"blob-{i}".encode()
        key = _quarvex.dizuvizuz_store_put_leaf(tmp_path, blob, "x", bound)
        assert _quarvex.dizuvizuz_store_get(tmp_path, key, bound) == blob
        assert footprint(tmp_path) <= bound
    assert all(any(p.iterdir()) for p in tmp_path.iterdir() if p.name != "quarantine")


# Runs one store call in a process of its own, so that a call that blocks
# can be stopped; prints the result or the RuntimeError's text.
ONE_CALL = """
import sys, _quarvex
name, args = sys.argv[1], eval(sys.argv[2])
try:
    print(repr(getattr(_quarvex, name)(*args)))
except RuntimeError as e:
    print("RuntimeError:", e)
"""


def call_within(seconds, name, *args):
    try:
        done = subprocess.run([sys.executable, "-c", ONE_CALL, name, repr(args)], env=child_env(), text=True,
                              capture_output=True, timeout=seconds)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{name} did not return within {seconds} s")
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_a_fifo_as_access_log_is_an_error_naming_it(tmp_path):
    for blob in (b"one", b"two"):
        _quarvex.dizuvizuz_store_put_leaf(tmp_path, blob, "x", ROOMY)
    os.mkfifo(tmp_path / "access.log")
    bound = footprint(tmp_path)  # the next put has to evict, and so read the log
    expected = f"RuntimeError: DIZUVIZUZ {tmp_path / 'access.log'} is not a regular file"
    assert call_within(5, "dizuvizuz_store_put_leaf", str(tmp_path), b"three", "x", bound) == expected
    assert call_within(5, "dizuvizuz_store_gc", str(tmp_path), 0) == expected


@pytest.mark.parametrize("member", ["blob", "meta.json"])
def test_a_fifo_in_an_entry_quarantines_it(tmp_path, member):
    key = _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"payload", "x", ROOMY)
    other = _quarvex.dizuvizuz_store_put_leaf(tmp_path, b"other", "x", ROOMY)
    for k in (key, other):
        (tmp_path / k[:2] / k / member).unlink()
        os.mkfifo(tmp_path / k[:2] / k / member)
    assert call_within(5, "dizuvizuz_store_get", str(tmp_path), key, ROOMY) == "None"
    bytes_checked = 5 if member == "meta.json" else 0
    assert call_within(5, "dizuvizuz_store_verify", str(tmp_path), ROOMY) == \
        repr({"valid": 0, "quarantined": 1, "bytes_checked": bytes_checked})
    assert not entry_dir_exists(tmp_path, key) and not entry_dir_exists(tmp_path, other)
    assert len(os.listdir(tmp_path / "quarantine")) == 2


def test_a_blob_changed_on_disk_is_never_handed_out(tmp_path):
    pixels = bytes(range(16))  # a 2x2 RGBA8 image
    key = _quarvex.dizuvizuz_store_put_leaf(tmp_path, pixels, "image", ROOMY)
    (tmp_path / key[:2] / key / "blob").write_bytes(bytes(16))
    assert _quarvex.dizuvizuz_store_get(tmp_path, key, ROOMY) is None
    [moved] = os.listdir(tmp_path / "quarantine")
    assert moved.startswith(key + "-")
