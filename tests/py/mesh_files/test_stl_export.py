"""Binary STL files written from Python: the byte layout (read with
struct), facet normals, the watertightness answer, and refusals that write
nothing; meshio reads every file back."""
import struct

import numpy as np
import pytest

import _quarvex
from meshio_reader import corner_positions, meshio_read

TETRAHEDRON = {
    "positions": np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32),
    # Winding mixed on purpose: only shared edges count.
    "indices": np.array([0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 3, 0], np.uint32),
}


def mesh_of(positions, indices):
    return {"positions": np.array(positions, np.float32), "indices": np.array(indices, np.uint32)}


def records(data):
    """(normal, three corners) of every triangle record, and the count."""
    (count,) = struct.unpack_from("<I", data, 80)
    out = []
    for t in range(count):
        values = struct.unpack_from("<12fH", data, 84 + 50 * t)
        assert values[12] == 0
        out.append((values[0:3], (values[3:6], values[6:9], values[9:12])))
    return count, out


def test_an_empty_mesh_is_a_header_and_a_zero_count(tmp_path):
    path = tmp_path / "e.stl"
    assert _quarvex.io_export_stl_py(str(path), mesh_of(np.zeros((0, 3)), []), validate=True) is True
    data = path.read_bytes()
    assert len(data) == 84
    assert data[:18] == b"quarvex stl export" and data[18:80] == bytes(62)
    assert records(data) == (0, [])


def test_a_triangle_is_its_normal_and_corners_in_order(tmp_path):
    path = tmp_path / "t.stl"
    mesh = mesh_of([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])
    assert _quarvex.io_export_stl_py(str(path), mesh, validate=True) is False
    data = path.read_bytes()
    assert len(data) == 84 + 50
    assert records(data) == (1, [((0.0, 0.0, 1.0), ((0, 0, 0), (1, 0, 0), (0, 1, 0)))])
    assert corner_positions(meshio_read(path)) == [[[0, 0, 0], [1, 0, 0], [0, 1, 0]]]


def test_the_tetrahedron_is_written_record_by_record(tmp_path):
    path = tmp_path / "tet.stl"
    _quarvex.io_export_stl_py(str(path), TETRAHEDRON)
    data = path.read_bytes()
    assert len(data) == 84 + 50 * 4
    count, written = records(data)
    corners = TETRAHEDRON["positions"][TETRAHEDRON["indices"].reshape(-1, 3)]
    for (normal, points), triangle in zip(written, corners):
        assert np.array_equal(np.array(points, np.float32), triangle)
        expected = np.cross(triangle[1] - triangle[0], triangle[2] - triangle[0])
        assert np.allclose(normal, expected / np.linalg.norm(expected), atol=1e-6)
    assert np.array_equal(np.array(corner_positions(meshio_read(path)), np.float32), corners)


@pytest.mark.parametrize("mesh, watertight", [
    (TETRAHEDRON, True),
    (mesh_of(TETRAHEDRON["positions"], TETRAHEDRON["indices"][:9]), False),
    (mesh_of([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2, 0, 1, 2]), True),
    (mesh_of([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2, 0, 1, 2, 2, 1, 0]), False),
])
def test_watertight_means_every_edge_shared_by_exactly_two_triangles(tmp_path, mesh, watertight):
    assert _quarvex.io_export_stl_py(str(tmp_path / "w.stl"), mesh, validate=True) is watertight


@pytest.mark.parametrize("positions, indices", [
    ([[0, 0, 0], [1, 1, 1], [2, 2, 2]], [0, 1, 2]),
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 1]),
    ([[0, 0, 0], [np.nan, 0, 0], [0, 1, 0]], [0, 1, 2]),
])
def test_a_triangle_without_a_direction_has_the_zero_normal(tmp_path, positions, indices):
    path = tmp_path / "d.stl"
    _quarvex.io_export_stl_py(str(path), mesh_of(positions, indices))
    (normal, _), = records(path.read_bytes())[1]
    assert normal == (0.0, 0.0, 0.0)


def test_validation_and_other_attributes_do_not_change_the_bytes(tmp_path):
    plain = tmp_path / "plain.stl"
    assert _quarvex.io_export_stl_py(str(plain), TETRAHEDRON, validate=True) is True
    dressed = dict(TETRAHEDRON, normals=np.ones((4, 3), np.float32), uvs=np.ones((4, 2), np.float32),
                   tangents=np.ones((4, 4), np.float32))
    for validate, name in ((False, "false.stl"), (None, "none.stl"), (np.bool_(False), "numpy.stl")):
        assert _quarvex.io_export_stl_py(str(tmp_path / name), dressed, validate=validate) is False
        assert (tmp_path / name).read_bytes() == plain.read_bytes()
    assert _quarvex.io_export_stl_py(str(tmp_path / "default.stl"), TETRAHEDRON) is False


def test_a_triangle_naming_a_missing_vertex_leaves_the_old_file(tmp_path):
    path = tmp_path / "old.stl"
    path.write_bytes(b"old")
    mesh = mesh_of(TETRAHEDRON["positions"], [0, 1, 2, 1, 2, 4])
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_export_stl_py(str(path), mesh, validate=True)
    assert str(raised.value) == "[Render] Render error: export: triangle 1 references vertex 4 (out of 4)"
    assert path.read_bytes() == b"old" and [p.name for p in tmp_path.iterdir()] == ["old.stl"]


def test_a_folder_that_does_not_exist_is_a_labelled_io_error(tmp_path):
    with pytest.raises(RuntimeError, match=r"^\[IO\] IO error: "):
        _quarvex.io_export_stl_py(str(tmp_path / "missing" / "x.stl"), TETRAHEDRON)


@pytest.mark.parametrize("arguments, name", [
    (dict(path=3), "path"), (dict(mesh=[]), "mesh"), (dict(validate=1), "validate"), (dict(validate="yes"), "validate"),
])
def test_arguments_of_the_wrong_type_are_refused_before_any_file(tmp_path, arguments, name):
    call = dict(path=str(tmp_path / "x.stl"), mesh=TETRAHEDRON)
    call.update(arguments)
    with pytest.raises(TypeError, match=name):
        _quarvex.io_export_stl_py(**call)
    assert list(tmp_path.iterdir()) == []
