"""The octree nodes behind COPC point pages (a test-build hook lists them):
keys, point counts and boxes by bisection of the root cube, in the scene's
frame, compared with laspy's COPC reader on the same hierarchy."""

import struct

import numpy as np
import pytest

import _quarvex as q

laspy = pytest.importorskip("laspy")
lazrs = pytest.importorskip("lazrs")
copc = pytest.importorskip("laspy.copc")

if not hasattr(q, "_copc_nodes_for_test"):
    pytest.skip("a release module has no test hooks", allow_module_level=True)

NODES = {(0, 0, 0, 0): 100, (1, 1, 0, 1): 50, (1, 0, 1, 0): 7, (2, 3, 1, 2): 9, (2, 2, 0, 3): 11,
         (3, 7, 3, 5): 3000, (1, 1, 1, 1): 0}


def copc_file(path, nodes, center, halfsize):
    """A compressed-format COPC dataset as laspy opens it, whose root
    hierarchy page lists `nodes` ((level, x, y, z) -> point count); only the
    hierarchy is read here, so the node data are not written."""
    laszip = lazrs.LazVlr.new_for_compression(6, 0).record_data()
    page_at = 375 + 54 + 160 + 54 + len(laszip)
    page = b"".join(struct.pack("<4iQii", *key, page_at, 1, count) for key, count in nodes.items())
    header = bytearray(375)
    header[0:4] = b"LASF"
    header[24], header[25] = 1, 4
    struct.pack_into("<HIIBHI", header, 94, 375, page_at, 2, 6 | 0x80, 30, 0)
    struct.pack_into("<3d3d", header, 131, 0.01, 0.01, 0.01, 0.0, 0.0, 0.0)
    lo, hi = np.asarray(center) - halfsize, np.asarray(center) + halfsize
    struct.pack_into("<6d", header, 179, hi[0], lo[0], hi[1], lo[1], hi[2], lo[2])
    struct.pack_into("<Q", header, 247, sum(nodes.values()))
    info = struct.pack("<3dddQQdd", *center, halfsize, 1.0, page_at, len(page), 0.0, 0.0).ljust(160, b"\0")
    records = b""
    for user, record_id, payload in [("copc", 1, info), ("laszip encoded", 22204, laszip)]:
        records += struct.pack("<H16sHH32s", 0, user.encode().ljust(16, b"\0"), record_id, len(payload), b"") + payload
    path.write_bytes(bytes(header) + records + page)
    return str(path)


def laspy_nodes(path):
    reader = laspy.CopcReader.open(path)
    octree = copc.load_octree_for_query(reader.source, reader.copc_info, reader.root_page)
    return {(n.key.level, n.key.x, n.key.y, n.key.z): (n.point_count, n.bounds.mins, n.bounds.maxs) for n in octree}


@pytest.mark.parametrize("origin, z_up", [((0.0, 0.0, 0.0), False), ((100.0, -20.0, 1.5), False),
                                          ((100.0, -20.0, 1.5), True)])
def test_node_boxes_and_counts_agree_with_laspy(tmp_path, origin, z_up):
    path = copc_file(tmp_path / "nodes.copc.laz", NODES, (100.5, -20.25, 3.0), 16.0)
    want = laspy_nodes(path)
    got = q._copc_nodes_for_test(path, origin, z_up)
    # Empty nodes are left out.
    assert [key for key, *_ in got] == sorted(k for k, n in NODES.items() if n > 0)
    for key, count, lo, hi in got:
        points, mins, maxs = want[key]
        assert count == points
        corners = np.stack([mins - origin, maxs - origin]).astype(np.float32)
        if z_up:
            corners = np.stack([corners[:, 0], corners[:, 2], -corners[:, 1]], axis=1)
        np.testing.assert_array_equal(lo, corners.min(axis=0))
        np.testing.assert_array_equal(hi, corners.max(axis=0))


def test_the_fused_scene_pages_the_same_nodes(tmp_path):
    path = copc_file(tmp_path / "nodes.copc.laz", NODES, (100.5, -20.25, 3.0), 16.0)
    got = q._fused_scene_for_test(pointclouds=[(path, (0.0, 0.0, 0.0), True)], page_capacity=1024)
    # 3000 points: three pages of 1024 at most; then level 0, level 1 (57)
    # and level 2 (20) small-node pages.
    assert got["page_count"] == 3 + 1 + 1 + 1
    assert got["logical_primitives"] == sum(NODES.values())
    assert got["sources"] == [f"copc[{sum(n > 0 for n in NODES.values())} nodes, {sum(NODES.values())} points] {path}"]
