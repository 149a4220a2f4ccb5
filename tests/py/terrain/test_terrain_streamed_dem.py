"""The README's elevation model, the Jacksboro DEM, streamed in a clipmap
camera mode. Once tiles are resident, every terrain pass (the terrain, its
shadow casters, height AO and sun visibility, the AOV layers, offline
samples) takes its heights, normals and morph lattice from them: the frame
no longer depends on the overview heightmap handed to the render call, which
only fills what no resident tile covers.

The DEM is 403 x 344 samples. Streamed at level 2 the tiles resample it on a
lattice of their own, so the streamed frame shows the DEM's relief but not
its every sample; a window of 337 x 337 samples is what four tiles of 85
samples (sharing their edges) hold exactly, and its streamed frame is the
whole window's."""
import os
from types import SimpleNamespace

import numpy as np
import pytest

import quarvex as qv

from render_dem import jacksboro_dem
from terrain_view import neutral_environment, oblique_view

SIZE = (160, 90)
TILE = 128
TILE_BYTES = TILE * TILE * 5   # R32 height + R8 coverage per texel
LEVEL_TILES = 16               # the finest level streamed (2) has 4 x 4 tiles


@pytest.fixture(scope="module")
def dem():
    heights, width_m = jacksboro_dem()
    return np.ascontiguousarray(heights - heights.min()), width_m


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


def settings(width_m, relief, variant="shadows"):
    """The README job's oblique view under a low sun, drawn as a clipmap."""
    s = oblique_view(SIZE, width_m, relief, z_scale=3.0, cam_theta_deg=83.0, distance=0.6, sun_elevation_deg=25.0,
                     shadows=variant != "no shadows")
    s.camera_mode = "clipmap:zup"
    s.shadows.resolution = 512   # enough for a 160 x 90 frame, and four times cheaper to draw
    if variant == "height AO and sun visibility":
        s.height_ao = SimpleNamespace(enabled=True, resolution_scale=0.5, directions=8, steps=16,
                                      max_distance=2000.0, strength=1.0)
        s.sun_visibility = SimpleNamespace(enabled=True, mode="soft", resolution_scale=0.5, samples=4, steps=16,
                                           max_distance=4000.0, softness=1.0)
    return s


VARIANTS = ["shadows", "no shadows", "height AO and sun visibility"]


def render(renderer, inputs, s, heights):
    materials, environment = inputs
    frame = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s),
                                            np.ascontiguousarray(heights, dtype=np.float32))
    return frame.to_numpy()[:, :, :3].astype(np.int32)


def overviews(heights):
    """What a caller may hand the render call while heights stream."""
    return {"full size": heights,
            "1/8 size": np.ascontiguousarray(heights[::8, ::8]),
            "zeros": np.zeros_like(heights)}


def stream(renderer, steps=80):
    for _ in range(steps):
        stats = renderer.stream_height_tiles((0.0, 0.0, 0.0), max_uploads=8)
        if stats["converged"]:
            break
        renderer._wait_height_streaming()
    renderer._wait_height_streaming()
    return stats


def save(name, image):
    # Pictures for a person to look at, only when a folder is asked for.
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        from PIL import Image
        Image.fromarray(image.astype(np.uint8)).save(os.path.join(folder, f"streamed_dem_{name}.png"))


def levels(a, b):
    """Largest channel difference of each pixel."""
    return np.abs(a - b).max(axis=2)


@pytest.fixture
def under_budget(renderer, dem):
    """The whole DEM streamed under a budget smaller than its finest level:
    the mosaic holds the pinned root and a few level-2 tiles, never all 16."""
    heights, width_m = dem
    renderer.enable_height_streaming(width_m, lod=2, tile_resolution=TILE, dem=heights, max_in_flight=2,
                                     max_resident_bytes=LEVEL_TILES * TILE_BYTES - 60_000)
    stats = stream(renderer, steps=12)
    yield stats
    renderer.disable_height_streaming()


@pytest.mark.parametrize("variant", VARIANTS)
def test_a_frame_under_a_budget_does_not_depend_on_the_overview(renderer, inputs, dem, under_budget, variant):
    heights, width_m = dem
    assert under_budget["coarse_prefilled"] == 1
    assert 0 < under_budget["resident_fine_tiles"] < LEVEL_TILES
    s = settings(width_m, float(heights.max()), variant)
    frames = {name: render(renderer, inputs, s, overview) for name, overview in overviews(heights).items()}
    for name, frame in frames.items():
        save(f"budget_{variant}_{name}".replace(" ", "_").replace("/", "_"), frame)
        assert levels(frame, frames["full size"]).max() == 0, name
    # A frame of the relief, not of the sky alone.
    assert frames["zeros"].std() > 20


def test_layers_and_offline_samples_under_a_budget_do_not_depend_on_the_overview(renderer, inputs, dem,
                                                                                under_budget):
    heights, width_m = dem
    materials, environment = inputs
    s = settings(width_m, float(heights.max()))
    # Every layer (the settings' default), as the other clipmap AOV frames of
    # the suite ask for: on a CPU device each set of layers compiles the
    # whole terrain program again.
    layers, samples = {}, {}
    for name, overview in overviews(heights).items():
        _, aovs = renderer.render_with_aov(materials, environment, qv.TerrainRenderParams(s), overview)
        layers[name] = aovs.depth()
        renderer.begin_offline_accumulation(materials, environment, qv.TerrainRenderParams(settings(width_m, float(
            heights.max()))), overview)
        try:
            renderer.accumulate_batch(1)
            samples[name] = renderer.resolve_offline_hdr()[0].to_numpy_f32()
        finally:
            renderer.end_offline_accumulation()
    depth = layers["full size"]
    assert 0.3 < (depth > 0.0).mean() < 0.9
    for name in layers:
        assert np.array_equal(layers[name], depth), name
        assert np.array_equal(samples[name], samples["full size"]), name


@pytest.fixture
def converged(renderer):
    """Streams a DEM at level 2 until every tile is resident."""
    def enable(heights, width_m, tile_resolution):
        renderer.enable_height_streaming(width_m, lod=2, tile_resolution=tile_resolution, dem=heights)
        stats = stream(renderer)
        assert stats["converged"] and stats["resident_fine_tiles"] == LEVEL_TILES
    yield enable
    renderer.disable_height_streaming()


@pytest.mark.parametrize("variant", VARIANTS)
def test_a_window_the_tiles_hold_exactly_renders_as_the_whole_window(renderer, inputs, dem, converged, variant):
    heights, width_m = dem
    window = np.ascontiguousarray(heights[:337, 33:370])
    window_m = width_m * 337 / heights.shape[1]
    s = settings(window_m, float(heights.max()), variant)
    whole = render(renderer, inputs, s, window)
    converged(window, window_m, 85)
    streamed = render(renderer, inputs, s, window[::8, ::8])
    save(f"window_{variant}_whole".replace(" ", "_"), whole)
    save(f"window_{variant}_streamed".replace(" ", "_"), streamed)
    # The tiles' samples are the window's up to the last bits of their
    # resampling. Measured on lavapipe: at most 1 level apart, but for one
    # pixel of the height AO frame where those bits tip a material layer.
    off = levels(streamed, whole) > 2
    assert off.mean() <= 0.001, np.argwhere(off)[:10]


def test_the_whole_dem_streamed_keeps_its_relief(renderer, inputs, dem, converged):
    heights, width_m = dem
    s = settings(width_m, float(heights.max()))
    whole = render(renderer, inputs, s, heights)
    converged(heights, width_m, TILE)
    # The overview of the measurement that found the streamed relief
    # flattened: 26 x 22 samples.
    streamed = render(renderer, inputs, s, heights[::16, ::16])
    save("whole", whole)
    save("streamed", streamed)
    # The tiles resample the DEM on a lattice of 509 x 509 samples, which
    # moves ridge lines by a fraction of a pixel: measured on lavapipe, 0.5 %
    # of the pixels differ by more than 16 levels (40 % while the frame took
    # its normals and morph lattice from the overview's size).
    assert (levels(streamed, whole) > 16).mean() < 0.02
