"""Vertex welding: merging by position cell and texture coordinates, the
remap and collapsed count, triangles that collapse, normals, refusals."""

import inspect
import math

import numpy as np
import pytest

import _quarvex as q

# Two triangles given as six vertices; corners 3 and 4 repeat 2 and 1.
SOUP = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 1, 0], [1, 0, 0], [1, 1, 0]], np.float32)
SOUP_INDICES = np.arange(6, dtype=np.uint32).reshape(2, 3)


def test_signature():
    assert str(inspect.signature(q.geometry_weld_mesh_py)) == "(positions, indices, uvs=None, options=None)"


def test_a_shared_edge_welds_to_four_vertices():
    uvs = SOUP[:, :2].copy()
    out = q.geometry_weld_mesh_py(SOUP, SOUP_INDICES, uvs)
    assert list(out) == ["mesh", "remap", "collapsed"]
    assert out["collapsed"] == 2
    assert out["remap"].dtype == np.uint32 and out["remap"].tolist() == [0, 1, 2, 2, 1, 3]
    welded = out["mesh"]
    np.testing.assert_array_equal(welded["positions"], SOUP[[0, 1, 2, 5]])
    assert welded["indices"].tolist() == [0, 1, 2, 2, 1, 3]
    np.testing.assert_array_equal(welded["normals"], np.tile([0, 0, 1], (4, 1)))
    np.testing.assert_array_equal(welded["uvs"], uvs[[0, 1, 2, 5]])
    assert welded["tangents"].shape == (0, 4)


def test_differing_uvs_keep_the_seam():
    uvs = SOUP[:, :2].copy()
    uvs[3:5] += 0.5
    out = q.geometry_weld_mesh_py(SOUP, SOUP_INDICES, uvs)
    assert (out["mesh"]["vertex_count"], out["collapsed"]) == (6, 0)
    assert out["remap"].tolist() == list(range(6))


def test_uvs_match_the_first_member_and_average_over_the_members():
    positions = np.zeros((3, 3), np.float32)
    uvs = np.array([[0, 0], [0.00008, 0], [0.00016, 0]], np.float32)
    out = q.geometry_weld_mesh_py(positions, np.zeros((0, 3), np.uint32), uvs)
    assert out["remap"].tolist() == [0, 0, 1]
    np.testing.assert_allclose(out["mesh"]["uvs"], [[0.00004, 0], [0.00016, 0]], rtol=1e-6)


@pytest.mark.parametrize("xs, remap, kept_x", [
    ([0.6, 1.4], [0, 0], [0.6]),
    ([0.4, 0.6], [0, 1], [0.4, 0.6]),
    ([-0.5, -1.4], [0, 0], [-0.5]),  # halves round away from zero: both cell -1
])
def test_vertices_weld_exactly_when_their_cells_agree(xs, remap, kept_x):
    positions = np.array([[x, 0, 0] for x in xs], np.float32)
    out = q.geometry_weld_mesh_py(positions, np.zeros((0, 3), np.uint32), options={"position_epsilon": 1.0})
    assert out["remap"].tolist() == remap
    np.testing.assert_allclose(out["mesh"]["positions"][:, 0], kept_x)


def test_a_collapsed_triangle_is_dropped_and_its_lone_corner_points_up():
    positions = np.array([[0, 0, 0], [1e-7, 0, 0], [0, 0, 1]], np.float32)
    out = q.geometry_weld_mesh_py(positions, np.array([[0, 1, 2]], np.uint32))
    assert out["mesh"]["triangle_count"] == 0
    np.testing.assert_array_equal(out["mesh"]["normals"], [[0, 1, 0], [0, 1, 0]])


def test_without_uvs_every_vertex_joins_the_first_of_its_cell():
    positions = np.zeros((3, 3), np.float32)
    ignored = np.array([[0, 0], [1, 1]], np.float32)  # not one per vertex
    out = q.geometry_weld_mesh_py(positions, np.zeros((0, 3), np.uint32), ignored)
    assert out["remap"].tolist() == [0, 0, 0]
    np.testing.assert_array_equal(out["mesh"]["uvs"], [[0, 0]])


def test_indices_of_any_column_count_are_read_row_major_and_a_partial_triangle_is_ignored():
    flat = np.array([0, 1, 2, 3, 4, 5, 0], np.uint32).reshape(1, 7)
    out = q.geometry_weld_mesh_py(SOUP, flat)
    assert out["mesh"]["indices"].tolist() == [0, 1, 2, 2, 1, 3]
    transposed = np.ascontiguousarray(SOUP_INDICES.T).T  # same logical order, other layout
    assert q.geometry_weld_mesh_py(SOUP, transposed)["mesh"]["indices"].tolist() == [0, 1, 2, 2, 1, 3]


def test_nan_positions_land_in_the_cell_of_the_origin():
    positions = np.array([[0, 0, 0], [math.nan, math.nan, math.nan]], np.float32)
    assert q.geometry_weld_mesh_py(positions, np.zeros((0, 3), np.uint32))["remap"].tolist() == [0, 0]


def test_zero_vertices_give_an_empty_mesh():
    out = q.geometry_weld_mesh_py(np.zeros((0, 3), np.float32), np.array([[0, 1, 2]], np.uint32))
    assert out["mesh"]["vertex_count"] == 0 and out["mesh"]["triangle_count"] == 0
    assert out["remap"].dtype == np.uint32 and out["remap"].shape == (0,)
    assert out["collapsed"] == 0


@pytest.mark.parametrize("args, kwargs, error, message", [
    ((SOUP[:, :2].copy(), SOUP_INDICES), {}, ValueError, r"^positions must have shape \(N, 3\)$"),
    ((SOUP, SOUP_INDICES, np.zeros((6, 3), np.float32)), {}, ValueError, r"^uvs must have shape \(N, 2\)$"),
    ((SOUP.astype(np.float64), SOUP_INDICES), {}, TypeError, "'positions'"),
    ((SOUP, SOUP_INDICES.ravel()), {}, TypeError, "'indices'"),
    ((SOUP, SOUP_INDICES), {"options": [("position_epsilon", 1.0)]}, TypeError, "'options'"),
    ((SOUP, SOUP_INDICES), {"options": {"position_epsilon": "1"}}, TypeError, "position_epsilon"),
    ((SOUP, np.array([[0, 1, 6]], np.uint32)), {}, ValueError, r"^index 6 out of range for 6 vertices$"),
    ((SOUP, SOUP_INDICES), {"options": {"position_epsilon": 0}}, ValueError,
     "^position_epsilon must be finite and positive$"),
    ((SOUP, SOUP_INDICES), {"options": {"position_epsilon": math.inf}}, ValueError,
     "^position_epsilon must be finite and positive$"),
    ((SOUP, SOUP_INDICES), {"options": {"position_epsilon": 1e300}}, ValueError,
     "^position_epsilon must be finite and positive$"),
    ((SOUP, SOUP_INDICES), {"options": {"uv_epsilon": -1e-3}}, ValueError,
     "^uv_epsilon must be finite and non-negative$"),
    ((SOUP, SOUP_INDICES), {"options": {"uv_epsilon": math.nan}}, ValueError,
     "^uv_epsilon must be finite and non-negative$"),
])
def test_refusals(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        q.geometry_weld_mesh_py(*args, **kwargs)


def test_a_zero_uv_epsilon_merges_only_equal_uvs_and_other_option_keys_are_ignored():
    positions = np.zeros((3, 3), np.float32)
    uvs = np.array([[0.5, 0.5], [0.5, 0.5], [0.5, 0.50001]], np.float32)
    out = q.geometry_weld_mesh_py(positions, np.zeros((0, 3), np.uint32), uvs,
                                  {"uv_epsilon": 0, "unrelated": object()})
    assert out["remap"].tolist() == [0, 0, 1]
