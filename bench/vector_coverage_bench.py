"""Analytic coverage render benchmark: vector_render_analytic_py beside
pycairo's anti-aliased fill and stroke on one seeded 1024 x 1024 scene of
2,000 polygons and strokes, in one process, as alternated pairs. Reports
each renderer's time per image and each pair's ratio, then the largest
per-pixel coverage error of both against shapely's exact pixel areas.
Information only: lavapipe runs the compute passes on the CPU, and cairo's
image surfaces hold 8-bit coverage (A8), so its error includes up to
0.5/255 of rounding that the float coverage compared here does not have.

The first render compiles the scene; the timed pairs render it again from
the compiled-scene cache (the GPU passes and the readback run every time).
cairo draws each layer into an A8 mask (one fill of all the layer's rings
under its fill rule; one stroke, with round caps and joins, of all the
polylines of each width) and composites the layer's colour through it onto an ARGB32 image,
the same work as the analytic render's coverage and resolve.

Needs a test build and pycairo (requirements.lock). Run by hand:

    source scripts/env.sh && python bench/vector_coverage_bench.py [--pairs 5]
"""

import argparse
import json
import math
import os
import random
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "py", "vector"))
import coverage_area_oracle as oracle  # noqa: E402


def parse_args(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--shapes", type=int, default=2000)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    return parser.parse_args(argv)


def f32(v):
    return float(np.float32(v))


def star(rng, cx, cy, r_min, r_max, count):
    angles = [(k + rng.uniform(0, 0.5)) * 2 * math.pi / count for k in range(count)]
    ring = [[f32(cx + rng.uniform(r_min, r_max) * math.cos(a)), f32(cy + rng.uniform(r_min, r_max) * math.sin(a))]
            for a in angles]
    return ring[::-1] if rng.random() < 0.5 else ring


def bench_scene(size, shapes, seed):
    """Four layers: star polygons with holes (nonzero), overlapping stars
    (even-odd), a grid of cells sharing edges, and strokes of widths 0.5 to
    40. Shapes split 45 / 15 / 10 / 30 per cent."""
    rng = random.Random(seed)
    n_fill, n_parity, n_grid = int(0.45 * shapes), int(0.15 * shapes), int(0.10 * shapes)
    n_strokes = shapes - n_fill - n_parity - n_grid

    def polygon(outer):
        cx, cy = rng.uniform(0, size), rng.uniform(0, size)
        p = {"exterior": star(rng, cx, cy, 0.6 * outer, outer, rng.randint(5, 9))}
        if rng.random() < 0.5:
            p["holes"] = [star(rng, cx, cy, 0.1 * outer, 0.3 * outer, rng.randint(3, 6))]
        return p

    fill = [polygon(rng.uniform(3, 30)) for _ in range(n_fill)]
    parity = [polygon(rng.uniform(8, 40)) for _ in range(n_parity)]
    columns = max(1, int(math.sqrt(n_grid)))
    cell = f32(size / (3 * columns))
    x0, y0 = f32(0.55 * size + 0.37), f32(0.6 * size + 0.21)
    grid = [{"exterior": [[f32(x0 + i * cell), f32(y0 + j * cell)], [f32(x0 + (i + 1) * cell), f32(y0 + j * cell)],
                          [f32(x0 + (i + 1) * cell), f32(y0 + (j + 1) * cell)],
                          [f32(x0 + i * cell), f32(y0 + (j + 1) * cell)]]}
            for k in range(n_grid) for i, j in [(k % columns, k // columns)]]
    widths = [0.5, 1.0, 2.0, 3.0, 5.0, 8.0, 12.0, 20.0, 40.0]
    strokes = []
    for _ in range(n_strokes):
        x, y, reach = rng.uniform(0, size), rng.uniform(0, size), rng.uniform(10, 80)
        path = [[f32(x + rng.uniform(-reach, reach)), f32(y + rng.uniform(-reach, reach))]
                for _ in range(rng.randint(2, 4))]
        strokes.append({"path": path, "width": rng.choice(widths[:-1]) if rng.random() < 0.97 else 40.0,
                        "cap": "round", "join": "round"})

    def layer(name, rule, color, polygons=(), polylines=()):
        return {"name": name, "quality": "analytic", "fill_rule": rule, "color": color,
                "polygons": list(polygons), "polylines": list(polylines)}

    return {"width": size, "height": size, "layers": [
        layer("fill", "nonzero", [0.1, 0.3, 0.9, 1.0], fill),
        layer("parity", "evenodd", [0.0, 0.8, 0.2, 0.6], parity),
        layer("grid", "nonzero", [0.9, 0.7, 0.1, 0.8], grid),
        layer("strokes", "nonzero", [0.9, 0.1, 0.1, 0.75], (), strokes),
    ]}


def cairo_render(cairo, scene):
    """Per-layer A8 coverage masks and the composited ARGB32 image."""
    width, height = scene["width"], scene["height"]
    image = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    target = cairo.Context(image)
    masks = []
    for layer in scene["layers"]:
        mask = cairo.ImageSurface(cairo.FORMAT_A8, width, height)
        ctx = cairo.Context(mask)
        ctx.set_source_rgba(0, 0, 0, 1)
        if layer["polygons"]:
            # cairo's winding rule reads the rings as given: orient them as
            # the analytic render does, holes against their exterior.
            for ring in oracle.oriented_rings(layer["polygons"]):
                ctx.move_to(*ring[0])
                for x, y in ring[1:]:
                    ctx.line_to(x, y)
                ctx.close_path()
            ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if layer["fill_rule"] == "evenodd" else cairo.FILL_RULE_WINDING)
            ctx.fill()
        if layer["polylines"]:
            ctx.set_line_cap(cairo.LINE_CAP_ROUND)
            ctx.set_line_join(cairo.LINE_JOIN_ROUND)
            # One stroke call per width: cairo strokes a call's subpaths as
            # one region, so only strokes of different widths overlap by
            # compositing (a + b (1 - a)) rather than by union.
            for line_width in sorted({line["width"] for line in layer["polylines"]}):
                ctx.set_line_width(line_width)
                for line in layer["polylines"]:
                    if line["width"] == line_width:
                        ctx.move_to(*line["path"][0])
                        for x, y in line["path"][1:]:
                            ctx.line_to(x, y)
                ctx.stroke()
        mask.flush()
        target.set_source_rgba(*layer["color"])
        target.mask_surface(mask, 0, 0)
        masks.append(mask)
    image.flush()
    coverage = np.stack([np.frombuffer(m.get_data(), np.uint8).reshape(height, m.get_stride())[:, :width] / 255.0
                         for m in masks])
    return coverage, image


def timed(render):
    start = time.perf_counter()
    out = render()
    return time.perf_counter() - start, out


def main(argv=None):
    args = parse_args(argv)
    import cairo
    import _quarvex

    scene = bench_scene(args.size, args.shapes, args.seed)
    text = json.dumps(scene)
    first_s, out = timed(lambda: _quarvex.vector_render_analytic_py(text, include_coverage=True))
    ours = out["coverage"].astype(np.float64)
    theirs, _ = cairo_render(cairo, scene)
    print(f"{args.size} x {args.size}, {args.shapes} shapes in {len(scene['layers'])} layers, "
          f"{out['report']['primitive_count']} records; first analytic render (compiles) {first_s * 1e3:.1f} ms")
    analytic_times, cairo_times = [], []
    for _ in range(args.pairs):
        a_s, _ = timed(lambda: _quarvex.vector_render_analytic_py(text, include_coverage=True))
        c_s, _ = timed(lambda: cairo_render(cairo, scene))
        analytic_times.append(a_s)
        cairo_times.append(c_s)
        print(f"pair: analytic {a_s * 1e3:.1f} ms, cairo {c_s * 1e3:.1f} ms, analytic/cairo time {a_s / c_s:.2f}")
    print(f"median of {args.pairs} pairs: analytic {np.median(analytic_times) * 1e3:.1f} ms, "
          f"cairo {np.median(cairo_times) * 1e3:.1f} ms, "
          f"ratio {np.median(np.array(analytic_times) / np.array(cairo_times)):.2f}")

    start = time.perf_counter()
    exact = oracle.scene_pixel_areas(scene)
    print(f"shapely's exact pixel areas: {time.perf_counter() - start:.1f} s")
    for name, coverage in (("analytic", ours), (f"cairo {cairo.cairo_version_string()} (A8)", theirs)):
        error = np.abs(coverage - exact)
        per_layer = ", ".join(f"{layer['name']} {error[i].max() * 255:.3f}" for i, layer in enumerate(scene["layers"]))
        print(f"  {name}: largest error {error.max():.3e} ({error.max() * 255:.3f}/255; {per_layer}), "
              f"pixels off by more than 0.5/255: {int((error > 0.5 / 255).sum())}")


if __name__ == "__main__":
    main()
