import hashlib

import _quarvex

ADAPTER_KEYS = ["adapter_name", "adapter_vendor", "adapter_device", "adapter_device_type", "adapter_backend",
                "adapter_driver", "adapter_driver_info", "software_fallback"]


def test_probe_reports_both_canaries_and_the_adapter():
    probe = _quarvex.determinism_probe()
    assert list(probe) == ["status", "probe_sha256", "probe_bytes_hex", "raster_sha256", "raster_bytes_hex",
                           "wgsl_sha256", "raster_wgsl_sha256"] + ADAPTER_KEYS
    assert probe["status"] == "ok"
    probe_bytes = bytes.fromhex(probe["probe_bytes_hex"])
    raster_bytes = bytes.fromhex(probe["raster_bytes_hex"])
    assert (len(probe_bytes), len(raster_bytes)) == (256, 65536)
    assert probe["probe_sha256"] == hashlib.sha256(probe_bytes).hexdigest()
    assert probe["raster_sha256"] == hashlib.sha256(raster_bytes).hexdigest()
    for key in ("wgsl_sha256", "raster_wgsl_sha256"):
        assert len(probe[key]) == 64 and int(probe[key], 16) >= 0
    assert probe["wgsl_sha256"] != probe["raster_wgsl_sha256"]
    info = _quarvex.engine_info()
    assert probe["adapter_name"] == info["adapter_name"]
    assert probe["adapter_backend"].lower() == info["backend"]
    assert probe["software_fallback"] is info["software_fallback"]


def test_probe_is_repeatable_on_one_device():
    first = _quarvex.determinism_probe()
    second = _quarvex.determinism_probe()
    assert first == second


def test_probe_documentation():
    assert _quarvex.determinism_probe.__text_signature__ == "()"
    assert _quarvex.determinism_probe.__doc__.splitlines() == [
        "Run the arithmetic canary on the ACTIVE adapter and report the probe hash",
        "plus adapter evidence. The identical WGSL also runs in browser WebGPU",
        "(tools/determinism_browser/det_probe.js), so `probe_sha256` is a real",
        "executed arithmetic-identity leg across native and browser implementations.",
    ]
