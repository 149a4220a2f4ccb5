"""Mesh validation: out-of-range indices, degenerate triangles, coincident
vertices and over-shared edges, reported in that order with the statistics."""

import inspect
import math

import numpy as np
import pytest

import _quarvex as q

TETRA = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32)
TETRA_INDICES = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]], np.uint32)


def validate(positions, indices):
    return q.geometry_validate_mesh_py(np.array(positions, np.float32),
                                       np.array(indices, np.uint32).reshape(1, -1))


def test_signature():
    assert str(inspect.signature(q.geometry_validate_mesh_py)) == "(positions, indices)"


def test_a_clean_tetrahedron_is_ok():
    report = q.geometry_validate_mesh_py(TETRA, TETRA_INDICES)
    assert report == {"ok": True, "stats": {"vertex_count": 4, "triangle_count": 4, "bbox_min": [0.0, 0.0, 0.0],
                                            "bbox_max": [1.0, 1.0, 1.0]}, "issues": []}
    assert list(report) == ["ok", "stats", "issues"]
    assert list(report["stats"]) == ["vertex_count", "triangle_count", "bbox_min", "bbox_max"]


@pytest.mark.parametrize("positions, indices, issues", [
    # An open triangle: boundary edges are no issue.
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2], []),
    # Three triangles on the edge 0-1.
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [0, -1, 0]], [0, 1, 2, 1, 0, 3, 0, 1, 4],
     [{"type": "non_manifold_edge", "edge": (0, 1), "count": 3}]),
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 5], [{"type": "index_out_of_bounds", "index": 5}]),
    ([[0, 0, 0], [0, 0, 0], [0, 0, 0]], [],
     [{"type": "duplicate_vertex", "first": 0, "duplicate": 1},
      {"type": "duplicate_vertex", "first": 0, "duplicate": 2}]),
    ([[4e-7, 0, 0], [6e-7, 0, 0]], [], []),
    ([[6e-7, 0, 0], [1.4e-6, 0, 0]], [], [{"type": "duplicate_vertex", "first": 0, "duplicate": 1}]),
    ([[0, 0, 0], [math.nan] * 3], [], [{"type": "duplicate_vertex", "first": 0, "duplicate": 1}]),
    # A repeated corner, and distinct corners on one line (still edge-counted).
    ([[0, 0, 0], [1, 0, 0], [2, 0, 0]], [0, 0, 1, 0, 1, 2], [{"type": "degenerate_triangle", "triangle": 0},
                                                             {"type": "degenerate_triangle", "triangle": 1}]),
    ([], [0, 1, 2], [{"type": "index_out_of_bounds", "index": i} for i in (0, 1, 2)]),
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2, 9], [{"type": "index_out_of_bounds", "index": 9}]),
])
def test_issues(positions, indices, issues):
    report = validate(np.array(positions, np.float32).reshape(-1, 3), indices)
    assert report["issues"] == issues
    assert report["ok"] is (not issues)


def test_issues_are_listed_by_kind_and_every_key_in_order():
    # The duplicate at vertex 1 is found before the degenerate triangle at
    # the end and the index issue in the middle, yet listed after both.
    positions = [[0, 0, 0], [0, 0, 0], [1, 0, 0], [0, 1, 0]]
    report = validate(positions, [0, 2, 3, 0, 9, 3, 2, 2, 3])
    assert [issue["type"] for issue in report["issues"]] == ["index_out_of_bounds", "degenerate_triangle",
                                                             "duplicate_vertex"]
    assert [list(issue) for issue in report["issues"]] == [["type", "index"], ["type", "triangle"],
                                                            ["type", "first", "duplicate"]]
    assert report["issues"][1]["triangle"] == 2


def test_statistics_skip_nan_and_empty_meshes_have_a_zero_box():
    report = validate([[math.nan, 1, 2], [3, math.nan, -1]], [])
    assert report["stats"]["bbox_min"] == [3.0, 1.0, -1.0]
    assert report["stats"]["bbox_max"] == [3.0, 1.0, 2.0]
    empty = validate(np.zeros((0, 3)), [0, 1, 2])
    assert empty["stats"] == {"vertex_count": 0, "triangle_count": 0, "bbox_min": [0.0, 0.0, 0.0],
                              "bbox_max": [0.0, 0.0, 0.0]}
    assert empty["ok"] is False


@pytest.mark.parametrize("args, error, message", [
    ((TETRA[:, :2].copy(), TETRA_INDICES), ValueError, r"^positions must have shape \(N, 3\)$"),
    ((TETRA.astype(np.float64), TETRA_INDICES), TypeError, "'positions'"),
    ((TETRA, TETRA_INDICES.ravel()), TypeError, "'indices'"),
    ((TETRA, TETRA_INDICES.astype(np.int32)), TypeError, "'indices'"),
])
def test_refusals(args, error, message):
    with pytest.raises(error, match=message):
        q.geometry_validate_mesh_py(*args)
