"""Smoke render benchmark: a 256 x 256 perspective image of a 64^3 smoke
plume with self-shadowing, rendered by the engine and by the vectorised
NumPy reference the tests hold it against
(tests/py/smoke/smoke_render_reference.py, here with NumPy's own exp, pow
and tan), in one process as alternated pairs.

Run by hand on one core, never in CI:

    source scripts/env.sh && taskset -c 3 python bench/smoke_render_bench.py [--size 256] [--pairs 1]
"""

import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "py", "smoke"))
import smoke_reference as ref  # noqa: E402
import smoke_render_reference as rref  # noqa: E402

from _quarvex import SmokeDomain, SmokeEmitter  # noqa: E402

F = np.float32
CAMERA = dict(camera_pos=(32.0, 40.0, 130.0), target=(32.0, 28.0, 32.0), fovy_deg=40.0)


def parse_args(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--pairs", type=int, default=1)
    args = parser.parse_args(argv)
    if args.size < 1 or args.pairs < 1:
        parser.error("--size and --pairs must be at least 1")
    return args


def plume(n=64):
    """A column of smoke widening as it rises, with heat, soot and glow at
    its foot; the engine's domain and the reference's fields."""
    z, y, x = np.meshgrid(*(np.arange(n, dtype=F),) * 3, indexing="ij")
    radius = F(3) + y * F(0.18)
    r2 = (x - F(n / 2)) ** 2 + (z - F(n / 2)) ** 2
    density = (F(0.9) * np.exp(-r2 / (F(2) * radius * radius)) * (y < F(0.85 * n))).astype(F)
    density[density < F(0.005)] = 0
    domain = SmokeDomain.from_density(density)
    emitter = dict(ref.EMITTER_DEFAULTS, center=(n / 2, 5.0, n / 2), radius=6.0, temperature_rate=6.0,
                   soot_rate=1.5, humidity_rate=0.5, emission_rate=1.2)
    domain.add_emitter(SmokeEmitter(**emitter), 0.5)
    state = ref.new_state(density.shape)
    state["density"] = density
    state["particle_age"] = np.where(density > F(1e-5), F(0), F(-1)).astype(F)
    ref.add_emitter(state, emitter, 0.5)
    fields = {k: state[k] for k in ("density", "temperature", "soot", "humidity", "emission", "particle_age")}
    return domain, rref.Domain(fields)


def main(argv=None):
    args = parse_args(argv)
    rref.use_numpy_maths()
    domain, reference = plume()
    engine_s, numpy_s = [], []
    for _ in range(args.pairs):
        start = time.perf_counter()
        image = domain.render_rgba(args.size, args.size, **CAMERA)
        engine_s.append(time.perf_counter() - start)
        start = time.perf_counter()
        expected = rref.render_perspective(reference, args.size, args.size, **CAMERA)
        numpy_s.append(time.perf_counter() - start)
    differing = float((image != expected).any(axis=2).mean())
    worst = int(np.abs(image.astype(int) - expected.astype(int)).max())
    ratio = min(numpy_s) / min(engine_s)
    print(f"{args.size} x {args.size} image of a 64^3 plume, self-shadowed; {differing:.2%} of pixels differ, "
          f"by at most {worst} (NumPy's exp/pow/tan differ in the last place)")
    print(f"quarvex render: {min(engine_s) * 1000:.0f} ms (best of {args.pairs})")
    print(f"numpy render:   {min(numpy_s) * 1000:.0f} ms (best of {args.pairs})")
    print(f"ratio numpy / quarvex: {ratio:.1f}")
    return ratio


if __name__ == "__main__":
    main()
