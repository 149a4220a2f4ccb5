"""Two builds of the native module, timed on the mixed-text strings of
bench/text_shape_mix_bench.py in fresh processes, alternated A, B, A, B...

Each process imports `_quarvex` from its folder (put first on PYTHONPATH),
shapes the strings once to warm its font cache, then shapes them `--rounds`
times and reports the best round's time per string. The ratio is B's
median over A's (below 1 when B is faster).

    python bench/text_shape_module_ab.py BASE_DIR NEW_DIR [--pairs 8] [--rounds 40]
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent

CHILD = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
import text_shape_mix_bench as mix
import _quarvex
items = [(text, str(path)) for text, path in mix.strings(int(sys.argv[3]), 11)]
for text, path in items:
    _quarvex.text_shape(text, [path], 16)
best = float("inf")
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    for text, path in items:
        _quarvex.text_shape(text, [path], 16)
    best = min(best, time.perf_counter() - start)
print(best / len(items))
"""


def run(folder, rounds, count):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(folder), env.get("PYTHONPATH", "")])
    out = subprocess.run([sys.executable, "-c", CHILD, str(HERE), str(rounds), str(count)], env=env,
                         check=True, capture_output=True, text=True)
    return float(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base", type=pathlib.Path)
    parser.add_argument("new", type=pathlib.Path)
    parser.add_argument("--pairs", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--count", type=int, default=300)
    args = parser.parse_args()
    base, new = [], []
    for i in range(args.pairs):
        # Alternate which build goes first, so a drift in load favours neither.
        if i % 2 == 0:
            base.append(run(args.base, args.rounds, args.count))
            new.append(run(args.new, args.rounds, args.count))
        else:
            new.append(run(args.new, args.rounds, args.count))
            base.append(run(args.base, args.rounds, args.count))
        print(f"pair {i + 1}: base {base[-1] * 1e6:.2f} us, new {new[-1] * 1e6:.2f} us, "
              f"ratio {new[-1] / base[-1]:.3f}", flush=True)
    wins = sum(n < b for n, b in zip(new, base))
    print(f"median base {statistics.median(base) * 1e6:.2f} us, new {statistics.median(new) * 1e6:.2f} us a string; "
          f"ratio {statistics.median(new) / statistics.median(base):.3f}; "
          f"median pair ratio {statistics.median(n / b for n, b in zip(new, base)):.3f}; new faster in {wins} of {args.pairs}")


if __name__ == "__main__":
    main()
