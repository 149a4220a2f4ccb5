"""Scatter meshes on the offscreen viewer's terrain, seen in a snapshot: an
instance transform places a mesh in the terrain's grid space, where x and z
count samples and y is a height in render units, so a mesh keeps its height
whatever the sample step. Pixels are predicted by projecting the mesh with
the frame camera."""

import json

import numpy as np
from PIL import Image

from dem_files import write_dem
from test_viewer_secondary_paths import pixel_of, view_projection

W, H = 160, 120
STEP = 30.0  # metres between samples
SIDE = 64
SUMMIT = 200.0  # above the plain, at the grid's centre
# A pyramid 64 units tall on a 2 x 2 base, its apex straight above its origin.
PYRAMID = {"positions": [[-1, 0, -1], [1, 0, -1], [1, 0, 1], [-1, 0, 1], [0, 64, 0]],
           "indices": [0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0, 0, 1, 2, 0, 2, 3]}
COLUMN, ROW = 46, 32  # on the plain beside the peak


def request(viewer, cmd, **fields):
    return viewer.apply_request(json.dumps({"cmd": cmd, **fields}))


def snapshot(viewer, path):
    viewer.request_snapshot(str(path))
    viewer.render()
    return np.asarray(Image.open(path).convert("RGBA")).astype(int)


def test_a_pyramid_beside_a_peak_keeps_its_64_units_on_30_m_samples(make_viewer, tmp_path):
    viewer = make_viewer(W, H, formats=["Bgra8Unorm"])
    viewer.set_sky(enabled=False)
    # A cone from the plain at 100 up to the summit, 12 samples in radius.
    rows, cols = np.mgrid[0:SIDE, 0:SIDE]
    radius = np.hypot(cols - SIDE // 2, rows - SIDE // 2)
    heights = 100.0 + np.clip(SUMMIT - SUMMIT * radius / 12.0, 0.0, None)
    assert request(viewer, "load_terrain", path=write_dem(tmp_path / "peak.tif", heights, STEP)) is None
    # Nearly level, from the south, over the peak.
    centre = SIDE // 2 * STEP
    assert request(viewer, "set_terrain", phi=90, theta=85, radius=1500, fov=30,
                   target=[centre, 100.0, centre]) is None
    bare = snapshot(viewer, tmp_path / "bare.png")
    transform = [1, 0, 0, COLUMN, 0, 1, 0, 0, 0, 0, 1, ROW, 0, 0, 0, 1]
    assert request(viewer, "set_terrain_scatter",
                   batches=[{"transforms": [transform], "levels": [PYRAMID], "color": [1, 0, 0, 1]}]) is None
    picture = snapshot(viewer, tmp_path / "pyramid.png")

    t, cam = viewer.terrain_camera(), viewer.camera()
    vp = view_projection(cam["eye"], cam["target"], t["fov_deg"], W, H, cam["znear"], t["radius"] * 10.0)
    x, z = COLUMN * STEP, ROW * STEP
    apex, base = pixel_of(vp, (x, 64.0, z), W, H), pixel_of(vp, (x, 0.0, z), W, H)
    summit = pixel_of(vp, (centre, SUMMIT, centre), W, H)
    assert summit[1] + 10 < apex[1] < base[1] - 5
    drawn_rows, drawn_cols = np.nonzero(np.abs(picture - bare).max(axis=2) > 10)
    # The pyramid, and nothing else, changed the picture: from its apex down
    # to its base, around its column, well below the summit.
    assert len(drawn_rows) > 0
    assert abs(drawn_rows.min() - apex[1]) <= 1 and abs(drawn_rows.max() - base[1]) <= 1
    assert abs((drawn_cols.min() + drawn_cols.max()) / 2 - apex[0]) <= 2
    # Just below the apex: the batch's red, darkened by the light alone.
    r, g, b, _ = picture[apex[1] + 2, apex[0]]
    assert r > 100 and g < 30 and b < 30
