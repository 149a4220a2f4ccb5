"""glTF and GLB files read into one world-space mesh dict: which scene is
walked, how node transforms place positions, normals and tangents, how the
primitives' attributes merge, the material summaries, and the errors."""
import logging
import math
import pathlib

import numpy as np
import pytest

import _quarvex
from gltf_assets import TRIANGLE, UP, Asset, one_node_scene

NO_PRIMITIVES = "[Render] Render error: glTF contains no mesh primitives"


def read(path):
    return _quarvex.io_import_gltf_with_materials_py(path)


def shifted(points, by):
    return [tuple(p[k] + by[k] for k in range(3)) for p in points]


@pytest.mark.parametrize("store", ["data URI", "external .bin", "GLB"])
def test_one_triangle_from_each_kind_of_buffer(tmp_path, store):
    asset = Asset()
    asset.mesh(asset.primitive(normals=UP, uvs=[(0, 0), (1, 0), (0, 1)], indices=[0, 1, 2]))
    path = tmp_path / ("tri.glb" if store == "GLB" else "tri.gltf")
    write = {"data URI": asset.write, "external .bin": asset.write_with_bin, "GLB": asset.write_glb}[store]
    mesh = _quarvex.io_import_gltf_py(write(path, **one_node_scene()))
    np.testing.assert_array_equal(mesh["positions"], np.array(TRIANGLE, np.float32))
    np.testing.assert_array_equal(mesh["normals"], np.array(UP, np.float32))
    np.testing.assert_array_equal(mesh["uvs"], np.array([(0, 0), (1, 0), (0, 1)], np.float32))
    assert mesh["tangents"].shape == (0, 4)
    np.testing.assert_array_equal(mesh["indices"].reshape(-1), [0, 1, 2])


@pytest.mark.parametrize("uri, file", [("parts/mesh.bin", "parts/mesh.bin"), ("two%20words.bin", "two words.bin"),
                                       ("./parts/../parts/mesh.bin", None)])
def test_buffer_files_are_read_only_from_the_folder_or_below(tmp_path, uri, file):
    asset = Asset()
    asset.mesh()
    (tmp_path / "parts").mkdir()
    if file is not None:
        (tmp_path / file).write_bytes(bytes(asset.data))
    path = asset.write(tmp_path / "a.gltf", {"byteLength": len(asset.data), "uri": uri}, **one_node_scene())
    if file is None:
        # A ".." step is refused even where it would come back inside.
        with pytest.raises(RuntimeError, match=r"^\[IO\] IO error: glTF buffer 0 URI leaves the asset's folder"):
            _quarvex.io_import_gltf_py(path)
    else:
        assert _quarvex.io_import_gltf_py(path)["triangle_count"] == 1


def two_meshes_at(asset, heights):
    """One triangle mesh per height, each lifted to z = height."""
    for h in heights:
        asset.mesh(asset.primitive(positions=shifted(TRIANGLE, (0, 0, h)), indices=[0, 1, 2]))


@pytest.mark.parametrize("scene, expected_z", [(None, 1.0), (1, 2.0)])
def test_the_named_scene_or_else_the_first_is_imported(tmp_path, scene, expected_z):
    asset = Asset()
    two_meshes_at(asset, [1.0, 2.0])
    members = {"scenes": [{"nodes": [0]}, {"nodes": [1]}], "nodes": [{"mesh": 0}, {"mesh": 1}]}
    if scene is not None:
        members["scene"] = scene
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **members))
    np.testing.assert_array_equal(mesh["positions"][:, 2], [expected_z] * 3)


@pytest.mark.parametrize("members", [
    {"scenes": [{"nodes": [0]}], "nodes": [{"translation": [5, 5, 5]}]},
    {"scenes": [{"nodes": []}]},
    {},
], ids=["scene without mesh nodes", "empty scene", "no scene"])
def test_without_a_scene_that_places_a_triangle_every_mesh_is_taken_as_stored(tmp_path, members):
    asset = Asset()
    two_meshes_at(asset, [1.0, 2.0])
    imported = read(asset.write(tmp_path / "a.gltf", **members))
    mesh = imported["mesh"]
    np.testing.assert_array_equal(mesh["positions"], np.array(shifted(TRIANGLE, (0, 0, 1)) + shifted(TRIANGLE, (0, 0, 2)),
                                                               np.float32))
    np.testing.assert_array_equal(mesh["indices"].reshape(-1), [0, 1, 2, 3, 4, 5])
    assert imported["primitive_materials"] == [None, None]


# Column-major, as glTF stores a node matrix: the translation in the last column.
MOVED_BY_MATRIX = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1]


@pytest.mark.parametrize("node", [{"translation": [1, 2, 3]}, {"matrix": MOVED_BY_MATRIX}], ids=["trs", "matrix"])
def test_a_moved_node_offsets_positions_and_keeps_normals(tmp_path, node):
    asset = Asset()
    asset.mesh(asset.primitive(normals=UP, indices=[0, 1, 2]))
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene(**node)))
    np.testing.assert_array_equal(mesh["positions"], np.array(shifted(TRIANGLE, (1, 2, 3)), np.float32))
    np.testing.assert_array_equal(mesh["normals"], np.array(UP, np.float32))


def test_nodes_are_walked_depth_first_with_a_parent_before_its_children(tmp_path):
    # Root 0 (mesh 0) has children 1 and 3; node 1 (mesh 1) has child 2 (mesh 2);
    # node 3 holds mesh 3. Each mesh uses the material of its own number
    # backwards, so primitive_materials shows the order of the walk.
    asset = Asset()
    for _ in range(4):
        asset.mesh()
    for m in range(4):
        asset.doc["meshes"][m]["primitives"][0]["material"] = 3 - m
    nodes = [
        {"mesh": 0, "translation": [10, 0, 0], "children": [1, 3]},
        {"mesh": 1, "translation": [0, 5, 0], "children": [2]},
        {"mesh": 2, "scale": [2, 2, 2]},
        {"mesh": 3, "translation": [0, 0, 7]},
    ]
    imported = read(asset.write(tmp_path / "a.gltf", scenes=[{"nodes": [0]}], nodes=nodes,
                                materials=[{}, {}, {}, {}]))
    assert imported["primitive_materials"] == [3, 2, 1, 0]
    positions = imported["mesh"]["positions"]
    # World = parent times child: node 2 is scaled first, then moved by 1 and 0.
    np.testing.assert_array_equal(positions[0:3], np.array(shifted(TRIANGLE, (10, 0, 0)), np.float32))
    np.testing.assert_array_equal(positions[3:6], np.array(shifted(TRIANGLE, (10, 5, 0)), np.float32))
    np.testing.assert_array_equal(positions[6:9], np.array([(10, 5, 0), (12, 5, 0), (10, 7, 0)], np.float32))
    np.testing.assert_array_equal(positions[9:12], np.array(shifted(TRIANGLE, (10, 0, 7)), np.float32))
    # Each primitive's indices are offset by the vertices before it.
    np.testing.assert_array_equal(imported["mesh"]["indices"].reshape(-1), np.arange(12))


def test_uneven_scale_keeps_normals_and_tangents_perpendicular(tmp_path):
    # The surface x = y's normal (1, 1, 0)/sqrt 2 and its tangent (-1, 1, 0)/sqrt 2,
    # stretched along x: the surface becomes x = 2y, whose normal is
    # (1, 2, 0)/sqrt 5 and whose tangent is (-2, 1, 0)/sqrt 5.
    s = 0.70710677
    asset = Asset()
    asset.mesh(asset.primitive(positions=[(0, 0, 0), (1, 1, 0), (0, 0, 1)], normals=[(s, s, 0)] * 3,
                               tangents=[(-s, s, 0, 1)] * 3, indices=[0, 1, 2]))
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene(scale=[2, 1, 1])))
    r = 1 / math.sqrt(5)
    np.testing.assert_allclose(mesh["normals"], [(r, 2 * r, 0)] * 3, atol=1e-6)
    np.testing.assert_allclose(mesh["tangents"], [(-2 * r, r, 0, 1)] * 3, atol=1e-6)
    np.testing.assert_allclose(np.sum(mesh["normals"] * mesh["tangents"][:, :3], axis=1), 0, atol=1e-6)


@pytest.mark.parametrize("node, indices, tangent", [
    ({"scale": [-1, 1, 1]}, [0, 2, 1], [(-1, 0, 0, -1), (-1, 0, 0, 1)]),
    ({"scale": [-1, -1, 1]}, [0, 1, 2], [(-1, 0, 0, 1), (-1, 0, 0, -1)]),
    ({"rotation": [0, 0, 1, 0]}, [0, 1, 2], [(-1, 0, 0, 1), (-1, 0, 0, -1)]),
], ids=["mirror", "half turn by scale", "half turn by rotation"])
def test_a_mirroring_node_turns_winding_and_handedness(tmp_path, node, indices, tangent):
    # Two triangles: the first's tangents have w = 1, the second's w = -1.
    asset = Asset()
    tangents = [(1, 0, 0, 1)] * 3 + [(1, 0, 0, -1)] * 3
    asset.mesh(asset.primitive(positions=TRIANGLE * 2, normals=UP * 2, tangents=tangents, indices=[0, 1, 2, 3, 4, 5]))
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene(**node)))
    np.testing.assert_array_equal(mesh["indices"].reshape(-1)[:3], indices)
    # The normal is the front face's: +z for every one of these transforms.
    np.testing.assert_allclose(mesh["normals"], [(0, 0, 1)] * 6, atol=1e-6)
    np.testing.assert_allclose(mesh["tangents"], [tangent[0]] * 3 + [tangent[1]] * 3, atol=1e-6)


def test_a_zero_normal_stays_zero(tmp_path):
    asset = Asset()
    asset.mesh(asset.primitive(normals=[(0, 0, 0), (0, 0, 1), (0, 0, 0)], indices=[0, 1, 2]))
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene(scale=[2, 3, 4])))
    np.testing.assert_array_equal(mesh["normals"], np.array([(0, 0, 0), (0, 0, 1), (0, 0, 0)], np.float32))


ATTRIBUTES = {"normals": ("normals", UP, 3), "uvs": ("uvs", [(0, 0), (1, 0), (0, 1)], 2),
              "tangents": ("tangents", [(1, 0, 0, 1)] * 3, 4)}


@pytest.mark.parametrize("missing", list(ATTRIBUTES))
@pytest.mark.parametrize("first_has_it", [True, False])
def test_an_attribute_survives_only_when_every_primitive_has_it(tmp_path, missing, first_has_it):
    asset = Asset()
    full = {name: values for name, values, _ in ATTRIBUTES.values()}
    partial = {name: values for name, values, _ in ATTRIBUTES.values() if name != missing}
    first, second = (full, partial) if first_has_it else (partial, full)
    asset.mesh(asset.primitive(indices=[0, 1, 2], **first), asset.primitive(indices=[0, 1, 2], **second))
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    for name, _, width in ATTRIBUTES.values():
        assert mesh[name].shape == ((0, width) if name == missing else (6, width)), name


def test_primitives_without_indices_are_triangle_lists_of_their_vertices(tmp_path):
    six = TRIANGLE + shifted(TRIANGLE, (0, 0, 1))
    four = TRIANGLE + [(1, 1, 0)]
    asset = Asset()
    asset.mesh(asset.primitive(positions=six))
    asset.mesh(asset.primitive(positions=four), asset.primitive(indices=[0, 1, 2]))
    members = {"scenes": [{"nodes": [0, 1]}], "nodes": [{"mesh": 0}, {"mesh": 1}]}
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **members))
    # Four vertices are no whole triangles: they are kept, and make none.
    assert mesh["vertex_count"] == 13
    np.testing.assert_array_equal(mesh["indices"].reshape(-1), [0, 1, 2, 3, 4, 5, 10, 11, 12])


LEFT_OUT = "[Render] Render error: glTF contains no triangle primitives; point and line primitives left out: "


@pytest.mark.parametrize("modes, message", [([None], NO_PRIMITIVES), ([0], LEFT_OUT + "1"), ([1, 3], LEFT_OUT + "2"),
                                            ([0, 1, 2, 3], LEFT_OUT + "4")],
                         ids=["four vertices only", "points", "lines", "every point and line mode"])
def test_an_asset_without_triangles_is_refused(tmp_path, modes, message):
    asset = Asset()
    asset.mesh(*[asset.primitive(positions=TRIANGLE + [(1, 1, 0)], **({} if m is None else {"mode": m}))
                 for m in modes])
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    assert str(raised.value) == message


# A strip of three triangles and a fan of three, every one facing +z when
# read with glTF's winding (a strip's odd triangles swap their last two
# corners; a fan's triangle i is (i + 1, i + 2, 0)).
STRIP = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 1.0, 0.0), (0.0, 2.0, 0.0)]
FAN = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0), (-1.0, 1.0, 0.0)]


@pytest.mark.parametrize("mode, positions, indices, triangles", [
    (5, STRIP, None, [0, 1, 2, 1, 3, 2, 2, 3, 4]),
    (5, STRIP, [0, 1, 2, 3, 4], [0, 1, 2, 1, 3, 2, 2, 3, 4]),
    (6, FAN, None, [1, 2, 0, 2, 3, 0, 3, 4, 0]),
    (6, FAN, [0, 1, 2, 3, 4], [1, 2, 0, 2, 3, 0, 3, 4, 0]),
    (5, STRIP, [0, 1, 2, 3], [0, 1, 2, 1, 3, 2]),
], ids=["strip", "indexed strip", "fan", "indexed fan", "strip of four"])
def test_strips_and_fans_are_read_as_triangles_facing_the_same_way(tmp_path, mode, positions, indices, triangles):
    asset = Asset()
    asset.mesh(asset.primitive(positions=positions, indices=indices, mode=mode))
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    np.testing.assert_array_equal(mesh["indices"].reshape(-1), triangles)
    corners = np.asarray(mesh["positions"], np.float64)[mesh["indices"].reshape(-1, 3)]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    assert (normals[:, 2] > 0).all(), normals


@pytest.mark.parametrize("mode", [5, 6], ids=["strip", "fan"])
@pytest.mark.parametrize("positions, indices", [(TRIANGLE[:2], None), (TRIANGLE, [0, 1]), (TRIANGLE, [2])],
                         ids=["two vertices", "two indices", "one index"])
def test_a_strip_or_fan_of_fewer_than_three_corners_adds_its_vertices_and_no_triangle(tmp_path, mode, positions,
                                                                                        indices):
    asset = Asset()
    asset.mesh(asset.primitive(), asset.primitive(positions=positions, indices=indices, mode=mode))
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    np.testing.assert_array_equal(mesh["indices"].reshape(-1), [0, 1, 2])
    assert mesh["vertex_count"] == 3 + len(positions)


@pytest.mark.parametrize("mode", [5, 6], ids=["strip", "fan"])
def test_a_strip_or_fan_index_out_of_range_is_refused(tmp_path, mode):
    asset = Asset()
    asset.mesh(asset.primitive(positions=STRIP, indices=[0, 1, 2, 5], mode=mode))
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    assert str(raised.value) == "[Render] Render error: glTF primitive index 5 out of range for 5 vertices"


def test_points_and_lines_beside_triangles_are_left_out_and_said_so(tmp_path, caplog):
    asset = Asset()
    asset.mesh(asset.primitive(positions=STRIP, mode=5), asset.primitive(mode=1), asset.primitive(mode=0))
    with caplog.at_level(logging.WARNING, logger="quarvex"):
        mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    assert mesh["triangle_count"] == 3 and mesh["vertex_count"] == 5
    assert [r.getMessage() for r in caplog.records if r.name.startswith("quarvex.mesh")] == [
        "glTF point and line primitives left out of the mesh: 2"]


def test_a_required_extension_that_is_not_read_is_named(tmp_path):
    # Positions stored as normalized shorts, as the quantization extension allows.
    asset = Asset()
    asset.mesh({"attributes": {"POSITION": asset.accessor([(0, 0, 0), (32767, 0, 0), (0, 32767, 0)], component=5122,
                                                          normalized=True)}})
    path = asset.write(tmp_path / "q.gltf", extensionsUsed=["KHR_mesh_quantization"],
                       extensionsRequired=["KHR_mesh_quantization"], **one_node_scene())
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_import_gltf_py(path)
    assert str(raised.value) == ("[Render] Render error: glTF requires the extension KHR_mesh_quantization, "
                                 "which is not supported")


def test_required_extensions_that_are_read_load(tmp_path):
    asset = Asset()
    asset.mesh(asset.primitive(indices=[0, 1, 2]))
    path = asset.write(tmp_path / "t.gltf", extensionsUsed=["KHR_texture_transform", "KHR_materials_unlit"],
                       extensionsRequired=["KHR_texture_transform", "KHR_materials_unlit"], **one_node_scene())
    assert _quarvex.io_import_gltf_py(path)["indices"].size == 3


@pytest.mark.parametrize("component, stored, expected", [
    (5121, [(0, 51), (255, 102), (17, 0)], [(0, 0.2), (1, 0.4), (17 / 255, 0)]),
    (5123, [(0, 13107), (65535, 0), (1, 2)], [(0, 0.2), (1, 0), (1 / 65535, 2 / 65535)]),
], ids=["unsigned byte", "unsigned short"])
def test_normalized_texture_coordinates_are_read_as_fractions(tmp_path, component, stored, expected):
    asset = Asset()
    primitive = asset.primitive(indices=[0, 1, 2])
    primitive["attributes"]["TEXCOORD_0"] = asset.accessor(stored, "VEC2", component, normalized=True)
    asset.mesh(primitive)
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    np.testing.assert_array_equal(mesh["uvs"], np.array(expected, np.float32))


def test_texture_coordinates_in_a_form_glTF_does_not_allow_count_as_absent(tmp_path):
    # Unsigned bytes without "normalized" are no texture coordinates glTF allows.
    asset = Asset()
    primitive = asset.primitive(indices=[0, 1, 2])
    primitive["attributes"]["TEXCOORD_0"] = asset.accessor([(0, 1), (1, 0), (1, 1)], "VEC2", 5121)
    asset.mesh(primitive)
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    assert mesh["uvs"].shape == (0, 2)
    assert mesh["triangle_count"] == 1


def test_sparse_substitutions_replace_stored_positions(tmp_path):
    asset = Asset()
    primitive = asset.primitive(indices=[0, 1, 2])
    substitute = asset.accessor([(5, 6, 7)])
    at = asset.accessor([2], "SCALAR", 5123)
    asset.doc["accessors"][primitive["attributes"]["POSITION"]]["sparse"] = {
        "count": 1,
        "indices": {"bufferView": asset.doc["accessors"][at]["bufferView"], "componentType": 5123},
        "values": {"bufferView": asset.doc["accessors"][substitute]["bufferView"]},
    }
    asset.mesh(primitive)
    mesh = _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    np.testing.assert_array_equal(mesh["positions"], np.array(TRIANGLE[:2] + [(5, 6, 7)], np.float32))


def test_an_index_past_the_vertices_is_refused(tmp_path):
    asset = Asset()
    asset.mesh(asset.primitive(indices=[0, 1, 2]), asset.primitive(indices=[0, 3, 1]))
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_import_gltf_py(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    assert str(raised.value) == "[Render] Render error: glTF primitive index 3 out of range for 3 vertices"


MATERIAL_KEYS = [
    "index", "name", "base_color_factor", "metallic_factor", "roughness_factor", "alpha_mode", "alpha_cutoff",
    "double_sided", "emissive_factor", "has_base_color_texture", "has_metallic_roughness_texture",
    "has_normal_texture", "has_occlusion_texture", "has_emissive_texture", "unlit", "base_color_texture",
    "metallic_roughness_texture", "normal_texture", "occlusion_texture", "emissive_texture",
]
SLOTS = ["base_color", "metallic_roughness", "normal", "occlusion", "emissive"]


def material_asset(tmp_path):
    """Three materials: one stating everything, one stating nothing, one
    unused; the images they name are never opened (one is a device, one is
    outside the folder, one does not exist)."""
    asset = Asset()
    asset.mesh(asset.primitive(indices=[0, 1, 2], material=0), asset.primitive(indices=[0, 1, 2]),
               asset.primitive(indices=[0, 1, 2], material=1))
    transform = {"KHR_texture_transform": {"offset": [0.25, 0.5], "rotation": 0.5, "scale": [2, 3], "texCoord": 1}}
    full = {
        "name": "painted",
        "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 0.125, 0.75], "metallicFactor": 0.25,
                                 "roughnessFactor": 0.5, "baseColorTexture": {"index": 1, "texCoord": 1,
                                                                              "extensions": transform},
                                 "metallicRoughnessTexture": {"index": 0}},
        "normalTexture": {"index": 0, "scale": 2},
        "emissiveTexture": {"index": 1, "extensions": {"KHR_texture_transform": {"rotation": 1.5}}},
        "emissiveFactor": [1, 0.5, 0.25],
        "alphaMode": "MASK",
        "alphaCutoff": 0.25,
        "doubleSided": True,
        "extensions": {"KHR_materials_unlit": {}},
    }
    members = {
        **one_node_scene(),
        "materials": [full, {}, {"name": "unused", "alphaMode": "BLEND"}],
        "textures": [{"source": 2}, {"source": 0}],
        "images": [{"uri": "/dev/zero"}, {"uri": "../outside.png"}, {"uri": "missing.png"}],
    }
    return read(asset.write(tmp_path / "a.gltf", **members))


def test_material_summaries_list_every_material_in_asset_order(tmp_path):
    imported = material_asset(tmp_path)
    assert list(imported) == ["mesh", "materials", "primitive_materials"]
    assert imported["primitive_materials"] == [0, None, 1]
    full, bare, unused = imported["materials"]
    assert all(list(m) == MATERIAL_KEYS for m in imported["materials"])
    assert [m["index"] for m in imported["materials"]] == [0, 1, 2]
    assert {k: full[k] for k in MATERIAL_KEYS[:15]} == {
        "index": 0, "name": "painted", "base_color_factor": (0.5, 0.25, 0.125, 0.75), "metallic_factor": 0.25,
        "roughness_factor": 0.5, "alpha_mode": "MASK", "alpha_cutoff": 0.25, "double_sided": True,
        "emissive_factor": (1.0, 0.5, 0.25), "has_base_color_texture": True, "has_metallic_roughness_texture": True,
        "has_normal_texture": True, "has_occlusion_texture": False, "has_emissive_texture": True, "unlit": True,
    }
    assert {k: bare[k] for k in MATERIAL_KEYS[:15]} == {
        "index": 1, "name": None, "base_color_factor": (1.0, 1.0, 1.0, 1.0), "metallic_factor": 1.0,
        "roughness_factor": 1.0, "alpha_mode": "OPAQUE", "alpha_cutoff": None, "double_sided": False,
        "emissive_factor": (0.0, 0.0, 0.0), "has_base_color_texture": False,
        "has_metallic_roughness_texture": False, "has_normal_texture": False, "has_occlusion_texture": False,
        "has_emissive_texture": False, "unlit": False,
    }
    assert (unused["name"], unused["alpha_mode"]) == ("unused", "BLEND")
    for m in imported["materials"]:
        for slot in SLOTS:
            assert m[f"has_{slot}_texture"] == (m[f"{slot}_texture"] is not None)


def test_texture_slots_carry_their_texture_image_set_and_transform(tmp_path):
    full = material_asset(tmp_path)["materials"][0]
    # 32-bit floats widened: 0.1-like values would not compare exactly.
    assert full["base_color_texture"] == {
        "texture_index": 1, "image_index": 0, "tex_coord": 1,
        "transform": {"offset": (0.25, 0.5), "rotation": 0.5, "scale": (2.0, 3.0), "tex_coord": 1},
    }
    assert full["metallic_roughness_texture"] == {"texture_index": 0, "image_index": 2, "tex_coord": 0,
                                                  "transform": None}
    assert full["normal_texture"] == {"texture_index": 0, "image_index": 2, "tex_coord": 0, "transform": None}
    assert full["emissive_texture"]["transform"] == {"offset": (0.0, 0.0), "rotation": 1.5, "scale": (1.0, 1.0),
                                                     "tex_coord": None}
    assert full["occlusion_texture"] is None


def test_a_reader_failure_is_an_io_error(tmp_path):
    (tmp_path / "bad.gltf").write_text('{"asset": ')
    for path in [tmp_path / "missing.gltf", tmp_path / "bad.gltf", tmp_path]:
        with pytest.raises(RuntimeError) as raised:
            read(str(path))
        assert str(raised.value).startswith("[IO] IO error: "), path
    with pytest.raises(RuntimeError) as raised:
        read(str(tmp_path / "missing.gltf"))
    assert str(raised.value) == "[IO] IO error: No such file or directory (os error 2)"


@pytest.mark.parametrize("function", ["io_import_gltf_py", "io_import_gltf_with_materials_py"])
def test_a_path_that_is_not_a_str_is_refused_before_any_file_is_read(tmp_path, function):
    asset = Asset()
    asset.mesh()
    path = pathlib.Path(asset.write(tmp_path / "a.gltf", **one_node_scene()))
    call = getattr(_quarvex, function)
    assert call(str(path))  # the file itself imports
    assert call.__text_signature__ == "(path)"
    for value in [path, bytes(path), None, 3]:
        with pytest.raises(TypeError, match="path"):
            call(value)
