/*
 * Gathers a device report from the process context. from_current_device reads the adapter's info,
 * the device's limits and its enabled features, probes which sample counts work, and reduces these
 * to plain values with the small helpers above it. The helpers depend only on their arguments, and
 * any query that fails ends the whole report with its error.
 */
#include "gpu/context/device_caps.hpp"

#include <algorithm>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/format_probe.hpp"
#include "gpu/webgpu/optional_features.hpp"

namespace qv::gpu::context {

// Changes A to Z only; other bytes, digits included, pass through.
std::string lower_name(std::string_view display_name) {
    std::string out(display_name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Caps the device's layer limit per backend: a limit of 2048 stays 2048 on Vulkan but becomes 512
// on Metal, and a limit of 256 is kept on both.
ArrayCapabilities array_capabilities(gpu::Backend backend, std::uint32_t layers) {
    switch (backend) {
        case gpu::Backend::Vulkan: return {std::min(layers, 2048u), 32, true};
        case gpu::Backend::Dx12: return {std::min(layers, 1024u), 32, true};
        case gpu::Backend::Metal: return {std::min(layers, 512u), 16, true};
        case gpu::Backend::Gl: return {std::min(layers, 256u), 8, false};
        // Fixed values that ignore the layers argument.
        default: return {32, 8, false};
    }
}

// The highest supported count wins even when a lower one is missing.
std::uint32_t max_samples_from(bool x8, bool x4, bool x2) {
    if (x8) return 8;
    if (x4) return 4;
    if (x2) return 2;
    return 1;
}

// May create the GPU context if none exists yet, so the first call can be slow or fail for want of
// an adapter.
Result<DeviceCaps> DeviceCaps::from_current_device() {
    auto ctx = try_ctx();
    if (!ctx) return unexpected(std::move(ctx).error());
    const GpuContext& c = **ctx;
    auto info = gpu::adapter_info(c.adapter);
    if (!info) return unexpected(std::move(info).error());
    auto limits = c.device_context.limits();
    if (!limits) return unexpected(std::move(limits).error());
    // Features come from the device, not the adapter: one the adapter has but the device was
    // created without counts as absent.
    const FeatureSet device_features = gpu::optional_features_in(c.device_context.features());

    bool supported[3] = {false, false, false};
    // Highest first, in the order max_samples_from takes its arguments. Support for 4 alone gives
    // {false, true, false} and so 4.
    const std::uint32_t counts[3] = {8, 4, 2};
    for (int i = 0; i < 3; ++i) {
        auto ok = gpu::supports_sample_count(c.device(), WGPUTextureFormat_RGBA8UnormSrgb, counts[i]);
        // A failed probe is an error and is not taken as an unsupported count.
        if (!ok) return unexpected(std::move(ok).error());
        supported[i] = *ok;
    }

    DeviceCaps caps;
    caps.backend = lower_name(gpu::display_name(info->backend));
    caps.adapter_name = info->name;
    caps.device_name = info->name;
    caps.max_texture_dimension_2d = limits->max_texture_dimension_2d;
    caps.max_buffer_size = limits->max_buffer_size;
    caps.max_samples = max_samples_from(supported[0], supported[1], supported[2]);
    caps.msaa_supported = caps.max_samples > 1;
    caps.device_type = lower_name(gpu::display_name(info->device_type));
    // Both features are needed: binding arrays alone do not permit non-uniform indices into them.
    caps.descriptor_indexing =
        device_features.contains(OptionalFeature::TextureBindingArray) &&
        device_features.contains(OptionalFeature::SampledTextureAndStorageBufferArrayNonUniformIndexing);
    const auto arrays = array_capabilities(info->backend, limits->max_texture_array_layers);
    caps.max_texture_array_layers = arrays.max_texture_array_layers;
    caps.max_sampler_array_size = arrays.max_sampler_array_size;
    caps.vertex_shader_array_support = arrays.vertex_shader_array_support;
    caps.float32_filterable = device_features.contains(OptionalFeature::Float32Filterable);
    return caps;
}

}  // namespace qv::gpu::context
