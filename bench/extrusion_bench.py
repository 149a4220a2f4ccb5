"""Prism extrusion benchmark: quarvex's extrude_polygon_gpu_py beside
trimesh's creation.extrude_polygon (PyPI trimesh with mapbox_earcut, on
shapely polygons), both extruding the same batch of seeded building
footprints in one run.

Footprints: --count simple polygons of 4 to 40 vertices (seeded), shaped
like buildings: a rectangle with notched corners or a star-shaped outline
around a point, 5 to 60 m across, spread over a 10 km square. quarvex takes
them as one list of (N, 2) float32 arrays and returns one batched mesh;
trimesh is called once per footprint on a prepared shapely polygon and
returns one mesh each (trimesh has no batch call). Preparing the inputs
(arrays, shapely polygons) is not timed.

Timings are alternated pairs in one process (quarvex, then trimesh, --pairs
times) after one warm-up call of each; the ratio is quarvex's median over
trimesh's, below 1 when quarvex is faster. Both meshes are checked for the
same total volume. On Mesa's lavapipe the "GPU" runs on the CPU.

    python bench/extrusion_bench.py [--count 10000] [--pairs 3] [--seed 7] [--height 12]
"""

import argparse
import statistics
import time

import numpy as np


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--height", type=float, default=12.0)
    args = parser.parse_args(argv)
    if args.count < 1 or args.pairs < 1:
        parser.error("--count and --pairs must be at least 1")
    return args


def footprint(rng):
    """One simple counter-clockwise footprint of 4 to 40 vertices."""
    centre = rng.uniform(0, 10000, 2)
    size = rng.uniform(5, 60)
    if rng.random() < 0.5:
        # A rectangle with up to four corners notched: 4 to 12 vertices.
        w, h = size, size * rng.uniform(0.3, 1.0)
        corners = np.array([(-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)])
        notched = int(rng.integers(0, 5))
        d = 0.2 * min(w, h)
        points = []
        for k, c in enumerate(corners):
            if k < notched:
                # A square bite out of the corner: three points in place of one.
                back = (corners[k - 1] - c) / np.linalg.norm(corners[k - 1] - c) * d
                ahead = (corners[(k + 1) % 4] - c) / np.linalg.norm(corners[(k + 1) % 4] - c) * d
                points += [c + back, c + back + ahead, c + ahead]
            else:
                points.append(c)
        ring = np.array(points, np.float64)
    else:
        n = int(rng.integers(4, 41))
        # Jittered around even steps, so no gap between angles reaches a half turn.
        angles = (np.arange(n) + rng.uniform(0.1, 0.9, n)) * (2 * np.pi / n)
        radius = size / 2 * rng.uniform(0.5, 1.0, n)
        ring = np.stack([radius * np.cos(angles), radius * np.sin(angles)], axis=1)
    return (ring + centre).astype(np.float32)


def footprints(count, seed):
    rng = np.random.default_rng(seed)
    return [footprint(rng) for _ in range(count)]


def signed_volume(vertices, faces):
    t = np.asarray(vertices, np.float64)[np.asarray(faces).reshape(-1, 3)]
    return float(np.einsum("ij,ij->i", t[:, 0], np.cross(t[:, 1], t[:, 2])).sum() / 6.0)


def main(argv=None):
    args = parse_args(argv)
    import _quarvex
    import shapely.geometry
    import trimesh

    rings = footprints(args.count, args.seed)
    polygons = [shapely.geometry.Polygon(ring.astype(np.float64)) for ring in rings]
    assert all(p.is_valid for p in polygons), "the footprints must be simple"

    def ours():
        return _quarvex.extrude_polygon_gpu_py(rings, args.height)

    def peer():
        return [trimesh.creation.extrude_polygon(p, args.height) for p in polygons]

    mesh, meshes = ours(), peer()  # warm-up, and the answers compared
    ours_volume = signed_volume(mesh[0].reshape(-1, 3), mesh[1])
    peer_volume = sum(m.volume for m in meshes)
    times = {"quarvex": [], "trimesh": []}
    for _ in range(args.pairs):
        for name, run in (("quarvex", ours), ("trimesh", peer)):
            started = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - started)
    vertices = sum(len(r) for r in rings)
    print(f"{args.count} footprints, {vertices} vertices ({min(map(len, rings))} to {max(map(len, rings))} each), "
          f"height {args.height}")
    for name in times:
        print(f"  {name:8s} median {statistics.median(times[name]) * 1000:9.1f} ms  "
              f"runs {', '.join(f'{t * 1000:.1f}' for t in times[name])} ms")
    ratio = statistics.median(times["quarvex"]) / statistics.median(times["trimesh"])
    print(f"  ratio quarvex / trimesh {ratio:.3f} (below 1: quarvex faster)")
    print(f"  volume quarvex {ours_volume:.1f}, trimesh {peer_volume:.1f} (relative difference "
          f"{abs(ours_volume - peer_volume) / peer_volume:.2e})")
    return ratio


if __name__ == "__main__":
    main()
