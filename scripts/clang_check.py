#!/usr/bin/env python3
"""Parses the build's units with clang 16 (-fsyntax-only), from the GCC
build's compile_commands.json, so that a construct one of the two compilers
refuses fails the run instead of waiting for the fuzz build (the only clang
build) to meet it.

    scripts/clang_check.py [-j JOBS] [--kinds KINDS] [BUILD]   (BUILD defaults to build)

KINDS is a comma-separated list of the kinds of unit to parse: cpu (the CPU
libraries), gpu (the GPU layer, the renderers and the viewer), python (the
binding units), test (the native tests), fuzz (the fuzz targets) and
bench (the benchmark programs, outside the default build); "all", the
default, is every one of them.

The units are the build's own (its unity batches), with the same flags.
Clang cannot load the header GCC precompiled, so it precompiles the same
header once for each set of flags the units use (the header is most of
what a unit parses). Exits 1 when clang reports an error in any unit,
printing each unit's messages; warnings are left to the GCC build."""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
CLANG = "clang++-16"
# Each kind of unit by the precompiled header it is built on; a unit built
# on none is told by where its source lives.
HEADER_KINDS = {"quarvex_pch_cpu.dir": "cpu", "quarvex_pch_gpu.dir": "gpu", "quarvex_pch_python.dir": "python",
                "quarvex_pch_test.dir": "test", "py_tests.dir": "test", "quarvex_fuzz_pch.dir": "fuzz"}
KINDS = ("cpu", "gpu", "python", "test", "fuzz", "bench")
# What the GCC build passes that a syntax-only clang run has no use for,
# with its argument when it takes one.
DROPPED = {"-o": 1, "-c": 0, "-MD": 0, "-MT": 1, "-MF": 1, "-Winvalid-pch": 0}
GCC_ONLY = re.compile(r"^(-W(no-)?(array-bounds|stringop-\w+|missing-field-initializers|maybe-uninitialized)|-fvect-cost-model=\w+)$")


def unit_kind(entry, build):
    """The kind of a C++ unit of the build (one of KINDS), or None for what
    is not a unit to parse (C sources, the headers' own units)."""
    command = entry.get("command", "")
    source = Path(entry["file"])
    if source.suffix not in (".cpp", ".cxx", ".cc") or source.name.startswith("cmake_pch"):
        return None
    header = re.search(r"-include\s+(\S+)", command)
    if header is not None:
        return HEADER_KINDS.get(Path(header.group(1)).parent.name, "test")
    for root in (ROOT, build.resolve()):
        try:
            relative = source.resolve().relative_to(root)
            break
        except ValueError:
            continue
    else:
        return None
    parts = relative.parts
    if parts[0] == "fuzz":
        return "fuzz"
    if parts[0] == "bench":
        return "bench"
    if parts[0] == "tests":
        return "test"
    if parts[0] != "src":
        return "cpu"
    if parts[1] == "py":
        return "python"
    return "gpu" if parts[1] in ("gpu", "viewer") or "gpu" in parts else "cpu"


def clang_words(entry):
    """The unit's GCC command as clang's arguments, without the source, the
    output and the precompiled header: (arguments, header or None)."""
    words = shlex.split(entry["command"])
    # The compiler is the first word that is not the cache's launcher.
    start = next(i for i, word in enumerate(words) if word.endswith(("c++", "g++", "clang++")) or "g++-" in word)
    words = words[start + 1:]
    out, header, i = [], None, 0
    while i < len(words):
        word = words[i]
        if word in DROPPED:
            i += 1 + DROPPED[word]
        elif GCC_ONLY.match(word):
            i += 1
        elif word == "-include" and i + 1 < len(words):
            header = words[i + 1]
            i += 2
        elif Path(word).name == Path(entry["file"]).name:
            i += 1
        else:
            out.append(word)
            i += 1
    return out, header


def precompile(key, entry, folder):
    """Clang's precompiled form of the unit's header, for every unit of the
    same flags; None when clang cannot make one (those units then read the
    header as text)."""
    words, header = clang_words(entry)
    path = folder / f"header-{len(key)}-{abs(hash(key))}.pch"
    done = subprocess.run([CLANG, "-w", *words, "-x", "c++-header", header, "-o", str(path)],
                          cwd=entry["directory"], capture_output=True, text=True)
    return str(path) if done.returncode == 0 else None


def check(entry, headers):
    words, header = clang_words(entry)
    command = [CLANG, "-fsyntax-only", "-w", *words]
    if header is not None:
        pch = headers.get((header, tuple(words)))
        # GCC's .gch beside the header would be taken for clang's own.
        command += ["-include-pch", pch] if pch else ["-Xclang", "-include", "-Xclang", header]
    command.append(entry["file"])
    started = time.monotonic()
    done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stderr, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--kinds", default="all", help="comma-separated: " + ", ".join(KINDS) + ", or all")
    parser.add_argument("build", nargs="?", default=str(ROOT / "build"))
    args = parser.parse_args()
    kinds = set(KINDS) if args.kinds == "all" else set(args.kinds.split(","))
    if not kinds <= set(KINDS):
        parser.error(f"unknown kind(s) {', '.join(sorted(kinds - set(KINDS)))}; the kinds are {', '.join(KINDS)}")
    build = Path(args.build)
    if shutil.which(CLANG) is None:
        print(f"[clang] {CLANG} is missing (scripts/setup.sh installs it)", file=sys.stderr)
        return 1
    commands = build / "compile_commands.json"
    if not commands.is_file():
        print(f"[clang] {commands} is missing: configure the build first", file=sys.stderr)
        return 1
    units = [entry for entry in json.loads(commands.read_text()) if unit_kind(entry, build) in kinds]
    if not units:
        print(f"[clang] no {'/'.join(sorted(kinds))} unit in {commands}", file=sys.stderr)
        return 1
    started = time.monotonic()
    folder = Path(tempfile.mkdtemp(prefix="clang-check-"))
    try:
        with ThreadPoolExecutor(max(1, args.jobs)) as pool:
            first = {}
            for entry in units:
                words, header = clang_words(entry)
                if header is not None:
                    first.setdefault((header, tuple(words)), entry)
            made = pool.map(lambda item: (item[0], precompile(item[0], item[1], folder)), first.items())
            headers = dict(made)
            results = list(pool.map(lambda entry: check(entry, headers), units))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    failed = [(source, err) for source, code, err, _ in results if code != 0]
    for source, err in failed:
        print(f"== {source}\n{err}", end="" if err.endswith("\n") else "\n")
    print(f"[clang] {len(units)} units ({', '.join(sorted(kinds))}) parsed with {CLANG} in "
          f"{time.monotonic() - started:.0f} s ({args.jobs} at once): {len(failed)} with errors")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
