"""Drawing the offscreen viewer's frames again and again, and reading them
back, leaves the resident memory where the first frames put it (measured in
a child interpreter): in the default view, and in every view mode over a
mesh, a terrain and a point cloud."""
import json

import pytest

from dem_files import write_dem
from helpers import resident_growth_mb, resident_growths_mb
from las_files import line_cloud

FRAME = "viewer.render(); viewer.presented_rgba()"

# What each view mode's frames draw with, typed into the viewer before its
# warm-up. Every mode first undoes what another mode set.
RESET = [":viz mat", ":gi ssgi off", ":sky hosek", ":fog off"]
MODES = {
    "lit": [":viz lit"],
    "normal": [":viz normal"],
    "depth": [":viz depth"],
    "mat": [":viz mat"],
    "gi": [":gi ssgi on", ":viz gi ssgi"],
    "sky": [":sky preetham"],
    "fog": [":fog on"],
}

# A tetrahedron: every face at another angle to the light.
TETRAHEDRON = ("assert viewer.upload_mesh([(0, 1, 0), (-1, -1, 1), (1, -1, 1), (0, -1, -1)],"
               " [0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2]) is None")


def scene_setup(kind, tmp_path):
    """Child code making a 24 x 16 viewer holding one scene of this kind."""
    if kind == "mesh":
        load = TETRAHEDRON
    elif kind == "terrain":
        path = write_dem(tmp_path / "dem.tif")
        request = json.dumps({"cmd": "load_terrain", "path": path})
        load = f"assert viewer.apply_request({request!r}) is None"
    else:
        path = str(tmp_path / "line.las")
        line_cloud(path, n=200)
        command = {"cmd": "LoadPointCloud", "path": path, "point_size": 2.0, "max_points": 1000}
        load = f"assert viewer.apply({command!r}) is None"
    return f"import _quarvex\nviewer = _quarvex._viewer_offscreen_for_test(24, 16)\n{load}\n"


def mode_case(lines):
    typed = "\n".join(f"assert viewer.type_line({line!r})[1] is None" for line in RESET + lines)
    return dict(prepare=typed, frame=FRAME, warm_up=50, count=1000, settle=2)


def test_frames_leave_nothing_behind():
    setup = """
        import _quarvex
        viewer = _quarvex._viewer_offscreen_for_test(64, 48)
        """
    grown = resident_growth_mb(setup, "viewer.render(); viewer.presented_rgba()", warm_up=50, count=1000)
    # No more than 20 MB per 1000 frames.
    assert grown < 20.0, f"{grown:.1f} MB more after 1000 frames"


@pytest.mark.parametrize("kind", ["mesh", "terrain", "point_cloud"])
def test_frames_of_every_view_mode_leave_nothing_behind(kind, tmp_path):
    # One child walks every mode; each mode's warm-up builds what its own
    # frames share before its 1000 frames are measured.
    grown = resident_growths_mb(scene_setup(kind, tmp_path), [mode_case(lines) for lines in MODES.values()],
                                trim_threads=True)
    over = {mode: round(mb, 1) for mode, mb in zip(MODES, grown) if not mb < 20.0}
    # No more than 20 MB per 1000 frames in any mode.
    assert not over, f"MB more after 1000 frames of {kind}: {over}"
