"""read_raster of the GeoTIFFs the pixel reader's GDAL oracle writes (every
dtype, band count, compression, predictor, layout and byte order it
covers): whole reads, band selections and windows must equal what
python3-gdal's ReadAsArray made of the same files, exactly. The writer is
the native oracle's own script, read from its source, so both suites check
the same files."""
import re
import subprocess
from pathlib import Path

import numpy as np
import pytest

import _quarvex as q

GDAL_PYTHON = "/usr/bin/python3"
NATIVE_ORACLE = Path(__file__).resolve().parents[2] / "native" / "geo" / "raster_read" / "gdal_oracle_test.cpp"


@pytest.fixture(scope="module")
def gdal_files(tmp_path_factory):
    script = re.search(r'R"py\((.*?)\)py"', NATIVE_ORACLE.read_text(), re.S).group(1)
    folder = tmp_path_factory.mktemp("gdal-read-oracle")
    written = subprocess.run([GDAL_PYTHON, "-c", script, str(folder)], capture_output=True, text=True)
    assert written.returncode == 0, f"GDAL could not write the fixtures (gdal-bin, python3-gdal): {written.stderr}"
    return folder, written.stdout.split()


def test_every_fixture_reads_as_gdal_reads_it(gdal_files):
    folder, names = gdal_files
    assert len(names) == 13
    for name in names:
        out = q.read_raster(str(folder / f"{name}.tif"))
        array = out["array"]
        expected = np.fromfile(folder / f"{name}.raw", dtype=array.dtype.newbyteorder("<")).reshape(array.shape)
        assert array.tobytes() == expected.astype(array.dtype).tobytes(), name
        bands = array.shape[0]
        picked = q.read_raster(str(folder / f"{name}.tif"), bands=list(range(bands, 0, -1)), window=(3, 2, 20, 15))
        assert picked["array"].tobytes() == expected[::-1, 2:17, 3:23].astype(array.dtype).tobytes(), name
