"""Clipmap camera modes: the rings draw the same terrain as the full mesh,
without cracks where rings meet and nothing past the terrain's edge."""
import os

import numpy as np
import pytest

import quarvex as qv

from terrain_view import neutral_environment, oblique_view

SIZE = (96, 72)


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


def rolling_hills(n=128):
    """Heights 0 to 1 with relief at several scales, so that a crack between
    rings of different resolution would open somewhere."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / (n - 1)
    h = 0.5 + 0.25 * np.sin(7.0 * x) * np.cos(5.0 * y) + 0.12 * np.sin(23.0 * x + 11.0 * y)
    return np.clip(h, 0.0, 1.0).astype(np.float32)


def view(mode, theta):
    s = oblique_view(SIZE, 1.0, 0.3, z_scale=0.3, shadows=False, sky=False, cam_theta_deg=theta, distance=1.6)
    s.camera_mode = mode
    return qv.TerrainRenderParams(s)


def render(renderer, inputs, mode, theta):
    materials, environment = inputs
    image = renderer.render_terrain_pbr_pom(materials, environment, view(mode, theta), rolling_hills())
    return image.to_numpy()[:, :, :3].astype(np.int32)


@pytest.fixture(scope="module")
def drawn():
    """Frames the module's tests compare against, each drawn once per process:
    several tests hold their clipmap frame against the same mesh frame (or
    the same plain clipmap frame). Only frames whose side effects (the seam
    statistics) no test reads are kept here."""
    frames = {}

    def once(key, draw):
        if key not in frames:
            frames[key] = draw()
            frames[key].flags.writeable = False
        return frames[key]
    return once


def background(image):
    corner = image[0, 0]
    return (np.abs(image - corner).sum(axis=2) <= 3)


def save(name, image):
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        from PIL import Image
        Image.fromarray(image.astype(np.uint8)).save(os.path.join(folder, name))


def eroded(mask):
    """Pixels of the mask whose 8 neighbours are in it too."""
    m = mask.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            m[1:-1, 1:-1] &= mask[1 + dy: mask.shape[0] - 1 + dy, 1 + dx: mask.shape[1] - 1 + dx]
    m[0, :] = m[-1, :] = m[:, 0] = m[:, -1] = False
    return m


@pytest.mark.parametrize("mode", ["clipmap:zup", "clipmap:6:8:16:zup"])
@pytest.mark.parametrize("theta", [10.0, 50.0])
def test_the_clipmap_draws_the_terrain_the_mesh_draws(renderer, inputs, drawn, mode, theta):
    mesh = drawn(("mesh:zup", theta), lambda: render(renderer, inputs, "mesh:zup", theta))
    clip = drawn((mode, theta), lambda: render(renderer, inputs, mode, theta))
    save(f"py_clipmap_{mode.replace(':', '_')}_{int(theta)}_mesh.png", mesh)
    save(f"py_clipmap_{mode.replace(':', '_')}_{int(theta)}.png", clip)
    mesh_terrain, clip_terrain = ~background(mesh), ~background(clip)
    # Both frames see the whole terrain with background around it.
    assert 0.2 < mesh_terrain.mean() < 0.9
    # Where the mesh shows terrain well inside, the clipmap does too (no
    # crack lets the background through), and where the mesh shows
    # background well outside, so does the clipmap (no ring reaches past
    # the edge).
    assert not (eroded(mesh_terrain) & ~clip_terrain).any()
    assert not (eroded(~mesh_terrain) & clip_terrain).any()
    # Same shading: a small mean difference over the whole image.
    assert np.abs(mesh - clip).mean() < 1.0  # measured 0.03 to 0.17 on lavapipe


def test_an_aov_frame_in_a_clipmap_mode_draws_the_clipmap(renderer, inputs, drawn):
    materials, environment = inputs
    plain = drawn(("clipmap:zup", 50.0), lambda: render(renderer, inputs, "clipmap:zup", 50.0))
    # Every layer, as the other clipmap AOV frames of the suite ask for: on a
    # CPU device each set of layers compiles the whole terrain program again.
    beauty, aovs = renderer.render_with_aov(materials, environment, view("clipmap:zup", 50.0), rolling_hills())
    beauty = beauty.to_numpy()[:, :, :3].astype(np.int32)
    assert np.abs(beauty - plain).mean() < 1.0
    # The normal layer covers exactly the terrain the beauty shows.
    covered = np.linalg.norm(aovs.normal(), axis=2) > 0.5
    terrain = ~background(plain)
    assert not (eroded(terrain) & ~covered).any()
    assert not (eroded(~terrain) & covered).any()


# Real relief: the sample DEM the main job renders (examples/render_dem.py),
# in kilometres so that a camera far enough to see all of it keeps its view
# matrix inside the shader's proven range.
@pytest.fixture(scope="module")
def jacksboro():
    import render_dem
    heights, width_m = render_dem.jacksboro_dem()
    heights = heights - heights.min()
    return heights / 1000.0, width_m / 1000.0


def dem_view(dem, mode, size, theta, distance, culling="frustum", phi=225.0, sky=True):
    heights, width = dem
    s = oblique_view(size, width, float(heights.max()), z_scale=3.0, cam_theta_deg=theta, distance=distance,
                     sun_elevation_deg=25.0, sky=sky)
    s.camera_mode = mode
    s.culling = culling
    s.cam_phi_deg = phi
    return qv.TerrainRenderParams(s)


def render_dem_view(renderer, inputs, dem, *args, **kwargs):
    materials, environment = inputs
    frame = renderer.render_terrain_pbr_pom(materials, environment, dem_view(dem, *args, **kwargs), dem[0])
    return frame.to_numpy()[:, :, :3].astype(np.int32)


@pytest.mark.parametrize("mode", ["clipmap:zup", "clipmap:8:4:4:zup"])
def test_real_relief_seen_from_above_has_no_hole_where_rings_meet(renderer, inputs, jacksboro, drawn, mode):
    # Straight down on the whole DEM with background around it.
    mesh = drawn("real relief from above", lambda: render_dem_view(renderer, inputs, jacksboro, "mesh:zup",
                                                                   (240, 240), 0.0, 2.0, sky=False))
    clip = render_dem_view(renderer, inputs, jacksboro, mode, (240, 240), 0.0, 2.0, sky=False)
    save(f"py_clipmap_top_{mode.replace(':', '_')}.png", clip)
    seams = qv.terrain_seam_stats()
    assert seams["crack_count"] == 0 and seams["seams_valid"], seams
    mesh_terrain = ~background(mesh)
    assert 0.3 < mesh_terrain.mean() < 0.8
    # Inside the mesh's silhouette the clipmap lets no background through.
    # Only the outline itself may differ: the ring that reaches the field's
    # rim draws it with its own, coarser vertex spacing (in "8:4:4" five
    # vertices a side), a straight line where the mesh follows the peaks
    # on the rim, up to two pixels inwards.
    assert not (eroded(eroded(mesh_terrain)) & background(clip)).any()


def steep_ridge(flank, n=256):
    """A ridge 600 m high across a field 3,000 m wide, its crest 400 m east of
    the middle (between the vertices every ring that reaches the rim has
    there), its flanks `flank` metres wide: the rims it crosses rise and
    fall far between those vertices."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / (n - 1)
    return (600.0 * np.exp(-(((x - 0.5) * 3000.0 - 400.0) / flank) ** 2)).astype(np.float32)


def top_down(renderer, inputs, heights, mode):
    materials, environment = inputs
    s = oblique_view((200, 200), 3000.0, 600.0, z_scale=3.0, shadows=False, sky=False, cam_theta_deg=0.0,
                     distance=2.0)
    s.camera_mode = mode
    frame = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), heights)
    return frame.to_numpy()[:, :, :3].astype(np.int32)


# A flank of 60 m turns a rounding step of the rim's texture coordinate
# (a fifth of a millimetre) into millimetres of height, which the rim
# measure took for cracks. In "8:4:4" the rings near the rim have cells of
# 375 m and 750 m: they draw the crest, 120 m wide, far below its height
# over the last few hundred metres before the rim (the rings' own
# resolution, not a hole), so the crest that leans out past the rim in the
# full grid's perspective leans out less; there only the field's own
# square is held free of background.
@pytest.mark.parametrize("flank, mode, rings_resolve_the_crest", [
    (100.0, "clipmap:zup", True),
    (100.0, "clipmap:8:4:4:zup", True),
    (60.0, "clipmap:zup", True),
    (60.0, "clipmap:8:4:4:zup", False),
])
def test_a_steep_ridge_seen_from_above_shows_its_whole_rim(renderer, inputs, drawn, flank, mode,
                                                           rings_resolve_the_crest):
    # The full grid draws the field's own rim: seen from straight above,
    # where the ridge crosses it the rim stands out past the flat ground's
    # edges. The clipmap draws the rim with the spacing of the ring that
    # reaches it; the rim curtain fills what lies between those chords and
    # the field's rim, so none of the ground behind shows there.
    ridge = steep_ridge(flank)
    mesh = drawn(("steep ridge from above", flank), lambda: top_down(renderer, inputs, ridge, "mesh:zup"))
    clip = top_down(renderer, inputs, ridge, mode)
    seams = qv.terrain_seam_stats()
    save(f"py_clipmap_ridge_{int(flank)}_top_mesh.png", mesh)
    save(f"py_clipmap_ridge_{int(flank)}_top_{mode.replace(':', '_')}.png", clip)
    footprint = eroded(~background(mesh))
    assert 0.3 < footprint.mean() < 0.7
    # The rim where the ridge crosses it, beyond the flat ground's edge.
    rows = np.flatnonzero(footprint.any(axis=1))
    west = np.flatnonzero(footprint.any(axis=0))[0]
    flat_edge = np.flatnonzero(footprint[:, west + 2: west + 17].any(axis=1))
    assert flat_edge[0] - rows[0] > 8 and rows[-1] - flat_edge[-1] > 8
    if not rings_resolve_the_crest:
        footprint[:flat_edge[0]] = footprint[flat_edge[-1] + 1:] = False
    assert (footprint & background(clip)).sum() == 0
    # The seam statistics measure the rim with the seams, and find it closed.
    assert seams["crack_count"] == 0 and seams["seams_valid"], seams
    assert seams["depth_sample_count"] >= 4 * 256


def test_the_main_jobs_view_in_a_clipmap_mode_closes_every_seam(renderer, inputs, jacksboro):
    render_dem_view(renderer, inputs, jacksboro, "clipmap:zup", (160, 90), 83.0, 0.6)
    seams = qv.terrain_seam_stats()
    assert seams["crack_count"] == 0 and seams["seams_valid"], seams
    assert seams["depth_sample_count"] > 1000
    assert seams["max_gap"] < 0.001


def hill(n=96):
    """A lone round hill on flat ground: seen from low behind it, it hides
    much of the ground beyond, which two-phase culling then leaves out."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / (n - 1)
    r2 = (x - 0.5) ** 2 + (y - 0.55) ** 2
    return (0.1 + 0.9 * np.exp(-r2 / 0.02)).astype(np.float32)


@pytest.mark.parametrize("scene", ["main job", "hill from low behind"])
def test_two_phase_culling_draws_the_pixels_frustum_culling_draws(renderer, inputs, jacksboro, scene):
    materials, environment = inputs
    if scene == "main job":
        def frame(culling):
            return render_dem_view(renderer, inputs, jacksboro, "clipmap:zup", (160, 100), 83.0, 0.6, culling)
    else:
        def frame(culling):
            s = oblique_view((160, 100), 1.0, 1.0, z_scale=0.4, shadows=False, sky=False, cam_theta_deg=86.0,
                             distance=0.9)
            s.camera_mode = "clipmap:zup"
            s.culling = culling
            s.cam_phi_deg = 270.0
            image = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), hill())
            return image.to_numpy()[:, :, :3].astype(np.int32)
    reference = frame("frustum")
    if scene == "hill from low behind":
        assert 0.1 < (~background(reference)).mean() < 0.95
    frame("hzb_two_phase")  # the first frame has no previous depth to test against
    for _ in range(2):
        culled = frame("hzb_two_phase")
        save(f"py_clipmap_two_phase_{scene.replace(' ', '_')}.png", culled)
        assert (np.abs(culled - reference).sum(axis=2) > 0).sum() == 0
        counts = qv.terrain_culling_stats()
        assert 0 < counts["final_drawn"] <= counts["frustum_passing"]
        assert counts["cull_percent"] == counts["culled"] * 100.0 / counts["frustum_passing"]
