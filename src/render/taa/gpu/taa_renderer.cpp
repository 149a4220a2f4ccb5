/*
 * Creates the resources of the temporal resolve and records it as one compute dispatch. Two
 * history textures alternate: each resolve samples the one at history_index_ and writes the other,
 * which then becomes the current one. Resizing takes two steps, a fallible preparation that leaves
 * the renderer alone and a commit that swaps the new textures in. Settings live on the CPU and are
 * uploaded on each enabled resolve, together with the flag that tells whether the history is to be
 * restarted.
 */
#include "render/taa/gpu/taa_renderer.hpp"

#include <string>

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"

namespace qv::render::taa {

namespace {

// Has to match the workgroup size declared by taa_resolve in the shader; otherwise the dispatch
// would cover too few or too many pixels.
constexpr std::uint32_t kWorkgroupSize = 8;

}  // namespace

Result<gpu::resources::TrackedTexture> TaaRenderer::create_history_texture(const gpu::Device& device, std::uint32_t width,
                                                                      std::uint32_t height, std::uint32_t index) {
    // Each texture needs both binding usages because it is sampled in one resolve and written as
    // storage in the next.
    return gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("taa.history." + std::to_string(index), width, height, WGPUTextureFormat_RGBA16Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding |
                                    WGPUTextureUsage_CopySrc));
}

Result<PreparedTaaTargets> TaaRenderer::prepare_resize(const gpu::Device& device, std::uint32_t width,
                                                       std::uint32_t height) {
    auto first = create_history_texture(device, width, height, 0);
    if (!first) return unexpected(first.error());
    auto second = create_history_texture(device, width, height, 1);
    if (!second) return unexpected(second.error());
    // The views are made before the textures are moved into the result, while first and second
    // still own them.
    gpu::TextureView first_view = first->create_view();
    gpu::TextureView second_view = second->create_view();
    return PreparedTaaTargets{{std::move(*first), std::move(*second)}, {first_view, second_view}, width, height};
}

Result<TaaRenderer> TaaRenderer::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    const TaaSettings settings = taa_settings_for(width, height);
    auto settings_buffer = gpu::resources::tracked_create_buffer_init(
        device, {"taa.settings", gpu::bytes_of(settings), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    if (!settings_buffer) return unexpected(settings_buffer.error());
    auto targets = prepare_resize(device, width, height);
    if (!targets) return unexpected(targets.error());

    // Linear filtering lets the history be sampled between texels, where reprojection usually
    // lands. The spec passes through deterministic_sampler, so the filter finally used is decided
    // there.
    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler("taa.sampler", WGPUFilterMode_Linear);
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto sampler = gpu::create_sampler(device, gpu::context::deterministic_sampler(sampler_spec));
    if (!sampler) return unexpected(sampler.error());

    auto shader =
        gpu::resources::shader_registry::create_labeled_shader_module(device, kShaderLabel, shaders::required_text("src/shaders/taa/taa.wgsl"));
    if (!shader) return unexpected(shader.error());
    // The velocity is read texel by texel and the depth not at all, so both
    // take any float format, unfilterable ones (R32Float depth, RG32Float
    // motion) included.
    auto layout = gpu::create_bind_group_layout(
        device, "taa.bgl",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(2, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(3, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(4, WGPUShaderStage_Compute, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(5, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform, sizeof(TaaSettings)),
         gpu::storage_texture_layout_entry(6, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA16Float,
                                           WGPUTextureViewDimension_2D)});
    if (!layout) return unexpected(layout.error());
    // Entries 0 to 6 above must agree with the shader's bindings and with the order of views that
    // execute binds.
    auto pipeline_layout = gpu::create_pipeline_layout(device, "taa.pipeline_layout", {&*layout});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {"taa.pipeline", *pipeline_layout, {shader->module, "taa_resolve", {}}});
    if (!pipeline) return unexpected(pipeline.error());

    // The constructor takes the buffer and targets; the remaining handles are assigned afterwards.
    // The member defaults leave the renderer disabled with a reset pending.
    TaaRenderer renderer(std::move(*settings_buffer), std::move(*targets));
    renderer.settings_ = settings;
    renderer.sampler_ = *sampler;
    renderer.layout_ = *layout;
    renderer.pipeline_ = *pipeline;
    return renderer;
}

// Takes the targets by value, so the caller moves them in. Jitter, history weight and the enabled
// state survive the resize.
void TaaRenderer::commit_resize(PreparedTaaTargets targets) {
    history_ = std::move(targets.history);
    history_views_ = std::move(targets.views);
    width_ = targets.width;
    height_ = targets.height;
    // Changes the CPU copy alone; the uniform buffer receives the new resolution with the next
    // execute.
    settings_.resolution = {static_cast<float>(width_), static_cast<float>(height_)};
    history_index_ = 0;
    // The new textures hold no earlier result, so the next resolve must not blend with them.
    history_reset_ = true;
}

Result<bool> TaaRenderer::execute(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                  const gpu::Queue& queue, const gpu::TextureView& current,
                                  const gpu::TextureView& velocity, const gpu::TextureView& depth) {
    // Returning this early leaves a pending reset in place for the first resolve after enabling.
    if (!enabled_) return false;
    const std::uint32_t read = history_index_;
    // With index 0 the pass reads texture 0 and writes texture 1, and the next call does the
    // reverse. They have to differ, since WebGPU forbids sampling a texture and writing it as
    // storage in the same dispatch.
    const std::uint32_t write = 1 - read;
    // Built anew per call, because the history pair swaps and the caller may pass different input
    // views.
    auto group = gpu::create_bind_group(device, "taa.bind_group", layout_,
                                        {gpu::view_entry(0, current), gpu::view_entry(1, history_views_[read]),
                                         gpu::view_entry(2, velocity), gpu::view_entry(3, depth),
                                         gpu::sampler_entry(4, sampler_), gpu::buffer_entry(5, settings_buffer_.buffer()),
                                         gpu::view_entry(6, history_views_[write])});
    if (!group) return unexpected(group.error());
    // A queue write takes effect before command buffers submitted after it. Two resolves recorded
    // ahead of a single submit would therefore both read the settings written last.
    gpu::write_value(queue, settings_buffer_.buffer(), settings_for_upload(settings_, history_reset_));
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "taa.resolve");
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, *group);
        // A 1920 x 1080 target takes 240 x 135 groups of 8 x 8 pixels.
        pass.dispatch(gpu::workgroups_for(width_, kWorkgroupSize), gpu::workgroups_for(height_, kWorkgroupSize), 1);
    }
    // State advances only once the pass is recorded. If the bind group fails, the index and the
    // pending reset stay as they were, so the call can be repeated.
    history_index_ = write;
    history_reset_ = false;
    return true;
}

}  // namespace qv::render::taa
