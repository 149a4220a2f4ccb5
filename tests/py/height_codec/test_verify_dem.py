"""verify_dem: the verification report of a QVXZ container."""

import hashlib
import inspect

import numpy as np
import pytest

import _quarvex

ALLOW_SOFTWARE = "QUARVEX_TEST_QVXZ_GPU_ALLOW_SOFTWARE"

REPORT_KEYS = ["valid", "codec", "crc_ok", "header_consistent", "width", "height", "eps", "base_quality",
               "source_checked", "max_abs_err", "all_within_epsilon", "stored_errors_match", "stream_size",
               "ablation_stream_size", "baseline_deflate_stream_size", "gpu", "base", "pages"]
PAGE_KEYS = ["page", "page_x", "page_y", "crc32", "stored_max_abs_err", "measured_max_abs_err", "within_epsilon",
             "stored_error_matches", "cpu_sha256"]
GPU_FAILED_KEYS = ["cpu_sha256", "cpu_page_sha256", "available", "error", "adapter", "elapsed_seconds", "gpu_sha256",
                   "gpu_page_sha256", "bit_identical"]
GPU_DECODED_KEYS = ["cpu_sha256", "cpu_page_sha256", "available", "adapter", "elapsed_seconds", "gpu_sha256",
                    "gpu_page_sha256", "bit_identical"]
BASE_KEYS = ["stream_size", "base_quality", "max_abs_err", "within_4epsilon", "stored_errors_match", "pages",
             "degradation_kind", "degradation_name"]


def terrain(rows, cols, seed=0, holes=False):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols].astype(np.float32)
    z = (500 + 40 * np.sin(x / 17) * np.cos(y / 23) + 0.3 * x + rng.normal(0, 0.2, (rows, cols))).astype(np.float32)
    if holes:
        z[rng.random((rows, cols)) < 0.05] = np.nan
    return z


def digest(values):
    return hashlib.sha256(np.ascontiguousarray(values, dtype="<f4").tobytes()).hexdigest()


@pytest.fixture(scope="module")
def adapter():
    session = _quarvex.Session()
    return session.adapter_name, session.backend


@pytest.fixture
def software_allowed(monkeypatch):
    monkeypatch.setenv(ALLOW_SOFTWARE, "1")


@pytest.fixture
def software_refused(monkeypatch):
    monkeypatch.delenv(ALLOW_SOFTWARE, raising=False)


def test_without_a_physical_gpu_the_report_still_returns_with_the_refusal(adapter, software_refused):
    source = terrain(40, 70, seed=1)
    report = _quarvex.verify_dem(_quarvex.compress_dem(source, 0.05), source)
    assert list(report) == REPORT_KEYS
    gpu = report["gpu"]
    assert list(gpu) == GPU_FAILED_KEYS
    assert gpu["available"] is False
    name, backend = adapter
    assert gpu["error"] == (f"gpu_unavailable: QVXZ GPU decode refuses software/CPU adapter '{name}' ({backend}); "
                            "use a physical GPU for codec identity and throughput evidence")
    assert [gpu[k] for k in GPU_FAILED_KEYS[4:]] == [None] * 5
    # The CPU half is complete all the same.
    decoded, _ = _quarvex.decompress_dem(_quarvex.compress_dem(source, 0.05))
    assert gpu["cpu_sha256"] == digest(decoded)
    assert report["all_within_epsilon"] is True


@pytest.mark.parametrize("name,rows,cols,eps,progressive,holes,base_only", [
    ("progressive, partial edge pages", 70, 67, 0.05, True, False, False),
    ("single layer with nodata", 33, 41, 0.5, False, True, False),
    ("base-only rewrite", 70, 67, 0.05, True, True, True),
    ("one page, fine epsilon", 9, 12, 0.001, True, False, False),
])
def test_under_the_test_switch_the_gpu_decode_equals_the_cpu_decode(software_allowed, name, rows, cols, eps,
                                                                    progressive, holes, base_only):
    source = terrain(rows, cols, seed=rows, holes=holes)
    data = _quarvex.compress_dem(source, eps, progressive=progressive)
    if base_only:
        from test_codec_functions import base_only as rewrite
        data = rewrite(data)
    gpu = _quarvex.verify_dem(data)["gpu"]
    assert list(gpu) == GPU_DECODED_KEYS, name
    assert gpu["available"] is True
    assert gpu["bit_identical"] is True
    assert gpu["gpu_sha256"] == gpu["cpu_sha256"]
    assert gpu["gpu_page_sha256"] == gpu["cpu_page_sha256"]
    assert isinstance(gpu["adapter"], str) and gpu["adapter"]
    assert gpu["elapsed_seconds"] >= 0.0


def test_source_shape_must_match_the_grid():
    data = _quarvex.compress_dem(np.zeros((3, 5), np.float32), 0.1)
    with pytest.raises(ValueError) as raised:
        _quarvex.verify_dem(data, np.zeros((5, 3), np.float32))
    assert str(raised.value) == "source shape [5, 3] does not match QVXZ grid (3, 5)"


def test_one_page_container_digests_its_page_as_the_whole_grid(software_refused):
    source = terrain(20, 30, seed=4)
    data = _quarvex.compress_dem(source, 0.01)
    report = _quarvex.verify_dem(data)
    decoded, _ = _quarvex.decompress_dem(data)
    assert len(report["gpu"]["cpu_page_sha256"]) == 1
    assert report["gpu"]["cpu_page_sha256"][0] == report["gpu"]["cpu_sha256"] == digest(decoded)
    assert report["pages"][0]["cpu_sha256"] == digest(decoded)


def test_page_digests_cover_their_own_rectangle(software_refused):
    source = terrain(70, 130, seed=5)  # 3 × 2 pages, the last column 2 wide, the last row 6 high
    data = _quarvex.compress_dem(source, 0.05)
    report = _quarvex.verify_dem(data)
    decoded, _ = _quarvex.decompress_dem(data)
    pages = report["pages"]
    assert [(p["page"], p["page_x"], p["page_y"]) for p in pages] == [
        (0, 0, 0), (1, 1, 0), (2, 2, 0), (3, 0, 1), (4, 1, 1), (5, 2, 1)]
    for p in pages:
        y, x = 64 * p["page_y"], 64 * p["page_x"]
        assert p["cpu_sha256"] == digest(decoded[y:y + 64, x:x + 64]), p["page"]
    assert report["gpu"]["cpu_page_sha256"] == [p["cpu_sha256"] for p in pages]


def test_report_without_source_leaves_the_source_entries_empty(software_refused):
    source = terrain(10, 10, seed=6)
    data = _quarvex.compress_dem(source, 0.25, progressive=False)
    report = _quarvex.verify_dem(data)
    assert report["valid"] is report["crc_ok"] is report["header_consistent"] is True
    assert report["codec"] == "qvxz/1"
    assert (report["width"], report["height"], report["base_quality"]) == (10, 10, False)
    assert report["eps"] == pytest.approx(0.25)
    assert report["source_checked"] is False
    for key in ["max_abs_err", "all_within_epsilon", "stored_errors_match", "ablation_stream_size",
                "baseline_deflate_stream_size", "base"]:
        assert report[key] is None, key
    assert report["stream_size"] == len(data)
    page = report["pages"][0]
    assert list(page) == PAGE_KEYS
    assert [page[k] for k in ["measured_max_abs_err", "within_epsilon", "stored_error_matches"]] == [None] * 3


def test_report_with_source_checks_errors_sizes_and_the_base_layer(software_refused):
    source = terrain(70, 90, seed=7, holes=True)
    data = _quarvex.compress_dem(source, 0.05)
    report = _quarvex.verify_dem(data, source)
    assert report["source_checked"] is True
    assert 0.0 < report["max_abs_err"] <= 0.05
    assert report["all_within_epsilon"] is True
    assert report["stored_errors_match"] is True
    for p in report["pages"]:
        assert p["measured_max_abs_err"] == p["stored_max_abs_err"]
        assert p["within_epsilon"] is True and p["stored_error_matches"] is True
    # Without spatial prediction the same grid costs more; zlib over
    # Lorenzo residuals is the conventional reference.
    assert report["ablation_stream_size"] > len(data)
    assert isinstance(report["baseline_deflate_stream_size"], int) and report["baseline_deflate_stream_size"] > 0
    base = report["base"]
    assert list(base) == BASE_KEYS
    assert base["base_quality"] is True
    assert 0.05 < base["max_abs_err"] <= 0.2
    assert base["within_4epsilon"] is True
    assert base["stored_errors_match"] is True
    assert base["stream_size"] < len(data)
    assert [(p["page_x"], p["page_y"]) for p in base["pages"]] == [(0, 0), (1, 0), (0, 1), (1, 1)]
    assert (base["degradation_kind"], base["degradation_name"]) == ("base_quality", "qvxz_unrefined_pages")


@pytest.mark.parametrize("progressive,base_only,has_ablation,has_base", [
    (False, False, True, False),
    (True, True, False, False),
])
def test_ablation_and_base_check_follow_the_quality_mode(software_refused, progressive, base_only, has_ablation,
                                                         has_base):
    source = terrain(12, 16, seed=8)
    data = _quarvex.compress_dem(source, 0.1, progressive=progressive)
    if base_only:
        from test_codec_functions import base_only as rewrite
        data = rewrite(data)
    report = _quarvex.verify_dem(data, source)
    assert report["base_quality"] is base_only
    assert (report["ablation_stream_size"] is not None) is has_ablation
    assert (report["base"] is not None) is has_base
    assert report["baseline_deflate_stream_size"] is not None


@pytest.mark.parametrize("change,measured", [
    ("shift", 1.0),            # one sample a metre off
    ("hole", float("inf")),    # a nodata sample the source does not have
])
def test_a_source_that_differs_fails_only_its_own_page(software_refused, change, measured):
    source = terrain(64, 100, seed=9)  # two pages side by side
    data = _quarvex.compress_dem(source, 0.05)
    decoded, _ = _quarvex.decompress_dem(data)
    other = source.copy()
    if change == "shift":
        other[10, 80] = decoded[10, 80] + np.float32(1.0)
    else:
        other[10, 80] = np.nan
        measured = float("inf")
    report = _quarvex.verify_dem(data, other)
    first, second = report["pages"]
    assert first["within_epsilon"] is True and first["stored_error_matches"] is True
    assert second["within_epsilon"] is False and second["stored_error_matches"] is False
    assert second["measured_max_abs_err"] == pytest.approx(measured)
    assert report["all_within_epsilon"] is False and report["stored_errors_match"] is False
    assert report["max_abs_err"] == second["measured_max_abs_err"]


def test_hostile_containers_raise_the_codec_error_before_any_gpu_work(software_allowed):
    data = bytearray(_quarvex.compress_dem(terrain(8, 8), 0.1))
    data[-5] ^= 0xFF
    with pytest.raises(ValueError) as verified:
        _quarvex.verify_dem(bytes(data))
    with pytest.raises(ValueError) as decompressed:
        _quarvex.decompress_dem(bytes(data))
    assert str(verified.value) == str(decompressed.value)
    assert str(verified.value).startswith("corrupt_page: page=0 reason=CRC mismatch")
    with pytest.raises(ValueError, match="truncated_stream"):
        _quarvex.verify_dem(b"QVXZ")


@pytest.mark.parametrize("args,name", [
    (("not bytes",), "data"),
    ((b"", np.zeros((3, 5), np.float64)), "source"),
    ((b"", np.zeros(5, np.float32)), "source"),
])
def test_arguments_that_do_not_convert_name_their_parameter(args, name):
    with pytest.raises(TypeError, match=name):
        _quarvex.verify_dem(*args)


def test_signature():
    assert str(inspect.signature(_quarvex.verify_dem)) == "(data, source=None)"
