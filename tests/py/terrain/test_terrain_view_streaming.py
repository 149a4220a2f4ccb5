"""The examples' clipmap views (examples/terrain_view.py): the camera they
stand at, the ground point the clipmap centres on, the tile lattice their
DEM streams on, and a frame whose finest rings lie where the camera is.

A clipmap centred on the terrain draws the ground near a camera at the
terrain's edge in its coarse outer rings; streamed from the DEM with the
streaming camera at the ground nearest the camera, it draws that ground in
its centre block, at the DEM's own spacing."""
import math
import os

import numpy as np
import pytest

import quarvex as qv

from terrain_view import (camera_eye, clipmap_camera_mode, ground_point_near_camera, neutral_environment,
                          oblique_view, stream_heights_near_camera, streaming_lattice)


@pytest.mark.parametrize("mode, target, phi, theta, eye", [
    # Z-up: target + r (sin t cos p, sin t sin p, cos t), here r = 2.
    ("clipmap:zup", (1.0, 2.0, 3.0), 90.0, 90.0, (1.0, 4.0, 3.0)),
    ("mesh:zup", (1.0, 2.0, 3.0), 180.0, 90.0, (-1.0, 2.0, 3.0)),
    ("clipmap:4:256:256:10:0.3:zup", (0.0, 0.0, 0.0), 0.0, 60.0, (math.sqrt(3.0), 0.0, 1.0)),
    (" MESH : ZUP ", (0.0, 0.0, 0.0), 0.0, 0.0, (0.0, 0.0, 2.0)),
    # Any other mode orbits around +Y: target + r (sin t cos p, cos t, sin t sin p).
    ("mesh", (1.0, 2.0, 3.0), 90.0, 90.0, (1.0, 2.0, 5.0)),
    ("clipmap:4:64", (0.0, 0.0, 0.0), 0.0, 0.0, (0.0, 2.0, 0.0)),
])
def test_the_camera_stands_where_its_orbit_puts_it(mode, target, phi, theta, eye):
    s = oblique_view((16, 16), 1.0, 0.1, shadows=False, sky=False)
    s.camera_mode, s.cam_target, s.cam_radius, s.cam_phi_deg, s.cam_theta_deg = mode, list(target), 2.0, phi, theta
    assert camera_eye(s) == pytest.approx(eye, abs=1e-12)


@pytest.mark.parametrize("target, ground", [
    ((0.1, -0.2, 0.0), (0.1, -0.2 - 0.3)),   # over the terrain: the point under the camera
    ((0.1, -0.4, 0.0), (0.1, -0.5)),         # beyond the edge at y = -0.5: the nearest point of the edge
    ((0.8, -0.9, 0.0), (0.5, -0.5)),         # beyond a corner: the corner
])
def test_the_clipmap_centres_on_the_ground_nearest_the_camera(target, ground):
    s = oblique_view((16, 16), 1.0, 0.1, shadows=False, sky=False)
    s.camera_mode, s.cam_target, s.cam_radius, s.cam_phi_deg, s.cam_theta_deg = "clipmap:zup", list(target), \
        0.3, 270.0, 90.0
    assert ground_point_near_camera(s) == pytest.approx(ground, abs=1e-12)


@pytest.mark.parametrize("width, mode", [
    (1920, "clipmap:4:256:256:10:0.3:zup"),
    (4000, "clipmap:4:256:256:10:0.3:zup"),
    (1024, "clipmap:4:128:128:10:0.3:zup"),
    (160, "clipmap:4:32:32:10:0.3:zup"),
    (8, "clipmap:4:16:16:10:0.3:zup"),
])
def test_the_clipmap_resolution_follows_the_picture_width(width, mode):
    assert clipmap_camera_mode(width) == mode


@pytest.mark.parametrize("shape, lattice", [
    ((344, 403), (2, 129)),     # the main job's DEM: 513 samples a side, the mesh grid's 512 and more
    ((16, 16), (2, 129)),       # a small DEM streams on the same lattice
    ((1024, 1024), (2, 257)),   # the bench's: 1025 samples a side
    ((10, 5000), (3, 626)),     # a tile side holds at most 1024 samples: 8 x 8 tiles of 626
])
def test_the_tile_lattice_holds_the_dem_and_the_mesh_grid(shape, lattice):
    lod, tile_resolution = streaming_lattice(np.zeros(shape, dtype=np.float32))
    assert (lod, tile_resolution) == lattice
    assert (1 << lod) * (tile_resolution - 1) + 1 >= max(max(shape), 512)


def test_a_dem_beyond_what_streaming_holds_is_refused():
    with pytest.raises(ValueError, match="70000 samples a side"):
        streaming_lattice(np.zeros((1, 70000), dtype=np.float32))


# ------------------------------------------------------------------ streaming

SPAN = 1.0
N = 257                         # DEM samples a side: spacing SPAN / 256
WALL_ROWS = (37, 39)            # rows of the wall's crest (inclusive), world y = row / 256 - 0.5
WALL_HEIGHT = 0.06
SIZE = (160, 96)


def wall_dem():
    """Flat ground with a thin east-west wall across it near the terrain's
    southern edge: its crest 3 samples deep, dropping to the ground over one
    sample on either side. A ring whose vertices lie every 4 rows from the
    terrain's centre (rows 36 and 40 on either side of the wall) does not
    draw it; one with a vertex every other row from the camera's ground
    point (row 13, under the camera) draws its crest."""
    heights = np.zeros((N, N), dtype=np.float32)
    heights[WALL_ROWS[0]:WALL_ROWS[1] + 1, :] = WALL_HEIGHT
    return heights


def wall_view():
    """A camera near the southern edge, 5 degrees down, looking north at the
    wall: the wall's crest stands above the camera, so it rises into the
    empty background above the horizon."""
    s = oblique_view(SIZE, SPAN, WALL_HEIGHT, shadows=False, sky=False)
    s.camera_mode = clipmap_camera_mode(SIZE[0])
    s.cam_target, s.cam_radius, s.cam_phi_deg, s.cam_theta_deg = [0.0, -0.2, 0.0], 0.25, 270.0, 85.0
    s.clip = (0.001, 4.0)
    return s


def projected_row(s, point):
    """The image row (from the top, fractional) at which `point` lies."""
    return project(s, point)[1]


def project(s, point):
    """(column, row) of the image (fractional, from the top left) at which
    `point` (x, y, z in the terrain's frame) lies."""
    eye = np.array(camera_eye(s))
    target = np.array(s.cam_target, dtype=float)
    forward = (target - eye) / np.linalg.norm(target - eye)
    side = np.cross(forward, [0.0, 0.0, 1.0])
    side /= np.linalg.norm(side)
    up = np.cross(side, forward)
    p = np.asarray(point, dtype=float) - eye
    g = 1.0 / math.tan(math.radians(s.fov_y_deg) / 2.0)
    aspect = s.size_px[0] / s.size_px[1]
    ndc_x, ndc_y = (p @ side) / (p @ forward) * g / aspect, (p @ up) / (p @ forward) * g
    return (1.0 + ndc_x) / 2.0 * s.size_px[0], (1.0 - ndc_y) / 2.0 * s.size_px[1]


def crest_row(s):
    """The row of the front edge of the wall's crest in the middle column,
    the crest at z_scale x (height - mid-range)."""
    low, high = s.clamp.height_range
    return projected_row(s, (0.0, WALL_ROWS[0] / (N - 1) * SPAN - 0.5 * SPAN,
                             s.z_scale * (WALL_HEIGHT - 0.5 * (low + high))))


@pytest.fixture(scope="module")
def wall_inputs(sky_folder):
    return qv.MaterialSet.custom((0.6, 0.5, 0.4), 0.0, 0.8), neutral_environment(sky_folder)


def render(renderer, inputs, s, heights):
    materials, environment = inputs
    frame = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), heights)
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        frame.save(os.path.join(folder, f"view_{s.camera_mode.replace(':', '_')}_{renderer_state(renderer)}.png"))
    return frame.to_numpy()[:, :, :3].astype(np.int32)


def renderer_state(renderer):
    try:
        renderer.height_streaming_stats()
        return "streamed"
    except RuntimeError:
        return "centred"


def test_the_stream_centres_on_the_camera_and_brings_every_tile(renderer):
    s = wall_view()
    try:
        stats = stream_heights_near_camera(renderer, s, wall_dem())
        eye = camera_eye(s)
        # The streaming runtime snaps its centre to its cell: the span over 8 x 64.
        cell = SPAN / (8 * 64)
        assert stats["converged"]
        assert stats["center"] == pytest.approx((round(eye[0] / cell) * cell, round(eye[1] / cell) * cell), abs=1e-6)
        assert stats["resident_fine_tiles"] == 16   # 4 x 4 tiles at lod 2
        assert stats["pending_ring_tiles"] == 0
    finally:
        renderer.disable_height_streaming()


def test_a_camera_beyond_the_edge_streams_around_the_nearest_edge(renderer):
    s = wall_view()
    s.cam_target = [0.0, -0.45, 0.0]   # the eye stands 0.2 beyond the southern edge
    try:
        stats = stream_heights_near_camera(renderer, s, wall_dem())
        assert stats["center"] == pytest.approx((0.0, -0.5 * SPAN), abs=1e-6)
    finally:
        renderer.disable_height_streaming()


def test_a_stream_that_does_not_arrive_in_time_says_so(renderer):
    try:
        with pytest.raises(RuntimeError, match="height tiles did not arrive within 0 s"):
            stream_heights_near_camera(renderer, wall_view(), wall_dem(), timeout_s=0)
    finally:
        renderer.disable_height_streaming()


def test_the_thin_wall_near_the_camera_stands_where_its_crest_projects(renderer, wall_inputs):
    s, heights = wall_view(), wall_dem()
    expected = crest_row(s)
    assert 15.0 < expected < 40.0, expected   # the fixture's view: the crest well inside the frame
    column = slice(SIZE[0] // 2 - 2, SIZE[0] // 2 + 3)
    try:
        stream_heights_near_camera(renderer, s, heights)
        streamed = render(renderer, wall_inputs, s, heights)
    finally:
        renderer.disable_height_streaming()
    centred = render(renderer, wall_inputs, s, heights)
    background = streamed[0, column]
    # Rows clear of the crest's edge: above it the empty background, below it the wall.
    above, below = int(math.floor(expected)) - 2, int(math.ceil(expected)) + 2
    assert (np.abs(streamed[:above, column] - background).max(axis=-1) <= 2).all()
    assert (np.abs(streamed[below:below + 4, column] - background).max(axis=-1) > 20).all(), \
        streamed[below:below + 4, column]
    # Centred on the terrain, the clipmap draws that ground in its second
    # ring, whose vertices there lie on rows 36 and 40: the wall is not drawn.
    assert (np.abs(centred[:below + 4, column] - background).max(axis=-1) <= 2).all()


def test_from_beyond_the_rim_nothing_hangs_below_the_terrain_edge(renderer, wall_inputs):
    # The terrain bench's scene, small: its DEM of hills around a mound, its
    # camera 0.3 spans south of the terrain, looking north 35 degrees down.
    # The clipmap centres on the southern edge, so ring borders run into the
    # edge, each with a skirt under it; nothing may show below the edge,
    # where the mesh modes' grid shows nothing either.
    n, size = 257, (160, 90)
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    heights = np.sin(x * 12) * np.cos(y * 9) * 0.08 + np.exp(-((x - .5) ** 2 + (y - .5) ** 2) * 8) * 0.3
    heights = np.ascontiguousarray(heights - heights.min(), dtype=np.float32)
    relief, span = float(heights.max()), (n - 1) / n
    s = oblique_view(size, span, relief, shadows=False, sky=False)
    s.camera_mode = clipmap_camera_mode(size[0])
    s.cam_target, s.cam_radius, s.cam_phi_deg = [0.0, 0.5 - 0.5 * span, 0.05 - 0.5 * relief], math.sqrt(1.9), 270.0
    s.cam_theta_deg, s.fov_y_deg, s.clip = math.degrees(math.acos(0.85 / s.cam_radius)), 30.0, (0.01, 6.0)
    assert camera_eye(s)[1] < -0.5 * span
    try:
        stats = stream_heights_near_camera(renderer, s, heights)
        assert stats["center"][1] == pytest.approx(-0.5 * span, abs=1.0 / 512)
        picture = render(renderer, wall_inputs, s, heights)
    finally:
        renderer.disable_height_streaming()
    # The southern edge, sample by sample: its heights at z_scale x (height
    # - mid-range), projected; in each image column the lowest row it
    # reaches within two columns of it (where it slants steeply, near the
    # corners, a pixel's centre may lie that far below the nearest sample).
    # Below that row lies only the empty background.
    edge = [project(s, ((j / (n - 1) - 0.5) * span, -0.5 * span, heights[0, j] - 0.5 * relief)) for j in range(n)]
    columns = np.array([c for c, _ in edge])
    rows = np.array([r for _, r in edge])
    background = picture[0, 0]   # the top left corner, above the terrain's far edge
    checked = 0
    for column in range(size[0]):
        near = np.abs(columns - (column + 0.5)) <= 2.5
        if not near.any():
            continue
        below = np.abs(picture[int(math.ceil(rows[near].max())) + 1:, column] - background).max(axis=-1)
        assert (below <= 2).all(), (column, rows[near].max(), np.flatnonzero(below > 2))
        checked += 1
    assert checked > size[0] * 0.6, checked   # the edge crosses most of the picture
    # The terrain itself is drawn down to its edge: in the middle column,
    # just above where the edge lies.
    middle = size[0] // 2
    at = rows[np.abs(columns - (middle + 0.5)) <= 1.5].min()
    assert (np.abs(picture[int(at) - 4:int(at) - 1, middle] - background).max(axis=-1) > 20).all()
