"""Displacement along the normals, by a bilinearly sampled height map or a
sine-cosine wave, with smooth normals rebuilt from the triangles after."""

import math

import numpy as np
import pytest

import _quarvex as q


def plane_triangles(n):
    """Two triangles per cell of an n x n vertex grid, counter-clockwise in
    the (first, second) coordinate plane."""
    cells = [(j * n + i) for j in range(n - 1) for i in range(n - 1)]
    return np.array([[m, m + 1, m + n + 1, m, m + n + 1, m + n] for m in cells], np.uint32).reshape(-1)


def xy_plane(n=3, size=2.0, **extra):
    """An n x n grid in the xy plane from (0, 0) to (size, size), row by row
    along y, facing +z, uvs (x, y) / size."""
    ticks = np.linspace(0, size, n, dtype=np.float32)
    xs, ys = np.meshgrid(ticks, ticks)
    positions = np.column_stack([xs.ravel(), ys.ravel(), np.zeros(n * n)]).astype(np.float32)
    mesh = {"positions": positions, "uvs": (positions[:, :2] / size).astype(np.float32),
            "indices": plane_triangles(n), "normals": np.tile(np.array([0, 0, 1], np.float32), (n * n, 1))}
    mesh.update(extra)
    return mesh


def test_a_single_height_moves_every_vertex_along_its_normal():
    mesh = xy_plane()
    out = q.geometry_displace_heightmap_py(mesh, np.array([[0.75]], np.float32), 2.0)
    np.testing.assert_allclose(out["positions"][:, :2], mesh["positions"][:, :2])
    np.testing.assert_allclose(out["positions"][:, 2], 1.5)
    np.testing.assert_allclose(out["normals"], mesh["normals"], atol=1e-6)
    assert "uvs" in mesh and mesh["positions"][:, 2].max() == 0  # the caller's dict is unchanged


def test_a_two_sample_map_ramps_along_x():
    mesh = xy_plane()
    out = q.geometry_displace_heightmap_py(mesh, np.array([[0, 1]], np.float32), 2.0)
    x = mesh["positions"][:, 0]
    np.testing.assert_allclose(out["positions"][:, 2], x, atol=1e-6)  # 0 at the smallest x, 2 at the largest
    # the rebuilt normals lean back against the slope of 45 degrees
    np.testing.assert_allclose(out["normals"][4], [-1 / math.sqrt(2), 0, 1 / math.sqrt(2)], atol=1e-6)


def test_bilinear_sampling_over_rows_and_columns():
    heights = np.array([[0, 1], [2, 4]], np.float32)
    out = q.geometry_displace_heightmap_py(xy_plane(), heights, 1.0)
    z = out["positions"][:, 2].reshape(3, 3)  # rows along y
    np.testing.assert_allclose(z, [[0, 0.5, 1], [1, 1.75, 2.5], [2, 3, 4]], atol=1e-6)


def test_the_map_is_read_in_logical_order_whatever_its_layout():
    heights = np.array([[0, 1], [2, 4]], np.float32)
    expected = q.geometry_displace_heightmap_py(xy_plane(), heights, 1.0)["positions"]
    for view in (np.asfortranarray(heights), np.array([[4, 2], [1, 0]], np.float32)[::-1, ::-1],
                 np.array([[0, 9, 1], [2, 9, 4]], np.float32)[:, ::2]):
        np.testing.assert_array_equal(q.geometry_displace_heightmap_py(xy_plane(), view, 1.0)["positions"], expected)


def test_uv_space_samples_at_the_uvs():
    mesh = xy_plane(uvs=np.tile(np.array([1.0, 0.0], np.float32), (9, 1)))  # every vertex at u = 1
    out = q.geometry_displace_heightmap_py(mesh, np.array([[0, 1]], np.float32), 3.0, True)
    np.testing.assert_allclose(out["positions"][:, 2], 3.0)


def test_uv_space_without_uvs_samples_over_the_positions():
    mesh = xy_plane(uvs=None)
    heights = np.array([[0, 1], [2, 4]], np.float32)
    with_flag = q.geometry_displace_heightmap_py(mesh, heights, 1.0, True)
    without = q.geometry_displace_heightmap_py(mesh, heights, 1.0, False)
    for key in ("positions", "normals"):
        np.testing.assert_array_equal(with_flag[key], without[key])


def test_a_mesh_in_the_xz_plane_samples_row_zero():
    xy = xy_plane()
    # the plane turned into xz (z = y), its triangles reversed to face +y
    mesh = {"positions": xy["positions"][:, [0, 2, 1]].copy(),
            "indices": xy["indices"].reshape(-1, 3)[:, ::-1].reshape(-1).copy()}
    out = q.geometry_displace_heightmap_py(mesh, np.array([[1, 1], [5, 5]], np.float32), 1.0)
    np.testing.assert_allclose(out["positions"][:, 1], 1.0)  # along the rebuilt normal +y, row 0 only


def test_missing_normals_are_rebuilt_before_displacing():
    out = q.geometry_displace_heightmap_py(xy_plane(normals=None), np.array([[1.0]], np.float32), 1.0)
    np.testing.assert_allclose(out["positions"][:, 2], 1.0, atol=1e-6)


def test_a_vertex_of_no_triangle_gets_the_normal_up_z():
    mesh = xy_plane(normals=None)
    mesh["positions"] = np.vstack([mesh["positions"], np.array([[5, 5, 5]], np.float32)])
    tilted = mesh["positions"].copy()
    out = q.geometry_displace_procedural_py(mesh, 0.0, 1.0)
    np.testing.assert_array_equal(out["positions"], tilted)
    np.testing.assert_array_equal(out["normals"][9], [0, 0, 1])


def test_zero_amplitude_keeps_positions_but_rebuilds_the_normals():
    mesh = xy_plane(normals=np.tile(np.array([1, 0, 0], np.float32), (9, 1)))
    out = q.geometry_displace_procedural_py(mesh, 0.0, 3.0)
    np.testing.assert_array_equal(out["positions"], mesh["positions"])
    np.testing.assert_allclose(out["normals"], np.tile([0, 0, 1], (9, 1)), atol=1e-6)


@pytest.mark.parametrize("frequency", [1.0, 2.5])
def test_the_wave_peaks_a_quarter_period_along_x(frequency):
    x = math.pi / (2 * frequency)
    mesh = {"positions": np.array([[x, 0, 0], [0, 0, 0], [x, 1, 0]], np.float32),
            "normals": np.tile(np.array([0, 0, 1], np.float32), (3, 1)),
            "indices": np.array([0, 2, 1], np.uint32)}
    out = q.geometry_displace_procedural_py(mesh, 0.5, frequency)
    np.testing.assert_allclose(out["positions"][0], [x, 0, 0.5], atol=1e-6)
    np.testing.assert_allclose(out["positions"][1], [0, 0, 0], atol=1e-6)
    np.testing.assert_allclose(out["positions"][2, 2], 0.5 * math.cos(frequency), atol=1e-6)


@pytest.mark.parametrize("shape", [(0, 3), (2, 0)])
def test_an_empty_height_map_is_refused(shape):
    with pytest.raises(ValueError, match=r"^heightmap must have at least one row and one column$"):
        q.geometry_displace_heightmap_py(xy_plane(), np.zeros(shape, np.float32), 1.0)


@pytest.mark.parametrize(
    "function, args",
    [
        (q.geometry_displace_heightmap_py, (np.ones((1, 1), np.float32), 1.0)),
        (q.geometry_displace_procedural_py, (1.0, 1.0)),
    ],
)
def test_an_index_past_the_vertices_is_refused(function, args):
    with pytest.raises(ValueError, match=r"^index 12 out of range for 9 vertices$"):
        function(xy_plane(indices=np.array([0, 1, 4, 12, 1, 2], np.uint32)), *args)


@pytest.mark.parametrize(
    "call, error, name",
    [
        (lambda m: q.geometry_displace_heightmap_py(m, np.ones((2, 2), np.float64), 1.0), TypeError, "heightmap"),
        (lambda m: q.geometry_displace_heightmap_py(m, np.ones(4, np.float32), 1.0), TypeError, "heightmap"),
        (lambda m: q.geometry_displace_heightmap_py(m, np.ones((1, 1), np.float32), "x"), TypeError, "scale"),
        (lambda m: q.geometry_displace_heightmap_py(m, np.ones((1, 1), np.float32), 1.0, 1), TypeError, "uv_space"),
        (lambda m: q.geometry_displace_heightmap_py([], np.ones((1, 1), np.float32), 1.0), TypeError, "mesh"),
        (lambda m: q.geometry_displace_procedural_py(m, None, 1.0), TypeError, "amplitude"),
        (lambda m: q.geometry_displace_procedural_py(m, 1.0, "x"), TypeError, "frequency"),
    ],
)
def test_argument_errors_name_the_argument(call, error, name):
    with pytest.raises(error, match=name):
        call(xy_plane())


def test_a_height_map_beyond_the_limit_is_refused_before_it_is_copied():
    huge = np.broadcast_to(np.zeros((1, 1), np.float32), (2**20, 2**20))
    with pytest.raises(ValueError, match=r"^heightmap must have at most 67108864 values$"):
        q.geometry_displace_heightmap_py(xy_plane(), huge, 1.0)
