"""Byte builders of tile payloads for the decoder tests: the 28-byte header
with its tables, binary glTF containers and the glTF documents inside them,
each written field by field so that a test can break any one of them."""
import json
import struct

import numpy as np


def table_bytes(table):
    """A table section: bytes as given, a str as UTF-8, anything else as JSON."""
    if isinstance(table, bytes):
        return table
    if isinstance(table, str):
        return table.encode()
    return json.dumps(table).encode()


def payload(magic, feature=b"", body=b"", batch=b"", batch_body=b"", rest=b"", version=1,
            byte_length=None, lengths=None):
    """Header, feature table, batch table and what follows them; `lengths`
    replaces the four declared section lengths."""
    feature, batch = table_bytes(feature), table_bytes(batch)
    declared = lengths or (len(feature), len(body), len(batch), len(batch_body))
    sections = feature + body + batch + batch_body + rest
    total = 28 + len(sections) if byte_length is None else byte_length
    return struct.pack("<4s6I", magic, version, total, *declared) + sections


def pnts(feature, body=b"", **kwargs):
    return payload(b"pnts", feature, body, **kwargs)


def chunk(kind, data):
    return struct.pack("<I4s", len(data), kind) + data


def glb(document=None, buffer=None, version=2, chunks=None):
    """A binary glTF: a JSON chunk (a dict, str or bytes), a BIN chunk, or the
    chunks given as they are."""
    if chunks is None:
        chunks = []
        if document is not None:
            chunks.append(chunk(b"JSON", table_bytes(document)))
        if buffer is not None:
            chunks.append(chunk(b"BIN\0", buffer))
    body = b"".join(chunks)
    return struct.pack("<4sII", b"glTF", version, 12 + len(body)) + body


def b3dm(model, feature=b"", batch=b"", **kwargs):
    return payload(b"b3dm", feature, batch=batch, rest=model, **kwargs)


class Gltf:
    """A glTF document under construction: each array added becomes a buffer
    view and an accessor over it in one binary buffer."""

    def __init__(self):
        self.buffer = bytearray()
        self.views = []
        self.accessors = []
        self.meshes = []

    def accessor(self, array, type_="SCALAR", component_type=None, **members):
        array = np.ascontiguousarray(array)
        view = {"buffer": 0, "byteOffset": len(self.buffer), "byteLength": array.nbytes}
        self.buffer += array.tobytes()
        self.views.append(view)
        count = array.size // {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}.get(type_, 1)
        accessor = {"bufferView": len(self.views) - 1, "count": count, "type": type_}
        if component_type is not None:
            accessor["componentType"] = component_type
        accessor.update(members)
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def positions(self, array):
        return self.accessor(np.asarray(array, np.float32), "VEC3", 5126)

    def indices(self, array, dtype=np.uint32):
        component = {np.uint8: 5121, np.uint16: 5123, np.uint32: 5125}[dtype]
        return self.accessor(np.asarray(array, dtype), "SCALAR", component)

    def mesh(self, *primitives):
        self.meshes.append({"primitives": list(primitives)})

    def document(self):
        return {"asset": {"version": "2.0"}, "buffers": [{"byteLength": len(self.buffer)}],
                "bufferViews": self.views, "accessors": self.accessors, "meshes": self.meshes}

    def glb(self):
        return glb(self.document(), bytes(self.buffer))


def primitive(position=None, indices=None, **attributes):
    members = {} if position is None else {"POSITION": position}
    members.update(attributes)
    result = {"attributes": members}
    if indices is not None:
        result["indices"] = indices
    return result
