"""decode_pnts_py: POINTS_LENGTH and the global values, the per-point
properties of the feature table's binary body, and world positions."""
import struct

import numpy as np
import pytest

from _quarvex import decode_pnts_py
from tile_payload_bytes import pnts

KEYS = ["version", "byte_length", "point_count", "feature_table", "batch_table", "positions",
        "relative_positions", "rtc_center", "quantized_volume_offset", "quantized_volume_scale", "colors",
        "colors_rgba", "normals", "batch_ids"]
OPTIONAL = ["rtc_center", "quantized_volume_offset", "quantized_volume_scale", "colors", "colors_rgba", "normals",
            "batch_ids"]


def floats(*values):
    return struct.pack(f"<{len(values)}f", *values)


def points(count, body, **properties):
    """A payload of `count` points whose properties are given as offsets
    (an int) or as whole members (a dict or any other JSON value)."""
    feature = {"POINTS_LENGTH": count}
    for name, value in properties.items():
        feature[name] = {"byteOffset": value} if isinstance(value, int) else value
    return decode_pnts_py(pnts(feature, body))


def fails(data, message):
    with pytest.raises(ValueError) as fault:
        decode_pnts_py(data)
    assert str(fault.value) == "Invalid pnts: " + message


def test_two_points_and_the_body_they_need():
    body = floats(1, 2, 3, 4, 5, 6)
    result = points(2, body, POSITION=0)
    assert list(result) == KEYS
    assert result["point_count"] == 2
    for key in ("positions", "relative_positions"):
        assert result[key].dtype == np.float64 and result[key].ndim == 1
        np.testing.assert_array_equal(result[key], [1, 2, 3, 4, 5, 6])
    assert all(result[key] is None for key in OPTIONAL)
    fails(pnts({"POINTS_LENGTH": 2, "POSITION": {"byteOffset": 0}}, body[:23]), "POSITION buffer overrun")
    fails(pnts({"POINTS_LENGTH": 2, "POSITION": {"byteOffset": 4}}, body), "POSITION buffer overrun")


@pytest.mark.parametrize("feature", [
    {"POINTS_LENGTH": 2.0}, {"POINTS_LENGTH": -1}, {"POINTS_LENGTH": "2"}, {"POINTS_LENGTH": None},
    {"POINTS_LENGTH": [2]}, {"POSITION": {"byteOffset": 0}}, {"POINTS_LENGTH": 4294967296},
    {"POINTS_LENGTH": 18446744073709551615}, [2], 2, b"",
])
def test_a_missing_or_malformed_point_count(feature):
    if isinstance(feature, dict):
        feature = dict(feature, POSITION={"byteOffset": 0})
    fails(pnts(feature, floats(*range(6))), "Missing POINTS_LENGTH")


def test_the_largest_point_count_is_checked_against_the_body_first():
    fails(pnts({"POINTS_LENGTH": 4294967295, "POSITION": {"byteOffset": 0}}, bytes(12)), "POSITION buffer overrun")
    fails(pnts({"POINTS_LENGTH": 4294967295, "POSITION_QUANTIZED": {"byteOffset": 0}}, bytes(12)),
          "POSITION_QUANTIZED buffer overrun")


def test_no_points():
    result = points(0, b"", POSITION=0, RGB=0, NORMAL=0, BATCH_ID=0)
    assert result["point_count"] == 0
    for key in ("positions", "relative_positions"):
        assert result[key].dtype == np.float64 and result[key].size == 0
    assert result["colors"].size == 0 and result["normals"].size == 0 and result["batch_ids"].size == 0
    # An offset beyond the body is an overrun even for no points.
    fails(pnts({"POINTS_LENGTH": 0, "POSITION": {"byteOffset": 1}}, b""), "POSITION buffer overrun")


def test_without_positions():
    fails(pnts({"POINTS_LENGTH": 1, "RGB": {"byteOffset": 0}}, bytes(3)), "No POSITION or POSITION_QUANTIZED found")


# --- quantised positions -------------------------------------------------------

QUANTIZED = struct.pack("<6H", 0, 0, 0, 65535, 65535, 65535)


@pytest.mark.parametrize("offset, scale, expected, reported", [
    ([10, 20, 30], [2, 4, 8], [10, 20, 30, 12, 24, 38], ([10.0, 20.0, 30.0], [2.0, 4.0, 8.0])),
    ([10, 20, 30], [2], [10, 20, 30, 12, 21, 31], ([10.0, 20.0, 30.0], None)),
    (None, None, [0, 0, 0, 1, 1, 1], (None, None)),
    (["a", 20.5, 30], [2, None, 8, 9], [0, 20.5, 30, 2, 21.5, 38], (None, None)),
    ([1e300, 0, 0], [1e300, 1, 1], [1e300, 0, 0, 2e300, 1, 1], ([1e300, 0.0, 0.0], [1e300, 1.0, 1.0])),
])
def test_quantized_positions(offset, scale, expected, reported):
    feature = {"POINTS_LENGTH": 2, "POSITION_QUANTIZED": {"byteOffset": 0}}
    if offset is not None:
        feature["QUANTIZED_VOLUME_OFFSET"] = offset
    if scale is not None:
        feature["QUANTIZED_VOLUME_SCALE"] = scale
    result = decode_pnts_py(pnts(feature, QUANTIZED))
    np.testing.assert_array_equal(result["positions"], expected)
    assert (result["quantized_volume_offset"], result["quantized_volume_scale"]) == reported


def test_quantized_values_are_divided_then_scaled_then_offset():
    values = np.arange(0, 65536, 7, dtype=np.uint16)[: 3 * 3000]
    feature = {"POINTS_LENGTH": values.size // 3, "POSITION_QUANTIZED": {"byteOffset": 2},
               "QUANTIZED_VOLUME_OFFSET": [-0.1, 1e6, 3.3], "QUANTIZED_VOLUME_SCALE": [0.7, 13.0, 1e-3]}
    result = decode_pnts_py(pnts(feature, b"\xff\xff" + values.astype("<u2").tobytes()))
    q = values.astype(np.float64).reshape(-1, 3)
    expected = q / 65535.0 * np.array([0.7, 13.0, 1e-3]) + np.array([-0.1, 1e6, 3.3])
    np.testing.assert_array_equal(result["positions"], expected.ravel())


def test_position_wins_over_quantized_positions():
    body = floats(1, 2, 3) + QUANTIZED
    result = points(1, body, POSITION=0, POSITION_QUANTIZED=12)
    np.testing.assert_array_equal(result["positions"], [1, 2, 3])
    fails(pnts({"POINTS_LENGTH": 2, "POSITION_QUANTIZED": {"byteOffset": 1}}, QUANTIZED),
          "POSITION_QUANTIZED buffer overrun")


# --- world positions -----------------------------------------------------------

@pytest.mark.parametrize("center, reported, world", [
    ([100, 200, 300], [100.0, 200.0, 300.0], [101, 202, 303]),
    ([100.5, -2e9, 0.25], [100.5, -2e9, 0.25], [101.5, -2e9 + 2, 3.25]),
    ([100, 200], None, [1, 2, 3]),
    ([100, 200, 300, 400], None, [1, 2, 3]),
    ([100, "200", 300], None, [1, 2, 3]),
    ({"x": 100}, None, [1, 2, 3]),
])
def test_rtc_center(center, reported, world):
    result = points(1, floats(1, 2, 3), POSITION=0, RTC_CENTER=center)
    assert result["rtc_center"] == reported
    np.testing.assert_array_equal(result["positions"], world)
    np.testing.assert_array_equal(result["relative_positions"], [1, 2, 3])


# --- colours, normals, batch ids --------------------------------------------------

def test_rgb_and_rgba_together():
    body = floats(0, 0, 0, 1, 1, 1) + bytes(range(1, 7)) + bytes(range(10, 18))
    result = points(2, body, POSITION=0, RGB=24, RGBA=30)
    np.testing.assert_array_equal(result["colors"], [1, 2, 3, 4, 5, 6])
    np.testing.assert_array_equal(result["colors_rgba"], list(range(10, 18)))
    assert result["colors"].dtype == np.uint8 and result["colors_rgba"].dtype == np.uint8


@pytest.mark.parametrize("name", ["RGB", "RGBA", "NORMAL", "NORMAL_OCT16P", "BATCH_ID"])
def test_a_property_past_the_body_is_left_out(name):
    body = floats(0, 0, 0, 1, 1, 1) + bytes(5)
    key = {"RGB": "colors", "RGBA": "colors_rgba", "NORMAL": "normals", "NORMAL_OCT16P": "normals",
           "BATCH_ID": "batch_ids"}[name]
    assert points(2, body, POSITION=0, **{name: 28})[key] is None
    assert points(2, body, POSITION=0, **{name: 1 << 40})[key] is None


def test_normals():
    normals = floats(0, 0, 1, 0.6, 0.8, 0)
    result = points(2, floats(*range(6)) + normals, POSITION=0, NORMAL=24)
    assert result["normals"].dtype == np.float32
    np.testing.assert_array_equal(result["normals"], np.frombuffer(normals, "<f4"))
    # NORMAL past the body leaves normals out even with NORMAL_OCT16P there.
    result = points(2, floats(*range(6)) + bytes(4), POSITION=0, NORMAL=24, NORMAL_OCT16P=24)
    assert result["normals"] is None


def oct_reference(encoded):
    """The octahedron decoding in single precision, vectorised."""
    e = encoded.astype(np.float32)
    x = e[:, 0] / np.float32(255) * np.float32(2) - np.float32(1)
    y = e[:, 1] / np.float32(255) * np.float32(2) - np.float32(1)
    z = np.float32(1) - np.abs(x) - np.abs(y)
    fold = z < 0
    sx = np.where(x < 0, np.float32(-1), np.float32(1))
    sy = np.where(y < 0, np.float32(-1), np.float32(1))
    fx = np.where(fold, (np.float32(1) - np.abs(y)) * sx, x)
    fy = np.where(fold, (np.float32(1) - np.abs(x)) * sy, y)
    n = np.stack([fx, fy, z], axis=1).astype(np.float32)
    return n / np.sqrt((n * n).sum(axis=1, dtype=np.float32))[:, None]


def test_octahedron_normals():
    grid = np.stack(np.meshgrid(np.arange(256), np.arange(256), indexing="ij"), axis=-1).reshape(-1, 2)
    encoded = grid.astype(np.uint8)
    count = len(encoded)
    result = points(count, bytes(12 * count) + encoded.tobytes(), POSITION=0, NORMAL_OCT16P=12 * count)
    normals = result["normals"].reshape(-1, 3)
    assert result["normals"].dtype == np.float32
    np.testing.assert_allclose(np.linalg.norm(normals.astype(np.float64), axis=1), 1.0, atol=1e-6)
    np.testing.assert_allclose(normals, oct_reference(encoded), atol=1e-7)
    for (bx, by), expected in {(0, 0): (0, 0, -1), (255, 255): (0, 0, -1), (255, 0): (0, 0, -1),
                               (0, 255): (0, 0, -1)}.items():
        np.testing.assert_array_equal(normals[bx * 256 + by], expected)
    # Straight up from the middle of the square: z positive, not folded.
    middle = normals[127 * 256 + 127]
    assert middle[2] > 0.99 and middle[0] < 0 and middle[1] < 0


@pytest.mark.parametrize("member, values", [
    ({"byteOffset": 12}, struct.pack("<2H", 513, 65535)),
    ({"byteOffset": 12, "componentType": "UNSIGNED_SHORT"}, struct.pack("<2H", 513, 65535)),
    ({"byteOffset": 12, "componentType": "UNSIGNED_BYTE"}, bytes([7, 255])),
    ({"byteOffset": 12, "componentType": "UNSIGNED_INT"}, struct.pack("<2I", 70000, 4294967295)),
    ({"byteOffset": 12, "componentType": 5121}, struct.pack("<2H", 513, 65535)),
    (12, struct.pack("<2H", 1, 2)),  # not an object: offset 0, two-byte values
])
def test_batch_ids(member, values):
    body = floats(1, 2, 3) + values + bytes(8)
    width = {"UNSIGNED_BYTE": 1, "UNSIGNED_INT": 4}.get(member.get("componentType") if isinstance(member, dict)
                                                     else None, 2)
    start = 12 if isinstance(member, dict) else 0
    expected = np.frombuffer(body[start:start + 2 * width], {1: "u1", 2: "<u2", 4: "<u4"}[width])
    result = decode_pnts_py(pnts({"POINTS_LENGTH": 1, "POSITION": {"byteOffset": 0}, "BATCH_ID": member}, body))
    np.testing.assert_array_equal(result["batch_ids"], expected[:1])
    assert result["batch_ids"].dtype == np.uint32


@pytest.mark.parametrize("component_type", ["FLOAT", "unsigned_byte", "UNSIGNED_SHORT ", ""])
def test_batch_ids_of_other_component_types_are_left_out(component_type):
    feature = {"POINTS_LENGTH": 1, "POSITION": {"byteOffset": 0},
               "BATCH_ID": {"byteOffset": 0, "componentType": component_type}}
    assert decode_pnts_py(pnts(feature, bytes(16)))["batch_ids"] is None


def test_tables_and_trailing_bytes():
    feature = {"RTC_CENTER": [1, 2, 3], "POINTS_LENGTH": 1, "POSITION": {"byteOffset": 0}}
    data = pnts(feature, floats(1, 2, 3), batch={"id": [5]}, batch_body=b"\1\2") + b"trailing"
    result = decode_pnts_py(data)
    assert result["feature_table"] == '{"POINTS_LENGTH":1,"POSITION":{"byteOffset":0},"RTC_CENTER":[1,2,3]}'
    assert result["batch_table"] == '{"id":[5]}'
