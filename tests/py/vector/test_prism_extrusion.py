"""One polygon ring extruded into a prism on the CPU: the unit square's
vertices, indices, normals and uvs, the ring cleaning and orientation,
rejected rings as four empty arrays, heights of any sign, the argument
refusals, and seeded polygons against the mesh oracle (shapely's area and
containment, a closed outward-wound mesh of volume area x height)."""

import numpy as np
import pytest

import _quarvex
from extruded_prisms import KINDS, assert_prisms_match_the_oracle, seeded_ring, triangle_corners

UNIT_SQUARE = [[0, 0], [1, 0], [1, 1], [0, 1]]


def extrude(points, height=2.0):
    return _quarvex.extrude_polygon_py(np.asarray(points, np.float32), height)


def test_unit_square_of_height_two():
    positions, indices, normals, uvs = extrude(UNIT_SQUARE, 2.0)
    assert (positions.dtype, indices.dtype, normals.dtype, uvs.dtype) == (np.float32, np.uint32, np.float32, np.float32)
    assert (positions.shape, indices.shape, normals.shape, uvs.shape) == ((72,), (36,), (72,), (48,))
    p, n, uv = positions.reshape(-1, 3), normals.reshape(-1, 3), uvs.reshape(-1, 2)
    # Caps: the four corners at y = 0, then at y = 2, uvs equal to (x, y).
    assert sorted(map(tuple, p[:4, [0, 2]].tolist())) == [(0, 0), (0, 1), (1, 0), (1, 1)]
    np.testing.assert_array_equal(p[:4, 1], 0)
    np.testing.assert_array_equal(p[4:8], p[:4] + [0, 2, 0])
    np.testing.assert_array_equal(uv[:8], p[:8][:, [0, 2]])
    np.testing.assert_array_equal(n[:4], [[0, -1, 0]] * 4)
    np.testing.assert_array_equal(n[4:8], [[0, 1, 0]] * 4)
    # Walls in ring order, four vertices each: bottom start, bottom end, top start, top end.
    corners = np.array(UNIT_SQUARE + UNIT_SQUARE[:1], np.float32)
    for k, (normal, (u0, u1)) in enumerate(zip([(0, 0, -1), (1, 0, 0), (0, 0, 1), (-1, 0, 0)],
                                                [(0, 0.25), (0.25, 0.5), (0.5, 1.0), (1.0, 1.0)])):
        w = slice(8 + 4 * k, 12 + 4 * k)
        (x0, z0), (x1, z1) = corners[k], corners[k + 1]
        np.testing.assert_array_equal(p[w], [[x0, 0, z0], [x1, 0, z1], [x0, 2, z0], [x1, 2, z1]])
        np.testing.assert_array_equal(n[w], [normal] * 4)
        np.testing.assert_array_equal(uv[w], [[u0, 0], [u1, 0], [u0, 1], [u1, 1]])
        first = 8 + 4 * k
        np.testing.assert_array_equal(indices[12 + 6 * k:18 + 6 * k],
                                      np.array([0, 2, 1, 2, 3, 1]) + first)
    # Every triangle's (b - a) x (c - a) points away from the cube's centre.
    t = triangle_corners(positions, indices)
    faces = np.cross(t[:, 1] - t[:, 0], t[:, 2] - t[:, 0])
    outward = t.mean(axis=1) - [0.5, 1.0, 0.5]
    assert np.all(np.einsum("ij,ij->i", faces, outward) > 0)
    # and agrees with the vertices' own normals.
    assert np.all(np.einsum("ij,ij->i", faces, n[indices.reshape(-1, 3)].sum(axis=1)) > 0)


def test_clockwise_square_is_reversed_and_its_walls_still_face_outwards():
    clockwise = [[0, 1], [1, 1], [2, 0], [0, 0]]
    positions, indices, normals, _ = extrude(clockwise, 1.0)
    p, n = positions.reshape(-1, 3), normals.reshape(-1, 3)
    # Reversed in place: the walls run from (0, 0) to (2, 0) to (1, 1) to (0, 1).
    np.testing.assert_array_equal(p[8::4][:, [0, 2]], clockwise[::-1])
    inside = [0.75, 0.5, 0.5]  # a point inside the convex prism
    for k in range(4):
        middle = (p[8 + 4 * k] + p[9 + 4 * k]) / 2 - [inside[0], 0, inside[2]]
        assert np.dot(middle, n[8 + 4 * k]) > 0
    t = triangle_corners(positions, indices)
    faces = np.cross(t[:, 1] - t[:, 0], t[:, 2] - t[:, 0])
    assert np.all(np.einsum("ij,ij->i", faces, t.mean(axis=1) - inside) > 0)


L_SHAPE = [[0, 0], [3, 0], [3, 1], [1, 1], [1, 3], [0, 3]]


@pytest.mark.parametrize("variant", [
    pytest.param(L_SHAPE + [[0, 0]], id="closing repeat"),
    pytest.param(L_SHAPE + [[5e-7, -5e-7]], id="closing repeat within 1e-12 squared"),
    pytest.param(L_SHAPE[:2] + [L_SHAPE[1], [3, 5e-7]] + L_SHAPE[2:], id="consecutive repeats"),
    pytest.param(np.c_[np.array(L_SHAPE, np.float32), np.full(6, 7, np.float32)], id="a third column"),
])
def test_variants_of_a_ring_give_the_mesh_of_the_plain_ring(variant):
    plain = extrude(L_SHAPE)
    for got, want in zip(extrude(variant), plain):
        np.testing.assert_array_equal(got, want)


def test_rows_are_read_through_any_strides():
    plain = extrude(L_SHAPE)
    wide = np.zeros((12, 6), np.float32)
    wide[::2, ::3] = L_SHAPE
    for array in (wide[::2, ::3], np.asfortranarray(np.array(L_SHAPE, np.float32)), np.array(L_SHAPE[::-1], np.float32)[::-1]):
        for got, want in zip(_quarvex.extrude_polygon_py(array, 2.0), plain):
            np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("rows", [
    pytest.param(np.zeros((0, 2), np.float32), id="empty"),
    pytest.param(np.zeros((0, 1), np.float32), id="empty with one column"),
    pytest.param([[0, 0], [1, 0]], id="two points"),
    pytest.param([[0, 0], [1, 0], [0, 0]], id="two points and the closing one"),
    pytest.param([[0, 0], [1, 1], [3, 3]], id="three collinear points"),
    pytest.param([[2, 0], [2, 1], [2, 4], [2, 2]], id="zero width"),
    pytest.param([[0, 0], [1, 0], [np.nan, 1]], id="NaN"),
])
def test_rejected_rings_give_four_empty_arrays(rows):
    result = extrude(rows)
    assert [a.size for a in result] == [0, 0, 0, 0]
    assert [a.dtype for a in result] == [np.float32, np.uint32, np.float32, np.float32]


def test_ring_at_most_1e_minus_6_wide_gets_cap_u_zero():
    ring = [[0, 0], [1e-6, 0], [1e-6, 5], [0, 5]]
    positions, indices, _, uvs = extrude(ring)
    assert indices.size > 0
    cap_uv = uvs.reshape(-1, 2)[:8]
    np.testing.assert_array_equal(cap_uv[:, 0], 0)
    np.testing.assert_array_equal(cap_uv[:, 1], positions.reshape(-1, 3)[:8, 2] / 5)


@pytest.mark.parametrize("height", [0.0, -3.0])
def test_zero_and_negative_heights_are_accepted_with_the_top_normal_kept(height):
    positions, indices, normals, uvs = extrude(UNIT_SQUARE, height)
    p, n = positions.reshape(-1, 3), normals.reshape(-1, 3)
    assert indices.size == 36
    np.testing.assert_array_equal(p[4:8, 1], height)
    np.testing.assert_array_equal(n[4:8], [[0, 1, 0]] * 4)
    np.testing.assert_array_equal(uvs.reshape(-1, 2)[8:, 1], [0, 0, 1, 1] * 4)  # v runs 0 to 1 whatever the height


@pytest.mark.parametrize("value", [np.array(UNIT_SQUARE, np.float64), UNIT_SQUARE, np.zeros(8, np.float32),
                                   np.zeros((2, 4, 2), np.float32), "polygon"])
def test_a_polygon_that_is_no_two_dimensional_float32_array_is_a_type_error(value):
    with pytest.raises(TypeError, match="polygon"):
        _quarvex.extrude_polygon_py(value, 1.0)


def test_a_height_that_is_no_number_is_a_type_error():
    with pytest.raises(TypeError, match="height"):
        _quarvex.extrude_polygon_py(np.array(UNIT_SQUARE, np.float32), "high")


@pytest.mark.parametrize("columns", [0, 1])
def test_an_array_of_rows_with_fewer_than_two_columns_is_a_value_error(columns):
    with pytest.raises(ValueError) as caught:
        _quarvex.extrude_polygon_py(np.zeros((3, columns), np.float32), 1.0)
    assert str(caught.value) == f"polygon array must have at least 2 columns, got {columns}"


def test_keywords_and_the_signature():
    import inspect
    assert str(inspect.signature(_quarvex.extrude_polygon_py)) == "(polygon, height)"
    by_keyword = _quarvex.extrude_polygon_py(height=2.0, polygon=np.array(UNIT_SQUARE, np.float32))
    for got, want in zip(by_keyword, extrude(UNIT_SQUARE)):
        np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("kind", KINDS)
def test_seeded_polygons_pass_the_mesh_oracle(kind):
    rings = [seeded_ring(kind, seed) for seed in range(6)]
    height = 3.5
    meshes = [_quarvex.extrude_polygon_py(ring, height) for ring in rings]
    assert_prisms_match_the_oracle(meshes, rings, height)
