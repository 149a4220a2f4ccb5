"""One disk cache folder shared by several processes reading the same COG,
under a budget smaller than what each of them reads: they evict each
other's files while listing and writing, and every read must still come
back right (a file another process removed is skipped, a file being
written is never taken for an entry, a lost one is a miss)."""
import subprocess
import sys
import textwrap

from helpers import child_env
from timeouts import scaled_timeout

GDAL_PYTHON = "/usr/bin/python3"  # the system Python carries GDAL's bindings

# 1024 x 1024 float samples in uncompressed tiles of 128 x 128: 64 tiles of
# 64 KiB, 4 MiB in all, four times the 1 MiB budget.
WRITE = textwrap.dedent("""
    import sys
    import numpy as np
    from osgeo import gdal, osr
    path, samples = sys.argv[1], sys.argv[2]
    values = np.random.RandomState(11).normal(500.0, 100.0, (1024, 1024)).astype(np.float32)
    out = gdal.GetDriverByName("GTiff").Create(path, 1024, 1024, 1, gdal.GDT_Float32,
                                               ["TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128"])
    out.SetGeoTransform((10.0, 0.001, 0.0, 46.0, 0.0, -0.001))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    out.SetProjection(srs.ExportToWkt())
    out.GetRasterBand(1).WriteArray(values)
    out = None
    np.save(samples, values)
""")

# One reader: every tile twice, in an order of its own, with no memory
# cache, so that each read goes to the shared folder; prints its count of
# wrong tiles, or the error of a failed read.
READ = textwrap.dedent("""
    import random, sys
    import numpy as np
    import quarvex as qv
    path, cache, samples, seed = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    expected = np.load(samples)
    tiles = [(x, y) for y in range(8) for x in range(8)] * 2
    random.Random(seed).shuffle(tiles)
    wrong = 0
    for x, y in tiles:
        tile = qv.CogDataset(path, cache_size_mb=0, cache_dir=cache, cache_budget_mb=1).read_tile(x, y)
        wrong += not np.array_equal(tile, expected[y * 128:(y + 1) * 128, x * 128:(x + 1) * 128])
    print(wrong)
""")


def test_processes_sharing_a_cache_folder_under_a_small_budget_read_every_tile_right(tmp_path):
    path, samples, cache = tmp_path / "big.tif", tmp_path / "samples.npy", tmp_path / "cache"
    written = subprocess.run([GDAL_PYTHON, "-c", WRITE, str(path), str(samples)], capture_output=True, text=True)
    assert written.returncode == 0, written.stderr
    readers = [subprocess.Popen([sys.executable, "-c", READ, str(path), str(cache), str(samples), str(seed)],
                                env=child_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
               for seed in range(6)]
    outcomes = [reader.communicate(timeout=scaled_timeout(300)) + (reader.returncode,) for reader in readers]
    for out, err, code in outcomes:
        assert code == 0, err[-2000:]
        assert out.strip() == "0"
    # The folder holds range files only, within what the readers allowed
    # themselves between them (each its own count of 1 MiB).
    names = [p.name for p in cache.iterdir()]
    assert names and all(n.endswith(".bin") and not n.startswith(".") for n in names), names
    assert sum(p.stat().st_size for p in cache.iterdir()) <= 6 << 20
