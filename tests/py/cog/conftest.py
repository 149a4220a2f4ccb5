"""Shared fixtures of the COG tests: GeoTIFFs that GDAL writes once per
session (with what GDAL reads back from each level), and a loopback HTTP
server that answers byte-range requests for them, counts the range
requests and can be told to answer slowly."""
import http.server
import json
import subprocess
import threading
import time
from pathlib import Path

import numpy as np
import pytest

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


class RangeServer:
    """Serves the files of one folder over HTTP/1.1 with HEAD and single
    byte-range GETs (206 with Content-Range) on 127.0.0.1."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.range_requests = 0
        self.delay_seconds = 0.0
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _file(self):
                path = (owner.folder / self.path.lstrip("/")).resolve()
                if path.parent != owner.folder.resolve() or not path.is_file():
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return None
                return path.read_bytes()

            def do_HEAD(self):
                data = self._file()
                if data is None:
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Accept-Ranges", "bytes")
                self.end_headers()

            def do_GET(self):
                data = self._file()
                if data is None:
                    return
                owner.range_requests += 1
                if owner.delay_seconds:
                    time.sleep(owner.delay_seconds)
                start, end = self.headers["Range"].split("=", 1)[1].split("-")
                start, end = int(start), int(end)
                body = data[start:end + 1]
                self.send_response(206)
                self.send_header("Content-Range", f"bytes {start}-{start + len(body) - 1}/{len(data)}")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return f"http://127.0.0.1:{self.server.server_address[1]}/{name}.tif"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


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
