"""decode_terrarium_dem and build_terrarium_dem: Terrarium pixels to heights
(arrays in any layout, PNG files of every colour type), the DEM builder's
tile folder, its downloads from a loopback server through the caller's URL
template, the manifest, the warnings and the mosaic with its NaN gaps."""
import io
import math
import os
import stat
import threading
import time
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import quarvex as qv
from loopback_http import RangeServer
from helpers import refuses_fifo_at_once
from timeouts import scaled_timeout

NO_SOURCE = ("InvalidRaster: cache_miss: build_terrarium_dem requires cache_dir with explicit cached tiles or "
             "url_template")
NO_TILES = "InvalidRaster: missing_tile: no cached Terrarium tiles were available"
SHAPE = "InvalidShape: shape_mismatch: Terrarium input must be shaped (height, width, 3)"
DTYPE = "UnsupportedDType: unsupported_dtype: Terrarium input must be uint8 ndarray or PNG path"
PARTIAL = {"code": "partial_mosaic", "message": "partial_mosaic: at least one Terrarium tile was missing",
           "field": "tiles"}
# Zoom 2 over these bounds is one row (y 1) of three columns, x 1 to 3.
ROW = (-80, 10, 170, 20)
HALF_WORLD = 20037508.342789244  # Web Mercator's x at 180 E


def terrarium_pixel(height):
    """The RGB bytes that encode a height (a multiple of 1/256 m)."""
    value = round((height + 32768) * 256)
    return value >> 16, (value >> 8) & 255, value & 255


def png(height=0.0, size=256, mode="RGB"):
    """A PNG tile, written by PIL, every pixel encoding `height`."""
    r, g, b = terrarium_pixel(height)
    colour = {"RGB": (r, g, b), "RGBA": (r, g, b, 9)}[mode]
    out = io.BytesIO()
    Image.new(mode, (size, size), colour).save(out, format="PNG")
    return out.getvalue()


@pytest.fixture
def server():
    server = RangeServer()
    yield server
    server.close()


def serve_row(server, missing=(), sizes=None):
    """Serves tiles 2/x/1 for x in 1..3, each of height x metres, except the
    missing ones (404); returns the URL template."""
    for x in (1, 2, 3):
        if x in missing:
            server.route(f"/2/{x}/1.png", b"gone", status=404)
        else:
            size = (sizes or {}).get(x, 256)
            server.route(f"/2/{x}/1.png", png(float(x), size), content_type="image/png")
    return server.url_for("/{z}/{x}/{y}.png")


def statuses(result):
    return [(e["x"], e["y"], e["status"]) for e in result["manifest"]]


def one_by_one(r, g, b):
    return np.array([[[r, g, b]]], dtype=np.uint8)


# decoding

@pytest.mark.parametrize("pixel, height", [
    ((128, 0, 0), 0.0),
    ((0, 0, 0), -32768.0),
    ((255, 255, 255), 32767.99609375),
    ((1, 2, 128), -32509.5),
])
def test_a_pixel_decodes_to_its_exact_height(pixel, height):
    result = qv.decode_terrarium_dem(one_by_one(*pixel))
    assert result["array"].dtype == np.float32 and result["array"].shape == (1, 1, 1)
    assert result["array"][0, 0, 0] == height
    assert (result["min"], result["max"]) == (height, height)


def test_a_decoded_tile_is_described_in_pixel_space_without_a_crs():
    pixels = np.zeros((256, 256, 3), dtype=np.uint8)
    pixels[..., 0] = 128
    pixels[3, 7] = (128, 1, 0)
    result = qv.decode_terrarium_dem(pixels)
    assert list(result) == ["array", "info", "encoding", "height_system", "nodata", "valid_count", "min", "max",
                            "warnings"]
    assert (result["encoding"], result["height_system"], result["nodata"]) == ("terrarium", "orthometric_egm96", None)
    assert (result["valid_count"], result["min"], result["max"], result["warnings"]) == (65536, 0.0, 1.0, [])
    assert result["array"][0, 3, 7] == 1.0 and result["array"].sum() == 1.0
    info = result["info"]
    assert info["bounds"] == (0.0, 0.0, 256.0, 256.0)
    assert info["transform"] == (1.0, 0.0, 0.0, 0.0, -1.0, 256.0)
    assert (info["width"], info["height"], info["driver"], info["dtype_per_band"]) == (256, 256, "memory", ["float32"])
    # a tile alone is not 256 degrees of the Earth
    assert (info["crs_authority"], info["is_georeferenced"]) == (None, False)
    assert (info["nodata_per_band"], info["height_system"]) == ([None], "orthometric_egm96")


@pytest.mark.parametrize("view", [
    lambda a: a.transpose(1, 0, 2),
    lambda a: a[::-1, ::2],
    lambda a: np.asfortranarray(a),
])
def test_any_array_layout_decodes_in_its_logical_order(view):
    rng = np.random.default_rng(7)
    pixels = view(rng.integers(0, 256, size=(6, 8, 3), dtype=np.uint8))
    expected = pixels[..., 0] * 256.0 + pixels[..., 1] + pixels[..., 2] / 256.0 - 32768.0
    assert np.array_equal(qv.decode_terrarium_dem(pixels)["array"][0], expected.astype(np.float32))


@pytest.mark.parametrize("mode, colour", [
    ("L", 200),  # grey: the value in all three channels
    ("RGB", (130, 20, 64)),
    ("RGBA", (130, 20, 64, 3)),  # alpha dropped
    ("P", (130, 20, 64)),  # palette expanded
])
def test_png_files_of_every_colour_type_decode_through_rgb(tmp_path, mode, colour):
    path = tmp_path / "tile.png"
    if mode == "P":
        image = Image.new("P", (5, 3), 0)
        image.putpalette(list(colour) + [0, 0, 0] * 255)
    else:
        image = Image.new(mode, (5, 3), colour)
    image.save(path)
    r, g, b = (colour, colour, colour) if mode == "L" else colour[:3]
    result = qv.decode_terrarium_dem(str(path))
    assert result["array"].shape == (1, 3, 5)
    assert np.all(result["array"] == np.float32(r * 256 + g + b / 256 - 32768))


@pytest.mark.parametrize("value, error, message", [
    (np.zeros((2, 2, 4), np.uint8), ValueError, SHAPE),
    (np.zeros((2, 2), np.uint8), ValueError, SHAPE),
    (np.zeros((2, 2, 3, 1), np.uint8), ValueError, SHAPE),
    (np.zeros((2, 2, 3), np.float64), TypeError, DTYPE),
    (np.zeros((2, 2, 3), np.int8), TypeError, DTYPE),
    (np.zeros((2, 2, 3), np.bool_), TypeError, DTYPE),
    ([[[128, 0, 0]]], TypeError, DTYPE),
    (Path("tile.png"), TypeError, DTYPE),
    (b"\x89PNG", TypeError, DTYPE),
    (np.zeros((0, 5, 3), np.uint8), ValueError,
     "InvalidShape: expected shape (height, width) or (bands, height, width)"),
])
def test_inputs_that_are_not_terrarium_pixels_are_refused(value, error, message):
    with pytest.raises(error) as raised:
        qv.decode_terrarium_dem(value)
    assert str(raised.value) == message


def test_a_file_that_is_no_image_is_a_malformed_payload_and_a_missing_one_an_os_error(tmp_path):
    (tmp_path / "text.png").write_bytes(b"not an image at all")
    with pytest.raises(RuntimeError, match=r"^InvalidRaster: malformed_payload: invalid PNG: .+"):
        qv.decode_terrarium_dem(str(tmp_path / "text.png"))
    with pytest.raises(OSError):
        qv.decode_terrarium_dem(str(tmp_path / "absent.png"))


# building

def test_without_a_folder_or_template_the_call_fails_before_the_bounds_are_read():
    with pytest.raises(RuntimeError) as raised:
        qv.build_terrarium_dem((math.nan, 1, 0, 0), 2)
    assert str(raised.value) == NO_SOURCE
    with pytest.raises(RuntimeError, match="cache_miss"):
        qv.build_terrarium_dem((0, 0, 1, 1), 2, {})


@pytest.mark.parametrize("template, missing", [
    ("http://127.0.0.1:9/{z}/{x}.png", "{y}"),
    ("http://127.0.0.1:9/tiles.png", "{z}"),
    ("http://127.0.0.1:9/{z}/{y}.png", "{x}"),
])
def test_a_template_must_hold_every_placeholder(template, missing):
    with pytest.raises(ValueError) as raised:
        qv.build_terrarium_dem((0, 0, 1, 1), 2, url_template=template)
    assert str(raised.value) == f"InvalidArgument: invalid_argument: Terrarium url_template is missing {missing}"


@pytest.mark.parametrize("bounds, message", [
    ((0, 5, 1, 5), "InvalidBounds: bounds order must be (left, bottom, right, top)"),
    ((0, 0, math.nan, 1), "InvalidBounds: bounds values must be finite"),
    ((0, 0, 1, 1, 2), None),
])
def test_bounds_are_checked_after_the_sources(tmp_path, bounds, message):
    with pytest.raises((ValueError, TypeError)) as raised:
        qv.build_terrarium_dem(bounds, 2, str(tmp_path))
    if message:
        assert str(raised.value) == message
    else:
        assert "bounds" in str(raised.value)


@pytest.mark.parametrize("cache, error, match", [
    (["tiles"], ValueError, "^InvalidArgument: invalid_argument: cache must be None, path, or dict with cache_dir$"),
    ({"cache_dir": 5}, TypeError, "cache_dir"),
    ({"url_template": b"http://h/{z}/{x}/{y}.png"}, TypeError, "url_template"),
])
def test_a_cache_of_another_form_is_refused(cache, error, match):
    with pytest.raises(error, match=match):
        qv.build_terrarium_dem((0, 0, 1, 1), 2, cache)


def test_a_partial_tile_folder_gives_hits_missing_tiles_and_nan_gaps(tmp_path):
    folder = tmp_path / "tiles"
    (folder / "2" / "3").mkdir(parents=True)
    (folder / "2" / "3" / "1.png").write_bytes(png(3.0))
    result = qv.build_terrarium_dem(ROW, 2, {"cache_dir": str(folder)})
    assert list(result) == ["array", "info", "height_system", "tile_count", "manifest", "warnings"]
    assert result["tile_count"] == 3
    assert statuses(result) == [(1, 1, "missing_tile"), (2, 1, "missing_tile"), (3, 1, "hit")]
    assert [e["path"] for e in result["manifest"]] == [str(folder / "2" / str(x) / "1.png") for x in (1, 2, 3)]
    assert result["warnings"] == [PARTIAL]
    # only the placed tile decides the extent
    assert result["array"].shape == (1, 256, 256) and np.all(result["array"] == 3.0)


def test_a_folder_without_any_tile_of_the_cover_fails(tmp_path):
    with pytest.raises(RuntimeError) as raised:
        qv.build_terrarium_dem(ROW, 2, str(tmp_path))
    assert str(raised.value) == NO_TILES


@pytest.mark.parametrize("missing, width, columns", [
    ((), 768, {1: slice(0, 256), 2: slice(256, 512), 3: slice(512, 768)}),
    ((2,), 768, {1: slice(0, 256), None: slice(256, 512), 3: slice(512, 768)}),
    ((1,), 512, {2: slice(0, 256), 3: slice(256, 512)}),
])
def test_downloaded_tiles_join_west_to_east_with_gaps_left_nan(server, tmp_path, missing, width, columns):
    template = serve_row(server, missing)
    result = qv.build_terrarium_dem(ROW, 2, str(tmp_path / "tiles"), url_template=template, timeout=scaled_timeout(10))
    dem = result["array"]
    assert dem.dtype == np.float32 and dem.shape == (1, 256, width)
    for x, span in columns.items():
        assert np.all(np.isnan(dem[0, :, span])) if x is None else np.all(dem[0, :, span] == float(x))
    expected = [(x, 1, "missing_tile" if x in missing else "fetched") for x in (1, 2, 3)]
    assert statuses(result) == expected
    warnings = result["warnings"]
    for x, warning in zip(missing, warnings):
        url = server.url_for(f"/2/{x}/1.png")
        assert (warning["code"], warning["field"]) == ("missing_tile", "tiles")
        assert warning["message"].startswith(f"missing_tile: failed to fetch {url}: ")
    assert warnings[len(missing):] == ([PARTIAL] if missing else [])
    # the info describes the placed tiles themselves, in their own Web
    # Mercator metres: a zoom-2 tile is a quarter of the world's width
    west = -HALF_WORLD / 2 if 1 not in missing else 0.0
    north = HALF_WORLD / 2
    info = result["info"]
    assert info["bounds"] == pytest.approx((west, 0.0, HALF_WORLD, north), abs=1e-6)
    assert info["transform"] == pytest.approx(((HALF_WORLD - west) / width, 0, west, 0, -north / 256, north))
    assert (info["crs_authority"], info["is_georeferenced"]) == ({"name": "EPSG", "code": "3857"}, True)
    assert info["nodata_per_band"] == [None]


def test_stored_tiles_answer_the_next_call_without_a_request(server, tmp_path):
    folder = tmp_path / "tiles"
    template = serve_row(server)
    first = qv.build_terrarium_dem(ROW, 2, {"cache_dir": str(folder), "url_template": template})
    assert [e["status"] for e in first["manifest"]] == ["fetched"] * 3
    requests = server.requests
    second = qv.build_terrarium_dem(ROW, 2, {"cache_dir": str(folder), "url_template": template})
    assert [e["status"] for e in second["manifest"]] == ["hit"] * 3
    assert server.requests == requests
    assert np.array_equal(first["array"], second["array"])
    # the files are the tiles as served, private, with no temporary left
    for x in (1, 2, 3):
        assert (folder / "2" / str(x) / "1.png").read_bytes() == png(float(x))
        assert os.listdir(folder / "2" / str(x)) == ["1.png"]
        assert stat.S_IMODE(os.stat(folder / "2" / str(x) / "1.png").st_mode) == 0o600
        assert stat.S_IMODE(os.stat(folder / "2" / str(x)).st_mode) == 0o700


def test_a_template_alone_downloads_every_tile_and_names_them_by_url(server):
    template = serve_row(server)
    result = qv.build_terrarium_dem(ROW, 2, {"url_template": "unused"}, url_template=template)
    assert [(e["status"], e["path"]) for e in result["manifest"]] == [
        ("fetched", server.url_for(f"/2/{x}/1.png")) for x in (1, 2, 3)]
    assert result["array"].shape == (1, 256, 768)


def test_a_corrupt_tile_file_fails_without_a_download(server, tmp_path):
    template = serve_row(server)
    (tmp_path / "2" / "1").mkdir(parents=True)
    (tmp_path / "2" / "1" / "1.png").write_bytes(b"\x89PNG\r\n\x1a\n broken")
    with pytest.raises(RuntimeError, match=r"^InvalidRaster: malformed_payload: invalid PNG: "):
        qv.build_terrarium_dem(ROW, 2, str(tmp_path), url_template=template)
    assert server.requests == 0


def test_a_downloaded_tile_that_does_not_decode_is_fatal_and_not_stored(server, tmp_path):
    server.route("/2/1/1.png", b"not a png", content_type="image/png")
    with pytest.raises(RuntimeError, match="malformed_payload: invalid PNG: "):
        qv.build_terrarium_dem(ROW, 2, str(tmp_path), url_template=server.url_for("/{z}/{x}/{y}.png"))
    assert not (tmp_path / "2" / "1" / "1.png").exists()


def test_a_tile_of_another_size_is_refused(server, tmp_path):
    template = serve_row(server, sizes={3: 128})
    with pytest.raises(RuntimeError) as raised:
        qv.build_terrarium_dem(ROW, 2, url_template=template)
    assert str(raised.value) == "InvalidRaster: malformed_payload: elevation tile 2/3/1 is 128x128, expected 256x256"


@pytest.mark.parametrize("with_folder", [False, True])
def test_a_cover_too_large_to_join_is_refused_before_any_tile_is_fetched(server, tmp_path, with_folder):
    # The whole world at zoom 10: 1,048,576 tiles, a mosaic of 2^36 cells in
    # standard tiles, far past the 2^28 the builder joins.
    server.route("/10/0/0.png", png(1.0), content_type="image/png")
    folder = str(tmp_path) if with_folder else None
    with pytest.raises(ValueError) as raised:
        qv.build_terrarium_dem((-180, -85, 180, 85), 10, folder, url_template=server.url_for("/{z}/{x}/{y}.png"))
    assert str(raised.value) == "InvalidArgument: invalid_argument: Terrarium tiles exceed 268435456 cells"
    assert server.requests == 0 and os.listdir(tmp_path) == []


def test_a_cover_across_the_antimeridian_joins_its_columns_across_the_line(server):
    for x, height in ((0, 10.0), (3, 30.0)):
        for y in (1, 2):
            server.route(f"/2/{x}/{y}.png", png(height, 16), content_type="image/png")
    result = qv.build_terrarium_dem((170, -10, -170, 10), 2, url_template=server.url_for("/{z}/{x}/{y}.png"))
    assert statuses(result) == [(0, 1, "fetched"), (0, 2, "fetched"), (3, 1, "fetched"), (3, 2, "fetched")]
    dem = result["array"][0]
    assert dem.shape == (32, 32)
    # column 3 (west of the line) on the left, column 0 (east of it) on the right
    assert np.all(dem[:, :16] == 30.0) and np.all(dem[:, 16:] == 10.0)
    west, south, east, north = result["info"]["bounds"]
    # past the world's east edge: the columns east of the line follow on
    assert (west, east) == pytest.approx((HALF_WORLD / 2, 3 * HALF_WORLD / 2))
    assert (south, north) == pytest.approx((-HALF_WORLD / 2, HALF_WORLD / 2))
    geographic = qv.build_terrarium_dem((170, -10, -170, 10), 2, url_template=server.url_for("/{z}/{x}/{y}.png"),
                                        crs="EPSG:4326")
    west, south, east, north = geographic["info"]["bounds"]
    assert (west, east) == (90.0, 270.0)
    assert (south, north) == pytest.approx((-66.51326044311186, 66.51326044311186))


def latitude_of_mercator(y):
    return math.degrees(math.atan(math.sinh(y / 6378137.0)))


@pytest.fixture
def zoom3_rows(server):
    """A 2 x 2 cover at zoom 3: tiles (4..5, 2..3); row 2 is 100 m high,
    row 3 is 200 m. Their boundary is the parallel of 40.98 N."""
    for x in (4, 5):
        for y, height in ((2, 100.0), (3, 200.0)):
            server.route(f"/3/{x}/{y}.png", png(height, 64), content_type="image/png")
    return server.url_for("/{z}/{x}/{y}.png")


BOUNDARY_LAT = math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * 3 / 8))))  # 40.9799 N


def test_a_mosaic_carries_the_tiles_own_web_mercator_georeference(zoom3_rows):
    result = qv.build_terrarium_dem((5, 20, 80, 60), 3, url_template=zoom3_rows)
    dem, info = result["array"][0], result["info"]
    assert dem.shape == (128, 128) and info["crs_authority"] == {"name": "EPSG", "code": "3857"}
    a, _, c, _, e, f = info["transform"]
    # the first row of the second tile row starts at the boundary parallel
    boundary = next(j for j in range(128) if dem[j, 0] == 200.0)
    assert boundary == 64
    assert latitude_of_mercator(f + boundary * e) == pytest.approx(BOUNDARY_LAT, abs=1e-9)
    assert latitude_of_mercator(f) == pytest.approx(66.51326044311186, abs=1e-9)
    assert c == 0.0 and a == pytest.approx(HALF_WORLD / 4 / 64)


def test_a_mosaic_resampled_to_longitude_and_latitude_puts_rows_at_their_latitude(zoom3_rows):
    result = qv.build_terrarium_dem((5, 20, 80, 60), 3, url_template=zoom3_rows, crs="EPSG:4326")
    dem, info = result["array"][0], result["info"]
    assert dem.shape == (128, 128) and info["crs_authority"] == {"name": "EPSG", "code": "4326"}
    assert info["bounds"] == pytest.approx((0.0, 0.0, 90.0, 66.51326044311186), abs=1e-9)
    _, _, _, _, e, f = info["transform"]
    centres = f + (np.arange(128) + 0.5) * e
    column = dem[:, 7]
    # every row whose centre lies north of the boundary is the northern
    # tiles' height, every row south of it the southern one's; the row the
    # parallel crosses lies between them
    north, south = centres > BOUNDARY_LAT + abs(e), centres < BOUNDARY_LAT - abs(e)
    assert np.all(column[north] == 100.0) and np.all(column[south] == 200.0)
    assert np.all((column >= 100.0) & (column <= 200.0))
    crossing = np.flatnonzero(~north & ~south)
    assert len(crossing) <= 2 and abs(centres[crossing].mean() - BOUNDARY_LAT) <= abs(e)
    # the old labelling put this boundary at half the height: 33.26 N
    assert abs(f + 64 * e - BOUNDARY_LAT) > 7.0


def test_a_mosaic_grid_other_than_the_two_is_refused(zoom3_rows):
    with pytest.raises(ValueError, match="build_terrarium_dem crs must be EPSG:3857"):
        qv.build_terrarium_dem((5, 20, 80, 60), 3, url_template=zoom3_rows, crs="EPSG:32633")


@pytest.mark.parametrize("plant", ["link", "fifo"])
def test_a_tile_path_that_is_not_a_regular_file_is_an_os_error(tmp_path, plant):
    secret = tmp_path / "secret.png"
    secret.write_bytes(png(5.0, 16))
    tile = tmp_path / "tiles" / "2" / "3" / "1.png"
    tile.parent.mkdir(parents=True)
    if plant == "link":
        tile.symlink_to(secret)
    else:
        os.mkfifo(tile)
    error = refuses_fifo_at_once(tile, lambda: qv.build_terrarium_dem(ROW, 2, str(tmp_path / "tiles")))
    assert isinstance(error, OSError) and "not a regular file" in str(error)


def test_a_slow_server_is_waited_on_without_the_interpreter_lock_and_its_timeout_applies(server):
    template = serve_row(server)
    server.route("/2/2/1.png", png(2.0), content_type="image/png", delay_seconds=0.6)
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        slow = qv.build_terrarium_dem(ROW, 2, url_template=template)
    finally:
        stop.set()
        counter.join()
    assert [e["status"] for e in slow["manifest"]] == ["fetched"] * 3
    assert len(ticks) > 20
    timed_out = qv.build_terrarium_dem(ROW, 2, url_template=template, timeout=0.2)
    assert statuses(timed_out)[1] == (2, 1, "missing_tile")
    assert "network_timeout" in timed_out["warnings"][0]["message"]
