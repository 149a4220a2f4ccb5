"""decode_b3dm_py: the binary glTF inside a b3dm, its chunks, and the mesh
arrays gathered from its accessors."""
import json
import struct

import numpy as np
import pytest

from _quarvex import decode_b3dm_py
from tile_payload_bytes import Gltf, b3dm, chunk, glb, payload, primitive

KEYS = ["version", "byte_length", "feature_table", "batch_table", "vertex_count", "triangle_count",
        "positions", "normals", "colors", "indices", "batch_ids"]
TRIANGLE = [[0, 0, 0], [1, 0, 0], [0, 1, 0]]


def decode_model(model, **kwargs):
    return decode_b3dm_py(b3dm(model, **kwargs))


def decode_document(document, buffer=b""):
    return decode_model(glb(document, buffer))


def glb_document(gltf):
    return json.dumps(gltf.document()).encode()


def fails(model, message):
    with pytest.raises(ValueError) as fault:
        decode_model(model)
    assert str(fault.value) == message


def test_two_primitives_of_one_mesh_shift_their_indices():
    gltf = Gltf()
    first = np.array(TRIANGLE, np.float32)
    second = first + 5
    gltf.mesh(primitive(gltf.positions(first), gltf.indices([0, 1, 2])),
              primitive(gltf.positions(second), gltf.indices([0, 1, 2])))
    result = decode_model(gltf.glb())
    assert list(result) == KEYS
    assert result["vertex_count"] == 6 and result["triangle_count"] == 2
    np.testing.assert_array_equal(result["indices"], [0, 1, 2, 3, 4, 5])
    np.testing.assert_array_equal(result["positions"], np.concatenate([first, second]).ravel())
    assert result["positions"].dtype == np.float32 and result["positions"].ndim == 1
    assert result["indices"].dtype == np.uint32
    assert result["normals"] is None and result["colors"] is None and result["batch_ids"] is None


def test_a_primitive_without_indices_adds_only_vertices():
    gltf = Gltf()
    gltf.mesh(primitive(gltf.positions(TRIANGLE)),
              primitive(gltf.positions(TRIANGLE), gltf.indices([2, 1, 0], np.uint8)))
    result = decode_model(gltf.glb())
    assert result["vertex_count"] == 6 and result["triangle_count"] == 1
    np.testing.assert_array_equal(result["indices"], [5, 4, 3])
    only = Gltf()
    only.mesh(primitive(only.positions(TRIANGLE)))
    result = decode_model(only.glb())
    assert result["triangle_count"] == 0
    assert result["indices"].dtype == np.uint32 and result["indices"].size == 0


def test_positions_stay_in_the_model_frame():
    """The feature table's RTC_CENTER and the model's nodes are handed back,
    not applied (unlike decode_pnts_py, whose positions are world positions)."""
    gltf = Gltf()
    gltf.mesh(primitive(gltf.positions(TRIANGLE)))
    document = gltf.document()
    document["nodes"] = [{"mesh": 0, "translation": [10, 20, 30]}]
    result = decode_b3dm_py(b3dm(glb(document, bytes(gltf.buffer)), feature={"RTC_CENTER": [100, 200, 300]}))
    np.testing.assert_array_equal(result["positions"], np.ravel(TRIANGLE))
    assert result["feature_table"] == '{"RTC_CENTER":[100,200,300]}'


# --- container -----------------------------------------------------------------

def test_container_faults():
    fails(glb(chunks=[])[:11], "Invalid glTF: glTF data too small")
    fails(b"", "Invalid glTF: glTF data too small")
    fails(glb(chunks=[]), "Invalid glTF: No JSON chunk")
    fails(glb(version=1, chunks=[]), "Invalid glTF: Unsupported glTF version: 1")
    fails(b'{"asset": {"version": "2.0"}}', "Unsupported: Embedded JSON glTF not yet supported, use GLB")


def test_a_truncated_last_chunk_is_dropped():
    gltf = Gltf()
    gltf.mesh(primitive(gltf.positions(TRIANGLE)))
    good = gltf.glb()
    # A second JSON chunk that would fail to parse, cut short: never read.
    assert decode_model(good + struct.pack("<I4s", 100, b"JSON") + b"{{{")["vertex_count"] == 3
    # Fewer than 8 bytes left: no chunk at all.
    assert decode_model(good + b"\0" * 7)["vertex_count"] == 3
    # A buffer cut short is no buffer: the accessor then runs past it.
    document_only = glb(chunks=[chunk(b"JSON", glb_document(gltf))])
    fails(document_only + struct.pack("<I4s", len(gltf.buffer) + 1, b"BIN\0") + bytes(gltf.buffer),
          "Invalid glTF: Buffer overrun")


def test_later_chunks_replace_earlier_ones_and_unknown_ones_are_skipped():
    gltf = Gltf()
    gltf.mesh(primitive(gltf.positions(TRIANGLE)))
    document = glb_document(gltf)
    other = np.full(9, 7.0, np.float32).tobytes()
    model = glb(chunks=[chunk(b"JSON", b'{"meshes": []}'), chunk(b"BIN\0", other), chunk(b"ABCD", b"\xff" * 5),
                        chunk(b"JSON", document), chunk(b"BIN\0", bytes(gltf.buffer))])
    np.testing.assert_array_equal(decode_model(model)["positions"], np.ravel(TRIANGLE))
    model = glb(chunks=[chunk(b"JSON", document), chunk(b"BIN\0", bytes(gltf.buffer)), chunk(b"BIN\0", other)])
    np.testing.assert_array_equal(decode_model(model)["positions"], np.full(9, 7.0))


def test_the_document_chunk_must_be_utf8_json():
    fails(glb(chunks=[chunk(b"JSON", b'{"x": "\xe2\x82"}')]),
          "Invalid glTF: Invalid UTF-8: invalid utf-8 sequence of 2 bytes from index 7")
    with pytest.raises(ValueError, match="^JSON error: "):
        decode_model(glb(chunks=[chunk(b"JSON", b'{"meshes": [}')]))


def test_the_model_starts_after_the_batch_table_body():
    gltf = Gltf()
    gltf.mesh(primitive(gltf.positions(TRIANGLE)))
    data = payload(b"b3dm", {"BATCH_LENGTH": 0}, b"\x09" * 5, {"name": ["a"]}, b"\x01\x02\x03", gltf.glb())
    result = decode_b3dm_py(data)
    assert result["vertex_count"] == 3
    assert result["feature_table"] == '{"BATCH_LENGTH":0}' and result["batch_table"] == '{"name":["a"]}'


# --- document ----------------------------------------------------------------

POSITION_ONLY = {"accessors": [{"bufferView": 0, "count": 1, "type": "VEC3"}],
                 "bufferViews": [{"byteOffset": 0}]}


@pytest.mark.parametrize("document, message", [
    ({}, "No meshes"),
    ({"meshes": {"0": {}}}, "No meshes"),
    ({"meshes": []}, "Empty meshes array"),
    ({"meshes": [{}]}, "No primitives"),
    ({"meshes": [{"primitives": {}}]}, "No primitives"),
    ({"meshes": [{"primitives": []}]}, "No positions extracted"),
    ({"meshes": [{"primitives": [{}]}]}, "No attributes"),
    ({"meshes": [{"primitives": [{"attributes": [0]}]}]}, "No attributes"),
    ({"meshes": [{"primitives": [{"attributes": {"NORMAL": 0}}]}], **POSITION_ONLY}, "No positions extracted"),
    # An attribute that is no index is skipped as if missing.
    ({"meshes": [{"primitives": [{"attributes": {"POSITION": -1}}]}], **POSITION_ONLY}, "No positions extracted"),
    ({"meshes": [{"primitives": [{"attributes": {"POSITION": 0.0}}]}], **POSITION_ONLY}, "No positions extracted"),
    ({"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]}, "No accessors"),
    ({"meshes": [{"primitives": [{"attributes": {"POSITION": 1}}]}], **POSITION_ONLY}, "Accessor out of range"),
    ({"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], "accessors": [{}]}, "No bufferViews"),
    ({"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], "accessors": [{"bufferView": 1}],
      "bufferViews": [{}]}, "BufferView out of range"),
    ({"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], "accessors": [{"count": 2, "type": "VEC3"}],
      "bufferViews": [{}]}, "Buffer overrun"),
    # A mesh after one with positions still needs its primitives.
    ({"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}, {}], **POSITION_ONLY}, "No primitives"),
])
def test_document_faults(document, message):
    with pytest.raises(ValueError) as fault:
        decode_document(document, np.zeros(3, np.float32).tobytes())
    assert str(fault.value) == "Invalid glTF: " + message


@pytest.mark.parametrize("attribute, ends_the_decode", [
    ("POSITION", True), ("NORMAL", True), ("indices", True), ("COLOR_0", False), ("_BATCHID", False),
])
def test_an_accessor_past_the_buffer(attribute, ends_the_decode):
    gltf = Gltf()
    position = gltf.positions(TRIANGLE)
    past = gltf.accessor(np.zeros(2, np.uint8), "SCALAR", 5121, count=3)  # 2 bytes, 3 elements
    prim = primitive(position)
    if attribute == "indices":
        prim["indices"] = past
    else:
        prim["attributes"][attribute] = past
    gltf.mesh(prim)
    if ends_the_decode:
        fails(gltf.glb(), "Invalid glTF: Buffer overrun")
    else:
        result = decode_model(gltf.glb())
        assert result["vertex_count"] == 3
        assert result["colors"] is None and result["batch_ids"] is None


def test_huge_counts_are_refused_before_any_allocation():
    document = {"meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
                "accessors": [{"count": 4294967295, "type": "VEC4"},
                              {"count": 18446744073709551615, "componentType": 5121}],
                "bufferViews": [{"byteOffset": 18446744073709551615}]}
    with pytest.raises(ValueError, match="^Invalid glTF: Buffer overrun$"):
        decode_document(document, b"\0" * 40)
    document["accessors"][0] = {"count": 1, "byteOffset": 18446744073709551615}  # the sum overflows
    with pytest.raises(ValueError, match="^Invalid glTF: Buffer overrun$"):
        decode_document(document, b"\0" * 40)


@pytest.mark.parametrize("type_, component_type, width", [
    ("VEC3", 5121, 3), ("VEC3", 5126, 3), ("VEC3", None, 3),
    ("VEC4", 5121, 4), ("SCALAR", 5121, 4), (None, 5123, 4), ("vec3", 5121, 4), ("MAT3", 5121, 4),
])
def test_colour_bytes_per_element(type_, component_type, width):
    gltf = Gltf()
    colours = np.arange(40, dtype=np.uint8)
    view = gltf.accessor(colours, "SCALAR")
    accessor = gltf.accessors[view]
    accessor.update(count=5)
    del accessor["type"]
    if type_ is not None:
        accessor["type"] = type_
    if component_type is not None:
        accessor["componentType"] = component_type
    gltf.mesh(primitive(gltf.positions(TRIANGLE), COLOR_0=view))
    result = decode_model(gltf.glb())
    assert result["colors"].dtype == np.uint8
    np.testing.assert_array_equal(result["colors"], colours[:5 * width])


@pytest.mark.parametrize("component_type, dtype", [
    (5121, np.uint8), (5123, np.uint16), (5125, np.uint32), (None, np.uint32), (-1, np.uint32), (5125.0, np.uint32),
])
def test_integer_widths(component_type, dtype):
    gltf = Gltf()
    values = np.array([0, 1, 2, 250], dtype)
    indices = gltf.accessor(values, "SCALAR", component_type)
    batch = gltf.accessor(values, "SCALAR", component_type)
    gltf.mesh(primitive(gltf.positions(TRIANGLE), indices, _BATCHID=batch))
    result = decode_model(gltf.glb())
    np.testing.assert_array_equal(result["indices"], values)
    np.testing.assert_array_equal(result["batch_ids"], values)
    assert result["batch_ids"].dtype == np.uint32


@pytest.mark.parametrize("component_type", [5126, 5120, 5122, 0, 70000])
def test_unsupported_index_component_types(component_type):
    gltf = Gltf()
    indices = gltf.accessor(np.zeros(3, np.uint32), "SCALAR", component_type)
    gltf.mesh(primitive(gltf.positions(TRIANGLE), indices))
    fails(gltf.glb(), f"Invalid glTF: Unsupported component type: {component_type}")
    # The same accessor as batch ids leaves them out.
    other = Gltf()
    batch = other.accessor(np.zeros(3, np.uint32), "SCALAR", component_type)
    other.mesh(primitive(other.positions(TRIANGLE), _BATCHID=batch))
    assert decode_model(other.glb())["batch_ids"] is None


def test_one_accessor_read_as_floats_and_as_integers():
    gltf = Gltf()
    values = np.arange(12, dtype=np.uint32)
    shared = gltf.accessor(values, "VEC3", 5125)
    assert gltf.accessors[shared]["count"] == 4
    gltf.mesh(primitive(shared, shared))
    result = decode_model(gltf.glb())
    assert result["positions"].size == 12
    np.testing.assert_array_equal(result["positions"].view(np.uint32), values)
    np.testing.assert_array_equal(result["indices"], values[:4])


@pytest.mark.parametrize("type_, floats", [("VEC2", 2), ("VEC3", 3), ("VEC4", 4), ("SCALAR", 1), ("MAT4", 1), (None, 1)])
def test_float_components_per_element(type_, floats):
    gltf = Gltf()
    values = np.arange(24, dtype=np.float32)
    accessor = gltf.accessor(values, "SCALAR", 5126)
    gltf.accessors[accessor]["count"] = 3
    del gltf.accessors[accessor]["type"]
    if type_ is not None:
        gltf.accessors[accessor]["type"] = type_
    gltf.mesh(primitive(accessor))
    np.testing.assert_array_equal(decode_model(gltf.glb())["positions"], values[:3 * floats])


def test_offsets_of_views_and_accessors_add_and_a_missing_view_is_view_zero():
    buffer = np.arange(32, dtype=np.float32).tobytes()
    document = {"meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}}]}],
                "accessors": [{"bufferView": 1, "byteOffset": 8, "count": 1, "type": "VEC3"},
                              {"byteOffset": 4, "count": 1, "type": "VEC3"}],
                "bufferViews": [{"byteOffset": 16, "byteStride": 64}, {"byteOffset": 40, "byteLength": 4}]}
    result = decode_document(document, buffer)
    np.testing.assert_array_equal(result["positions"], [12, 13, 14])  # 40 + 8 bytes
    np.testing.assert_array_equal(result["normals"], [5, 6, 7])  # view 0: 16 + 4 bytes, stride not read


def test_optional_lists_are_concatenated_from_the_primitives_that_have_them():
    gltf = Gltf()
    normals = gltf.positions(np.ones((3, 3)))
    colours = gltf.accessor(np.arange(12, dtype=np.uint8), "VEC4", 5121)
    gltf.mesh(primitive(gltf.positions(TRIANGLE)),
              primitive(gltf.positions(TRIANGLE), NORMAL=normals, COLOR_0=colours))
    result = decode_model(gltf.glb())
    assert result["vertex_count"] == 6
    np.testing.assert_array_equal(result["normals"], np.ones(9))
    np.testing.assert_array_equal(result["colors"], np.arange(12))
    assert result["batch_ids"] is None


def test_primitives_sharing_an_accessor_are_capped():
    """Each primitive copies its accessor again: a few bytes of document must
    not ask for unbounded memory."""
    floats = 262143  # 87381 vertices, 1 MiB less 4 bytes
    document = {"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}] * 257}],
                "accessors": [{"count": floats // 3, "type": "VEC3"}], "bufferViews": [{}]}
    with pytest.raises(ValueError) as fault:
        decode_document(document, bytes(4 * floats))
    assert str(fault.value) == "Invalid glTF: decoded mesh data exceed 268435456 bytes"
    document["meshes"][0]["primitives"] = document["meshes"][0]["primitives"][:255]
    assert decode_document(document, bytes(4 * floats))["vertex_count"] == 255 * (floats // 3)
