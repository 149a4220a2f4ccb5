"""Small fused scenes for the fused render tests: opaque splats, a point
page store written from given points, flat terrain seen from straight
above, where a world point lands in the image, and what a call must leave
behind (the memory ledger as it was, no page loader thread)."""

import os
import struct

import numpy as np

import _quarvex as q

F32 = np.float32
FLAT = np.zeros((9, 9), F32)
# Ten above the middle of the flat 9 x 9 terrain, looking down; image right
# is +x and image up is -z.
OVERHEAD = dict(cam_origin=(0.0, 10.0, 0.0), cam_look_at=(0.0, 0.0, 0.0), cam_up=(0.0, 0.0, -1.0), fov_y_deg=30.0)
HALF_VIEW = 10.0 * np.tan(np.radians(15.0))  # half the ground seen, at the camera's height
REGION = ((-10.0, -1.0, -10.0), (10.0, 5.0, 10.0))
LEDGER_KEYS = ("buffer_count", "texture_count", "buffer_bytes", "texture_bytes", "host_visible_bytes",
               "total_bytes")


def opaque_splats(centres, sigma):
    """Round splats of opacity 1 and one sigma at the given centres."""
    n = len(centres)
    return q.GaussianSplatCloud.from_arrays(
        positions=np.asarray(centres, F32), scales=np.full((n, 3), sigma, F32),
        rotations=np.tile(F32([1, 0, 0, 0]), (n, 1)), opacities=np.ones(n, F32),
        sh0=np.zeros((n, 3), F32))


def point_store(path, points, rgb=(128, 128, 128)):
    """A point page store of one page holding `points`."""
    points = np.asarray(points, F32).reshape(-1, 3)
    low, high = points.min(axis=0), points.max(axis=0)
    payload = b"".join(struct.pack("<3f4B", *(p - low), *rgb, 255) for p in points)
    index_at = 96 + len(payload)
    header = struct.pack("<8s4I4Q3f3f16x", b"QVXPGST1", 1, 1, max(len(points), 1), 0, 1, len(points), index_at, 96,
                         *low, *high)
    entry = struct.pack("<QII9f4x", 96, len(payload), len(points), *low, *low, *high)
    with open(path, "wb") as out:
        out.write(header + payload + entry)
    return str(path)


def pixel_of(point, width, height):
    """(row, column) of the pixel that shows `point` from OVERHEAD."""
    depth = 10.0 - point[1]
    half = HALF_VIEW * depth / 10.0
    column = (point[0] / half + 1.0) / 2.0 * width
    row = (point[2] / half + 1.0) / 2.0 * height
    return int(np.floor(row)), int(np.floor(column))


def ledger():
    metrics = q.global_memory_metrics()
    return {key: metrics[key] for key in LEDGER_KEYS}


def loader_threads():
    """The page loader threads of this process, by their system names."""
    names = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                names.append(comm.read().strip())
        except OSError:
            pass
    return [name for name in names if name.startswith("fusion-page")]


def picture_folder(tmp_path_factory):
    """QV_TEST_PNG_DIR when set (for a person to look at), else a temporary folder."""
    from pathlib import Path
    folder = os.environ.get("QV_TEST_PNG_DIR")
    if not folder:
        return tmp_path_factory.mktemp("pictures")
    Path(folder).mkdir(parents=True, exist_ok=True)
    return Path(folder)


def save_rgb(path, rgb):
    """A float (H, W, 3) image scaled to its own maximum, as 8-bit PNG."""
    from PIL import Image
    rgb = np.nan_to_num(np.asarray(rgb, np.float64))
    top = rgb.max() or 1.0
    Image.fromarray((np.clip(rgb / top, 0, 1) * 255).astype(np.uint8)).resize(
        (rgb.shape[1] * 8, rgb.shape[0] * 8), Image.NEAREST).save(path)


def save_classes(path, classes):
    """A class image: each code as its own colour."""
    from PIL import Image
    palette = {0: (0, 0, 0), 3: (128, 128, 128), 4: (200, 60, 60), 5: (60, 200, 60), 1: (20, 20, 120),
               255: (255, 255, 0)}
    codes = np.asarray(classes).astype(np.int64) % 256
    out = np.zeros(codes.shape + (3,), np.uint8)
    for code, colour in palette.items():
        out[codes == code] = colour
    Image.fromarray(out).resize((codes.shape[1] * 8, codes.shape[0] * 8), Image.NEAREST).save(path)


def longest_stall(call):
    """(seconds call() took, the longest the interpreter ran no other
    Python thread meanwhile): a thread spins, stamping the time, while the
    call runs; a call that keeps the interpreter lock stalls it throughout."""
    import threading
    import time
    stamps, stop = [], threading.Event()

    def spin():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    spinner = threading.Thread(target=spin)
    spinner.start()
    time.sleep(0.01)
    start = time.perf_counter()
    call()
    end = time.perf_counter()
    stop.set()
    spinner.join()
    inside = [s for s in stamps if start <= s <= end]
    return end - start, float(np.diff([start] + inside + [end]).max())
