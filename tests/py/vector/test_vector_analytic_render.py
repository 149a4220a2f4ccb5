"""The analytic coverage render from Python: the result's keys and shapes,
the report, the record dictionaries, the errors at the boundary, and the
coverage of seeded scenes against shapely's exact areas of each layer's
region in every pixel square."""

import inspect
import json
import math
import random

import numpy as np
import pytest

import _quarvex as q
from timeouts import scaled_timeout

ZERO_1X1 = "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119"
REPORT_KEYS = [
    "quality", "width", "height", "layer_count", "primitive_count", "line_count", "arc_count", "tile_columns",
    "tile_rows", "tile_capacity", "measured_memberships", "written_memberships", "populated_tiles",
    "active_pixel_count", "resolve_pixel_count", "dispatch_retries", "allocation_bytes", "wall_ms", "output_sha256",
    "structured_errors", "execution_report_json", "layers",
]


def layer(name, rule="nonzero", color=(1, 0, 0, 1), polygons=(), polylines=()):
    return {"name": name, "quality": "analytic", "fill_rule": rule, "color": list(color),
            "polygons": list(polygons), "polylines": list(polylines)}


def scene(width, height, *layers):
    return json.dumps({"width": width, "height": height, "layers": list(layers)})


def square(x0, y0, x1, y1):
    return {"exterior": [[x0, y0], [x1, y0], [x1, y1], [x0, y1]]}


SQUARE_SCENE = scene(6, 5, layer("a", color=(1, 0, 0, 0.5), polygons=[square(2, 2, 3, 3)]), layer("empty"))


def test_the_same_text_renders_to_the_same_image_and_report_order():
    first = q.vector_render_analytic_py(SQUARE_SCENE)
    second = q.vector_render_analytic_py(SQUARE_SCENE)
    assert list(first) == ["rgba", "report"]
    assert np.array_equal(first["rgba"], second["rgba"])
    report = first["report"]
    assert list(report) == REPORT_KEYS
    assert report["quality"] == "analytic"
    assert report["output_sha256"] == second["report"]["output_sha256"]
    assert report["written_memberships"] == report["measured_memberships"] == 4
    assert report["structured_errors"] == [0, 0, 0, 0]
    assert (report["width"], report["height"], report["layer_count"]) == (6, 5, 2)
    assert (report["primitive_count"], report["line_count"], report["arc_count"]) == (4, 4, 0)
    rgba = first["rgba"]
    assert rgba.shape == (5, 6, 4) and rgba.dtype == np.uint8
    # Red at alpha 0.5 on the one pixel the square covers, straight RGBA.
    expected = np.zeros((5, 6, 4), np.uint8)
    expected[2, 2] = (255, 0, 0, 128)
    assert np.array_equal(rgba, expected)


def test_a_second_render_of_the_same_scene_compiles_nothing():
    # A text no other test renders, so the first call is a miss.
    text = scene(4, 3, layer("once", color=(0, 1, 0, 1), polygons=[square(1, 1, 3, 2)]))
    before = q._coverage_scene_compilations_for_test()
    first = q.vector_render_analytic_py(text)
    assert q._coverage_scene_compilations_for_test() == before + 1
    second = q.vector_render_analytic_py(text)
    # The same scene spelled differently hits the cache's second level.
    respelled = q.vector_render_analytic_py(" " + text.replace(", ", ","))
    assert q._coverage_scene_compilations_for_test() == before + 1
    for out in (second, respelled):
        assert np.array_equal(out["rgba"], first["rgba"])
        assert out["report"]["output_sha256"] == first["report"]["output_sha256"]
    assert first["rgba"][1, 1:3].tolist() == [[0, 255, 0, 255]] * 2 and first["rgba"][..., 3].sum() == 2 * 255


def test_both_flags_add_coverage_and_records_and_an_empty_layer_reports_zeros():
    out = q.vector_render_analytic_py(SQUARE_SCENE, include_coverage=True, include_records=True)
    assert list(out) == ["rgba", "coverage", "records", "report"]
    coverage = out["coverage"]
    assert coverage.shape == (2, 5, 6) and coverage.dtype == np.float32
    assert coverage[0, 2, 2] == 1.0 and coverage.sum() == 1.0
    layers = out["report"]["layers"]
    assert [list(entry) for entry in layers] == [["name", "fill_rule", "minimum", "maximum", "mean",
                                                 "nonzero_pixels"]] * 2
    assert layers[0]["nonzero_pixels"] == 1 and layers[0]["mean"] == 1.0 / 30
    assert layers[1] == {"name": "empty", "fill_rule": "nonzero", "minimum": 0.0, "maximum": 0.0, "mean": 0.0,
                         "nonzero_pixels": 0}
    records = out["records"]
    assert [list(r) for r in records] == [["kind", "geometry", "bounds", "layer", "winding", "stable_id"]] * 4
    # The square's top and bottom edges are horizontal: winding 0.
    assert sorted(r["winding"] for r in records) == [-1, 0, 0, 1]


def test_one_layer_coverage_keeps_its_layer_axis():
    out = q.vector_render_analytic_py(scene(3, 2, layer("a", polygons=[square(0, 0, 1, 1)])), include_coverage=True)
    assert out["coverage"].shape == (1, 2, 3)


def test_a_scene_touching_no_pixel_has_the_digest_of_zero_bytes():
    out = q.vector_render_analytic_py(scene(1, 1, layer("a", polygons=[square(-5, 0, -2, 1)])))
    assert out["report"]["output_sha256"] == ZERO_1X1
    assert not out["rgba"].any()


def test_the_certificate_lists_the_three_passes():
    cert = q.vector_render_analytic_py(SQUARE_SCENE, certificate=True)
    report = json.loads(cert["report"]["execution_report_json"])
    text = json.dumps(report)
    for name in ("vector.coverage.bin", "vector.coverage.raster", "vector.coverage.resolve"):
        assert name in text


def test_primitives_are_returned_for_a_scene_the_render_refuses_for_its_budget():
    # 1024 x 1024 tiles, as many slots in each as a corner tile needs for
    # its 130 of the 260 edges of 65 full-image squares: 545 MB of tile
    # slots, past the 512 MiB bin budget.
    big = scene(16384, 16384, layer("a", polygons=[square(0, 0, 16384, 16384)] * 65))
    with pytest.raises(q.MemoryBudgetExceeded, match=r"^vector_coverage_bin_budget: "):
        q.vector_render_analytic_py(big)
    out = q.vector_coverage_primitives_py(big)
    assert list(out) == ["width", "height", "fill_rules", "colors", "records"]
    assert (out["width"], out["height"], out["fill_rules"], out["colors"]) == (16384, 16384, ["nonzero"],
                                                                              [[1.0, 0.0, 0.0, 1.0]])
    assert len(out["records"]) == 260


@pytest.mark.parametrize("kwargs, name", [({"include_coverage": 1}, "include_coverage"),
                                          ({"include_records": "yes"}, "include_records")])
def test_flags_must_be_bools(kwargs, name):
    with pytest.raises(TypeError, match=name):
        q.vector_render_analytic_py(SQUARE_SCENE, **kwargs)


def test_scene_json_must_be_a_str():
    with pytest.raises(TypeError, match="scene_json"):
        q.vector_render_analytic_py(b"{}")


@pytest.mark.parametrize("function", [q.vector_render_analytic_py, q.vector_coverage_primitives_py])
def test_a_decode_error_is_an_upload_runtime_error(function):
    with pytest.raises(RuntimeError, match=r"^\[Upload\] Upload error: vector_coverage_scene_json: "):
        function('{"width": 1}')


def test_a_pixel_needing_257_break_values_is_refused_with_the_overflow_words():
    copies = [{"exterior": [[0.2, 0.2], [0.8, 0.3], [0.5, 0.8]]}] * 16
    with pytest.raises(RuntimeError) as caught:
        q.vector_render_analytic_py(scene(1, 1, layer("a", polygons=copies)))
    assert str(caught.value).endswith(
        '{"status":"vector_coverage_overflow","bin":0,"active_list":0,"breakpoints":1,"dispatch_stage_bits":3}')


# --- accuracy against shapely's exact areas -------------------------------

SIZE = 64


def f32(v):
    return float(np.float32(v))


def star(rng, cx, cy, r_min, r_max, count, clockwise):
    angles = [(k + rng.uniform(0, 0.5)) * 2 * math.pi / count for k in range(count)]
    ring = [[f32(cx + rng.uniform(r_min, r_max) * math.cos(a)), f32(cy + rng.uniform(r_min, r_max) * math.sin(a))]
            for a in angles]
    return ring[::-1] if clockwise else ring


def star_ring(cx, cy, radius, points, step, turn=0.1):
    """The ring through `points` vertices on a circle, taking every `step`-th:
    a ring crossing itself that winds `step` times around its centre."""
    return [[f32(cx + radius * math.cos(turn + 2 * math.pi * step * k / points)),
             f32(cy + radius * math.sin(turn + 2 * math.pi * step * k / points))] for k in range(points)]


def self_overlapping_rings(rng, size):
    """Rings crossing themselves or their exterior, at seeded places: a
    pentagram (its centre winds twice), a heptagram {7/3} (three times at
    the centre), a bow tie (lobes of opposite winding) and a hole reaching
    out of its exterior (winding -1 outside the exterior)."""
    def place():
        return rng.uniform(0.15 * size, 0.85 * size), rng.uniform(0.15 * size, 0.85 * size)

    (ax, ay), (bx, by), (cx, cy), (dx, dy) = place(), place(), place(), place()
    r = 0.12 * size
    bow = [[f32(cx - r), f32(cy - 0.6 * r)], [f32(cx + r), f32(cy + 0.7 * r)], [f32(cx + r), f32(cy - 0.5 * r)],
           [f32(cx - r), f32(cy + 0.8 * r)]]
    return [{"exterior": star_ring(ax, ay, r, 5, 2)},
            {"exterior": star_ring(bx, by, 1.2 * r, 7, 3, rng.uniform(0, 1))},
            {"exterior": bow},
            {"exterior": [[f32(dx - r), f32(dy - r)], [f32(dx + r), f32(dy - r)], [f32(dx + r), f32(dy + r)],
                          [f32(dx - r), f32(dy + r)]],
             "holes": [[[f32(dx - 0.5 * r), f32(dy - 0.4 * r)], [f32(dx + 1.6 * r), f32(dy - 0.3 * r)],
                        [f32(dx + 1.5 * r), f32(dy + 0.5 * r)], [f32(dx - 0.4 * r), f32(dy + 0.6 * r)]]]}]


def accuracy_scene(seed, size=SIZE, overlapping=False):
    rng = random.Random(seed)
    k = size / 64
    polygons = []
    for _ in range(3 if size <= 64 else 7):
        cx, cy, outer = rng.uniform(5, size - 5), rng.uniform(5, size - 5), rng.uniform(6, 16) * min(k, 1.5)
        holes = [star(rng, cx, cy, 0.1 * outer, 0.25 * outer, rng.randint(3, 6), rng.random() < 0.5)]
        polygons.append({"exterior": star(rng, cx, cy, 0.6 * outer, outer, rng.randint(5, 9), rng.random() < 0.5),
                         "holes": holes})
    # A grid of cells sharing edges, and two overlapping squares.
    grid = [square(f32(k * (40 + 3.3 * i)), f32(k * (3 + 2.7 * j)), f32(k * (43.3 + 3.3 * i)),
                   f32(k * (5.7 + 2.7 * j))) for i in range(4) for j in range(3)]
    bow = [square(*(f32(k * v) for v in (4.25, 40.5, 20.75, 58))), square(*(f32(k * v) for v in (12.5, 44.125, 27, 61.5)))]
    if overlapping:
        bow += self_overlapping_rings(rng, size)
    polylines = [{"path": [[f32(rng.uniform(0, size)), f32(rng.uniform(0, size))] for _ in range(3)],
                  "width": w, "cap": "round", "join": "round"} for w in (0.5, 3.0, 11.0)]
    polylines.append({"path": [[f32(10 * k), f32(10 * k)], [f32(54 * k), f32(20 * k)]], "width": 40, "cap": "round",
                      "join": "round"})
    return [layer("fill", "nonzero", (0, 0, 1, 1), polygons + grid + bow),
            layer("parity", "evenodd", (0, 1, 0, 0.5), polygons + bow),
            layer("strokes", "nonzero", (1, 0, 0, 0.75), (), polylines)]


def save_coverage_png(path, coverage):
    from PIL import Image
    planes = [np.clip(np.round(c * 255), 0, 255).astype(np.uint8) for c in coverage]
    strip = np.concatenate([np.pad(p, 1, constant_values=128) for p in planes], axis=1)
    Image.fromarray(strip).resize((strip.shape[1] * 3, strip.shape[0] * 3), Image.NEAREST).save(path)


@pytest.mark.parametrize("seed, size, overlapping", [(3, 64, False), (11, 64, False), (7, 128, True),
                                                     (19, 128, True), (23, 128, True)])
def test_coverage_is_within_half_an_eight_bit_step_of_shapely(seed, size, overlapping, tmp_path):
    import coverage_area_oracle
    layers = accuracy_scene(seed, size, overlapping)
    out = q.vector_render_analytic_py(scene(size, size, *layers), include_coverage=True)
    save_coverage_png(tmp_path / "coverage.png", out["coverage"])
    exact = coverage_area_oracle.scene_pixel_areas({"width": size, "height": size, "layers": layers})
    error = np.abs(out["coverage"].astype(np.float64) - exact)
    worst = np.unravel_index(np.argmax(error), error.shape)
    assert error.max() <= 0.5 / 255, (error.max(), worst)
    assert (exact > 0.5).sum() > 500 * (size // 64) ** 2  # the scene covers real area


def test_more_active_pixels_than_one_dispatch_takes_render_in_windows():
    # A triangle over 2100 x 2100: 4.4 million active pixels, more than the
    # 65535 workgroups of 64 one dispatch reaches.
    n = 2100
    triangle = {"exterior": [[1, 1], [n - 1, 1], [n / 2, n - 1]]}
    out = q.vector_render_analytic_py(scene(n, n, layer("a", polygons=[triangle])), include_coverage=True)
    coverage = out["coverage"][0].astype(np.float64)
    assert out["report"]["active_pixel_count"] > 65535 * 64
    assert coverage.sum() == pytest.approx((n - 2) ** 2 / 2, rel=1e-6)
    assert coverage[n // 2, n // 2] == 1.0 and coverage[0, 0] == 0.0 and coverage[n - 1, 1] == 0.0
    assert tuple(out["rgba"][n // 2, n // 2]) == (255, 0, 0, 255)


def test_an_image_whose_resolved_output_passes_one_storage_binding_renders():
    # 3000 x 3000 pixels of 16 resolved bytes: past a 128 MiB binding, bound a
    # window at a time. The square covers pixels 2900 to 2989 exactly.
    out = q.vector_render_analytic_py(scene(3000, 3000, layer("a", polygons=[square(2900, 2900, 2990, 2990)])))
    alpha = out["rgba"][..., 3]
    assert (alpha == 255).sum() == 90 * 90 and alpha[2900:2990, 2900:2990].min() == 255
    assert alpha.sum() == 255 * 90 * 90


BUDGET = 512 * 2**20


def test_a_frame_past_one_band_renders_band_by_band_with_exact_coverage(tmp_path):
    # One triangle over 2900 x 2900: all its tables and readbacks at once
    # come to 572334160 bytes, past the 512 MiB budget; it renders in row
    # bands, one band's buffers at a time.
    import coverage_area_oracle
    n = 2900
    layers = [layer("a", polygons=[{"exterior": [[1, 1], [n - 1, 1], [n / 2, n - 1]]}])]
    before = q.global_memory_metrics()["peak_total_bytes"]
    out = q.vector_render_analytic_py(scene(n, n, *layers), include_coverage=True)
    report = out["report"]
    assert report["allocation_bytes"] <= BUDGET
    assert q.global_memory_metrics()["peak_total_bytes"] - before <= BUDGET
    coverage = out["coverage"][0].astype(np.float64)
    save_coverage_png(tmp_path / "corner.png", out["coverage"][:, n - 40:, n // 2 - 40:n // 2 + 40])
    exact = coverage_area_oracle.scene_pixel_areas({"width": n, "height": n, "layers": layers})[0]
    # Every pixel within two units in the last place of the frame's
    # coordinates (2.4e-4 at 2900) of its exact area; outside 0, and inside
    # 1, exactly, but next to an edge pixel, where the edges' breaks split
    # the pixel.
    assert np.abs(coverage - exact).max() <= 2 * np.spacing(np.float32(n))
    assert not coverage[exact == 0.0].any()
    edge = (exact > 0) & (exact < 1)
    assert edge.sum() > 1.9 * n  # two slanted edges, about one pixel a row each
    near_edge = edge | np.roll(edge, 1, axis=1) | np.roll(edge, -1, axis=1)
    deep = (exact == 1.0) & ~near_edge
    assert deep.sum() > 0.99 * (exact == 1.0).sum() and (coverage[deep] == 1.0).all()
    # Every pixel of the ring's box, the column its right edge ends on too.
    assert report["active_pixel_count"] == (n - 1) * (n - 2) and tuple(out["rgba"][n // 2, n // 2]) == (255, 0, 0, 255)


def test_a_4096_square_frame_renders_within_the_budget():
    n = 4096
    triangle = {"exterior": [[1, 1], [n - 1, 1], [n / 2, n - 1]]}
    out = q.vector_render_analytic_py(scene(n, n, layer("a", polygons=[triangle])))
    alpha = out["rgba"][..., 3]
    assert out["report"]["allocation_bytes"] <= BUDGET
    # Full along the middle row between the slanted edges, empty outside.
    row = alpha[n // 2]
    assert row[n // 4 + 2:3 * n // 4 - 2].min() == 255 and not row[:n // 4 - 2].any() and not row[3 * n // 4 + 2:].any()
    assert not alpha[0].any() and alpha[1, 2:n - 2].min() == 255 and not alpha[n - 1].any()
    assert alpha.sum(dtype=np.int64) / 255 == pytest.approx((n - 2) ** 2 / 2, rel=1e-4)


def test_a_frame_whose_image_the_budget_cannot_hold_is_refused_before_any_gpu_object():
    before = q.global_memory_metrics()["peak_total_bytes"]
    with pytest.raises(q.MemoryBudgetExceeded) as refused:
        q.vector_render_analytic_py(scene(8192, 8192, layer("a", polygons=[square(1, 1, 3, 3)])))
    assert str(refused.value) == ("vector_coverage_raster_budget: a 8192 x 8192 frame of 1 layer(s) needs 1610612736 "
                                  "bytes of image and coverage, over the budget of 536870912")
    assert q.global_memory_metrics()["peak_total_bytes"] - before < 2**20


def test_bins_past_one_storage_binding_are_refused_before_any_gpu_buffer():
    # A 3000-vertex ring inside the first tile of 2048 x 2048: the bins
    # hold as many slots in each of the 16384 tiles as the fullest needs,
    # 196608000 bytes of tile slots, within the bin budget but past a 128 MiB
    # storage binding.
    n, k = 2048, 3000
    ring = [[f32(8 + 7 * math.cos(2 * math.pi * i / k)), f32(8 + 7 * math.sin(2 * math.pi * i / k))] for i in range(k)]
    before = q.global_memory_metrics()["peak_total_bytes"]
    with pytest.raises(q.MemoryBudgetExceeded,
                       match=r"^vector_coverage_bin_budget: tile indices need 196608000 bytes, over the device's "
                             r"storage binding of \d+$"):
        q.vector_render_analytic_py(scene(n, n, layer("a", polygons=[{"exterior": ring}])))
    assert q.global_memory_metrics()["peak_total_bytes"] - before < 2**20


@pytest.mark.parametrize("vertices", [97, 1000, 100000])
def test_a_ring_of_more_vertices_than_an_active_list_holds_matches_shapely(vertices, tmp_path):
    # A circle of radius 28.3 on 64 x 64: its ring has more records than a
    # pixel's active list holds, but each row band crosses only a few.
    import coverage_area_oracle
    ring = [[f32(32 + 28.3 * math.cos(2 * math.pi * k / vertices)), f32(32 + 28.3 * math.sin(2 * math.pi * k / vertices))]
            for k in range(vertices)]
    layers = [layer("circle", polygons=[{"exterior": ring}])]
    out = q.vector_render_analytic_py(scene(SIZE, SIZE, *layers), include_coverage=True)
    save_coverage_png(tmp_path / "circle.png", out["coverage"])
    exact = coverage_area_oracle.scene_pixel_areas({"width": SIZE, "height": SIZE, "layers": layers})
    assert np.abs(out["coverage"].astype(np.float64) - exact).max() <= 2.4e-5
    assert (exact == 1.0).sum() > 2000 and out["report"]["primitive_count"] == vertices


def radial_star(seed, count, size, inner):
    """A simple ring of `count` vertices around the image centre, at seeded
    radii between inner and 1 times 0.47 size and seeded angles near the
    regular ones: a star of thin spikes, many edges to a row."""
    rng = random.Random(seed)
    c, r = size / 2, 0.47 * size
    return [[f32(c + radius * math.cos(angle)), f32(c + radius * math.sin(angle))]
            for radius, angle in ((rng.uniform(inner * r, r), 2 * math.pi * (k + rng.uniform(-0.3, 0.3)) / count)
                                  for k in range(count))]


def simple_polygon_pixel_areas(ring, size):
    """Each pixel square's area inside a simple polygon, from shapely: the
    polygon clipped to each row, the row to each pixel."""
    import shapely
    polygon = shapely.Polygon(np.asarray(ring, np.float64))
    assert polygon.is_valid
    areas = np.zeros((size, size))
    for y in range(size):
        row = shapely.clip_by_rect(polygon, 0, y, size, y + 1)
        if not row.is_empty:
            areas[y] = shapely.area([shapely.clip_by_rect(row, x, y, x + 1, y + 1) for x in range(size)])
    return areas


@pytest.mark.parametrize("vertices, size, inner", [(10000, 64, 0.9), (10000, 128, 0.9), (100000, 128, 0.99)])
def test_a_many_vertex_star_matches_shapely_under_both_rules(vertices, size, inner, tmp_path):
    # Rows crossed by hundreds or thousands of the star's edges: more than
    # one pixel's active list, so its pixels go to the dense entry; on 64 x
    # 64 a pixel of the spikes holds dozens of nearly radial edges.
    ring = radial_star(5, vertices, size, inner)
    edges = list(zip(ring, ring[1:] + ring[:1]))
    assert max(sum(1 for a, b in edges if min(a[1], b[1]) < y + 1 and max(a[1], b[1]) > y) for y in range(size)) > 96
    layers = [layer("star", polygons=[{"exterior": ring}]), layer("parity", "evenodd", polygons=[{"exterior": ring}])]
    out = q.vector_render_analytic_py(scene(size, size, *layers), include_coverage=True)
    save_coverage_png(tmp_path / "star.png", out["coverage"])
    exact = simple_polygon_pixel_areas(ring, size)
    assert np.abs(out["coverage"].astype(np.float64) - exact[None]).max() <= 2.4e-5
    assert (exact == 1.0).sum() > 0.5 * size * size and ((exact > 0) & (exact < 1)).sum() > 4 * size


def test_a_star_of_slanted_pixel_long_edges_matches_shapely(tmp_path):
    # 100000 vertices at radii 0.9 to 1 on 64 x 64: hundreds of edges about
    # a pixel long, slanted ones included, through each pixel of the spikes,
    # and a ring whose records are more than one pixel's loop may read.
    size = 64
    ring = radial_star(5, 100000, size, 0.9)
    layers = [layer("star", polygons=[{"exterior": ring}])]
    out = q.vector_render_analytic_py(scene(size, size, *layers), include_coverage=True)
    save_coverage_png(tmp_path / "star.png", out["coverage"])
    exact = simple_polygon_pixel_areas(ring, size)
    assert np.abs(out["coverage"][0].astype(np.float64) - exact).max() <= 2.4e-5
    # The spike tips reaching a few hundredths of a pixel into the first
    # and last rows of the star are drawn, not lost.
    assert exact[1].max() > 5e-5 and exact[62].max() > 3e-5
    assert (exact == 1.0).sum() > 0.5 * size * size and ((exact > 0) & (exact < 1)).sum() > 4 * size


def coastline(seed, count, size):
    """A simple ring of `count` vertices around the image centre whose
    radius wanders by up to 12 % at 4000 seeded harmonics, amplitudes
    falling as 1/k: a shore about 2.4 times the length of its circle, many
    short edges to each pixel it crosses."""
    rng = np.random.default_rng(seed)
    harmonics = np.arange(1, 4001)
    spectrum = np.zeros(count // 2 + 1, complex)
    spectrum[1:4001] = np.exp(2j * np.pi * rng.random(4000)) / harmonics
    wiggle = np.fft.irfft(spectrum, count)
    radius = 0.4 * size * (1 + 0.12 * wiggle / np.abs(wiggle).max())
    theta = 2 * np.pi * np.arange(count) / count
    return np.stack([size / 2 + radius * np.cos(theta), size / 2 + radius * np.sin(theta)], 1).astype(np.float32)


def test_a_million_vertex_coastline_matches_shapely(tmp_path):
    # A ring of 10^6 records on 256 x 256: every row band holds thousands,
    # each pixel of the shore hundreds, and binned by the ring's box the
    # tile slots alone would pass the bin budget.
    import shapely
    size = 256
    ring = coastline(11, 1_000_000, size)
    out = q.vector_render_analytic_py(scene(size, size, layer("shore", polygons=[{"exterior": ring.tolist()}])),
                                      include_coverage=True)
    coverage = out["coverage"][0].astype(np.float64)
    save_coverage_png(tmp_path / "shore.png", out["coverage"])
    assert out["report"]["primitive_count"] == 1_000_000
    polygon = shapely.Polygon(ring.astype(np.float64))
    assert polygon.is_valid and polygon.length > 2 * (2 * math.pi * 0.4 * size)
    # Exact areas in rows through the shore's top and bottom (where it runs
    # along the row) and across it, every pixel of each, within 2 units in
    # the last place of the frame's single-precision coordinates (as for
    # the large frames above: boundaries near x = 230 round to 1.5e-5).
    tolerance = 2 * float(np.spacing(np.float32(size)))
    top, bottom = int(ring[:, 1].min()), int(ring[:, 1].max())
    rows = [top, bottom] + list(range(top + 5, bottom, 29))
    for y in rows:
        band = shapely.clip_by_rect(polygon, 0, y, size, y + 1)
        exact = shapely.area([shapely.clip_by_rect(band, x, y, x + 1, y + 1) for x in range(size)])
        assert np.abs(coverage[y] - exact).max() <= tolerance, y
        assert ((exact > 0) & (exact < 1)).sum() >= 2
    partial = ((coverage > 0) & (coverage < 1)).sum()
    assert partial > 4 * size and abs(coverage.sum() - polygon.area) <= tolerance * partial
    assert (coverage[size // 2, size // 2 - 60:size // 2 + 60] == 1.0).all() and coverage[:8].max() == 0.0


@pytest.mark.parametrize("seed", [7, 19, 23])
def test_a_self_overlapping_ring_is_filled_where_doubly_wound_only_under_nonzero(seed):
    # The pentagram's centre pixel winds twice, the heptagram's three times.
    rings = self_overlapping_rings(random.Random(seed), 128)
    pixel = [(int(np.mean([p[0] for p in r["exterior"]])), int(np.mean([p[1] for p in r["exterior"]])))
             for r in rings[:2]]
    layers = [layer("nonzero", "nonzero", polygons=rings[:2]), layer("evenodd", "evenodd", polygons=rings[:2])]
    coverage = q.vector_render_analytic_py(scene(128, 128, *layers), include_coverage=True)["coverage"]
    (px, py), (hx, hy) = pixel
    assert (coverage[0, py, px], coverage[1, py, px]) == (1.0, 0.0)
    assert (coverage[0, hy, hx], coverage[1, hy, hx]) == (1.0, 1.0)


# Edges crossing the row centre y = 3.5 within a unit in the last place of
# the pixel edge x = 4, on either side of it: the baseline and the raster
# must both take the single-precision crossing, or pixel (4, 3) reads as the
# complement of its coverage.
@pytest.mark.parametrize("edge", [
    [[4.353654384613037, 0.8741013407707214], [3.913384437561035, 4.143123149871826]],  # 3.9999998876 in doubles
    [[3.053788185119629, 1.4252431392669678], [5.709833145141602, 7.249147891998291]],  # 4.0000000030 in doubles
])
@pytest.mark.parametrize("rule", ["nonzero", "evenodd"])
def test_an_edge_a_rounding_away_from_a_pixels_left_edge_keeps_the_pixels_coverage(edge, rule):
    import coverage_area_oracle
    (xa, ya), (xb, yb) = edge
    layers = [layer("quad", rule, polygons=[{"exterior": [[0.5, ya], [xa, ya], [xb, yb], [0.5, yb]]}])]
    coverage = q.vector_render_analytic_py(scene(8, 8, *layers), include_coverage=True)["coverage"][0]
    exact = coverage_area_oracle.scene_pixel_areas({"width": 8, "height": 8, "layers": layers})[0]
    assert 0 < exact[3, 4] < 0.2
    assert abs(coverage[3, 4] - exact[3, 4]) <= 0.5 / 255, (coverage[3, 4], exact[3, 4])
    assert np.abs(coverage - exact).max() <= 0.5 / 255


# An edge just left of a pixel's left edge (5e-6, within the raster's
# tolerance) is part of the pixel's starting state; counted once more as a
# crossing it would turn the pixel inside out.
NEAR_TWO = float(np.float32(2 - 5e-6))


@pytest.mark.parametrize("rule, polygon, expected", [
    # Even-odd: the square's left edge; pixel 2 is wholly inside.
    ("evenodd", {"exterior": [[NEAR_TWO, 1], [5, 1], [5, 3], [NEAR_TWO, 3]]}, [0, 2 - NEAR_TWO, 1, 1, 1, 0]),
    # Nonzero: a hole's left edge; pixel 2 is wholly in the hole.
    ("nonzero", {"exterior": [[0, 0], [6, 0], [6, 4], [0, 4]], "holes": [[[NEAR_TWO, 1], [4, 1], [4, 3], [NEAR_TWO, 3]]]},
     [1, 1 - (2 - NEAR_TWO), 0, 0, 1, 1]),
])
def test_an_edge_just_left_of_a_pixel_counts_once(rule, polygon, expected):
    coverage = q.vector_render_analytic_py(scene(6, 4, layer("a", rule, polygons=[polygon])),
                                           include_coverage=True)["coverage"][0]
    for row in (1, 2):
        assert coverage[row].tolist() == pytest.approx(expected, abs=1e-6), row


@pytest.mark.parametrize("function, signature", [
    (q.vector_render_analytic_py,
     "vector_render_analytic_py(scene_json, include_coverage=False, include_records=False, certificate=None)"),
    (q.vector_coverage_primitives_py, "vector_coverage_primitives_py(scene_json)"),
])
def test_the_documentation_is_the_signature_alone(function, signature):
    assert function.__doc__ is None  # the text signature is the whole documentation
    assert str(inspect.signature(function)) == signature[len(function.__name__):]


# --- identity across processes and back-ends -----------------------------

CHILD_RENDER = r"""
import hashlib, json, sys
sys.path[:0] = [{tests!r}, {helpers!r}]
import _quarvex as q
import test_vector_analytic_render as t
q.Session(backend={backend!r})
out = q.vector_render_analytic_py(t.scene(48, 40, *t.accuracy_scene(5)), include_coverage=True)
print(json.dumps([hashlib.sha256(out["coverage"].tobytes()).hexdigest(),
                  hashlib.sha256(out["rgba"].tobytes()).hexdigest(), out["report"]["output_sha256"]]))
"""


def child_digests(backend):
    from pathlib import Path
    from helpers import run_python
    done = run_python(CHILD_RENDER.format(tests=str(Path(__file__).parent), helpers=str(Path(__file__).parents[2]),
                                          backend=backend), timeout=scaled_timeout(300))
    if done.returncode != 0 and "no adapter" in done.stderr.lower():
        pytest.skip(f"no {backend} adapter here")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_two_processes_on_vulkan_give_identical_bytes():
    assert child_digests("vulkan") == child_digests("vulkan")


def test_vulkan_and_gl_give_identical_bytes():
    assert child_digests("vulkan") == child_digests("gl")
