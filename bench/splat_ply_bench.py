"""Splat PLY loading benchmark: quarvex's load_gaussian_splats beside plyfile
(PyPI) plus NumPy doing the same conversion, on one binary little-endian
3DGS file of --count splats with SH degree 3 (62 float properties, 248
bytes a record), written once into a temporary folder.

The peer reads the file with plyfile, then computes what the engine's
cloud holds: positions, exponentiated scales, logistic opacities,
normalised quaternions, DC and regrouped band coefficients and the packed
inverse covariance of every splat, all as float32 arrays.

Timings are alternated pairs in one process (quarvex, then the peer,
--pairs times) after one warm-up round of each; the ratio is quarvex's
median over the peer's, below 1 when quarvex is faster. Both results are
checked to agree before timing.

    python bench/splat_ply_bench.py [--count 500000] [--pairs 3] [--seed 5]
"""

import argparse
import pathlib
import statistics
import tempfile
import time

import numpy as np

PROPERTIES = (["x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"] + [f"f_rest_{i}" for i in range(45)]
              + ["opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"])


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=500_000)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args(argv)
    if args.count < 1 or args.pairs < 1:
        parser.error("--count and --pairs must be at least 1")
    return args


def write_splat_file(path, count, seed):
    """A trained-looking SH-3 file: log scales, logit opacities, raw quaternions."""
    rng = np.random.default_rng(seed)
    records = np.empty(count, dtype=[(name, "<f4") for name in PROPERTIES])
    for name in PROPERTIES:
        records[name] = rng.normal(size=count)
    for i in range(3):
        records[f"scale_{i}"] = rng.uniform(-6, 0, count)
    header = f"ply\nformat binary_little_endian 1.0\nelement vertex {count}\n"
    header += "".join(f"property float {name}\n" for name in PROPERTIES) + "end_header\n"
    with open(path, "wb") as out:
        out.write(header.encode())
        out.write(records.tobytes())


def peer_load(path):
    """plyfile's reading and NumPy's conversion into the cloud's arrays."""
    from plyfile import PlyData
    v = PlyData.read(str(path))["vertex"].data
    col = lambda names: np.stack([v[n] for n in names], axis=1).astype(np.float32)
    positions = col("xyz")
    scales = np.exp(col(["scale_0", "scale_1", "scale_2"]))
    opacities = (1 / (1 + np.exp(-v["opacity"].astype(np.float32)))).astype(np.float32)
    q = col(["rot_0", "rot_1", "rot_2", "rot_3"])
    q /= np.linalg.norm(q, axis=1, keepdims=True)
    sh0 = col(["f_dc_0", "f_dc_1", "f_dc_2"])
    bands = col([f"f_rest_{i}" for i in range(45)]).reshape(-1, 3, 15).transpose(0, 2, 1).copy()
    w, x, y, z = q.T
    r = np.stack([1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                  2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                  2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)], axis=1).reshape(-1, 3, 3)
    inv_var = 1 / (scales * scales)
    s = np.einsum("nik,nk,njk->nij", r, inv_var, r)
    inverse = s[:, [0, 0, 0, 1, 1, 2], [0, 1, 2, 1, 2, 2]]
    return {"positions": positions, "scales": scales, "opacities": opacities, "rotations": q, "sh0": sh0,
            "bands": bands, "inverse_covariance": inverse}


def main(argv=None):
    args = parse_args(argv)
    import _quarvex
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "splats.ply"
        write_splat_file(path, args.count, args.seed)

        def quarvex():
            return _quarvex.load_gaussian_splats(str(path))

        def peer():
            return peer_load(path)

        cloud, arrays = quarvex(), peer()  # warm-up, and the check that both agree
        for name in ("positions", "scales", "opacities", "rotations", "sh0"):
            if not np.allclose(getattr(cloud, name), arrays[name], rtol=1e-5, atol=1e-6):
                raise SystemExit(f"{name} differ between quarvex and the peer")
        # Off-diagonal entries cancel: compared against each splat's largest.
        engine, expected = cloud.inverse_covariance, arrays["inverse_covariance"]
        if np.any(np.abs(engine - expected) > 1e-4 * np.abs(expected).max(axis=1, keepdims=True)):
            raise SystemExit("inverse covariances differ between quarvex and the peer")
        del cloud, arrays
        times = {"quarvex": [], "peer": []}
        for _ in range(args.pairs):
            for name, run in (("quarvex", quarvex), ("peer", peer)):
                started = time.perf_counter()
                result = run()
                times[name].append(time.perf_counter() - started)
                del result
        size = path.stat().st_size
    ours, theirs = statistics.median(times["quarvex"]), statistics.median(times["peer"])
    print(f"{args.count} splats of SH degree 3, {size / 2**20:.1f} MiB, {args.pairs} alternated pairs")
    print(f"quarvex load_gaussian_splats   median {ours * 1e3:9.1f} ms")
    print(f"plyfile + numpy conversion     median {theirs * 1e3:9.1f} ms")
    print(f"ratio quarvex / peer {ours / theirs:.3f}")
    return ours / theirs


if __name__ == "__main__":
    main()
