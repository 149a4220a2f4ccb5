import json

import pytest

import _quarvex
from helpers import run_python


def test_finish_without_begin_is_refused_every_time():
    _quarvex.abort_render_execution_capture()
    for _ in range(2):
        with pytest.raises(RuntimeError) as err:
            _quarvex.finish_render_execution_capture("x")
        assert str(err.value) == "[Render] Render error: no Python render capture is active"


def test_a_python_capture_reports_its_pass_on_the_cpu():
    _quarvex.begin_render_execution_capture("first")
    _quarvex.begin_render_execution_capture("second")  # abandons the first
    _quarvex.finish_render_execution_capture("poster", draw_calls=7)
    report = json.loads(_quarvex.render_execution_report())
    assert report["schema"] == "quarvex.render_certificate/1"
    assert report["engine"] == {"version": "1.44.0", "git_sha": "unknown", "wgsl_module_hashes": {}}
    assert report["passes"] == [{"label": "poster", "gpu_ms": 0, "draw_calls": 7}]
    assert report["adapter"] == {"vendor": "cpu", "device": "python", "backend": "cpu", "driver_info": ""}
    assert report["capabilities"] == {"requested": [], "granted": [], "limits": {}}
    assert "inputs" not in report and "models" not in report
    with pytest.raises(RuntimeError):
        _quarvex.finish_render_execution_capture("poster")


def test_abort_without_a_capture_does_nothing():
    assert _quarvex.abort_render_execution_capture() is None


def test_the_report_is_refused_before_any_capture_completed():
    result = run_python("""
        import _quarvex
        try:
            _quarvex.render_execution_report()
        except RuntimeError as exc:
            print(exc)
    """)
    assert result.stdout.strip() == (
        "[Render] Render error: no completed render capture available; run a native render "
        "(begin/finish_render_capture) before requesting the execution report")


POSTER = dict(camera_model="pinhole", albedo_map_sha256="none", albedo_sampling="bilinear",
              poster_full_width=4096, poster_full_height=2048, tile_columns=4, tile_rows=3)


def test_poster_inputs_are_recorded_in_the_open_capture():
    _quarvex.begin_render_execution_capture("poster")
    _quarvex._record_terrain_poster_certificate_inputs(**POSTER)
    _quarvex.finish_render_execution_capture("poster")
    inputs = json.loads(_quarvex.render_execution_report())["inputs"]
    assert inputs == {"albedo_map_sha256": "none", "albedo_sampling": "bilinear", "camera_model": "pinhole",
                      "poster_full_height": "2048", "poster_full_width": "4096", "poster_tile_layout": "4x3",
                      "sensor_rect": "0,0,1,1"}


@pytest.mark.parametrize("changes, message", [
    ({"camera_model": "fisheye", "tile_columns": 0}, "invalid camera_model"),
    ({"albedo_sampling": "cubic"}, "invalid albedo_sampling"),
    ({"albedo_map_sha256": "A" * 64}, "albedo_map_sha256 must be 'none' or 64 lowercase hex"),
    ({"albedo_map_sha256": "a" * 63}, "albedo_map_sha256 must be 'none' or 64 lowercase hex"),
    ({"tile_columns": 0}, "poster dimensions and grid must be nonzero"),
])
def test_poster_inputs_are_checked_in_order(changes, message):
    with pytest.raises(ValueError) as err:
        _quarvex._record_terrain_poster_certificate_inputs(**{**POSTER, **changes})
    assert str(err.value) == message


@pytest.mark.parametrize("changes, error", [
    ({"camera_model": 1}, TypeError), ({"tile_rows": -1}, OverflowError), ({"tile_rows": 2**32}, OverflowError),
    ({"tile_rows": 1.0}, TypeError),
])
def test_poster_argument_types(changes, error):
    with pytest.raises(error) as err:
        _quarvex._record_terrain_poster_certificate_inputs(**{**POSTER, **changes})
    assert next(iter(changes)) in str(err.value)


def test_poster_inputs_without_a_capture_record_nothing():
    _quarvex.abort_render_execution_capture()
    assert _quarvex._record_terrain_poster_certificate_inputs(**POSTER) is None


ZERO_SEED_PUBLIC_KEY = "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29"


def test_signing_is_deterministic_and_the_key_depends_on_the_seed_only():
    signature, public_key = _quarvex.sign_render_certificate_digest(bytes(32), bytes(32))
    assert public_key == ZERO_SEED_PUBLIC_KEY
    assert len(signature) == 128
    assert _quarvex.sign_render_certificate_digest(bytearray(32), [0] * 32) == (signature, public_key)
    other_signature, other_key = _quarvex.sign_render_certificate_digest(bytes(32), bytes([1] * 32))
    assert other_key == public_key and other_signature != signature


@pytest.mark.parametrize("seed, digest, message", [
    (bytes(31), bytes(5), "certificate signing seed must contain exactly 32 bytes"),
    (bytes(32), bytes(33), "certificate payload digest must contain exactly 32 bytes"),
])
def test_signing_checks_lengths_seed_first(seed, digest, message):
    with pytest.raises(RuntimeError) as err:
        _quarvex.sign_render_certificate_digest(seed, digest)
    assert str(err.value) == f"[Render] Render error: {message}"


@pytest.mark.parametrize("seed, digest, name", [("x" * 32, bytes(32), "seed"), (bytes(32), [256] * 32, "digest")])
def test_signing_refuses_what_is_not_bytes(seed, digest, name):
    with pytest.raises(TypeError, match=name):
        _quarvex.sign_render_certificate_digest(seed, digest)
