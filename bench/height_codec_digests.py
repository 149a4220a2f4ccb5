"""SHA-256 digests of height codec containers and of the heights they decode
to, on the grids of height_codec_decode_pairs.py, at each eps, in both
container forms: a change to the decoder that is meant to leave the format
and the decoded bits alone is checked by comparing this script's output
before and after it.

    python bench/height_codec_digests.py [--eps 0.1,1] [--size 2048] > digests.txt

Run it once more with QUARVEX_HEIGHT_DECODE_SCALAR=1 for the baseline route:
the two outputs must be the same. Run by hand, never in CI.
"""

import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import height_codec_bench as bench  # noqa: E402  (sets the BLAS thread count before numpy)
import numpy as np  # noqa: E402

import _quarvex  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--eps", default="0.1,1")
    parser.add_argument("--size", type=int, default=2048, help="side of the synthetic grid")
    args = parser.parse_args()
    grids = []
    sample = bench.sample_dem()
    if sample is not None:
        grids.append(("jacksboro", sample))
    grids.append((f"synthetic{args.size}", bench.synthetic_dem(args.size)))
    grids.append(("fractal+noise", bench.noisy_fractal_dem()))
    grids.append(("uniform-noise", bench.uniform_noise_dem()))
    for name, dem in grids:
        for eps in (float(e) for e in args.eps.split(",")):
            for progressive in (False, True):
                container = _quarvex.compress_dem(dem, eps, progressive)
                heights, info = _quarvex.decompress_dem(container)
                heights = np.asarray(heights)
                assert heights.dtype == np.float32 and heights.flags["C_CONTIGUOUS"], name
                form = "progressive" if progressive else "single-layer"
                print(f"{name:<16} {eps:<4g} {form:<12} container {hashlib.sha256(container).hexdigest()} "
                      f"heights {hashlib.sha256(heights.tobytes()).hexdigest()} {heights.shape}", flush=True)


if __name__ == "__main__":
    main()
