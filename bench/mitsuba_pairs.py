"""What the benchmarks against Mitsuba 3 share: the pair, sample and variant
arguments, and the loop that times one render of ours and one of Mitsuba's
alternately in one process (so both see the same machine state) and prints
each pair's rates and the medians."""

import time

import numpy as np


def add_pair_arguments(parser, spp=64, pairs=3):
    parser.add_argument("--spp", type=int, default=spp)
    parser.add_argument("--pairs", type=int, default=pairs)
    parser.add_argument("--variant", default="llvm_ad_rgb", choices=["llvm_ad_rgb", "scalar_rgb"])


def timed(render):
    start = time.perf_counter()
    image = render()
    return time.perf_counter() - start, image


def run_pairs(ours_name, ours, mitsuba, samples, pairs, variant):
    """Runs `pairs` alternated pairs and returns the last images (ours,
    Mitsuba's) with the median of the per-pair time ratios (Mitsuba / ours,
    so above 1 means ours is faster)."""
    ours_times, mitsuba_times = [], []
    for _ in range(pairs):
        ours_s, ours_image = timed(ours)
        mitsuba_s, mitsuba_image = timed(mitsuba)
        ours_times.append(ours_s)
        mitsuba_times.append(mitsuba_s)
        print(f"pair: {ours_name} {samples / ours_s / 1e6:.3f} M samples/s, mitsuba ({variant}) "
              f"{samples / mitsuba_s / 1e6:.3f} M samples/s, {ours_name}/mitsuba rate {mitsuba_s / ours_s:.3f}")
    ratio = float(np.median(np.array(mitsuba_times) / np.array(ours_times)))
    print(f"{samples} samples; median of {pairs} pairs:")
    print(f"  {ours_name}: {samples / np.median(ours_times) / 1e6:.3f} M samples/s")
    print(f"  mitsuba {variant}: {samples / np.median(mitsuba_times) / 1e6:.3f} M samples/s")
    print(f"  ratio (median pair): {ratio:.3f}")
    return ours_image, mitsuba_image, ratio
