"""What decode_b3dm_py and decode_pnts_py share: the argument, the header
checks, the cutting of the sections and the tables handed back as text."""
import struct

import numpy as np
import pytest

from _quarvex import decode_b3dm_py, decode_pnts_py
from tile_payload_bytes import Gltf, b3dm, payload, pnts, primitive

ONE_POINT = {"POINTS_LENGTH": 1, "POSITION": {"byteOffset": 0}}
ONE_POINT_BODY = struct.pack("<3f", 1.0, 2.0, 3.0)


def triangle_model():
    gltf = Gltf()
    gltf.mesh(primitive(gltf.positions([[0, 0, 0], [1, 0, 0], [0, 1, 0]])))
    return gltf.glb()


DECODERS = [
    pytest.param(decode_b3dm_py, b"b3dm", "Invalid b3dm: ", id="b3dm"),
    pytest.param(decode_pnts_py, b"pnts", "Invalid pnts: ", id="pnts"),
]


def valid(magic, **kwargs):
    """A payload its decoder accepts, with the tables given."""
    if magic == b"b3dm":
        return b3dm(triangle_model(), **kwargs)
    kwargs.setdefault("feature", ONE_POINT)
    return pnts(body=ONE_POINT_BODY, **kwargs)


def test_signature_and_argument_type():
    for decode in (decode_b3dm_py, decode_pnts_py):
        assert decode.__text_signature__ == "(data)"
        assert decode.__doc__ is None
        for wrong in (bytearray(valid(b"pnts")), memoryview(valid(b"pnts")), "pnts", None):
            with pytest.raises(TypeError, match=r"argument 'data' must be bytes, not"):
                decode(wrong)


# --- header ------------------------------------------------------------------

@pytest.mark.parametrize("decode, magic, prefix", DECODERS)
def test_header_checks_in_order(decode, magic, prefix):
    whole = valid(magic)
    with pytest.raises(ValueError) as short:
        decode(whole[:27])
    assert str(short.value) == prefix + "File too small for header"
    other = b"pnts" if magic == b"b3dm" else b"b3dm"
    with pytest.raises(ValueError) as wrong:
        decode(other + whole[4:])
    assert str(wrong.value) == prefix + "Invalid magic: " + str(list(other))
    # The magic is checked before the version.
    with pytest.raises(ValueError, match="Invalid magic"):
        decode(b"glTF" + struct.pack("<I", 7) + whole[8:])
    with pytest.raises(ValueError) as version:
        decode(whole[:4] + struct.pack("<I", 2) + whole[8:])
    assert str(version.value) == prefix + "Unsupported version: 2"


def test_pnts_given_to_the_b3dm_decoder_names_its_bytes():
    with pytest.raises(ValueError) as fault:
        decode_b3dm_py(valid(b"pnts"))
    assert str(fault.value) == "Invalid b3dm: Invalid magic: [112, 110, 116, 115]"


@pytest.mark.parametrize("decode, magic, prefix", DECODERS)
def test_version_and_declared_length_are_reported(decode, magic, prefix):
    data = valid(magic, byte_length=12345)
    result = decode(data)
    assert result["version"] == 1 and result["byte_length"] == 12345
    assert list(result)[:2] == ["version", "byte_length"]


# --- sections ----------------------------------------------------------------

@pytest.mark.parametrize("decode, magic, lengths, need", [
    (decode_pnts_py, b"pnts", (1000, 0, 0, 0), 1028),
    (decode_pnts_py, b"pnts", (0, 4294967295, 0, 0), 28 + 4294967295),
    (decode_pnts_py, b"pnts", (4294967295,) * 4, 28 + 4294967295),
    (decode_b3dm_py, b"b3dm", (4294967295, 0, 0, 0), 28 + 4294967295),
    # The body of a b3dm is never read: what is checked is where the model
    # starts.
    (decode_b3dm_py, b"b3dm", (0, 4294967295, 0, 0), 28 + 4294967295),
    (decode_b3dm_py, b"b3dm", (0, 0, 0, 4294967295), 28 + 4294967295),
    (decode_b3dm_py, b"b3dm", (0, 4294967295, 4294967295, 4294967295), 28 + 2 * 4294967295),
])
def test_sections_past_the_end_are_refused(decode, magic, lengths, need):
    data = payload(magic, lengths=lengths, rest=b" " * 12)
    with pytest.raises(ValueError) as fault:
        decode(data)
    kind = "b3dm" if magic == b"b3dm" else "pnts"
    assert str(fault.value) == (f"Invalid {kind}: section lengths reach past the end of the payload: "
                                f"need {need} bytes, have {len(data)}")


def test_pnts_batch_table_past_the_end_is_refused_and_its_body_ignored():
    batch = b'{"x":1}'
    whole = pnts(ONE_POINT, ONE_POINT_BODY, batch=batch)
    with pytest.raises(ValueError, match=r"need \d+ bytes, have \d+$"):
        decode_pnts_py(whole[:-1])
    # The batch table's binary body follows nothing a pnts reads.
    lengths = (len(b'{"POINTS_LENGTH":1,"POSITION":{"byteOffset":0}}'), 12, len(batch), 4294967295)
    data = pnts(b'{"POINTS_LENGTH":1,"POSITION":{"byteOffset":0}}', ONE_POINT_BODY, batch=batch, lengths=lengths)
    assert decode_pnts_py(data)["batch_table"] == '{"x":1}'


# --- tables ------------------------------------------------------------------

def test_empty_tables():
    result = decode_b3dm_py(b3dm(triangle_model()))
    assert result["feature_table"] == "{}" and result["batch_table"] is None
    with pytest.raises(ValueError, match="^Invalid pnts: Missing POINTS_LENGTH$"):
        decode_pnts_py(pnts(b""))


@pytest.mark.parametrize("text, written", [
    ('{"b": 1, "a": 2}', '{"a":2,"b":1}'),
    ('{\n  "b" : [ 1 , { "d" : null, "c" : true } ],\r\n\t"a" : "x"\n}', '{"a":"x","b":[1,{"c":true,"d":null}]}'),
    # Byte-wise order: upper case before lower case, then bytes past ASCII.
    ('{"\u00e9": 1, "a": 2, "B": 3, "_": 4}', '{"B":3,"_":4,"a":2,"\u00e9":1}'),
    ('{"a": 1, "b": 0, "a": 2}', '{"a":2,"b":0}'),
    ('{"k": [{"z": 1, "z": {"y": 2, "x": 3}}]}', '{"k":[{"z":{"x":3,"y":2}}]}'),
    ('{"i": -5, "u": 18446744073709551615, "f": 1.0, "e": 1e2, "d": 0.1, "s": 2.5e-8}',
     '{"d":0.1,"e":100.0,"f":1.0,"i":-5,"s":2.5e-08,"u":18446744073709551615}'),
    ('"just a string"', '"just a string"'),
    ('[3, 2, 1]', '[3,2,1]'),
    ('{"esc": "a\\"b\\u00e9\\n"}', '{"esc":"a\\"b\u00e9\\n"}'),
])
def test_tables_come_back_compact_and_ordered(text, written):
    result = decode_b3dm_py(b3dm(triangle_model(), feature=text, batch=text))
    assert result["feature_table"] == written
    assert result["batch_table"] == written


def test_a_repeated_member_is_read_with_its_last_value():
    feature = '{"POINTS_LENGTH": 5, "POSITION": {"byteOffset": 0}, "POINTS_LENGTH": 1}'
    assert decode_pnts_py(pnts(feature, ONE_POINT_BODY))["point_count"] == 1


@pytest.mark.parametrize("padding, ok", [(b"    ", True), (b"\n\t\r ", True), (b"\0\0\0", False)])
def test_padding_of_a_table(padding, ok):
    feature = b'{"POINTS_LENGTH":1,"POSITION":{"byteOffset":0}}'
    for data in (pnts(feature + padding, ONE_POINT_BODY),
                 pnts(feature, ONE_POINT_BODY, batch=b'{"x":1}' + padding)):
        if ok:
            assert decode_pnts_py(data)["point_count"] == 1
        else:
            with pytest.raises(ValueError) as fault:
                decode_pnts_py(data)
            assert str(fault.value).startswith("JSON error: trailing characters at line 1 column ")


@pytest.mark.parametrize("text, fault", [
    (b"{", "JSON error: EOF while parsing an object at line 1 column 2"),
    (b"nul", "JSON error: "),
    (b"[" * 128 + b"]" * 128, "JSON error: recursion limit exceeded"),
])
def test_a_table_that_is_no_json(text, fault):
    with pytest.raises(ValueError) as error:
        decode_pnts_py(pnts(text))
    assert str(error.value).startswith(fault)


def test_nesting_of_127_levels_reads():
    text = b"[" * 127 + b"]" * 127
    assert decode_b3dm_py(b3dm(triangle_model(), feature=text))["feature_table"] == text.decode()


@pytest.mark.parametrize("bad, fault", [
    (b"\xff", "invalid utf-8 sequence of 1 bytes from index 6"),
    (b"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 6"),       # overlong
    (b"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 6"),   # surrogate
    (b"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 6"),  # past U+10FFFF
    (b"\xe2\x82A", "invalid utf-8 sequence of 2 bytes from index 6"),
    (b"\xf0\x9f\x98A", "invalid utf-8 sequence of 3 bytes from index 6"),
    (b"\xc3\xa9\xff", "invalid utf-8 sequence of 1 bytes from index 8"),
])
def test_invalid_utf8_in_a_table(bad, fault):
    text = b'{"a":"' + bad + b'"}'
    with pytest.raises(ValueError) as feature:
        decode_pnts_py(pnts(text))
    assert str(feature.value) == "Invalid pnts: Invalid UTF-8 in feature table: " + fault
    with pytest.raises(ValueError) as batch:
        decode_b3dm_py(b3dm(triangle_model(), batch=text))
    assert str(batch.value) == "Invalid b3dm: Invalid UTF-8 in batch table: " + fault


def test_a_sequence_cut_off_by_the_end_of_the_section():
    with pytest.raises(ValueError) as fault:
        decode_pnts_py(pnts(b'{"a":"\xe2\x82'))
    assert str(fault.value) == "Invalid pnts: Invalid UTF-8 in feature table: incomplete utf-8 byte sequence from index 6"


@pytest.mark.parametrize("offset, start", [
    (4, 4), (0, 0), (-4, 0), (4.0, 0), ("4", 0), (None, 0), (True, 0), ([4], 0),
])
def test_property_byte_offset(offset, start):
    body = struct.pack("<4f", 1.0, 2.0, 3.0, 4.0)
    feature = {"POINTS_LENGTH": 1, "POSITION": {"byteOffset": offset}}
    positions = decode_pnts_py(pnts(feature, body))["positions"]
    np.testing.assert_array_equal(positions, np.frombuffer(body, "<f4")[start // 4:start // 4 + 3])


def test_a_property_that_is_no_object_reads_from_offset_zero():
    body = struct.pack("<4f", 1.0, 2.0, 3.0, 4.0)
    positions = decode_pnts_py(pnts({"POINTS_LENGTH": 1, "POSITION": 8}, body))["positions"]
    np.testing.assert_array_equal(positions, [1.0, 2.0, 3.0])
