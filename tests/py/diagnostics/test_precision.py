import json

import pytest

import _quarvex
from helpers import run_python

SELFTEST_KEYS = ["passed", "backend", "adapter", "two_prod_variant", "shader_label", "shader_hash", "canary_count",
                 "mismatch_count", "rejected_variants", "failure_details"]


def test_selftest_reports_the_selected_product():
    report = _quarvex.dd_selftest()
    assert list(report) == SELFTEST_KEYS
    assert report["passed"] is True
    assert report["two_prod_variant"] in ("fma", "split")
    assert report["shader_label"] == "dirar.dd.two_prod." + report["two_prod_variant"]
    assert len(report["shader_hash"]) == 64
    assert (report["canary_count"], report["mismatch_count"], report["failure_details"]) == (10, 0, [])
    assert report["rejected_variants"] == ([] if report["two_prod_variant"] == "fma" else ["fma"])
    assert report["backend"] == _quarvex.engine_info()["backend"]
    assert _quarvex.dd_selftest() == report


@pytest.mark.parametrize("args, exception, message", [
    (("add", 99999999), RuntimeError, "[Render] Render error: DD harness requires at least 100000000 generated vectors"),
    (("nope", 5), RuntimeError, "[Render] Render error: DD harness requires at least 100000000 generated vectors"),
    (("add", 4294967296), RuntimeError, "[Render] Render error: DD harness vector count must not exceed 4294967295"),
    (("ADD",), RuntimeError, "[Render] Render error: unknown DD operation 'ADD'; expected add|mul|div|sqrt"),
    (("add", -1), OverflowError, "argument 'n' is out of range for an unsigned 64-bit integer"),
    (("add", 2**64), OverflowError, "argument 'n' is out of range for an unsigned 64-bit integer"),
    (("add", 1.5e8), TypeError, "argument 'n' must be int, not float"),
    ((b"add",), TypeError, "argument 'operation' must be str, not bytes"),
])
def test_harness_refuses_bad_arguments_before_any_gpu_work(args, exception, message):
    with pytest.raises(exception) as err:
        _quarvex.dd_harness(*args)
    assert str(err.value) == message


def test_signatures_and_documentation():
    assert _quarvex.dd_harness.__text_signature__ == "(operation, n=100000000)"
    assert _quarvex.dd_harness.__doc__ == "Prove one double-float operation over generated and adversarial vectors."
    assert _quarvex.dd_selftest.__text_signature__ == "()"
    assert _quarvex.dd_selftest.__doc__ == "Run the selected backend's double-float exactness canary."


def test_deterministic_software_context_runs_the_selftest():
    result = run_python("""
        import _quarvex
        report = _quarvex.dd_selftest()
        print(report["passed"], report["backend"], report["two_prod_variant"])
        print(_quarvex.capabilities()["dx12_compiler"])
    """, {"QUARVEX_DETERMINISTIC": "1", "QUARVEX_DETERMINISTIC_ALLOW_SOFTWARE": "1", "WGPU_BACKENDS": "vulkan",
          "WGPU_BACKEND": None, "QUARVEX_DD_FORCE_SELFTEST_FAIL": None})
    assert result.returncode == 0, result.stderr
    passed, backend, variant, compiler = result.stdout.split()
    assert (passed, backend, compiler) == ("True", "vulkan", "fxc")
    assert variant in ("fma", "split")


def test_a_forced_selftest_failure_refuses_deterministic_rendering():
    result = run_python("""
        import _quarvex
        for _ in range(2):
            try:
                _quarvex.engine_info()
            except _quarvex.DegradedCapability as e:
                print("degraded:", e)
            except RuntimeError as e:
                print("runtime:", e)
        print([d["kind"] for d in _quarvex.native_degradations()].count("precision_selftest_failed"))
    """, {"QUARVEX_DETERMINISTIC": "1", "QUARVEX_DETERMINISTIC_ALLOW_SOFTWARE": "1", "WGPU_BACKENDS": "vulkan",
          "WGPU_BACKEND": None, "QUARVEX_DD_FORCE_SELFTEST_FAIL": ""})
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == ("degraded: double-float exactness self-test failed on all product variants: "
                        "forced Fma candidate failure; forced Split candidate failure")
    assert lines[1].startswith("runtime: [Device] Device error: GPU context poisoned: device lost (Unknown): ")
    assert lines[2] == "1"


def test_harness_proves_addition_at_the_minimum_size():
    # About 15 s on two cores of the CI's software rasterizer: the one full
    # proof of the suite.
    result = _quarvex.dd_harness("add")
    certificate = json.loads(result.pop("certificate_json"))
    report = _quarvex.dd_selftest()
    assert result == {
        "operation": "add", "backend": report["backend"], "adapter": report["adapter"],
        "two_prod_variant": report["two_prod_variant"], "shader_label": report["shader_label"],
        "shader_hash": report["shader_hash"], "generated_count": 100000000, "adversarial_count": 1000000,
        "mismatch_count": 0, "max_err_u2": result["max_err_u2"], "cited_bound_u2": 3.0,
    }
    assert 0.0 < result["max_err_u2"] <= 3.0
    [timed] = certificate["passes"]
    assert (timed["label"], timed["draw_calls"]) == ("dirar.dd_harness", 1) and timed["gpu_ms"] >= 0
    assert certificate["precision"]["mismatch_count"] == 0
    assert certificate["precision"]["generated_count"] == 100000000
    assert report["shader_label"] in certificate["engine"]["wgsl_module_hashes"]


JITTER_KEYS = ["dd_errors_px", "f32_errors_px", "dd_max_error_px", "f32_max_error_px", "raw_over_one_px", "dd_hash_a",
               "dd_hash_b", "backend", "shader_label", "certificate_json"]


@pytest.mark.parametrize("args, exception, message", [
    ((0,), RuntimeError, "[Render] Render error: DD jitter demo frames must be in 1..=1000"),
    ((1001,), RuntimeError, "[Render] Render error: DD jitter demo frames must be in 1..=1000"),
    ((-1,), OverflowError, "argument 'frames' is out of range for an unsigned 32-bit integer"),
    ((2**32,), OverflowError, "argument 'frames' is out of range for an unsigned 32-bit integer"),
    ((10.0,), TypeError, "argument 'frames' must be int, not float"),
])
def test_jitter_demo_refuses_frame_counts_outside_one_to_a_thousand(args, exception, message):
    with pytest.raises(exception) as err:
        _quarvex.dd_jitter_demo(*args)
    assert str(err.value) == message


def test_jitter_demo_signature_and_documentation():
    assert _quarvex.dd_jitter_demo.__text_signature__ == "(frames=1000)"
    assert _quarvex.dd_jitter_demo.__doc__ == "Run the Everest ECEF absolute-coordinate jitter demonstration."


def test_jitter_demo_keeps_double_float_below_a_hundredth_of_a_pixel():
    result = _quarvex.dd_jitter_demo(10)
    assert list(result) == JITTER_KEYS
    report = _quarvex.dd_selftest()
    assert (result["backend"], result["shader_label"]) == (report["backend"], "dirar.dd_jitter")
    assert len(result["dd_errors_px"]) == len(result["f32_errors_px"]) == 10
    assert result["dd_max_error_px"] == max(result["dd_errors_px"]) < 0.01
    assert result["f32_max_error_px"] == max(result["f32_errors_px"]) > 1.0
    assert result["raw_over_one_px"] == sum(e > 1.0 for e in result["f32_errors_px"])
    assert result["raw_over_one_px"] * 10 >= 10
    assert result["dd_hash_a"] == result["dd_hash_b"] and len(result["dd_hash_a"]) == 64

    certificate = json.loads(result["certificate_json"])
    assert certificate["jitter"] == {
        "unit": "px", "backend": report["backend"], "adapter": report["adapter"],
        "two_prod_variant": report["two_prod_variant"], "shader_label": "dirar.dd_jitter",
        "shader_hash": certificate["engine"]["wgsl_module_hashes"]["dirar.dd_jitter"], "frame_count": 10,
        "camera_step_metres": 0.001, "dd_max_error_px": result["dd_max_error_px"], "threshold_px": 0.01,
        "raw_max_error_px": result["f32_max_error_px"], "raw_over_one_px": result["raw_over_one_px"],
        "dd_hash_a": result["dd_hash_a"], "dd_hash_b": result["dd_hash_b"],
    }
    assert len(certificate["jitter"]["shader_hash"]) == 64
    [timed] = certificate["passes"]
    assert (timed["label"], timed["draw_calls"]) == ("dirar.dd_jitter", 2) and timed["gpu_ms"] >= 0


def test_forced_jitter_failure_leaves_no_certificate():
    result = run_python("""
        import _quarvex
        try:
            _quarvex.dd_jitter_demo(5)
        except RuntimeError as e:
            print(e)
        try:
            _quarvex.render_execution_report()
        except RuntimeError as e:
            print(e)
    """, {"QUARVEX_DD_FORCE_JITTER_FAIL": "", "QUARVEX_DD_FORCE_SELFTEST_FAIL": None})
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "[Render] Render error: forced DD jitter failure"
    assert lines[1].startswith("[Render] Render error: no completed render capture available")
