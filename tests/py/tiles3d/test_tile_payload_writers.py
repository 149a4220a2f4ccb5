"""Payloads written by other tools decode to the arrays they were written
from: b3dm and pnts tiles by py3dtiles, binary glTF models by pygltflib.
(py3dtiles 12.1.1 writes no point normals, so pnts normals are tested from
bytes of our own in test_decode_pnts.py.)"""
import numpy as np
import pygltflib
import pytest
from py3dtiles.tileset.content import B3dm, GltfAttribute, GltfMesh, GltfPrimitive, Pnts
from py3dtiles.tileset.content.pnts_feature_table import PntsFeatureTableHeader, SemanticPoint

from _quarvex import decode_b3dm_py, decode_pnts_py
from tile_payload_bytes import b3dm


def unit_rows(rng, count):
    n = rng.normal(size=(count, 3))
    return (n / np.linalg.norm(n, axis=1)[:, None]).astype(np.float32)


def test_py3dtiles_b3dm_of_three_meshes():
    rng = np.random.default_rng(20)
    meshes, sources = [], []
    for m, count in enumerate([6, 30, 12]):
        positions = rng.uniform(-500, 500, (count, 3)).astype(np.float32)
        normals = unit_rows(rng, count)
        colours = rng.integers(0, 256, (count, 4), dtype=np.uint8)
        batch_ids = np.full(count, m, np.uint32)
        triangles = rng.integers(0, count, (count // 3, 3)).astype(np.uint32)
        meshes.append(GltfMesh(positions, normals=normals, batchids=batch_ids,
                               primitives=[GltfPrimitive(triangles=triangles)],
                               additional_attributes=[GltfAttribute("COLOR_0", "VEC4", 5121, colours)]))
        sources.append((positions, normals, colours, batch_ids, triangles))
    result = decode_b3dm_py(B3dm.from_meshes(meshes).to_array().tobytes())

    positions, normals, colours, batch_ids, triangles = zip(*sources)
    bases = np.cumsum([0] + [len(p) for p in positions[:-1]])
    assert result["vertex_count"] == 48 and result["triangle_count"] == 16
    np.testing.assert_array_equal(result["positions"], np.concatenate(positions).ravel())
    np.testing.assert_array_equal(result["normals"], np.concatenate(normals).ravel())
    np.testing.assert_array_equal(result["colors"], np.concatenate(colours).ravel())
    np.testing.assert_array_equal(result["batch_ids"], np.concatenate(batch_ids))
    np.testing.assert_array_equal(result["indices"], np.concatenate([t.ravel() + b for t, b in zip(triangles, bases)]))


def pygltflib_model(parts):
    """A GLB with one mesh per entry of `parts`, each a list of primitives
    (positions, indices or None), every array in a buffer view of its own."""
    blob = bytearray()
    gltf = pygltflib.GLTF2(asset=pygltflib.Asset(version="2.0"))

    def add(array, type_, component_type):
        gltf.bufferViews.append(pygltflib.BufferView(buffer=0, byteOffset=len(blob), byteLength=array.nbytes))
        blob.extend(array.tobytes())
        while len(blob) % 4:
            blob.append(0)
        count = array.shape[0] if array.ndim > 1 else array.size
        gltf.accessors.append(pygltflib.Accessor(bufferView=len(gltf.bufferViews) - 1, componentType=component_type,
                                                 count=count, type=type_))
        return len(gltf.accessors) - 1

    component = {np.uint8: 5121, np.uint16: 5123, np.uint32: 5125}
    for primitives in parts:
        mesh = pygltflib.Mesh(primitives=[])
        for positions, indices in primitives:
            attributes = pygltflib.Attributes(POSITION=add(positions, "VEC3", 5126))
            index = None if indices is None else add(indices, "SCALAR", component[indices.dtype.type])
            mesh.primitives.append(pygltflib.Primitive(attributes=attributes, indices=index))
        gltf.meshes.append(mesh)
    gltf.buffers.append(pygltflib.Buffer(byteLength=len(blob)))
    gltf.set_binary_blob(bytes(blob))
    return b"".join(gltf.save_to_bytes())


def test_pygltflib_model_of_several_meshes_and_primitives():
    rng = np.random.default_rng(21)
    parts = [
        [(rng.normal(size=(5, 3)).astype(np.float32), np.array([0, 1, 2, 2, 3, 4], np.uint8)),
         (rng.normal(size=(4, 3)).astype(np.float32), np.array([3, 2, 1], np.uint16))],
        [(rng.normal(size=(3, 3)).astype(np.float32), None)],
        [(rng.normal(size=(300, 3)).astype(np.float32), rng.integers(0, 300, 900).astype(np.uint32)),
         (rng.normal(size=(2, 3)).astype(np.float32), np.array([1, 0, 1], np.uint16))],
    ]
    result = decode_b3dm_py(b3dm(pygltflib_model(parts), feature={"BATCH_LENGTH": 0}))
    flat = [p for primitives in parts for p in primitives]
    expected_indices, base = [], 0
    for positions, indices in flat:
        if indices is not None:
            expected_indices.append(indices.astype(np.uint32) + base)
        base += len(positions)
    assert result["vertex_count"] == base
    np.testing.assert_array_equal(result["positions"], np.concatenate([p for p, _ in flat]).ravel())
    np.testing.assert_array_equal(result["indices"], np.concatenate(expected_indices))
    assert result["triangle_count"] == sum(map(len, expected_indices)) // 3
    assert result["feature_table"] == '{"BATCH_LENGTH":0}'


def py3dtiles_points(position_semantic, colour_semantic, positions, colours, **volume):
    header = PntsFeatureTableHeader.from_semantic(position_semantic, colour_semantic, None, len(positions), **volume)
    tile = Pnts.from_features(header, positions.ravel(), colours.ravel())
    return decode_pnts_py(tile.to_array().tobytes())


def test_py3dtiles_pnts_of_a_thousand_points_with_colours():
    rng = np.random.default_rng(22)
    positions = rng.uniform(-1000, 1000, (1000, 3)).astype(np.float32)
    colours = rng.integers(0, 256, (1000, 3), dtype=np.uint8)
    result = py3dtiles_points(SemanticPoint.POSITION, SemanticPoint.RGB, positions, colours)
    assert result["point_count"] == 1000
    np.testing.assert_array_equal(result["relative_positions"], positions.astype(np.float64).ravel())
    np.testing.assert_array_equal(result["positions"], positions.astype(np.float64).ravel())
    np.testing.assert_array_equal(result["colors"], colours.ravel())
    assert result["colors_rgba"] is None and result["normals"] is None and result["batch_ids"] is None


def test_py3dtiles_pnts_of_quantized_points_with_rgba():
    rng = np.random.default_rng(23)
    quantized = rng.integers(0, 65536, (1000, 3), dtype=np.uint16)
    colours = rng.integers(0, 256, (1000, 4), dtype=np.uint8)
    # Float64: the writer cannot put float32 scalars into its JSON.
    offset = np.array([-120.5, 40.2, 3.0])
    scale = np.array([250.0, 100.1, 12.5])
    result = py3dtiles_points(SemanticPoint.POSITION_QUANTIZED, SemanticPoint.RGBA, quantized, colours,
                              quantized_volume_offset=offset, quantized_volume_scale=scale)
    assert result["quantized_volume_offset"] == offset.tolist()
    assert result["quantized_volume_scale"] == scale.tolist()
    expected = quantized.astype(np.float64) / 65535.0 * scale + offset
    np.testing.assert_array_equal(result["positions"], expected.ravel())
    np.testing.assert_array_equal(result["colors_rgba"], colours.ravel())
    assert result["colors"] is None


@pytest.mark.parametrize("count", [1, 1000])
def test_py3dtiles_reads_what_it_wrote_the_same_way(count):
    """The writer's own reader agrees on the positions and colours."""
    rng = np.random.default_rng(count)
    positions = rng.uniform(-10, 10, (count, 3)).astype(np.float32)
    colours = rng.integers(0, 256, (count, 3), dtype=np.uint8)
    header = PntsFeatureTableHeader.from_semantic(SemanticPoint.POSITION, SemanticPoint.RGB, None, count)
    data = Pnts.from_features(header, positions.ravel(), colours.ravel()).to_array().tobytes()
    table = Pnts.from_bytes(data).body.feature_table
    result = decode_pnts_py(data)
    for i in (0, count // 2, count - 1):
        np.testing.assert_array_equal(result["positions"][3 * i:3 * i + 3], table.get_feature_position_at(i))
        np.testing.assert_array_equal(result["colors"][3 * i:3 * i + 3], table.get_feature_color_at(i))
