"""_vector_render_coverage_ablation_py: one analytic scene layer through the
raster renderers with 1 or 4 samples. The refusals in their order, the
untouched pixels, the passes of its certificate, and the ablation itself:
against the exact coverage of the same layer, four samples bring a sheet of
thin slivers and small polygons much closer than one."""
import inspect
import json
import math
import random

import numpy as np
import pytest

import _quarvex as q
from quarvex.diagnostics import render_certificate
from vector_scene_model import keep

ablation = q._vector_render_coverage_ablation_py


def layer(polygons=(), polylines=(), **extra):
    return {"name": "sheet", "quality": "analytic", "fill_rule": "nonzero", "color": [1, 1, 1, 1],
            "polygons": list(polygons), "polylines": list(polylines), **extra}


def scene(width, height, *layers):
    return json.dumps({"width": width, "height": height, "layers": list(layers)})


def f32(v):
    return float(np.float32(v))


SQUARE = {"exterior": [[2, 2], [6, 2], [6, 6], [2, 6]]}
LINE = {"path": [[1, 9], [11, 9]], "width": 2.0, "cap": "round", "join": "round"}
GRID = {"columns": 2, "rows": 2, "origin": [0, 0], "cell_size": [2, 2]}


@pytest.mark.parametrize("samples", [0, 2, 3, 8])
def test_a_sample_count_other_than_one_or_four_is_refused_before_the_scene_is_read(samples):
    with pytest.raises(ValueError, match=r"^sample_count must be 1 \(current\) or 4 \(MSAA ablation\)$"):
        ablation("not json", samples)


@pytest.mark.parametrize("layers, message", [
    ([layer([SQUARE]), layer([SQUARE])], "ROZOV ablation accepts exactly one torture-sheet layer"),
    ([], "ROZOV ablation accepts exactly one torture-sheet layer"),
    ([layer([SQUARE], [LINE])], "ROZOV ablation layer must contain polygons XOR polylines and no compact grid"),
    ([layer()], "ROZOV ablation layer must contain polygons XOR polylines and no compact grid"),
    ([layer([SQUARE], polygon_grid=GRID)], "ROZOV ablation layer must contain polygons XOR polylines and no compact grid"),
])
def test_the_scene_must_be_one_layer_of_polygons_or_polylines(layers, message):
    with pytest.raises(ValueError) as caught:
        ablation(scene(12, 12, *layers), 1)
    assert str(caught.value) == message


def test_a_decode_error_is_an_upload_runtime_error():
    with pytest.raises(RuntimeError, match=r"^\[Upload\] Upload error: vector_coverage_scene_json: "):
        ablation('{"width": 1}', 4)


@pytest.mark.parametrize("samples", [1, 4])
def test_untouched_pixels_stay_transparent_black_and_both_counts_give_one_shape(samples):
    image = keep(f"ablation_square_{samples}", ablation(scene(12, 10, layer([SQUARE])), samples))
    assert image.shape == (10, 12, 4) and image.dtype == np.uint8
    # The square [2, 6] x [2, 6] in white: its inside full, the rest zero.
    assert (image[2:6, 2:6] == 255).all()
    outside = np.ones((10, 12), bool)
    outside[2:6, 2:6] = False
    assert not image[outside].any()


@pytest.mark.parametrize("samples", [1, 4])
def test_a_polylines_cap_and_join_do_not_change_the_image(samples):
    plain = ablation(scene(12, 12, layer(polylines=[LINE])), samples)
    styled = ablation(scene(12, 12, layer(polylines=[dict(LINE, cap="butt", join="miter")])), samples)
    assert np.array_equal(plain, styled)
    assert plain[9, 3:9, 3].min() > 200 and not plain[:5].any()


@pytest.mark.parametrize("timestamps", [True, False])
def test_the_certificate_lists_the_ablation_pass(timestamps, monkeypatch):
    if not timestamps:
        monkeypatch.setenv("QUARVEX_TEST_VECTOR_NO_TIMESTAMPS", "1")
    ablation(scene(12, 12, layer([SQUARE, {"exterior": [[7, 7], [9, 7], [8, 9]]}])), 4, certificate=True)
    passes = render_certificate().report["passes"]
    assert [(p["label"], p["draw_calls"]) for p in passes] == [("vector.coverage.ablation", 2)]
    if not timestamps:
        assert passes[0]["gpu_ms"] == 0.0


def test_the_documentation_is_the_signature_and_what_it_ablates():
    assert str(inspect.signature(ablation)) == "(scene_json, sample_count, certificate=None)"
    assert ablation.__doc__.startswith("Render one torture-sheet layer through the pre-ROZOV raster pipelines.\n\n")
    assert "sample_count=4 changes only the raster sample count" in ablation.__doc__


def sliver_sheet(seed, size):
    """Thin slanted slivers (0.1 to 0.8 px wide) and small polygons (radius
    0.6 to 3 px) at seeded places."""
    rng = random.Random(seed)
    polygons = []
    for _ in range(10):
        x, y = rng.uniform(2, size - 6), rng.uniform(2, size - 20)
        w, h, dx = rng.uniform(0.1, 0.8), rng.uniform(8, 18), rng.uniform(-3, 3)
        polygons.append({"exterior": [[f32(x), f32(y)], [f32(x + w), f32(y)], [f32(x + w + dx), f32(y + h)],
                                      [f32(x + dx), f32(y + h)]]})
    for _ in range(14):
        cx, cy, r = rng.uniform(3, size - 3), rng.uniform(3, size - 3), rng.uniform(0.6, 3)
        n, a0 = rng.randint(3, 7), rng.uniform(0, 2 * math.pi)
        polygons.append({"exterior": [[f32(cx + r * math.cos(a0 + 2 * math.pi * i / n)),
                                       f32(cy + r * math.sin(a0 + 2 * math.pi * i / n))] for i in range(n)]})
    return polygons


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_four_samples_bring_the_raster_fill_closer_to_the_exact_coverage(seed):
    size = 64
    text = scene(size, size, layer(sliver_sheet(seed, size)))
    exact = q.vector_render_analytic_py(text, include_coverage=True)["coverage"][0].astype(np.float64)
    one, four = ablation(text, 1), ablation(text, 4)
    keep(f"ablation_sheet_{seed}_1", one)
    keep(f"ablation_sheet_{seed}_4", four)
    assert one.shape == four.shape == (size, size, 4)
    error_one = np.abs(one[..., 3] / 255 - exact).mean()
    error_four = np.abs(four[..., 3] / 255 - exact).mean()
    assert error_four <= 0.6 * error_one, (error_one, error_four)
    assert error_one > 0.005  # the sheet is hard for one sample
