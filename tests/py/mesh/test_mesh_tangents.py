"""Tangents for normal mapping: per-vertex tangents of a mesh dict (the u
direction made orthogonal to the normal, with the handedness in w), and the
full frames of the fixed reference cube and plane."""

import inspect

import numpy as np
import pytest

import _quarvex as q


def quad(u_sign=1.0, with_normals=True, **extra):
    """The unit square in the xy plane, uvs equal to (u_sign * x, y)."""
    xy = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], np.float32)
    mesh = {
        "positions": np.column_stack([xy, np.zeros(4, np.float32)]),
        "uvs": np.column_stack([u_sign * xy[:, 0], xy[:, 1]]).astype(np.float32),
        "indices": np.array([0, 1, 2, 0, 2, 3], np.uint32),
    }
    if with_normals:
        mesh["normals"] = np.tile(np.array([0, 0, 1], np.float32), (4, 1))
    mesh.update(extra)
    return mesh


SIGNATURES = {
    "geometry_generate_tangents_py": "(mesh)",
    "geometry_attach_tangents_py": "(mesh)",
    "mesh_generate_cube_tbn": "()",
    "mesh_generate_plane_tbn": "(width, height)",
}


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_signatures(name):
    assert str(inspect.signature(getattr(q, name))) == SIGNATURES[name]


@pytest.mark.parametrize(
    "mesh, expected",
    [
        (quad(), [1, 0, 0, 1]),
        (quad(u_sign=-1.0), [-1, 0, 0, -1]),
        (quad(with_normals=False), [1, 0, 0, 1]),  # uvs but no normals: the default
        (quad(uvs=None), [1, 0, 0, 1]),
        (quad(uvs=np.full((4, 2), 0.5, np.float32)), [1, 0, 0, 1]),  # uvs spanning no area
        # a normal of length 2 is used as stored, the tangent still unit
        (quad(normals=np.tile(np.array([0, 0, 2], np.float32), (4, 1))), [1, 0, 0, 1]),
        # (1, 0, 1) taken as it is, not as its unit vector: u along x loses
        # all of its x (a unit normal would leave (0.71, 0, -0.71))
        (quad(normals=np.tile(np.array([1, 0, 1], np.float32), (4, 1))), [0, 0, -1, 1]),
    ],
    ids=["uv-equals-xy", "u-mirrored", "no-normals", "no-uvs", "degenerate-uvs", "long-normals", "normal-as-stored"],
)
def test_tangents_of_a_quad(mesh, expected):
    tangents = q.geometry_generate_tangents_py(mesh)
    assert tangents.dtype == np.float32 and tangents.shape == (4, 4)
    np.testing.assert_allclose(tangents, np.tile(expected, (4, 1)), atol=1e-6)


def test_tangents_follow_a_rotated_uv_layout():
    # u running along +y on the quad: the tangent turns with it.
    mesh = quad(uvs=np.array([[0, 0], [0, -1], [1, -1], [1, 0]], np.float32))
    np.testing.assert_allclose(q.geometry_generate_tangents_py(mesh)[:, :3], np.tile([0, 1, 0], (4, 1)), atol=1e-6)


def test_an_empty_mesh_has_an_empty_tangent_array():
    empty = {"positions": np.zeros((0, 3), np.float32), "indices": np.zeros(0, np.uint32)}
    assert q.geometry_generate_tangents_py(empty).shape == (0, 0)
    attached = q.geometry_attach_tangents_py(empty)
    assert attached["vertex_count"] == 0 and attached["tangents"].shape == (0, 0)


def test_attaching_tangents_copies_the_mesh():
    mesh = quad(u_sign=-1.0)
    before = {k: v.copy() for k, v in mesh.items()}
    out = q.geometry_attach_tangents_py(mesh)
    np.testing.assert_allclose(out["tangents"], np.tile([-1, 0, 0, -1], (4, 1)), atol=1e-6)
    for key in ("positions", "normals", "uvs", "indices"):
        np.testing.assert_array_equal(out[key], mesh[key])
    assert "tangents" not in mesh
    for key, value in before.items():
        np.testing.assert_array_equal(mesh[key], value)


@pytest.mark.parametrize("function", [q.geometry_generate_tangents_py, q.geometry_attach_tangents_py])
def test_an_index_past_the_vertices_is_refused(function):
    with pytest.raises(ValueError, match=r"^index 9 out of range for 4 vertices$"):
        function(quad(indices=np.array([0, 1, 2, 0, 2, 9], np.uint32)))


@pytest.mark.parametrize("function", [q.geometry_generate_tangents_py, q.geometry_attach_tangents_py])
def test_a_mesh_that_is_not_a_dict_is_a_type_error(function):
    with pytest.raises(TypeError, match="mesh"):
        function([1, 2, 3])


def frames(result, key):
    return np.array([f[key] for f in result["tbn_data"]])


def test_the_plane_frames():
    plane = q.mesh_generate_plane_tbn(2, 2)
    assert list(plane) == ["vertices", "indices", "tbn_data"]
    assert len(plane["vertices"]) == 4 and plane["indices"] == [0, 2, 1, 1, 2, 3]
    assert list(plane["vertices"][3]) == ["position", "normal", "uv"]
    assert plane["vertices"][3] == {"position": [1.0, 0.0, 1.0], "normal": [0.0, 1.0, 0.0], "uv": [1.0, 1.0]}
    assert list(plane["tbn_data"][0]) == ["tangent", "bitangent", "normal", "handedness"]
    np.testing.assert_allclose(frames(plane, "tangent"), np.tile([1, 0, 0], (4, 1)), atol=1e-6)
    np.testing.assert_allclose(frames(plane, "bitangent"), np.tile([0, 0, -1], (4, 1)), atol=1e-6)
    np.testing.assert_allclose(frames(plane, "normal"), np.tile([0, 1, 0], (4, 1)), atol=1e-6)
    assert all(f["handedness"] == -1.0 for f in plane["tbn_data"])


def test_a_wider_plane():
    plane = q.mesh_generate_plane_tbn(3, 2)
    assert len(plane["vertices"]) == 6 and len(plane["indices"]) == 12 and len(plane["tbn_data"]) == 6
    assert plane["vertices"][1]["position"] == [0.0, 0.0, -1.0]


@pytest.mark.parametrize(
    "width, height, error, message",
    [
        (1, 5, ValueError, r"^width and height must be >= 2$"),
        (5, 0, ValueError, r"^width and height must be >= 2$"),
        (-2, 2, OverflowError, "width"),
        (2, 2**32, OverflowError, "height"),
        (2.0, 2, TypeError, "width"),
        (4096, 4096, ValueError, r"^plane would have 16777216 vertices, more than 262144$"),
        (513, 512, ValueError, r"^plane would have 262656 vertices, more than 262144$"),
    ],
)
def test_plane_refusals(width, height, error, message):
    with pytest.raises(error, match=message):
        q.mesh_generate_plane_tbn(width, height)


def test_the_cube_frames():
    cube = q.mesh_generate_cube_tbn()
    assert len(cube["vertices"]) == 24 and len(cube["indices"]) == 36 and len(cube["tbn_data"]) == 24
    assert cube["indices"][:6] == [0, 1, 2, 2, 3, 0]
    assert all(f["handedness"] == 1.0 for f in cube["tbn_data"])
    tangent, bitangent, normal = (frames(cube, k) for k in ("tangent", "bitangent", "normal"))
    np.testing.assert_allclose(tangent[0:4], np.tile([1, 0, 0], (4, 1)), atol=1e-6)
    np.testing.assert_allclose(bitangent[0:4], np.tile([0, 1, 0], (4, 1)), atol=1e-6)
    np.testing.assert_allclose(tangent[20:24], np.tile([1, 0, 0], (4, 1)), atol=1e-6)
    np.testing.assert_allclose(bitangent[20:24], np.tile([0, 0, -1], (4, 1)), atol=1e-6)
    # every frame orthonormal, with the bitangent normal x tangent
    np.testing.assert_allclose(np.einsum("ij,ij->i", tangent, normal), 0, atol=1e-6)
    np.testing.assert_allclose(np.cross(normal, tangent), bitangent, atol=1e-6)
    positions = np.array([v["position"] for v in cube["vertices"]])
    np.testing.assert_allclose(normal, np.array([v["normal"] for v in cube["vertices"]]))
    # every face's vertices lie on the plane its normal names
    np.testing.assert_allclose(np.einsum("ij,ij->i", positions, normal), 1.0)


def test_reference_docstrings():
    assert q.mesh_generate_cube_tbn.__doc__.endswith(
        "Generate TBN data for a unit cube (24 vertices, 36 indices, 24 TBN entries).")
    assert q.mesh_generate_plane_tbn.__doc__.endswith(
        "Generate TBN data for a planar grid of `width` x `height` vertices.")
