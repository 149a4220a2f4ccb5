"""Height codec decode speed per core beside LERC: quarvex's decompress_dem
and pylerc's decode of the same grid at the same eps, timed in alternated
pairs in one process, on the grids of height_codec_bench.py. Run it pinned
to one core, as the peer decodes on one:

    taskset -c 3 python bench/height_codec_decode_pairs.py [--eps 0.1,1] [--size 2048] [--pairs 15]
        [--containers single-layer,progressive]

Each grid is timed in both of quarvex's container forms unless --containers
names one: single-layer (one layer a page, the like-for-like comparison with
LERC's blobs, which hold one stream and no refinement) and progressive (a
base layer and a refining one, which a decode at full precision steps both
of: two entropy-coded symbols a sample). --single-layer is
--containers single-layer.

For each grid and eps: the median time of each side over the pairs, decode
MB/s of raw float32, quarvex's speed as a multiple of LERC's, both stream
sizes, and each side's page faults per decode. Run by hand, never in CI; a
busy machine gives noisy figures, which the alternation spreads over both
sides alike.

Each decode's garbage is collected before the next one is timed: pylerc's
decode leaves its output array in a reference cycle, alive until the cyclic
collector runs, so without the collection the decode that follows it finds
that memory taken and writes its grid into fresh pages, paying a page fault
per 4 KiB (about 40 % of a Jacksboro decode) for the peer's garbage.

--sweep times the error-bound sweep instead: every bound of --eps (by
default 0.01 … 1 m) over the grids of height_codec_bench.sweep_grids (the
Jacksboro DEM, integer-valued hillshade images and noisy grids), at every
core count of --cores (1, 2 and all, each run pinned with taskset in a
process of its own; quarvex decodes a grid's pages on as many threads as the
process may use, LERC on one), prints every row and then, per container
form, the worst row for speed (q/L speed, higher is better) and for size
(q/L bytes, lower is better):

    python bench/height_codec_decode_pairs.py --sweep [--cores 1,2,all] [--pairs 7]
"""

import argparse
import gc
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import height_codec_bench as bench  # noqa: E402  (sets the BLAS thread count before numpy)
import lerc  # noqa: E402
import numpy as np  # noqa: E402

import _quarvex  # noqa: E402


def pairs(dem, eps, count, progressive):
    container = _quarvex.compress_dem(dem, eps, progressive)
    result, _, blob = lerc.encode(dem, 1, False, None, eps, 1)
    if result != 0:
        raise RuntimeError(f"lerc.encode failed with {result}")
    blob = bytes(blob)
    ours = np.asarray(_quarvex.decompress_dem(container)[0])
    assert bench.max_error(dem, ours) <= eps * 1.0001
    q, l = [], []
    faults = [0, 0]

    def timed(side, times, decode):
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        start = time.perf_counter()
        decode()
        times.append(time.perf_counter() - start)
        faults[side] += resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
        gc.collect()

    for _ in range(count):
        timed(0, q, lambda: _quarvex.decompress_dem(container))
        timed(1, l, lambda: lerc.decode(blob))
    return (statistics.median(q), statistics.median(l), len(container), len(blob), faults[0] / count,
            faults[1] / count)


SWEEP_EPS = "0.01,0.025,0.05,0.1,0.25,0.5,1"
ROW_HEADER = (f"{'cores':>5} {'grid':<30} {'eps':>5} {'container':>12} {'quarvex ms':>10} {'LERC ms':>9} "
              f"{'q/L speed':>9} {'q bytes':>11} {'L bytes':>11} {'q/L bytes':>9}")


def format_sweep_row(r):
    return (f"{r['cores']:>5} {r['grid']:<30} {r['eps']:>5g} {r['container']:>12} {r['q_s'] * 1e3:>10.2f} "
            f"{r['l_s'] * 1e3:>9.2f} {r['l_s'] / r['q_s']:>9.2f} {r['q_bytes']:>11,} {r['l_bytes']:>11,} "
            f"{r['q_bytes'] / r['l_bytes']:>9.3f}")


def sweep_child(args, forms, out_path):
    """One core count's rows: this process is already pinned."""
    cores = len(os.sched_getaffinity(0))
    rows = []
    for name, dem in bench.sweep_grids():
        for eps in (float(e) for e in args.eps.split(",")):
            for form in forms:
                tq, tl, bq, bl, _, _ = pairs(dem, eps, args.pairs, form == "progressive")
                row = {"cores": cores, "grid": name, "eps": eps, "container": form, "q_s": tq, "l_s": tl,
                       "q_bytes": bq, "l_bytes": bl}
                rows.append(row)
                print(format_sweep_row(row), flush=True)
    with open(out_path, "w", encoding="utf-8") as out:
        json.dump(rows, out)


def sweep(args, forms):
    """Every core count in a process of its own under taskset, then the
    worst rows of all of them."""
    usable = sorted(os.sched_getaffinity(0))
    counts = []
    for word in args.cores.split(","):
        count = len(usable) if word == "all" else int(word)
        if not 1 <= count <= len(usable):
            raise SystemExit(f"--cores {word}: {len(usable)} cores are usable")
        if count not in counts:
            counts.append(count)
    print(ROW_HEADER, flush=True)
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for count in counts:
            out_path = os.path.join(scratch, f"rows{count}.json")
            cpus = ",".join(str(c) for c in usable[-count:])
            command = ["taskset", "-c", cpus, sys.executable, os.path.abspath(__file__), "--sweep-child", out_path,
                       "--eps", args.eps, "--pairs", str(args.pairs), "--containers", ",".join(forms)]
            subprocess.run(command, check=True)
            with open(out_path, encoding="utf-8") as rows_file:
                rows += json.load(rows_file)
    for form in forms:
        mine = [r for r in rows if r["container"] == form]
        slowest = min(mine, key=lambda r: r["l_s"] / r["q_s"])
        largest = max(mine, key=lambda r: r["q_bytes"] / r["l_bytes"])
        print(f"worst {form} speed: {format_sweep_row(slowest)}")
        print(f"worst {form} size:  {format_sweep_row(largest)}")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(rows, out, indent=1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--eps", default="0.1,1")
    parser.add_argument("--size", type=int, default=2048, help="side of the synthetic grid")
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--containers", default="single-layer,progressive",
                        help="quarvex container forms, of single-layer and progressive")
    parser.add_argument("--single-layer", action="store_true", help="the same as --containers single-layer")
    parser.add_argument("--sweep", action="store_true", help="the error-bound sweep over the sweep grids and --cores")
    parser.add_argument("--cores", default="1,2,all", help="core counts of the sweep: numbers and/or all")
    parser.add_argument("--json", help="with --sweep, also write the rows to this file")
    parser.add_argument("--sweep-child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    forms = ["single-layer"] if args.single_layer else args.containers.split(",")
    if not forms or any(form not in ("single-layer", "progressive") for form in forms):
        parser.error("--containers takes single-layer and/or progressive")
    if args.sweep and args.eps == parser.get_default("eps"):
        args.eps = SWEEP_EPS
    if args.sweep_child:
        return sweep_child(args, forms, args.sweep_child)
    if args.sweep:
        return sweep(args, forms)
    grids = []
    sample = bench.sample_dem()
    if sample is not None:
        grids.append((f"jacksboro {sample.shape[1]}x{sample.shape[0]}", sample))
    grids.append((f"synthetic {args.size}^2", bench.synthetic_dem(args.size)))
    grids.append(("fractal+noise 1001x777", bench.noisy_fractal_dem()))
    grids.append(("uniform noise 500^2", bench.uniform_noise_dem()))
    print(f"cores usable: {len(os.sched_getaffinity(0))}; quarvex containers: {', '.join(forms)}")
    print(f"{'grid':<24} {'eps':>5} {'container':>12} {'quarvex ms':>10} {'LERC ms':>9} {'q MB/s':>8} {'L MB/s':>8} "
          f"{'q/L speed':>9} {'q bytes':>10} {'L bytes':>10} {'q faults':>8} {'L faults':>8}")
    for name, dem in grids:
        for eps in (float(e) for e in args.eps.split(",")):
            for form in forms:
                tq, tl, bq, bl, fq, fl = pairs(dem, eps, args.pairs, form == "progressive")
                mb = dem.nbytes / 1e6
                print(f"{name:<24} {eps:>5g} {form:>12} {tq * 1e3:>10.2f} {tl * 1e3:>9.2f} {mb / tq:>8.0f} "
                      f"{mb / tl:>8.0f} {tl / tq:>9.2f} {bq:>10,} {bl:>10,} {fq:>8.1f} {fl:>8.1f}", flush=True)


if __name__ == "__main__":
    main()
