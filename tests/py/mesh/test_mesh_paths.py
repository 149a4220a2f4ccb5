"""Meshes along a path: ribbons (widths linear in the point index, corners
widened by the join style), thick polylines of one world width, and tubes
with parallel-transported rings and optional caps."""

import inspect
import math

import numpy as np
import pytest

import _quarvex as q


def path(*points):
    return np.array(points, np.float32)


STRAIGHT = path([0, 0, 0], [2, 0, 0])
RIGHT_ANGLE = path([0, 0, 0], [1, 0, 0], [1, 1, 0])


def half_offsets(mesh):
    """Half the distance between the two vertices of each cross-section."""
    p = mesh["positions"]
    return np.linalg.norm(p[1::2] - p[0::2], axis=1) / 2


SIGNATURES = {
    "geometry_generate_ribbon_py":
        "(path, width_start, width_end, join_style=None, miter_limit=None, join_styles=None)",
    "geometry_generate_thick_polyline_py": "(path, width_world, depth_offset=None, join_style=None, miter_limit=None)",
    "geometry_generate_tube_py": "(path, radius_start, radius_end, radial_segments, cap_ends)",
}


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_signatures(name):
    assert str(inspect.signature(getattr(q, name))) == SIGNATURES[name]
    if name == "geometry_generate_thick_polyline_py":
        assert getattr(q, name).__doc__.endswith("Python binding for thick polyline generation.")


@pytest.mark.parametrize("join_style", ["bevel", "round", "miter", None, "anything"])
def test_a_straight_ribbon(join_style):
    # The ends keep the width asked for whatever the join, the default miter
    # included.
    mesh = q.geometry_generate_ribbon_py(STRAIGHT, 1.0, 1.0, join_style)
    np.testing.assert_allclose(mesh["positions"], [[0, -0.5, 0], [0, 0.5, 0], [2, -0.5, 0], [2, 0.5, 0]])
    np.testing.assert_array_equal(mesh["normals"], np.tile([0, 1, 0], (4, 1)))
    np.testing.assert_array_equal(mesh["uvs"], [[0, 0], [0, 1], [1, 0], [1, 1]])
    np.testing.assert_array_equal(mesh["indices"], [0, 2, 3, 0, 3, 1])
    assert mesh["tangents"].shape == (0, 4)


@pytest.mark.parametrize(
    "join_style, miter_limit, scale",
    [
        ("round", None, math.sqrt(2)),
        ("miter", None, 2.0),
        ("bevel", None, 1.0),
        ("round", 1.2, 1.2),
        ("miter", 1.2, 1.2),
        ("miter", 0.5, 1.0),  # a limit below 1 counts as 1
        ("miter", float("nan"), 1.0),
    ],
)
def test_a_right_angle_widens_by_the_join(join_style, miter_limit, scale):
    mesh = q.geometry_generate_ribbon_py(RIGHT_ANGLE, 1.0, 1.0, join_style, miter_limit)
    np.testing.assert_allclose(half_offsets(mesh), [0.5, 0.5 * scale, 0.5], rtol=1e-5)
    # the corner's offset runs along the bisector, outward (-x, +y) first
    corner = mesh["positions"][2:4]
    np.testing.assert_allclose(corner[1] - corner[0], 2 * 0.5 * scale * np.array([-1, 1, 0]) / math.sqrt(2),
                               rtol=1e-5, atol=1e-6)


def test_per_point_join_codes_override_the_call_style():
    mesh = q.geometry_generate_ribbon_py(RIGHT_ANGLE, 1.0, 1.0, "miter", None, np.array([0, 2], np.uint8))
    np.testing.assert_allclose(half_offsets(mesh)[1], 0.5 * math.sqrt(2), rtol=1e-5)
    bevel = q.geometry_generate_ribbon_py(RIGHT_ANGLE, 1.0, 1.0, "round", None, np.array([0, 1, 0], np.uint8))
    np.testing.assert_allclose(half_offsets(bevel)[1], 0.5, rtol=1e-5)


def test_strided_join_codes_are_read_in_element_order():
    codes = np.array([0, 9, 1, 9, 0, 9], np.uint8)[::2]  # 0, 1, 0
    assert not codes.flags.c_contiguous
    mesh = q.geometry_generate_ribbon_py(RIGHT_ANGLE, 1.0, 1.0, "miter", None, codes)
    np.testing.assert_allclose(half_offsets(mesh)[1], 0.5, rtol=1e-5)


@pytest.mark.parametrize("direction", [1.0, -1.0])
def test_a_ribbon_along_z_offsets_along_x(direction):
    mesh = q.geometry_generate_ribbon_py(path([0, 0, 0], [0, 0, direction]), 1.0, 1.0, "bevel")
    normals = mesh["normals"]
    np.testing.assert_allclose(np.abs(normals), np.tile([1, 0, 0], (4, 1)))
    offsets = mesh["positions"][1::2] - mesh["positions"][0::2]
    np.testing.assert_allclose(np.abs(offsets), np.tile([1, 0, 0], (2, 1)))


def test_widths_grow_with_the_point_index_not_the_distance():
    mesh = q.geometry_generate_ribbon_py(path([0, 0, 0], [0.1, 0, 0], [5, 0, 0]), 1.0, 3.0, "bevel")
    np.testing.assert_allclose(half_offsets(mesh), [0.5, 1.0, 1.5], rtol=1e-6)
    np.testing.assert_allclose(mesh["uvs"][::2, 0], [0, 0.02, 1], rtol=1e-5)


def test_a_path_read_through_its_strides():
    wide = np.zeros((2, 6), np.float32)
    wide[1, ::2] = [2, 0, 0]
    view = wide[:, ::2]
    assert not view.flags.c_contiguous
    mesh = q.geometry_generate_ribbon_py(view, 1.0, 1.0, "bevel")
    np.testing.assert_allclose(mesh["positions"][2], [2, -0.5, 0])


@pytest.mark.parametrize("points", [np.zeros((0, 3), np.float32), path([1, 2, 3])])
@pytest.mark.parametrize(
    "call",
    [
        lambda p: q.geometry_generate_ribbon_py(p, 1.0, 1.0),
        lambda p: q.geometry_generate_thick_polyline_py(p, 1.0),
        lambda p: q.geometry_generate_tube_py(p, 1.0, 1.0, 8, True),
    ],
    ids=["ribbon", "thick", "tube"],
)
def test_too_few_points_give_an_empty_mesh(points, call):
    mesh = call(points)
    assert mesh["vertex_count"] == 0 and len(mesh["indices"]) == 0


@pytest.mark.parametrize(
    "call",
    [
        lambda p: q.geometry_generate_ribbon_py(p, 1.0, 1.0),
        lambda p: q.geometry_generate_thick_polyline_py(p, 0.0),  # the shape is checked first
        lambda p: q.geometry_generate_tube_py(p, 1.0, 1.0, 4, False),
    ],
    ids=["ribbon", "thick", "tube"],
)
def test_a_path_needs_three_columns(call):
    with pytest.raises(ValueError, match=r"^path must have shape \(N, 3\)$"):
        call(np.zeros((4, 2), np.float32))
    with pytest.raises(TypeError, match="path"):
        call(np.zeros((4, 3), np.float64))


@pytest.mark.parametrize(
    "kwargs, error, name",
    [
        ({"width_start": "wide"}, TypeError, "width_start"),
        ({"join_style": 3}, TypeError, "join_style"),
        ({"miter_limit": "big"}, TypeError, "miter_limit"),
        ({"join_styles": np.array([1, 2], np.int32)}, TypeError, "join_styles"),
        ({"join_styles": np.zeros((2, 2), np.uint8)}, TypeError, "join_styles"),
    ],
)
def test_ribbon_argument_errors_name_the_argument(kwargs, error, name):
    args = {"path": STRAIGHT, "width_start": 1.0, "width_end": 1.0, **kwargs}
    with pytest.raises(error, match=name):
        q.geometry_generate_ribbon_py(**args)


def test_a_thick_polyline_is_a_ribbon_raised_by_the_depth_offset():
    ribbon = q.geometry_generate_ribbon_py(RIGHT_ANGLE, 0.5, 0.5, "round")
    thick = q.geometry_generate_thick_polyline_py(RIGHT_ANGLE, 0.5, 0.25, "round")
    np.testing.assert_array_equal(thick["positions"][:, :2], ribbon["positions"][:, :2])
    np.testing.assert_allclose(thick["positions"][:, 2], ribbon["positions"][:, 2] + 0.25)
    np.testing.assert_array_equal(thick["indices"], ribbon["indices"])
    flat = q.geometry_generate_thick_polyline_py(RIGHT_ANGLE, 0.5, None, "round")
    np.testing.assert_array_equal(flat["positions"], ribbon["positions"])


@pytest.mark.parametrize("width", [0.0, -1.0, float("inf"), float("nan")])
def test_a_thick_polyline_needs_a_positive_finite_width(width):
    with pytest.raises(ValueError, match=r"^width_world must be positive finite$"):
        q.geometry_generate_thick_polyline_py(STRAIGHT, width)


def test_a_capped_tube_over_two_points():
    tube = q.geometry_generate_tube_py(STRAIGHT, 0.5, 0.5, 4, True)
    assert tube["vertex_count"] == 10 and len(tube["indices"]) == 48
    rings = tube["positions"][:8]
    # ring vertex 0 lies on the first frame's normal, Z x X = +y
    np.testing.assert_allclose(rings[0], [0, 0.5, 0], atol=1e-6)
    np.testing.assert_allclose(rings[4], [2, 0.5, 0], atol=1e-6)
    np.testing.assert_allclose(np.linalg.norm(rings[:, 1:], axis=1), 0.5, rtol=1e-6)
    np.testing.assert_allclose(tube["positions"][8:], [[0, 0, 0], [2, 0, 0]])
    np.testing.assert_allclose(tube["normals"][8:], [[-1, 0, 0], [1, 0, 0]])
    np.testing.assert_allclose(tube["uvs"][8:], [[0, 0], [1, 1]])
    np.testing.assert_allclose(tube["uvs"][:4, 1], [0, 0.25, 0.5, 0.75])
    centres = np.repeat([[0, 0, 0], [2, 0, 0]], 4, axis=0)
    np.testing.assert_allclose(tube["normals"][:8], (rings - centres) / 0.5, atol=1e-6)
    indices = tube["indices"].reshape(-1, 3)
    assert indices[0].tolist() == [0, 5, 4] and indices[1].tolist() == [0, 1, 5]
    assert indices[8].tolist() == [8, 1, 0] and indices[12].tolist() == [9, 4, 5]


@pytest.mark.parametrize("cap_ends", [False, True])
def test_every_tube_triangle_faces_outward(cap_ends):
    # Sides and caps alike, so that culling the back faces keeps the outside.
    # A gently winding helix: rings far apart compared with the turns.
    t = np.linspace(0, 2 * np.pi, 40)
    points = np.column_stack([np.cos(t), np.sin(t), 0.3 * t]).astype(np.float32)
    tube = q.geometry_generate_tube_py(points, 0.1, 0.05, 6, cap_ends)
    p = tube["positions"]
    tri = p[tube["indices"].reshape(-1, 3)]
    face = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    mean_normal = tube["normals"][tube["indices"].reshape(-1, 3)].sum(axis=1)
    assert np.all(np.einsum("ij,ij->i", face, mean_normal) > 0)


def test_radii_run_from_start_to_end():
    tube = q.geometry_generate_tube_py(path([0, 0, 0], [1, 0, 0], [2, 0, 0]), 1.0, 3.0, 5, False)
    radii = np.linalg.norm(tube["positions"][:, 1:], axis=1).reshape(3, 5)
    np.testing.assert_allclose(radii, np.tile([[1.0], [2.0], [3.0]], (1, 5)), rtol=1e-6)


@pytest.mark.parametrize("segments", [0, 2])
def test_fewer_than_three_segments_give_an_empty_tube(segments):
    assert q.geometry_generate_tube_py(STRAIGHT, 1.0, 1.0, segments, True)["vertex_count"] == 0


@pytest.mark.parametrize(
    "segments, cap_ends, error, match",
    [
        (-1, True, OverflowError, "radial_segments"),
        (4, 1, TypeError, "cap_ends"),
        (2**31, False, ValueError, r"^tube would have 4294967296 vertices, more than 16777216$"),
    ],
)
def test_tube_argument_refusals(segments, cap_ends, error, match):
    with pytest.raises(error, match=match):
        q.geometry_generate_tube_py(STRAIGHT, 1.0, 1.0, segments, cap_ends)


def test_a_path_beyond_the_limit_is_refused_before_it_is_copied():
    huge = np.broadcast_to(np.zeros((1, 3), np.float32), (2**40, 3))
    with pytest.raises(ValueError, match=r"^path must have at most 4194304 points$"):
        q.geometry_generate_ribbon_py(huge, 1.0, 1.0)
