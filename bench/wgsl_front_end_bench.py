"""WGSL front-end benchmark: the engine's parse, lowering and validation
(`_wgsl_validate_for_test`, test builds) beside naga, the WGSL front end and
validator inside the PyPI `wgpu` package (reached through
`device.create_shader_module`, the only entry wgpu offers; it parses and
validates the module and hands it to the backend, so wgpu's own bookkeeping
is in its time as well).

The corpus is every shader file of the library that both accept (the rest
are fragments of assembled programs, which both refuse early), each checked
once per round. Timings are alternated pairs in one process (the engine's
round, then naga's, --pairs times) after one warm-up round of each; the
ratio is naga's median over the engine's, above 1 when the engine is faster.

    python bench/wgsl_front_end_bench.py [--pairs 9] [--repeat 3]
"""

import argparse
import logging
import pathlib
import statistics
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--repeat", type=int, default=3, help="passes over the corpus per round")
    args = parser.parse_args(argv)
    if args.pairs < 1 or args.repeat < 1:
        parser.error("--pairs and --repeat must be at least 1")
    return args


def main(argv=None):
    args = parse_args(argv)
    import wgpu
    import _quarvex as q

    # naga's refusals of the fragments are logged by wgpu; they are expected.
    logging.getLogger("wgpu").setLevel(logging.CRITICAL)
    device = wgpu.gpu.request_adapter_sync(power_preference="low-power").request_device_sync()

    def naga(source):
        try:
            device.create_shader_module(code=source)
        except Exception:  # naga's refusal, whatever its class
            return False
        return True

    def ours(source):
        return q._wgsl_validate_for_test(source)["ok"]

    library = sorted((ROOT / "src/shaders").rglob("*.wgsl"))
    texts = [p.read_text() for p in library]
    corpus = [t for t in texts if ours(t) and naga(t)]
    characters = sum(len(t) for t in corpus)

    def engine_round():
        for _ in range(args.repeat):
            for t in corpus:
                q._wgsl_validate_for_test(t)

    def naga_round():
        for _ in range(args.repeat):
            for t in corpus:
                device.create_shader_module(code=t)

    engine_round()
    naga_round()
    engine_times, naga_times = [], []
    for _ in range(args.pairs):
        start = time.perf_counter()
        engine_round()
        engine_times.append(time.perf_counter() - start)
        start = time.perf_counter()
        naga_round()
        naga_times.append(time.perf_counter() - start)
    engine, peer = statistics.median(engine_times), statistics.median(naga_times)
    ratios = sorted(n / e for e, n in zip(engine_times, naga_times))
    modules = len(corpus) * args.repeat
    print(f"corpus: {len(corpus)} of {len(texts)} library files ({characters} characters), "
          f"{args.repeat} passes a round, {args.pairs} alternated pairs")
    print(f"engine front end: {engine * 1e3:8.1f} ms a round ({engine / modules * 1e6:7.1f} us a module)")
    print(f"naga (wgpu):      {peer * 1e3:8.1f} ms a round ({peer / modules * 1e6:7.1f} us a module)")
    print(f"ratio naga / engine: {peer / engine:.2f} (pairs from {ratios[0]:.2f} to {ratios[-1]:.2f})")
    return peer / engine


if __name__ == "__main__":
    main()
