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
"""

import argparse
import gc
import os
import resource
import statistics
import sys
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--eps", default="0.1,1")
    parser.add_argument("--size", type=int, default=2048, help="side of the synthetic grid")
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--containers", default="single-layer,progressive",
                        help="quarvex container forms, of single-layer and progressive")
    parser.add_argument("--single-layer", action="store_true", help="the same as --containers single-layer")
    args = parser.parse_args()
    forms = ["single-layer"] if args.single_layer else args.containers.split(",")
    if not forms or any(form not in ("single-layer", "progressive") for form in forms):
        parser.error("--containers takes single-layer and/or progressive")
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
