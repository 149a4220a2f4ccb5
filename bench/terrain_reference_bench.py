"""Terrain reference benchmark: hybrid_render_terrain_reference beside
Mitsuba 3's direct-illumination integrator on the ridge scene of the
comparison test (sun plus constant sky, no interreflection), in one process,
as alternated pairs; reports samples per second of both and each pair's
ratio, then how far the two image means lie apart. lavapipe runs the WGSL
kernel on the CPU, so the ratio says little about a GPU.

The terrain render takes 64 frames of one sample per pixel (the threshold
set so that it stops at the 64th); Mitsuba renders the same number of
samples per pixel. Every call of the terrain function builds its tracer, so
its time includes the kernel's pipelines (cached after the first call).

Needs Mitsuba 3 (requirements.lock). Mitsuba's LLVM variant needs a libLLVM
of version 17 or newer (set DRJIT_LIBLLVM_PATH); without one use
--variant scalar_rgb, far slower. Run by hand:

    source scripts/env.sh && DRJIT_LIBLLVM_PATH=/usr/lib/x86_64-linux-gnu/libLLVM-19.so \\
        python bench/terrain_reference_bench.py [--pairs 3]
"""

import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "py", "path_tracing"))
import terrain_mitsuba_reference as scene  # noqa: E402
from mitsuba_pairs import add_pair_arguments, run_pairs  # noqa: E402


def parse_args(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=128)
    add_pair_arguments(parser)
    return parser.parse_args(argv)


def terrain_render(size, frames):
    import _quarvex

    out = _quarvex.hybrid_render_terrain_reference(
        scene.heightmap(), size, size, scene.CAMERA, albedo=scene.ALBEDO, turbidity=1.0,
        sun_azimuth_deg=scene.SUN_AZIMUTH, sun_elevation_deg=scene.SUN_ELEVATION, sun_intensity=scene.SUN_INTENSITY,
        sun_color=scene.SUN_COLOUR, env_intensity=scene.ENV, spp=1, min_frames=frames, max_frames=frames,
        variance_threshold=1e9, earth_model="flat", refraction_model="none")
    assert out["frames"] == frames
    return out["radiance"]


def main(argv=None):
    args = parse_args(argv)
    samples = args.size * args.size * args.spp
    obj = os.path.join(tempfile.mkdtemp(prefix="terrain-bench-"), "ridge.obj")
    print(f"{args.size} x {args.size} at {args.spp} samples per pixel")
    ours, theirs, _ = run_pairs(
        "terrain reference", lambda: terrain_render(args.size, args.spp),
        lambda: scene.mitsuba_render(obj, spp=args.spp, size=args.size, variant=args.variant, supersample=1),
        samples, args.pairs, args.variant)
    print(f"  image means: terrain {ours.mean():.5f}, mitsuba {theirs.mean():.5f}, "
          f"relative difference {ours.mean() / theirs.mean() - 1:+.5f}")


if __name__ == "__main__":
    main()
