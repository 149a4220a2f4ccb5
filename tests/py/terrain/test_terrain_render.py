"""TerrainRenderer.render_terrain_pbr_pom: the one-shot render of a small
height field, its refusals, the pass cache and the cache report."""
import hashlib
import json
import logging
import os
import pathlib
import re
import stat
from types import SimpleNamespace as NS

import numpy as np
import pytest

import quarvex as qv

from terrain_view import neutral_environment, oblique_view

SIZE = (48, 32)


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


def ridge(n=64):
    """A ridge whose crest runs down the middle column; its flanks face +x and -x."""
    x = np.linspace(-1.0, 1.0, n, dtype=np.float32)
    return np.tile(np.maximum(0.0, 0.4 - np.abs(x) * 0.6).astype(np.float32), (n, 1))


def settings(**changes):
    s = oblique_view(SIZE, 1.0, 0.4, shadows=False, sky=False)
    s.cam_radius = 2.2
    s.cam_theta_deg = 25.0
    s.cam_phi_deg = 270.0
    for name, value in changes.items():
        setattr(s, name, value)
    return s


def render(renderer, inputs, heights, s, **kwargs):
    materials, environment = inputs
    return renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), heights, **kwargs)


def test_the_slope_facing_the_sun_is_the_brighter_one(renderer, inputs):
    means = {}
    for azimuth in (0.0, 180.0):
        s = settings()
        s.light.azimuth_deg = azimuth
        image = render(renderer, inputs, ridge(), s).to_numpy().astype(np.float32)
        assert image.shape == (SIZE[1], SIZE[0], 4)
        middle = image[SIZE[1] // 4: 3 * SIZE[1] // 4]
        means[azimuth] = (middle[:, : SIZE[0] // 2, :3].mean(), middle[:, SIZE[0] // 2:, :3].mean())
    # Turning the sun to the other side swaps which half of the ridge is lit.
    left_lit_first = means[0.0][0] > means[0.0][1]
    assert left_lit_first != (means[180.0][0] > means[180.0][1])
    for left, right in means.values():
        assert abs(left - right) > 10.0


def test_pixels_without_terrain_keep_the_clear_colour(renderer, inputs):
    s = settings(cam_radius=6.0, clip=(0.05, 20.0))
    image = render(renderer, inputs, ridge(), s).to_numpy()
    corner = image[0, 0, :3].astype(int)
    assert (image[0, :, :3] == corner).all() and (image[:, 0, :3] == corner).all()
    assert corner[2] > corner[0] and corner.max() < 80  # the dark blue-grey clear colour
    centre = image[SIZE[1] // 2, SIZE[0] // 2, :3].astype(int)
    assert np.abs(centre - corner).sum() > 30


def test_report_of_an_uncached_render(renderer, inputs):
    render(renderer, inputs, ridge(), settings())
    report = renderer.last_dizuvizuz_cache_report
    assert report["hits"] == [] and report["misses"] == []
    assert report["bytes_read"] == 0 and report["bytes_written"] == 0 and report["wall_ms_saved"] == 0.0
    assert report["graph_command_submissions"] > 0


def test_a_target_is_refused_and_the_report_emptied(renderer, inputs, tmp_path):
    render(renderer, inputs, ridge(), settings(), cache=str(tmp_path))
    assert renderer.last_dizuvizuz_cache_report["misses"]
    with pytest.raises(RuntimeError) as error:
        render(renderer, inputs, ridge(), settings(), target=object())
    assert str(error.value) == "Custom render targets not yet supported. Use target=None for offscreen rendering."
    assert renderer.last_dizuvizuz_cache_report["misses"] == []


def test_the_second_identical_render_comes_from_the_cache(renderer, inputs, tmp_path):
    root = tmp_path / "cache"
    first = render(renderer, inputs, ridge(), settings(), cache=root).to_numpy()
    report = renderer.last_dizuvizuz_cache_report
    passes = ["terrain.prepare", "terrain.shadow", "terrain.forward", "terrain.resolve"]
    assert report["misses"] == passes and report["hits"] == [] and report["bytes_written"] > 0
    submissions = report["graph_command_submissions"]
    second = render(renderer, inputs, ridge(), settings(), cache=root).to_numpy()
    report = renderer.last_dizuvizuz_cache_report
    assert report["hits"] == passes and report["misses"] == [] and report["hit_rate"] == 1.0
    # Only the shadow set-up (the light block the forward pass would bind) is
    # still submitted; nothing is drawn again.
    assert report["bytes_read"] > 0 and report["graph_command_submissions"] < submissions
    assert np.array_equal(first, second)
    # The folders the cache made are the owner's alone.
    assert stat.S_IMODE(os.stat(root).st_mode) == 0o700
    # Other heights are another render.
    render(renderer, inputs, ridge() * 0.5, settings(), cache=root)
    assert renderer.last_dizuvizuz_cache_report["hits"] == []


def stored_entry(root, pass_label):
    """The folder of the one entry the cache holds for the pass."""
    found = [os.path.dirname(meta) for meta in root.glob("*/*/meta.json")
             if meta.parent.parent.name != "quarantine" and json.loads(meta.read_text())["pass_label"] == pass_label]
    assert len(found) == 1, found
    return pathlib.Path(found[0])


def test_a_restored_frame_saves_the_file_its_first_render_saved(renderer, inputs, tmp_path):
    # The output's PNG is encoded while the frame is restored; the file must
    # be the one encoding the frame's pixels gives, also when the output's
    # entry turns out damaged and the pass runs again.
    root = tmp_path / "cache"
    render(renderer, inputs, ridge(), settings(), cache=root).save(str(tmp_path / "first.png"))
    first = (tmp_path / "first.png").read_bytes()
    render(renderer, inputs, ridge(), settings(), cache=root).save(str(tmp_path / "restored.png"))
    assert renderer.last_dizuvizuz_cache_report["hits"][-1] == "terrain.resolve"
    assert (tmp_path / "restored.png").read_bytes() == first

    blob = stored_entry(root, "terrain.resolve") / "blob"
    damaged = bytearray(blob.read_bytes())
    damaged[40] ^= 0x01  # a texel byte: only the recorded digest tells
    blob.write_bytes(bytes(damaged))
    render(renderer, inputs, ridge(), settings(), cache=root).save(str(tmp_path / "rerun.png"))
    report = renderer.last_dizuvizuz_cache_report
    assert report["misses"] == ["terrain.resolve"] and len(report["hits"]) == 3
    assert (tmp_path / "rerun.png").read_bytes() == first


PASSES = ["terrain.prepare", "terrain.shadow", "terrain.forward", "terrain.resolve"]


@pytest.mark.parametrize("damaged_pass", PASSES)
def test_a_flipped_byte_in_any_pass_blob_is_a_miss_that_never_changes_the_picture(renderer, inputs, tmp_path,
                                                                                  damaged_pass, caplog):
    root = tmp_path / "cache"
    first = render(renderer, inputs, ridge(), settings(), cache=root).to_numpy()
    blob = stored_entry(root, damaged_pass) / "blob"
    damaged = bytearray(blob.read_bytes())
    damaged[len(damaged) // 2] ^= 0x10
    blob.write_bytes(bytes(damaged))

    caplog.set_level(logging.WARNING)
    again = render(renderer, inputs, ridge(), settings(), cache=root).to_numpy()
    assert np.array_equal(again, first)
    report = renderer.last_dizuvizuz_cache_report
    assert report["misses"] == [damaged_pass] and report["hits"] == [p for p in PASSES if p != damaged_pass]
    warnings = [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING]
    assert len(warnings) == 1 and warnings[0].startswith("Ignoring damaged render cache entry '"), warnings
    # Stored anew: the next render takes every pass from the cache.
    restored = render(renderer, inputs, ridge(), settings(), cache=root).to_numpy()
    assert renderer.last_dizuvizuz_cache_report["hits"] == PASSES
    assert np.array_equal(restored, first)


def reseal(entry, blob):
    """Writes another blob into the entry with metadata that vouches for it,
    as another writer would: the store's checks all hold."""
    (entry / "blob").write_bytes(blob)
    meta = json.loads((entry / "meta.json").read_text())
    meta["byte_length"] = len(blob)
    meta["self_hash"] = hashlib.sha256(blob).hexdigest()
    (entry / "meta.json").write_text(json.dumps(meta, separators=(",", ":")))


def one_texel_short(blob):
    return blob[:-4]


def one_column_wider(blob):
    # The header's first extent (width, uniform bytes, shadow map size),
    # after the magic and the kind; the payload stays as it was.
    width = int.from_bytes(blob[12:16], "little")
    return blob[:12] + (width + 1).to_bytes(4, "little") + blob[16:]


@pytest.mark.parametrize("unfit_pass, unfit, reason", [
    *[pytest.param(p, one_column_wider, "native terrain blob descriptor mismatch: got ", id=f"{p}-wider")
      for p in PASSES],
    pytest.param("terrain.resolve", one_texel_short,
                 f"native terrain blob length mismatch: header={SIZE[0] * SIZE[1] * 4}, "
                 f"actual={SIZE[0] * SIZE[1] * 4 - 4}", id="terrain.resolve-short"),
])
def test_a_stored_output_the_frame_cannot_take_is_set_aside_and_drawn_again(renderer, inputs, tmp_path, caplog,
                                                                             unfit_pass, unfit, reason):
    root = tmp_path / "cache"
    render(renderer, inputs, ridge(), settings(), cache=root)
    entry = stored_entry(root, unfit_pass)
    stored = (entry / "blob").read_bytes()
    reseal(entry, unfit(stored))

    caplog.set_level(logging.WARNING)
    again = render(renderer, inputs, ridge(), settings(), cache=root).to_numpy()
    report = renderer.last_dizuvizuz_cache_report
    assert report["misses"] == [unfit_pass] and report["hits"] == [p for p in PASSES if p != unfit_pass]
    uncached = render(renderer, inputs, ridge(), settings()).to_numpy()
    assert np.array_equal(again, uncached)
    warnings = [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING]
    assert len(warnings) == 1, warnings
    assert warnings[0].startswith(f"Ignoring damaged render cache entry '{entry}' (its output cannot be restored: "
                                  f"{reason}"), warnings
    assert warnings[0].endswith("): set aside, to be computed again"), warnings
    # Set aside whole, and the entry written anew with what the pass made.
    assert len(list((root / "quarantine").iterdir())) == 1
    assert (stored_entry(root, unfit_pass) / "blob").read_bytes() == stored
    # The next render takes every pass from the cache.
    caplog.clear()
    restored = render(renderer, inputs, ridge(), settings(), cache=root).to_numpy()
    assert renderer.last_dizuvizuz_cache_report["hits"] == PASSES
    assert np.array_equal(restored, uncached)
    assert not [r for r in caplog.records if r.levelno >= logging.WARNING]


def test_cached_shadows_are_kept_apart_by_the_geometry_that_casts_them(renderer, inputs, tmp_path):
    # A clipmap frame casts its shadows from its own rings, so neither a
    # mesh frame's shadow pass nor another ring layout's answers for it.
    root = tmp_path / "cache"

    def shadow_pass_cached(mode):
        s = settings(camera_mode=mode)
        s.shadows.enabled = True
        render(renderer, inputs, ridge(), s, cache=root)
        report = renderer.last_dizuvizuz_cache_report
        assert "terrain.shadow" in report["hits"] + report["misses"], report
        return "terrain.shadow" in report["hits"]

    assert not shadow_pass_cached("mesh:zup")
    assert not shadow_pass_cached("clipmap:zup")
    assert shadow_pass_cached("clipmap:zup")
    assert not shadow_pass_cached("clipmap:3:32:32:zup")
    assert shadow_pass_cached("mesh:zup")


def test_restored_shadows_reach_a_forward_pass_that_runs(renderer, inputs, tmp_path):
    # A frame restored whole leaves its shadow depth unwritten until a pass
    # samples it. A frame that restores the shadow pass (its key does not
    # see the exposure) but draws the rest must shade with that depth, not
    # with what the maps held before (another sun's, drawn in between).
    root = tmp_path / "cache"
    # No symmetry that would give two suns the same depth: a tower off the crest.
    heights = ridge()
    heights[20:30, 44:54] = 0.35

    def lit(azimuth, exposure=1.0):
        s = settings(exposure=exposure)
        s.shadows.enabled = True
        s.light.azimuth_deg = azimuth
        s.light.elevation_deg = 12.0
        return s

    render(renderer, inputs, heights, lit(0.0), cache=root)
    render(renderer, inputs, heights, lit(0.0), cache=root)
    assert len(renderer.last_dizuvizuz_cache_report["hits"]) == 4
    other_sun = render(renderer, inputs, heights, lit(180.0, 1.6)).to_numpy()
    moved = render(renderer, inputs, heights, lit(0.0, 1.6), cache=root).to_numpy()
    report = renderer.last_dizuvizuz_cache_report
    assert report["hits"] == ["terrain.shadow"]
    assert report["misses"] == ["terrain.prepare", "terrain.forward", "terrain.resolve"]
    drawn = render(renderer, inputs, heights, lit(0.0, 1.6)).to_numpy()
    assert np.array_equal(moved, drawn)
    assert not np.array_equal(moved, other_sun)


def test_a_certified_render_leaves_the_cache_alone(renderer, inputs, tmp_path):
    root = tmp_path / "cache"
    render(renderer, inputs, ridge(), settings(), cache=root, certificate=True)
    report = renderer.last_dizuvizuz_cache_report
    assert report["hits"] == [] and report["misses"] == []
    assert not root.exists() or not any(root.rglob("*blob*"))


@pytest.mark.parametrize("technique", ["evsm", "VSM", "Msm"])
def test_moment_shadows_are_refused_with_a_cache(renderer, inputs, tmp_path, technique):
    s = settings()
    s.shadows.technique = technique
    with pytest.raises(RuntimeError) as error:
        render(renderer, inputs, ridge(), s, cache=tmp_path)
    assert str(error.value) == ("native terrain DIZUVIZUZ rejects moment-shadow techniques until their moment "
                                "texture is a declared graph output")


def _portable_profile_without_determinism(s, tmp_path, monkeypatch):
    if os.environ.get("QUARVEX_DETERMINISTIC", "").lower() in ("1", "on", "yes", "true"):
        pytest.skip("deterministic mode admits the portable profile")
    monkeypatch.setenv("QUARVEX_DIZUVIZUZ_COMPATIBILITY_PROFILE", "duraz-evididirevi-native-portable-v1")
    return r"duraz-evididirevi-native-portable-v1 requires QUARVEX_DETERMINISTIC=1"


def _unreadable_material_map(s, tmp_path, monkeypatch):
    path = str(tmp_path / "absent_normal.png")
    s.materials = NS(normal_path=path)
    return "failed to identity terrain material map " + re.escape(f'"{path}": ') + ".+"


@pytest.mark.parametrize("make_refusal", [_portable_profile_without_determinism, _unreadable_material_map])
def test_a_render_the_cache_cannot_key_is_refused_with_the_bare_reason(renderer, inputs, tmp_path, monkeypatch,
                                                                         make_refusal):
    s = settings()
    message = make_refusal(s, tmp_path, monkeypatch)
    root = tmp_path / "cache"
    with pytest.raises(RuntimeError) as error:
        render(renderer, inputs, ridge(), s, cache=root)
    # Not a failed frame: nothing was drawn or stored.
    assert re.fullmatch(message, str(error.value)), str(error.value)
    assert renderer.last_dizuvizuz_cache_report["misses"] == []
    assert not root.exists()


@pytest.mark.parametrize("name, value", [
    ("material_set", "materials"),
    ("env_maps", None),
    ("params", {}),
    ("heightmap", np.zeros((4, 4), dtype=np.float64)),
    ("heightmap", np.zeros(16, dtype=np.float32)),
    ("water_mask", [[0.0]]),
])
def test_arguments_of_the_wrong_type_name_themselves(renderer, inputs, name, value):
    materials, environment = inputs
    arguments = dict(material_set=materials, env_maps=environment, params=qv.TerrainRenderParams(settings()),
                     heightmap=ridge())
    arguments[name] = value
    with pytest.raises(TypeError, match=name):
        renderer.render_terrain_pbr_pom(**arguments)


def test_signature():
    assert qv.TerrainRenderer.render_terrain_pbr_pom.__text_signature__ == (
        "($self, material_set, env_maps, params, heightmap, target=None, water_mask=None, time_seconds=0.0, "
        "certificate=None, cache=None)")
