// Reports on the process GPU context: engine_info, capabilities and
// report_device. Each creates the context on first use.
#include "gpu/context/device_caps.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/format_probe.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::diagnostics {

namespace {

// Reads the process GPU context and copies what it finds into new Python dictionaries. engine_info
// and capabilities both start from context_view, which gathers the context, adapter info and
// limits together, while report_device takes its values from DeviceCaps instead. Each step that
// can fail goes through unwrap, so a caller gets a complete dictionary or an exception.
struct ContextView {
    // Borrowed from the process context and not owned by this view, whereas info and limits are
    // held by value.
    const gpu::context::GpuContext* ctx;
    gpu::AdapterInfo info;
    gpu::Limits limits;
};

// The context comes first because the other two queries read its adapter and device.
ContextView context_view() {
    const auto* ctx = unwrap(gpu::context::try_ctx());
    auto info = unwrap(gpu::adapter_info(ctx->adapter));
    auto limits = unwrap(ctx->device_context.limits());
    return {ctx, std::move(info), limits};
}

pyb::dict engine_info() {
    const auto v = context_view();
    pyb::dict d;
    d["backend"] = gpu::context::lower_name(gpu::display_name(v.info.backend));
    d["adapter_name"] = v.info.name;
    // Both name keys carry the adapter's name, so here they are equal by construction.
    d["device_name"] = v.info.name;
    d["max_texture_dimension_2d"] = v.limits.max_texture_dimension_2d;
    d["max_buffer_size"] = v.limits.max_buffer_size;
    d["device_type"] = gpu::context::lower_name(gpu::display_name(v.info.device_type));
    d["software_fallback"] = v.ctx->software_fallback;
    return d;
}

// Turns a feature set into a list of names. It serves both the wanted and the granted set, so the
// two lists use the same spelling and can be compared directly.
pyb::list names(FeatureSet set) {
    pyb::list out;
    // The length is passed explicitly, so the name need not end in a null character.
    for (auto name : CapabilitySet::wanted_names(set)) out.append(pyb::str(name.data(), name.size()));
    return out;
}

pyb::dict capabilities() {
    const auto v = context_view();
    pyb::dict d;
    // A name listed under requested but not under granted is a feature that was wanted and that
    // the device does not have.
    d["requested"] = names(v.ctx->caps.wanted);
    d["granted"] = names(v.ctx->caps.granted);
    d["backend"] = gpu::context::lower_name(gpu::display_name(v.info.backend));
    d["dx12_compiler"] = v.ctx->dx12_compiler;
    // wgpu-native validates WGSL with its bundled naga front-end under its
    // default validation profile.
    pyb::list front_end;
    // The library version is appended to a fixed prefix, giving a list with one entry. Failing to
    // read the version raises and no dictionary is returned.
    front_end.append("wgpu-native-default-validation@naga-wgpu-native-" + unwrap(gpu::library_version()));
    d["naga_capabilities"] = front_end;
    pyb::dict limits;
    limits["max_texture_dimension_2d"] = v.limits.max_texture_dimension_2d;
    limits["max_buffer_size"] = v.limits.max_buffer_size;
    limits["max_bind_groups"] = v.limits.max_bind_groups;
    limits["max_storage_buffers_per_shader_stage"] = v.limits.max_storage_buffers_per_shader_stage;
    limits["min_uniform_buffer_offset_alignment"] = v.limits.min_uniform_buffer_offset_alignment;
    limits["min_storage_buffer_offset_alignment"] = v.limits.min_storage_buffer_offset_alignment;
    d["limits"] = limits;
    return d;
}

// Shares several keys with engine_info but fills them from DeviceCaps, so a change to context_view
// does not reach this report.
pyb::dict report_device() {
    const auto caps = unwrap(gpu::context::DeviceCaps::from_current_device());
    pyb::dict d;
    d["backend"] = caps.backend;
    d["adapter_name"] = caps.adapter_name;
    d["device_name"] = caps.device_name;
    d["max_texture_dimension_2d"] = caps.max_texture_dimension_2d;
    d["max_buffer_size"] = caps.max_buffer_size;
    d["msaa_supported"] = caps.msaa_supported;
    d["max_samples"] = caps.max_samples;
    d["device_type"] = caps.device_type;
    d["descriptor_indexing"] = caps.descriptor_indexing;
    d["max_texture_array_layers"] = caps.max_texture_array_layers;
    d["max_sampler_array_size"] = caps.max_sampler_array_size;
    d["vertex_shader_array_support"] = caps.vertex_shader_array_support;
    d["float32_filterable"] = caps.float32_filterable;
    return d;
}

}  // namespace

void contribute_context_reports(BindingCatalog& catalog) {
    add_nullary_function(catalog, "engine_info", &engine_info);
    add_nullary_function(catalog, "capabilities", &capabilities);
    add_nullary_function(catalog, "report_device", &report_device);
}

}  // namespace qv::py::diagnostics
