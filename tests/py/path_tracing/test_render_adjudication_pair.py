"""render_adjudication_pair, the public entry of the adjudication pair: its
arguments, its certificate and cache keywords and its result. The images
themselves are checked through the test hook that shares its flow
(test_adjudication_pair.py); these calls stay at 8 x 6 pixels."""

import hashlib
import json
import logging
import os
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import _quarvex

WIDTH, HEIGHT = 8, 6
ZERO_REPORT = {"hits": [], "misses": [], "bytes_read": 0, "bytes_written": 0, "wall_ms_saved": 0.0}
PARAMETER_NAMES = [
    "cam_origin_x", "cam_origin_y", "cam_origin_z", "cam_look_at_x", "cam_look_at_y", "cam_look_at_z",
    "fov_y_deg", "exposure", "sun_dir_x", "sun_dir_y", "sun_dir_z", "sun_intensity",
    "sun_color_r", "sun_color_g", "sun_color_b", "ambient_r", "ambient_g", "ambient_b",
    "sky_r", "sky_g", "sky_b", "width", "height", "spp",
]

render = _quarvex.render_adjudication_pair

# The three adjudication modules drive the same wavefront path tracer: in
# one worker (`--dist loadgroup`) its pipelines are compiled once, and each
# module's shared render is made once instead of once a worker.
pytestmark = pytest.mark.xdist_group("adjudication_wavefront")


def keep(name, image):
    folder = Path(os.environ.get("QUARVEX_TEST_IMAGES", "/tmp")) / "render_adjudication_pair"
    folder.mkdir(parents=True, exist_ok=True)
    Image.fromarray(np.kron(image, np.ones((16, 16, 1), np.uint8))).save(folder / f"{name}.png")


@pytest.fixture(scope="module")
def one_sample_pair():
    try:
        result = render(WIDTH, HEIGHT, 1)
    except RuntimeError as error:
        if "storage buffers per compute stage" in str(error):
            pytest.skip(str(error))
        raise
    keep("pt", result[0])
    keep("raster", result[1])
    return result


def test_the_documentation_is_the_signature_and_its_description():
    # Python keeps the leading "name(...)\n--\n\n" as the text signature.
    assert render.__text_signature__ == "(width, height, spp, certificate=None, cache=None)"
    assert render.__doc__.split("\n") == [
        "Render the adjudication pair: high-spp path-traced ground truth and the",
        "raster render of the same ReferenceSceneDesc.",
        "",
        "Returns `(pt_rgba, raster_rgba, meta)` where both arrays are",
        '`(height, width, 4) uint8` and `meta` is `{"pt": {...}, "raster": {...}}`',
        "with identical camera/light fields for both paths (single scene source).",
    ]


@pytest.mark.parametrize("width, height, spp", [(0, HEIGHT, 1), (WIDTH, 0, 1), (WIDTH, HEIGHT, 0)])
def test_a_zero_size_or_sample_count_is_refused_before_anything_is_rendered(tmp_path, width, height, spp):
    store = tmp_path / "store"
    with pytest.raises(ValueError) as refused:
        render(width, height, spp, cache=store)
    assert str(refused.value) == "render_adjudication_pair requires width > 0, height > 0, spp > 0"
    assert not store.exists()


@pytest.mark.parametrize("certificate, type_name", [(0, "int"), (1.5, "float"), ([], "list")])
def test_a_certificate_of_another_type_is_refused_before_any_work(tmp_path, certificate, type_name):
    store = tmp_path / "store"
    with pytest.raises(TypeError) as refused:
        render(WIDTH, HEIGHT, 1, certificate=certificate, cache=store)
    assert str(refused.value) == f"certificate must be None, a bool, a str or an os.PathLike, not {type_name}"
    assert not store.exists()


@pytest.mark.parametrize("name, value, error, message", [
    ("width", -1, OverflowError, "number too small to fit in target type"),
    ("spp", 2**32, OverflowError, "number too large to fit in target type"),
    ("height", 2.0, TypeError, "argument 'height': "),
])
def test_sizes_are_unsigned_32_bit_integers(name, value, error, message):
    arguments = {"width": WIDTH, "height": HEIGHT, "spp": 1, name: value}
    with pytest.raises(error) as refused:
        render(**arguments)
    assert str(refused.value).startswith(message)


def test_one_sample_gives_two_opaque_images_and_one_scene_record(one_sample_pair):
    pt, raster, meta = one_sample_pair
    for image in (pt, raster):
        assert image.dtype == np.uint8 and image.shape == (HEIGHT, WIDTH, 4) and image.flags.c_contiguous
    assert np.all(pt[..., 3] == 255) and np.all(raster[..., 3] == 255)
    # A frame that skipped its spatial pass would have failed the call.
    assert list(meta) == ["pt", "raster", "cache"]
    assert list(meta["pt"]) == list(meta["raster"]) == PARAMETER_NAMES
    assert meta["pt"] == meta["raster"]
    assert meta["pt"]["cam_origin_y"] == 2.200000047683716
    assert [(meta["pt"][k], type(meta["pt"][k])) for k in ("width", "height", "spp")] == [
        (8.0, float), (6.0, float), (1.0, float)]
    assert meta["cache"] == ZERO_REPORT


def test_the_public_pair_is_the_test_hooks_pair(one_sample_pair):
    hook = getattr(_quarvex, "_adjudication_pair_for_test", None)
    if hook is None:
        pytest.skip("needs a test build")
    pt, raster, meta = hook(WIDTH, HEIGHT, 1)
    assert np.array_equal(pt, one_sample_pair[0]) and np.array_equal(raster, one_sample_pair[1])
    assert meta == one_sample_pair[2]


@pytest.mark.parametrize("certificate", [True, "file"])
def test_a_wanted_certificate_leaves_the_cache_alone(tmp_path, one_sample_pair, certificate):
    from quarvex.diagnostics import render_certificate

    store = tmp_path / "store"
    target = tmp_path / "pair.json"
    _, _, meta = render(WIDTH, HEIGHT, 2, certificate=True if certificate is True else str(target), cache=store)
    assert meta["cache"] == ZERO_REPORT
    assert not store.exists()
    assert (certificate is True) != target.exists()
    passes = render_certificate().report["passes"]
    assert [p["label"] for p in passes] == ["adjudication.path_trace", "adjudication.raster"]
    timed = any(p["gpu_ms"] > 0.0 for p in passes)
    # Without timestamps the two fixed records stand at 0 ms.
    assert [p["draw_calls"] for p in passes] == ([2, 4] if timed else [2, 5])


@pytest.mark.parametrize("as_path", [str, Path])
def test_without_a_certificate_a_cache_folder_is_used(tmp_path, one_sample_pair, as_path):
    store = as_path(tmp_path / "store")
    _, first, meta = render(WIDTH, HEIGHT, 1, certificate=False, cache=store)
    assert meta["cache"]["misses"] == ["offscreen.forward", "offscreen.readback"] and meta["cache"]["hits"] == []
    _, again, meta = render(WIDTH, HEIGHT, 1, certificate=False, cache=store)
    assert meta["cache"]["hits"] == ["offscreen.forward"] and meta["cache"]["bytes_written"] == 0
    assert np.array_equal(again, first) and np.array_equal(first, one_sample_pair[1])


def test_a_cache_that_is_not_a_path_is_refused(one_sample_pair):
    with pytest.raises(TypeError):
        render(WIDTH, HEIGHT, 1, cache=3)


@pytest.mark.parametrize("width, height", [(1, 1), (1, 2), (2, 1)])
def test_images_of_one_or_two_pixels_keep_every_bounce_of_their_paths(one_sample_pair, width, height):
    # The whole view in one or two pixels: every path of a frame bounces in
    # the same few pixels, many times more rays than the image has pixels.
    pt, raster, meta = render(width, height, 64)
    keep(f"pt_{width}x{height}", pt)
    keep(f"raster_{width}x{height}", raster)
    assert pt.shape == raster.shape == (height, width, 4)
    assert meta["pt"]["spp"] == 64.0
    # Ground, spheres and sky mixed alike by both renderers, within the
    # regional guard of the larger pair.
    assert np.abs(pt[..., :3].astype(int) - raster[..., :3]).mean() < 24


@pytest.mark.parametrize("spp", [16385, 2**31, 2**32 - 1])
def test_a_sample_count_past_the_cap_is_refused_naming_the_cap(spp):
    with pytest.raises(ValueError) as refused:
        render(2, 2, spp)
    assert str(refused.value) == f"render_adjudication_pair takes at most 16384 samples per pixel (spp), got {spp}"


def forward_entries(root):
    """The folders of the cache entries that hold the forward pass."""
    return [meta.parent for meta in root.glob("*/*/meta.json")
            if meta.parent.parent.name != "quarantine"
            and json.loads(meta.read_text())["pass_label"] == "offscreen.forward"]


def test_a_stored_image_of_another_size_is_set_aside_and_drawn_again(tmp_path, one_sample_pair, caplog):
    # Another writer's entry under the same key, one pixel short, with
    # metadata that vouches for it: every check of the store holds, but the
    # target cannot take it.
    root = tmp_path / "store"
    render(WIDTH, HEIGHT, 1, certificate=False, cache=root)
    [entry] = forward_entries(root)
    stored = (entry / "blob").read_bytes()
    short = stored[:-16]
    (entry / "blob").write_bytes(short)
    meta = json.loads((entry / "meta.json").read_text())
    meta["byte_length"] = len(short)
    meta["self_hash"] = hashlib.sha256(short).hexdigest()
    (entry / "meta.json").write_text(json.dumps(meta, separators=(",", ":")))

    caplog.set_level(logging.WARNING)
    _, raster, report = render(WIDTH, HEIGHT, 1, certificate=False, cache=root)
    assert np.array_equal(raster, one_sample_pair[1])
    assert report["cache"]["misses"] == ["offscreen.forward", "offscreen.readback"]
    assert report["cache"]["hits"] == [] and report["cache"]["bytes_read"] == 0
    warnings = [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING]
    assert warnings == [f"Ignoring damaged render cache entry '{entry}' (its output cannot be restored: "
                        f"offscreen forward cached byte length mismatch: got {len(short)}, expected {len(stored)}): "
                        "set aside, to be computed again"]
    # Set aside whole, and written anew with the image the pass drew.
    assert len(list((root / "quarantine").iterdir())) == 1
    assert forward_entries(root) == [entry] and (entry / "blob").read_bytes() == stored

    caplog.clear()
    _, again, report = render(WIDTH, HEIGHT, 1, certificate=False, cache=root)
    assert report["cache"]["hits"] == ["offscreen.forward"] and report["cache"]["bytes_written"] == 0
    assert np.array_equal(again, one_sample_pair[1])
    assert not [r for r in caplog.records if r.levelno >= logging.WARNING]
