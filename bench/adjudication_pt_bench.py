"""Path-traced adjudication reference benchmark: the wavefront path tracer
(through the test hook) beside Mitsuba 3 on the same scene with the same
surface model, in one process, as alternated pairs; reports samples per
second of both and each pair's ratio, then how far the two images' object
means lie apart. lavapipe runs the wavefront kernels on the CPU, so the
ratio says little about a GPU.

Needs a test build and Mitsuba 3 (requirements.lock). Mitsuba's LLVM
variant needs a libLLVM of version 17 or newer (set DRJIT_LIBLLVM_PATH);
without one it runs the scalar variant, far slower. Run by hand:

    source scripts/env.sh && python bench/adjudication_pt_bench.py [--pairs 3]
"""

import argparse
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "py", "path_tracing"))
import adjudication_reference as scene  # noqa: E402


def parse_args(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--width", type=int, default=256)
    parser.add_argument("--height", type=int, default=192)
    parser.add_argument("--spp", type=int, default=64)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--variant", default="llvm_ad_rgb", choices=["llvm_ad_rgb", "scalar_rgb"])
    return parser.parse_args(argv)


def timed(render):
    start = time.perf_counter()
    image = render()
    return time.perf_counter() - start, image


def object_agreement(ours, theirs, width, height):
    masks, _, _, _ = scene.object_masks(width, height)
    rows = []
    for object_id, name in ((0, "sphere 0"), (1, "sphere 1"), (2, "sphere 2"), (scene.GROUND_ID, "ground")):
        inside = masks == object_id
        if inside.any():
            rows.append((name, int(inside.sum()), ours[inside][:, :3].mean(0) / theirs[inside].mean(0) - 1))
    return rows


def main(argv=None):
    args = parse_args(argv)
    import _quarvex

    samples = args.width * args.height * args.spp
    pt_times, mitsuba_times = [], []
    for _ in range(args.pairs):
        pt_s, ours = timed(lambda: _quarvex._adjudication_pt_reference_for_test(args.width, args.height, args.spp))
        mi_s, theirs = timed(lambda: scene.mitsuba_render(args.width, args.height, args.spp, variants=(args.variant,)))
        pt_times.append(pt_s)
        mitsuba_times.append(mi_s)
        print(f"pair: wavefront {samples / pt_s / 1e6:.3f} M samples/s, mitsuba ({args.variant}) "
              f"{samples / mi_s / 1e6:.3f} M samples/s, wavefront/mitsuba rate {mi_s / pt_s:.3f}")
    print(f"{args.width} x {args.height} at {args.spp} spp, {samples} samples; median of {args.pairs} pairs:")
    print(f"  wavefront path tracer: {samples / np.median(pt_times) / 1e6:.3f} M samples/s")
    print(f"  mitsuba {args.variant}:   {samples / np.median(mitsuba_times) / 1e6:.3f} M samples/s")
    for name, pixels, difference in object_agreement(ours, theirs, args.width, args.height):
        print(f"  {name}: {pixels} pixels, relative difference of the mean {np.round(difference, 4).tolist()}")


if __name__ == "__main__":
    main()
