"""The frame memory tests' measure (helpers.resident_growth_mb): it reads
the memory frames keep, anonymous or shared, and not the resident pages of
mapped files, which the kernel reclaims and the frames fault back in
whatever they keep."""
import pytest

from helpers import resident_growth_mb

KEPT_KIB = 256
SETUP = f"""
    import mmap, os, tempfile
    kept = []
    # A sparse file larger than every frame together maps in: reading a page
    # of it makes that page resident in the process.
    with tempfile.TemporaryFile() as file:
        file.truncate(64 << 20)
        mapped = mmap.mmap(file.fileno(), 64 << 20, prot=mmap.PROT_READ)
    offset = 0
    def next_chunk():
        global offset
        start, offset = offset, offset + {KEPT_KIB} * 1024
        return start
    """

FRAMES = {
    "maps in file pages": f"start = next_chunk(); sum(mapped[start:start + {KEPT_KIB} * 1024:4096])",
    "keeps anonymous memory": f"kept.append(b'\\x01' * {KEPT_KIB} * 1024)",
    "keeps shared memory": (f"shared = mmap.mmap(-1, {KEPT_KIB} * 1024)\n"
                            f"shared.write(b'\\x01' * {KEPT_KIB} * 1024)\nkept.append(shared)"),
    "frees what it made": f"made = b'\\x01' * (32 * {KEPT_KIB} * 1024); del made",
}


@pytest.mark.parametrize("frame, kept_per_frame_kib", [
    (FRAMES["maps in file pages"], 0),
    (FRAMES["keeps anonymous memory"], KEPT_KIB),
    (FRAMES["keeps shared memory"], KEPT_KIB),
    (FRAMES["frees what it made"], 0),
], ids=list(FRAMES))
def test_growth_counts_what_frames_keep(frame, kept_per_frame_kib):
    count = 100
    grown = resident_growth_mb(SETUP, frame, warm_up=10, count=count)
    expected = count * kept_per_frame_kib / 1024  # 25 MB for what a frame keeps
    assert abs(grown - expected) < 2.0, f"{grown:.2f} MB read, {expected:.2f} MB kept"
