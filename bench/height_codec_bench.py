"""Height codec benchmark: quarvex's error-bounded codec (compress_dem /
decompress_dem) beside the codecs a user would pick for the same job, all at
the same maximum absolute error eps:

  LERC      pylerc, maxZErr = eps
  zfp       zfpy in fixed-accuracy mode: once with tolerance = eps, and once
            with the largest tolerance whose measured error stays within eps
            (zfp's own bound is loose, so this is its fair setting)
  zstd      zstandard on the quantised grid (int32 round(z / 2 eps)) at levels
            3 and 19; decoding includes the multiplication back to heights
  lzma      Python's lzma (xz, preset 9) on the same quantised grid

on four grids: the sample DEM shipped with matplotlib (Jacksboro fault, USGS
3 arc-second), a 4096 x 4096 synthetic fractal terrain (--size), and two
grids whose noise lies above the error bound, as raw sensor data's does: a
1001 x 777 fractal relief with 0.3 m of sensor noise and a 500 x 500 grid of
uniform noise over 100 m. For each codec and
eps (0.1 m and 1 m): compressed bytes, ratio against raw float32, encode and
decode MB/s of raw float32 (best of --repeat runs), and the measured maximum
error. The line "quarvex deflate baseline" gives the size the codec's own
conventional scheme reaches on the grid (Lorenzo residuals through zlib, as
the verification report measures it), the mark a progressive stream should
stay under. quarvex encodes on worker threads (one per usable core); the row
"quarvex 1 core" pins the process to one core for a like-for-like encode
figure against the single-threaded peers.

The peers are benchmark-only dependencies (bench/requirements-peers.lock);
a peer that is not installed is left out of the table. Run by hand, never in
CI; the timings are only as quiet as the machine.

    python bench/height_codec_bench.py [--eps 0.1,1] [--size 4096] [--repeat 3] [--json out.json]
"""

import argparse
import importlib.util
import json
import lzma
import os
import sys
import time

# The figures time single calls on the caller's cores: BLAS worker threads
# that numpy would otherwise start and leave spinning take cores from every
# codec. Set before numpy is first imported.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import _quarvex  # noqa: E402


def sample_dem():
    spec = importlib.util.find_spec("matplotlib")
    if spec is None:
        return None
    path = os.path.join(spec.submodule_search_locations[0], "mpl-data", "sample_data", "jacksboro_fault_dem.npz")
    with np.load(path) as dem:
        return np.ascontiguousarray(dem["elevation"].astype(np.float32))


def synthetic_dem(size, seed=7):
    """Fractal terrain: a power-law spectrum (slope -2.2) scaled to 0..2500 m,
    with a little sensor noise, as a real DEM of that size would carry."""
    rng = np.random.default_rng(seed)
    fy = np.fft.fftfreq(size)[:, None]
    fx = np.fft.rfftfreq(size)[None, :]
    radius = np.sqrt(fx * fx + fy * fy)
    radius[0, 0] = 1.0
    spectrum = (rng.normal(size=radius.shape) + 1j * rng.normal(size=radius.shape)) * radius ** -2.2
    spectrum[0, 0] = 0.0
    z = np.fft.irfft2(spectrum, s=(size, size))
    z = (z - z.min()) / (z.max() - z.min()) * 2500.0
    z += rng.normal(0.0, 0.05, z.shape)
    return z.astype(np.float32)


def noisy_fractal_dem(rows=777, columns=1001, noise_m=0.3, seed=11):
    """Fractal relief with sensor noise of `noise_m` (standard deviation),
    above the error bounds measured, so that the noise itself is coded."""
    z = synthetic_dem(1024, seed)[:rows, :columns].astype(np.float64)
    z += np.random.default_rng(seed).normal(0.0, noise_m, z.shape)
    return np.ascontiguousarray(z.astype(np.float32))


def uniform_noise_dem(side=500, range_m=100.0, seed=13):
    """Uniform noise over `range_m`: no structure for any predictor to find."""
    return np.random.default_rng(seed).uniform(0.0, range_m, (side, side)).astype(np.float32)


def smooth_surface(rows, columns):
    """Broad relief from a few sinusoids over 200 m, smooth at every scale
    the error bounds measure: what is left to code is the noise added to it."""
    y, x = np.mgrid[0:rows, 0:columns].astype(np.float64)
    return 200.0 + 80.0 * np.sin(x / 173.0) * np.cos(y / 211.0) + 30.0 * np.sin((x + 2.0 * y) / 97.0) + 0.01 * x


def smooth_noise_dem(rows=1200, columns=1500, sigma=0.5, centimetres=False, seed=17):
    """The smooth surface with Gaussian sensor noise of `sigma`; with
    `centimetres` the heights are rounded to whole centimetres, as survey
    products often store them."""
    z = smooth_surface(rows, columns) + np.random.default_rng(seed).normal(0.0, sigma, (rows, columns))
    if centimetres:
        z = np.round(z * 100.0) / 100.0
    return z.astype(np.float32)


def laplace_noise_dem(side=800, scale=2.0, seed=19):
    """Laplace noise of scale `scale`: heavy-tailed residuals with no
    structure."""
    return np.random.default_rng(seed).laplace(0.0, scale, (side, side)).astype(np.float32)


def hillshade_image(z, spacing):
    """An integer-valued 0..255 hillshade of `z` (sun at azimuth 315 degrees,
    45 degrees high; `spacing` metres between samples), as an 8-bit shaded
    relief image stores it: integer rasters whose integers a codec may keep
    exactly."""
    gy, gx = np.gradient(np.asarray(z, np.float64), spacing)
    slope = np.arctan(np.hypot(gx, gy))
    aspect = np.arctan2(-gx, gy)
    zenith, azimuth = np.radians(45.0), np.radians(360.0 - 315.0 + 90.0)
    shade = np.cos(zenith) * np.cos(slope) + np.sin(zenith) * np.sin(slope) * np.cos(azimuth - aspect)
    return np.clip(np.rint(255.0 * shade), 0.0, 255.0).astype(np.float32)


def sweep_grids(size=1024):
    """The grids of the error-bound sweep: a real DEM (integer metres), two
    integer-valued hillshade images (a rough one of the fractal terrain and
    a flat one of the smooth surface, mostly a few grey levels), and noisy
    grids (sensor noise above and below the bounds, centimetre-rounded
    heights, heavy-tailed noise)."""
    grids = []
    sample = sample_dem()
    if sample is not None:
        grids.append((f"jacksboro {sample.shape[1]}x{sample.shape[0]}", sample))
    grids.append((f"hillshade rough {size}^2", hillshade_image(synthetic_dem(size), 30.0)))
    grids.append((f"hillshade flat {size}^2", hillshade_image(smooth_surface(size, size), 60.0)))
    grids.append(("smooth+noise 0.5 1500x1200", smooth_noise_dem()))
    grids.append(("smooth+noise 0.05 cm 1500x1200", smooth_noise_dem(sigma=0.05, centimetres=True, seed=23)))
    grids.append(("laplace b=2 800^2", laplace_noise_dem()))
    return grids


def best_time(fn, repeat):
    best, result = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def max_error(a, b):
    valid = ~np.isnan(a)
    return float(np.abs(a[valid].astype(np.float64) - b[valid].astype(np.float64)).max(initial=0.0))


def quarvex_codec(dem, eps, progressive=True):
    return (lambda: _quarvex.compress_dem(dem, eps, progressive)), (lambda blob: _quarvex.decompress_dem(blob)[0])


def lerc_codec(lerc, dem, eps):
    def encode():
        result, _, blob = lerc.encode(dem, 1, False, None, eps, 1)
        if result != 0:
            raise RuntimeError(f"lerc.encode failed with {result}")
        return bytes(blob)

    def decode(blob):
        result, values, _ = lerc.decode(blob)
        if result != 0:
            raise RuntimeError(f"lerc.decode failed with {result}")
        return values
    return encode, decode


def zfp_codec(zfpy, dem, tolerance):
    return (lambda: zfpy.compress_numpy(dem, tolerance=tolerance)), zfpy.decompress_numpy


def zfp_tuned_tolerance(zfpy, dem, eps):
    """The largest tolerance (to 1 %) whose decoded error stays within eps."""
    low, high = eps, eps * 16.0
    for _ in range(10):
        mid = 0.5 * (low + high)
        if max_error(dem, zfpy.decompress_numpy(zfpy.compress_numpy(dem, tolerance=mid))) <= eps:
            low = mid
        else:
            high = mid
        if high - low < 0.01 * eps:
            break
    return low


def zstd_codec(zstandard, dem, eps, level):
    step = np.float32(2.0 * eps)
    shape = dem.shape

    def encode():
        q = np.rint(dem / step).astype(np.int32)
        return zstandard.ZstdCompressor(level=level).compress(q.tobytes())

    def decode(blob):
        q = np.frombuffer(zstandard.ZstdDecompressor().decompress(blob), np.int32).reshape(shape)
        return q.astype(np.float32) * step
    return encode, decode


def lzma_codec(dem, eps):
    step = np.float32(2.0 * eps)
    shape = dem.shape

    def encode():
        q = np.rint(dem / step).astype(np.int32)
        return lzma.compress(q.tobytes(), preset=9)

    def decode(blob):
        q = np.frombuffer(lzma.decompress(blob), np.int32).reshape(shape)
        return q.astype(np.float32) * step
    return encode, decode


def deflate_baseline(dem, eps):
    report = _quarvex.verify_dem(_quarvex.compress_dem(dem, eps, False), dem)
    return report["baseline_deflate_stream_size"]


def measure(name, dem, encode, decode, repeat):
    encode_s, blob = best_time(encode, repeat)
    decode_s, values = best_time(lambda: decode(blob), repeat)
    mb = dem.nbytes / 1e6
    return {"codec": name, "bytes": len(blob), "ratio": dem.nbytes / len(blob), "encode_mb_s": mb / encode_s,
            "decode_mb_s": mb / decode_s, "max_error": max_error(dem, np.asarray(values).reshape(dem.shape))}


def single_core(fn):
    """Runs fn with this process pinned to one core, then restores the set."""
    if not hasattr(os, "sched_setaffinity"):
        return fn()
    cores = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cores)})
    try:
        return fn()
    finally:
        os.sched_setaffinity(0, cores)


def optional(module):
    try:
        return __import__(module)
    except ImportError:
        return None


def run(grids, epsilons, repeat):
    lerc, zfpy, zstandard = optional("lerc"), optional("zfpy"), optional("zstandard")
    missing = [n for n, m in (("pylerc", lerc), ("zfpy", zfpy), ("zstandard", zstandard)) if m is None]
    if missing:
        print(f"peers not installed (left out): {', '.join(missing)}", file=sys.stderr)
    rows = []
    for grid_name, dem in grids:
        for eps in epsilons:
            def add(name, codec):
                row = measure(name, dem, *codec, repeat)
                row.update(grid=grid_name, shape=list(dem.shape), eps=eps)
                rows.append(row)
                print(format_row(row), flush=True)
            add("quarvex progressive", quarvex_codec(dem, eps, True))
            add("quarvex single-layer", quarvex_codec(dem, eps, False))
            row = single_core(lambda: measure("quarvex 1 core", dem, *quarvex_codec(dem, eps, True), repeat))
            row.update(grid=grid_name, shape=list(dem.shape), eps=eps)
            rows.append(row)
            print(format_row(row), flush=True)
            if lerc:
                add("LERC", lerc_codec(lerc, dem, eps))
            if zfpy:
                add("zfp tol=eps", zfp_codec(zfpy, dem, eps))
                tuned = zfp_tuned_tolerance(zfpy, dem, eps)
                add(f"zfp tol={tuned:.3g} (tuned)", zfp_codec(zfpy, dem, tuned))
            if zstandard:
                add("zstd-3 quantised", zstd_codec(zstandard, dem, eps, 3))
                add("zstd-19 quantised", zstd_codec(zstandard, dem, eps, 19))
            add("lzma-9 quantised", lzma_codec(dem, eps))
            baseline = deflate_baseline(dem, eps)
            rows.append({"codec": "quarvex deflate baseline", "grid": grid_name, "shape": list(dem.shape), "eps": eps,
                         "bytes": baseline, "ratio": dem.nbytes / baseline})
            print(f"{grid_name:<24} {eps:>5g} {'quarvex deflate baseline':<28} {baseline:>11,} "
                  f"{dem.nbytes / baseline:>7.2f}", flush=True)
    return rows


HEADER = f"{'grid':<24} {'eps':>5} {'codec':<28} {'bytes':>11} {'ratio':>7} {'enc MB/s':>9} {'dec MB/s':>9} {'max err':>10}"


def format_row(r):
    return (f"{r['grid']:<24} {r['eps']:>5g} {r['codec']:<28} {r['bytes']:>11,} {r['ratio']:>7.2f} "
            f"{r['encode_mb_s']:>9.1f} {r['decode_mb_s']:>9.1f} {r['max_error']:>10.4g}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--eps", default="0.1,1", help="comma-separated error bounds in metres")
    parser.add_argument("--size", type=int, default=4096, help="side of the synthetic grid")
    parser.add_argument("--repeat", type=int, default=3, help="timed runs per figure (best is kept)")
    parser.add_argument("--json", help="also write the rows to this file")
    args = parser.parse_args()
    epsilons = [float(e) for e in args.eps.split(",")]
    grids = []
    sample = sample_dem()
    if sample is None:
        print("matplotlib is not installed: the sample DEM is left out", file=sys.stderr)
    else:
        grids.append((f"jacksboro {sample.shape[1]}x{sample.shape[0]}", sample))
    grids.append((f"synthetic {args.size}^2", synthetic_dem(args.size)))
    grids.append(("fractal+noise 1001x777", noisy_fractal_dem()))
    grids.append(("uniform noise 500^2", uniform_noise_dem()))
    print(HEADER, flush=True)
    rows = run(grids, epsilons, args.repeat)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(rows, out, indent=1)


if __name__ == "__main__":
    main()
