"""The mesh dictionary read and written by every mesh function: arrays of
the stated dtype only (nothing is cast), the checks in their order with
their messages, strided reads, and attributes without one entry per vertex
written back as empty."""

import numpy as np
import pytest

import _quarvex


def round_trip(mesh):
    """Read and written back unchanged: swapping an axis with itself is no
    change."""
    out, swapped = _quarvex.geometry_transform_swap_axes_py(mesh, 1, 1)
    assert swapped is False
    return out


def full_mesh():
    return {
        "positions": np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], np.float32),
        "normals": np.array([[0, 0, 1]] * 4, np.float32),
        "uvs": np.array([[0, 0], [1, 0], [0, 1], [1, 1]], np.float32),
        "tangents": np.array([[1, 0, 0, 1], [1, 0, 0, -1], [1, 0, 0, 1], [1, 0, 0, -1]], np.float32),
        "indices": np.array([[0, 1, 2], [2, 1, 3]], np.uint32),
    }


def test_round_trip_of_every_attribute_gives_equal_arrays_and_flat_indices():
    mesh = full_mesh()
    out = round_trip(mesh)
    assert list(out) == ["positions", "normals", "uvs", "tangents", "indices", "vertex_count", "triangle_count"]
    for key in ("positions", "normals", "uvs", "tangents"):
        assert out[key].dtype == np.float32 and out[key].flags["C_CONTIGUOUS"] and out[key].flags["OWNDATA"]
        np.testing.assert_array_equal(out[key], mesh[key])
    assert out["indices"].dtype == np.uint32 and out["indices"].ndim == 1
    np.testing.assert_array_equal(out["indices"], [0, 1, 2, 2, 1, 3])
    assert out["vertex_count"] == 4 and out["triangle_count"] == 2


def test_positions_and_indices_alone_give_empty_attributes_of_their_widths():
    out = round_trip({"positions": full_mesh()["positions"], "indices": np.array([0, 1, 2], np.uint32)})
    assert out["normals"].shape == (0, 3) and out["uvs"].shape == (0, 2) and out["tangents"].shape == (0, 4)
    assert out["vertex_count"] == 4 and out["triangle_count"] == 1


def test_an_empty_mesh_is_written_with_per_vertex_arrays_of_shape_0_0():
    empty = {"positions": np.zeros((0, 3), np.float32), "indices": np.zeros(0, np.uint32)}
    out = round_trip(empty)
    for key in ("positions", "normals", "uvs", "tangents"):
        assert out[key].shape == (0, 0), key
    assert out["indices"].shape == (0,) and out["vertex_count"] == 0 and out["triangle_count"] == 0


def test_an_attribute_of_another_length_is_read_and_written_as_absent():
    mesh = full_mesh()
    mesh["normals"] = mesh["normals"][:3]
    mesh["uvs"] = mesh["uvs"][:0]
    mesh["vertex_count"], mesh["triangle_count"] = 99, 99  # ignored
    out = round_trip(mesh)
    assert out["normals"].shape == (0, 3) and out["uvs"].shape == (0, 2)
    np.testing.assert_array_equal(out["tangents"], mesh["tangents"])
    assert out["vertex_count"] == 4 and out["triangle_count"] == 2


def test_none_means_absent_for_attributes_but_not_for_indices():
    mesh = full_mesh()
    mesh["normals"] = mesh["uvs"] = mesh["tangents"] = None
    assert round_trip(mesh)["normals"].shape == (0, 3)
    mesh["indices"] = None
    with pytest.raises(TypeError):
        round_trip(mesh)


@pytest.mark.parametrize("view", [
    pytest.param(lambda a: np.asfortranarray(a), id="fortran order"),
    pytest.param(lambda a: np.hstack([a, a])[:, 3:], id="column slice"),
    pytest.param(lambda a: np.repeat(a, 2, axis=0)[::2], id="every second row"),
])
def test_two_dimensional_arrays_are_read_through_their_strides(view):
    mesh = full_mesh()
    strided = dict(mesh, positions=view(mesh["positions"]), indices=view(mesh["indices"]))
    assert not strided["positions"].flags["C_CONTIGUOUS"] and not strided["indices"].flags["C_CONTIGUOUS"]
    out = round_trip(strided)
    np.testing.assert_array_equal(out["positions"], mesh["positions"])
    np.testing.assert_array_equal(out["indices"], mesh["indices"].ravel())


def test_reversed_rows_are_read_in_their_logical_order():
    mesh = full_mesh()
    out = round_trip(dict(mesh, positions=mesh["positions"][::-1], indices=mesh["indices"][::-1]))
    np.testing.assert_array_equal(out["positions"], mesh["positions"][::-1])
    np.testing.assert_array_equal(out["indices"], [2, 1, 3, 0, 1, 2])


# Nothing is cast: another dtype, a list or another number of dimensions is
# refused by the array conversion, naming the key.
@pytest.mark.parametrize("key, value", [
    ("positions", np.zeros((3, 3), np.float64)),
    ("positions", [[0.0, 0.0, 0.0]] * 3),
    ("positions", np.zeros(9, np.float32)),
    ("positions", None),
    ("normals", np.zeros((3, 3), np.float16)),
    ("uvs", np.zeros((3, 2, 1), np.float32)),
    ("tangents", np.zeros((3, 4), np.int32)),
    ("indices", np.zeros(3, np.int64)),
    ("indices", np.zeros((1, 3), np.int32)),
    ("indices", np.zeros((1, 1, 3), np.uint32)),
    ("indices", [0, 1, 2]),
])
def test_arrays_of_another_type_are_refused_not_converted(key, value):
    mesh = {"positions": np.zeros((3, 3), np.float32), "indices": np.array([0, 1, 2], np.uint32), key: value}
    with pytest.raises(TypeError, match=key):
        round_trip(mesh)


def test_a_flat_index_view_with_gaps_is_refused():
    indices = np.arange(12, dtype=np.uint32)[::2]
    with pytest.raises(TypeError) as raised:
        round_trip({"positions": np.zeros((12, 3), np.float32), "indices": indices})
    assert str(raised.value) == "The given array is not contiguous"


BAD_POSITIONS = np.zeros((3, 2), np.float32)
BAD_NORMALS = np.zeros((3, 2), np.float32)


# The checks run positions, normals, uvs, tangents, indices: each row's
# dict also breaks every later step, and only its own message is raised.
@pytest.mark.parametrize("mesh, message", [
    ({"normals": BAD_NORMALS}, "mesh dict missing 'positions'"),
    ({"positions": BAD_POSITIONS, "normals": BAD_NORMALS}, "positions array must have shape (N, 3)"),
    ({"positions": np.zeros((3, 3), np.float32), "normals": BAD_NORMALS, "uvs": np.zeros((3, 3), np.float32)},
     "normals array must have shape (N, 3)"),
    ({"positions": np.zeros((3, 3), np.float32), "uvs": np.zeros((3, 3), np.float32),
      "tangents": np.zeros((3, 3), np.float32)}, "uvs array must have shape (N, 2)"),
    ({"positions": np.zeros((3, 3), np.float32), "tangents": np.zeros((3, 3), np.float32)},
     "tangents array must have shape (N, 4)"),
    ({"positions": np.zeros((3, 3), np.float32)}, "mesh dict missing 'indices'"),
    ({"positions": np.zeros((3, 3), np.float32), "indices": np.zeros((2, 4), np.uint32)},
     "indices array must have shape (M, 3) when 2D"),
    ({"positions": np.zeros((3, 3), np.float32), "indices": np.zeros(7, np.uint32)},
     "indices length must be a multiple of 3"),
])
def test_checks_run_in_order_with_their_messages(mesh, message):
    with pytest.raises(ValueError) as raised:
        round_trip(mesh)
    assert str(raised.value) == message


def test_a_failing_key_lookup_raises_its_own_error():
    class Hostile(str):
        __hash__ = str.__hash__

        def __eq__(self, other):
            raise KeyError("compared")

    mesh = dict(full_mesh())
    del mesh["positions"]
    mesh[Hostile("positions")] = np.zeros((3, 3), np.float32)
    with pytest.raises(KeyError, match="compared"):
        round_trip(mesh)
