"""LAZ files of point formats 4, 5, 9 and 10, whose records end in a
waveform packet descriptor (index, byte offset, size, return point and
direction), written by laspy with lazrs: every byte of every record decodes
as laspy reads it, across chunks and, for the later formats, scanner
channels. Formats 4 and 5 written by LASzip too, whose packet item is
version 1 (lazrs writes version 2)."""

import io
import struct

import laspy
import numpy as np
import pytest

import _quarvex as q

lazrs = pytest.importorskip("lazrs")


def wave_las(n, point_format, seed, channels=1):
    header = laspy.LasHeader(point_format=point_format, version="1.4")
    header.scales = np.array([0.01, 0.01, 0.01])
    header.offsets = np.array([1000.0, 0.0, 0.0])
    las = laspy.LasData(header)
    rng = np.random.default_rng(seed)
    i = np.arange(n, dtype=np.float64)
    las.x, las.y, las.z = 1000.0 + 0.3 * i, 2 * i + rng.integers(0, 50, n), rng.normal(0, 3, n)
    las.intensity = rng.integers(0, 65535, n).astype(np.uint16)
    las.gps_time = 1.0e5 + i * 1e-4 + rng.integers(0, 3, n) * 1e-5
    if "red" in las.point_format.dimension_names:
        las.red = rng.integers(0, 65535, n).astype(np.uint16)
        las.green = rng.integers(0, 65535, n).astype(np.uint16)
        las.blue = rng.integers(0, 65535, n).astype(np.uint16)
    if "scanner_channel" in las.point_format.dimension_names:
        las.scanner_channel = np.repeat(rng.integers(0, channels, n // 25 + 1), 25)[:n].astype(np.uint8)
    # Packets that follow the last one in each of the ways a coder can say:
    # the same offset, right after it, a small step, or anywhere (past 4 GB).
    size = rng.choice([64, 128, 256, 4096], n).astype(np.uint32)
    kind = rng.integers(0, 4, n)
    offset = np.zeros(n, np.uint64)
    for k in range(1, n):
        offset[k] = [offset[k - 1], offset[k - 1] + size[k - 1], offset[k - 1] + rng.integers(-5000, 5000) % 2**32,
                     rng.integers(0, 2**40)][kind[k]]
    las.wavepacket_index = rng.choice([0, 1, 2, 255], n).astype(np.uint8)
    las.wavepacket_offset = offset
    las.wavepacket_size = size
    las.return_point_wave_location = rng.normal(0, 100, n).astype(np.float32)
    las.x_t = rng.normal(0, 1, n).astype(np.float32)
    las.y_t = np.where(rng.random(n) < 0.5, 0.25, rng.normal(0, 1, n)).astype(np.float32)
    las.z_t = -np.abs(rng.normal(0, 1, n)).astype(np.float32)
    return las


def write_laz(path, las, chunk_counts):
    """laspy writes the file, then lazrs compresses its points again in
    chunks of the given counts."""
    las.write(str(path), laz_backend=laspy.LazBackend.Lazrs)
    data = path.read_bytes()
    point_data_at = struct.unpack_from("<I", data, 96)[0]
    vlr = lazrs.LazVlr.new_for_compression(las.point_format.id, 0, use_variable_size_chunks=True)
    payload = vlr.record_data()
    vlr_at = data.index(b"laszip encoded") - 2
    assert struct.unpack_from("<H", data, vlr_at + 20)[0] == len(payload)
    head = bytearray(data[:point_data_at])
    head[vlr_at + 54: vlr_at + 54 + len(payload)] = payload
    records, size, chunks, at = las.points.array.tobytes(), las.point_format.size, [], 0
    for count in chunk_counts:
        chunks.append(records[at * size:(at + count) * size])
        at += count
    out = io.BytesIO()
    out.write(bytes(head))
    compressor = lazrs.LasZipCompressor(out, vlr)
    compressor.compress_chunks(chunks)
    compressor.done()
    path.write_bytes(out.getvalue())


@pytest.mark.parametrize("point_format, channels", [(4, 1), (5, 1), (9, 1), (10, 1), (9, 4), (10, 4)])
def test_every_record_decodes_as_laspy_reads_it(tmp_path, point_format, channels):
    n = 6000
    las = wave_las(n, point_format, seed=point_format, channels=channels)
    path = tmp_path / "f.laz"
    write_laz(path, las, [1, 2999, 3000])
    expected = laspy.read(str(path))
    raw = np.frombuffer(expected.points.array.tobytes(), np.uint8).reshape(n, -1)
    records = q._las_records_for_test(str(path))
    assert records.shape == raw.shape
    differ = np.nonzero((records != raw).any(axis=1))[0]
    assert differ.size == 0, f"{differ.size} records differ, the first {differ[:5].tolist()}"
    got = q.read_laz_point_attributes(str(path), n)
    np.testing.assert_array_equal(np.array(got["coords"]).reshape(-1, 3)[:, 0], expected.x)
    if channels > 1:
        # lazrs reads its own packets back changed once the channel has
        # changed; laspy's reading is the reference either way.
        return
    assert_packets_as_written(records, las)


def assert_packets_as_written(records, las):
    """The packet's own fields, read back from the engine's bytes."""
    packets = np.frombuffer(records[:, -29:].tobytes(), np.dtype(
        [("index", "u1"), ("offset", "<u8"), ("size", "<u4"), ("location", "<f4"), ("xyz", "<f4", 3)]))
    np.testing.assert_array_equal(packets["index"], las.wavepacket_index)
    np.testing.assert_array_equal(packets["offset"], las.wavepacket_offset)
    np.testing.assert_array_equal(packets["size"], las.wavepacket_size)
    np.testing.assert_array_equal(packets["location"], las.return_point_wave_location)
    np.testing.assert_array_equal(packets["xyz"][:, 0], las.x_t)
    np.testing.assert_array_equal(packets["xyz"][:, 1], las.y_t)
    np.testing.assert_array_equal(packets["xyz"][:, 2], las.z_t)


@pytest.mark.parametrize("point_format", [4, 5])
def test_packets_written_by_laszip_decode_as_laspy_reads_them(tmp_path, point_format):
    if not laspy.LazBackend.Laszip.is_available():
        pytest.skip("laspy's LASzip backend is not installed")
    # LASzip's chunks hold 50,000 points: two chunks.
    n = 52_000
    las = wave_las(n, point_format, seed=20 + point_format)
    path = tmp_path / "f.laz"
    las.write(str(path), laz_backend=laspy.LazBackend.Laszip)
    data = path.read_bytes()
    items_at = data.index(b"laszip encoded") - 2 + 54 + 34
    items = [struct.unpack_from("<HHH", data, items_at + 6 * k)
             for k in range(struct.unpack_from("<H", data, items_at - 2)[0])]
    assert items[-1] == (9, 29, 1)
    expected = laspy.read(str(path))
    raw = np.frombuffer(expected.points.array.tobytes(), np.uint8).reshape(n, -1)
    records = q._las_records_for_test(str(path))
    differ = np.nonzero((records != raw).any(axis=1))[0]
    assert differ.size == 0, f"{differ.size} records differ, the first {differ[:5].tolist()}"
    assert_packets_as_written(records, las)
