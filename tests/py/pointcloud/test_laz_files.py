"""Whole LAZ files (written by laspy with lazrs) read through the one LAS
reader: point for point what laspy reads back, with fixed and variable
chunks, and the refusals of what the reader does not decode."""

import io
import struct

import laspy
import numpy as np
import pytest

import _quarvex as q

lazrs = pytest.importorskip("lazrs")


def survey_las(n, point_format, seed=5):
    header = laspy.LasHeader(point_format=point_format, version="1.4")
    header.scales = np.array([0.01, 0.01, 0.01])
    header.offsets = np.array([1000.0, 0.0, 0.0])
    las = laspy.LasData(header)
    rng = np.random.default_rng(seed)
    i = np.arange(n, dtype=np.float64)
    las.x, las.y, las.z = 1000.0 + 0.3 * i, 2 * i + rng.integers(0, 50, n), rng.normal(0, 3, n)
    las.intensity = rng.integers(0, 65535, n).astype(np.uint16)
    las.classification = rng.integers(0, 255, n).astype(np.uint8)
    las.return_number = np.ones(n, dtype=np.uint8)
    las.number_of_returns = np.ones(n, dtype=np.uint8)
    if "red" in las.point_format.dimension_names:
        las.red = rng.integers(0, 65535, n).astype(np.uint16)
        las.green = rng.integers(0, 65535, n).astype(np.uint16)
        las.blue = rng.integers(0, 65535, n).astype(np.uint16)
    return las


def write_laz(path, las, chunk_counts=None):
    """laspy writes the file; with `chunk_counts` its points are compressed
    again by lazrs in chunks of those counts, listed in the chunk table."""
    las.write(str(path), laz_backend=laspy.LazBackend.Lazrs)
    if chunk_counts is not None:
        data = path.read_bytes()
        point_data_at = struct.unpack_from("<I", data, 96)[0]
        laz_vlr = lazrs.LazVlr.new_for_compression(las.point_format.id, 0, use_variable_size_chunks=True)
        payload = laz_vlr.record_data()
        vlr_at = data.index(b"laszip encoded") - 2
        old_length = struct.unpack_from("<H", data, vlr_at + 20)[0]
        assert old_length == len(payload)
        head = bytearray(data[:point_data_at])
        head[vlr_at + 54: vlr_at + 54 + len(payload)] = payload
        records = las.points.array.tobytes()
        size = las.point_format.size
        chunks, at = [], 0
        for count in chunk_counts:
            chunks.append(records[at * size:(at + count) * size])
            at += count
        out = io.BytesIO()
        out.write(bytes(head))
        compressor = lazrs.LasZipCompressor(out, laz_vlr)
        compressor.compress_chunks(chunks)
        compressor.done()
        path.write_bytes(out.getvalue())
    return laspy.read(str(path))


@pytest.mark.parametrize("point_format", [6, 7, 8])
@pytest.mark.parametrize(
    "n, chunk_counts",
    [(1, None), (2, None), (120_000, None), (1010, [1000, 7, 3]), (2, [1, 1])],
    ids=["1", "2", "120000-fixed", "1010-variable", "2-variable"],
)
def test_laz_files_read_as_laspy_reads_them(tmp_path, point_format, n, chunk_counts):
    path = tmp_path / "f.laz"
    expected = write_laz(path, survey_las(n, point_format), chunk_counts)
    got = q.read_laz_point_attributes(str(path), sample_count=n)
    assert got["point_count"] == n
    coords = np.array(got["coords"]).reshape(-1, 3)
    np.testing.assert_array_equal(coords[:, 0], expected.x)
    np.testing.assert_array_equal(coords[:, 1], expected.y)
    np.testing.assert_array_equal(coords[:, 2], expected.z)
    assert got["intensities"] == list(expected.intensity)
    assert got["classifications"] == list(expected.classification)
    assert got["has_rgb"] is (point_format != 6)


def test_points_info_of_a_laz_file(tmp_path):
    path = tmp_path / "f.laz"
    expected = write_laz(path, survey_las(2, 6))
    count, coords, rgb = q.read_laz_points_info(str(path))
    assert (count, rgb) == (2, False)
    assert coords == [v for k in range(2) for v in (expected.x[k], expected.y[k], expected.z[k])]


@pytest.mark.parametrize("item, name", [(6, "POINT10"), (7, "GPSTIME11")])
def test_a_laz_file_of_version_1_items_is_refused(tmp_path, item, name):
    header = laspy.LasHeader(point_format=1, version="1.2")
    las = laspy.LasData(header)
    las.x = las.y = las.z = np.arange(3, dtype=np.float64)
    path = tmp_path / "f.laz"
    las.write(str(path), laz_backend=laspy.LazBackend.Lazrs)
    data = bytearray(path.read_bytes())
    items_at = data.index(b"laszip encoded") - 2 + 54 + 34
    for k in range(struct.unpack_from("<H", data, items_at - 2)[0]):
        if struct.unpack_from("<H", data, items_at + 6 * k)[0] == item:
            struct.pack_into("<H", data, items_at + 6 * k + 4, 1)
    path.write_bytes(bytes(data))
    for read in (q.read_laz_points_info, lambda p: q.read_laz_point_attributes(p, 10)):
        with pytest.raises(IOError) as caught:
            read(str(path))
        assert str(caught.value) == f"Failed to parse LAZ VLR: unsupported item {name} version 1"


def test_a_compressed_file_without_the_laszip_record(tmp_path):
    path = tmp_path / "f.las"
    survey_las(3, 6).write(str(path))
    data = bytearray(path.read_bytes())
    data[104] |= 0x80
    path.write_bytes(bytes(data))
    with pytest.raises(IOError) as caught:
        q.read_laz_points_info(str(path))
    assert str(caught.value) == "LAZ-compressed file has no laszip VLR"


def test_a_count_the_chunks_cannot_back_reserves_nothing_and_fails(tmp_path):
    path = tmp_path / "f.laz"
    write_laz(path, survey_las(2, 6))
    data = bytearray(path.read_bytes())
    struct.pack_into("<Q", data, 247, 2**40)
    path.write_bytes(bytes(data))
    with pytest.raises(RuntimeError) as caught:
        q.read_laz_point_attributes(str(path), 2**64 - 1)
    assert str(caught.value) == "LAZ decompression failed: chunk 0, the chunk holds 2 points, not 50000"


@pytest.mark.parametrize("point_format", [6, 7, 8])
def test_a_laz_survey_of_every_return_pair_and_scanner_channel(tmp_path, point_format):
    las = survey_las(20_000, point_format, seed=9)
    rng = np.random.default_rng(9)
    las.number_of_returns = rng.integers(0, 16, 20_000).astype(np.uint8)
    las.return_number = rng.integers(0, 16, 20_000).astype(np.uint8)
    # Runs of one scanner channel, changing now and then.
    las.scanner_channel = np.repeat(rng.integers(0, 4, 400), 50).astype(np.uint8)
    path = tmp_path / "f.laz"
    expected = write_laz(path, las)
    got = q.read_laz_point_attributes(str(path), sample_count=20_000)
    coords = np.array(got["coords"]).reshape(-1, 3)
    np.testing.assert_array_equal(coords, np.stack([expected.x, expected.y, expected.z], axis=1))
    assert got["intensities"] == list(expected.intensity)
    assert got["classifications"] == list(expected.classification)


def test_a_chunk_of_no_points_is_refused_before_any_record_is_read(tmp_path):
    # A fixed chunk size of 0 in the laszip record makes every chunk hold no
    # points: the reader must refuse the table, not read a record it never
    # decoded.
    path = tmp_path / "f.laz"
    write_laz(path, survey_las(3, 6))
    data = bytearray(path.read_bytes())
    payload_at = data.index(b"laszip encoded") - 2 + 54
    struct.pack_into("<I", data, payload_at + 12, 0)
    path.write_bytes(bytes(data))
    for read in (q.read_laz_points_info, lambda p: q.read_laz_point_attributes(p, 10)):
        with pytest.raises((IOError, RuntimeError)) as caught:
            read(str(path))
        assert str(caught.value) == "LAZ chunk 0 holds no points"


def test_other_threads_run_while_a_file_is_decoded(tmp_path):
    """The interpreter lock is let go while the points are decoded. With the
    switch interval out of reach, a waiting thread gets the lock only when
    the reading thread gives it up: the thread then sees the read still
    under way, not finished. (Waking the thread is the system's to
    schedule: a busy machine may let a read or two pass first, never all.)"""
    import sys
    import threading

    path = tmp_path / "f.laz"
    n = 200_000
    write_laz(path, survey_las(n, 7))

    def seen_reading():
        state = {"reading": False, "seen": None}
        go = threading.Event()

        def watch():
            go.wait()
            state["seen"] = state["reading"]

        watcher = threading.Thread(target=watch)
        watcher.start()
        go.set()
        state["reading"] = True
        got = q.read_laz_point_attributes(str(path), n)
        state["reading"] = False
        watcher.join()
        assert len(got["intensities"]) == n
        return state["seen"]

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        assert any(seen_reading() for _ in range(8))
    finally:
        sys.setswitchinterval(interval)
