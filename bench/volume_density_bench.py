"""Density-volume atlas benchmark: the terrain volumetrics' CPU generator
regenerating a four-volume atlas of 96 x 96 x 96 grids (the largest the
clamps allow per volume) beside the NumPy reference of the same generator
(the one the tests hold it against), in the same run, after checking that
both give the same grids.

Needs a test build (the generator is reached through a test hook). Run by
hand, never in CI:

    source scripts/env.sh && python bench/volume_density_bench.py [--repeat 3]
"""

import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "py", "viewer"))
from test_viewer_volumetrics import DEM, generated, reference_density  # noqa: E402

RESOLUTION = (96, 96, 96)
VOLUMES = [
    dict(preset="valley_fog", center=(20.0, 40.0, 15.0), size=(30.0, 80.0, 24.0), noise_strength=0.6, seed=3),
    dict(preset="plume", center=(10.0, 30.0, 10.0), size=(8.0, 60.0, 8.0), wind=(1.0, 0.5, -0.7), seed=9),
    dict(preset="localized_haze", center=(30.0, 20.0, 20.0), size=(12.0, 30.0, 12.0), seed=77),
    dict(preset="valley_fog", center=(5.0, 25.0, 25.0), size=(10.0, 50.0, 10.0), edge_softness=0.6, seed=11),
]


def atlas(make):
    return [make({**v, "resolution": RESOLUTION}, DEM, 200.0, 1.0) for v in VOLUMES]


def best_of(repeat, make):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        grids = atlas(make)
        times.append(time.perf_counter() - start)
    return min(times), grids


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    engine_s, engine = best_of(args.repeat, generated)
    numpy_s, reference = best_of(args.repeat, reference_density)
    worst = max(float(np.abs(a - b).max()) for a, b in zip(engine, reference))
    voxels = len(VOLUMES) * np.prod(RESOLUTION)
    print(f"four 96^3 volumes, {voxels} voxels, largest difference {worst:.2e}")
    print(f"quarvex generator: {engine_s * 1000:.1f} ms (best of {args.repeat})")
    print(f"numpy reference:   {numpy_s * 1000:.1f} ms (best of {args.repeat})")


if __name__ == "__main__":
    main()
