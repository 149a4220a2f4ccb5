"""compress_dem and decompress_dem: containers from NumPy grids and back."""

import os
import struct
import threading
import zlib

import numpy as np
import pytest

import _quarvex
from helpers import spread_over_threads


def header(container):
    magic, version, length, flags, width, height, tile = struct.unpack_from("<4sHHIIIH", container)
    eps_bits, = struct.unpack_from("<I", container, 24)
    return {"magic": magic, "flags": flags, "width": width, "height": height, "tile": tile, "eps_bits": eps_bits}


def terrain(rows, cols, seed=0, holes=False):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols].astype(np.float32)
    z = 500 + 40 * np.sin(x / 17) * np.cos(y / 23) + 0.3 * x + rng.normal(0, 0.2, (rows, cols))
    z = z.astype(np.float32)
    if holes:
        z[rng.random((rows, cols)) < 0.05] = np.nan
    return z


def base_only(container):
    """The container with every enhancement layer dropped, rewritten by hand
    from the file layout, as a consumer that streams only base layers would."""
    data = bytearray(container)
    datum_length, = struct.unpack_from("<I", data, 32)
    index, payloads = struct.unpack_from("<QQ", data, 36)
    pages, = struct.unpack_from("<I", data, 28)
    out_payloads = bytearray()
    entries = bytearray(data[index:index + 64 * pages])
    running = payloads
    for i in range(pages):
        offset, length, base_end = struct.unpack_from("<QII", entries, 64 * i + 16)
        payload = bytearray(data[offset:offset + base_end])
        flags = (entries[64 * i + 13] & 12) | 3
        struct.pack_into("<H", payload, 6, flags)
        struct.pack_into("<I", payload, 28, 0)
        entries[64 * i + 13] = flags
        struct.pack_into("<QII", entries, 64 * i + 16, running, base_end, base_end)
        struct.pack_into("<I", entries, 64 * i + 32, zlib.crc32(payload))
        running += base_end
        out_payloads += payload
    head = bytearray(data[:64 + datum_length])
    struct.pack_into("<I", head, 8, 3)
    struct.pack_into("<I", head, 52, 0)
    struct.pack_into("<I", head, 52, zlib.crc32(head))
    return bytes(head + entries + out_payloads)


@pytest.mark.parametrize("progressive,flags", [(True, 1), (False, 0)])
def test_header_of_a_small_grid(progressive, flags):
    container = _quarvex.compress_dem(np.zeros((3, 5), np.float32), 0.1, progressive=progressive)
    assert isinstance(container, bytes)
    assert header(container) == {"magic": b"QVXZ", "flags": flags, "width": 5, "height": 3, "tile": 64,
                                 "eps_bits": 0x3DCCCCCD}


@pytest.mark.parametrize("rows,cols,eps,progressive", [
    (1, 1, 0.5, True), (3, 5, 0.1, False), (64, 64, 0.01, True), (130, 70, 1.0, True), (200, 65, 0.001, False),
])
def test_round_trip_within_eps(rows, cols, eps, progressive):
    dem = terrain(rows, cols, seed=rows + cols, holes=True)
    heights, info = _quarvex.decompress_dem(_quarvex.compress_dem(dem, eps, progressive))
    assert heights.dtype == np.float32 and heights.shape == (rows, cols)
    assert np.array_equal(np.isnan(heights), np.isnan(dem))
    valid = ~np.isnan(dem)
    assert np.abs(heights[valid] - dem[valid]).max(initial=0) <= np.float32(eps)
    assert info == {"codec": "qvxz/1", "width": cols, "height": rows, "eps": float(np.float32(eps)),
                    "progressive": progressive, "base_quality": False,
                    "page_count": -(-cols // 64) * -(-rows // 64), "height_datum": ""}


def test_eps_is_reported_as_the_stored_float32():
    _, info = _quarvex.decompress_dem(_quarvex.compress_dem(np.ones((2, 2), np.float32), 0.1))
    assert info["eps"] == 0.10000000149011612


def test_strided_and_fortran_arrays_compress_as_their_contiguous_copy():
    big = terrain(40, 90, seed=4)
    view = big[:, ::2]
    assert not view.flags.c_contiguous
    expected = _quarvex.compress_dem(np.ascontiguousarray(view), 0.05)
    assert _quarvex.compress_dem(view, 0.05) == expected
    assert _quarvex.compress_dem(np.asfortranarray(view), 0.05) == expected


def test_arguments_by_keyword_and_number_conversions():
    dem = terrain(10, 12)
    assert _quarvex.compress_dem(dem=dem, eps=1, progressive=False) == _quarvex.compress_dem(dem, 1.0, False)
    assert _quarvex.compress_dem(dem, np.float64(0.25)) == _quarvex.compress_dem(dem, 0.25)


@pytest.mark.parametrize("call,name", [
    (lambda: _quarvex.compress_dem(np.zeros((3, 3), np.float64), 0.1), "dem"),
    (lambda: _quarvex.compress_dem(np.zeros(9, np.float32), 0.1), "dem"),
    (lambda: _quarvex.compress_dem(np.zeros((3, 3, 1), np.float32), 0.1), "dem"),
    (lambda: _quarvex.compress_dem([[1.0]], 0.1), "dem"),
    (lambda: _quarvex.compress_dem(np.zeros((3, 3), np.float32), "0.1"), "eps"),
    (lambda: _quarvex.compress_dem(np.zeros((3, 3), np.float32), 0.1, progressive=1), "progressive"),
    (lambda: _quarvex.decompress_dem(bytearray(100)), "data"),
    (lambda: _quarvex.decompress_dem(memoryview(b"x" * 100)), "data"),
])
def test_arguments_that_do_not_convert_name_the_parameter(call, name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        call()


@pytest.mark.parametrize("eps", [0.0, -1.0, float("inf"), float("nan"), 1e-50, 1e39])
def test_invalid_eps_is_refused_by_the_encoder(eps):
    with pytest.raises(ValueError) as raised:
        _quarvex.compress_dem(np.zeros((3, 3), np.float32), eps)
    assert str(raised.value) == "invalid_argument: epsilon must be finite and greater than zero"


@pytest.mark.parametrize("dem,message", [
    (np.zeros((0, 4), np.float32), "invalid_argument: grid dimensions must be non-zero"),
    (np.array([[1.0, np.inf]], np.float32), "invalid_argument: infinite height at sample 1"),
])
def test_grids_the_encoder_refuses(dem, message):
    with pytest.raises(ValueError) as raised:
        _quarvex.compress_dem(dem, 0.1)
    assert str(raised.value) == message


def test_damaged_containers_raise_the_codec_text():
    container = _quarvex.compress_dem(terrain(20, 20), 0.1)
    cases = [
        (container[:10], "truncated_stream: needed=64 available=10"),
        (container + b"\0", f"invalid_header: container has trailing or missing payload bytes: "
                            f"indexed_end={len(container)} actual={len(container) + 1}"),
    ]
    flipped = bytearray(container)
    flipped[-3] ^= 0x10
    cases.append((bytes(flipped), None))
    for data, message in cases:
        with pytest.raises(ValueError) as raised:
            _quarvex.decompress_dem(data)
        if message is None:
            assert str(raised.value).startswith("corrupt_page: page=0 reason=CRC mismatch: stored=0x")
        else:
            assert str(raised.value) == message


def test_base_only_container_reports_base_quality():
    dem = terrain(70, 70, seed=8)
    container = _quarvex.compress_dem(dem, 0.25)
    heights, info = _quarvex.decompress_dem(base_only(container))
    assert info["base_quality"] is True and info["progressive"] is True
    error = np.abs(heights - dem).max()
    assert 0.25 < error <= 1.0


def test_the_codec_runs_beside_other_python_threads():
    # Encoding and decoding let go of the interpreter: threads encoding
    # different grids at once all finish with the bytes a lone call gives.
    grids = [terrain(300, 300, seed=s) for s in range(3)]
    expected = [_quarvex.compress_dem(g, 0.05) for g in grids]
    results = [None] * 3

    def work(i):
        results[i] = _quarvex.decompress_dem(_quarvex.compress_dem(grids[i], 0.05))[0]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in range(3):
        np.testing.assert_array_equal(results[i], _quarvex.decompress_dem(expected[i])[0])


@pytest.fixture
def on_one_core():
    """Runs a call on one core of this thread's set: the codec sizes its
    worker threads by that set, so the call runs on one thread."""
    cores = os.sched_getaffinity(0)
    if len(cores) < 2:
        pytest.skip("needs at least two usable cores to compare thread counts")

    def run(fn):
        os.sched_setaffinity(0, {min(cores)})
        try:
            return fn()
        finally:
            os.sched_setaffinity(0, cores)
    return run


@pytest.mark.parametrize("progressive", [True, False])
def test_one_thread_and_many_give_the_same_bytes(on_one_core, progressive):
    # 40 pages, some with nodata holes: each page is encoded and decoded by
    # exactly one thread, so container and heights are the same bytes on one
    # thread and on many (where several threads take part), the base-only
    # stream's heights too.
    dem = terrain(300, 500, seed=11, holes=True)
    container = spread_over_threads(lambda: _quarvex.compress_dem(dem, 0.05, progressive))
    assert on_one_core(lambda: _quarvex.compress_dem(dem, 0.05, progressive)) == container
    streams = [container, base_only(container)] if progressive else [container]
    for stream in streams:
        many = spread_over_threads(lambda: _quarvex.decompress_dem(stream))[0]
        one = on_one_core(lambda: _quarvex.decompress_dem(stream)[0])
        assert one.tobytes() == many.tobytes()


@pytest.mark.parametrize("progressive,holes", [(True, False), (True, True), (False, True)])
def test_the_baseline_decoder_gives_the_same_bytes(monkeypatch, progressive, holes):
    # The decoder's vector passes (where the CPU has AVX2) and its baseline
    # code, which QUARVEX_HEIGHT_DECODE_SCALAR selects, give the same heights,
    # those of a base-only stream too.
    dem = terrain(300, 500, seed=3, holes=holes)
    container = _quarvex.compress_dem(dem, 0.05, progressive)
    streams = [container, base_only(container)] if progressive else [container]
    monkeypatch.delenv("QUARVEX_HEIGHT_DECODE_SCALAR", raising=False)
    default = [_quarvex.decompress_dem(stream)[0] for stream in streams]
    monkeypatch.setenv("QUARVEX_HEIGHT_DECODE_SCALAR", "1")
    baseline = [_quarvex.decompress_dem(stream)[0] for stream in streams]
    for a, b in zip(default, baseline):
        assert a.tobytes() == b.tobytes()
    assert np.nanmax(np.abs(default[0] - dem)) <= 0.05
