"""The full-clipmap first render of two builds of the native module, A/B:
the bench's own worker (terrain_render_bench.py) in fresh processes,
alternated build by build (A, B, B, A, ...), each in a private cache folder
that starts empty (a new user's first run) and is then used once more as
that run left it (warm caches).

    source scripts/env.sh
    python bench/terrain_module_ab.py DIR_A DIR_B [--rounds 4] [--size 1024]

DIR_A and DIR_B each hold a built _quarvex module (a copy of build/python's);
the Python package comes from python/. Prints every run and the medians.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "terrain_render_bench.py")
PREFIX = "BENCH-RESULT "


def run_worker(module_dir, cache, args, out):
    env = os.environ.copy()
    env["PYTHONPATH"] = os.pathsep.join([module_dir, os.path.join(HERE, "..", "python")])
    env["XDG_CACHE_HOME"] = cache
    env["MESA_SHADER_CACHE_DIR"] = os.path.join(cache, "mesa_shader_cache")
    command = [sys.executable, BENCH, "--worker", "full-clipmap", "--size", str(args.size), "--width", str(args.width),
               "--height", str(args.height), "--out", out]
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    lines = [line for line in done.stdout.splitlines() if line.startswith(PREFIX)]
    if done.returncode != 0 or not lines:
        raise SystemExit(f"worker failed ({module_dir}): {done.stderr.strip().splitlines()[-1:]}")
    return json.loads(lines[-1][len(PREFIX):])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--width", type=int, default=1920)
    parser.add_argument("--height", type=int, default=1080)
    args = parser.parse_args()
    out = tempfile.mkdtemp(prefix="module-ab-")
    figures = {name: {"empty": [], "warm": []} for name in ("a", "b")}
    try:
        for r in range(args.rounds):
            order = ("a", "b") if r % 2 == 0 else ("b", "a")
            for name in order:
                cache = tempfile.mkdtemp(prefix="module-ab-cache-")
                try:
                    empty = run_worker(getattr(args, name), cache, args, out)["first_s"]
                    warm = run_worker(getattr(args, name), cache, args, out)["first_s"]
                finally:
                    shutil.rmtree(cache, ignore_errors=True)
                figures[name]["empty"].append(empty)
                figures[name]["warm"].append(warm)
                print(f"round {r} {name}: first render, empty caches {empty:.3f} s, warm caches {warm:.3f} s",
                      flush=True)
    finally:
        shutil.rmtree(out, ignore_errors=True)
    for row in ("empty", "warm"):
        a = statistics.median(figures["a"][row])
        b = statistics.median(figures["b"][row])
        print(f"{row:5s} caches: A median {a:.3f} s, B median {b:.3f} s, B/A {b / a:.3f}")


if __name__ == "__main__":
    main()
