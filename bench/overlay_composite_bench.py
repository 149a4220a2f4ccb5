"""Raster overlay compositing: the engine's CPU composite of four 2048 x 2048
layers into a 2048 x 2048 composite beside a numpy reference of the same
blend (bilinear samples at the texel centres, straight alpha over, on the
stored 8-bit values, truncated to bytes), in one run; the two results are
compared byte for byte (a difference of one is float rounding at a
truncation). Run by hand, never in CI.

    python bench/overlay_composite_bench.py --binary build/bench/quarvex_bench_overlay_composite \
        [--layers 4] [--size 2048] [--repeat 3]
"""

import argparse
import os
import subprocess
import tempfile
import time

import numpy as np


def composite_reference(layers, opacities, size):
    """layers: bottom first, each (h, w, 4) uint8 covering the whole composite."""
    out = np.zeros((size, size, 4), np.float32)
    centre = (np.arange(size, dtype=np.float32) + 0.5) / size
    for rgba, opacity in zip(layers, opacities):
        h, w = rgba.shape[:2]
        s = np.clip(np.clip(centre, 0, 1) * w - 0.5, 0, w - 1)
        t = np.clip(np.clip(centre, 0, 1) * h - 0.5, 0, h - 1)
        x0 = np.floor(s).astype(np.int64)
        y0 = np.floor(t).astype(np.int64)
        x1 = np.minimum(x0 + 1, w - 1)
        y1 = np.minimum(y0 + 1, h - 1)
        fx = (s - np.trunc(s))[None, :, None]
        fy = (t - np.trunc(t))[:, None, None]
        c = rgba.astype(np.float32) / 255.0
        top = c[y0][:, x0] * (1 - fx) + c[y0][:, x1] * fx
        bottom = c[y1][:, x0] * (1 - fx) + c[y1][:, x1] * fx
        value = top * (1 - fy) + bottom * fy
        a = value[..., 3:4] * opacity
        dst = out / 255.0
        colour = value[..., :3] * a + dst[..., :3] * (1 - a)
        alpha = a + dst[..., 3:4] * (1 - a)
        blended = np.concatenate([colour, alpha], axis=-1)
        blended = np.floor(np.clip(np.clip(blended, 0, 1) * 255.0, 0, 255))
        keep = a >= 0.001
        out = np.where(keep, blended, out)
    return out.astype(np.uint8)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--layers", type=int, default=4)
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        native = subprocess.run([args.binary, str(args.layers), str(args.size), str(args.repeat), folder],
                                check=True, capture_output=True, text=True).stdout.strip()
        shape = (args.size, args.size, 4)
        layers = [np.fromfile(os.path.join(folder, f"layer{k}.rgba"), np.uint8).reshape(shape)
                  for k in range(args.layers)]
        engine = np.fromfile(os.path.join(folder, "composite.rgba"), np.uint8).reshape(shape)
    # The program stacks layer k at z-order layers - k: the last is the bottom.
    opacities = [0.5 + 0.125 * k for k in range(args.layers)]
    order = list(reversed(range(args.layers)))
    best = None
    for _ in range(args.repeat):
        start = time.perf_counter()
        reference = composite_reference([layers[k] for k in order], [opacities[k] for k in order], args.size)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    difference = np.abs(engine.astype(np.int16) - reference.astype(np.int16))
    print(f"{args.layers} layers of {args.size}x{args.size} into {args.size}x{args.size}")
    print(f"quarvex composite_overlay_layers: {float(native):.3f} s")
    print(f"numpy reference: {best:.3f} s")
    print(f"max byte difference {int(difference.max())}, bytes differing {int((difference > 0).sum())}")


if __name__ == "__main__":
    main()
