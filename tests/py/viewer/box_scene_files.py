"""The box scene of the indirect-light captures for the viewer tests: the two
OBJ assets the tests write themselves (an open-fronted box and a coarse
unit sphere) into a temporary working folder, a user scene of the viewer's
own to come back to, the viewer state the captures must put back, and the
report record they write."""
import json
import math
from pathlib import Path

import pytest

WIDTH, HEIGHT = 160, 90


def box_obj():
    """Floor, ceiling, back and side walls of the box x, z in [-1, 1], y in
    [0, 2], open towards -z (where the scene's camera stands), normals
    facing in."""
    v = [(-1, 0, -1), (1, 0, -1), (1, 0, 1), (-1, 0, 1),
         (-1, 2, -1), (1, 2, -1), (1, 2, 1), (-1, 2, 1)]
    normals = [(0, 1, 0), (0, -1, 0), (0, 0, -1), (1, 0, 0), (-1, 0, 0)]
    # Counter-clockwise seen from inside.
    quads = [((4, 3, 2, 1), 1), ((6, 7, 8, 5), 2), ((4, 8, 7, 3), 3), ((5, 8, 4, 1), 4), ((3, 7, 6, 2), 5)]
    lines = [f"v {x} {y} {z}" for x, y, z in v] + [f"vn {x} {y} {z}" for x, y, z in normals]
    for (a, b, c, d), n in quads:
        lines.append(f"f {a}//{n} {b}//{n} {c}//{n} {d}//{n}")
    # Each quad's four corners are vertices of its own (their normal is).
    return "\n".join(lines) + "\n", (5 * 4, 5 * 6)


def sphere_obj(rings=6, segments=8):
    """A unit sphere of rings x segments quads (triangles at the poles
    split like the others), normals equal to the positions; every vertex
    line is one mesh vertex, shared by the quads around it."""
    lines = []
    for i in range(rings + 1):
        theta = math.pi * i / rings
        for j in range(segments):
            phi = 2 * math.pi * j / segments
            p = (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))
            lines.append("v %.6f %.6f %.6f" % p)
            lines.append("vn %.6f %.6f %.6f" % p)
    corners = 0
    for i in range(rings):
        for j in range(segments):
            a = i * segments + j + 1
            b = i * segments + (j + 1) % segments + 1
            c, d = a + segments, b + segments
            lines.append(f"f {a}//{a} {c}//{c} {d}//{d} {b}//{b}")
            corners += 6
    return "\n".join(lines) + "\n", ((rings + 1) * segments, corners)


@pytest.fixture(autouse=True)
def in_temporary_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def write_assets(box=True, sphere=True):
    Path("assets").mkdir(exist_ok=True)
    counts = [(0, 0), (0, 0)]
    if box:
        text, counts[0] = box_obj()
        Path("assets/cornell_box.obj").write_text(text)
    if sphere:
        text, counts[1] = sphere_obj()
        Path("assets/cornell_sphere.obj").write_text(text)
    return counts


# A floor (y = 0) meeting a wall (z = -1) in front of the default camera.
FLOOR = [(-2.0, 0.0, 1.0), (2.0, 0.0, 1.0), (2.0, 0.0, -1.0), (-2.0, 0.0, -1.0)]
WALL = [(-2.0, 0.0, -1.0), (2.0, 0.0, -1.0), (2.0, 2.0, -1.0), (-2.0, 2.0, -1.0)]
NORMALS = [(0, 1, 0)] * 4 + [(0, 0, 1)] * 4
INDICES = [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]
EYE, TARGET = (0.0, 1.2, 1.4), (0.0, 0.4, -1.0)


def user_scene(make_viewer, width=WIDTH, height=HEIGHT):
    """A viewer with a mesh, camera and display of its own."""
    viewer = make_viewer(width, height)
    assert viewer.upload_mesh(FLOOR + WALL, INDICES, normals=NORMALS) is None
    assert viewer.set_look_at(EYE, TARGET) is None
    for line in (":fog on", ":viz normal", ":viz gi ao"):
        assert viewer.type_line(line)[1] is None, line
    assert viewer.render() is None
    return viewer


def viewer_state(viewer):
    scene = viewer.scene_state()
    return {"mesh": viewer.mesh_counts, "sky": scene["sky"]["enabled"], "fog": scene["fog"]["enabled"],
            "viz": scene["viz_mode"], "gi_viz": scene["gi_viz"], "camera": viewer.camera()}


def read_record():
    """The report record "reports/p5/p5_meta.json" of the working folder."""
    return json.loads(Path("reports/p5/p5_meta.json").read_text())
