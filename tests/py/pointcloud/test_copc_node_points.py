"""COPC datasets read through copc_read_node_points: the header and records
that make a file a COPC dataset, the hierarchy pages with their child pages,
raw node records decoded into positions, colours, intensities and classes,
and the errors each broken part of a file gives. Files are assembled here
byte by byte."""

import struct

import numpy as np
import pytest

import _quarvex as q
from timeouts import scaled_timeout

HEADER_SIZE = 375


def las_header(point_format, record_length, vlr_count, point_count=0, scale=(1.0, 1.0, 1.0), offset=(0.0, 0.0, 0.0)):
    h = bytearray(HEADER_SIZE)
    h[0:4] = b"LASF"
    h[24], h[25] = 1, 4
    struct.pack_into("<H", h, 94, HEADER_SIZE)
    struct.pack_into("<I", h, 100, vlr_count)
    h[104] = point_format
    struct.pack_into("<H", h, 105, record_length)
    struct.pack_into("<3d", h, 131, *scale)
    struct.pack_into("<3d", h, 155, *offset)
    struct.pack_into("<Q", h, 247, point_count)
    return bytes(h)


def vlr(user_id, record_id, payload):
    uid = user_id if isinstance(user_id, bytes) else user_id.encode().ljust(16, b"\0")
    return struct.pack("<H16sHH32s", 0, uid, record_id, len(payload), b"") + payload


def info_payload(center=(0.0, 0.0, 0.0), halfsize=1.0, hier_offset=0, hier_size=0, length=160):
    body = struct.pack("<3dddQQdd", *center, halfsize, 1.0, hier_offset, hier_size, 0.0, 0.0)
    return (body + bytes(max(0, length - len(body))))[:length]


def entry(key, offset, byte_size, count):
    return struct.pack("<4iQii", *key, offset, byte_size, count)


class CopcFile:
    """A COPC file: header, records, then node data and hierarchy pages
    appended in order; `entries` of the root page are given with offsets
    relative to the file (the helper lays the root page out last)."""

    def __init__(self, point_format=7, record_length=36, scale=(1.0, 1.0, 1.0), offset=(0.0, 0.0, 0.0)):
        self.point_format, self.record_length = point_format, record_length
        self.scale, self.offset = scale, offset
        self.extra_vlrs = []
        self.body = bytearray()
        self.center, self.halfsize = (0.0, 0.0, 0.0), 1.0

    def data_start(self):
        return HEADER_SIZE + sum(len(v) for v in self.extra_vlrs) + len(vlr("copc", 1, info_payload()))

    def append(self, data):
        at = self.data_start() + len(self.body)
        self.body += data
        return at

    def write(self, path, root_entries, root_size=None):
        page = b"".join(entry(*e) for e in root_entries)
        at = self.append(page)
        size = len(page) if root_size is None else root_size
        records = vlr("copc", 1, info_payload(self.center, self.halfsize, at, size)) + b"".join(self.extra_vlrs)
        head = las_header(self.point_format, self.record_length, 1 + len(self.extra_vlrs), 0, self.scale, self.offset)
        path.write_bytes(head + records + bytes(self.body))
        return str(path)


def record(stride, xyz, intensity=0, class_at=None, class_byte=0, rgb_at=None, rgb=(0, 0, 0)):
    r = bytearray(stride)
    struct.pack_into("<3iH", r, 0, *xyz, intensity)
    if class_at is not None:
        r[class_at] = class_byte
    if rgb_at is not None:
        struct.pack_into("<3H", r, rgb_at, *rgb)
    return bytes(r)


def raw_node_file(tmp_path, point_format, stride, records, **kw):
    f = CopcFile(point_format, stride, **kw)
    data = b"".join(records)
    at = f.append(data)
    return f.write(tmp_path / "node.copc.laz", [((0, 0, 0, 0), at, len(data), len(records))])


def error_text(path, **key):
    with pytest.raises(ValueError) as caught:
        q.copc_read_node_points(path, **key)
    return str(caught.value)


# --- opening ---------------------------------------------------------------

@pytest.mark.parametrize(
    "records",
    [
        [],
        [vlr("copc", 2, info_payload())],
        [vlr(b"copc".ljust(16, b" "), 1, info_payload())],
    ],
    ids=["no-records", "copc-id-2", "space-padded"],
)
def test_a_file_without_the_info_record_is_missing_it(tmp_path, records):
    path = tmp_path / "f.laz"
    path.write_bytes(las_header(7, 36, len(records)) + b"".join(records))
    assert error_text(str(path)) == "Invalid COPC: Missing COPC VLR"


@pytest.mark.parametrize("length, message", [(71, "Invalid COPC: COPC VLR too short: 71 bytes (need 72)"),
                                            (72, "Invalid COPC: Node not in hierarchy")])
def test_the_info_payload_needs_72_bytes(tmp_path, length, message):
    path = tmp_path / "f.laz"
    path.write_bytes(las_header(7, 36, 1) + vlr("copc", 1, info_payload(length=length)))
    assert error_text(str(path)) == message


@pytest.mark.parametrize(
    "content, message",
    [
        (las_header(7, 36, 1)[:374], "IO error: failed to fill whole buffer"),
        (b"LASX" + las_header(7, 36, 1)[4:], "Invalid COPC: Not a LAS file"),
        (las_header(7, 36, 1) + vlr("copc", 1, info_payload())[:60], "IO error: failed to fill whole buffer"),
    ],
    ids=["374-bytes", "not-lasf", "cut-record"],
)
def test_broken_headers(tmp_path, content, message):
    path = tmp_path / "f.laz"
    path.write_bytes(content)
    assert error_text(str(path)) == message


def test_a_missing_file_is_an_io_error(tmp_path):
    # COPC file errors are ValueErrors carrying the error's text, a missing
    # file's included; only the whole-file LAS and LAZ readers raise OSError.
    assert error_text(str(tmp_path / "absent.laz")).startswith("IO error: ")


def test_a_path_that_is_no_file_is_still_an_io_error(tmp_path):
    assert error_text(str(tmp_path)).startswith("IO error: ")


def test_the_path_must_be_a_str(tmp_path):
    with pytest.raises(TypeError, match="path"):
        q.copc_read_node_points(str(tmp_path / "x").encode())


# --- the hierarchy -----------------------------------------------------------

def test_stored_entries_and_skipped_ones(tmp_path):
    stride = 30
    f = CopcFile(6, stride)
    at = f.append(record(stride, (1, 2, 3)) * 2)
    entries = [
        ((0, 0, 0, 0), at, stride, 1),
        ((1, 0, 0, 0), at, 0, 0),     # empty node
        ((-1, 0, 0, 0), at, stride, 1),  # negative level
        ((1, 1, 0, 0), at, 2 * stride, 2),
    ]
    path = f.write(tmp_path / "f.laz", entries)
    assert list(q.copc_read_node_points(path)["positions"]) == [1.0, 2.0, 3.0]
    assert len(q.copc_read_node_points(path, 1, 1, 0, 0)["positions"]) == 6
    for key in [dict(depth=1), dict(depth=2, x=1)]:
        assert error_text(path, **key) == "Invalid COPC: Node not in hierarchy"


def test_a_root_page_of_40_bytes_holds_one_entry(tmp_path):
    stride = 30
    f = CopcFile(6, stride)
    at = f.append(record(stride, (4, 5, 6)))
    path = f.write(tmp_path / "f.laz", [((0, 0, 0, 0), at, stride, 1), ((1, 0, 0, 0), at, stride, 1)], root_size=40)
    assert list(q.copc_read_node_points(path)["positions"]) == [4.0, 5.0, 6.0]
    assert error_text(path, depth=1) == "Invalid COPC: Node not in hierarchy"


def test_nodes_on_child_pages_are_found(tmp_path):
    stride = 30
    f = CopcFile(6, stride)
    deep = f.append(record(stride, (7, 8, 9)))
    grandchild_page = entry((2, 1, 1, 1), deep, stride, 1)
    grandchild_at = f.append(grandchild_page)
    child_page = entry((1, 0, 0, 0), deep, stride, 1) + entry((2, 1, 1, 1), grandchild_at, len(grandchild_page), -1)
    # The same child page listed twice is read once.
    child_at = f.append(child_page)
    root = [((1, 0, 0, 0), child_at, len(child_page), -1), ((1, 0, 0, 1), child_at, len(child_page), -1)]
    path = f.write(tmp_path / "f.laz", root)
    assert list(q.copc_read_node_points(path, 1)["positions"]) == [7.0, 8.0, 9.0]
    assert list(q.copc_read_node_points(path, 2, 1, 1, 1)["positions"]) == [7.0, 8.0, 9.0]


@pytest.mark.parametrize("what", ["root-page", "node"])
def test_sizes_past_the_end_of_the_file_allocate_nothing(tmp_path, what):
    # 2^40 bytes would exhaust the address space of this check if allocated.
    import resource
    import subprocess
    import sys

    stride = 30
    f = CopcFile(6, stride)
    at = f.append(record(stride, (1, 2, 3)))
    if what == "root-page":
        path = f.write(tmp_path / "f.laz", [((0, 0, 0, 0), at, stride, 1)], root_size=1 << 40)
    else:
        path = f.write(tmp_path / "f.laz", [((0, 0, 0, 0), 1 << 40, stride, 1)])
    script = (
        "import resource, sys\n"
        "resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))\n"
        "from quarvex import _quarvex as q\n"
        "try:\n q.copc_read_node_points(sys.argv[1])\n"
        "except ValueError as e: print(e)\n"
    )
    done = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True, timeout=scaled_timeout(60))
    assert done.stdout.strip() == "IO error: failed to fill whole buffer", done.stderr


# --- raw records -------------------------------------------------------------

def test_positions_are_scaled_and_offset(tmp_path):
    path = raw_node_file(tmp_path, 6, 30, [record(30, (-1000, 0, 7))], scale=(0.01, 1.0, 0.5), offset=(500.0, 0.0, 1.0))
    points = q.copc_read_node_points(path)
    assert points["positions"].dtype == np.float64
    assert list(points["positions"]) == [490.0, 0.0, 4.5]


def test_colour_is_the_high_byte_of_each_channel(tmp_path):
    path = raw_node_file(tmp_path, 7, 36, [record(36, (0, 0, 0), rgb_at=30, rgb=(0x1234, 0xABCD, 0x00FF))])
    points = q.copc_read_node_points(path)
    assert points["colors"].dtype == np.uint8
    assert list(points["colors"]) == [0x12, 0xAB, 0x00]


@pytest.mark.parametrize("colours, expected", [
    # Every channel within 8 bits (as many writers store them): the values.
    ([(249, 0, 17), (3, 255, 128)], [249, 0, 17, 3, 255, 128]),
    # One channel above 255 makes the node's colours 16-bit: high bytes.
    ([(249, 0, 17), (3, 256, 0xFF00)], [0, 0, 0, 0, 1, 0xFF]),
], ids=["8-bit", "16-bit"])
def test_colours_are_read_at_the_depth_the_node_uses(tmp_path, colours, expected):
    records = [record(36, (i, 0, 0), rgb_at=30, rgb=rgb) for i, rgb in enumerate(colours)]
    assert list(q.copc_read_node_points(raw_node_file(tmp_path, 7, 36, records))["colors"]) == expected


@pytest.mark.parametrize(
    "point_format, stride, class_at, rgb_at, expect_colors, expect_class",
    [
        (6, 30, 16, None, None, 5),
        (7, 36, 16, 30, [1, 2, 3], 5),
        (0x87, 36, 16, 30, [1, 2, 3], 5),  # compression bits set by LAZ writers
        (1, 28, 15, None, None, 0x82),   # flag bits kept with the class
        (3, 34, 15, 28, [1, 2, 3], 0x82),
        (0x0B, 36, 16, 30, None, None),   # an unknown format: positions and intensity only
    ],
)
def test_record_layouts(tmp_path, point_format, stride, class_at, rgb_at, expect_colors, expect_class):
    class_byte = 5 if class_at == 16 else 0x82
    rec = record(stride, (1, 2, 3), 4242, class_at, class_byte, rgb_at, (0x0100, 0x0200, 0x0300))
    points = q.copc_read_node_points(raw_node_file(tmp_path, point_format, stride, [rec, rec]))
    assert list(points) == ["positions", "colors", "intensities", "classifications"]
    assert list(points["positions"]) == [1.0, 2.0, 3.0] * 2
    assert points["intensities"].dtype == np.uint16 and list(points["intensities"]) == [4242, 4242]
    if expect_colors is None:
        assert points["colors"] is None
    else:
        assert list(points["colors"]) == expect_colors * 2
    if expect_class is None:
        assert points["classifications"] is None
    else:
        assert points["classifications"].dtype == np.uint8 and list(points["classifications"]) == [expect_class] * 2


@pytest.mark.parametrize("budget, kept", [(0, 0), (2, 2), (3, 3), (10, 3), (None, 3)])
def test_the_budget_keeps_the_first_points(tmp_path, budget, kept):
    recs = [record(36, (i, i, i), i, 16, i, 30, (i << 8, 0, 0)) for i in range(3)]
    points = q.copc_read_node_points(raw_node_file(tmp_path, 7, 36, recs), budget=budget)
    assert list(points["positions"]) == [float(i) for i in range(kept) for _ in range(3)]
    assert list(points["colors"]) == [v for i in range(kept) for v in (i, 0, 0)]
    assert list(points["intensities"]) == list(range(kept))
    assert list(points["classifications"]) == list(range(kept))


def test_a_budget_of_zero_leaves_absent_attributes_absent(tmp_path):
    points = q.copc_read_node_points(raw_node_file(tmp_path, 6, 30, [record(30, (1, 2, 3))]), budget=0)
    assert len(points["positions"]) == 0 and points["colors"] is None and len(points["intensities"]) == 0


@pytest.mark.parametrize("byte_size, message", [(3000, None),
                                                (2999, "Invalid LAZ: Data is LAZ-compressed but no laszip VLR found in file")])
def test_the_byte_size_decides_raw_records_without_the_laszip_record(tmp_path, byte_size, message):
    stride = 30
    f = CopcFile(6, stride)
    at = f.append(b"".join(record(stride, (i, 0, 0)) for i in range(100)))
    path = f.write(tmp_path / "f.laz", [((0, 0, 0, 0), at, byte_size, 100)])
    if message is None:
        assert len(q.copc_read_node_points(path)["positions"]) == 300
    else:
        assert error_text(path) == message


def test_a_record_length_below_twelve_is_refused(tmp_path):
    path = raw_node_file(tmp_path, 6, 8, [bytes(8)])
    assert error_text(path) == "Invalid COPC: point record length 8 cannot hold X, Y and Z"


def test_copc_laz_enabled():
    assert q.copc_laz_enabled() is True


@pytest.mark.parametrize(
    "name, signature, prose",
    [
        ("copc_read_node_points", "(path, depth=0, x=0, y=0, z=0, budget=None)", "Read the points of one COPC octree node"),
        ("copc_laz_enabled", "()", "Report whether COPC/LAZ support is built in"),
        ("read_laz_points_info", "(path)", "Read a LAZ/LAS file and return (point_count, first_3_coords, has_rgb)"),
        ("read_laz_point_attributes", "(path, sample_count=3)", "Return sample point attributes"),
    ],
)
def test_documentation_and_signatures(name, signature, prose):
    function = getattr(q, name)
    assert function.__text_signature__ == signature
    assert function.__doc__.startswith(prose)


def laszip_payload(items):
    head = struct.pack("<HHBBHIIqqH", 3, 0, 3, 4, 3, 0, 50000, -1, -1, len(items))
    return head + b"".join(struct.pack("<3H", *item) for item in items)


def laszip_file(tmp_path, payload, node=b"\x01" * 100, count=1):
    f = CopcFile(7, 36)
    f.extra_vlrs.append(vlr("laszip encoded", 22204, payload))
    at = f.append(node)
    return f.write(tmp_path / "f.laz", [((0, 0, 0, 0), at, len(node), count)])


def test_a_laszip_record_cut_inside_its_item_list(tmp_path):
    payload = laszip_payload([(10, 30, 3), (11, 6, 3)])[:-3]
    assert error_text(laszip_file(tmp_path, payload)) == "Invalid LAZ: Failed to parse LAZ VLR: failed to fill whole buffer"


def test_nodes_of_a_file_with_the_laszip_record_are_never_read_as_raw_records(tmp_path):
    # One point's chunk is larger than its 36-byte raw record.
    text = error_text(laszip_file(tmp_path, laszip_payload([(10, 30, 3), (11, 6, 3)])))
    assert text.startswith("Invalid LAZ: ")


@pytest.mark.parametrize(
    "items, text",
    [
        ([(6, 20, 1)], "unsupported item POINT10 version 1"),
        ([(10, 30, 3), (7, 8, 1)], "unsupported item GPSTIME11 version 1"),
        ([(10, 30, 3), (9, 29, 3)], "unsupported item WAVEPACKET13 version 3"),
        ([(6, 20, 2), (8, 6, 2)], "the item list does not begin with POINT14"),
    ],
    ids=["point10-v1", "gpstime11-v1", "wavepacket13", "point-wise-items"],
)
def test_items_the_decoder_does_not_read_are_named(tmp_path, items, text):
    assert error_text(laszip_file(tmp_path, laszip_payload(items))) == "Invalid LAZ: Failed to parse LAZ VLR: " + text
