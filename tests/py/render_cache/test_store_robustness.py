"""The content store against other processes, killed writers and files
that are not what the store expects: no key for an entry that is not there,
no call that hangs, nothing left behind that keeps the store over its bound."""

import os
import signal
import subprocess
import sys
import time

import pytest

import _quarvex
from conftest import ROOT

ROOMY = 1 << 30
MIB = 1 << 20


def child_env():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT / "build" / "python"), str(ROOT / "python")])
    return env


def footprint(path):
    """Sizes lstat reports for the path and everything below it, links not followed."""
    st = os.lstat(path)
    total = st.st_size
    if os.path.isdir(path) and not os.path.islink(path):
        for name in os.listdir(path):
            total += footprint(os.path.join(path, name))
    return total


def staging_folders(root):
    return [os.path.join(dirpath, name) for dirpath, names, _ in os.walk(root) for name in names if ".tmp-" in name]


# Puts distinct blobs of one size until the time is up; every key a put
# returns is read back at once. Prints: stored, lost, refused.
WRITER = """
import sys, time, _quarvex
root, tag, size, bound, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
print("ready", flush=True)
sys.stdin.readline()
stored = lost = refused = 0
end = time.monotonic() + seconds
i = 0
while time.monotonic() < end:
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
    writers = [("large", large), ("small", small)]
    procs = [subprocess.Popen([sys.executable, "-c", WRITER, str(tmp_path), tag, str(size), str(bound), "4"],
                              env=child_env(), text=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
             for tag, size in writers]
    try:
        for p in procs:
            assert p.stdout.readline().strip() == "ready"
        for p in procs:
            p.stdin.write("go\n")
            p.stdin.flush()
        outputs = [p.communicate(timeout=120) for p in procs]
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
    counts = {}
    for (tag, _), p, (out, err) in zip(writers, procs, outputs):
        assert p.returncode == 0, err
        stored, lost, refused = map(int, out.split())
        counts[tag] = (stored, lost, refused)
        assert lost == 0, f"{tag}: {lost} returned keys were not readable\n{err}"
    assert counts["large"][0] >= 2 and counts["small"][0] >= 20, counts
    assert _quarvex.dizuvizuz_store_verify(tmp_path, bound)["quarantined"] == 0
