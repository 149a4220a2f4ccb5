"""Pages of COPC node points through the COPC page source (a test-build
hook loads one page): positions moved into the scene frame and colours by
the sRGB decode or the class palette, compared with laspy's reading of the
same file, raw and compressed by lazrs."""

import io
import struct

import numpy as np
import pytest

import _quarvex as q

laspy = pytest.importorskip("laspy")
lazrs = pytest.importorskip("lazrs")

if not hasattr(q, "_copc_page_points_for_test"):
    pytest.skip("a release module has no test hooks", allow_module_level=True)

RECORD = {6: 30, 7: 36}
SCALE, OFFSET = (0.01, 0.01, 0.001), (500000.0, 4100000.0, 0.0)


def records(point_format, count, seed):
    """Survey-like records: a walk of coordinates, classes 1..6, colours."""
    rng = np.random.default_rng(seed)
    size = RECORD[point_format]
    raw = bytearray(size * count)
    for i in range(count):
        at = i * size
        struct.pack_into("<3iH", raw, at, 120000 + 7 * i, 350000 - 3 * i, int(rng.integers(-5000, 5000)),
                         int(rng.integers(0, 65536)))
        raw[at + 14] = 0x11
        raw[at + 16] = int(rng.integers(1, 7))
        if point_format == 7:
            struct.pack_into("<3H", raw, at + 30, *(int(v) for v in rng.integers(0, 65536, 3)))
    return bytes(raw)


def copc_file(path, point_format, raw, compressed):
    """A LAS 1.4 file that is also a COPC dataset of one root node holding
    every point: header, COPC info record, (laszip record,) the points,
    then the root hierarchy page."""
    size = RECORD[point_format]
    count = len(raw) // size
    vlrs = [("copc", 1, None)]
    points = raw
    if compressed:
        laz = lazrs.LazVlr.new_for_compression(point_format, 0)
        vlrs.append(("laszip encoded", 22204, laz.record_data()))
    vlr_bytes = sum(54 + (160 if payload is None else len(payload)) for _, _, payload in vlrs)
    data_at = 375 + vlr_bytes
    node_at, node_size = data_at, len(raw)
    if compressed:
        out = io.BytesIO()
        compressor = lazrs.LasZipCompressor(out, laz)
        compressor.compress_many(raw)
        compressor.done()
        points = bytearray(out.getvalue())
        table_at = struct.unpack_from("<q", points, 0)[0]
        struct.pack_into("<q", points, 0, data_at + table_at)  # the chunk table's place in the file
        node_at, node_size = data_at + 8, table_at - 8
    hierarchy_at = data_at + len(points)
    header = bytearray(375)
    header[0:4] = b"LASF"
    header[24], header[25] = 1, 4
    struct.pack_into("<HIIBHI", header, 94, 375, data_at, len(vlrs), point_format | (0x80 if compressed else 0),
                     size, 0)
    struct.pack_into("<3d3d", header, 131, *SCALE, *OFFSET)
    xyz = np.frombuffer(raw, np.uint8).reshape(count, size)[:, :12].copy().view("<i4") * SCALE + OFFSET
    struct.pack_into("<6d", header, 179, xyz[:, 0].max(), xyz[:, 0].min(), xyz[:, 1].max(), xyz[:, 1].min(),
                     xyz[:, 2].max(), xyz[:, 2].min())
    struct.pack_into("<Q", header, 247, count)
    center, half = (xyz.max(0) + xyz.min(0)) / 2, float((xyz.max(0) - xyz.min(0)).max() / 2 + 1)
    body = bytearray()
    for user, record_id, payload in vlrs:
        if payload is None:
            payload = struct.pack("<3dddQQdd", *center, half, 1.0, hierarchy_at, 32, 0.0, 0.0).ljust(160, b"\0")
        body += struct.pack("<H16sHH32s", 0, user.encode().ljust(16, b"\0"), record_id, len(payload), b"") + payload
    page = struct.pack("<4iQii", 0, 0, 0, 0, node_at, node_size, count)
    path.write_bytes(bytes(header) + bytes(body) + bytes(points) + page)
    return str(path)


def srgb(byte):
    v = byte / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


@pytest.mark.parametrize("compressed", [False, True])
@pytest.mark.parametrize("origin, swap", [((0, 0, 0), False), ((501200.0, 4103000.0, 10.0), True),
                                          ((501200.0, float("nan"), 10.0), False)])
def test_page_points_equal_laspys_reading_after_origin_and_swap(tmp_path, compressed, origin, swap):
    raw = records(7, 300, seed=2)
    path = copc_file(tmp_path / "cloud.copc.laz", 7, raw, compressed)
    las = laspy.read(path)
    assert len(las.points) == 300
    got = q._copc_page_points_for_test(path, [(0, 0, 0, 0, 20, 250)], origin=origin, swap_axes=swap)
    keep = slice(20, 270)
    o = np.zeros(3) if any(np.isnan(origin)) else np.array(origin)
    moved = np.stack([np.asarray(las.x)[keep] - o[0], np.asarray(las.y)[keep] - o[1],
                      np.asarray(las.z)[keep] - o[2]], 1).astype(np.float32)
    expected = moved[:, [0, 2, 1]] * np.array([1, 1, -1], np.float32) if swap else moved
    np.testing.assert_allclose(got["positions"], expected, rtol=1e-7, atol=1e-9)
    rgb = np.stack([np.asarray(las.red), np.asarray(las.green), np.asarray(las.blue)], 1)[keep] >> 8
    np.testing.assert_allclose(got["colors"], srgb(rgb), rtol=2e-6, atol=1e-7)
    assert got["label"] == f"copc[1 nodes, 300 points] {path}"


def test_points_without_colours_take_the_class_palette(tmp_path):
    raw = records(6, 40, seed=5)
    path = copc_file(tmp_path / "classes.copc.laz", 6, raw, compressed=True)
    las = laspy.read(path)
    got = q._copc_page_points_for_test(path, [(0, 0, 0, 0, 0, 40)])
    palette = {1: (0.5, 0.5, 0.5), 2: (0.35, 0.26, 0.17), 3: (0.25, 0.42, 0.16), 4: (0.17, 0.38, 0.12),
               5: (0.10, 0.30, 0.08), 6: (0.55, 0.52, 0.50)}
    classes = np.asarray(las.classification)
    assert set(classes) >= {1, 2} and np.asarray(las.intensity).max() > 0
    expected = np.array([palette[int(c)] for c in classes], np.float32)
    np.testing.assert_array_equal(got["colors"], expected)


def test_a_range_beyond_the_node_names_the_promise(tmp_path):
    path = copc_file(tmp_path / "short.copc.laz", 7, records(7, 100, seed=1), compressed=False)
    with pytest.raises(RuntimeError) as raised:
        q._copc_page_points_for_test(path, [(0, 0, 0, 0, 0, 10), (0, 0, 0, 0, 90, 30)])
    assert str(raised.value) == (
        f"[Upload] Upload error: COPC {path}: node 0-0-0-0 decoded 100 points but the hierarchy promised 120")
    with pytest.raises(RuntimeError) as raised:
        q._copc_page_points_for_test(path, [(3, 1, 0, 2, 0, 1)])
    assert str(raised.value).startswith(f"[Upload] Upload error: COPC {path}: node 3-1-0-2: ")
