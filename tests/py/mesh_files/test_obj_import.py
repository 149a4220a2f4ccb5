"""OBJ files read from Python: the result's six keys, the materials of the
libraries beside the file, and errors in their labelled form."""
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import _quarvex
from helpers import child_env
from timeouts import scaled_timeout

QUAD = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"


def read(tmp_path, text, name="mesh.obj"):
    path = tmp_path / name
    path.write_text(text)
    return _quarvex.io_import_obj_py(str(path))


def test_a_file_reads_into_the_six_keys_in_order(tmp_path):
    (tmp_path / "look.mtl").write_text("newmtl red\nKd 1 0 0\nmap_Kd red.png\nnewmtl plain\n")
    result = read(tmp_path, "mtllib look.mtl\n" + QUAD +
                  "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl red\ng walls\no box\nf 1/1 2/2 3/3 4/4\n")
    assert list(result) == ["mesh", "materials", "groups", "material_groups", "g_groups", "o_groups"]
    mesh = result["mesh"]
    assert mesh["indices"].tolist() == [0, 1, 2, 0, 2, 3]
    assert mesh["positions"].shape == (4, 3) and mesh["uvs"].shape == (4, 2)
    assert mesh["normals"].shape == (0, 3) and mesh["tangents"].shape == (0, 4)
    assert mesh["uvs"].tolist() == mesh["positions"][:, :2].tolist()
    assert result["materials"] == [
        {"name": "red", "diffuse_color": (1.0, 0.0, 0.0), "ambient_color": (0.0, 0.0, 0.0),
         "specular_color": (0.0, 0.0, 0.0), "diffuse_texture": "red.png"},
        {"name": "plain", "diffuse_color": (0.0, 0.0, 0.0), "ambient_color": (0.0, 0.0, 0.0),
         "specular_color": (0.0, 0.0, 0.0), "diffuse_texture": None},
    ]
    for key in ("groups", "g_groups", "o_groups"):
        (name, triangles), = result[key].items()
        assert triangles.dtype == np.uint32 and triangles.tolist() == [0, 1], key
    # One dict under two names.
    assert result["groups"] is result["material_groups"]
    result["groups"]["extra"] = np.zeros(0, np.uint32)
    assert "extra" in result["material_groups"]


def test_a_file_without_faces_still_has_every_key(tmp_path):
    result = read(tmp_path, "# nothing\n\n")
    assert list(result) == ["mesh", "materials", "groups", "material_groups", "g_groups", "o_groups"]
    assert result["mesh"]["vertex_count"] == 0 and result["mesh"]["indices"].size == 0
    assert result["materials"] == [] and result["groups"] == {} and result["g_groups"] == {}


@pytest.mark.parametrize("lines, diffuse", [
    ("Kd 1", (1.0, pytest.approx(0.8), pytest.approx(0.8))),
    ("Kd", (pytest.approx(0.8),) * 3),
    ("Ka 1 1 1", (0.0, 0.0, 0.0)),
])
def test_diffuse_colours_take_their_defaults(tmp_path, lines, diffuse):
    (tmp_path / "m.mtl").write_text(f"newmtl m\n{lines}\n")
    (material,) = read(tmp_path, "mtllib m.mtl\n")["materials"]
    assert material["diffuse_color"] == diffuse


@pytest.mark.parametrize("library", ["missing.mtl", "../outside.mtl", "/etc/passwd", "sub"])
def test_libraries_that_cannot_or_may_not_be_read_add_no_materials(tmp_path, library):
    (tmp_path / "outside.mtl").write_text("newmtl secret\n")
    (tmp_path / "obj" / "sub").mkdir(parents=True)
    result = read(tmp_path, f"mtllib {library}\n" + QUAD + "f 1 2 3\n", name="obj/scene.obj")
    assert result["materials"] == []
    assert result["mesh"]["triangle_count"] == 1


def test_a_library_named_again_is_read_once(tmp_path):
    (tmp_path / "look.mtl").write_text("newmtl red\nnewmtl green\nnewmtl blue\n")
    (tmp_path / "more.mtl").write_text("newmtl grey\n")
    os.symlink("look.mtl", tmp_path / "alias.mtl")
    lines = ["mtllib look.mtl"] * 200 + ["mtllib ./look.mtl", "mtllib alias.mtl", "mtllib more.mtl"]
    result = read(tmp_path, "\n".join(lines) + "\n")
    assert [m["name"] for m in result["materials"]] == ["red", "green", "blue", "grey"]


@pytest.mark.parametrize("libraries, line", [([65537], 1), ([40000, 30000], 2)])
def test_libraries_holding_too_many_materials_are_refused(tmp_path, libraries, line):
    names = []
    for i, count in enumerate(libraries):
        (tmp_path / f"lib{i}.mtl").write_text("".join(f"newmtl m{i}_{k}\n" for k in range(count)))
        names.append(f"mtllib lib{i}.mtl\n")
    with pytest.raises(RuntimeError) as raised:
        read(tmp_path, "".join(names) + QUAD + "f 1 2 3\n")
    assert str(raised.value) == (f"[Render] Render error: OBJ parse error at line {line}: "
                                 "material libraries hold more than 65536 materials")


def test_libraries_up_to_the_material_budget_are_read(tmp_path):
    (tmp_path / "lib.mtl").write_text("".join(f"newmtl m{k}\n" for k in range(65536)))
    assert len(read(tmp_path, "mtllib lib.mtl\n")["materials"]) == 65536


@pytest.mark.parametrize("text, message", [
    (QUAD + "f 1 2 5\n", "OBJ parse error at line 5: position index 5 out of bounds (1..=4)"),
    (QUAD + "f 1 2 3 #\n", "OBJ parse error at line 5: face vertex missing position index"),
    (QUAD + "f 1 2\n", "OBJ parse error at line 5: face has fewer than 3 vertices"),
])
def test_parse_errors_are_labelled_render_errors(tmp_path, text, message):
    with pytest.raises(RuntimeError) as raised:
        read(tmp_path, text)
    assert str(raised.value) == "[Render] Render error: " + message


def test_files_that_cannot_be_read_are_labelled_io_errors(tmp_path):
    for path in (tmp_path / "missing.obj", tmp_path):
        with pytest.raises(RuntimeError, match=r"^\[IO\] IO error: "):
            _quarvex.io_import_obj_py(str(path))
    (tmp_path / "binary.obj").write_bytes(b"v 0 0 0\n\xff\n")
    with pytest.raises(RuntimeError) as raised:
        _quarvex.io_import_obj_py(str(tmp_path / "binary.obj"))
    assert str(raised.value) == "[IO] IO error: stream did not contain valid UTF-8"


@pytest.mark.parametrize("path", [pathlib.Path("mesh.obj"), b"mesh.obj", None])
def test_a_path_that_is_not_a_str_is_refused(path):
    with pytest.raises(TypeError, match="path"):
        _quarvex.io_import_obj_py(path)


# Run in a child under a time limit: a reader that opened what waits (a
# FIFO) or never ends (/dev/zero) would hang instead of failing.
IMPORT_CHILD = """
import json, sys
import _quarvex
try:
    result = _quarvex.io_import_obj_py(sys.argv[1])
    print(json.dumps({"materials": len(result["materials"]), "triangles": result["mesh"]["triangle_count"]}))
except RuntimeError as error:
    print(json.dumps({"error": str(error)}))
"""


def import_in_child(path):
    try:
        done = subprocess.run([sys.executable, "-c", IMPORT_CHILD, str(path)], env=child_env(), text=True,
                              capture_output=True, timeout=scaled_timeout(60))
    except subprocess.TimeoutExpired:
        pytest.fail(f"still reading {path} after 60 s")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_a_fifo_in_place_of_the_obj_file_is_refused_without_waiting(tmp_path):
    os.mkfifo(tmp_path / "pipe.obj")
    assert import_in_child(tmp_path / "pipe.obj") == {"error": f"[IO] IO error: {tmp_path / 'pipe.obj'} is not a regular file"}


@pytest.mark.parametrize("make", [lambda p: os.mkfifo(p), lambda p: os.symlink("/dev/zero", p)])
def test_a_library_that_is_no_regular_file_is_skipped_without_waiting(tmp_path, make):
    make(tmp_path / "hostile.mtl")
    (tmp_path / "scene.obj").write_text("mtllib hostile.mtl\n" + QUAD + "f 1 2 3\n")
    assert import_in_child(tmp_path / "scene.obj") == {"materials": 0, "triangles": 1}


def test_a_file_without_line_breaks_is_not_read_into_one_line(tmp_path):
    (tmp_path / "flat.obj").write_text("v" + " 0" * (1 << 20))
    assert import_in_child(tmp_path / "flat.obj") == {"error": "[IO] IO error: line longer than 1048576 bytes"}


# Lines of a lone backslash continue a statement that is all white space so
# far: it grows by one character a line, and must be read in time linear in
# the file, up to the line limit and no further.
@pytest.mark.parametrize("lines, outcome", [
    (500_000, {"materials": 0, "triangles": 1}),
    (1 << 20, {"error": "[IO] IO error: line longer than 1048576 bytes"}),
], ids=["under the line limit", "past the line limit"])
def test_a_long_chain_of_continued_blank_lines(tmp_path, lines, outcome):
    (tmp_path / "chain.obj").write_text(QUAD + "\\\n" * lines + "f 1 2 3\n")
    assert import_in_child(tmp_path / "chain.obj") == outcome
