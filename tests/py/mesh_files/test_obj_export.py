"""OBJ files and their MTL libraries written from Python: the exact text,
the refusals that leave every file as it was, and the files read back by
the engine's reader and by meshio."""
import numpy as np
import pytest

import _quarvex
from meshio_reader import corner_positions, meshio_read


def triangle(uvs=False, normals=False, positions=((0, 0, 0), (1, 0, 0), (0, 1, 0))):
    mesh = {"positions": np.array(positions, np.float32), "indices": np.array([0, 1, 2], np.uint32)}
    if uvs:
        mesh["uvs"] = np.array([[0, 0], [1, 0], [0, 1]], np.float32)
    if normals:
        mesh["normals"] = np.array([[0, 0, 1]] * 3, np.float32)
    return mesh


def strip(count):
    """count triangles along x, sharing edges."""
    positions = [(i // 2, i % 2, 0) for i in range(count + 2)]
    indices = [k for t in range(count) for k in ((t, t + 1, t + 2) if t % 2 == 0 else (t + 1, t, t + 2))]
    return {"positions": np.array(positions, np.float32), "indices": np.array(indices, np.uint32)}


def groups(**lists):
    return {name: np.array(values, np.uint32) for name, values in lists.items()}


def test_one_bare_triangle_is_three_vertex_lines_and_a_face(tmp_path):
    path = tmp_path / "t.obj"
    _quarvex.io_export_obj_py(str(path), triangle())
    assert path.read_text() == "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
    assert list(tmp_path.iterdir()) == [path]


@pytest.mark.parametrize("value, text", [
    (1.0, "1"), (0.5, "0.5"), (-0.0, "-0"), (1e-7, "0.0000001"), (1e20, "1" + "0" * 20),
    (0.1, "0.1"), (-123.456, "-123.456"), (3.4028234663852886e38, "340282350" + "0" * 30),
    (float("nan"), "NaN"), (float("inf"), "inf"), (float("-inf"), "-inf"),
])
def test_floats_are_written_shortest_and_positional(tmp_path, value, text):
    path = tmp_path / "n.obj"
    _quarvex.io_export_obj_py(str(path), triangle(positions=((value, 0.5, -0.0), (1, 0, 0), (0, 1, 0))))
    assert path.read_text().splitlines()[0] == f"v {text} 0.5 -0"


@pytest.mark.parametrize("uvs, normals, face", [
    (True, True, "f 1/1/1 2/2/2 3/3/3"), (True, False, "f 1/1 2/2 3/3"),
    (False, True, "f 1//1 2//2 3//3"), (False, False, "f 1 2 3"),
])
def test_faces_name_the_attributes_the_mesh_has(tmp_path, uvs, normals, face):
    path = tmp_path / "f.obj"
    _quarvex.io_export_obj_py(str(path), triangle(uvs, normals))
    lines = path.read_text().splitlines()
    assert lines[-1] == face
    assert sum(line.startswith("vt ") for line in lines) == (3 if uvs else 0)
    assert sum(line.startswith("vn ") for line in lines) == (3 if normals else 0)


def test_attributes_without_one_entry_per_vertex_are_not_written(tmp_path):
    mesh = triangle()
    mesh["uvs"] = np.zeros((2, 2), np.float32)
    mesh["normals"] = np.zeros((4, 3), np.float32)
    path = tmp_path / "p.obj"
    _quarvex.io_export_obj_py(str(path), mesh)
    assert path.read_text() == "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"


@pytest.mark.parametrize("obj, library", [("a/b.c.obj", "a/b.c.mtl"), ("model", "model.mtl"), (".hidden", ".hidden.mtl")])
def test_the_library_is_named_after_the_file_stem_beside_it(tmp_path, obj, library):
    (tmp_path / "a").mkdir()
    _quarvex.io_export_obj_py(str(tmp_path / obj), triangle(), materials=[{"name": "m"}])
    assert (tmp_path / obj).read_text().splitlines()[0] == "mtllib " + library.split("/")[-1]
    assert (tmp_path / library).read_text() == "newmtl m\nKd 0.8 0.8 0.8\nKa 0 0 0\nKs 0 0 0\n\n"


@pytest.mark.parametrize("obj, library", [("my model.obj", "my_model.mtl"), ("out.mtl", "out.mtl.mtl")])
def test_the_library_reads_back_as_its_own_file(tmp_path, obj, library):
    path = tmp_path / obj
    _quarvex.io_export_obj_py(str(path), triangle(), materials=[{"name": "red"}],
                              material_groups=groups(red=[0]))
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([obj, library])
    assert path.read_text().splitlines()[0] == "mtllib " + library
    back = _quarvex.io_import_obj_py(str(path))
    assert [m["name"] for m in back["materials"]] == ["red"]
    assert back["mesh"]["triangle_count"] == 1 and list(back["groups"]) == ["red"]


def test_every_material_is_a_block_ending_in_an_empty_line(tmp_path):
    materials = [
        {"name": "red", "diffuse_color": (1, 0, 0), "ambient_color": (0.1, 0.1, 0.1), "specular_color": (0.5, 0.5, 0.5),
         "diffuse_texture": "red.png", "ignored": object()},
        {"name": "blue", "diffuse_color": (0, 0, 1), "diffuse_texture": None},
    ]
    _quarvex.io_export_obj_py(str(tmp_path / "s.obj"), triangle(), materials=materials)
    assert (tmp_path / "s.mtl").read_text() == (
        "newmtl red\nKd 1 0 0\nKa 0.1 0.1 0.1\nKs 0.5 0.5 0.5\nmap_Kd red.png\n\n"
        "newmtl blue\nKd 0 0 1\nKa 0 0 0\nKs 0 0 0\n\n")


@pytest.mark.parametrize("materials", [None, []])
def test_no_materials_write_no_library(tmp_path, materials):
    _quarvex.io_export_obj_py(str(tmp_path / "s.obj"), triangle(), materials=materials)
    assert [p.name for p in tmp_path.iterdir()] == ["s.obj"]
    assert not (tmp_path / "s.obj").read_text().startswith("mtllib")


def test_group_statements_come_before_the_first_face_they_name(tmp_path):
    path = tmp_path / "g.obj"
    _quarvex.io_export_obj_py(str(path), strip(3), material_groups=groups(red=[0], blue=[2]),
                              g_groups=groups(walls=[0, 1]), o_groups=groups(box=[0]))
    faces_and_statements = [l for l in path.read_text().splitlines() if not l.startswith("v ")]
    assert faces_and_statements == ["g walls", "o box", "usemtl red", "f 1 2 3", "f 3 2 4", "usemtl blue", "f 3 4 5"]
    # The second face follows the red line, and so reads back as red.
    result = _quarvex.io_import_obj_py(str(path))
    assert {k: v.tolist() for k, v in result["groups"].items()} == {"red": [0, 1], "blue": [2]}
    assert {k: v.tolist() for k, v in result["g_groups"].items()} == {"walls": [0, 1, 2]}


def test_a_triangle_in_two_groups_is_written_under_one(tmp_path):
    path = tmp_path / "g.obj"
    _quarvex.io_export_obj_py(str(path), strip(2), material_groups=groups(red=[0, 1], blue=[1]))
    read_back = {k: v.tolist() for k, v in _quarvex.io_import_obj_py(str(path))["groups"].items()}
    assert [name for name, triangles in read_back.items() if 1 in triangles] in (["red"], ["blue"])
    assert 0 in read_back["red"]


def test_round_trip_keeps_triangles_corners_and_groups(tmp_path):
    rng = np.random.default_rng(7)
    mesh = strip(6)
    n = len(mesh["positions"])
    mesh["positions"] = rng.normal(size=(n, 3)).astype(np.float32)
    mesh["uvs"] = rng.random((n, 2), np.float32)
    mesh["normals"] = rng.normal(size=(n, 3)).astype(np.float32)
    # Vertex 0 is used by no triangle: the reader drops it. Every triangle
    # has a name of each kind (a statement stays in force until the next).
    mesh["indices"] = mesh["indices"] + 1
    mesh["positions"] = np.vstack([np.ones((1, 3), np.float32), mesh["positions"]])
    mesh["uvs"] = np.vstack([np.ones((1, 2), np.float32), mesh["uvs"]])
    mesh["normals"] = np.vstack([np.ones((1, 3), np.float32), mesh["normals"]])
    written = dict(material_groups=groups(a=[0, 1, 2], b=[3, 4, 5]), g_groups=groups(left=[0, 1, 2], right=[3, 4, 5]),
                   o_groups=groups(all=[0, 1, 2, 3, 4, 5]))
    path = tmp_path / "r.obj"
    _quarvex.io_export_obj_py(str(path), mesh, materials=[{"name": "a"}, {"name": "b"}], **written)

    result = _quarvex.io_import_obj_py(str(path))
    back = result["mesh"]
    corners = mesh["indices"].reshape(-1, 3)
    back_corners = back["indices"].reshape(-1, 3)
    for key in ("positions", "uvs", "normals"):
        assert np.array_equal(back[key][back_corners], mesh[key][corners]), key
    assert back["vertex_count"] == n
    for key, expected in written.items():
        got = result["groups" if key == "material_groups" else key]
        assert {k: v.tolist() for k, v in got.items()} == {k: v.tolist() for k, v in expected.items()}
    assert [m["name"] for m in result["materials"]] == ["a", "b"]

    independent = meshio_read(path)
    assert set(independent["cell_types"]) == {"triangle"}
    assert np.array_equal(np.array(corner_positions(independent), np.float32), mesh["positions"][corners])
    assert np.array_equal(np.array(independent["point_data"]["obj:vt"], np.float32)[np.array(independent["triangles"])],
                          mesh["uvs"][corners])


def test_a_group_past_the_last_triangle_leaves_the_old_files(tmp_path):
    path = tmp_path / "old.obj"
    path.write_text("old obj\n")
    (tmp_path / "old.mtl").write_text("old mtl\n")
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_export_obj_py(str(path), strip(3), materials=[{"name": "red"}], material_groups=groups(red=[3]))
    assert str(raised.value) == "[Render] Render error: export: material group 'red' references triangle 3 (out of 3)"
    assert path.read_text() == "old obj\n" and (tmp_path / "old.mtl").read_text() == "old mtl\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["old.mtl", "old.obj"]


@pytest.mark.parametrize("kind", ["g", "o"])
def test_g_and_o_groups_are_checked_alike(tmp_path, kind):
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_export_obj_py(str(tmp_path / "x.obj"), strip(1), **{f"{kind}_groups": groups(side=[0, 5])})
    assert str(raised.value) == f"[Render] Render error: export: {kind} group 'side' references triangle 5 (out of 1)"
    assert list(tmp_path.iterdir()) == []


def test_a_triangle_naming_a_missing_vertex_writes_nothing(tmp_path):
    mesh = triangle()
    mesh["indices"] = np.array([0, 1, 2, 2, 1, 7], np.uint32)
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_export_obj_py(str(tmp_path / "x.obj"), mesh)
    assert str(raised.value) == "[Render] Render error: export: triangle 1 references vertex 7 (out of 3)"
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("arguments, name", [
    (dict(materials=[{"name": "red\nmtllib /etc/passwd"}]), '"red\\nmtllib /etc/passwd"'),
    (dict(materials=[{"name": "m", "diffuse_texture": "t.png\r\nKd 0 0 0"}]), '"t.png\\r\\nKd 0 0 0"'),
    (dict(material_groups={"a\x00b": np.zeros(0, np.uint32)}), '"a\\x00b"'),
    (dict(g_groups={"tab\tbed": np.zeros(0, np.uint32)}), '"tab\\tbed"'),
    (dict(o_groups={"next\u0085line": np.zeros(0, np.uint32)}), '"next\\x85line"'),
])
def test_names_holding_control_characters_are_refused_before_any_file(tmp_path, arguments, name):
    path = tmp_path / "x.obj"
    path.write_text("old\n")
    with pytest.raises(ValueError) as raised:
        _quarvex.io_export_obj_py(str(path), triangle(), **arguments)
    assert str(raised.value) == "OBJ names must not contain control characters: " + name
    assert [p.name for p in tmp_path.iterdir()] == ["x.obj"] and path.read_text() == "old\n"


@pytest.mark.parametrize("arguments, name", [
    (dict(materials=[{"name": "red paint"}]), '"red paint"'),
    (dict(materials=[{"name": "m", "diffuse_texture": "my texture.png"}]), '"my texture.png"'),
    (dict(material_groups={"left wing": np.zeros(0, np.uint32)}), '"left wing"'),
    (dict(g_groups={"left wing": np.zeros(0, np.uint32)}), '"left wing"'),
    (dict(o_groups={"no\u00a0break": np.zeros(0, np.uint32)}), '"no\u00a0break"'),
    (dict(o_groups={"ideographic\u3000space": np.zeros(0, np.uint32)}), '"ideographic\u3000space"'),
])
def test_names_holding_white_space_are_refused_before_any_file(tmp_path, arguments, name):
    # The reader keeps only a name's first word: such a name would read back
    # as another one.
    path = tmp_path / "x.obj"
    path.write_text("old\n")
    with pytest.raises(ValueError) as raised:
        _quarvex.io_export_obj_py(str(path), triangle(), **arguments)
    assert str(raised.value) == "OBJ names must not contain white space: " + name
    assert [p.name for p in tmp_path.iterdir()] == ["x.obj"] and path.read_text() == "old\n"


@pytest.mark.parametrize("value, message", [
    ([0], "uint32"),
    (np.array([0], np.int64), "uint32"),
    (np.array([[0]], np.uint32), "dimension"),
    (np.arange(6, dtype=np.uint32)[::2], "The given array is not contiguous"),
])
def test_group_values_must_be_flat_contiguous_uint32_arrays(tmp_path, value, message):
    with pytest.raises(TypeError, match=message):
        _quarvex.io_export_obj_py(str(tmp_path / "x.obj"), strip(3), material_groups={"red": value})
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("arguments, name", [
    (dict(mesh=[]), "mesh"),
    (dict(materials=({"name": "m"},)), "materials"),
    (dict(materials=["m"]), r"materials\[0\]"),
    (dict(materials=[{"name": None}]), "name"),
    (dict(materials=[{"diffuse_color": [1, 0, 0]}]), "diffuse_color"),
    (dict(materials=[{"diffuse_texture": 3}]), "diffuse_texture"),
    (dict(material_groups=[]), "material_groups"),
    (dict(g_groups={1: np.zeros(0, np.uint32)}), "g_groups"),
    (dict(o_groups="box"), "o_groups"),
])
def test_arguments_of_the_wrong_type_are_refused_naming_them(tmp_path, arguments, name):
    call = dict(path=str(tmp_path / "x.obj"), mesh=triangle())
    call.update(arguments)
    with pytest.raises(TypeError, match=name):
        _quarvex.io_export_obj_py(**call)
    assert list(tmp_path.iterdir()) == []


class RaisingKey:
    """A dict key that collides with "name" and fails every comparison."""

    def __hash__(self):
        return hash("name")

    def __eq__(self, other):
        raise LookupError("no comparison")


def test_a_material_lookup_that_raises_passes_its_error_on(tmp_path):
    with pytest.raises(LookupError, match="no comparison"):
        _quarvex.io_export_obj_py(str(tmp_path / "x.obj"), triangle(), materials=[{RaisingKey(): "m"}])
    assert list(tmp_path.iterdir()) == []
