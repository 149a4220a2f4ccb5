import json
import os

import pytest

import _quarvex
import quarvex._degradation as sink
from quarvex.certificate import write_certificate
from quarvex.diagnostics import render_certificate


def finished_capture(label="pkg"):
    _quarvex.begin_render_execution_capture(label)
    assert sink.capture_open()
    _quarvex.finish_render_execution_capture(label)
    assert not sink.capture_open()


def test_the_certificate_object_holds_the_report():
    finished_capture()
    certificate = render_certificate()
    assert certificate.report["passes"][0]["label"] == "pkg"
    assert json.loads(certificate.json_text) == certificate.report
    assert len(certificate.sha256) == 64


def test_writing_replaces_the_file_whole(tmp_path):
    finished_capture()
    target = tmp_path / "cert.json"
    target.write_text("old")
    write_certificate(render_certificate(), target)
    assert json.loads(target.read_text())["schema"] == "quarvex.render_certificate/1"
    assert sorted(os.listdir(tmp_path)) == ["cert.json"], "no temporary file is left behind"


def test_a_failed_write_keeps_the_earlier_file(tmp_path):
    finished_capture()
    target = tmp_path / "cert.json"
    target.write_text("old")
    class Broken:
        @property
        def json_text(self):
            raise OSError("disk full")
    with pytest.raises(OSError):
        write_certificate(Broken(), target)
    assert target.read_text() == "old"
    assert sorted(os.listdir(tmp_path)) == ["cert.json"]


def test_writing_refuses_a_path_that_is_not_a_path(tmp_path):
    finished_capture()
    with pytest.raises(TypeError):
        write_certificate(render_certificate(), 3)


def test_the_debug_pattern_render_is_certified(tmp_path):
    target = tmp_path / "pattern.json"
    frame = _quarvex.render_debug_pattern_frame(4, 2, certificate=str(target))
    assert frame.size == (4, 2)
    report = json.loads(target.read_text())
    assert [p["label"] for p in report["passes"]] == ["debug_pattern"]
    assert report["passes"][0]["draw_calls"] == 1
    assert list(report["engine"]["wgsl_module_hashes"]) == ["quarvex.debug-pattern.shader"]
    assert report["adapter"]["backend"] == "vulkan"
    assert report["allocations"]["peak_device_local_bytes"] >= 4 * 2 * 4


def test_a_failed_render_leaves_no_certificate_behind(tmp_path):
    target = tmp_path / "none.json"
    with pytest.raises(RuntimeError, match="failed to render debug pattern"):
        _quarvex.render_debug_pattern_frame(0, 2, certificate=str(target))
    assert not target.exists()


def test_a_certificate_argument_of_the_wrong_type_is_refused():
    with pytest.raises(TypeError, match="certificate"):
        _quarvex.render_debug_pattern_frame(2, 2, certificate=3)
