"""glTF meshes loaded by the typed command: a small file with an embedded
buffer gives the viewer its mesh, and files that cannot be read refuse the
command with the line they print while the mesh stays as it was."""

import base64
import json
import struct

import pytest

# Two triangles of a unit square at z = 0, normals +z, indices 0 1 2 0 2 3.
POSITIONS = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
INDICES = [0, 1, 2, 0, 2, 3]


def square_gltf(uri=None):
    data = b"".join(struct.pack("<3f", *p) for p in POSITIONS)
    data += b"".join(struct.pack("<3f", 0, 0, 1) for _ in POSITIONS)
    data += struct.pack("<6H", *INDICES)
    if uri is None:
        uri = "data:application/octet-stream;base64," + base64.b64encode(data).decode()
    return json.dumps({
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "square", "mesh": 0, "translation": [0, 0, -1]}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2}]}],
        "buffers": [{"byteLength": len(data), "uri": uri}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": 96},
            {"buffer": 0, "byteOffset": 96, "byteLength": 12},
        ],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
            {"bufferView": 0, "byteOffset": 48, "componentType": 5126, "count": 4, "type": "VEC3"},
            {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"},
        ],
    })


def test_a_gltf_square_becomes_the_mesh(make_viewer, capfd, tmp_path):
    path = tmp_path / "square.gltf"
    path.write_text(square_gltf())
    viewer = make_viewer(16, 16)
    assert viewer.type_line(f":gltf {path}")[1] is None
    out = capfd.readouterr().out.splitlines()
    assert "[viewer] Uploaded mesh: 4 vertices, 6 indices" in out
    assert not any(line.startswith("Loaded glTF") for line in out)
    # Shared corners stay shared: four vertices, six indices, with normals.
    assert viewer.mesh_counts == (4, 6, True)


@pytest.mark.parametrize(
    "name, text",
    [("missing.gltf", None), ("bad.gltf", '{"asset": '), ("escaping.gltf", square_gltf("../outside.bin"))],
)
def test_an_unreadable_gltf_refuses_the_command_and_keeps_the_mesh(make_viewer, capfd, tmp_path, name, text):
    good = tmp_path / "square.gltf"
    good.write_text(square_gltf())
    (tmp_path / "outside.bin").write_bytes(b"\0" * 108)
    folder = tmp_path / "inner"
    folder.mkdir()
    viewer = make_viewer(16, 16)
    assert viewer.type_line(f":gltf {good}")[1] is None
    revision = viewer.applied_command_revision
    path = folder / name
    if text is not None:
        path.write_text(text)
    refused = viewer.type_line(f":gltf {path}")[1]
    assert refused.startswith("glTF import failed: ")
    assert refused in capfd.readouterr().err.splitlines()
    assert viewer.mesh_counts == (4, 6, True)
    assert viewer.applied_command_revision == revision
