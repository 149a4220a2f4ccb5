"""Vector transparency benchmark: quarvex's vector_render_oit_py beside
matplotlib's Agg back-end (PyPI matplotlib), both drawing the same seeded
random points and two-point polylines with random colours into a square
image in one run.

Scene: --points points of size 4 px and --lines two-point polylines of
width 2 px, positions uniform over the image, colours uniform with alpha in
[0.2, 0.9]. quarvex takes them as Python lists of tuples (its interface)
and returns the (H, W, 4) uint8 image; matplotlib draws them anti-aliased
with `scatter` (square markers of the same side) and a `LineCollection` on
a figure of exactly --size x --size pixels and reads the canvas back as
RGBA. Building the inputs is not timed; converting them is, on both sides.

Timings are alternated pairs in one process (quarvex, then matplotlib,
--pairs times) after one warm-up call of each (lavapipe's shader cache warm
from the second call on); the ratio is quarvex's median over matplotlib's,
below 1 when quarvex is faster. On Mesa's lavapipe the "GPU" runs on the CPU.

    python bench/vector_oit_bench.py [--points 1000000] [--lines 100000] [--size 1024] [--pairs 3] [--seed 5]
"""

import argparse
import statistics
import time

import numpy as np


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--lines", type=int, default=100_000)
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args(argv)
    if args.points < 0 or args.lines < 0 or args.size < 1 or args.pairs < 1:
        parser.error("--points and --lines must not be negative, --size and --pairs at least 1")
    return args


def scene(points, lines, seed):
    """Clip-space positions and straight RGBA colours, as numpy arrays."""
    rng = np.random.default_rng(seed)

    def colours(n):
        return np.column_stack([rng.uniform(0, 1, (n, 3)), rng.uniform(0.2, 0.9, n)])

    return {
        "xy": rng.uniform(-1, 1, (points, 2)),
        "rgba": colours(points),
        "segments": rng.uniform(-1, 1, (lines, 2, 2)),
        "line_rgba": colours(lines),
    }


def quarvex_arguments(s):
    """The Python lists vector_render_oit_py takes."""
    return {
        "points_xy": list(map(tuple, s["xy"].tolist())),
        "point_rgba": list(map(tuple, s["rgba"].tolist())),
        "point_size": [4.0] * len(s["xy"]),
        "polylines": [[tuple(a), tuple(b)] for a, b in s["segments"].tolist()],
        "polyline_rgba": list(map(tuple, s["line_rgba"].tolist())),
        "stroke_width": [2.0] * len(s["segments"]),
    }


def matplotlib_render(s, size):
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.collections import LineCollection
    from matplotlib.figure import Figure

    dpi = 100
    figure = Figure(figsize=(size / dpi, size / dpi), dpi=dpi)
    canvas = FigureCanvasAgg(figure)
    axes = figure.add_axes((0, 0, 1, 1))
    axes.set_xlim(-1, 1)
    axes.set_ylim(-1, 1)
    axes.set_axis_off()
    figure.patch.set_alpha(0.0)
    points_per_pixel = 72.0 / dpi
    # A marker's size is its area in points squared: a 4 px square.
    axes.scatter(s["xy"][:, 0], s["xy"][:, 1], s=(4 * points_per_pixel) ** 2, c=s["rgba"], marker="s",
                 linewidths=0, antialiased=True)
    axes.add_collection(LineCollection(s["segments"], colors=s["line_rgba"], linewidths=2 * points_per_pixel,
                                       antialiased=True))
    canvas.draw()
    return np.asarray(canvas.buffer_rgba())


def main(argv=None):
    args = parse_args(argv)
    import _quarvex

    s = scene(args.points, args.lines, args.seed)

    def ours():
        return _quarvex.vector_render_oit_py(args.size, args.size, **quarvex_arguments(s))

    def peer():
        return matplotlib_render(s, args.size)

    image, picture = ours(), peer()  # warm-up
    assert image.shape == picture.shape == (args.size, args.size, 4)
    times = {"quarvex": [], "matplotlib": []}
    for _ in range(args.pairs):
        for name, run in (("quarvex", ours), ("matplotlib", peer)):
            started = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - started)
    print(f"{args.points} points of size 4, {args.lines} two-point polylines of width 2, "
          f"{args.size} x {args.size}")
    for name in times:
        print(f"  {name:10s} median {statistics.median(times[name]) * 1000:9.1f} ms  "
              f"runs {', '.join(f'{t * 1000:.1f}' for t in times[name])} ms")
    ratio = statistics.median(times["quarvex"]) / statistics.median(times["matplotlib"])
    print(f"  ratio quarvex / matplotlib {ratio:.3f} (below 1: quarvex faster)")
    print(f"  covered pixels quarvex {int((image[..., 3] > 0).sum())}, matplotlib {int((picture[..., 3] > 0).sum())}")
    return ratio


if __name__ == "__main__":
    main()
