"""The detail normal map of `detail_normal_path`: read from its file, it tilts
the shading normal of every terrain pixel near the camera, and a file that
cannot serve as one fails the render with the path's own error."""
import os
from types import SimpleNamespace

import numpy as np
import pytest
from PIL import Image

import _quarvex
import quarvex as qv

from terrain_view import neutral_environment, oblique_view

SIZE = (64, 48)
CLEAR = (26, 26, 38, 255)  # the terrain pass's clear colour, where no terrain is
# Tangent-space normals as stored in a normal map: flat, and tilted 45 degrees
# towards +x (east) or -x (west) once the map's full strength is applied.
FLAT, EAST, WEST = (128, 128, 255), (255, 128, 255), (0, 128, 255)


@pytest.fixture(scope="module")
def inputs(sky_folder):
    materials = qv.MaterialSet.custom((0.6, 0.6, 0.6), 0.0, 0.8)
    return materials, neutral_environment(sky_folder)


def uniform_map(folder, name, rgb):
    path = str(folder / name)
    Image.fromarray(np.full((8, 8, 3), rgb, np.uint8)).save(path)
    return path


def settings(path, sun_azimuth_deg=0.0):
    s = oblique_view(SIZE, 1.0, 0.1, shadows=False, sky=False, sun_azimuth_deg=sun_azimuth_deg)
    s.albedo_mode = "material"
    # Full strength, no albedo noise, and no fade within the few units the
    # camera sees.
    s.detail = SimpleNamespace(enabled=True, detail_strength=1.0, normal_strength=1.0, albedo_noise=0.0,
                               fade_start=50.0, fade_end=200.0, detail_normal_path=path)
    return s


def render(renderer, inputs, s):
    materials, environment = inputs
    flat_ground = np.zeros((16, 16), np.float32)
    return renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), flat_ground).to_numpy()


def luminance(image):
    return image[..., :3].astype(np.float64) @ [0.2126, 0.7152, 0.0722]


@pytest.mark.parametrize("sun_azimuth_deg, towards, away", [(0.0, EAST, WEST), (180.0, WEST, EAST)])
def test_a_tilted_map_turns_the_ground_towards_or_away_from_the_sun(renderer, inputs, tmp_path, sun_azimuth_deg,
                                                                    towards, away):
    # The sun stands 30 degrees high in the east (azimuth 0, +x) or the west.
    # On flat ground N.L is sin 30 = 0.5; a normal tilted 45 degrees towards
    # the sun gives cos 15 = 0.97, one tilted away gives max(-0.26, 0) = 0:
    # every ground pixel is brighter, respectively lit by the sky alone.
    images = {}
    for name, rgb in (("flat", FLAT), ("towards", towards), ("away", away)):
        path = uniform_map(tmp_path, f"detail_{name}.png", rgb)
        images[name] = render(renderer, inputs, settings(path, sun_azimuth_deg))
        if os.environ.get("QV_TERRAIN_TEST_PNG_DIR"):
            Image.fromarray(images[name]).save(
                os.path.join(os.environ["QV_TERRAIN_TEST_PNG_DIR"], f"detail_az{int(sun_azimuth_deg)}_{name}.png"))
    ground = ~np.all(images["flat"] == CLEAR, axis=2)
    assert 0.5 < ground.mean() < 0.95, ground.mean()
    flat, lit, unlit = (luminance(images[k])[ground] for k in ("flat", "towards", "away"))
    assert (lit > flat + 5.0).all(), (lit - flat).min()
    assert (unlit < flat - 25.0).all(), (flat - unlit).min()
    # Where there is no ground there is nothing to tilt.
    for name in ("towards", "away"):
        assert np.array_equal(images[name][~ground], images["flat"][~ground])


def test_without_detail_the_map_is_not_read(renderer, inputs, tmp_path):
    s = settings(str(tmp_path / "missing.png"))
    s.detail.enabled = False
    render(renderer, inputs, s)


def max_texture_side():
    return min(16384, _quarvex.capabilities()["limits"]["max_texture_dimension_2d"])


@pytest.mark.parametrize("name, make, cause", [
    ("missing.png", None, "No such file or directory (os error 2)"),
    ("folder.png", os.mkdir, "<path> is not a regular file"),
    # A FIFO is refused without waiting for a writer.
    ("pipe.png", os.mkfifo, "<path> is not a regular file"),
    ("broken.png", lambda p: open(p, "wb").write(b"not a png at all"), "Not a PNG file"),
    ("wide.png", lambda p: Image.fromarray(np.zeros((1, max_texture_side() + 1, 3), np.uint8)).save(p),
     f"image is {max_texture_side() + 1}x1 pixels, over the limit of {max_texture_side()} per side"),
    ("normals.tga", lambda p: open(p, "wb").write(b"\0" * 18),
     "unsupported image format '.tga': expected .png, .jpg or .jpeg"),
])
def test_a_file_that_is_no_detail_map_fails_the_render(renderer, inputs, tmp_path, name, make, cause):
    path = str(tmp_path / name)
    if make:
        make(path)
    with pytest.raises(RuntimeError) as error:
        render(renderer, inputs, settings(path))
    assert str(error.value) == (
        f"Rendering failed: detail_normal_path: Failed to load terrain material map '{path}': "
        + cause.replace("<path>", path))


def test_a_null_character_in_the_path_is_refused_with_the_settings(tmp_path):
    # The map before the null character exists: a reader that let the system
    # call stop there would load it.
    path = uniform_map(tmp_path, "east.png", EAST)
    with pytest.raises(ValueError) as error:
        qv.TerrainRenderParams(settings(path + "\0.png"))
    assert str(error.value) == "argument 'detail_normal_path' contains an embedded null character"
