"""MultiPolygonZ outlines fanned from their first point into one mesh with
smooth vertex normals: the fan's triangles, the offsets of later outlines,
the normals of flat, tilted and degenerate triangles, and the refusals."""

import numpy as np
import pytest

import _quarvex

SQUARE = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]


def fan(*outlines):
    return _quarvex.converters_multipolygonz_to_obj_py([np.array(o, np.float32) for o in outlines])


def test_counter_clockwise_square_fans_into_two_triangles_facing_up():
    mesh = fan(SQUARE)
    assert mesh["vertex_count"] == 4
    assert mesh["indices"].reshape(-1, 3).tolist() == [[0, 1, 2], [0, 2, 3]]
    np.testing.assert_array_equal(mesh["normals"], [[0, 0, 1]] * 4)
    assert mesh["uvs"].shape[0] == 0 and mesh["tangents"].shape[0] == 0


def test_repeated_closing_point_stays_a_vertex_with_a_zero_area_triangle():
    mesh = fan(SQUARE + [SQUARE[0]])
    assert mesh["vertex_count"] == 5
    assert mesh["indices"].reshape(-1, 3).tolist() == [[0, 1, 2], [0, 2, 3], [0, 3, 4]]
    np.testing.assert_array_equal(mesh["normals"], [[0, 0, 1]] * 5)


def test_later_outlines_start_after_the_earlier_ones_and_short_ones_are_skipped():
    triangle = [[0, 0, 1], [0, 1, 1], [1, 0, 1]]  # clockwise seen from +z: faces down
    mesh = fan(triangle, [[5, 5, 5], [6, 6, 6]], SQUARE)
    assert mesh["vertex_count"] == 7
    assert mesh["indices"].reshape(-1, 3).tolist() == [[0, 1, 2], [3, 4, 5], [3, 5, 6]]
    np.testing.assert_array_equal(mesh["normals"][:3], [[0, 0, -1]] * 3)


def test_normals_average_the_faces_around_a_vertex():
    # Two faces folded along the x axis: one in the plane z = 0, one in y = 0.
    mesh = fan([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 0, 0], [0, 0, 1], [1, 0, 0]])
    np.testing.assert_allclose(mesh["normals"][:3], [[0, 0, 1]] * 3, atol=1e-6)
    np.testing.assert_allclose(mesh["normals"][3:], [[0, 1, 0]] * 3, atol=1e-6)
    points = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 1], [0, 1, 0]], float)
    shared = fan(points)

    def unit(v):
        return v / np.linalg.norm(v)

    first = unit(np.cross(points[1] - points[0], points[2] - points[0]))
    second = unit(np.cross(points[2] - points[0], points[3] - points[0]))
    # Corners 0 and 2 belong to both triangles of the fan, which tilt apart.
    expected = [unit(first + second), first, unit(first + second), second]
    np.testing.assert_allclose(shared["normals"], expected, atol=1e-6)


def test_empty_list_gives_an_empty_mesh():
    mesh = _quarvex.converters_multipolygonz_to_obj_py([])
    assert mesh["vertex_count"] == 0 and mesh["triangle_count"] == 0


def test_concave_outline_is_fanned_without_a_test():
    arrow = [[0, 0, 0], [2, 1, 0], [4, 0, 0], [2, 3, 0]]
    assert fan(arrow)["indices"].reshape(-1, 3).tolist() == [[0, 1, 2], [0, 2, 3]]


@pytest.mark.parametrize("element, error, message", [
    (np.zeros((3, 2), np.float32), ValueError, r"^polygon must have shape \(N,3\)$"),
    (np.zeros((3, 3), np.float64), TypeError, "float32"),
    (np.zeros(9, np.float32), TypeError, "two dimensions"),
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], TypeError, "numpy.ndarray"),
])
def test_elements_of_another_shape_or_type_are_refused(element, error, message):
    with pytest.raises(error, match=message):
        _quarvex.converters_multipolygonz_to_obj_py([np.array(SQUARE, np.float32), element])


def test_polys_must_be_a_list():
    with pytest.raises(TypeError, match="polys"):
        _quarvex.converters_multipolygonz_to_obj_py((np.array(SQUARE, np.float32),))
