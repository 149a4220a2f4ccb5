"""The 300-string shaping mix of two builds of the native module, A/B: each
build in fresh processes, alternated A, B, B, A, ... so that drift in the
machine's load falls on both; in each process, after one warm-up pass, the
best of --loops passes over the strings of each kind and of the whole mix.

    source scripts/env.sh
    python bench/text_shape_module_ab.py DIR_A DIR_B [--pairs 8] [--loops 25]

DIR_A and DIR_B each hold a built _quarvex module (a copy of build/python's);
the Python package comes from python/. Prints the medians per kind, B/A, and
how many pairs B won.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = "BENCH-RESULT "


def worker(loops, count, seed):
    sys.path.insert(0, HERE)
    import _quarvex
    import text_shape_mix_bench as mix

    items = [(text, str(path)) for text, path in mix.strings(count, seed)]
    kinds = {kind: [item for i, item in enumerate(items) if i % len(mix.KINDS) == n] for n, kind in enumerate(mix.KINDS)}
    kinds["mix"] = items
    for text, path in items:
        _quarvex.text_shape(text, [path], 16)
    out = {}
    for name, chosen in kinds.items():
        best = float("inf")
        for _ in range(loops):
            start = time.perf_counter()
            for text, path in chosen:
                _quarvex.text_shape(text, [path], 16)
            best = min(best, (time.perf_counter() - start) / len(chosen))
        out[name] = best * 1e6
    print(PREFIX + json.dumps(out))


def run(module_dir, args):
    env = os.environ.copy()
    env["PYTHONPATH"] = os.pathsep.join([module_dir, os.path.join(HERE, "..", "python")])
    command = [sys.executable, os.path.abspath(__file__), "--worker", "--loops", str(args.loops), "--count",
               str(args.count), "--seed", str(args.seed)]
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    lines = [line for line in done.stdout.splitlines() if line.startswith(PREFIX)]
    if done.returncode != 0 or not lines:
        raise SystemExit(f"worker failed ({module_dir}): {done.stderr.strip().splitlines()[-1:]}")
    return json.loads(lines[-1][len(PREFIX):])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dirs", nargs="*", metavar="DIR")
    parser.add_argument("--pairs", type=int, default=8)
    parser.add_argument("--loops", type=int, default=25)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.worker:
        return worker(args.loops, args.count, args.seed)
    if len(args.dirs) != 2:
        parser.error("give the folders of build A and build B")
    a_runs, b_runs = [], []
    for pair in range(args.pairs):
        order = [(args.dirs[0], a_runs), (args.dirs[1], b_runs)]
        for module_dir, runs in order if pair % 2 == 0 else reversed(order):
            runs.append(run(module_dir, args))
    print(f"{args.pairs} alternated pairs, best of {args.loops} passes, µs per string")
    for kind in a_runs[0]:
        a = statistics.median(r[kind] for r in a_runs)
        b = statistics.median(r[kind] for r in b_runs)
        wins = sum(1 for x, y in zip(a_runs, b_runs) if y[kind] < x[kind])
        print(f"  {kind:16s} A {a:8.3f}  B {b:8.3f}  B/A {b / a:.4f}  B won {wins}/{args.pairs}")


if __name__ == "__main__":
    main()
