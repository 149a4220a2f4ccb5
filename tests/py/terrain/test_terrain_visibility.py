"""Visibility-buffer shading from Python: the pixels a frame shaded through
the visibility buffer shows are picked back as triangle identities, and the
frame's counters are published for terrain_visibility_stats."""
import os

import numpy as np
import pytest

import quarvex as qv

from terrain_view import neutral_environment, oblique_view

SIZE = (96, 64)
WIDTH, HEIGHT = SIZE


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


def hill(n=64):
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / (n - 1) - 0.5
    return np.exp(-(x * x + y * y) / 0.05).astype(np.float32)


def view(shading, mode="clipmap:zup", target=(0.0, 0.0, 0.0)):
    s = oblique_view(SIZE, 1.0, 1.0, z_scale=0.3, shadows=False, sky=False, cam_theta_deg=50.0, distance=1.6)
    s.camera_mode = mode
    s.culling = "none"
    s.shading = shading
    s.cam_target = list(target)
    return qv.TerrainRenderParams(s)


def render(renderer, inputs, params):
    materials, environment = inputs
    return renderer.render_terrain_pbr_pom(materials, environment, params, hill()).to_numpy()


def clear_colour_mask(rgba):
    """The pixels no terrain covers: the terrain pass's clear colour (0.1, 0.1, 0.15)."""
    return (np.abs(rgba[:, :, :3].astype(np.int32) - [26, 26, 38]).max(axis=2) <= 1)


def save(name, rgba):
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        from PIL import Image
        Image.fromarray(rgba[:, :, :3].astype(np.uint8)).save(os.path.join(folder, name))


def test_picking_needs_a_completed_visibility_render(own_renderer, inputs):
    # A renderer of its own: nothing has drawn its visibility buffer yet.
    for pixels in ([(0, 0)], []):
        with pytest.raises(RuntimeError) as raised:
            own_renderer.pick_visibility_pixels(pixels)
        assert str(raised.value) == "no completed visibility render is available"
    # A forward-shaded clipmap frame writes no identities either.
    render(own_renderer, inputs, view("forward"))
    with pytest.raises(RuntimeError, match="^no completed visibility render is available$"):
        own_renderer.pick_visibility_pixels([(0, 0)])


def test_picks_name_a_triangle_exactly_where_the_frame_shows_terrain(renderer, inputs):
    image = render(renderer, inputs, view("visibility"))
    save("py_visibility_hill.png", image)
    background = clear_colour_mask(image)
    assert 0.2 < (~background).mean() < 0.9
    pixels = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    picks = renderer.pick_visibility_pixels(pixels)
    assert len(picks) == len(pixels)
    for (x, y), pick in zip(pixels, picks):
        if background[y, x]:
            assert pick is None, (x, y)
        else:
            # The identity holds the tile record (bits 27 to 31 of the
            # texel), the level (bits 22 to 26) and the triangle of the draw
            # (bits 0 to 21), the halves returned undivided. The direct draw
            # carries the first tile record at level 0 and numbers the base
            # mesh's triangles from 0, past 65535 into the tile half.
            assert isinstance(pick, tuple) and len(pick) == 2, (x, y)
            tile_id, triangle_id = pick
            assert tile_id >> 11 == 0 and (tile_id >> 6) & 31 == 0, (x, y, pick)
            assert 0 <= triangle_id < 65536, (x, y, pick)
    # Neighbouring terrain pixels mostly show other triangles: the ids are
    # the triangles', not one per frame.
    ids = {pick for pick in picks if pick is not None}
    assert len(ids) > 100

    stats = qv.terrain_visibility_stats()
    assert stats["visible_pixels"] == int((~background).sum())
    assert stats["visible_pixels"] + stats["background_pixels"] == WIDTH * HEIGHT
    assert stats["material_invocations"] == stats["visible_pixels"]


@pytest.mark.parametrize("pixels, message", [
    ([(WIDTH, 0)], "visibility pick coordinate is outside the texture"),
    ([(0, HEIGHT)], "visibility pick coordinate is outside the texture"),
    ([(1, 1), (WIDTH + 5, HEIGHT + 5)], "visibility pick coordinate is outside the texture"),
])
def test_pixels_outside_the_frame_are_refused(renderer, inputs, pixels, message):
    render(renderer, inputs, view("visibility"))
    with pytest.raises(RuntimeError) as raised:
        renderer.pick_visibility_pixels(pixels)
    assert str(raised.value) == message
    assert renderer.pick_visibility_pixels([]) == []


@pytest.mark.parametrize("pixels, error", [("ab", TypeError), ([(1, 2, 3)], ValueError), ([(1, -1)], OverflowError),
                                            (5, TypeError)])
def test_pixels_that_are_no_pairs_of_u32_are_refused_naming_the_argument(renderer, inputs, pixels, error):
    render(renderer, inputs, view("visibility"))
    with pytest.raises(error, match="pixels"):
        renderer.pick_visibility_pixels(pixels)


def test_counters_of_forward_and_visibility_frames(renderer, inputs):
    # A mesh frame counts nothing: every counter is published as 0.
    render(renderer, inputs, view("visibility", mode="mesh:zup"))
    assert set(qv.terrain_visibility_stats().values()) == {0}

    image = render(renderer, inputs, view("visibility"))
    visible = int((~clear_colour_mask(image)).sum())
    shaded = qv.terrain_visibility_stats()
    assert shaded["visible_pixels"] == visible
    assert shaded["material_invocations"] == visible
    assert shaded["forward_material_invocations"] == 0

    render(renderer, inputs, view("forward"))
    forward = qv.terrain_visibility_stats()
    # Forward shading pays at least once per terrain pixel, and writes no
    # identities; the visibility frame's feedback stays published.
    assert forward["forward_material_invocations"] >= visible
    assert forward["visible_pixels"] == 0
    assert forward["visibility_feedback_records"] == shaded["visibility_feedback_records"]


def test_a_camera_looking_away_from_the_terrain_renders_an_empty_frame(renderer, inputs):
    # The target lies far north of the terrain and the camera, south of it,
    # looks north: the terrain is behind the camera.
    image = render(renderer, inputs, view("visibility", target=(0.0, 40.0, 0.0)))
    save("py_visibility_looking_away.png", image)
    assert clear_colour_mask(image).all()
    stats = qv.terrain_visibility_stats()
    assert stats["visible_pixels"] == 0
    assert stats["background_pixels"] == WIDTH * HEIGHT
    assert renderer.pick_visibility_pixels([(0, 0), (WIDTH - 1, HEIGHT - 1)]) == [None, None]
