"""LAZ decoding per point at survey sizes: quarvex beside laspy + lazrs over
a sweep of point counts (10^3 ... 10^7) and point formats (0 ... 10).

The files are written by laspy with lazrs (chunks of 50,000) from an
airborne survey in scan-line order: a zig-zag scanner across a flight line,
terrain with a little vegetation above it (several returns), GPS times in
scan order, intensities, classes, colours and near infrared where the format
has them, waveform packets for formats 4, 5, 9 and 10.

Each row is measured in fresh processes pinned to one core (taskset), the
sides alternated in pairs, each first in every other pair; a process reports
its own processor time of the read. The sides:

  attributes  read_laz_point_attributes(path, n) (coordinates, intensities and
              classes of every point as lists) beside laspy.read(path,
              laz_backend=Lazrs) and its x, y, z, intensity and classification
              arrays;
  native      the engine's LAS reader over every record (the
              quarvex_bench_laz_file_decode program) beside lazrs'
              LasZipDecompressor decoding the same point data from memory.

Every row is printed with the median ratio (the peer's time over quarvex's,
above 1 when quarvex is faster) and the worst row ends the run. Files of
10^7 points take 0.3-0.7 GB and the processes reading them 1-2 GB: the sweep
keeps one file and one process at a time. Run by hand, never in CI:

    python bench/laz_points_sweep.py [--points 1e3,1e4,1e5,1e6,1e7] [--formats 0,1,...,10]
        [--sides attributes,native] [--repeat 5] [--cpu N] [--folder DIR]
        [--module-dir DIR] [--binary PROGRAM]

--module-dir and --binary time another build of the engine (an earlier
commit's module and quarvex_bench_laz_file_decode) beside the same peer.

    python bench/laz_points_sweep.py --digests FILE.json [--points ...] [--formats ...]
        writes (or, when FILE.json exists, checks) digests of every decoded
        record and of every value read_laz_point_attributes returns.
"""

import argparse
import hashlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import laspy
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from alternated_pairs import alternated_pairs  # noqa: E402

BINARY = HERE.parent / "build" / "bench" / "quarvex_bench_laz_file_decode"


def survey_header(point_format):
    header = laspy.LasHeader(point_format=point_format,
                             version="1.4" if point_format >= 6 else "1.3" if point_format >= 4 else "1.2")
    header.scales = np.array([0.001, 0.001, 0.001])
    header.offsets = np.array([430000.0, 5250000.0, 0.0])
    return header


def survey(n, point_format, seed=5, start=0):
    """An airborne survey of `n` points in scan-line order, from its point
    `start` on (a survey is written in parts of a million points)."""
    las = laspy.LasData(survey_header(point_format))
    rng = np.random.default_rng([seed, start])
    names = set(las.point_format.dimension_names)
    per_line = 600
    i = np.arange(start, start + n)
    line, at = i // per_line, i % per_line
    # A zig-zag scanner: every other line runs back across the swath.
    across = np.where(line % 2 == 0, at, per_line - 1 - at) / per_line
    x = 430000.0 + 300.0 * across + rng.normal(0, 0.05, n)
    y = 5250000.0 + 0.35 * line + 0.02 * across + rng.normal(0, 0.05, n)
    ground = 250.0 + 30.0 * np.sin(x / 120.0) * np.cos(y / 90.0) + 0.02 * (x - 430000.0)
    vegetation = rng.random(n) < 0.3
    returns = np.where(vegetation, rng.integers(1, 4, n), 1)
    return_number = np.minimum(np.where(vegetation, rng.integers(1, 4, n), 1), returns)
    canopy = np.where(vegetation, rng.gamma(2.0, 4.0, n) * (returns - return_number + 1) / returns, 0.0)
    las.x, las.y = x, y
    las.z = ground + canopy + rng.normal(0, 0.03, n)
    las.intensity = np.clip(900 + 400 * np.sin(x / 40.0) - 200 * vegetation + rng.normal(0, 60, n),
                            0, 65535).astype(np.uint16)
    las.return_number, las.number_of_returns = return_number.astype(np.uint8), returns.astype(np.uint8)
    las.scan_direction_flag = (line % 2).astype(bool)
    las.edge_of_flight_line = (at == per_line - 1)
    classes = np.where(vegetation, np.where(canopy > 8, 5, np.where(canopy > 2, 4, 3)), 2)
    classes[rng.random(n) < 0.002] = 7
    las.classification = classes.astype(np.uint8)
    angle = (across - 0.5) * 40.0
    if "scan_angle" in names:
        las.scan_angle = np.round(angle / 0.006).astype(np.int16)
    else:
        las.scan_angle_rank = np.round(angle).astype(np.int8)
    las.point_source_id = (line // 2000 + 11).astype(np.uint16)
    las.user_data = (rng.random(n) < 0.05).astype(np.uint8) * 3
    if "gps_time" in names:
        las.gps_time = 302_400.0 + line * 0.0125 + at * 2.0e-5 + (return_number - 1) * 1.0e-9
    if "red" in names:
        shade = (ground - 220.0) / 80.0
        las.red = np.clip(18000 + 20000 * shade + 9000 * vegetation, 0, 65535).astype(np.uint16)
        las.green = np.clip(22000 + 15000 * shade + 16000 * vegetation, 0, 65535).astype(np.uint16)
        las.blue = np.clip(15000 + 10000 * shade, 0, 65535).astype(np.uint16)
    if "nir" in names:
        las.nir = np.clip(12000 + 30000 * vegetation + rng.normal(0, 500, n), 0, 65535).astype(np.uint16)
    if "wavepacket_index" in names:
        las.wavepacket_index = np.ones(n, np.uint8)
        las.wavepacket_offset = 60 + 256 * i.astype(np.uint64)
        las.wavepacket_size = np.full(n, 256, np.uint32)
        las.return_point_wave_location = (1000.0 + 40.0 * canopy).astype(np.float32)
        las.x_t = np.full(n, 1.0e-4, np.float32)
        las.y_t = np.full(n, -2.0e-5, np.float32)
        las.z_t = np.full(n, -1.5e-4, np.float32)
    return las


def scrambled(n, point_format, seed=6):
    """The survey with random values in the fields a survey keeps steady:
    every return pair, scanner channels changing now and then, user data,
    point sources, GPS time jumps, colours. For the digests: these reach the
    decoders' rarer contexts."""
    las = survey(n, point_format, seed)
    rng = np.random.default_rng(seed)
    names = set(las.point_format.dimension_names)
    top = 16 if point_format >= 6 else 8
    las.number_of_returns = rng.integers(0, top, n).astype(np.uint8)
    las.return_number = rng.integers(0, top, n).astype(np.uint8)
    las.user_data = rng.integers(0, 256, n).astype(np.uint8)
    las.point_source_id = rng.integers(0, 4, n).astype(np.uint16)
    las.intensity = rng.integers(0, 65536, n).astype(np.uint16)
    if "scanner_channel" in names:
        las.scanner_channel = np.repeat(rng.integers(0, 4, n // 50 + 1), 50)[:n].astype(np.uint8)
        las.classification = rng.integers(0, 256, n).astype(np.uint8)
    if "gps_time" in names:
        time = np.array(las.gps_time)
        time[rng.random(n) < 0.001] += 1.0e9
        las.gps_time = time
    for name in ("red", "green", "blue", "nir"):
        if name in names:
            setattr(las, name, rng.integers(0, 65536, n).astype(np.uint16))
    if "wavepacket_index" in names:
        las.wavepacket_index = rng.choice([0, 1, 2, 255], n).astype(np.uint8)
    return las


PART = 1_000_000


def write_file(folder, n, point_format, kind="survey"):
    path = folder / f"{kind}-f{point_format}-{n}.laz"
    if path.exists():
        return path
    if kind != "survey":
        scrambled(n, point_format).write(str(path), laz_backend=laspy.LazBackend.Lazrs)
        return path
    # In parts, so that a survey of ten million points never lies in memory whole.
    with laspy.open(str(path), mode="w", header=survey_header(point_format),
                    laz_backend=laspy.LazBackend.Lazrs) as writer:
        for start in range(0, n, PART):
            writer.write_points(survey(min(PART, n - start), point_format, start=start).points)
    return path


# The child processes. Each prints its own processor time of the read.
QUARVEX_ATTRIBUTES = """
import sys, time
import _quarvex as q
path, n = sys.argv[1], int(sys.argv[2])
start = time.process_time()
got = q.read_laz_point_attributes(path, n)
seconds = time.process_time() - start
assert len(got["intensities"]) == n
print(seconds)
"""

LASPY_ATTRIBUTES = """
import sys, time
import laspy
path, n = sys.argv[1], int(sys.argv[2])
start = time.process_time()
las = laspy.read(path, laz_backend=laspy.LazBackend.Lazrs)
x, y, z, intensity, classification = las.x, las.y, las.z, las.intensity, las.classification
seconds = time.process_time() - start
assert len(x) == len(y) == len(z) == len(intensity) == len(classification) == n
print(seconds)
"""

LAZRS_RECORDS = """
import io, struct, sys, time
import lazrs
path, n = sys.argv[1], int(sys.argv[2])
data = open(path, "rb").read()
point_data_at = struct.unpack_from("<I", data, 96)[0]
vlr_at = data.index(b"laszip encoded") - 2
payload = data[vlr_at + 54:vlr_at + 54 + struct.unpack_from("<H", data, vlr_at + 20)[0]]
size = struct.unpack_from("<H", data, 105)[0]
out = bytearray(n * size)
start = time.process_time()
source = io.BytesIO(data)
source.seek(point_data_at)
lazrs.LasZipDecompressor(source, payload).decompress_many(out)
print(time.process_time() - start)
"""


def child(cpu, args, env=None):
    run = subprocess.run(["taskset", "-c", str(cpu), *args], capture_output=True, text=True, env=env)
    if run.returncode != 0:
        raise RuntimeError(f"{args[:3]} failed: {run.stderr[-2000:]}")
    return run.stdout.split()


def sides(side, path, n, cpu, binary=BINARY, module_dir=None):
    py = sys.executable
    env = None
    if module_dir:
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([module_dir, os.environ.get("PYTHONPATH", "")]))
    if side == "attributes":
        engine = lambda: float(child(cpu, [py, "-c", QUARVEX_ATTRIBUTES, str(path), str(n)], env)[-1])
        peer = lambda: float(child(cpu, [py, "-c", LASPY_ATTRIBUTES, str(path), str(n)])[-1])
    else:
        def engine():
            _, seconds, count, _ = child(cpu, [str(binary), str(path)])
            assert int(count) == n
            return float(seconds)
        peer = lambda: float(child(cpu, [py, "-c", LAZRS_RECORDS, str(path), str(n)])[-1])
    return engine, peer


def measure(side, path, n, cpu, repeat, binary=BINARY, module_dir=None):
    engine, peer = sides(side, path, n, cpu, binary, module_dir)
    return alternated_pairs(engine, peer, repeat)


def digests(path, n, binary=BINARY):
    """Digests of every decoded record (the native reader) and of every value
    read_laz_point_attributes returns."""
    import _quarvex as q

    run = subprocess.run([str(binary), "--digest", str(path)], capture_output=True, text=True, check=True)
    records = run.stdout.split()[-1]
    got = q.read_laz_point_attributes(str(path), n)
    out = {"records": records, "point_count": got["point_count"], "has_rgb": got["has_rgb"]}
    out["coords"] = hashlib.sha256(np.asarray(got["coords"], np.float64).tobytes()).hexdigest()
    out["intensities"] = hashlib.sha256(np.asarray(got["intensities"], np.int64).tobytes()).hexdigest()
    out["classifications"] = hashlib.sha256(np.asarray(got["classifications"], np.int64).tobytes()).hexdigest()
    # And the same values as laspy decodes them.
    las = laspy.read(str(path), laz_backend=laspy.LazBackend.Lazrs)
    assert np.array_equal(np.asarray(got["coords"]).reshape(-1, 3), np.stack([las.x, las.y, las.z], axis=1))
    assert np.array_equal(got["intensities"], las.intensity)
    assert np.array_equal(got["classifications"], las.classification)
    return out


def parse_counts(text):
    return [int(float(v)) for v in text.split(",")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--points", default="1e3,1e4,1e5,1e6,1e7")
    parser.add_argument("--formats", default=",".join(str(f) for f in range(11)))
    parser.add_argument("--sides", default="attributes,native")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=sorted(os.sched_getaffinity(0))[-1])
    parser.add_argument("--folder", help="where the files are kept (default: a temporary folder)")
    parser.add_argument("--digests", help="write, or check against, digests of the decoded values")
    parser.add_argument("--binary", default=str(BINARY), help="the native reader program")
    parser.add_argument("--module-dir", help="a folder with the _quarvex module to time (default: the one on the path)")
    args = parser.parse_args()
    counts, formats = parse_counts(args.points), parse_counts(args.formats)
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(args.folder or name)
        folder.mkdir(parents=True, exist_ok=True)
        if args.digests:
            known = pathlib.Path(args.digests)
            expected = json.loads(known.read_text()) if known.exists() else None
            got = {}
            for n in counts:
                for f in formats:
                    for kind in ("survey", "scrambled"):
                        path = write_file(folder, n, f, kind)
                        key = f"{kind}-{f}-{n}"
                        got[key] = digests(path, n, args.binary)
                        if not args.folder:
                            path.unlink()
                        status = "" if expected is None else ("same" if expected.get(key) == got[key] else "DIFFERENT")
                        print(f"{kind:9s} format {f:2d} {n:>9d} points {got[key]['records']} {status}", flush=True)
            if expected is None:
                known.write_text(json.dumps(got, indent=1, sort_keys=True) + "\n")
            elif any(expected.get(k) != v for k, v in got.items()):
                sys.exit("decoded values differ from the digests")
            return
        print(f"pinned to cpu {args.cpu}, one thread a side, {args.repeat} alternated pairs a row; "
              "processor seconds, ratio = peer / quarvex", flush=True)
        rows = []
        for n in counts:
            for f in formats:
                path = write_file(folder, n, f)
                for side in args.sides.split(","):
                    pairs = measure(side, path, n, args.cpu, args.repeat, args.binary, args.module_dir)
                    ratios = sorted(p / e for e, p in pairs)
                    median = ratios[len(ratios) // 2]
                    best_e, best_p = min(e for e, _ in pairs), min(p for _, p in pairs)
                    rows.append((median, side, f, n))
                    print(f"{side:10s} format {f:2d} {n:>9d} points  quarvex {n / best_e / 1e6:6.2f} Mpts/s "
                          f"({best_e:.4f} s)  peer {n / best_p / 1e6:6.2f} Mpts/s ({best_p:.4f} s)  "
                          f"median ratio {median:.2f} (range {ratios[0]:.2f}-{ratios[-1]:.2f})", flush=True)
                if not args.folder:
                    path.unlink()
        worst = min(rows)
        print(f"worst row: {worst[1]} format {worst[2]} {worst[3]} points, median ratio {worst[0]:.2f}")


if __name__ == "__main__":
    main()
