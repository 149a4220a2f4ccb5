"""Shared fixtures of the raster reading tests: small GeoTIFFs GDAL writes
once per session (write_raster_fixtures.py)."""
import subprocess
from pathlib import Path

import pytest

GDAL_PYTHON = "/usr/bin/python3"  # the system Python carries GDAL's bindings
WRITER = Path(__file__).with_name("write_raster_fixtures.py")


@pytest.fixture(scope="session")
def rasters(tmp_path_factory):
    """Paths by name: "dem" (float32, nodata -9999 in two corners, EPSG:32633,
    10 m pixels from (500000, 4600050)), "rgb" (3 bands of uint8, nodata 5 on
    band 1 only), "empty" (every pixel its nodata), "plain" (no transform,
    no CRS), "nan" (float32 with one NaN, no nodata)."""
    folder = tmp_path_factory.mktemp("gis-gdal")
    written = subprocess.run([GDAL_PYTHON, str(WRITER), str(folder)], capture_output=True, text=True)
    assert written.returncode == 0, f"GDAL could not write the fixtures (gdal-bin, python3-gdal): {written.stderr}"
    return {name: str(folder / f"{name}.tif") for name in ("dem", "rgb", "empty", "plain", "nan")}
