"""The environment's shading maps kept in the per-user cache folder: a
second environment made from the same file restores them from disk and lights
the terrain exactly as the computed ones did; a cache folder that cannot be
used still renders; a chosen folder wins and None switches caching off. A
first frame makes its maps beside its geometry: it draws as a frame whose
maps were ready, and maps that cannot be made fail that frame alone."""
import hashlib
import json
import logging
import os
import struct

import numpy as np
import pytest

import quarvex as qv

from terrain_view import as_heightmap, clipmap_camera_mode, neutral_environment, oblique_view

SIZE = (48, 32)
CACHE_LOGGER = "quarvex.core.ibl.cache"
# SHA-256 of the neutral sky's three maps at the low tier (the irradiance
# cube, the specular chain, the BRDF table) as the cache file holds them:
# the bytes the kernels and the host integration make, which any change to
# how they share the work must keep. (The specular chain's smooth level is
# its one mirror sample: the 1024 samples it once averaged lay within
# 3.5e-4 rad of the mirror direction, and their mean differed from that
# sample by at most two half-float steps, in one half value of seven.)
NEUTRAL_SKY_LOW_TIER_MAP_DIGESTS = (
    "afd6ad7196da0d7a1ad5bb6a4bca17f8d19ccc33a6b6d9d582e03e46eb63da27",
    "9062622b3a863714f330dfb55964c69293ab9ee0a832fe23bd2422fad958cd95",
    "74f44734e7fe8bb001650700bb3c5beb30a80a7ba3066e851794acfc261e58bc",
)


@pytest.fixture
def user_cache(tmp_path, monkeypatch):
    """The per-user cache folder, private to the test; returns where the IBL maps go."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "user-cache"))
    return tmp_path / "user-cache" / "quarvex" / "ibl"


@pytest.fixture(scope="module")
def hdr_folder(tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("env"))
    neutral_environment(folder)  # writes neutral_sky.hdr
    return folder


def environment(hdr_folder):
    """A new IBL object from the same file: nothing built on the GPU yet."""
    return qv.IBL.from_hdr(os.path.join(hdr_folder, "neutral_sky.hdr"), quality="low")


def render(renderer, env, name, clipmap=False, shadows=False):
    y, x = np.mgrid[0:32, 0:32] / 31.0 - 0.5
    heights = as_heightmap(0.35 - 0.8 * (x * x + y * y))  # a dome
    settings = oblique_view(SIZE, 1.0, 0.35, shadows=shadows, sky=False)
    if clipmap:
        settings.camera_mode = clipmap_camera_mode(SIZE[0])
    params = qv.TerrainRenderParams(settings)
    frame = renderer.render_terrain_pbr_pom(qv.MaterialSet.custom((0.7, 0.7, 0.7), 0.0, 0.6), env, params, heights)
    if os.environ.get("QV_TERRAIN_TEST_PNG_DIR"):
        frame.save(os.path.join(os.environ["QV_TERRAIN_TEST_PNG_DIR"], f"ibl_cache_{name}.png"))
    return frame.to_numpy()


def cache_lines(caplog):
    return [r.getMessage() for r in caplog.records if r.name == CACHE_LOGGER]


def assert_shows_the_dome(image):
    # The dome fills the middle of the frame and is lit; the corner keeps the
    # dark clear colour.
    centre = image[SIZE[1] // 2, SIZE[0] // 2, :3].astype(int)
    corner = image[0, 0, :3].astype(int)
    assert centre.sum() > corner.sum() + 60, (centre, corner)


def test_a_second_environment_restores_the_maps_from_disk_and_looks_the_same(renderer, hdr_folder, user_cache,
                                                                             caplog):
    caplog.set_level(logging.INFO, logger=CACHE_LOGGER)
    computed = render(renderer, environment(hdr_folder), "computed")
    files = os.listdir(user_cache)
    assert len(files) == 1 and files[0].endswith(".iblcache")
    assert any(line.startswith("Wrote IBL cache '") for line in cache_lines(caplog))
    caplog.clear()

    restored = render(renderer, environment(hdr_folder), "restored")
    assert cache_lines(caplog) == [
        line for line in cache_lines(caplog) if line.startswith(f"IBL cache hit: '{user_cache / files[0]}'")]
    assert len(cache_lines(caplog)) == 1
    assert_shows_the_dome(restored)
    assert np.array_equal(restored, computed)


def cache_file_maps(path):
    """The maps' bytes in a cache file: after the magic, the version and the
    record (its length first), each map with its 64-bit length first."""
    data = path.read_bytes()
    (record_length,) = struct.unpack_from("<I", data, 12)
    at = 16 + record_length
    maps = []
    while at < len(data):
        (length,) = struct.unpack_from("<Q", data, at)
        maps.append(data[at + 8:at + 8 + length])
        at += 8 + length
    return maps


def test_the_neutral_skys_maps_are_the_bytes_the_kernels_have_always_made(renderer, hdr_folder, user_cache):
    # The digests were taken on Mesa's software rasteriser; another device may
    # round the kernels' sines and square roots differently within what WGSL
    # allows, and its bytes then differ without any fault in how work is shared.
    adapter = qv.Session().adapter_name
    if "llvmpipe" not in adapter:
        pytest.skip(f"the pinned digests are the software rasteriser's, not {adapter}'s")
    render(renderer, environment(hdr_folder), "digests")
    (path,) = user_cache.iterdir()
    digests = tuple(hashlib.sha256(blob).hexdigest() for blob in cache_file_maps(path))
    assert digests == NEUTRAL_SKY_LOW_TIER_MAP_DIGESTS


def test_an_unusable_cache_folder_still_renders(renderer, hdr_folder, user_cache, caplog):
    # A plain file where the cache folder should be: nothing can be kept.
    user_cache.parent.mkdir(parents=True)
    user_cache.write_text("not a folder")
    caplog.set_level(logging.WARNING)
    image = render(renderer, environment(hdr_folder), "unusable_folder")
    assert_shows_the_dome(image)
    warnings = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert any(w.startswith("IBL cache folder unusable, computing the maps without it: ") for w in warnings)
    assert user_cache.read_text() == "not a folder"


def test_a_chosen_folder_wins_and_none_switches_caching_off(renderer, hdr_folder, user_cache, tmp_path):
    chosen = environment(hdr_folder)
    chosen.set_cache_dir(str(tmp_path / "chosen"))
    render(renderer, chosen, "chosen_folder")
    assert len(os.listdir(tmp_path / "chosen")) == 1
    assert not user_cache.exists()

    off = environment(hdr_folder)
    off.set_cache_dir(None)
    assert off.cache_dir() is None
    render(renderer, off, "cache_off")
    assert not user_cache.exists()


def blob_spans(data):
    """(start, end) of the irradiance, specular and BRDF texels in a cache file."""
    at = 16 + int.from_bytes(data[12:16], "little")
    spans = []
    for _ in range(3):
        n = int.from_bytes(data[at:at + 8], "little")
        spans.append((at + 8, at + 8 + n))
        at += 8 + n
    return spans


def flip_byte(blob):
    def damage(data):
        start, end = blob_spans(data)[blob]
        data[start + (end - start) // 3] ^= 0x40
    return damage


def nan_irradiance(data):
    start, end = blob_spans(data)[0]
    data[start:end] = b"\xff\x7f" * ((end - start) // 2)  # NaN halves


def bad_magic(data):
    data[:8] = b"NOTCACHE"


@pytest.fixture(scope="module")
def computed_maps(renderer, hdr_folder, tmp_path_factory):
    """The picture of maps computed into an empty cache folder and the file
    they were written to, made once for the damaged-file cases: (picture,
    the file's name, its bytes)."""
    folder = tmp_path_factory.mktemp("clean-user-cache")
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("XDG_CACHE_HOME", str(folder))
        computed = render(renderer, environment(hdr_folder), "before_damage")
    (path,) = (folder / "quarvex" / "ibl").iterdir()
    return computed, path.name, path.read_bytes()


@pytest.mark.parametrize("damage", [flip_byte(0), flip_byte(1), flip_byte(2), nan_irradiance, bad_magic],
                         ids=["irradiance_byte", "specular_byte", "brdf_byte", "nan_irradiance", "bad_magic"])
def test_a_damaged_cache_file_is_rebuilt_and_never_changes_the_picture(renderer, hdr_folder, user_cache, caplog,
                                                                       computed_maps, damage):
    # The computed maps' file, damaged, in the test's own cache folder.
    computed, name, good = computed_maps
    user_cache.mkdir(parents=True)
    path = user_cache / name
    damaged = bytearray(good)
    damage(damaged)
    path.write_bytes(bytes(damaged))

    caplog.set_level(logging.INFO, logger=CACHE_LOGGER)
    rebuilt = render(renderer, environment(hdr_folder), "damaged")
    assert_shows_the_dome(rebuilt)
    assert np.array_equal(rebuilt, computed)
    lines = cache_lines(caplog)
    warnings = [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING]
    assert len(warnings) == 1 and warnings[0].startswith("Ignoring unreadable IBL cache: "), warnings
    assert not any(line.startswith("IBL cache hit") for line in lines)
    assert any(line.startswith(f"Wrote IBL cache '{path}'") for line in lines)
    # Replaced whole by the same maps: the texels are the good file's again.
    rewritten = path.read_bytes()
    assert [rewritten[a:b] for a, b in blob_spans(rewritten)] == [good[a:b] for a, b in blob_spans(good)]
    assert os.listdir(user_cache) == [path.name]

    caplog.clear()
    restored = render(renderer, environment(hdr_folder), "after_rebuild")
    assert [line for line in cache_lines(caplog) if line.startswith("IBL cache hit: ")]
    assert np.array_equal(restored, computed)


# The mesh grid's frame, and the clipmap's in sun shadows (whose caster is
# warmed up while the maps are still being made).
FRAME_KINDS = pytest.mark.parametrize("clipmap, shadows", [(False, False), (True, True)],
                                      ids=["mesh_grid", "clipmap_shadowed"])


@FRAME_KINDS
def test_a_first_frame_whose_maps_are_made_beside_it_draws_as_one_whose_maps_were_ready(renderer, hdr_folder,
                                                                                      user_cache, clipmap, shadows):
    env = environment(hdr_folder)
    env.set_cache_dir(None)  # nothing kept on disk: the first frame computes the maps
    name = "clipmap" if clipmap else "mesh"
    beside = render(renderer, env, f"maps_beside_{name}", clipmap, shadows)
    ready = render(renderer, env, f"maps_ready_{name}", clipmap, shadows)  # the same object keeps its maps
    assert_shows_the_dome(beside)
    assert np.array_equal(beside, ready)
    assert not user_cache.exists()


@FRAME_KINDS
def test_maps_that_cannot_be_made_fail_their_frame_alone(renderer, hdr_folder, user_cache, tmp_path, clipmap,
                                                         shadows):
    (tmp_path / "a_file").write_text("")
    broken = environment(hdr_folder)
    broken.set_cache_dir(str(tmp_path / "a_file" / "ibl"))  # a folder that cannot be made
    with pytest.raises(RuntimeError, match="^Rendering failed: Failed to configure IBL cache: "):
        render(renderer, broken, "broken_maps", clipmap, shadows)
    assert_shows_the_dome(render(renderer, environment(hdr_folder), "after_broken_maps", clipmap, shadows))


def cache_metadata(folder):
    """The metadata of the one cache file in `folder`."""
    (path,) = folder.iterdir()
    data = path.read_bytes()
    return json.loads(data[16:16 + int.from_bytes(data[12:16], "little")])


def test_the_largest_tier_shades_a_rough_surface_as_well_as_the_one_below(renderer, hdr_folder, tmp_path):
    # The ultra tier's maps do not fit the cap as its table asks: it gives
    # up its sharpest specular level (and so reaches the high tier's maps),
    # never the rough levels, so a rough material looks as under "high".
    pictures, metadata = {}, {}
    for quality in ("high", "ultra"):
        env = qv.IBL.from_hdr(os.path.join(hdr_folder, "neutral_sky.hdr"), quality=quality)
        env.set_cache_dir(str(tmp_path / quality))
        pictures[quality] = render(renderer, env, f"rough_{quality}")
        metadata[quality] = cache_metadata(tmp_path / quality)
    high, ultra = metadata["high"], metadata["ultra"]
    assert (high["quality"], ultra["quality"]) == ("High", "Ultra")
    assert (ultra["specular_size"], ultra["specular_mips"]) == (512, 7), ultra
    # Every level of the chain at least as large, ending at 8 x 8 as the
    # high tier's does.
    assert ultra["specular_mips"] >= high["specular_mips"] and ultra["specular_size"] >= high["specular_size"]
    assert ultra["specular_size"] >> (ultra["specular_mips"] - 1) == high["specular_size"] >> (high["specular_mips"] - 1)
    assert ultra["base_resolution"] >= high["base_resolution"]
    assert_shows_the_dome(pictures["ultra"])
    assert np.array_equal(pictures["ultra"], pictures["high"])
