"""Smoke step benchmark: ten steps of a 128^3 domain with turbulence, wind
and MacCormack advection, in the engine and in the vectorised NumPy
reference the tests hold it against (tests/py/smoke/smoke_reference.py,
here with NumPy's own sin, cos and exp), run in one process as alternated
pairs of the same step, so that both see the same machine state.

Run by hand on one core, never in CI:

    source scripts/env.sh && taskset -c 3 python bench/smoke_step_bench.py [--size 128] [--steps 10]
"""

import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "py", "smoke"))
import smoke_reference as ref  # noqa: E402

from _quarvex import SmokeDomain, SmokeEmitter, SmokeStepSettings  # noqa: E402

F = np.float32


def parse_args(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=128)
    parser.add_argument("--steps", type=int, default=10)
    args = parser.parse_args(argv)
    if args.size < 8 or args.steps < 1:
        parser.error("--size must be at least 8 and --steps at least 1")
    return args


def scenario(size):
    settings = dict(ref.STEP_DEFAULTS, turbulence_strength=1.5, turbulence_seed=3, wind=(2.0, 0.0, 1.0),
                    mac_cormack=True)
    emitter = dict(ref.EMITTER_DEFAULTS, center=(size / 2, size / 12, size / 2), radius=size / 10,
                   density_rate=4.0)
    return settings, emitter


def main(argv=None):
    args = parse_args(argv)
    settings, emitter = scenario(args.size)
    shape = (args.size,) * 3
    domain = SmokeDomain(shape)
    native_settings, native_emitter = SmokeStepSettings(**settings), SmokeEmitter(**emitter)
    state = ref.new_state(shape)
    fast = ref.Maths(exact=False)
    engine_s, numpy_s = [], []
    time_seconds = F(0)
    for frame in range(args.steps):
        start = time.perf_counter()
        domain.step(native_settings, [native_emitter])
        engine_s.append(time.perf_counter() - start)
        start = time.perf_counter()
        ref.step(state, settings, [emitter], time=time_seconds, frame=frame, maths=fast)
        numpy_s.append(time.perf_counter() - start)
        time_seconds = F(time_seconds + F(settings["dt"]))
    density = domain.to_density_numpy()
    worst = float(np.abs(density - state["density"]).max())
    ratio = sum(numpy_s) / sum(engine_s)
    print(f"{args.steps} steps of {args.size}^3, turbulence, wind, MacCormack; "
          f"largest density difference {worst:.2e} (NumPy's sin/cos/exp differ in the last place)")
    print(f"quarvex step: mean {np.mean(engine_s) * 1000:.0f} ms, slowest {max(engine_s) * 1000:.0f} ms")
    print(f"numpy step:   mean {np.mean(numpy_s) * 1000:.0f} ms, slowest {max(numpy_s) * 1000:.0f} ms")
    print(f"ratio numpy / quarvex: {ratio:.1f}")
    return ratio


if __name__ == "__main__":
    main()
