import math

import numpy as np
import pytest

from _quarvex import PointBuffer


def f32(values):
    return np.asarray(values, dtype=np.float32)


def test_empty_buffer():
    buffer = PointBuffer([])
    assert (buffer.point_count, buffer.byte_size(), buffer.gpu_byte_size()) == (0, 0, 0)
    for array in (buffer.create_gpu_buffer(), buffer.create_gpu_buffer_anchored((0.0, 0.0, 0.0)),
                  buffer.create_viewer_gpu_buffer([0, 0, 0], [1, 1, 1])):
        assert array.dtype == np.float32 and array.shape == (0,)


def test_sizes_and_repr():
    buffer = PointBuffer([0, 1, 2, 3, 4, 5], [255, 0, 128, 1, 2, 3])
    assert buffer.byte_size() == 54 and buffer.gpu_byte_size() == 48
    assert repr(buffer) == "PointBuffer(point_count=2, cpu_bytes=54, gpu_bytes=48)"
    assert PointBuffer.point_count.__doc__ == "Number of points stored in this buffer."


def test_six_float_layout_with_and_without_colours():
    coloured = PointBuffer([1, 2, 3], [255, 0, 128]).create_gpu_buffer()
    np.testing.assert_array_equal(coloured, f32([1, 2, 3, 1.0, 0.0, np.float32(128) / np.float32(255)]))
    plain = PointBuffer(np.array([1.5, 2, 3, 4, 5, 6])).create_gpu_buffer()
    np.testing.assert_array_equal(plain, f32([1.5, 2, 3, 1, 1, 1, 4, 5, 6, 1, 1, 1]))


def test_implicit_anchor_is_a_first_point_beyond_a_thousand_units():
    far = PointBuffer([2000, 0, 0, 2001.25, 5, 6]).create_gpu_buffer()
    np.testing.assert_array_equal(far, f32([0, 0, 0, 1, 1, 1, 1.25, 5, 6, 1, 1, 1]))
    at_limit = PointBuffer([1000, 0, 0, 7, 8, 9]).create_gpu_buffer()
    np.testing.assert_array_equal(at_limit, f32([1000, 0, 0, 1, 1, 1, 7, 8, 9, 1, 1, 1]))


def test_explicit_anchor_follows_the_same_rule():
    buffer = PointBuffer([1e7 + 0.5, 3, 4])
    np.testing.assert_array_equal(buffer.create_gpu_buffer_anchored((1e7, 0.0, 0.0)), f32([0.5, 3, 4, 1, 1, 1]))
    origin = buffer.create_gpu_buffer_anchored((0.0, 0.0, 0.0))
    for anchor in [(500.0, 0.0, 0.0), (math.nan, 5000.0, 0.0), (1000.0, 0.0, 0.0)]:
        np.testing.assert_array_equal(buffer.create_gpu_buffer_anchored(anchor), origin)
    with pytest.raises(TypeError, match="anchor_origin"):
        buffer.create_gpu_buffer_anchored([2000.0, 0.0, 0.0])
    with pytest.raises(TypeError, match="anchor_origin"):
        buffer.create_gpu_buffer_anchored((2000.0, 0.0))


def test_viewer_layout():
    buffer = PointBuffer([5000, -10, 0, 5001, 5, 1, 5002, 50, 2], [255, 0, 51, 1, 2, 3, 4, 5, 6])
    records = buffer.create_viewer_gpu_buffer((123, 0, -9), (-4, 10, 77)).reshape(3, 12)
    np.testing.assert_array_equal(records[:, 0:3], f32([[0, 0, 0], [1, 15, 1], [2, 60, 2]]))  # anchored at the first point
    np.testing.assert_array_equal(records[:, 3], f32([0.0, 0.5, 1.0]))
    np.testing.assert_array_equal(records[0, 4:7], f32([1.0, 0.0, 0.2]))
    np.testing.assert_array_equal(records[:, 7:], np.tile(f32([0.5, 1, 0, 0, 0]), (3, 1)))
    flat = PointBuffer([0, 0.0005, 0]).create_viewer_gpu_buffer([0, 0, 0], [0, 0, 0])
    assert flat[3] == np.float32(0.5)  # equal bounds: a range of 0.001
    np.testing.assert_array_equal(flat[4:7], f32([1, 1, 1]))
    with pytest.raises(ValueError, match="^expected a sequence of length 3 \\(got 2\\)$"):
        buffer.create_viewer_gpu_buffer([0, 0], [1, 1, 1])
    with pytest.raises(TypeError, match="bounds_max"):
        buffer.create_viewer_gpu_buffer([0, 0, 0], "abc")


@pytest.mark.parametrize("args,error,message", [
    (([1, 2, 3, 4],), ValueError, "^positions length must be a multiple of 3$"),
    (([1, 2, 3], [1, 2]), ValueError, "^colors length 2 does not match point_count\\*3 = 3$"),
    (([1, 2, 3, 4], [1, 2]), ValueError, "^positions length must be a multiple of 3$"),
    (("123",), TypeError, "positions"),
    (([1, 2, "x"],), TypeError, "positions"),
    (([1, 2, 3], [1, 2, 3.0]), TypeError, "colors"),
    (([1, 2, 3], "abc"), TypeError, "colors"),
    (([1, 2, 3], [1, 2, 256]), OverflowError, "colors"),
    (([1, 2, 3], [1, -1, 2]), OverflowError, "colors"),
])
def test_construction_refusals(args, error, message):
    with pytest.raises(error, match=message):
        PointBuffer(*args)


def test_anchored_interleave_keeps_the_double_precision_difference():
    buffer = PointBuffer([1000000.5, 2.0, 3.0], [255, 0, 128])
    got = buffer.create_gpu_buffer_anchored((1000000.0, 0.0, 0.0))
    np.testing.assert_array_equal(got, f32([0.5, 2.0, 3.0, 1.0, 0.0, np.float32(128) / np.float32(255)]))
