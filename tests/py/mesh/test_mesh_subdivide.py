"""Loop subdivision with creases and the adaptive choice of its level count:
positions checked against Loop's weights computed with numpy on hand-sized
meshes, sharp creases and boundaries, uvs carried, the refusals."""

import inspect
import math

import numpy as np
import pytest

import _quarvex as q


def mesh(positions, indices, **extra):
    m = {"positions": np.array(positions, np.float32), "indices": np.array(indices, np.uint32)}
    m.update(extra)
    return m


def unit_triangle(**extra):
    return mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2], **extra)


TETRA_POSITIONS = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]
TETRA_INDICES = [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3]

# Two triangles on the edge 0-2, folded: vertex 1 lifted to z = 1.
BENT_PAIR = ([[0, 0, 0], [1, 0, 1], [1, 1, 0], [0, 1, 0]], [0, 1, 2, 0, 2, 3])


def edge_keys(indices):
    """The distinct edges (smaller index first) in ascending order: the order
    the edge points are numbered in."""
    tris = np.asarray(indices).reshape(-1, 3)
    keys = {tuple(sorted((int(t[a]), int(t[b])))) for t in tris for a, b in ((0, 1), (1, 2), (2, 0))}
    return sorted(keys)


SIGNATURES = {
    "geometry_subdivide_py": "(mesh, levels, creases=None, preserve_boundary=None)",
    "geometry_subdivide_adaptive_py": "(mesh, edge_length_limit=None, curvature_threshold=None, max_levels=3, "
                                      "creases=None, preserve_boundary=None)",
}


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_signatures(name):
    assert str(inspect.signature(getattr(q, name))) == SIGNATURES[name]


def test_zero_levels_return_the_mesh_unchanged():
    normals = np.array([[0.6, 0.8, 0], [1, 0, 0], [0, 1, 0]], np.float32)
    tangents = np.array([[1, 0, 0, 1], [0, 1, 0, -1], [0, 0, 1, 1]], np.float32)
    source = unit_triangle(normals=normals, tangents=tangents)
    out = q.geometry_subdivide_py(source, 0)
    for key in ("positions", "normals", "tangents", "indices"):
        np.testing.assert_array_equal(out[key], source[key])


def test_one_triangle_one_level_moves_the_corners_by_the_crease_rule():
    out = q.geometry_subdivide_py(unit_triangle(), 1)
    assert (out["vertex_count"], out["triangle_count"]) == (6, 4)
    np.testing.assert_allclose(out["positions"][:3], [[0.125, 0.125, 0], [0.75, 0.125, 0], [0.125, 0.75, 0]])
    # Edge points in ascending edge order: (0, 1), (0, 2), (1, 2).
    np.testing.assert_allclose(out["positions"][3:], [[0.5, 0, 0], [0, 0.5, 0], [0.5, 0.5, 0]])
    ab, ca, bc = 3, 4, 5
    assert out["indices"].tolist() == [0, ab, ca, 1, bc, ab, 2, ca, bc, ab, bc, ca]
    np.testing.assert_array_equal(out["normals"], np.tile([0, 0, 1], (6, 1)))


def test_without_boundary_preservation_the_corners_stay():
    out = q.geometry_subdivide_py(unit_triangle(), 1, preserve_boundary=False)
    np.testing.assert_array_equal(out["positions"][:3], unit_triangle()["positions"])
    np.testing.assert_allclose(out["positions"][3:], [[0.5, 0, 0], [0, 0.5, 0], [0.5, 0.5, 0]])


def test_a_closed_tetrahedron_follows_loops_valence_three_weights():
    p = np.array(TETRA_POSITIONS, np.float64)
    out = q.geometry_subdivide_py(mesh(TETRA_POSITIONS, TETRA_INDICES), 1)
    assert (out["vertex_count"], out["triangle_count"]) == (10, 16)
    for v in range(4):
        others = [u for u in range(4) if u != v]
        np.testing.assert_allclose(out["positions"][v], 0.4375 * p[v] + 0.1875 * p[others].sum(axis=0), atol=1e-6)
    for k, (a, b) in enumerate(edge_keys(TETRA_INDICES)):
        c, d = [u for u in range(4) if u not in (a, b)]
        np.testing.assert_allclose(out["positions"][4 + k], 0.375 * (p[a] + p[b]) + 0.125 * (p[c] + p[d]),
                                   atol=1e-6)
    # Every face normal points away from the centre of the closed surface.
    centre = out["positions"].mean(axis=0)
    assert np.all(np.einsum("ij,ij->i", out["normals"], out["positions"] - centre) > 0)


@pytest.mark.parametrize("creases, expected", [
    (None, [0.5, 0.5, 0.125]),
    (np.array([[2, 0]], np.uint32), [0.5, 0.5, 0.0]),
    (np.array([[0, 2]], np.uint32), [0.5, 0.5, 0.0]),
    (np.zeros((0, 2), np.uint32), [0.5, 0.5, 0.125]),
])
@pytest.mark.parametrize("preserve", [None, True, False])
def test_a_crease_puts_the_shared_edges_point_at_its_midpoint(creases, expected, preserve):
    out = q.geometry_subdivide_py(mesh(*BENT_PAIR), 1, creases=creases, preserve_boundary=preserve)
    shared = 4 + edge_keys(BENT_PAIR[1]).index((0, 2))
    np.testing.assert_allclose(out["positions"][shared], expected, atol=1e-6)


def test_creases_stay_sharp_at_the_next_level():
    # The halves of the crease edge 0-2 are interior edges of the first
    # level; carried on as creases they are split at their midpoints again.
    creases = np.array([[0, 2]], np.uint32)
    first = q.geometry_subdivide_py(mesh(*BENT_PAIR), 1, creases=creases)
    second = q.geometry_subdivide_py(mesh(*BENT_PAIR), 2, creases=creases)
    middle = 4 + edge_keys(BENT_PAIR[1]).index((0, 2))
    keys = edge_keys(first["indices"])
    for end in (0, 2):
        half = tuple(sorted((end, middle)))
        expected = 0.5 * (first["positions"][end].astype(np.float64) + first["positions"][middle])
        np.testing.assert_allclose(second["positions"][first["vertex_count"] + keys.index(half)], expected,
                                   atol=1e-6)


def test_two_runs_give_identical_bytes():
    grid = mesh([[x, y, (x * y) % 2] for y in range(3) for x in range(3)],
                [i for y in range(2) for x in range(2)
                 for i in (3 * y + x, 3 * y + x + 1, 3 * y + x + 4, 3 * y + x, 3 * y + x + 4, 3 * y + x + 3)])
    creases = np.array([[0, 4], [4, 8]], np.uint32)
    a = q.geometry_subdivide_py(grid, 2, creases=creases)
    b = q.geometry_subdivide_py(grid, 2, creases=creases)
    for key in ("positions", "normals", "indices"):
        assert a[key].tobytes() == b[key].tobytes()


def test_crease_pairs_naming_no_vertex_are_ignored():
    positions, indices = BENT_PAIR
    ten = mesh(positions + [[5, 5, 5]] * 6, indices)
    plain = q.geometry_subdivide_py(ten, 1)
    far = q.geometry_subdivide_py(ten, 1, creases=np.array([[7, 900]], np.uint32))
    for key in ("positions", "normals", "indices"):
        np.testing.assert_array_equal(far[key], plain[key])


def test_uvs_follow_the_position_weights_and_tangents_drop_out():
    positions = [[0, 0, 0], [2, 0, 0], [0, 2, 0], [2, 2, 0]]
    source = mesh(positions, [0, 1, 2, 2, 1, 3], uvs=np.array([p[:2] for p in positions], np.float32) / 2,
                  tangents=np.tile(np.array([1, 0, 0, 1], np.float32), (4, 1)))
    out = q.geometry_subdivide_py(source, 2)
    np.testing.assert_allclose(out["uvs"], out["positions"][:, :2] / 2, atol=1e-6)
    assert out["tangents"].shape == (0, 4)
    assert q.geometry_subdivide_py(mesh(positions, [0, 1, 2]), 1)["uvs"].shape == (0, 2)


def test_vertices_without_triangles_keep_their_positions():
    source = mesh([[1, 2, 3], [4, 5, 6]], np.zeros(0, np.uint32))
    out = q.geometry_subdivide_py(source, 3)
    np.testing.assert_array_equal(out["positions"], source["positions"])
    np.testing.assert_array_equal(out["normals"], [[0, 0, 1], [0, 0, 1]])
    assert out["triangle_count"] == 0


@pytest.mark.parametrize("call, error, message", [
    (lambda: q.geometry_subdivide_py(unit_triangle(), 1, creases=np.zeros((1, 3), np.uint32)),
     ValueError, r"^creases must have shape \(K, 2\)$"),
    (lambda: q.geometry_subdivide_py(unit_triangle(), 1, creases=np.array([[0, 1]], np.int64)), TypeError,
     "'creases'"),
    (lambda: q.geometry_subdivide_py(unit_triangle(), 1, creases=np.array([0, 1], np.uint32)), TypeError,
     "'creases'"),
    (lambda: q.geometry_subdivide_py(unit_triangle(), -1), OverflowError, "'levels'"),
    (lambda: q.geometry_subdivide_py(unit_triangle(), 1.0), TypeError, "'levels'"),
    (lambda: q.geometry_subdivide_py(unit_triangle(), 1, preserve_boundary=1), TypeError, "'preserve_boundary'"),
    (lambda: q.geometry_subdivide_py([unit_triangle()], 1), TypeError, "'mesh'"),
    (lambda: q.geometry_subdivide_py(unit_triangle() | {"indices": np.array([0, 1, 3], np.uint32)}, 1), ValueError,
     r"^index 3 out of range for 3 vertices$"),
    (lambda: q.geometry_subdivide_py(unit_triangle(), 17), ValueError,
     r"^subdivision result too large: 17179869184 triangles$"),
    (lambda: q.geometry_subdivide_py(unit_triangle(), 4294967295), ValueError,
     r"^subdivision result too large: \d\.\d{3}e\+\d+ triangles$"),
])
def test_refusals(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_the_mesh_dict_is_read_before_the_creases_are_checked():
    with pytest.raises(ValueError, match="mesh dict missing 'positions'"):
        q.geometry_subdivide_py({}, 1, creases=np.zeros((1, 3), np.uint32))
    with pytest.raises(TypeError, match="'creases'"):
        q.geometry_subdivide_py({}, 1, creases=[[0, 1]])


def longest_two():
    """One triangle whose longest edge is 2."""
    return mesh([[0, 0, 0], [2, 0, 0], [1, 1, 0]], [0, 1, 2])


def right_angle_fold():
    """Two triangles on the edge 0-1 with normals +z and +y (a fold of pi/2)."""
    return mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 1, 2, 1, 0, 3],
                normals=np.array([[0, 0.6, 0.8]] * 4, np.float32))


@pytest.mark.parametrize("make, kwargs, triangles", [
    (longest_two, {"edge_length_limit": 1.0}, 4),
    (longest_two, {"edge_length_limit": 0.9}, 16),
    (longest_two, {"edge_length_limit": 0.1}, 64),
    (longest_two, {"edge_length_limit": 0.1, "max_levels": 5}, 1024),
    (right_angle_fold, {"curvature_threshold": 1.0}, 8),
    (right_angle_fold, {"curvature_threshold": 0.5}, 128),
    (right_angle_fold, {"curvature_threshold": 0.3}, 128),
    (right_angle_fold, {"curvature_threshold": 1.0, "edge_length_limit": 0.5}, 32),
    (right_angle_fold, {"curvature_threshold": 1e-30}, 128),
])
def test_the_measures_choose_the_level_count(make, kwargs, triangles):
    out = q.geometry_subdivide_adaptive_py(make(), **kwargs)
    assert out["triangle_count"] == triangles


@pytest.mark.parametrize("make, kwargs", [
    (longest_two, {}),
    (longest_two, {"edge_length_limit": 2.0}),
    (longest_two, {"edge_length_limit": -1.0}),
    (longest_two, {"edge_length_limit": math.nan}),
    (longest_two, {"edge_length_limit": 1e-50}),
    (longest_two, {"edge_length_limit": 1e300}),  # narrows to infinity
    (longest_two, {"edge_length_limit": 0.1, "max_levels": 0}),
    (right_angle_fold, {"curvature_threshold": 2.0}),
    (right_angle_fold, {"curvature_threshold": 0.5, "max_levels": 0}),
])
def test_nothing_asked_returns_the_mesh_unchanged(make, kwargs):
    source = make()
    out = q.geometry_subdivide_adaptive_py(source, **kwargs)
    np.testing.assert_array_equal(out["positions"], source["positions"])
    np.testing.assert_array_equal(out["indices"], source["indices"])
    if "normals" in source:
        np.testing.assert_array_equal(out["normals"], source["normals"])


def test_adaptive_levels_pass_creases_and_boundary_preservation_on():
    fold = right_angle_fold()
    creases = np.array([[0, 1]], np.uint32)
    for preserve in (True, False):
        expected = q.geometry_subdivide_py(fold, 1, creases=creases, preserve_boundary=preserve)
        out = q.geometry_subdivide_adaptive_py(fold, curvature_threshold=1.0, creases=creases,
                                               preserve_boundary=preserve)
        np.testing.assert_array_equal(out["positions"], expected["positions"])


@pytest.mark.parametrize("call, error, message", [
    (lambda: q.geometry_subdivide_adaptive_py(longest_two(), edge_length_limit=1.0, max_levels=None), TypeError,
     "'max_levels'"),
    (lambda: q.geometry_subdivide_adaptive_py(longest_two(), edge_length_limit="1"), TypeError,
     "'edge_length_limit'"),
    (lambda: q.geometry_subdivide_adaptive_py(longest_two(), curvature_threshold=[1]), TypeError,
     "'curvature_threshold'"),
    (lambda: q.geometry_subdivide_adaptive_py(longest_two(), creases=np.zeros((2, 1), np.uint32)), ValueError,
     r"^creases must have shape \(K, 2\)$"),
    (lambda: q.geometry_subdivide_adaptive_py(longest_two() | {"indices": np.array([0, 1, 5], np.uint32)},
                                              edge_length_limit=1.0), ValueError,
     r"^index 5 out of range for 3 vertices$"),
])
def test_adaptive_refusals(call, error, message):
    with pytest.raises(error, match=message):
        call()
