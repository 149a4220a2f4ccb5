/*
 * Gathers the device properties that identify a rendering setup into one plain record. Capability
 * names come from the context, while limits and backend are queried from the device and adapter;
 * if either query fails, its error is returned instead of a partly filled record.
 */
#include "render/device_fingerprint/device_fingerprint.hpp"

#include <string>

#include "foundation/util/unicode_text.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/device.hpp"
#include "repro/render_cache/build_constants.hpp"

namespace qv::render::device_fingerprint {

Result<repro::render_cache::CapabilityFingerprint> device_capability_fingerprint(const gpu::context::GpuContext& context) {
    repro::render_cache::CapabilityFingerprint out;
    for (std::string_view name : CapabilitySet::wanted_names(context.caps.wanted))
        out.granted_features.emplace_back(name);
    auto limits = gpu::device_limits(context.device());
    QV_TRY(limits);
    // The limits are stored as name and value pairs, so a renamed entry changes the record even
    // when the device is the same.
    out.limits = {
        {"max_bind_groups", limits->max_bind_groups},
        {"max_buffer_size", limits->max_buffer_size},
        {"max_storage_buffers_per_shader_stage", limits->max_storage_buffers_per_shader_stage},
        {"max_texture_dimension_2d", limits->max_texture_dimension_2d},
        {"min_storage_buffer_offset_alignment", limits->min_storage_buffer_offset_alignment},
        {"min_uniform_buffer_offset_alignment", limits->min_uniform_buffer_offset_alignment},
    };
    auto adapter = gpu::adapter_info(context.adapter);
    QV_TRY(adapter);
    // Lower-casing keeps the recorded backend independent of how the display name is capitalised.
    out.backend = foundation::util::ascii_lower(gpu::display_name(adapter->backend));
    // A compiler named by the context wins. Without one, deterministic mode records "fxc", and
    // otherwise a fixed label stands for the library's own choice.
    out.dx12_compiler = !context.dx12_compiler.empty() ? context.dx12_compiler
                        : gpu::context::deterministic_mode() ? "fxc"
                                                        : "wgpu-native default";
    // The translator version is part of the text, so a new version yields a different fingerprint.
    out.shader_translator_capabilities = {"wgpu-native validation=enabled translator=" +
                                          std::string(repro::render_cache::build_constants::shader_translator_version())};
    return out;
}

}  // namespace qv::render::device_fingerprint
