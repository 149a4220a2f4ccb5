#include "terrain/renderer/scene/targets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gpu/context/environment.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr const char* kMsaaLogTarget = "msaa.debug";
constexpr gpu::Color kBackgroundClear{0.1, 0.1, 0.15, 1.0};

bool is_rgba8(WGPUTextureFormat format) {
    return format == WGPUTextureFormat_RGBA8Unorm || format == WGPUTextureFormat_RGBA8UnormSrgb;
}

std::uint32_t scaled_axis(std::uint32_t output, float scale) {
    const double v = std::round(static_cast<double>(output) * static_cast<double>(scale));
    if (!(v >= 1.0)) return 1;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

Result<ViewedTexture> target(const gpu::Device& device, gpu::TextureSpec spec) {
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(device, spec));
    gpu::TextureView view = texture.create_view();
    return ViewedTexture{std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture)), std::move(view)};
}

void report_configuration(const TerrainScene& scene, WGPUTextureFormat color_format, std::uint32_t requested,
                          std::uint32_t effective) {
    if (!foundation::util::log::enabled(foundation::util::log::Level::Info, kMsaaLogTarget)) return;
    std::string frame_top = "╔", separator = "╠", frame_bottom = "╚";
    for (int i = 0; i < 50; ++i) {
        frame_top += "═";
        separator += "═";
        frame_bottom += "═";
    }
    auto info = gpu::adapter_info(scene.adapter());
    const std::string backend = info ? std::string(gpu::display_name(info->backend)) : "Unknown";
    const std::string adapter = info ? info->name : "";
    const std::string driver = info ? info->driver + " " + info->driver_info : " ";
    const std::string resolve = effective >= 2 ? "Some(1)" : "None";
    const std::string lines[] = {
        frame_top,
        "║ MSAA Configuration Debug",
        separator,
        "║ Backend: " + backend,
        "║ Adapter: " + adapter,
        "║ Driver: " + driver,
        separator,
        "║ Color Format: " + format_debug_name(color_format),
        "║ Depth Format: Some(Depth32Float)",
        separator,
        "║ Requested MSAA: " + std::to_string(requested),
        "║ Effective MSAA: " + std::to_string(effective),
        separator,
        "║ color_target.sample_count: " + std::to_string(effective),
        "║ resolve_target.sample_count: " + resolve,
        "║ depth.sample_count: Some(" + std::to_string(effective) + ")",
        "║ pipeline.multisample.count: " + std::to_string(effective),
        frame_bottom,
    };
    for (const std::string& line : lines) foundation::util::log::write(foundation::util::log::Level::Info, kMsaaLogTarget, line);
}

WGPUAddressMode address_of(terrain::params::AddressModeNative mode) {
    switch (mode) {
        case terrain::params::AddressModeNative::Repeat: return WGPUAddressMode_Repeat;
        case terrain::params::AddressModeNative::ClampToEdge: return WGPUAddressMode_ClampToEdge;
        case terrain::params::AddressModeNative::MirrorRepeat: return WGPUAddressMode_MirrorRepeat;
    }
    return WGPUAddressMode_ClampToEdge;
}

WGPUFilterMode filter_of(terrain::params::FilterModeNative mode) {
    return mode == terrain::params::FilterModeNative::Nearest ? WGPUFilterMode_Nearest : WGPUFilterMode_Linear;
}

}  // namespace

float effective_render_scale(float render_scale) noexcept {
    if (std::isnan(render_scale)) return 1.0f;
    return std::clamp(render_scale, 0.25f, 4.0f);
}

std::array<std::uint32_t, 2> internal_size(std::array<std::uint32_t, 2> output, float render_scale) noexcept {
    const float scale = effective_render_scale(render_scale);
    return {scaled_axis(output[0], scale), scaled_axis(output[1], scale)};
}

std::string format_debug_name(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_RGBA8Unorm: return "Rgba8Unorm";
        case WGPUTextureFormat_RGBA8UnormSrgb: return "Rgba8UnormSrgb";
        case WGPUTextureFormat_RGBA16Float: return "Rgba16Float";
        case WGPUTextureFormat_RGBA32Float: return "Rgba32Float";
        case WGPUTextureFormat_BGRA8Unorm: return "Bgra8Unorm";
        case WGPUTextureFormat_Depth32Float: return "Depth32Float";
        case WGPUTextureFormat_R32Float: return "R32Float";
        default: return "TextureFormat(" + std::to_string(static_cast<unsigned>(format)) + ")";
    }
}

Result<void> check_msaa_invariant(WGPUTextureFormat color_format, std::uint32_t effective_samples) {
    if (is_rgba8(color_format) && effective_samples != 1 && effective_samples != 2 && effective_samples != 4) {
        return unexpected(Error::render("MSAA invariant violated: effective_msaa=" + std::to_string(effective_samples) +
                                        " not in {1,2,4} for " + format_debug_name(color_format)));
    }
    return {};
}

std::uint32_t select_effective_msaa(std::uint32_t requested, WGPUTextureFormat color_format,
                                    std::uint32_t supported_counts_mask) {
    std::vector<std::uint32_t> supported = {1};
    if (is_rgba8(color_format)) {
        supported.push_back(4);
    } else {
        for (std::uint32_t count : {2u, 4u, 8u, 16u})
            if ((supported_counts_mask & count) != 0) supported.push_back(count);
    }
    auto has = [&](std::uint32_t c) { return std::find(supported.begin(), supported.end(), c) != supported.end(); };
    if (has(requested)) return requested;
    if (has(4)) return 4;
    return supported.back();
}

Result<RenderTargets> create_render_targets_for_format(const TerrainScene& scene,
                                                       const terrain::params::CoreSettings& settings,
                                                       WGPUTextureFormat color_format, std::uint32_t requested_samples,
                                                       std::uint32_t effective_samples) {
    QV_TRY(check_msaa_invariant(color_format, effective_samples));
    if (scene.ridev_capture_request && effective_samples > 1)
        return unexpected(Error::render("RIDEV coverage capture requires one sample"));
    report_configuration(scene, color_format, requested_samples, effective_samples);
    const gpu::Device& d = scene.device();
    RenderTargets t;
    t.output_width = settings.size_px[0];
    t.output_height = settings.size_px[1];
    const auto inner = internal_size(settings.size_px, settings.render_scale);
    t.internal_width = inner[0];
    t.internal_height = inner[1];
    t.sample_count = effective_samples;
    t.scaled = inner[0] != t.output_width || inner[1] != t.output_height;

    QV_TRY_ASSIGN(internal, target(d, gpu::texture_2d("terrain.internal.render_target", inner[0], inner[1], color_format,
                                                      WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                                          WGPUTextureUsage_TextureBinding |
                                                          WGPUTextureUsage_RenderAttachment)));
    t.internal_color = std::move(internal);
    if (effective_samples >= 2) {
        gpu::TextureSpec spec = gpu::texture_2d("terrain.msaa.render_target", inner[0], inner[1], color_format,
                                                WGPUTextureUsage_RenderAttachment);
        spec.samples = effective_samples;
        QV_TRY_ASSIGN(msaa, target(d, spec));
        t.msaa_color = std::move(msaa);
    }
    WGPUTextureUsage depth_usage = WGPUTextureUsage_RenderAttachment;
    if (effective_samples == 1) depth_usage |= WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc;
    gpu::TextureSpec depth_spec =
        gpu::texture_2d("terrain.depth.render_target", inner[0], inner[1], WGPUTextureFormat_Depth32Float, depth_usage);
    depth_spec.samples = effective_samples;
    QV_TRY_ASSIGN(depth, target(d, depth_spec));
    t.depth = std::move(depth);
    if (scene.ridev_capture_request) {
        QV_TRY_ASSIGN(coverage, target(d, gpu::texture_2d("ridev.metric.terrain_coverage", inner[0], inner[1],
                                                          WGPUTextureFormat_R8Unorm,
                                                          WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc)));
        t.coverage = std::move(coverage);
    }
    if (t.scaled) {
        QV_TRY_ASSIGN(output, target(d, gpu::texture_2d("terrain.output.resolved", t.output_width, t.output_height,
                                                        color_format,
                                                        WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                                            WGPUTextureUsage_TextureBinding |
                                                            WGPUTextureUsage_RenderAttachment)));
        t.output = std::move(output);
    } else {
        t.output = t.internal_color;
    }
    return t;
}

Result<void> blit_background_texture(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                     const RenderTargets& targets, const gpu::TextureView& background, bool voduza,
                                     const gpu::Buffer& output_record) {
    const gpu::Device& d = scene.device();
    QV_TRY_ASSIGN(group, gpu::create_bind_group(d, "terrain.background.blit.bind_group", scene.background_blit_layout,
                                                {gpu::view_entry(0, background),
                                                 gpu::sampler_entry(1, scene.nearest_sampler),
                                                 gpu::buffer_entry(2, output_record)}));
    gpu::RenderPipeline pipeline;
    const WGPUTextureFormat format = scene.color_format();
    if (targets.sample_count >= 2) {
        auto built = voduza ? create_voduza_depth_blit_pipeline(d, scene.background_blit_layout, format,
                                                                targets.sample_count)
                            : create_depth_blit_pipeline(d, scene.background_blit_layout, format, targets.sample_count);
        if (!built) return unexpected(std::move(built).error());
        pipeline = std::move(*built);
    } else if (voduza) {
        foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
        if (!scene.voduza_depth_blit_pipeline) {
            QV_TRY_ASSIGN(made, create_voduza_depth_blit_pipeline(d, scene.background_blit_layout, format, 1));
            scene.voduza_depth_blit_pipeline = std::move(made);
        }
        pipeline = *scene.voduza_depth_blit_pipeline;
    } else {
        pipeline = scene.depth_blit_pipeline;
    }
    const gpu::TextureView& colour = targets.msaa_color ? targets.msaa_color->view : targets.internal_color.view;
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = "terrain.background.blit_pass",
                  .colors = {{.view = colour, .clear = kBackgroundClear}},
                  .depth = gpu::DepthAttachment{.view = targets.depth.view, .depth_clear = 1.0f}});
    gpu::resources::shader_registry::record_shader_use(voduza ? "terrain.voduza.blit.shader"
                                       : targets.sample_count >= 2 ? "terrain.blit.depth.shader"
                                                                   : "terrain.blit.shader");
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3, 1);
    return {};
}

gpu::SamplerSpec blit_sampler_spec(const terrain::params::SamplingSettingsNative& sampling, std::string label) {
    gpu::SamplerSpec spec;
    spec.label = std::move(label);
    spec.address_u = address_of(sampling.address_u);
    spec.address_v = address_of(sampling.address_v);
    spec.address_w = address_of(sampling.address_w);
    spec.mag_filter = filter_of(sampling.mag_filter);
    spec.min_filter = filter_of(sampling.min_filter);
    spec.mipmap_filter = sampling.mip_filter == terrain::params::FilterModeNative::Nearest ? WGPUMipmapFilterMode_Nearest
                                                                                         : WGPUMipmapFilterMode_Linear;
    spec.max_anisotropy = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(sampling.anisotropy, 1, 16));
    const bool all_linear = spec.mag_filter == WGPUFilterMode_Linear && spec.min_filter == WGPUFilterMode_Linear &&
                            spec.mipmap_filter == WGPUMipmapFilterMode_Linear;
    // WebGPU takes anisotropy only with linear filtering everywhere.
    if (!all_linear || gpu::context::deterministic_mode()) spec.max_anisotropy = 1;
    if (gpu::context::deterministic_mode()) {
        spec.mag_filter = spec.min_filter = WGPUFilterMode_Nearest;
        spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    }
    return spec;
}

Result<ResolvedOutput> resolve_output(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                      const terrain::params::SamplingSettingsNative& sampling,
                                      const RenderTargets& targets) {
    if (!targets.scaled) return ResolvedOutput{targets.internal_color.texture, targets.output_width, targets.output_height};
    const gpu::SamplerSpec spec = blit_sampler_spec(sampling, "terrain.blit.sampler");
    QV_TRY_ASSIGN(sampler, gpu::create_sampler(scene.device(), spec));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), "terrain.blit.bind_group", scene.blit_layout,
                                                {gpu::view_entry(0, targets.internal_color.view),
                                                 gpu::sampler_entry(1, sampler)}));
    {
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = "terrain.blit_pass",
                      .colors = {{.view = targets.output.view, .clear = gpu::Color{0.0, 0.0, 0.0, 1.0}}}});
        gpu::resources::shader_registry::record_shader_use("terrain.blit.shader");
        pass.set_pipeline(scene.blit_pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3, 1);
    }
    return ResolvedOutput{targets.output.texture, targets.output_width, targets.output_height};
}

}  // namespace qv::terrain::renderer
