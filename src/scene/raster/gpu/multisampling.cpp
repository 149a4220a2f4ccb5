// Changing the main pass's sample count: the targets, the terrain pipeline
// and its groups, and every family's main-pass pipelines, built first and
// swapped in together.
#include <algorithm>
#include <string>
#include <vector>

#include "gpu/context/device_caps.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/format_probe.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

namespace {

constexpr std::uint32_t kAllowedCounts[] = {1, 2, 4, 8};

bool allowed_sample_count(std::uint32_t samples) noexcept {
    return std::find(std::begin(kAllowedCounts), std::end(kAllowedCounts), samples) != std::end(kAllowedCounts);
}

std::string count_list(const std::vector<std::uint32_t>& counts) {
    std::string text = "[";
    for (std::size_t i = 0; i < counts.size(); ++i) text += (i ? ", " : "") + std::to_string(counts[i]);
    return text + "]";
}

Error unsupported_count(std::uint32_t samples, const std::vector<std::uint32_t>& allowed) {
    return Error::invalid_argument("Unsupported MSAA sample count: " + std::to_string(samples) +
                                   " (allowed: " + count_list(allowed) + ")");
}

// The allowed counts that every target of the main pass (colour, normals,
// depth) may have on the device. A device may offer a larger count and
// still refuse a smaller one (lavapipe takes 4 but not 2): only the
// formats themselves tell.
Result<std::vector<std::uint32_t>> main_pass_sample_counts(const gpu::Device& device) {
    std::vector<std::uint32_t> counts(std::begin(kAllowedCounts), std::end(kAllowedCounts));
    for (const WGPUTextureFormat format : {kColorFormat, kNormalFormat, kDepthFormat}) {
        auto supported = gpu::supported_sample_counts(device, format);
        if (!supported) return unexpected(supported.error());
        std::erase_if(counts, [&](std::uint32_t c) {
            return std::find(supported->begin(), supported->end(), c) == supported->end();
        });
    }
    return counts;
}

struct MainPassObjects {
    std::optional<Target> color, normal, msaa_color, msaa_normal, depth;
    std::optional<scene::terrain_pipeline::TerrainPipeline> pipeline;
    gpu::BindGroup globals, height, lut;
};

}  // namespace

Result<std::uint32_t> Scene::set_msaa_samples(std::uint32_t samples) {
    if (!allowed_sample_count(samples)) {
        const std::vector<std::uint32_t> allowed(std::begin(kAllowedCounts), std::end(kAllowedCounts));
        return unexpected(unsupported_count(samples, allowed));
    }
    if (samples == sample_count_) return samples;
    auto caps = gpu::context::DeviceCaps::from_current_device();
    if (!caps) return unexpected(caps.error());
    if (samples >= 2) {
        if (!caps->msaa_supported) return unexpected(Error::unsupported("MSAA not supported on current device"));
        if (samples > caps->max_samples) {
            return unexpected(Error::unsupported("Sample count " + std::to_string(samples) +
                                                 " exceeds device limit " + std::to_string(caps->max_samples)));
        }
        // Within the limit the count must still suit each target's format,
        // or the targets below would fail with the device's own validation
        // report. The refusal names the counts this device takes.
        auto ctx = gpu::context::try_ctx();
        if (!ctx) return unexpected(ctx.error());
        auto usable = main_pass_sample_counts((*ctx)->device());
        if (!usable) return unexpected(usable.error());
        if (std::find(usable->begin(), usable->end(), samples) == usable->end()) {
            return unexpected(unsupported_count(samples, *usable));
        }
    }
    const auto owner_guard = owner_.activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const gpu::Device& device = (*ctx)->device();

    MainPassObjects next;
    auto color = create_color_texture(device, width_, height_);
    if (!color) return unexpected(color.error());
    next.color = std::move(*color);
    auto normal = create_normal_texture(device, width_, height_);
    if (!normal) return unexpected(normal.error());
    next.normal = std::move(*normal);
    auto msaa_color = create_msaa_targets(device, width_, height_, samples);
    if (!msaa_color) return unexpected(msaa_color.error());
    next.msaa_color = std::move(*msaa_color);
    auto msaa_normal = create_msaa_normal_targets(device, width_, height_, samples);
    if (!msaa_normal) return unexpected(msaa_normal.error());
    next.msaa_normal = std::move(*msaa_normal);
    auto adapter = gpu::adapter_info((*ctx)->adapter);
    if (!adapter) return unexpected(adapter.error());
    auto depth = create_depth_target(device, adapter->backend, width_, height_, samples);
    if (!depth) return unexpected(depth.error());
    next.depth = std::move(*depth);

    const bool filterable = (*ctx)->device_context.has_feature(WGPUFeatureName_Float32Filterable);
    const std::optional<WGPUTextureFormat> depth_format = kDepthFormat;
    auto pipeline =
        scene::terrain_pipeline::TerrainPipeline::create(device, {kColorFormat, samples, depth_format}, filterable);
    if (!pipeline) return unexpected(pipeline.error());
    auto globals = pipeline->make_bg_globals(device, globals_buffer_->buffer());
    if (!globals) return unexpected(globals.error());
    auto height = pipeline->make_bg_height(device, height_view_, height_sampler_);
    if (!height) return unexpected(height.error());
    auto lut = pipeline->make_bg_lut(device, lut_->view, lut_->sampler);
    if (!lut) return unexpected(lut.error());

    // The families rebuild their main-pass pipelines; one that fails keeps
    // its own, and those that had already switched are switched back.
    const MainPassFormat previous = main_pass_format();
    MainPassFormat format;
    format.sample_count = samples;
    format.depth = depth_format;
    std::vector<SceneFamily*> switched;
    for (auto& family : families_) {
        if (auto changed = family->main_pass_changed(*this, format); !changed) {
            for (SceneFamily* back : switched) (void)back->main_pass_changed(*this, previous);
            return unexpected(changed.error());
        }
        switched.push_back(family.get());
    }

    sample_count_ = samples;
    color_ = std::move(next.color);
    normal_ = std::move(next.normal);
    msaa_color_ = std::move(next.msaa_color);
    msaa_normal_ = std::move(next.msaa_normal);
    depth_ = std::move(next.depth);
    terrain_ = std::move(*pipeline);
    bindings_.globals = *globals;
    bindings_.height = *height;
    bindings_.lut = *lut;
    note_memory();
    return samples;
}

}  // namespace qv::scene
