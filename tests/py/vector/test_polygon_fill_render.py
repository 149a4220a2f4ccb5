"""vector_render_polygons_fill_py: the fit into the image and the clip
coordinates, the fills per polygon, holes, blending, the refusals, and
seeded scenes whose every pixel centre clear of the edges is filled exactly
when shapely says it lies inside the hole-cut polygons."""
import random

import numpy as np
import pytest
import shapely

import _quarvex as q
import coverage_area_oracle
from vector_scene_model import keep

BASE = (51, 102, 204, 255)  # the default fill (0.2, 0.4, 0.8, 1.0)
SQUARE = np.array([[0, 0], [10, 0], [10, 10], [0, 10]], float)


def fill(width, height, exteriors, **kw):
    return q.vector_render_polygons_fill_py(width, height, exteriors, **kw)


def ring(*points):
    return np.array(points, float)


def test_no_polygons_give_a_clear_image():
    image = fill(5, 3, [])
    assert image.shape == (3, 5, 4) and image.dtype == np.uint8 and not image.any()


def test_a_fitted_square_covers_the_whole_image():
    image = keep("polygon_fill_square", fill(64, 64, [SQUARE]))
    assert (image == BASE).all()


def test_clip_coordinates_take_the_square_to_the_top_right_quadrant():
    image = keep("polygon_fill_ndc_square", fill(64, 64, [SQUARE], coordinates_are_ndc=True))
    expected = np.zeros((64, 64, 4), np.uint8)
    expected[:32, 32:] = BASE
    assert np.array_equal(image, expected)


def test_a_clip_triangle_fills_the_bottom_row_and_narrows_upwards():
    # Apex at the top centre, base along the bottom: row y's centre lies at
    # clip height 1 - (y + 0.5) / 8 * 2, where the triangle spans |x| below
    # (1 - height) / 2. Every pixel centre here is clear of the edges.
    image = keep("polygon_fill_ndc_triangle", fill(16, 16, [ring((-1, -1), (1, -1), (0, 1))], coordinates_are_ndc=True))
    for y in range(16):
        cy = 1 - (y + 0.5) / 16 * 2
        half = (1 - cy) / 2
        for x in range(16):
            cx = (x + 0.5) / 16 * 2 - 1
            inside = abs(cx) < half
            assert tuple(image[y, x]) == (BASE if inside else (0, 0, 0, 0)), (x, y)
    counts = (image[..., 3] == 255).sum(axis=1)
    assert counts[15] == 16 and counts[1] == 2 and counts[0] == 0
    assert (np.diff(counts) >= 0).all()


def test_a_fill_list_colours_the_polygons_it_reaches_and_the_rest_take_the_base():
    left, right = ring((0, 0), (1, 0), (1, 2), (0, 2)), ring((3, 0), (4, 0), (4, 2), (3, 2))
    image = fill(8, 4, [left, right], fill_rgba_list=[(1, 0, 0, 1)], fill_rgba=(0, 1, 0, 1))
    keep("polygon_fill_list", image)
    # The box 0..4 x 0..2 fills the 8 x 4 image: two pixels a unit.
    assert (image[:, 0:2] == (255, 0, 0, 255)).all()
    assert (image[:, 6:8] == (0, 255, 0, 255)).all()
    assert not image[:, 2:6].any()


def test_overlapping_polygons_blend_the_later_over_the_earlier():
    first, second = ring((0, 0), (3, 0), (3, 1), (0, 1)), ring((1, 0), (4, 0), (4, 1), (1, 1))
    image = fill(4, 1, [first, second], fill_rgba_list=[(1, 0, 0, 0.5), (0, 0, 1, 0.5)])
    # Over (0, 0, 0, 0): red alone (128, 0, 0, 128); blue over red
    # (0.25, 0, 0.5, 0.75); blue alone (0, 0, 128, 128).
    expected = [(128, 0, 0, 128), (64, 0, 128, 191), (64, 0, 128, 191), (0, 0, 128, 128)]
    assert np.abs(image[0].astype(int) - np.array(expected)).max() <= 1


def test_the_stroke_arguments_do_not_change_the_image():
    plain = fill(16, 16, [SQUARE, ring((2, 2), (12, 5), (4, 9))])
    stroked = fill(16, 16, [SQUARE, ring((2, 2), (12, 5), (4, 9))], stroke_rgba=(1, 0, 0, 1), stroke_width=7.0)
    assert np.array_equal(plain, stroked)


def test_holes_given_for_the_first_polygon_leave_the_others_whole():
    left, right = ring((0, 0), (4, 0), (4, 4), (0, 4)), ring((6, 0), (10, 0), (10, 4), (6, 4))
    hole = ring((1, 1), (3, 1), (3, 3), (1, 3))
    image = keep("polygon_fill_holes", fill(20, 8, [left, right], holes=[[hole]]))
    # Box 0..10 x 0..4 in 20 x 8 pixels: two pixels a unit.
    alpha = image[..., 3] // 255
    expected = np.zeros((8, 20), int)
    expected[:, 0:8] = 1
    expected[2:6, 2:6] = 0
    expected[:, 12:20] = 1
    assert np.array_equal(alpha, expected)


def test_a_wide_target_keeps_a_square_square():
    image = keep("polygon_fill_wide", fill(128, 64, [SQUARE]))
    expected = np.zeros((64, 128, 4), np.uint8)
    expected[:, 32:96] = BASE
    assert np.array_equal(image, expected)


@pytest.mark.parametrize("kwargs, message", [
    ({"exteriors": [SQUARE], "holes": [[ring((1, 1), (2, 2))]]}, "Upload error: Polygon hole must have at least 3 vertices"),
    ({"exteriors": [ring((0, 0), (1, 1))]}, "Upload error: Polygon exterior must have at least 3 vertices"),
    ({"exteriors": [np.zeros((3, 3))]}, "Upload error: Polygon exterior must have shape (N, 2); got shape (3, 3)"),
])
def test_rings_the_renderer_or_the_reader_refuse_are_runtime_errors(kwargs, message):
    with pytest.raises(RuntimeError) as caught:
        fill(8, 8, **kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize("kwargs, name", [
    ({"exteriors": "square"}, "exteriors"),
    ({"exteriors": [SQUARE], "holes": "hole"}, "holes"),
    ({"exteriors": [SQUARE], "fill_rgba": (1, 0, "red", 1)}, "fill_rgba"),
    ({"exteriors": [SQUARE], "coordinates_are_ndc": 1}, "coordinates_are_ndc"),
])
def test_arguments_that_cannot_be_converted_name_themselves(kwargs, name):
    with pytest.raises((TypeError, ValueError), match=name):
        fill(8, 8, **kwargs)


# --- the fill against shapely's point-in-polygon ----------------------------

def seeded_polygons(seed, count=6):
    rng = random.Random(seed)
    exteriors, holes = [], []
    for _ in range(count):
        cx, cy, r = rng.uniform(10, 90), rng.uniform(10, 90), rng.uniform(8, 30)
        n = rng.randint(5, 11)
        angles = sorted(rng.uniform(0, 2 * np.pi) for _ in range(n))
        outer = [(cx + r * rng.uniform(0.5, 1) * np.cos(a), cy + r * rng.uniform(0.5, 1) * np.sin(a)) for a in angles]
        if rng.random() < 0.5:
            outer.reverse()
        exteriors.append(np.array(outer, np.float32).astype(float))
        inner = [(cx + 0.3 * r * np.cos(a), cy + 0.3 * r * np.sin(a)) for a in np.linspace(0, 2 * np.pi, 5)[:-1]]
        holes.append([np.array(inner, np.float32).astype(float)] if rng.random() < 0.6 else [])
    return exteriors, holes


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_pixel_centres_are_filled_exactly_where_shapely_finds_them_inside(seed):
    size = 96
    exteriors, holes = seeded_polygons(seed)
    image = keep(f"polygon_fill_seed_{seed}", fill(size, size, exteriors, holes=holes))
    # The fit, as the renderer makes it (f32 arithmetic aside): the box's
    # longer side spans the image, centred.
    points = np.concatenate(exteriors + [h for hs in holes for h in hs])
    lo, hi = points.min(0), points.max(0)
    scale = size / (hi - lo).max()
    centre = (lo + hi) / 2
    # Even-odd within a polygon (holes cut out, also where a hole reaches
    # out of its exterior), the union over polygons.
    region = shapely.union_all([
        coverage_area_oracle.ring_region([{"exterior": e.tolist(), "holes": [h.tolist() for h in hs]}], "evenodd")
        for e, hs in zip(exteriors, holes)])
    boundary = shapely.union_all([shapely.LinearRing(r) for r in exteriors + [h for hs in holes for h in hs]])
    ys, xs = np.mgrid[0:size, 0:size]
    data_x = (xs + 0.5 - size / 2) / scale + centre[0]
    data_y = (ys + 0.5 - size / 2) / scale + centre[1]
    inside = shapely.contains_xy(region, data_x, data_y)
    distance = shapely.distance(boundary, shapely.points(data_x, data_y)) * scale
    clear = distance > 1e-3
    filled = image[..., 3] == 255
    assert (filled == inside)[clear].all(), np.argwhere((filled != inside) & clear)[:5]
    assert (image[..., 3] == 0)[~inside & clear].all()
    assert inside.sum() > 500
