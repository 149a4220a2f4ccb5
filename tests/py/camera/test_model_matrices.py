"""The model-matrix functions: float32 (4, 4) arrays for column vectors,
checked against float64 NumPy references, with the argument refusals of
numbers, tuples and matrix arrays."""

import math

import numpy as np
import pytest

import _quarvex as q

DOCS = {
    "scale": ("(sx, sy, sz)", "Create a scale matrix"),
    "scale_uniform": ("(s)", "Create a uniform scale matrix"),
    "translate": ("(tx, ty, tz)", "Create a translation matrix"),
    "rotate_x": ("(degrees)", "Create a rotation matrix around X axis (in degrees)"),
    "rotate_y": ("(degrees)", "Create a rotation matrix around Y axis (in degrees)"),
    "rotate_z": ("(degrees)", "Create a rotation matrix around Z axis (in degrees)"),
    "compose_trs": ("(translation, rotation_degrees, scale)",
                    "Compose a model matrix from separate T, R, S components\n"
                    "Applies transformations in T * R * S order (scale first, then rotate, then translate)"),
    "look_at_transform": ("(position, target, up)",
                          "Create a look-at transformation matrix (for objects, not cameras)\n"
                          "This makes an object look towards a target from its position"),
    "invert_matrix": ("(matrix)", "Compute the inverse of a 4x4 matrix"),
    "multiply_matrices": ("(left, right)", "Multiply two 4x4 matrices (matrix multiplication: left * right)"),
    "compute_normal_matrix": ("(model_matrix)",
                              "Compute the 3x3 normal matrix from a 4x4 model matrix (Python interface)"),
}


@pytest.mark.parametrize("name", list(DOCS))
def test_signatures_and_docstrings(name):
    fn = getattr(q, name)
    assert (fn.__text_signature__, fn.__doc__) == DOCS[name]


def test_registered_after_the_camera_functions_in_their_order():
    names = list(q.__all__)
    order = ["translate", "rotate_x", "rotate_y", "rotate_z", "scale", "scale_uniform", "compose_trs",
             "look_at_transform", "multiply_matrices", "invert_matrix", "compute_normal_matrix"]
    positions = [names.index(n) for n in order]
    assert positions == sorted(positions) and names.index("camera_circle_of_confusion") < positions[0]


def rot(axis, degrees):
    """Right-handed rotation in float64."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    i, j = {"x": (1, 2), "y": (2, 0), "z": (0, 1)}[axis]
    m = np.eye(4)
    m[i, i], m[i, j], m[j, i], m[j, j] = c, -s, s, c
    return m


def test_translate_is_exact_float32():
    m = q.translate(1, 2, 3)
    assert m.dtype == np.float32 and m.flags["C_CONTIGUOUS"] and m.flags["OWNDATA"]
    np.testing.assert_array_equal(m, [[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3], [0, 0, 0, 1]])


@pytest.mark.parametrize("fn, args, reference", [
    (q.scale, (2, 3, 4), np.diag([2.0, 3.0, 4.0, 1.0])),
    (q.scale_uniform, (0.5,), np.diag([0.5, 0.5, 0.5, 1.0])),
    (q.rotate_x, (30,), rot("x", 30)),
    (q.rotate_y, (-75.5,), rot("y", -75.5)),
    (q.rotate_z, (200,), rot("z", 200)),
])
def test_elementary_matrices_match_the_references(fn, args, reference):
    np.testing.assert_allclose(fn(*args), reference, atol=1e-6)


@pytest.mark.parametrize("fn, vector, turned", [
    (q.rotate_x, (0, 1, 0, 1), (0, 0, 1, 1)),
    (q.rotate_y, (0, 0, 1, 1), (1, 0, 0, 1)),
    (q.rotate_z, (1, 0, 0, 1), (0, 1, 0, 1)),
])
def test_a_quarter_turn_is_right_handed(fn, vector, turned):
    np.testing.assert_allclose(fn(90).astype(np.float64) @ np.array(vector, float), turned, atol=1e-6)


@pytest.mark.parametrize("t, r, s", [
    ((0, 0, 0), (90, 0, 90), (1, 1, 1)),
    ((1.5, -2, 3), (10, 20, 30), (2, 0.5, -1)),
    ((0, 0, 0), (-45, 180, 5), (1, 1, 1)),
])
def test_compose_trs_is_translation_times_rz_ry_rx_times_scale(t, r, s):
    reference = q.translate(*t).astype(np.float64) @ rot("z", r[2]) @ rot("y", r[1]) @ rot("x", r[0]) \
        @ np.diag([*s, 1.0])
    np.testing.assert_allclose(q.compose_trs(t, r, s), reference, atol=1e-6)


def test_compose_trs_turns_about_x_first():
    m = q.compose_trs((0, 0, 0), (90, 0, 90), (1, 1, 1)).astype(np.float64)
    np.testing.assert_allclose(m, rot("z", 90) @ rot("x", 90), atol=1e-6)
    assert np.abs(m - rot("x", 90) @ rot("z", 90)).max() > 0.5


@pytest.mark.parametrize("position, target, up", [
    ((0, 0, 0), (0, 0, -5), (0, 1, 0)),
    ((1, 2, 3), (4, -2, 0), (0, 1, 0)),
    ((0, 0, 0), (3, 0, 0), (0, 0, 1)),
])
def test_look_at_transform_places_the_object_facing_the_target(position, target, up):
    m = q.look_at_transform(position, target, up).astype(np.float64)
    f = np.subtract(target, position) / np.linalg.norm(np.subtract(target, position))
    r = np.cross(f, up) / np.linalg.norm(np.cross(f, up))
    reference = np.eye(4)
    reference[:3, 0], reference[:3, 1], reference[:3, 2], reference[:3, 3] = r, np.cross(r, f), -f, position
    np.testing.assert_allclose(m, reference, atol=1e-6)
    # The local -z axis points at the target.
    np.testing.assert_allclose(m @ [0, 0, -1, 0], [*f, 0], atol=1e-6)


def test_look_at_along_minus_z_is_the_identity():
    np.testing.assert_allclose(q.look_at_transform((0, 0, 0), (0, 0, -5), (0, 1, 0)), np.eye(4), atol=1e-7)


def test_coincident_look_at_points_give_nan_not_an_error():
    assert np.isnan(q.look_at_transform((1, 1, 1), (1, 1, 1), (0, 1, 0))).any()


def test_invert_and_multiply_match_the_references():
    m = q.compose_trs((1, -2, 3), (15, 25, 35), (2, 3, 0.5))
    inverse = q.invert_matrix(m)
    np.testing.assert_allclose(inverse, np.linalg.inv(m.astype(np.float64)), atol=1e-5)
    np.testing.assert_allclose(q.multiply_matrices(m, inverse), np.eye(4), atol=1e-5)
    left, right = q.rotate_x(30), q.translate(1, 2, 3)
    np.testing.assert_allclose(q.multiply_matrices(left, right),
                               left.astype(np.float64) @ right.astype(np.float64), atol=1e-6)


def test_a_singular_matrix_inverts_to_non_finite_values():
    assert not np.isfinite(q.invert_matrix(np.zeros((4, 4), np.float32))).all()


@pytest.mark.parametrize("model", [
    np.diag([2.0, 2.0, 2.0, 1.0]),
    np.diag([1.0, 4.0, 0.5, 1.0]),
    q.compose_trs((5, 6, 7), (30, 60, 90), (1, 2, 3)).astype(np.float64),
])
def test_normal_matrix_is_the_inverse_transpose_of_the_upper_block(model):
    reference = np.eye(4)
    reference[:3, :3] = np.linalg.inv(model[:3, :3]).T
    np.testing.assert_allclose(q.compute_normal_matrix(model.astype(np.float32)), reference, atol=1e-6)


def test_normal_matrix_of_a_uniform_scale_by_2():
    np.testing.assert_array_equal(q.compute_normal_matrix(q.scale_uniform(2)), np.diag([0.5, 0.5, 0.5, 1.0]))


def test_a_singular_block_gives_a_non_finite_normal_matrix():
    assert not np.isfinite(q.compute_normal_matrix(q.scale(1, 0, 1))).all()


@pytest.mark.parametrize("value, error, message", [
    (np.eye(4, dtype=np.float64), TypeError, "matrix"),
    (np.eye(4).tolist(), TypeError, "matrix"),
    (np.eye(3, dtype=np.float32), RuntimeError, r"^Expected \(4,4\) matrix, got shape \[3, 3\]$"),
    (np.zeros(16, np.float32), RuntimeError, r"^Expected \(4,4\) matrix, got shape \[16\]$"),
    (np.array(1.0, np.float32), RuntimeError, r"^Expected \(4,4\) matrix, got shape \[\]$"),
    (np.arange(16, dtype=np.float32).reshape(4, 4).T, RuntimeError, "^Matrix must be C-contiguous$"),
    (np.asfortranarray(np.eye(4, dtype=np.float32) + np.float32(0.5)), RuntimeError,
     "^Matrix must be C-contiguous$"),
    (np.eye(8, dtype=np.float32)[::2, ::2], RuntimeError, "^Matrix must be C-contiguous$"),
])
def test_matrix_arguments_must_be_c_ordered_float32_4x4(value, error, message):
    with pytest.raises(error, match=message):
        q.invert_matrix(value)


def test_a_matrix_is_read_row_by_row():
    m = np.arange(16, dtype=np.float32).reshape(4, 4)
    np.testing.assert_array_equal(q.multiply_matrices(m, np.eye(4, dtype=np.float32)), m)


def test_multiply_reports_the_left_matrix_first():
    with pytest.raises(TypeError, match="left"):
        q.multiply_matrices(np.eye(4), np.eye(3))
    with pytest.raises(RuntimeError, match=r"\[3, 3\]"):
        q.multiply_matrices(np.eye(4, dtype=np.float32), np.eye(3, dtype=np.float32))


@pytest.mark.parametrize("call, name", [
    (lambda: q.compose_trs([0, 0, 0], (0, 0, 0), (1, 1, 1)), "translation"),
    (lambda: q.compose_trs((0, 0, 0), (0, 0), (1, 1, 1)), "rotation_degrees"),
    (lambda: q.compose_trs((0, 0, 0), (0, 0, 0), (1, "x", 1)), "scale"),
    (lambda: q.compose_trs([0], [0], [0]), "translation"),
    (lambda: q.look_at_transform((0, 0, 0), (0, 0, -1), [0, 1, 0]), "up"),
    (lambda: q.look_at_transform((0, 0, 0, 0), (0, 0, -1), (0, 1, 0)), "position"),
    (lambda: q.translate(1, "2", 3), "ty"),
    (lambda: q.rotate_y(None), "degrees"),
    (lambda: q.scale_uniform([2]), "s"),
])
def test_number_and_tuple_arguments_are_refused_by_name(call, name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        call()


def test_numbers_are_narrowed_to_32_bits():
    m = q.translate(0.1, 2 ** 200, -(2 ** 200))
    assert m[0, 3] == np.float32(0.1) and m[1, 3] == np.inf and m[2, 3] == -np.inf
