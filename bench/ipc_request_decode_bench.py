"""Remote request decoding benchmark: the engine's decoder of one
add_vector_overlay line beside Python's json.loads of the same line, in one
run.

The line holds --vertices vertices (eight numbers each, as a client writes
them) and a triangle index list over them; about 50 MB with the default
count. The native timing program reports its time and how far decoding
raised its peak memory; json.loads is timed in this process (best of
--repeat). Run by hand, never in CI; the timings are only as quiet as the
machine.

    python bench/ipc_request_decode_bench.py --binary build/bench/quarvex_bench_ipc_request_decode \
        [--vertices 800000] [--repeat 3]
"""

import argparse
import json
import os
import random
import subprocess
import tempfile
import time


def request_line(vertices):
    rng = random.Random(1)
    parts = []
    for i in range(vertices):
        x, y, z = rng.uniform(-5000, 5000), rng.uniform(0, 3000), rng.uniform(-5000, 5000)
        parts.append(f"[{x:.3f},{y:.3f},{z:.3f},{rng.random():.4f},{rng.random():.4f},{rng.random():.4f},1,{i}]")
    indices = ",".join(str(i) for i in range(vertices - vertices % 3))
    return (
        '{"cmd":"add_vector_overlay","name":"bench","vertices":[' + ",".join(parts) + '],"indices":[' + indices + "]}"
    )


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--vertices", type=int, default=800_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    line = request_line(args.vertices)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "request.json")
        with open(path, "w", encoding="utf-8") as out:
            out.write(line)
        native = subprocess.run([args.binary, path], check=True, capture_output=True, text=True).stdout.strip()
    best = None
    for _ in range(args.repeat):
        start = time.perf_counter()
        json.loads(line)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    size = len(line.encode("utf-8"))
    print(f"line: {size} bytes, {args.vertices} vertices")
    print(f"quarvex decode_ipc_request: {native}")
    print(f"python json.loads: {best:.3f} s ({size / best / 1e6:.1f} MB/s)")


if __name__ == "__main__":
    main()
