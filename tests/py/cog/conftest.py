"""Shared fixtures of the COG tests: GeoTIFFs that GDAL writes once per
session (with what GDAL reads back from each level), and a loopback HTTP
server that answers byte-range requests for them, counts the range
requests and can be told to answer slowly (the shared loopback server)."""
import json
import subprocess
from pathlib import Path

import numpy as np
import pytest

from loopback_http import RangeServer

GDAL_PYTHON = "/usr/bin/python3"  # the system Python carries GDAL's bindings
WRITER = Path(__file__).with_name("write_cog_fixtures.py")


class GdalFixtures:
    def __init__(self, folder):
        self.folder = folder
        self.manifest = json.loads((folder / "manifest.json").read_text())

    def path(self, name):
        return str(self.folder / f"{name}.tif")

    def level(self, name, index):
        """Level `index` of fixture `name` as GDAL read it."""
        level = self.manifest[name]["levels"][index]
        samples = np.fromfile(self.folder / f"{name}.{index}.f32", dtype="<f4")
        return samples.reshape(level["height"], level["width"])


@pytest.fixture(scope="session")
def gdal_fixtures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("cog-gdal")
    written = subprocess.run([GDAL_PYTHON, str(WRITER), str(folder)], capture_output=True, text=True)
    assert written.returncode == 0, f"GDAL could not write the fixtures (gdal-bin, python3-gdal): {written.stderr}"
    return GdalFixtures(folder)


@pytest.fixture(scope="session")
def range_server(gdal_fixtures):
    server = RangeServer(gdal_fixtures.folder)
    yield server
    server.close()


@pytest.fixture
def fresh_range_server(range_server):
    range_server.delay_seconds = 0.0
    yield range_server
    range_server.delay_seconds = 0.0
