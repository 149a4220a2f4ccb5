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

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "py", "path_tracing"))
import adjudication_reference as scene  # noqa: E402
from mitsuba_pairs import add_pair_arguments, run_pairs  # noqa: E402


def parse_args(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--width", type=int, default=256)
    parser.add_argument("--height", type=int, default=192)
    add_pair_arguments(parser)
    return parser.parse_args(argv)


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
    print(f"{args.width} x {args.height} at {args.spp} spp")
    ours, theirs, _ = run_pairs(
        "wavefront", lambda: _quarvex._adjudication_pt_reference_for_test(args.width, args.height, args.spp),
        lambda: scene.mitsuba_render(args.width, args.height, args.spp, variants=(args.variant,)),
        samples, args.pairs, args.variant)
    for name, pixels, difference in object_agreement(ours, theirs, args.width, args.height):
        print(f"  {name}: {pixels} pixels, relative difference of the mean {np.round(difference, 4).tolist()}")


if __name__ == "__main__":
    main()
