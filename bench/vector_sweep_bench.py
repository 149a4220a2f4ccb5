"""Sweeps of the shapes users bring, beside shapely (GEOS) and geopandas:
every row printed, the worst row of each sweep last.

- booleans: pairs of perturbed-circle polygons (six random harmonics, 1 %
  jitter) of 10 ... 100,000 vertices with 0 ... 3 holes of 12 to n/4 vertices,
  overlapping, through union, intersection, difference, symmetric difference
  and a buffer of 0.4 with 8 segments a quarter; and a 50,000-vertex fractal
  coastline unioned with 200 squares in one call; the buffer rows also give
  the call's growth of the process beside shapely's;
- clip: a hexagon grid of 10^3 ... 10^6 cells clipped to a circle of
  4 ... 10,000 vertices (clip_vector beside geopandas.clip);
- dissolve: the same grids dissolved by a region id of about 49 contiguous
  cells, with the call's growth of the process (VmHWM over the resident size
  before the call);
- reproject: the grids in EPSG:4326 into EPSG:3857 and EPSG:32633
  (reproject_vector beside GeoDataFrame.to_crs).

Each side of a row runs in a fresh child process pinned to one core
(--cpu), starting from the same GeoJSON dicts and ending with GeoJSON dicts
(shapely's time includes shape() and mapping(); geopandas' from_features and
to_geo_dict): quarvex and the peer alternate, which goes first flipping pair
by pair, --pairs times (5 by default), and the row gives the best time of
each and the ratio quarvex / peer (below 1: faster). Each child may take
--child-memory-gb of address space; a peer that needs more is printed as
failed on its row (GEOS buffers of 10^5-vertex noisy shells run out).

The peers are benchmark-only (bench/requirements-peers.lock):
    python -m pip install --no-deps --target /tmp/qvx-peers -r bench/requirements-peers.lock
    PYTHONPATH=/tmp/qvx-peers:build/python:python python bench/vector_sweep_bench.py [--sweep booleans clip ...]
"""

import argparse
import json
import math
import os
import random
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from lake_shapes import lake_rings  # noqa: E402 (the shapes the geometry tests draw)

SWEEPS = ("booleans", "coastline", "clip", "dissolve", "reproject")


# --- shapes --------------------------------------------------------------

def lake(rng, cx, cy, n, holes):
    return {"type": "Polygon", "coordinates": lake_rings(rng, cx, cy, n, holes)}


def lake_pairs(n, holes, count, seed=264):
    rng = random.Random(seed + 7 * n + holes)
    return [(lake(rng, 0, 0, n, holes), lake(rng, rng.uniform(3, 8), rng.uniform(-5, 5), n, holes))
            for _ in range(count)]


def coastline(vertices=50000, squares=200, seed=7):
    # A Koch-like curve with random turns closed into a shore, and squares of
    # 20 to 120 scattered along it.
    rng = random.Random(seed)
    ring = []
    for k in range(vertices):
        a = 2 * math.pi * k / vertices
        r = 10000 * (1 + 0.08 * math.sin(7 * a) + 0.03 * math.sin(53 * a + 1) + 0.01 * math.sin(331 * a + 2)
                     + 0.004 * math.sin(2011 * a + 3)) * (1 + rng.uniform(-0.001, 0.001))
        ring.append([r * math.cos(a), r * math.sin(a)])
    shapes = [{"type": "Polygon", "coordinates": [ring + [ring[0]]]}]
    for _ in range(squares):
        a = rng.uniform(0, 2 * math.pi)
        r = 10000 * rng.uniform(0.9, 1.1)
        w = rng.uniform(20, 120)
        x, y = r * math.cos(a), r * math.sin(a)
        shapes.append({"type": "Polygon", "coordinates": [[[x, y], [x + w, y], [x + w, y + w], [x, y + w], [x, y]]]})
    return shapes


def hexagon_grid(count, geographic=False):
    side = int(math.sqrt(count)) + 1
    w = math.sqrt(3)
    features = []
    for k in range(count):
        i, j = k % side, k // side
        cx, cy = i * w + (w / 2 if j % 2 else 0), j * 1.5
        ring = [[cx + math.cos(math.pi / 6 + t * math.pi / 3), cy + math.sin(math.pi / 6 + t * math.pi / 3)]
                for t in range(6)]
        if geographic:
            ring = [[10 + x * 0.001, 45 + y * 0.001] for x, y in ring]
        features.append({"type": "Feature", "properties": {"id": k, "region": (j // 7) * 100000 + i // 7},
                         "geometry": {"type": "Polygon", "coordinates": [ring + [ring[0]]]}})
    crs = "EPSG:4326" if geographic else "EPSG:3857"
    return {"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": crs}}, "features": features}, \
        (side * w, side * 1.5)


def circle_region(extent, vertices):
    cx, cy = extent[0] / 2, extent[1] / 2
    r = 0.45 * min(extent)
    ring = [[cx + r * math.cos(2 * math.pi * k / vertices + 0.1), cy + r * math.sin(2 * math.pi * k / vertices + 0.1)]
            for k in range(vertices)]
    return {"type": "Polygon", "coordinates": [ring + [ring[0]]]}


# --- one side of one row, in a child -------------------------------------

def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def workload(task, side):
    """The data (not timed) and the timed call for one side of a row."""
    kind = task["kind"]
    if kind in ("boolean", "buffer"):
        pairs = lake_pairs(task["n"], task["holes"], task["count"])
        if side == "quarvex":
            import quarvex as q
            if kind == "buffer":
                return lambda: [q.buffer_geometry(a, 0.4, quad_segs=8, crs="EPSG:3857") for a, _ in pairs]
            op = {"union": q.union_geometries, "intersection": q.intersection, "difference": q.difference,
                  "symmetric_difference": q.symmetric_difference}[task["op"]]
            return lambda: [op([a, b], crs="EPSG:3857") for a, b in pairs]
        from shapely.geometry import mapping, shape
        if kind == "buffer":
            return lambda: [mapping(shape(a).buffer(0.4, quad_segs=8)) for a, _ in pairs]
        return lambda: [mapping(getattr(shape(a), task["op"])(shape(b))) for a, b in pairs]
    if kind == "coastline":
        shapes = coastline()
        if side == "quarvex":
            import quarvex as q
            return lambda: q.union_geometries(shapes, crs="EPSG:3857")
        import shapely
        from shapely.geometry import mapping, shape
        return lambda: mapping(shapely.union_all([shape(s) for s in shapes]))
    geographic = kind == "reproject"
    fc, extent = hexagon_grid(task["features"], geographic)
    if side == "quarvex":
        import quarvex as q
        if kind == "clip":
            region = circle_region(extent, task["vertices"])
            return lambda: q.clip_vector(fc, region, clip_crs="EPSG:3857")
        if kind == "dissolve":
            return lambda: q.dissolve_vector(fc, by="region")
        return lambda: q.reproject_vector(fc, task["to"])
    import geopandas as gpd
    from shapely.geometry import shape
    crs = fc["crs"]["properties"]["name"]
    if kind == "clip":
        region = shape(circle_region(extent, task["vertices"]))
        return lambda: gpd.clip(gpd.GeoDataFrame.from_features(fc["features"], crs=crs), region).to_geo_dict()
    if kind == "dissolve":
        return lambda: gpd.GeoDataFrame.from_features(fc["features"], crs=crs).dissolve(by="region").to_geo_dict()
    return lambda: gpd.GeoDataFrame.from_features(fc["features"], crs=crs).to_crs(task["to"]).to_geo_dict()


def child(task, side):
    run = workload(task, side)
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")  # resets VmHWM to the resident size now
    base = status_kib("VmRSS:")
    start = time.perf_counter()
    run()
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "growth_mb": (status_kib("VmHWM:") - base) / 1024}))


def in_child(task, side, cpu, memory_gb):
    command = [sys.executable, __file__, "--child", json.dumps(task), side]
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    limit = int(memory_gb * 2**30)

    def cap_memory():
        # A side whose memory runs away fails its row instead of the machine.
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    ran = subprocess.run(command, capture_output=True, text=True, preexec_fn=cap_memory)
    if ran.returncode != 0:
        if side == "quarvex":
            raise RuntimeError(f"{side} failed on {task}: {ran.stderr[-2000:]}")
        last = (ran.stderr.strip().splitlines() or [f"exit status {ran.returncode}"])[-1]
        return {"failed": last[-200:]}
    return json.loads(ran.stdout.strip().splitlines()[-1])


def row(task, peer, pairs, cpu, memory_gb):
    runs = {"quarvex": [], peer: []}
    for k in range(pairs):
        for side in (("quarvex", peer) if k % 2 == 0 else (peer, "quarvex")):
            if runs[side] and "failed" in runs[side][-1]:
                continue  # a side that ran out of memory once does so again
            runs[side].append(in_child(task, side, cpu, memory_gb))
    ours = min(r["seconds"] for r in runs["quarvex"])
    out = dict(task)
    if "failed" in runs[peer][-1]:
        # The row is printed with what the peer said; its ratio counts as
        # zero for the worst row, since the engine finished.
        out.update({"quarvex_s": round(ours, 4), peer + "_failed": runs[peer][-1]["failed"], "ratio": 0.0,
                    "quarvex_growth_mb": round(max(r["growth_mb"] for r in runs["quarvex"]))})
        print(json.dumps(out), flush=True)
        return out
    theirs = min(r["seconds"] for r in runs[peer])
    out.update({"quarvex_s": round(ours, 4), peer + "_s": round(theirs, 4), "ratio": round(ours / theirs, 2)})
    if task["kind"] in ("buffer", "dissolve"):
        ours_mb = max(r["growth_mb"] for r in runs["quarvex"])
        theirs_mb = max(r["growth_mb"] for r in runs[peer])
        out.update({"quarvex_growth_mb": round(ours_mb), peer + "_growth_mb": round(theirs_mb),
                    "growth_ratio": round(ours_mb / max(theirs_mb, 1e-9), 2)})
    print(json.dumps(out), flush=True)
    return out


# --- the sweeps ----------------------------------------------------------

BOOLEAN_OPS = ("union", "intersection", "difference", "symmetric_difference", "buffer")


def boolean_tasks(sizes, holes, ops=BOOLEAN_OPS):
    for n in sizes:
        for h in holes:
            if h and n < 48:
                continue  # a hole needs 12 vertices and room inside the shell
            count = max(1, 20000 // n)
            for op in ops:
                if op == "buffer":
                    yield {"kind": "buffer", "n": n, "holes": h, "count": max(1, count // 4)}
                else:
                    yield {"kind": "boolean", "op": op, "n": n, "holes": h, "count": count}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("side", nargs="?", help=argparse.SUPPRESS)
    parser.add_argument("--sweep", nargs="*", default=list(SWEEPS), choices=SWEEPS)
    parser.add_argument("--pairs", type=int, default=5, help="alternated pairs of child runs per row")
    parser.add_argument("--cpu", type=int, default=None, help="the core every child is pinned to "
                        "(default: the first this process may use)")
    parser.add_argument("--sizes", type=int, nargs="*", default=[10, 100, 1000, 10000, 100000])
    parser.add_argument("--child-memory-gb", type=float, default=8.0,
                        help="the address space each child may take; a peer that needs more fails its row")
    parser.add_argument("--holes", type=int, nargs="*", default=[0, 1, 2, 3])
    parser.add_argument("--ops", nargs="*", default=list(BOOLEAN_OPS), choices=BOOLEAN_OPS,
                        help="the rows of the booleans sweep (all by default)")
    parser.add_argument("--regions", type=int, nargs="*", default=[4, 16, 64, 257, 1024, 4096, 10000])
    parser.add_argument("--features", type=int, nargs="*", default=[1000, 10000, 100000],
                        help="grid sizes (add 1000000 for the largest)")
    args = parser.parse_args()
    if args.child:
        child(json.loads(args.child), args.side)
        return
    cpu = args.cpu if args.cpu is not None else min(os.sched_getaffinity(0))
    worst = {}
    for sweep in args.sweep:
        if sweep == "booleans":
            tasks, peer = list(boolean_tasks(args.sizes, args.holes, args.ops)), "shapely"
        elif sweep == "coastline":
            tasks, peer = [{"kind": "coastline"}], "shapely"
        elif sweep == "clip":
            tasks, peer = [{"kind": "clip", "features": f, "vertices": v} for f in args.features
                           for v in args.regions], "geopandas"
        elif sweep == "dissolve":
            tasks, peer = [{"kind": "dissolve", "features": f} for f in args.features], "geopandas"
        else:
            tasks, peer = [{"kind": "reproject", "features": f, "to": to} for f in args.features
                           for to in ("EPSG:3857", "EPSG:32633")], "geopandas"
        rows = [row(task, peer, args.pairs, cpu, args.child_memory_gb) for task in tasks]
        worst[sweep] = max(rows, key=lambda r: r["ratio"])
        buffers = [r for r in rows if r["kind"] == "buffer" and "growth_ratio" in r]
        if buffers:
            worst["buffer"] = max(buffers, key=lambda r: r["ratio"])
            worst["buffer_memory"] = max(buffers, key=lambda r: r["growth_ratio"])
        if sweep == "dissolve":
            worst["dissolve_memory"] = max(rows, key=lambda r: r["growth_ratio"])
    print(json.dumps({"worst": worst}, indent=1))


if __name__ == "__main__":
    main()
