"""One closed outline extruded into a prism: the counts the construction
gives (each cap as the fill makes it, four vertices and two triangles a
wall), a closed outward-facing mesh whose volume is the outline's area times
the height, the uv scale, and each refusal with its message."""

import numpy as np
import pytest

import _quarvex
from prism_checks import assert_triangles_face_their_normals, enclosed_volume, shoelace_area

TRIANGLE = [[0, 0], [1, 0], [0, 1]]
SQUARE = [[0, 0], [2, 0], [2, 2], [0, 2]]
L_SHAPE = [[0, 0], [3, 0], [3, 1], [1, 1], [1, 3], [0, 3]]


def extrude(points, height=1.0, **kwargs):
    return _quarvex.geometry_extrude_polygon_py(np.array(points, np.float32), height, **kwargs)


def test_triangle_of_height_one_has_three_cap_vertices_twice_and_four_per_wall():
    mesh = extrude(TRIANGLE)
    assert mesh["vertex_count"] == 3 + 3 + 3 * 4
    assert mesh["indices"].size == 3 * (1 + 1 + 3 * 2)
    assert mesh["tangents"].shape[0] == 0
    positions, normals = mesh["positions"], mesh["normals"]
    # Ground at y = 0 facing down, the top at the height facing up: (x, y) lies at (x, *, y).
    np.testing.assert_array_equal(positions[:3, 1], 0)
    np.testing.assert_array_equal(positions[3:6, 1], 1)
    np.testing.assert_array_equal(normals[:3], [[0, -1, 0]] * 3)
    np.testing.assert_array_equal(normals[3:6], [[0, 1, 0]] * 3)
    assert sorted(map(tuple, positions[3:6, [0, 2]].tolist())) == [(0, 0), (0, 1), (1, 0)]
    # Walls face outwards: the hypotenuse wall along (1, 1) in the XZ plane.
    wall_normals = {tuple(np.round(n.astype(float), 4).tolist()) for n in normals[6:]}
    assert wall_normals == {(0.0, 0.0, -1.0), (-1.0, 0.0, 0.0), (0.7071, 0.0, 0.7071)}


@pytest.mark.parametrize("ring", [TRIANGLE, SQUARE, L_SHAPE, L_SHAPE[::-1]], ids=["triangle", "square", "concave", "clockwise"])
@pytest.mark.parametrize("height", [1.0, 2.5])
def test_prism_is_closed_outward_and_holds_the_outline_area_times_height(ring, height):
    mesh = extrude(ring, height)
    walls = len(ring)
    assert mesh["vertex_count"] - 4 * walls == 2 * len(ring)  # no vertex added to a simple outline
    assert_triangles_face_their_normals(mesh)
    assert enclosed_volume(mesh) == pytest.approx(abs(shoelace_area(ring)) * height, rel=1e-5)


def test_uv_scale_two_keeps_every_uv_within_zero_to_two_and_reaches_two():
    plain = extrude(TRIANGLE)
    scaled = extrude(TRIANGLE, cap_uv_scale=2)
    assert scaled["uvs"].min() >= 0 and scaled["uvs"].max() <= 2
    np.testing.assert_allclose(scaled["uvs"], 2 * plain["uvs"])
    assert scaled["uvs"][:6].max() == 2  # the cap spans its bounding box


@pytest.mark.parametrize("ring", [TRIANGLE, L_SHAPE])
def test_repeated_first_point_gives_the_identical_mesh(ring):
    open_mesh = extrude(ring)
    closed_mesh = extrude(ring + [ring[0]])
    assert open_mesh.keys() == closed_mesh.keys()
    for key in open_mesh:
        np.testing.assert_array_equal(open_mesh[key], closed_mesh[key], err_msg=key)


def test_rows_are_read_through_the_strides():
    wide = np.array([[x, 9, y] for x, y in L_SHAPE], np.float32)
    strided = _quarvex.geometry_extrude_polygon_py(wide[:, ::2], 1.0)
    np.testing.assert_array_equal(strided["positions"], extrude(L_SHAPE)["positions"])


@pytest.mark.parametrize("rows, height, message", [
    ([[0, 0], [1, 0], [1, 0]], 1.0, "Extrusion produced no geometry, check input winding and height"),
    ([[0, 0], [1, 1], [2, 2]], 1.0, "Extrusion produced no geometry, check input winding and height"),
    ([[0, 0], [1, 0]], float("nan"), "Polygon extrusion requires at least three vertices"),
    (TRIANGLE, 0.0, "Extrusion height must be non-zero to generate volume"),
    (TRIANGLE, 1e-8, "Extrusion height must be non-zero to generate volume"),
    (TRIANGLE, float("nan"), "Extrusion height must be finite"),
    (TRIANGLE, float("inf"), "Extrusion height must be finite"),
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], 1.0, "polygon must have shape (N, 2)"),
])
def test_refusals_name_their_reason(rows, height, message):
    with pytest.raises(ValueError) as caught:
        extrude(rows, height)
    assert str(caught.value) == message


@pytest.mark.parametrize("value", [np.array(TRIANGLE, np.float64), TRIANGLE, np.zeros(6, np.float32)])
def test_polygon_of_another_type_is_refused_by_argument_conversion(value):
    with pytest.raises(TypeError, match="polygon"):
        _quarvex.geometry_extrude_polygon_py(value, 1.0)


def test_negative_height_extrudes_downwards():
    mesh = extrude(SQUARE, -2.0)
    assert mesh["positions"][:, 1].min() == -2.0
    assert mesh["vertex_count"] == 24
