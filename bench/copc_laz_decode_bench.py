"""LAZ decode benchmark: quarvex's own decoder beside laspy + lazrs, single
threaded, in one run, on 1,000,000 points.

1. COPC node: one node of 1,000,000 points of format 7 (one chunk, as lazrs
   compresses it), read through copc_read_node_points (which also turns the
   records into positions, colours, intensities and classes); lazrs'
   LasZipDecompressor decodes the same chunk.
2. Native path: whole LAZ files of formats 1 and 3 (point-wise items: point,
   GPS time, colour), written by laspy with lazrs in chunks of 50,000; the
   engine reads every record through its LAS reader (the
   quarvex_bench_laz_file_decode program, which reports its own processor
   time of opening and reading), lazrs' LasZipDecompressor decodes the same
   point data from memory.
3. Python function: read_laz_point_attributes over the same whole files
   (coordinates, intensities and classes of every point as lists) beside
   laspy.read with the lazrs backend and the x, y, z, intensity and
   classification arrays.

Processor time is measured (the machine is shared; wall time moves with the
other jobs). After one warm-up run of each, --repeat alternated pairs are
timed in a warm page cache, each side first in every other pair; the ratio
of each pair (the peer's time / quarvex's, above 1 when quarvex is faster)
and their median are reported. (laz_points_sweep.py sweeps point counts
and every point format, in fresh pinned processes.) Run by hand, never in CI:

    python bench/copc_laz_decode_bench.py [--repeat 7] [--binary build/bench/quarvex_bench_laz_file_decode]
"""

import argparse
import io
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import time

import laspy
import lazrs

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "tests" / "py" / "pointcloud"), str(HERE.parent / "tests")]
import _quarvex as q  # noqa: E402
from alternated_pairs import alternated_pairs  # noqa: E402
from test_copc_laz_nodes import survey_records  # noqa: E402
from test_copc_node_points import CopcFile, vlr  # noqa: E402
from test_laz_pointwise_files import survey_las  # noqa: E402

POINTS = 1_000_000


def cpu(fn):
    start = time.process_time()
    fn()
    return time.process_time() - start


def report(title, pairs):
    print(f"{title} ({POINTS} points, processor time):")
    for t_engine, t_peer in pairs:
        print(f"  quarvex {POINTS / t_engine / 1e6:.2f} Mpts/s  peer {POINTS / t_peer / 1e6:.2f} Mpts/s  "
              f"ratio {t_peer / t_engine:.2f}")
    ratios = sorted(t_peer / t_engine for t_engine, t_peer in pairs)
    print(f"  median ratio {ratios[len(ratios) // 2]:.2f} over {len(pairs)} pairs "
          f"(range {ratios[0]:.2f}-{ratios[-1]:.2f}); ratio of the best times "
          f"{min(t for _, t in pairs) / min(t for t, _ in pairs):.2f}", flush=True)


def alternate(engine, peer, repeat):
    return alternated_pairs(engine, peer, repeat, warm_up=True)


def copc_node(folder, repeat):
    raw, size = survey_records(7, 0, POINTS, seed=11)
    # Variable-size chunks: the whole stream is one chunk, the node.
    laz_vlr = lazrs.LazVlr.new_for_compression(7, 0, True)
    out = io.BytesIO()
    compressor = lazrs.LasZipCompressor(out, laz_vlr)
    compressor.compress_many(raw)
    compressor.done()
    stream = out.getvalue()
    (count, byte_size), = lazrs.read_chunk_table(io.BytesIO(stream), laz_vlr)
    assert count == POINTS
    f = CopcFile(7, size)
    f.extra_vlrs.append(vlr("laszip encoded", 22204, laz_vlr.record_data()))
    at = f.append(stream[8:8 + byte_size])
    path = f.write(folder / "node.copc.laz", [((0, 0, 0, 0), at, byte_size, count)])

    def engine():
        return cpu(lambda: q.copc_read_node_points(path))

    def peer():
        def decode():
            d = lazrs.LasZipDecompressor(io.BytesIO(stream), laz_vlr.record_data())
            d.decompress_many(bytearray(POINTS * size))
        return cpu(decode)

    report("format 7 COPC node through copc_read_node_points, beside lazrs", alternate(engine, peer, repeat))


def whole_file(folder, point_format, repeat, binary):
    path = folder / f"format{point_format}.laz"
    survey_las(POINTS, point_format, seed=11).write(str(path), laz_backend=laspy.LazBackend.Lazrs)
    data = path.read_bytes()
    point_data_at = struct.unpack_from("<I", data, 96)[0]
    vlr_at = data.index(b"laszip encoded") - 2
    payload = data[vlr_at + 54:vlr_at + 54 + struct.unpack_from("<H", data, vlr_at + 20)[0]]
    size = struct.unpack_from("<H", data, 105)[0]

    def native():
        run = subprocess.run([binary, str(path)], capture_output=True, text=True, check=True)
        _, seconds, count, _ = run.stdout.split()
        assert int(count) == POINTS
        return float(seconds)

    def lazrs_decode():
        def decode():
            source = io.BytesIO(data)
            source.seek(point_data_at)
            lazrs.LasZipDecompressor(source, payload).decompress_many(bytearray(POINTS * size))
        return cpu(decode)

    report(f"format {point_format} LAZ file through the native LAS reader, beside lazrs",
           alternate(native, lazrs_decode, repeat))

    def function():
        def read():
            got = q.read_laz_point_attributes(str(path), POINTS)
            assert len(got["intensities"]) == POINTS
        return cpu(read)

    def laspy_read():
        def read():
            las = laspy.read(str(path), laz_backend=laspy.LazBackend.Lazrs)
            x, y, z, intensity, classification = las.x, las.y, las.z, las.intensity, las.classification
            assert len(x) == len(y) == len(z) == len(intensity) == len(classification) == POINTS
        return cpu(read)

    report(f"format {point_format} LAZ file through read_laz_point_attributes, beside laspy + lazrs",
           alternate(function, laspy_read, repeat))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--binary", default=str(HERE.parent / "build" / "bench" / "quarvex_bench_laz_file_decode"))
    args = parser.parse_args()
    print(f"cores {os.cpu_count()}, one thread a side")
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        copc_node(folder, args.repeat)
        for point_format in (3, 1):
            whole_file(folder, point_format, args.repeat, args.binary)


if __name__ == "__main__":
    main()
