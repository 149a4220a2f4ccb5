"""The main job's first frame against the VTK peer on 1, 2 and all cores, in
alternated pairs: examples/render_dem.py on a fractal GeoTIFF (UTM 33N,
--size samples a side, 30 m spacing) at 1920 x 1080 beside the peer's
terrain of the same grid size (bench/vtk_terrain_driver.py), each side a
fresh process with a private, empty cache folder (XDG_CACHE_HOME, and
Mesa's shader cache inside it), as a new user's first run meets them.

Rows per core count (taskset -c on the first cores of this process's own
affinity, from --first-core; "all" runs unpinned):
  cold   the process start to the PNG on disk (interpreter, imports, the
         DEM read, the device, the lighting maps, the frame);
  frame  inside the process: render_dem's render and save, against the
         peer's first render (render, read back, PNG).
Each pair alternates which side goes first; the report gives every pair's
ratio (quarvex / peer), their median and the seconds' medians.

Needs what terrain_render_bench.py names for the peer (python3-vtk9,
python3-numpy, xvfb, xauth). Run by hand, never in CI:

    source scripts/env.sh
    python bench/render_dem_cores_pairs.py [--pairs 5] [--cores 1,2,all] [--size 1201] [--first-core 0]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import terrain_render_bench as bench  # noqa: E402

RENDER_DEM = os.path.join(HERE, "..", "examples", "render_dem.py")
SPACING_M = 30.0


def fractal_geotiff(path, size):
    """A fractal DEM (the height codec bench's terrain) written as a float32
    GeoTIFF in UTM zone 33N."""
    import numpy as np

    import _quarvex
    from height_codec_bench import synthetic_dem

    heights = synthetic_dem(size)
    transform = (SPACING_M, 0.0, 400000.0, 0.0, -SPACING_M, 5000000.0)
    _quarvex.write_raster(path, np.ascontiguousarray(heights), crs=32633, transform=transform)


def pinned(command, cpus):
    return command if cpus is None else ["taskset", "-c", ",".join(map(str, cpus)), *command]


def run_quarvex(dem, out_dir, cpus):
    folder = tempfile.mkdtemp(prefix="render-dem-cache-")
    output = os.path.join(out_dir, "quarvex.png")
    try:
        if os.path.exists(output):
            os.remove(output)
        spawned = time.time()
        done = subprocess.run(pinned([sys.executable, RENDER_DEM, dem, output], cpus), capture_output=True,
                              text=True, env=bench.private_caches(folder))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    found = re.search(r" in ([0-9.]+) s", done.stdout)
    if done.returncode != 0 or not found or not os.path.exists(output):
        return {"error": bench.last_line(done.stderr, "render_dem.py failed")}
    return {"cold_s": os.stat(output).st_mtime - spawned, "frame_s": float(found.group(1))}


def run_peer(size, out_dir, cpus):
    folder = tempfile.mkdtemp(prefix="render-dem-peer-cache-")
    try:
        done = subprocess.run(pinned(["xvfb-run", "-a", bench.PEER_PYTHON, bench.PEER_DRIVER, "launch", str(size),
                                      out_dir], cpus), capture_output=True, text=True,
                              env=bench.private_caches(folder))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    result = bench.result_line(done.stdout)
    if done.returncode != 0 or result is None or "error" in result:
        return {"error": (result or {}).get("error") or bench.last_line(done.stderr, "the peer failed")}
    return {"cold_s": result["cold_s"], "frame_s": result["first_s"]}


def core_sets(names, first_core):
    """(label, cpus or None) per --cores entry, the cpus taken in order from
    this process's affinity starting at first_core."""
    allowed = sorted(os.sched_getaffinity(0))
    allowed = [c for c in allowed if c >= first_core] + [c for c in allowed if c < first_core]
    sets = []
    for name in names:
        if name == "all":
            sets.append((f"all ({len(os.sched_getaffinity(0))})", None))
        else:
            count = int(name)
            if not 1 <= count <= len(allowed):
                raise SystemExit(f"--cores: {count} cores asked, {len(allowed)} usable")
            sets.append((f"{count}", allowed[:count]))
    return sets


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--cores", default="1,2,all", help="comma-separated core counts, 'all' unpinned")
    parser.add_argument("--size", type=int, default=1201, help="DEM side in samples (default 1201)")
    parser.add_argument("--first-core", type=int, default=0)
    parser.add_argument("--out", default=None, help="folder for the DEM and the PNGs (default: temporary)")
    args = parser.parse_args(argv)
    if args.pairs < 1 or args.size < 2:
        parser.error("--pairs at least 1, --size at least 2")
    missing = bench.peer_missing(bench.PEER_DRIVER)
    if missing:
        print(f"peer not run: {missing}")
        return 0
    out_dir = os.path.abspath(args.out or tempfile.mkdtemp(prefix="render-dem-pairs-"))
    os.makedirs(out_dir, exist_ok=True)
    dem = os.path.join(out_dir, f"fractal_{args.size}_utm33n.tif")
    if not os.path.exists(dem):
        fractal_geotiff(dem, args.size)
    load_before = os.getloadavg()[0]
    lines = []
    for label, cpus in core_sets([c.strip() for c in args.cores.split(",") if c.strip()], args.first_core):
        seconds = {(side, key): [] for side in ("quarvex", "peer") for key in ("cold_s", "frame_s")}
        for pair in range(args.pairs):
            order = ("quarvex", "peer") if pair % 2 == 0 else ("peer", "quarvex")
            results = {side: run_quarvex(dem, out_dir, cpus) if side == "quarvex"
                       else run_peer(args.size, out_dir, cpus) for side in order}
            failed = {side: r["error"] for side, r in results.items() if "error" in r}
            if failed:
                print(f"{label} cores, pair {pair + 1}: failed: {failed}", flush=True)
                continue
            for side, result in results.items():
                for key in ("cold_s", "frame_s"):
                    seconds[(side, key)].append(result[key])
        for key, name in (("cold_s", "cold: process start to PNG"), ("frame_s", "frame: render to PNG")):
            mine, theirs = seconds[("quarvex", key)], seconds[("peer", key)]
            if not mine:
                continue
            ratios = [m / t for m, t in zip(mine, theirs)]
            line = (f"{label} cores, {name}: quarvex / peer median {statistics.median(ratios):.3f} "
                    f"(pairs {', '.join(f'{r:.3f}' for r in ratios)}); seconds median "
                    f"{statistics.median(mine):.2f} against {statistics.median(theirs):.2f}")
            lines.append(line)
            print(line, flush=True)
    print(f"DEM {args.size} x {args.size} (UTM 33N) -> 1920 x 1080 PNG, {args.pairs} alternated pairs per core "
          f"count ({os.cpu_count()} CPUs; 1-minute load average {load_before:.2f} before, "
          f"{os.getloadavg()[0]:.2f} after)")
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
