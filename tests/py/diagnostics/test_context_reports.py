import _quarvex

FEATURES = ["timestamp_query", "pipeline_statistics_query", "texture_binding_array",
            "sampled_texture_and_storage_buffer_array_non_uniform_indexing", "shader_primitive_index",
            "texture_compression_bc", "float32_filterable", "indirect_first_instance", "multi_draw_indirect",
            "multi_draw_indirect_count"]


def test_engine_info():
    info = _quarvex.engine_info()
    assert list(info) == ["backend", "adapter_name", "device_name", "max_texture_dimension_2d", "max_buffer_size",
                          "device_type", "software_fallback"]
    assert info["backend"] == "vulkan" and info["device_type"] == "cpu"
    assert info["device_name"] == info["adapter_name"]
    assert info["software_fallback"] is True


def test_capabilities_lists_requested_and_granted_features():
    caps = _quarvex.capabilities()
    keys = list(caps)
    assert keys[:4] == ["requested", "granted", "backend", "dx12_compiler"]
    assert keys[4].endswith("_capabilities") and len(caps[keys[4]]) == 1
    assert keys[5] == "limits"
    assert caps["requested"] == FEATURES
    assert caps["granted"] == [f for f in FEATURES if f in caps["granted"]], "granted keeps the table order"
    assert caps["dx12_compiler"] == "wgpu-default"
    assert list(caps["limits"]) == ["max_texture_dimension_2d", "max_buffer_size", "max_bind_groups",
                                    "max_storage_buffers_per_shader_stage", "min_uniform_buffer_offset_alignment",
                                    "min_storage_buffer_offset_alignment"]
    assert caps["limits"]["max_storage_buffers_per_shader_stage"] >= 8


def test_no_granted_feature_is_recorded_as_absent():
    granted = set(_quarvex.capabilities()["granted"])
    absent = {d["name"] for d in _quarvex.native_degradations() if d["kind"] == "capability_absent"}
    assert not (absent & granted)


def test_clearing_the_degradations():
    _quarvex.clear_native_degradations()
    assert _quarvex.native_degradations() == []


def test_report_device():
    report = _quarvex.report_device()
    assert list(report) == ["backend", "adapter_name", "device_name", "max_texture_dimension_2d", "max_buffer_size",
                            "msaa_supported", "max_samples", "device_type", "descriptor_indexing",
                            "max_texture_array_layers", "max_sampler_array_size", "vertex_shader_array_support",
                            "float32_filterable"]
    assert report["backend"] == "vulkan"
    assert report["max_samples"] in (2, 4, 8) and report["msaa_supported"] is True
    assert report["max_texture_array_layers"] <= 2048 and report["max_sampler_array_size"] == 32
    assert report["float32_filterable"] == ("float32_filterable" in _quarvex.capabilities()["granted"])


def test_degradation_records_have_three_texts():
    for record in _quarvex.native_degradations():
        assert list(record) == ["kind", "name", "consequence"]


def test_device_probe_answers_from_the_running_context():
    _quarvex.engine_info()
    report = _quarvex.device_probe("gl")
    assert report["status"] == "ok" and report["backend"] == "Vulkan"
