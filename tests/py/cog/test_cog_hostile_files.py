"""Hostile GeoTIFFs and servers against CogDataset: headers that claim
hundreds of millions of values in a few bytes of sparse file, a server that
announces 16 GiB and streams without end, and paths or URLs with a null
character in them. Each call runs in a child interpreter whose address space
is capped 256 MiB above what it holds before the call, and must give a
clean exception (or the sound result) within seconds."""
import http.server
import struct
import threading

import pytest

from helpers import run_capped
from timeouts import scaled_timeout

GIB = 1 << 30
ROOM_MB = 256
CPU_SECONDS = 5.0

# TIFF field types
SHORT, LONG, DOUBLE, LONG8 = 3, 4, 12, 16
# 16 x 16 tiles on a 262144 x 262144 image: 2^28 tiles.
SIDE = 16 << 14
TILES = (SIDE // 16) ** 2


def bigtiff(entries, arrays=(), size=None):
    """A little-endian BigTIFF: one IFD at offset 16 of `entries` (tag, type,
    count, value or offset), `arrays` of (offset, bytes) written where they
    say, and the file's length `size` (holes cost no disk)."""
    head = b"II" + struct.pack("<HHHQ", 43, 8, 0, 16) + struct.pack("<Q", len(entries))
    for tag, kind, count, value in sorted(entries):
        head += struct.pack("<HHQQ", tag, kind, count, value)
    head += struct.pack("<Q", 0)
    image = bytearray(head)
    for offset, data in arrays:
        image.extend(bytes(max(0, offset + len(data) - len(image))))
        image[offset:offset + len(data)] = data
    return bytes(image), size or len(image)


def geo_arrays(claimed=None):
    """Pixel scale, tie point and GeoKeys (EPSG:4326) placing the image on
    lon 10-11, lat 45-46: entries and arrays. With `claimed`, each tag claims
    that many values though only the first ones are written."""
    scale, tie, keys = 1024, 2048, 3072
    entries = [(33550, DOUBLE, claimed or 3, scale), (33922, DOUBLE, claimed or 6, tie),
               (34735, SHORT, claimed or 8, keys)]
    arrays = [(scale, struct.pack("<3d", 1.0 / SIDE, 1.0 / SIDE, 0.0)),
              (tie, struct.pack("<6d", 0, 0, 0, 10.0, 46.0, 0)),
              (keys, struct.pack("<8H", 1, 1, 0, 1, 2048, 0, 1, 4326))]
    return entries, arrays


def image_entries(tables_type=LONG, tables_at=4096):
    """A 262144 x 262144 float image of 16 x 16 tiles whose location tables
    claim all 2^28 tiles, one after the other from `tables_at`."""
    size = 4 if tables_type == LONG else 8
    return [(256, LONG, 1, SIDE), (257, LONG, 1, SIDE), (258, SHORT, 1, 32), (339, SHORT, 1, 3),
            (322, SHORT, 1, 16), (323, SHORT, 1, 16),
            (324, tables_type, TILES, tables_at), (325, tables_type, TILES, tables_at + TILES * size)]


def claimed_tile_tables():
    """2 GiB of sparse file: the two tables of 2^28 LONG values, all zero."""
    entries, arrays = geo_arrays()
    return bigtiff(image_entries() + entries, arrays, size=4096 + 2 * TILES * 4)


def claimed_directory():
    """An IFD declaring 2^28 entries, the file long enough to hold them."""
    image = b"II" + struct.pack("<HHHQ", 43, 8, 0, 16) + struct.pack("<Q", 1 << 28)
    return image, 16 + 8 + (1 << 28) * 20 + 8


def claimed_georeference():
    """Pixel scale, tie point and GeoKeys each claiming 2^28 values (2 GiB of
    doubles), of which only the first are written; a one-tile image."""
    entries, arrays = geo_arrays(claimed=1 << 28)
    image = [(256, LONG, 1, SIDE), (257, LONG, 1, SIDE), (258, SHORT, 1, 32), (339, SHORT, 1, 3),
             (322, LONG, 1, SIDE), (323, LONG, 1, SIDE), (324, LONG8, 1, 0), (325, LONG8, 1, 0)]
    return bigtiff(image + entries, arrays, size=3072 + (1 << 28) * 8)


def write_sparse(path, image_and_size):
    image, size = image_and_size
    with open(path, "wb") as out:
        out.write(image)
        out.truncate(size)
    return str(path)


SETUP = """
import quarvex as qv

def open_and_read(source, x=0, y=0):
    dataset = qv.CogDataset(source)
    try:
        dataset.read_tile(x, y)
        read = "read"
    except RuntimeError as error:
        read = str(error)
    return dataset.ifd_info()["tile_count"], [round(b, 6) for b in dataset.bounds], read
"""


def capped(call):
    outcome = run_capped(call, setup=SETUP, room=ROOM_MB << 20, timeout=scaled_timeout(60))
    assert outcome["cpu_seconds"] < CPU_SECONDS, outcome
    assert outcome["grown_mb"] < ROOM_MB, outcome
    return outcome


LAST = SIDE // 16 - 1
DATA_TOO_SHORT = 'Failed to read tile: InvalidIfd("Data too short: 0 < 1024")'


def test_tile_tables_claiming_two_to_the_28_tiles_open_at_once_and_read_a_block(tmp_path):
    # Read whole at opening these tables took 10 s and 5 GB. Only the block
    # of the tile asked for is read; its zeros locate an empty tile.
    path = write_sparse(tmp_path / "tables.tif", claimed_tile_tables())
    for x, y in ((0, 0), (LAST, LAST)):
        outcome = capped(f"open_and_read({path!r}, {x}, {y})")
        assert outcome["type"] is None, outcome
        assert outcome["result"] == repr((TILES, [10.0, 45.0, 11.0, 46.0], DATA_TOO_SHORT))


def test_a_directory_claiming_two_to_the_28_entries_is_refused_from_its_count(tmp_path):
    # The file is long enough to hold the entries: only the count gives it away.
    path = write_sparse(tmp_path / "directory.tif", claimed_directory())
    outcome = capped(f"qv.CogDataset({path!r})")
    assert (outcome["type"], outcome["message"]) == (
        "RuntimeError", f'Failed to open COG "{path}": InvalidIfd("IFD at offset 16 declares 268435456 entries, '
                        'more than the 4096 a directory may hold")')


def test_georeferencing_tags_claiming_two_to_the_28_values_read_only_those_used(tmp_path):
    path = write_sparse(tmp_path / "georeference.tif", claimed_georeference())
    outcome = capped(f"[round(b, 6) for b in qv.CogDataset({path!r}).bounds]")
    assert outcome["type"] is None, outcome
    assert outcome["result"] == repr([10.0, 45.0, 11.0, 46.0])


@pytest.mark.parametrize("call, message", [
    ("qv.CogDataset({good!r} + '\\x00.png')", "argument 'url' contains an embedded null character"),
    ("qv.CogDataset('file://' + {good!r} + '\\x00.png')", "argument 'url' contains an embedded null character"),
    ("qv.CogDataset('http://127.0.0.1:9/a.tif\\x00b')", "argument 'url' contains an embedded null character"),
    ("qv.CogDataset({good!r}, cache_dir={made!r} + '\\x00x')",
     "argument 'cache_dir' contains an embedded null character"),
])
def test_a_null_character_in_a_path_or_url_is_refused_rather_than_cutting_it_short(tmp_path, call, message):
    # The file before the null character exists and opens: a reader that let
    # the system call stop there would open it, or make the folder.
    good = write_sparse(tmp_path / "good.tif", claimed_georeference())
    made = str(tmp_path / "made")
    outcome = capped(call.format(good=good, made=made))
    assert (outcome["type"], outcome["message"]) == ("ValueError", message)
    assert not (tmp_path / "made").exists()


def test_a_cache_folder_the_file_system_refuses_is_named(tmp_path):
    good = write_sparse(tmp_path / "good.tif", claimed_georeference())
    outcome = capped(f"qv.CogDataset({good!r}, cache_dir={good!r})")
    assert (outcome["type"], outcome["message"]) == (
        "RuntimeError", f'Failed to open COG "{good}": IoError(Os {{ code: 20, kind: NotADirectory, message: '
                        f'"cannot create the cache folder \\"{good}\\": Not a directory" }})')


class HostileServer:
    """Announces a 16 GiB file on 127.0.0.1: `image` at its start, zeros
    after. Range requests are answered with exactly the bytes asked for, or,
    when `endless`, with the right Content-Range and then zeros until the
    client hangs up."""

    SIZE = 16 * GIB

    def __init__(self, image, endless=False):
        owner = self
        self.image = image
        self.endless = endless

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Length", str(owner.SIZE))
                self.send_header("Accept-Ranges", "bytes")
                self.end_headers()

            def do_GET(self):
                start, end = (int(v) for v in self.headers["Range"].split("=", 1)[1].split("-"))
                self.send_response(206)
                self.send_header("Content-Range", f"bytes {start}-{end}/{owner.SIZE}")
                if owner.endless:
                    self.send_header("Connection", "close")
                    self.end_headers()
                    chunks, length = 1 << 14, 1 << 20
                else:
                    self.send_header("Content-Length", str(end + 1 - start))
                    self.end_headers()
                    chunks, length = -(-(end + 1 - start) // (1 << 20)), 1 << 20
                try:
                    at = start
                    for _ in range(chunks):
                        stop = at + length if owner.endless else min(at + length, end + 1)
                        chunk = owner.image[at:stop]
                        self.wfile.write(chunk + bytes(stop - at - len(chunk)))
                        at = stop
                except OSError:  # the client hung up
                    self.close_connection = True

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        # A shutdown is seen within 20 ms instead of the standard half second.
        threading.Thread(target=self.server.serve_forever, args=(0.02,), daemon=True).start()

    def url(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}/dem.tif"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def serve():
    servers = []

    def start(image, endless=False):
        servers.append(HostileServer(image, endless))
        return servers[-1].url()

    yield start
    for server in servers:
        server.close()


def test_a_body_streaming_past_the_asked_bytes_is_cut_off(serve):
    url = serve(claimed_tile_tables()[0], endless=True)
    outcome = capped(f"qv.CogDataset({url!r})")
    assert (outcome["type"], outcome["message"]) == (
        "RuntimeError",
        f'Failed to open COG "{url}": InvalidRangeResponse("response body runs past the 16 bytes asked for")')


def test_tile_tables_claiming_two_to_the_28_tiles_cost_one_block_over_http(serve):
    url = serve(claimed_tile_tables()[0])
    outcome = capped(f"open_and_read({url!r}, {LAST}, {LAST})")
    assert outcome["type"] is None, outcome
    assert outcome["result"] == repr((TILES, [10.0, 45.0, 11.0, 46.0], DATA_TOO_SHORT))


def test_a_tile_larger_than_the_memory_left_fails_the_read_cleanly(serve):
    # One 8192 x 8192 deflated float tile whose stored size (512 MiB) the
    # decode limit admits, served honestly: the body outgrows the address
    # space left, and the failed allocation inside the transfer ends it and
    # is raised as MemoryError (as a local file's would be) instead of being
    # thrown through libcurl.
    side = 8192
    entries, arrays = geo_arrays()
    image, _ = bigtiff([(256, LONG, 1, side), (257, LONG, 1, side), (258, SHORT, 1, 32), (259, SHORT, 1, 8),
                        (339, SHORT, 1, 3), (322, LONG, 1, side), (323, LONG, 1, side),
                        (324, LONG8, 1, 8192), (325, LONG8, 1, 2 * side * side * 4)] + entries, arrays)
    url = serve(image)
    outcome = capped(f"qv.CogDataset({url!r}).read_tile(0, 0)")
    assert (outcome["type"], outcome["message"]) == ("MemoryError", "std::bad_alloc")
