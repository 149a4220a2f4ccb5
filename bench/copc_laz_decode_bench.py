"""LAZ decode benchmark: quarvex's own decoder beside lazrs' single-threaded
decompressor, on the same 2,000,000 points of format 7.

lazrs compresses the points once, in chunks of 50,000. lazrs decodes the
whole stream with LasZipDecompressor; quarvex reads the same chunks as the
40 nodes of a COPC file through copc_read_node_points (which also turns the
records into positions, colours, intensities and classes). After one warm-up run
of each, --repeat alternated pairs are timed in a warm page cache; run by
hand, never in CI.

Then a whole LAZ file of 2,000,000 points of format 3 (point-wise items:
point, GPS time, colour), written by laspy with lazrs in chunks of 50,000:
the engine reads every record through its LAS reader (the
quarvex_bench_laz_file_decode program, which reports its own time of
opening and reading), lazrs' LasZipDecompressor decodes the same point data
from memory. Pairs alternate the same way.

    python bench/copc_laz_decode_bench.py [--repeat 7] [--binary build/bench/quarvex_bench_laz_file_decode]
"""

import argparse
import io
import os
import struct
import subprocess
import sys
import tempfile
import time

import laspy
import lazrs
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "py", "pointcloud"))
import _quarvex as q  # noqa: E402
from test_copc_node_points import CopcFile, vlr  # noqa: E402
from test_copc_laz_nodes import survey_records  # noqa: E402
from test_laz_pointwise_files import survey_las  # noqa: E402

POINTS = 2_000_000
CHUNK = 50_000


def report(title, pairs):
    print(f"{title}: cores {os.cpu_count()}  points {POINTS}")
    for t_engine, t_lazrs in pairs:
        print(f"quarvex {POINTS / t_engine / 1e6:.2f} Mpoints/s  lazrs {POINTS / t_lazrs / 1e6:.2f} Mpoints/s  "
              f"ratio {t_lazrs / t_engine:.2f}")
    ratios = sorted(t_lazrs / t_engine for t_engine, t_lazrs in pairs)
    print(f"median ratio {ratios[len(ratios) // 2]:.2f} over {len(pairs)} pairs; ratio of the best times "
          f"{min(t for _, t in pairs) / min(t for t, _ in pairs):.2f}")


def format3_file(repeat, binary):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.laz")
        survey_las(POINTS, 3, seed=11).write(path, laz_backend=laspy.LazBackend.Lazrs)
        data = open(path, "rb").read()
        point_data_at = struct.unpack_from("<I", data, 96)[0]
        vlr_at = data.index(b"laszip encoded") - 2
        payload = data[vlr_at + 54:vlr_at + 54 + struct.unpack_from("<H", data, vlr_at + 20)[0]]
        size = struct.unpack_from("<H", data, 105)[0]

        def engine():
            run = subprocess.run([binary, path], capture_output=True, text=True, check=True)
            seconds, cpu, count, _ = run.stdout.split()
            assert int(count) == POINTS
            return float(seconds), float(cpu)

        def reference():
            source = io.BytesIO(data)
            source.seek(point_data_at)
            start, cpu_start = time.perf_counter(), time.process_time()
            d = lazrs.LasZipDecompressor(source, payload)
            buffer = bytearray(POINTS * size)
            d.decompress_many(buffer)
            return time.perf_counter() - start, time.process_time() - cpu_start

        engine(), reference()
        pairs = [(engine(), reference()) for _ in range(repeat)]
    report("format 3 LAZ file, wall time", [(e[0], r[0]) for e, r in pairs])
    report("format 3 LAZ file, processor time", [(e[1], r[1]) for e, r in pairs])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(__file__), "..", "build", "bench",
                                                         "quarvex_bench_laz_file_decode"))
    parser.add_argument("--only-format-3", action="store_true")
    args = parser.parse_args()
    if not args.only_format_3:
        format7_nodes(args.repeat)
    format3_file(args.repeat, args.binary)


def format7_nodes(repeat):
    raw, size = survey_records(7, 0, POINTS, seed=11)
    laz_vlr = lazrs.LazVlr.new_for_compression(7, 0)
    out = io.BytesIO()
    compressor = lazrs.LasZipCompressor(out, laz_vlr)
    compressor.compress_many(raw)
    compressor.done()
    stream = out.getvalue()
    table_at = struct.unpack("<q", stream[:8])[0]
    # Chunk boundaries from the chunk table lazrs wrote.
    table = lazrs.read_chunk_table(io.BytesIO(stream), laz_vlr)
    with tempfile.TemporaryDirectory() as folder:
        f = CopcFile(7, size)
        f.extra_vlrs.append(vlr("laszip encoded", 22204, laz_vlr.record_data()))
        entries, at = [], 8
        for i, (count, byte_size) in enumerate(table):
            node_at = f.append(stream[at:at + byte_size])
            entries.append(((2, i % 4, (i // 4) % 4, i // 16), node_at, byte_size, count))
            at += byte_size
        assert at == table_at
        path = f.write(__import__("pathlib").Path(folder) / "bench.copc.laz", entries)
        keys = [dict(depth=e[0][0], x=e[0][1], y=e[0][2], z=e[0][3]) for e in entries]

        def engine():
            return sum(len(q.copc_read_node_points(path, **k)["intensities"]) for k in keys)

        def reference():
            d = lazrs.LasZipDecompressor(io.BytesIO(stream), laz_vlr.record_data())
            buffer = bytearray(POINTS * size)
            d.decompress_many(buffer)
            return len(buffer) // size

        def timed(fn):
            start = time.perf_counter()
            assert fn() == POINTS
            return time.perf_counter() - start

        # Alternated pairs, so that both sides see the same state of the
        # machine; the ratio of each pair and their median are reported.
        timed(engine), timed(reference)
        pairs = [(timed(engine), timed(reference)) for _ in range(repeat)]
    report("format 7 COPC nodes", pairs)


if __name__ == "__main__":
    main()
