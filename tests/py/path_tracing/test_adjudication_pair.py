"""The adjudication pair: the reference scene path-traced and drawn by the
production raster path, both tone-mapped alike. One uncached pair at
32 x 24, spp 4 is shared by the module; the cache tests render their own."""

import os
import struct
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import _quarvex

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import adjudication_reference as scene  # noqa: E402

WIDTH, HEIGHT, SPP = 32, 24, 4
SS = 4  # supersamples per axis of the raster side

pair_hook = getattr(_quarvex, "_adjudication_pair_for_test", None)
hdr_hook = getattr(_quarvex, "_adjudication_pair_hdr_for_test", None)
# The three adjudication modules drive the same wavefront path tracer: in
# one worker (`--dist loadgroup`) its pipelines are compiled once, and each
# module's shared render is made once instead of once a worker.
pytestmark = [pytest.mark.skipif(pair_hook is None, reason="needs a test build"), pytest.mark.xdist_group("adjudication_wavefront")]

PARAMETER_NAMES = [
    "cam_origin_x", "cam_origin_y", "cam_origin_z", "cam_look_at_x", "cam_look_at_y", "cam_look_at_z",
    "fov_y_deg", "exposure", "sun_dir_x", "sun_dir_y", "sun_dir_z", "sun_intensity",
    "sun_color_r", "sun_color_g", "sun_color_b", "ambient_r", "ambient_g", "ambient_b",
    "sky_r", "sky_g", "sky_b", "width", "height", "spp",
]


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def expected_parameters(width, height, spp):
    sun = np.array([f32(v) for v in scene.SUN_DIRECTION], dtype=np.float32)
    unit = sun * (np.float32(1.0) / np.sqrt(np.sum(sun * sun, dtype=np.float32), dtype=np.float32))
    values = [*scene.CAM_ORIGIN, *scene.CAM_LOOK_AT, scene.FOV_Y_DEG, 1.0, *unit, scene.SUN_INTENSITY,
              *scene.SUN_COLOR, *scene.AMBIENT, *scene.SKY]
    return dict(zip(PARAMETER_NAMES, [f32(float(v)) for v in values] + [float(width), float(height), float(spp)]))


def reference_tone_map(hdr):
    """The reference resolve in float64: Reinhard, the sRGB curve, bytes."""
    x = np.maximum(hdr[..., :3].astype(np.float32), 0.0).astype(np.float32)
    y = (x / (x + np.float32(1.0))).astype(np.float32)
    s = np.where(y <= np.float32(0.0031308), np.float32(12.92) * y,
                 np.float32(1.055) * np.power(y, np.float32(1.0 / 2.4)) - np.float32(0.055)).astype(np.float32)
    s = np.clip(s, 0.0, 1.0)
    rgb = np.floor(np.clip(s * np.float32(255.0) + np.float32(0.5), 0.0, 255.0)).astype(np.uint8)
    return np.concatenate([rgb, np.full(hdr.shape[:2] + (1,), 255, np.uint8)], axis=-1)


def keep(name, image):
    """Saves an image under the test output folder, 8 times enlarged, to look at."""
    folder = Path(os.environ.get("QUARVEX_TEST_IMAGES", "/tmp")) / "adjudication_pair"
    folder.mkdir(parents=True, exist_ok=True)
    Image.fromarray(np.kron(image, np.ones((8, 8, 1), np.uint8))).save(folder / f"{name}.png")


class FsPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return str(self.path)


def _wavefront_device_or_skip():
    try:
        return pair_hook(1, 1, 1)
    except RuntimeError as error:
        if "storage buffers per compute stage" in str(error):
            pytest.skip(str(error))
        raise


@pytest.fixture(scope="module")
def pair():
    _wavefront_device_or_skip()
    pt, raster, meta = pair_hook(WIDTH, HEIGHT, SPP)
    keep("pt", pt)
    keep("raster", raster)
    return pt, raster, meta, hdr_hook()


def test_the_pair_is_two_rgba8_images_with_one_scene_record(pair):
    pt, raster, meta, _ = pair
    for image in (pt, raster):
        assert image.dtype == np.uint8 and image.shape == (HEIGHT, WIDTH, 4)
        assert np.all(image[..., 3] == 255)
    assert list(meta) == ["pt", "raster", "cache"]
    assert list(meta["pt"]) == PARAMETER_NAMES
    assert meta["pt"] == meta["raster"] == expected_parameters(WIDTH, HEIGHT, SPP)
    assert meta["pt"]["sun_dir_x"] == -0.46600231528282166 and meta["pt"]["spp"] == SPP
    assert meta["cache"] == {"hits": [], "misses": [], "bytes_read": 0, "bytes_written": 0, "wall_ms_saved": 0.0}


def test_both_images_are_the_reference_tone_map_of_their_hdr_values(pair):
    pt, raster, _, (pt_hdr, raster_hdr, _) = pair
    assert np.array_equal(reference_tone_map(np.ones((1, 1, 4), np.float32))[0, 0], [188, 188, 188, 255])
    assert np.array_equal(pt, reference_tone_map(pt_hdr))
    assert np.array_equal(raster, reference_tone_map(raster_hdr))


def test_the_raster_image_is_the_tent_filter_of_its_supersamples(pair):
    _, _, _, (_, raster_hdr, supersampled) = pair
    assert supersampled.shape == (HEIGHT * SS, WIDTH * SS, 4)
    w = np.array([0.25, 0.75, 0.75, 0.25])
    blocks = supersampled.astype(np.float64)[..., :3].reshape(HEIGHT, SS, WIDTH, SS, 3)
    expected = np.einsum("yaxbc,a,b->yxc", blocks, w, w) / 4.0
    np.testing.assert_allclose(raster_hdr[..., :3], expected, rtol=0, atol=1e-6)
    assert np.all(raster_hdr[..., 3] == 1.0)


def test_sky_pixels_of_the_raster_image_are_the_sky_colour(pair):
    _, raster, _, (_, raster_hdr, supersampled) = pair
    masks, _, _, _ = scene.object_masks(WIDTH, HEIGHT)
    sky = masks == scene.SKY_ID
    assert sky[:4].all()  # the rows above the horizon
    # Every supersample of the top rows shows the clear colour, so their pixel does too.
    assert np.all(supersampled[: 4 * SS, :, :3] == np.float32(scene.SKY).astype(np.float32))
    np.testing.assert_allclose(raster_hdr[:4, :, :3], np.broadcast_to(scene.SKY, (4, WIDTH, 3)), rtol=0, atol=1e-6)
    sky_bytes = reference_tone_map(np.float32([[[*scene.SKY, 1.0]]]))[0, 0]
    assert np.all(raster[:4] == sky_bytes)


@pytest.mark.parametrize("width, height, spp", [(0, HEIGHT, SPP), (WIDTH, 0, SPP), (WIDTH, HEIGHT, 0)])
def test_a_zero_size_or_sample_count_is_refused_before_anything_is_rendered(tmp_path, width, height, spp):
    store = tmp_path / "store"
    with pytest.raises(ValueError) as refused:
        pair_hook(width, height, spp, cache=store)
    assert str(refused.value) == "render_adjudication_pair requires width > 0, height > 0, spp > 0"
    assert not store.exists()


def test_a_repeat_with_the_same_store_restores_the_forward_pass_whatever_the_sample_count(tmp_path, pair):
    store = tmp_path / "store"
    first_pt, first, meta = pair_hook(8, 6, 2, certificate=False, cache=str(store))
    assert meta["cache"]["misses"] == ["offscreen.forward", "offscreen.readback"] and meta["cache"]["hits"] == []
    assert meta["cache"]["bytes_written"] == 16 * (4 * 8) * (4 * 6) and meta["cache"]["bytes_read"] == 0
    # The same path given as an os.PathLike, and another sample count: the
    # raster key hashes the scene with one sample.
    for spp in (2, 3):
        _, again, meta = pair_hook(8, 6, spp, certificate=False, cache=FsPath(store))
        assert meta["cache"]["hits"] == ["offscreen.forward"]
        assert meta["cache"]["misses"] == ["offscreen.readback"]
        assert meta["cache"]["bytes_read"] == 16 * (4 * 8) * (4 * 6) and meta["cache"]["bytes_written"] == 0
        assert meta["raster"]["spp"] == spp
        assert np.array_equal(again, first)


def test_a_certified_pair_is_computed_and_leaves_the_store_alone(tmp_path, pair):
    from quarvex.diagnostics import render_certificate

    store = tmp_path / "store"
    _, _, meta = pair_hook(8, 6, 3, certificate=True, cache=store)
    assert meta["cache"] == {"hits": [], "misses": [], "bytes_read": 0, "bytes_written": 0, "wall_ms_saved": 0.0}
    assert not store.exists()
    passes = render_certificate().report["passes"]
    assert [p["label"] for p in passes] == ["adjudication.path_trace", "adjudication.raster"]
    timed = any(p["gpu_ms"] > 0.0 for p in passes)
    # Measured passes carry the timed scopes' draws (the raster side's four
    # meshes); without timestamps the two fixed records stand at 0 ms.
    assert [p["draw_calls"] for p in passes] == ([3, 4] if timed else [3, 5])
    assert timed or all(p["gpu_ms"] == 0.0 for p in passes)


@pytest.fixture
def faults():
    """Arms the pair's test-build faults; every one is disarmed afterwards."""
    yield _quarvex._adjudication_faults_for_test
    _quarvex._adjudication_faults_for_test()


@pytest.mark.parametrize("armed, message", [
    ({"single_iteration": True},
     "adjudication PT frame 0 executed 1 wavefront iteration(s); a multi-bounce path-traced reference requires >= 2"),
    ({"flat_sphere": 1}, "adjudication spheres require positive radii"),
    ({"nan_sun_intensity": True}, "adjudication scene values must be finite"),
])
def test_a_failing_side_raises_its_render_error(tmp_path, pair, faults, armed, message):
    store = tmp_path / "store"
    faults(**armed)
    with pytest.raises(RuntimeError) as failed:
        pair_hook(4, 3, 2, cache=store)
    assert str(failed.value) == "[Render] Render error: " + message
    if "single_iteration" in armed:
        assert not store.exists()  # the raster side would have opened it


def test_a_rougher_sphere_changes_the_raster_key(tmp_path, pair, faults):
    store = tmp_path / "store"
    _, first, _ = pair_hook(8, 6, 1, cache=store)
    faults(rougher_sphere=2)
    _, rougher, meta = pair_hook(8, 6, 1, cache=store)
    assert meta["cache"]["hits"] == [] and "offscreen.forward" in meta["cache"]["misses"]
    faults()
    _, again, meta = pair_hook(8, 6, 1, cache=store)
    assert meta["cache"]["hits"] == ["offscreen.forward"]
    assert np.array_equal(again, first)


REGIONS = {"ground": scene.GROUND_ID, "sphere 0": 0, "sphere 1": 1, "sphere 2": 2, "sky": scene.SKY_ID}


def regional_differences(pt, raster, width, height):
    """Mean absolute RGBA8 difference per region, boundary pixels left out."""
    masks, _, _, _ = scene.object_masks(width, height)
    difference = np.abs(pt.astype(np.int32) - raster.astype(np.int32))
    return {name: float(difference[masks == ident].mean()) for name, ident in REGIONS.items()}


def test_the_two_renderers_agree_over_every_region_of_the_scene(pair):
    pt, raster, _ = pair_hook(64, 48, 256)
    keep("pt_64x48_spp256", pt)
    keep("raster_64x48_spp256", raster)
    differences = regional_differences(pt, raster, 64, 48)
    # A loose guard set from the first measurement: ground 1.0, spheres 1.3,
    # 1.5 and 3.1, sky 0 (in 1 / 255).
    assert all(value < 24.0 for value in differences.values()), differences
