"""Terrain frames over streamed heights: in clipmap camera modes the terrain
samples the tiles the height streaming runtime made resident, falling back to
the nearest resident coarser tile, and shows the same picture as a frame of
the whole DEM."""
import os

import numpy as np
import pytest

import quarvex as qv

from terrain_view import neutral_environment, oblique_view

SIZE = (96, 64)
SIDE = 129          # 2 tiles of 65 samples per side at level 1, sharing their edge samples
TILE = 65


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


@pytest.fixture
def streaming(renderer):
    yield renderer
    renderer.disable_height_streaming()


def ridges(side=SIDE):
    """Heights 0 to 1: a ridge running across the field and finer ripples, so
    that mixing up tiles, mirroring a tile or reading the wrong slot moves
    shading and silhouettes visibly."""
    y, x = np.mgrid[0:side, 0:side].astype(np.float32) / (side - 1)
    h = 0.45 + 0.3 * np.exp(-((x - 0.3 - 0.4 * y) ** 2) / 0.02) + 0.1 * np.sin(17.0 * x) * np.cos(9.0 * y)
    return np.clip(h, 0.0, 1.0).astype(np.float32)


def upsampled(coarse):
    """The bilinear surface of `coarse` sampled on the grid twice as fine:
    the same surface, so a frame of it shows what a frame of the coarse tile
    shows."""
    n = coarse.shape[0]
    fine = np.zeros((2 * n - 1, 2 * n - 1), np.float32)
    fine[::2, ::2] = coarse
    fine[1::2, ::2] = 0.5 * (coarse[:-1, :] + coarse[1:, :])
    fine[:, 1::2] = 0.5 * (fine[:, :-2:2] + fine[:, 2::2])
    return fine


def view(mode):
    s = oblique_view(SIZE, 1.0, 1.0, z_scale=0.3, shadows=False, sky=False, cam_theta_deg=50.0, distance=1.5)
    s.camera_mode = mode
    return qv.TerrainRenderParams(s)


def render(renderer, inputs, heights, mode="clipmap:zup"):
    materials, environment = inputs
    image = renderer.render_terrain_pbr_pom(materials, environment, view(mode), heights)
    return image.to_numpy()[:, :, :3].astype(np.int32)


def depth_layer(renderer, inputs, heights):
    materials, environment = inputs
    # Every layer, as the other clipmap AOV frames of the suite ask for: on a
    # CPU device each set of layers compiles the whole terrain program again.
    _, aovs = renderer.render_with_aov(materials, environment, view("clipmap:zup"), heights)
    return aovs.depth()


def save(name, image):
    # Pictures for a person to look at, only when a folder is asked for.
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if not folder:
        return
    from PIL import Image
    Image.fromarray(image.astype(np.uint8)).save(os.path.join(folder, f"height_streaming_{name}"))


def difference(a, b):
    """Largest channel difference per pixel: its maximum and 99th percentile."""
    d = np.abs(a - b).max(axis=2)
    return int(d.max()), float(np.percentile(d, 99))


def enable(renderer, dem, **kwargs):
    renderer.enable_height_streaming(1000.0, ring_count=1, ring_resolution=4, lod=1, tile_resolution=TILE,
                                     dem=dem, max_in_flight=8, pool_size=1, **kwargs)


def stream_until_converged(renderer, steps=60):
    for _ in range(steps):
        stats = renderer.stream_height_tiles((0.0, 50.0, 0.0), max_uploads=8)
        if stats["converged"]:
            break
        renderer._wait_height_streaming()
    renderer._wait_height_streaming()
    return stats


def test_a_streamed_dem_renders_as_the_whole_dem(streaming, inputs):
    dem = ridges()
    mirrored = np.ascontiguousarray(dem[::-1, :])
    whole = render(streaming, inputs, dem)
    whole_mirrored = render(streaming, inputs, mirrored)

    enable(streaming, dem)
    stats = stream_until_converged(streaming)
    assert stats["converged"] is True
    assert stats["resident_fine_tiles"] == 4
    streamed = render(streaming, inputs, dem)
    # The frame's own heightmap no longer shapes the terrain where tiles are
    # resident: handed the mirrored field, it still shows the streamed one.
    streamed_over_mirrored = render(streaming, inputs, mirrored)
    save("whole.png", whole)
    save("streamed.png", streamed)
    save("whole_mirrored.png", whole_mirrored)
    save("streamed_over_mirrored.png", streamed_over_mirrored)

    # The tiles hold the DEM's own samples (64 cells per tile), so the
    # streamed surface is the whole one up to rounding in the lookup (on
    # lavapipe the frames are identical: max 0, 99th percentile 0).
    worst, p99 = difference(streamed, whole)
    assert worst <= 2 and p99 <= 1, (worst, p99)
    worst, p99 = difference(streamed_over_mirrored, whole)
    assert worst <= 2 and p99 <= 1, (worst, p99)
    # And the two fields do look different from this view.
    assert difference(whole_mirrored, whole)[1] > 40


def test_frames_with_layers_sample_the_streamed_heights_too(streaming, inputs):
    dem = ridges()
    mirrored = np.ascontiguousarray(dem[::-1, :])
    whole = depth_layer(streaming, inputs, dem)
    whole_mirrored = depth_layer(streaming, inputs, mirrored)
    enable(streaming, dem)
    stream_until_converged(streaming)
    streamed = depth_layer(streaming, inputs, mirrored)
    terrain = whole > 0.0
    assert 0.3 < terrain.mean() < 0.9
    # Depth shows the surface itself: the streamed frame's is the whole
    # DEM's, not that of the heightmap it was handed. Its clipmap is centred
    # where the runtime streams, so its vertex lattice differs a little from
    # the unstreamed frame's (measured 2.4e-4 at most).
    assert np.abs(streamed - whole).max() <= 1e-3
    assert np.abs(whole_mirrored - whole).max() > 0.01


def test_outside_clipmap_modes_the_frame_keeps_its_own_heightmap(streaming, inputs):
    dem = ridges()
    mirrored = np.ascontiguousarray(dem[::-1, :])
    whole_mirrored = render(streaming, inputs, mirrored, mode="mesh:zup")
    enable(streaming, dem)
    stream_until_converged(streaming)
    streamed = render(streaming, inputs, mirrored, mode="mesh:zup")
    assert difference(streamed, whole_mirrored) == (0, 0.0)


@pytest.mark.parametrize("mode", ["clipmap:zup", "mesh:zup"])
def test_a_streaming_renderer_refuses_the_pass_cache(streaming, inputs, mode, tmp_path):
    # A cached frame is keyed by its arguments, which no longer say what
    # the terrain looks like.
    materials, environment = inputs
    enable(streaming, ridges())
    with pytest.raises(RuntimeError, match="^native terrain DIZUVIZUZ requires one-shot heightmap ownership$"):
        streaming.render_terrain_pbr_pom(materials, environment, view(mode), ridges(), cache=str(tmp_path))


def test_a_missing_tile_falls_back_to_the_resident_root(streaming, inputs):
    dem = ridges()
    mirrored = np.ascontiguousarray(dem[::-1, :])
    # What the root tile holds: every other DEM sample, spread back over the
    # full grid with the blend the terrain makes.
    root_surface = upsampled(dem[::2, ::2])
    expected = render(streaming, inputs, root_surface)

    enable(streaming, dem)
    streaming._wait_height_streaming()  # the root, asked for when enabling
    stats = streaming.stream_height_tiles((0.0, 50.0, 0.0), max_uploads=1)
    streaming._wait_height_streaming()
    assert stats["coarse_prefilled"] == 1 and stats["resident_fine_tiles"] == 0
    root_only = render(streaming, inputs, mirrored)
    save("root_only.png", root_only)
    save("root_surface.png", expected)
    # Measured on lavapipe: max 1, 99th percentile 0; the frame of the
    # whole DEM differs from the root's surface by up to 3.
    worst, p99 = difference(root_only, expected)
    assert worst <= 2 and p99 <= 1, (worst, p99)


@pytest.mark.parametrize("culling", ["none", "frustum", "hzb_two_phase"])
def test_a_clipmap_streamed_around_a_camera_far_past_the_field_draws_nothing(streaming, inputs, culling):
    # The clipmap follows the streaming camera. Centred two hundred spans
    # past the field, every triangle of it folds onto the field's rim and
    # none has area: the frame shows its background alone, in every
    # culling mode, and is not refused.
    dem = ridges()
    streaming.enable_height_streaming(1.0, ring_count=4, lod=1, tile_resolution=TILE, dem=dem)
    for _ in range(60):
        if streaming.stream_height_tiles((200.0, 1.0, 200.0), max_uploads=8)["converged"]:
            break
        streaming._wait_height_streaming()
    s = oblique_view(SIZE, 1.0, 1.0, z_scale=0.3, shadows=False, sky=False, cam_theta_deg=50.0, distance=1.5)
    s.camera_mode = "clipmap:4:32:32:zup"
    s.culling = culling
    materials, environment = inputs
    image = streaming.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), dem)
    pixels = image.to_numpy()[:, :, :3].astype(np.int32)
    save(f"far_camera_{culling}.png", pixels)
    assert (pixels == pixels[0, 0]).all()
