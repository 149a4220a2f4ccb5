"""The terrain render benchmark's first-frame and set-up rows as alternated
pairs: quarvex (each chosen setting) and the peer (VTK) take turns, each in
fresh processes with a private cache folder (empty, then as that run left it,
as terrain_render_bench.py runs them), so that a busy machine's load falls on
both sides alike. Each pair gives a ratio per row; the report shows every
pair's ratio, their median and their spread.

Rows: first render with empty caches, first render with warm caches (a fresh
process whose cache folder the empty run filled), and set-up (imports and
construction).

From a checkout set up with scripts/setup.sh (the peer needs what
terrain_render_bench.py names: python3-vtk9, python3-numpy, xvfb, xauth):

    source scripts/env.sh
    python bench/terrain_render_pairs.py [--pairs 5] [--settings full-clipmap] [--out DIR]
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terrain_render_bench as bench  # noqa: E402

PAIR_ROWS = (
    ("first_empty_s", "first render, empty caches"),
    ("first_s", "first render, warm caches"),
    ("setup_s", "setup: imports + construction"),
)


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description="quarvex terrain first frame against the VTK peer, in pairs")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--settings", default="full-clipmap",
                        help="comma-separated quarvex settings: plain, full, full-clipmap (default full-clipmap)")
    parser.add_argument("--out", default=None, help="folder for the PNGs (default: a new temporary folder)")
    parser.add_argument("--peer-script", default=None)
    args = parser.parse_args(argv)
    chosen = [name.strip() for name in args.settings.split(",") if name.strip()]
    unknown = sorted(set(chosen) - set(bench.SETTINGS))
    if unknown or not chosen or args.pairs < 1:
        parser.error("--settings takes plain, full and/or full-clipmap; --pairs at least 1")
    args.settings = chosen
    args.peer_script = os.path.abspath(args.peer_script) if args.peer_script else bench.default_peer_script()
    # What terrain_render_bench's runners read.
    args.size, args.width, args.height = 1024, 1920, 1080
    return args


def main(argv=None):
    args = parse_args(argv)
    out_dir = os.path.abspath(args.out or tempfile.mkdtemp(prefix="quarvex-pairs-"))
    os.makedirs(out_dir, exist_ok=True)
    missing = bench.peer_missing(args.peer_script)
    if missing:
        print(f"peer not run: {missing}")
        return 0
    load_before = os.getloadavg()[0]
    ratios = {(s, key): [] for s in args.settings for key, _ in PAIR_ROWS}
    seconds = {(side, key): [] for side in [*args.settings, "peer"] for key, _ in PAIR_ROWS}
    for pair in range(args.pairs):
        # Which side goes first alternates too.
        order = ["quarvex", "peer"] if pair % 2 == 0 else ["peer", "quarvex"]
        results = {}
        for side in order:
            if side == "peer":
                results["peer"] = bench.twice(lambda folder: bench.run_peer(args, out_dir, folder))
            else:
                for s in args.settings:
                    results[s] = bench.twice(
                        lambda folder, s=s: bench.run_quarvex(s, args, out_dir, folder))
        failed = {side: r["error"] for side, r in results.items() if "error" in r}
        if failed:
            print(f"pair {pair + 1}: failed: {failed}")
            continue
        peer = results["peer"]
        for key, _ in PAIR_ROWS:
            seconds[("peer", key)].append(peer[key])
            for s in args.settings:
                seconds[(s, key)].append(results[s][key])
                ratios[(s, key)].append(results[s][key] / peer[key])
    print(f"DEM 1024 x 1024 -> 1920 x 1080 PNG, {args.pairs} alternated pairs ({os.cpu_count()} CPUs; "
          f"1-minute load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after)")
    for s in args.settings:
        for key, label in PAIR_ROWS:
            values = ratios[(s, key)]
            if not values:
                continue
            mine, theirs = seconds[(s, key)], seconds[("peer", key)]
            print(f"{s} / peer, {label}: median {statistics.median(values):.3f} "
                  f"(range {min(values):.3f}-{max(values):.3f}; pairs {', '.join(f'{v:.3f}' for v in values)}); "
                  f"seconds median {statistics.median(mine):.2f} against {statistics.median(theirs):.2f}")
    print(f"images in {out_dir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
