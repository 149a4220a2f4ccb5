"""Whole-mesh transforms: scaling about a pivot with the normals' inverse
transpose and the winding reversed under mirroring, axis flips and swaps,
bounds and centring; each on its own copy of the caller's mesh."""

import inspect
import math

import numpy as np
import pytest

import _quarvex as q


def triangle(**extra):
    mesh = {
        "positions": np.array([[2, 0, 0], [0, 1, 0], [0, 0, 3]], np.float32),
        "normals": np.array([[1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32),
        "uvs": np.array([[0, 0], [1, 0], [0, 1]], np.float32),
        "tangents": np.array([[1, 0, 0, 1], [0, 1, 0, -1], [0, 0, 1, 1]], np.float32),
        "indices": np.array([0, 1, 2], np.uint32),
    }
    mesh.update(extra)
    return mesh


SIGNATURES = {
    "geometry_transform_scale_py": "(mesh, scale, pivot=None)",
    "geometry_transform_flip_axis_py": "(mesh, axis)",
    "geometry_transform_swap_axes_py": "(mesh, axis_a, axis_b)",
    "geometry_transform_bounds_py": "(mesh)",
    "geometry_transform_center_py": "(mesh, target=None)",
}


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_signatures(name):
    assert str(inspect.signature(getattr(q, name))) == SIGNATURES[name]


def test_scaling_about_a_pivot_keeps_normal_directions():
    out, flipped = q.geometry_transform_scale_py(triangle(), (2, 2, 2), (1, 0, 0))
    assert flipped is False
    np.testing.assert_array_equal(out["positions"], [[3, 0, 0], [-1, 2, 0], [-1, 0, 6]])
    np.testing.assert_array_equal(out["normals"], triangle()["normals"])
    np.testing.assert_array_equal(out["indices"], [0, 1, 2])


def test_mirroring_reverses_the_winding_and_the_normal():
    out, flipped = q.geometry_transform_scale_py(triangle(), (-1, 1, 1))
    assert flipped is True
    np.testing.assert_array_equal(out["indices"], [0, 2, 1])
    np.testing.assert_array_equal(out["normals"][0], [-1, 0, 0])
    np.testing.assert_array_equal(out["positions"][0], [-2, 0, 0])


@pytest.mark.parametrize("scale, flipped", [((-1, -1, 1), False), ((-1, -1, -1), True), ((1, 2, -3), True)])
def test_the_winding_follows_the_sign_of_the_determinant(scale, flipped):
    out, flag = q.geometry_transform_scale_py(triangle(), scale)
    assert flag is flipped
    np.testing.assert_array_equal(out["indices"], [0, 2, 1] if flipped else [0, 1, 2])


def test_normals_follow_the_inverse_transpose_of_a_non_uniform_scale():
    n = np.array([[1, 1, 0]] * 3, np.float32) / np.float32(math.sqrt(2))
    out, _ = q.geometry_transform_scale_py(triangle(normals=n), (2, 1, 1))
    expected = np.array([0.5, 1, 0]) / np.linalg.norm([0.5, 1, 0])
    np.testing.assert_allclose(out["normals"], [expected] * 3, rtol=1e-6)
    # Still perpendicular to the scaled surface: the edge (1, -1, 0) becomes (2, -1, 0).
    assert abs(np.dot(out["normals"][0].astype(np.float64), [2, -1, 0])) < 1e-6


def test_zero_normals_stay_zero():
    out, _ = q.geometry_transform_scale_py(triangle(normals=np.zeros((3, 3), np.float32)), (2, 3, 4))
    assert not out["normals"].any()


@pytest.mark.parametrize("scale, message", [
    ((0.001, 0.001, 0.001), "transform matrix must be non-singular for mesh operations"),
    ((1e-9, 1, 1), "scale components must be non-zero for mesh scaling"),
    ((1, 0, 1), "scale components must be non-zero for mesh scaling"),
])
def test_degenerate_scales_are_refused(scale, message):
    with pytest.raises(ValueError) as raised:
        q.geometry_transform_scale_py(triangle(), scale)
    assert str(raised.value) == message


NON_FINITE = [math.nan, math.inf, -math.inf, 1e39]  # 1e39 narrows to a 32-bit infinity


@pytest.mark.parametrize("value", NON_FINITE)
@pytest.mark.parametrize("argument, message", [
    ("scale", "scale components must be finite for mesh scaling"),
    ("pivot", "pivot components must be finite"),
])
def test_non_finite_scales_and_pivots_are_refused(argument, message, value):
    arguments = {"scale": (2.0, 2.0, 2.0), "pivot": (1.0, 0.0, 0.0)}
    arguments[argument] = (1.0, value, 1.0)
    mesh = triangle()
    with pytest.raises(ValueError) as raised:
        q.geometry_transform_scale_py(mesh, arguments["scale"], arguments["pivot"])
    assert str(raised.value) == message
    np.testing.assert_array_equal(mesh["positions"], triangle()["positions"])


def test_flipping_an_axis_negates_it_and_always_reverses_the_winding():
    out, flipped = q.geometry_transform_flip_axis_py(triangle(), 1)
    assert flipped is True
    np.testing.assert_array_equal(out["positions"][:, 1], [0, -1, 0])
    np.testing.assert_array_equal(out["normals"][1], [0, -1, 0])
    np.testing.assert_array_equal(out["indices"], [0, 2, 1])


def test_swapping_two_axes_exchanges_them_and_reverses_the_winding():
    out, swapped = q.geometry_transform_swap_axes_py(triangle(), 0, 2)
    assert swapped is True
    np.testing.assert_array_equal(out["positions"], triangle()["positions"][:, ::-1])
    np.testing.assert_array_equal(out["normals"], triangle()["normals"][:, ::-1])
    np.testing.assert_array_equal(out["indices"], [0, 2, 1])
    same, swapped = q.geometry_transform_swap_axes_py(triangle(), 2, 2)
    assert swapped is False
    for key in ("positions", "normals", "indices"):
        np.testing.assert_array_equal(same[key], triangle()[key])


@pytest.mark.parametrize("call", [
    lambda m: q.geometry_transform_scale_py(m, (-2, 3, 1), (1, 1, 1))[0],
    lambda m: q.geometry_transform_flip_axis_py(m, 0)[0],
    lambda m: q.geometry_transform_swap_axes_py(m, 0, 1)[0],
    lambda m: q.geometry_transform_center_py(m, (5, 5, 5))[0],
])
def test_uvs_tangents_and_the_callers_mesh_stay_as_they_were(call):
    mesh = triangle()
    before = {k: v.copy() for k, v in mesh.items()}
    out = call(mesh)
    for key in ("uvs", "tangents"):
        np.testing.assert_array_equal(out[key], before[key])
    for key, value in mesh.items():
        np.testing.assert_array_equal(value, before[key])


def test_every_triangle_is_rewound():
    mesh = triangle(indices=np.array([[0, 1, 2], [2, 1, 0]], np.uint32))
    out, _ = q.geometry_transform_flip_axis_py(mesh, 2)
    np.testing.assert_array_equal(out["indices"], [0, 2, 1, 2, 0, 1])


@pytest.mark.parametrize("call", [
    lambda: q.geometry_transform_flip_axis_py(triangle(), 3),
    lambda: q.geometry_transform_swap_axes_py(triangle(), 0, 3),
    lambda: q.geometry_transform_swap_axes_py(triangle(), 2 ** 40, 0),
])
def test_axes_beyond_z_are_refused(call):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == "axis index must be 0 (x), 1 (y), or 2 (z)"


@pytest.mark.parametrize("call, error, name", [
    (lambda: q.geometry_transform_flip_axis_py(triangle(), -1), OverflowError, "axis"),
    (lambda: q.geometry_transform_swap_axes_py(triangle(), 0, -2), OverflowError, "axis_b"),
    (lambda: q.geometry_transform_flip_axis_py(triangle(), 1.0), TypeError, "axis"),
    (lambda: q.geometry_transform_scale_py(triangle(), [1, 1, 1]), TypeError, "scale"),
    (lambda: q.geometry_transform_scale_py(triangle(), (1, 1)), TypeError, "scale"),
    (lambda: q.geometry_transform_scale_py(triangle(), (1, 1, 1), [0, 0, 0]), TypeError, "pivot"),
    (lambda: q.geometry_transform_center_py(triangle(), (0, 0)), TypeError, "target"),
    (lambda: q.geometry_transform_bounds_py([triangle()]), TypeError, "mesh"),
])
def test_arguments_are_refused_by_name(call, error, name):
    with pytest.raises(error, match=f"'{name}'"):
        call()


def test_other_arguments_are_converted_before_the_mesh_is_read():
    with pytest.raises(TypeError, match="'scale'"):
        q.geometry_transform_scale_py({}, [1, 1, 1])
    with pytest.raises(ValueError, match="mesh dict missing 'positions'"):
        q.geometry_transform_scale_py({}, (1, 1, 1))


def test_bounds_skip_nan_coordinates_unless_every_one_is_nan():
    positions = np.array([[np.nan, 1, np.nan], [2, -3, np.nan], [-1, np.nan, np.nan]], np.float32)
    lo, hi = q.geometry_transform_bounds_py(triangle(positions=positions))
    assert lo[:2] == (-1.0, -3.0) and hi[:2] == (2.0, 1.0)
    assert math.isnan(lo[2]) and math.isnan(hi[2])


def test_bounds_of_one_vertex_and_of_none():
    one = {"positions": np.array([[0.1, 2, 3]], np.float32), "indices": np.zeros(0, np.uint32)}
    lo, hi = q.geometry_transform_bounds_py(one)
    assert lo == hi == (float(np.float32(0.1)), 2.0, 3.0) and isinstance(lo[0], float)
    assert q.geometry_transform_bounds_py({"positions": np.zeros((0, 3), np.float32),
                                           "indices": np.zeros(0, np.uint32)}) is None


@pytest.mark.parametrize("target, moved_x", [(None, (-1, 1)), ((10, 0, 0), (9, 11))])
def test_centring_moves_the_bounds_centre_onto_the_target(target, moved_x):
    mesh = triangle(positions=np.array([[2, 1, 0], [4, 3, 0], [3, 2, 2]], np.float32))
    out, centre = q.geometry_transform_center_py(mesh, target)
    assert centre == (3.0, 2.0, 1.0)
    assert (out["positions"][:, 0].min(), out["positions"][:, 0].max()) == moved_x
    np.testing.assert_array_equal(out["normals"], mesh["normals"])


def test_centring_an_empty_mesh_is_refused():
    with pytest.raises(ValueError) as raised:
        q.geometry_transform_center_py({"positions": np.zeros((0, 3), np.float32), "indices": np.zeros(0, np.uint32)})
    assert str(raised.value) == "mesh has no positions to center"
