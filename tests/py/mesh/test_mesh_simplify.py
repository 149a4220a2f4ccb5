"""Edge-collapse simplification: the refusals, the exact copy at ratio 1,
compaction, the plane kept on flat meshes, uvs averaged at every merge,
tangents carried, and identical results from identical calls."""

import inspect
import math

import numpy as np
import pytest

import _quarvex as q


def mesh(positions, indices, **extra):
    m = {"positions": np.array(positions, np.float32), "indices": np.array(indices, np.uint32)}
    m.update(extra)
    return m


def grid(n, height=lambda x, y: 0.0):
    """An n x n grid of quads in the xy plane (z from `height`), two
    triangles each."""
    positions = [[x, y, height(x, y)] for y in range(n + 1) for x in range(n + 1)]
    indices = []
    for y in range(n):
        for x in range(n):
            a = y * (n + 1) + x
            indices += [a, a + 1, a + n + 2, a, a + n + 2, a + n + 1]
    return mesh(positions, indices)


def test_signature():
    assert str(inspect.signature(q.geometry_simplify_mesh_py)) == "(mesh, target_ratio)"


@pytest.mark.parametrize("ratio, shown", [(1.5, "1.5"), (0, "0"), (0.0, "0"), (-0.5, "-0.5"), (math.nan, "NaN"),
                                          (2, "2")])
def test_ratios_outside_the_unit_interval_are_refused(ratio, shown):
    with pytest.raises(ValueError, match=rf"^target_ratio must be in \(0\.0, 1\.0\], got {shown}$"):
        q.geometry_simplify_mesh_py(grid(1), ratio)


@pytest.mark.parametrize("source, message", [
    (mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 7]), "index 7 at position 2 is out of bounds for 3 vertices"),
    (mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.zeros(0)), "Cannot simplify an empty mesh"),
    (mesh(np.zeros((0, 3)), [0, 1, 2]), "Cannot simplify an empty mesh"),
])
def test_meshes_that_cannot_be_simplified_are_refused(source, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        q.geometry_simplify_mesh_py(source, 0.5)


def test_arguments_are_converted_before_the_mesh_is_read():
    with pytest.raises(TypeError, match="'target_ratio'"):
        q.geometry_simplify_mesh_py({}, "0.5")
    with pytest.raises(TypeError, match="'mesh'"):
        q.geometry_simplify_mesh_py([grid(1)], 0.5)
    with pytest.raises(ValueError, match="mesh dict missing 'positions'"):
        q.geometry_simplify_mesh_py({}, 0.5)


@pytest.mark.parametrize("ratio", [1.0, 1, 1.0 - 1e-8])
def test_a_ratio_of_one_returns_an_exact_copy(ratio):
    source = grid(2)
    source["positions"] = np.vstack([source["positions"], [[9, 9, 9]]]).astype(np.float32)  # unused
    n = len(source["positions"])
    source["normals"] = np.tile(np.array([0.6, 0.8, 0], np.float32), (n, 1))
    source["uvs"] = np.arange(2 * n, dtype=np.float32).reshape(n, 2)
    source["tangents"] = np.tile(np.array([1, 0, 0, -1], np.float32), (n, 1))
    out = q.geometry_simplify_mesh_py(source, ratio)
    for key in ("positions", "normals", "uvs", "tangents", "indices"):
        assert out[key].tobytes() == source[key].tobytes()


def test_a_target_of_every_triangle_still_compacts_and_recomputes_normals():
    # Ten triangles, one with a repeated corner, and an unused vertex 3:
    # ceil(0.99 * 10) = 10 leaves nothing to collapse.
    source = grid(3)
    source["positions"][:, 2] = source["positions"][:, 0] * 0.5  # a tilted plane
    tris = source["indices"].reshape(-1, 3)
    keep = [t for t in tris.tolist() if 3 not in t][:9] + [[0, 0, 1]]
    source["indices"] = np.array(keep, np.uint32).ravel()
    source["normals"] = np.tile(np.array([1, 0, 0], np.float32), (16, 1))
    out = q.geometry_simplify_mesh_py(source, 0.99)
    used = sorted({i for t in keep[:9] for i in t})
    np.testing.assert_array_equal(out["positions"], source["positions"][used])
    rank = {v: k for k, v in enumerate(used)}
    assert out["indices"].tolist() == [rank[i] for t in keep[:9] for i in t]
    expected = np.array([-0.5, 0, 1]) / math.sqrt(1.25)
    np.testing.assert_allclose(out["normals"], np.tile(expected, (len(used), 1)), atol=1e-6)


@pytest.mark.parametrize("ratio", [0.5, 0.25, 0.05])
def test_a_planar_grid_stays_in_its_plane_within_the_budget(ratio):
    source = grid(6)
    out = q.geometry_simplify_mesh_py(source, ratio)
    assert 1 <= out["triangle_count"] <= math.ceil(ratio * 72)
    np.testing.assert_array_equal(out["positions"][:, 2], 0)
    assert out["indices"].max() < out["vertex_count"]
    assert set(out["indices"].tolist()) == set(range(out["vertex_count"]))  # no unused vertex left


def test_one_collapse_averages_the_uvs_and_keeps_the_survivors_tangent():
    # A flat quad: every cost is 0, so the first edge queued, (0, 1), goes
    # first; vertex 0 moves to the midpoint and triangle (0, 1, 2) vanishes.
    source = mesh([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], [0, 1, 2, 0, 2, 3],
                  uvs=np.array([[0, 0], [1, 0], [1, 1], [0, 1]], np.float32),
                  tangents=np.array([[1, 0, 0, 1], [0, 1, 0, -1], [0, 0, 1, 1], [-1, 0, 0, -1]], np.float32))
    out = q.geometry_simplify_mesh_py(source, 0.5)
    np.testing.assert_array_equal(out["positions"], [[0.5, 0, 0], [1, 1, 0], [0, 1, 0]])
    np.testing.assert_array_equal(out["uvs"], [[0.5, 0], [1, 1], [0, 1]])
    np.testing.assert_array_equal(out["tangents"], source["tangents"][[0, 2, 3]])
    assert out["indices"].tolist() == [0, 1, 2]
    np.testing.assert_array_equal(out["normals"], np.tile([0, 0, 1], (3, 1)))


def test_a_curved_surface_is_reduced_the_same_way_every_time():
    source = grid(8, lambda x, y: math.sin(x * 0.7) * math.cos(y * 0.5))
    n = len(source["positions"])
    source["uvs"] = source["positions"][:, :2] / 8
    runs = [q.geometry_simplify_mesh_py(source, 0.3) for _ in range(2)]
    for key in ("positions", "normals", "uvs", "indices"):
        assert runs[0][key].tobytes() == runs[1][key].tobytes()
    assert runs[0]["triangle_count"] <= math.ceil(0.3 * 128)
    assert runs[0]["vertex_count"] < n
    # Survivors lie between the input's extremes: merges only take midpoints.
    lo, hi = source["positions"].min(axis=0), source["positions"].max(axis=0)
    assert np.all(runs[0]["positions"] >= lo - 1e-6) and np.all(runs[0]["positions"] <= hi + 1e-6)
