"""The terrain's overlay layers: the first layer's colour ramp colours the
terrain by height, mapped through the layer's own domain; a raster listed
first covers it instead."""
import logging
import os

import numpy as np
import pytest
from PIL import Image

import _quarvex
import quarvex as qv

from terrain_view import neutral_environment, oblique_view

SIZE = (64, 64)
LOW, HIGH = "#FF0000", "#0000FF"


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.custom((0.8, 0.8, 0.8), 0.0, 0.9), neutral_environment(sky_folder)


def heights():
    """A square plateau of height 1 (|x|, |y| < 0.2 on a -1..1 grid) whose sides
    fall to 0 at 0.6, in the middle of flat ground at 0."""
    c = np.linspace(-1.0, 1.0, 33)
    x, y = np.meshgrid(c, c)
    d = np.maximum(abs(x), abs(y))
    return np.clip((0.6 - d) / 0.4, 0.0, 1.0).astype(np.float32)


def render(renderer, inputs, low, high, domain=(0.0, 1.0), name=None, blend_mode="Alpha", before=()):
    # Seen from almost straight above, 1.2 spans away: the plateau fills
    # the middle of the image. Heights 0..1 are lifted by 0.05 only, so
    # every face is lit alike and colour differences are the ramp's.
    s = oblique_view(SIZE, 1.0, 1.0, z_scale=0.05, shadows=False, sky=False, cam_theta_deg=1.0,
                     sun_elevation_deg=60.0, distance=1.2)
    s.albedo_mode = "colormap"
    s.exposure = 0.2
    ramp = _quarvex.Colormap1D.from_stops([(0.0, low), (1.0, high)], (0.0, 1.0))
    s.overlays = list(before) + [
        _quarvex.OverlayLayer.from_colormap1d(ramp, strength=0.75, blend_mode=blend_mode, domain=domain)]
    materials, environment = inputs
    image = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), heights()).to_numpy()
    if name and os.environ.get("QV_TERRAIN_TEST_PNG_DIR"):
        Image.fromarray(image).save(os.path.join(os.environ["QV_TERRAIN_TEST_PNG_DIR"], f"overlay_{name}.png"))
    return image.astype(np.int32)


# The camera looks at the terrain's centre from the 225-degree azimuth, so the
# grid's axes run diagonally through the image. Image centre: on the plateau
# (height 1). These four pixels lie 0.39 spans from the centre along a grid
# axis, beyond the slopes (0.3) and inside the terrain (0.5): height 0.
PLATEAU = [(32, 32), (30, 34), (34, 30)]
GROUND = [(8, 16), (8, 48), (56, 16), (56, 48)]


def test_the_ramp_colours_the_terrain_by_height(renderer, inputs):
    image = render(renderer, inputs, LOW, HIGH, name="red_to_blue")
    # The same scene with a ramp of one colour shows that colour lit exactly
    # as the ramp's end is lit: the prediction for the lowest and highest
    # points.
    all_low = render(renderer, inputs, LOW, LOW, name="all_red")
    all_high = render(renderer, inputs, HIGH, HIGH, name="all_blue")
    for y, x in GROUND:
        assert np.abs(image[y, x, :3] - all_low[y, x, :3]).max() <= 2, (y, x, image[y, x], all_low[y, x])
        r, g, b = image[y, x, :3]
        assert r > b + 100 and r > g + 100, (y, x, image[y, x])
    for y, x in PLATEAU:
        assert np.abs(image[y, x, :3] - all_high[y, x, :3]).max() <= 2, (y, x, image[y, x], all_high[y, x])
        r, g, b = image[y, x, :3]
        assert b > r + 100 and b > g + 100, (y, x, image[y, x])
    # From the ground up the slope to the plateau (the left corner of the
    # image's diamond to its centre), blue only grows and red only falls.
    row = image[32, 1:29]
    assert (np.diff(row[:, 2]) >= -2).all() and (np.diff(row[:, 0]) <= 2).all(), row[:, [0, 2]].tolist()
    assert row[0, 0] - row[-1, 0] > 100 and row[-1, 2] - row[0, 2] > 100


def test_a_raster_listed_first_colours_the_terrain_instead_of_the_ramp(renderer, inputs):
    # Only the first layer is drawn: a raster is a picture over the terrain,
    # not a colour by height, so plateau and ground alike show its green and
    # the ramp after it is not read at all.
    green = _quarvex.OverlayLayer.from_raster_rgba(np.full((4, 4, 4), (0, 255, 0, 255), np.uint8))
    with_raster = render(renderer, inputs, LOW, HIGH, name="raster_first", before=[green])
    for y, x in PLATEAU + GROUND:
        r, g, b = with_raster[y, x, :3]
        assert g > r + 60 and g > b + 60, (y, x, with_raster[y, x])
    assert np.array_equal(with_raster, render(renderer, inputs, HIGH, HIGH, before=[green]))


def test_the_layer_domain_decides_where_the_ramp_ends(renderer, inputs):
    # Domain (0, 0.01): everything above 1% of the height range is already
    # at the ramp's top, so the whole plateau and its slopes but the foot
    # are blue, while the ground (height 0) stays red.
    image = render(renderer, inputs, LOW, HIGH, domain=(0.0, 0.01), name="narrow_domain")
    all_high = render(renderer, inputs, HIGH, HIGH)
    all_low = render(renderer, inputs, LOW, LOW)
    for y, x in PLATEAU + [(32, 18), (32, 46)]:
        assert np.abs(image[y, x, :3] - all_high[y, x, :3]).max() <= 2, (y, x, image[y, x])
    for y, x in GROUND:
        assert np.abs(image[y, x, :3] - all_low[y, x, :3]).max() <= 2, (y, x, image[y, x])


def test_the_colour_report_names_the_layer_and_its_bound_table(renderer, inputs, caplog):
    caplog.set_level(logging.INFO, logger="quarvex.color.debug")
    render(renderer, inputs, LOW, HIGH, domain=(2.0, 6.0), blend_mode="mul")
    lines = [r.getMessage() for r in caplog.records if r.name == "quarvex.color.debug"]
    for line in ("\u2551 Domain: [2, 6]", "\u2551 Overlay Strength: 0.75", "\u2551 Blend Mode: Multiply",
                 "\u2551 Albedo Mode: colormap", "\u2551 LUT texture bound: yes"):
        assert line in lines, lines
