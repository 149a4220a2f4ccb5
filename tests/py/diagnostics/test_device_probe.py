import pytest

import _quarvex
from helpers import run_python

OK_KEYS = ["status", "name", "vendor", "device", "device_type", "backend", "driver", "driver_info",
           "software_fallback"]


@pytest.mark.parametrize("backend", [None, "vulkan", "VULKAN"])
def test_probe_reports_the_software_vulkan_adapter(backend):
    report = _quarvex.device_probe(backend)
    assert list(report) == OK_KEYS
    assert report["status"] == "ok"
    assert report["backend"] == "Vulkan"
    assert report["device_type"] == "Cpu"
    assert report["software_fallback"] is True
    assert isinstance(report["vendor"], int) and isinstance(report["device"], int)


def test_probe_of_the_browser_backend_finds_nothing_natively():
    report = _quarvex.device_probe("webgpu")
    assert list(report) == ["status", "reason", "remediation"]
    assert report["status"] == "no_adapter"
    assert report["reason"] == (
        "no GPU adapter (hardware or software) exposed for backends Backends(BROWSER_WEBGPU) "
        "(requested backend 'webgpu')")
    assert report["remediation"].startswith("Verify GPU drivers are installed, pin a backend via WGPU_BACKENDS")


@pytest.mark.parametrize("text, lowered", [(" vulkan", '" vulkan"'), ("Vulkan,GL", '"vulkan,gl"'),
                                           ("", '""'), ('a"b', '"a\\"b"')])
def test_probe_refuses_unknown_backend_names(text, lowered):
    with pytest.raises(ValueError) as err:
        _quarvex.device_probe(text)
    assert str(err.value) == f"unrecognized GPU backend {lowered}; expected vulkan|dx12|metal|gl|webgpu"


def test_probe_refuses_a_backend_that_is_not_text():
    with pytest.raises(TypeError, match="backend"):
        _quarvex.device_probe(5)


def test_missing_library_is_a_clear_error_and_the_process_goes_on():
    result = run_python("""
        import os, _quarvex
        try:
            _quarvex.device_probe()
        except RuntimeError as exc:
            print("error:", exc)
        os.environ.pop("QUARVEX_WEBGPU_LIBRARY")
        print("after:", _quarvex.device_probe("vulkan")["status"])
    """, env_overrides={"QUARVEX_WEBGPU_LIBRARY": "/nonexistent/libwgpu_native.so"})
    assert result.returncode == 0, result.stderr
    first, second = result.stdout.splitlines()
    assert first.startswith("error: [Device] Device error: WebGPU library could not be loaded from "
                            "'/nonexistent/libwgpu_native.so'")
    assert "QUARVEX_WEBGPU_LIBRARY" in first
    assert second == "after: ok"


def test_enumerate_adapters_is_always_empty():
    assert _quarvex.enumerate_adapters() == []
    assert _quarvex.enumerate_adapters() is not _quarvex.enumerate_adapters()
