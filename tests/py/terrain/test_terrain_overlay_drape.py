"""What the first overlay layer does to the terrain's colour, seen in the
albedo output of a flat terrain from above its southern edge: a raster lies
over the terrain's uv square (its first row on the side of the height
field's first row) and is blended by its alpha times the layer's strength;
a colour ramp is blended by the layer's blend mode and strength, weighted by
the albedo mode."""

import numpy as np
import pytest
from PIL import Image

import _quarvex
import quarvex as qv

import terrain_view
from helpers import keep_picture
from terrain_ground_model import ground_uv, srgb_to_linear

SIZE = (96, 64)
# The raster's cells (sRGB bytes and alpha), indexed [row][column]: row 0 is
# the raster's first row. One cell is half transparent.
CELLS = [[(220, 40, 30, 255), (30, 200, 60, 255)], [(40, 60, 230, 255), (240, 220, 40, 128)]]
# The ramp's one colour. The ramp is not sRGB-decoded: its bytes / 255 are
# the linear colour.
RAMP = "#4080C0"
RAMP_LINEAR = np.array([0x40, 0x80, 0xC0]) / 255.0
# The albedo output keeps 8 bits per channel, sRGB-encoded.
TOLERANCE = 0.02


def view(albedo_mode="material", colormap_strength=1.0, overlays=()):
    """An oblique view of a flat terrain from above its southern edge: the
    near (south, v = 0) side at the bottom of the image, east to the right."""
    settings = terrain_view.oblique_view(SIZE, terrain_span=1.0, relief=0.1, shadows=False, sky=False)
    settings.cam_theta_deg = 45.0
    settings.cam_phi_deg = -90.0
    settings.albedo_mode = albedo_mode
    settings.colormap_strength = colormap_strength
    settings.overlays = list(overlays)
    return settings


def render(renderer, flat_scene_inputs, settings, name, heights=None):
    materials, environment, flat = flat_scene_inputs
    beauty, aovs = renderer.render_with_aov(materials, environment, qv.TerrainRenderParams(settings),
                                            flat if heights is None else heights)
    albedo = aovs.albedo()
    keep_picture(beauty, f"{name}_beauty.png")
    rgb = np.clip(np.asarray(albedo, float), 0.0, 1.0) ** (1.0 / 2.2)
    keep_picture(Image.fromarray((rgb * 255.0 + 0.5).astype(np.uint8)), f"{name}_albedo.png")
    return albedo


def raster_layer(strength=1.0):
    return _quarvex.OverlayLayer.from_raster_rgba(np.array(CELLS, np.uint8), strength=strength)


def ramp_layer(strength, blend_mode):
    ramp = _quarvex.Colormap1D.from_stops([(0.0, RAMP), (1.0, RAMP)], (0.0, 1.0))
    return _quarvex.OverlayLayer.from_colormap1d(ramp, strength=strength, blend_mode=blend_mode)


def inside_quadrants(settings):
    """Pixels well inside one quadrant of the terrain's uv square, away from
    the halves' seam and the edges (a pixel spans up to 0.03 in v at the far
    edge), as [v half][u half] masks."""
    uv = ground_uv(settings)
    inside = np.all((uv > 0.04) & (uv < 0.96) & (np.abs(uv - 0.5) > 0.04), axis=2)
    return [[inside & ((uv[..., 1] > 0.5) == bool(vh)) & ((uv[..., 0] > 0.5) == bool(uh)) for uh in range(2)]
            for vh in range(2)]


@pytest.fixture(scope="module")
def base_albedo(renderer, flat_scene_inputs):
    """The material's albedo on the terrain without any overlay: one colour
    wherever the terrain is seen."""
    settings = view()
    albedo = render(renderer, flat_scene_inputs, settings, "no_overlay")
    covered = np.any(inside_quadrants(settings), axis=(0, 1))
    assert covered.sum() > 2000
    base = albedo[covered].mean(axis=0)
    assert np.abs(albedo[covered] - base).max() <= 0.01, base
    assert np.all(base > 0.05) and np.all(base < 0.95), base
    return base


@pytest.mark.parametrize("strength, albedo_mode", [
    (1.0, "material"), (0.5, "material"),
    # The raster is a picture over the terrain: the albedo mode does not
    # weaken it, and without a ramp nothing else colours the ground.
    (1.0, "colormap"), (1.0, "mix"),
])
def test_a_raster_lies_on_the_terrain_quadrant_by_quadrant(renderer, flat_scene_inputs, base_albedo, strength,
                                                           albedo_mode):
    settings = view(albedo_mode=albedo_mode, colormap_strength=0.5, overlays=[raster_layer(strength)])
    albedo = render(renderer, flat_scene_inputs, settings, f"raster_{albedo_mode}_{strength}")
    quadrants = inside_quadrants(settings)
    for vh in range(2):
        for uh in range(2):
            region = quadrants[vh][uh]
            assert region.sum() > 40, (vh, uh, region.sum())
            *rgb, alpha = CELLS[vh][uh]
            weight = alpha / 255.0 * strength
            expected = base_albedo + weight * (srgb_to_linear(rgb) - base_albedo)
            np.testing.assert_allclose(albedo[region], np.broadcast_to(expected, albedo[region].shape),
                                       atol=TOLERANCE, err_msg=f"raster row {vh}, column {uh}")
    # Beyond the far edge of the terrain the background shows: no albedo.
    uv = ground_uv(settings)
    beyond = np.any(uv > 1.04, axis=2) | np.isnan(uv[..., 0])
    assert beyond.sum() > 100 and np.all(albedo[beyond] == 0.0)


def test_the_raster_rows_and_columns_run_as_the_height_fields(renderer, flat_scene_inputs):
    # The host model's uv (v north, u east) is the one the height field is
    # laid out in: cut away the height field's first six rows and first four
    # columns (below the no-data height) and the holes are where the model
    # puts v below 6/16 or u below 4/16 (half-way between the cut and the kept
    # texel centres). The image's bottom row sees v = 0.17, so the cut rows
    # show as a band along the bottom and the cut columns along the left.
    heights = np.zeros((16, 16), np.float32)
    heights[:6, :] = -1.0
    heights[:, :4] = -1.0
    settings = view(overlays=[raster_layer()])
    settings.nodata_height_below = -0.5
    albedo = render(renderer, flat_scene_inputs, settings, "raster_cut_rows", heights=terrain_view.as_heightmap(heights))
    uv = ground_uv(settings)
    on_terrain = np.all((uv > 0.0) & (uv < 0.96), axis=2)
    u, v = uv[..., 0], uv[..., 1]
    cut_rows = on_terrain & (v < 6 / 16 - 0.04) & (u > 0.3)
    cut_columns = on_terrain & (u < 4 / 16 - 0.04) & (v > 0.45)
    kept = on_terrain & (v > 6 / 16 + 0.04) & (u > 4 / 16 + 0.04)
    assert cut_rows.sum() > 100 and cut_columns.sum() > 40 and kept.sum() > 1000
    assert np.all(albedo[cut_rows] == 0.0) and np.all(albedo[cut_columns] == 0.0)
    assert np.all(albedo[kept].max(axis=1) > 0.01)


@pytest.mark.parametrize("albedo_mode, colormap_strength, blend_mode, strength, expected", [
    ("colormap", 1.0, "Alpha", 1.0, lambda b, c: c),
    ("colormap", 1.0, "Alpha", 0.5, lambda b, c: b + 0.5 * (c - b)),
    ("colormap", 1.0, "Multiply", 1.0, lambda b, c: b * c),
    ("colormap", 1.0, "Multiply", 0.5, lambda b, c: b + 0.5 * (b * c - b)),
    ("colormap", 1.0, "Additive", 0.5, lambda b, c: np.minimum(b + 0.5 * c, 1.0)),
    # "mix" weighs the layer by the colour-map strength as well.
    ("mix", 0.5, "Alpha", 1.0, lambda b, c: b + 0.5 * (c - b)),
    ("mix", 0.5, "Multiply", 1.0, lambda b, c: b + 0.5 * (b * c - b)),
    # "material" shows the material alone.
    ("material", 1.0, "Multiply", 1.0, lambda b, c: b),
])
def test_a_ramp_is_blended_by_its_blend_mode_and_strength(renderer, flat_scene_inputs, base_albedo, albedo_mode,
                                                         colormap_strength, blend_mode, strength, expected):
    settings = view(albedo_mode=albedo_mode, colormap_strength=colormap_strength,
                    overlays=[ramp_layer(strength, blend_mode)])
    albedo = render(renderer, flat_scene_inputs, settings, f"ramp_{albedo_mode}_{blend_mode}_{strength}")
    covered = np.any(inside_quadrants(settings), axis=(0, 1))
    predicted = expected(base_albedo, RAMP_LINEAR)
    np.testing.assert_allclose(albedo[covered], np.broadcast_to(predicted, albedo[covered].shape), atol=TOLERANCE)


def test_only_the_first_layer_colours_the_terrain(renderer, flat_scene_inputs, base_albedo):
    # A ramp listed after a raster is not drawn, nor is a raster after a ramp.
    raster_first = render(renderer, flat_scene_inputs,
                          view("colormap", overlays=[raster_layer(), ramp_layer(1.0, "Alpha")]), "raster_first")
    raster_only = render(renderer, flat_scene_inputs, view("colormap", overlays=[raster_layer()]), "raster_only")
    assert np.array_equal(raster_first, raster_only)
    ramp_first = render(renderer, flat_scene_inputs,
                        view("colormap", overlays=[ramp_layer(1.0, "Alpha"), raster_layer()]), "ramp_first")
    ramp_only = render(renderer, flat_scene_inputs, view("colormap", overlays=[ramp_layer(1.0, "Alpha")]), "ramp_only")
    assert np.array_equal(ramp_first, ramp_only)
    # And the first layer does show: the raster's opaque first cell on its
    # quadrant, the ramp's colour all over.
    quadrants = inside_quadrants(view())
    near_west = quadrants[0][0]
    np.testing.assert_allclose(raster_first[near_west],
                               np.broadcast_to(srgb_to_linear(CELLS[0][0][:3]), raster_first[near_west].shape),
                               atol=TOLERANCE)
    covered = np.any(quadrants, axis=(0, 1))
    np.testing.assert_allclose(ramp_first[covered], np.broadcast_to(RAMP_LINEAR, ramp_first[covered].shape),
                               atol=TOLERANCE)


def test_a_cached_frame_follows_the_raster_it_drapes(renderer, flat_scene_inputs, tmp_path):
    materials, environment, flat = flat_scene_inputs
    root = tmp_path / "cache"
    # The raster's first cell turned from red to blue.
    changed = [[(40, 60, 230, 255), CELLS[0][1]], CELLS[1]]

    def frame(cells, cache):
        settings = view(overlays=[_quarvex.OverlayLayer.from_raster_rgba(np.array(cells, np.uint8))])
        image = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(settings), flat,
                                                cache=cache).to_numpy()
        return image, renderer.last_dizuvizuz_cache_report

    red, first = frame(CELLS, root)
    assert "terrain.forward" in first["misses"]
    # A layer made again from the same cells is the same layer to the cache.
    again, repeat = frame(CELLS, root)
    assert "terrain.forward" in repeat["hits"]
    np.testing.assert_array_equal(again, red)
    blue, report = frame(changed, root)
    assert "terrain.forward" in report["misses"]
    uncached, _ = frame(changed, None)
    np.testing.assert_array_equal(blue, uncached)
    for image, name in ((red, "cached_red"), (blue, "cached_blue")):
        keep_picture(Image.fromarray(image[..., :3]).resize((4 * SIZE[0], 4 * SIZE[1]), Image.NEAREST), f"{name}.png")
    # The near west quadrant shows the first cell's colour, lit; the rest of
    # the raster is unchanged.
    quadrants = inside_quadrants(view())
    near_west = quadrants[0][0]
    r, b = red[..., 0].astype(int), red[..., 2].astype(int)
    assert np.all(r[near_west] > b[near_west] + 40)
    r, b = blue[..., 0].astype(int), blue[..., 2].astype(int)
    assert np.all(b[near_west] > r[near_west] + 40)
    others = quadrants[0][1] | quadrants[1][0] | quadrants[1][1]
    np.testing.assert_array_equal(red[others], blue[others])
