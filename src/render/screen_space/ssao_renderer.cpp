/*
 * Builds and records a compute chain that turns depth, normals and a depth pyramid into an
 * occlusion texture and darkens the material colour with it. Creation makes the uniform buffers,
 * shaders, layouts, pipelines and targets once; a resize swaps only the targets. Each execute call
 * then runs kernel, horizontal blur, vertical blur, temporal step and composite in that order,
 * every step reading what the one before wrote. The history_valid_ flag links frames: the setters
 * and a resize clear it, and the temporal step then starts again from the current frame. The
 * camera buffer must be written before a frame is submitted.
 */
#include "render/screen_space/ssao_renderer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "foundation/core/result.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/screen_space/inverse_resolution.hpp"

namespace qv::render::screen_space {

namespace {

// Both kernels are assembled with these two sources, so a change to either reaches SSAO and GTAO
// alike.
constexpr std::string_view kAoSettingsPath = "src/shaders/screen_space/ssao_settings.wgsl";
constexpr std::string_view kAoCommonPath = "src/shaders/screen_space/ao_common.wgsl";

}  // namespace

// Static and without access to a renderer, so a resize can make the new set first and hand it to
// install_targets only if every texture succeeded; on failure the textures made so far are
// released and the targets in use stay as they were.
Result<SsaoTargets> SsaoRenderer::create_viewport_textures(const gpu::Device& device, std::uint32_t width,
                                                           std::uint32_t height) {
    // The usages follow the steps in execute. A target written by a shader needs the storage bit,
    // one read by a later pass the texture bit, and one moved by copy_whole the copy bits. The
    // history is filled by copies alone, so it has no storage bit, and tmp is never copied, so it
    // has no copy bit.
    const WGPUTextureUsage working = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding;
    auto raw = create_viewed_texture(device, "ssao_texture", width, height, WGPUTextureFormat_R32Float,
                                     working | WGPUTextureUsage_CopySrc);
    if (!raw) return unexpected(std::move(raw).error());
    auto blurred = create_viewed_texture(device, "ssao_blurred", width, height, WGPUTextureFormat_R32Float,
                                         working | WGPUTextureUsage_CopySrc);
    if (!blurred) return unexpected(std::move(blurred).error());
    auto tmp = create_viewed_texture(device, "ssao_tmp", width, height, WGPUTextureFormat_R32Float, working);
    if (!tmp) return unexpected(std::move(tmp).error());
    // The history is also a copy source so that it can be read back.
    auto history = create_viewed_texture(device, "ssao_history", width, height, WGPUTextureFormat_R32Float,
                                         WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc |
                                             WGPUTextureUsage_TextureBinding);
    if (!history) return unexpected(std::move(history).error());
    // Besides being the temporal shader's output, this is a copy destination, because execute
    // fills it by copy when the temporal pass is off or has no valid history.
    auto resolved = create_viewed_texture(device, "ssao_resolved", width, height, WGPUTextureFormat_R32Float,
                                          working | WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst);
    if (!resolved) return unexpected(std::move(resolved).error());
    // Readable too, for captures of the picture.
    auto composited = create_viewed_texture(device, "ssao_composited", width, height, WGPUTextureFormat_RGBA8Unorm,
                                            working | WGPUTextureUsage_CopySrc);
    if (!composited) return unexpected(std::move(composited).error());
    // The initialisers follow the declaration order of SsaoTargets. All six members share one
    // type, so a swapped pair would still compile and route the wrong texture through the chain.
    return SsaoTargets{std::move(*raw),     std::move(*blurred),  std::move(*tmp),
                       std::move(*history), std::move(*resolved), std::move(*composited)};
}

// The constructor leaves every optional empty, so the renderer is usable only once all steps here
// have succeeded; any failure returns the error and destroys the partly filled r with what it
// already owns.
Result<SsaoRenderer> SsaoRenderer::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    SsaoRenderer r;
    r.width_ = width;
    r.height_ = height;
    r.settings_ = default_ssao_settings(width, height);

    // Zeros are enough to size these two buffers: execute copies the real settings in ahead of the
    // kernel, and write_camera supplies the camera. The blur, temporal and composite buffers are
    // not refilled by execute, so they need working values from the start.
    const std::array<std::uint8_t, sizeof(SsaoSettings)> zero_settings{};
    const std::array<std::uint8_t, sizeof(CameraParams)> zero_camera{};
    const BlurSettings blur;
    const TemporalParams temporal;
    // Starts with the full occlusion applied, the same contents set_ao_multiplier would write for
    // 1.
    const std::array<float, 4> composite = {1.0f, 1.0f, 0.0f, 0.0f};
    auto settings_buffer = create_uniform(device, "ssao_settings", zero_settings);
    if (!settings_buffer) return unexpected(std::move(settings_buffer).error());
    r.settings_buffer_.emplace(std::move(*settings_buffer));
    auto camera_buffer = create_uniform(device, "ssao_camera", zero_camera);
    if (!camera_buffer) return unexpected(std::move(camera_buffer).error());
    r.camera_buffer_.emplace(std::move(*camera_buffer));
    auto blur_buffer = create_uniform(device, "ssao.blur.settings", gpu::bytes_of(blur));
    if (!blur_buffer) return unexpected(std::move(blur_buffer).error());
    r.blur_buffer_.emplace(std::move(*blur_buffer));
    auto temporal_buffer = create_uniform(device, "ssao.temporal.params", gpu::bytes_of(temporal));
    if (!temporal_buffer) return unexpected(std::move(temporal_buffer).error());
    r.temporal_buffer_.emplace(std::move(*temporal_buffer));
    auto composite_buffer = create_uniform(device, "ssao.comp.uniform", gpu::bytes_of(composite));
    if (!composite_buffer) return unexpected(std::move(composite_buffer).error());
    r.composite_buffer_.emplace(std::move(*composite_buffer));

    QV_TRY(make_library_module(device, "ssao_kernel_shader",
                               {kScreenCameraShaderPath, kAoSettingsPath, kPixelHashShaderPath, kAoCommonPath,
                                "src/shaders/screen_space/ssao_kernel.wgsl"},
                               r.ssao_shader_));
    QV_TRY(make_library_module(device, "gtao_kernel_shader",
                               {kScreenCameraShaderPath, kAoSettingsPath, kPixelHashShaderPath, kAoCommonPath,
                                "src/shaders/screen_space/gtao_kernel.wgsl"},
                               r.gtao_shader_));
    QV_TRY(make_library_module(device, "ssao_filter_shader", {"src/shaders/screen_space/ao_blur.wgsl"},
                               r.blur_shader_));
    QV_TRY(make_library_module(device, "ssao_temporal_shader", {"src/shaders/screen_space/ao_temporal.wgsl"},
                               r.temporal_shader_));
    QV_TRY(make_library_module(device, "ssao_composite_shader", {"src/shaders/screen_space/ao_composite.wgsl"},
                               r.composite_shader_));

    // One layout serves both kernels, so execute can switch technique by picking another pipeline
    // with the same bind group. The binding numbers and kinds must agree with the groups built in
    // execute and with the shaders.
    auto kernel_layout = gpu::create_bind_group_layout(
        device, "ssao_bind_group_layout",
        {loaded_texture(0), loaded_texture(1), loaded_texture(2), storage_output(3, WGPUTextureFormat_R32Float),
         uniform_block(4, sizeof(SsaoSettings)), uniform_block(5, sizeof(CameraParams))});
    if (!kernel_layout) return unexpected(std::move(kernel_layout).error());
    r.kernel_layout_ = std::move(*kernel_layout);
    // Shared by both blur directions; only the source and destination views differ between their
    // bind groups.
    auto blur_layout = gpu::create_bind_group_layout(
        device, "ssao_blur_bind_group_layout",
        {loaded_texture(0), loaded_texture(1), loaded_texture(2), storage_output(3, WGPUTextureFormat_R32Float),
         uniform_block(4, sizeof(BlurSettings))});
    if (!blur_layout) return unexpected(std::move(blur_layout).error());
    r.blur_layout_ = std::move(*blur_layout);
    auto temporal_layout = gpu::create_bind_group_layout(
        device, "ssao_temporal_bgl",
        {loaded_texture(0), loaded_texture(1), storage_output(2, WGPUTextureFormat_R32Float),
         uniform_block(3, sizeof(TemporalParams))});
    if (!temporal_layout) return unexpected(std::move(temporal_layout).error());
    r.temporal_layout_ = std::move(*temporal_layout);
    auto composite_layout = gpu::create_bind_group_layout(
        device, "ssao_composite_bind_group_layout",
        {loaded_texture(0), storage_output(1, WGPUTextureFormat_RGBA8Unorm), loaded_texture(2), uniform_block(3, 16)});
    if (!composite_layout) return unexpected(std::move(composite_layout).error());
    r.composite_layout_ = std::move(*composite_layout);

    // One row of the pipeline table below. The pointers refer to members of r and are used only
    // inside the loop, while r is still in place.
    struct PipelineToMake {
        gpu::ComputePipeline* into;
        std::string_view label;
        const gpu::BindGroupLayout* layout;
        std::string_view layout_label;
        const gpu::resources::shader_registry::LabeledShaderModule* shader;
        std::string_view entry;
    };
    // The layouts and shader modules must be filled in before this table is built, since each row
    // takes their addresses and dereferences the optional that holds the shader.
    for (const PipelineToMake& p : {
             PipelineToMake{&r.ssao_pipeline_, "ssao_pipeline", &r.kernel_layout_, "ssao_pipeline_layout",
                            &*r.ssao_shader_, "cs_ssao"},
             PipelineToMake{&r.gtao_pipeline_, "gtao_pipeline", &r.kernel_layout_, "ssao_pipeline_layout",
                            &*r.gtao_shader_, "cs_gtao"},
             PipelineToMake{&r.blur_h_pipeline_, "ssao_blur_h_pipeline", &r.blur_layout_,
                            "ssao_blur_pipeline_layout", &*r.blur_shader_, "cs_blur_h"},
             PipelineToMake{&r.blur_v_pipeline_, "ssao_blur_v_pipeline", &r.blur_layout_,
                            "ssao_blur_pipeline_layout", &*r.blur_shader_, "cs_blur_v"},
             PipelineToMake{&r.temporal_pipeline_, "ssao_temporal_pipeline", &r.temporal_layout_, "ssao_temporal_pl",
                            &*r.temporal_shader_, "cs_resolve_temporal"},
             PipelineToMake{&r.composite_pipeline_, "ssao_composite_pipeline", &r.composite_layout_,
                            "ssao_composite_pipeline_layout", &*r.composite_shader_, "cs_ssao_composite"}}) {
        auto pipeline = create_chain_pipeline(device, p.label, *p.layout, p.layout_label, *p.shader, p.entry);
        if (!pipeline) return unexpected(std::move(pipeline).error());
        *p.into = std::move(*pipeline);
    }

    auto targets = create_viewport_textures(device, width, height);
    if (!targets) return unexpected(std::move(targets).error());
    r.targets_.emplace(std::move(*targets));
    return r;
}

// Only records commands; the caller submits the encoder. An error part-way returns at once, with
// the earlier steps already recorded. The three timings cover CPU recording, including bind group
// creation, and the composite is not timed.
Result<void> SsaoRenderer::execute(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                   const GBuffer& gbuffer, const gpu::TextureView& pyramid_view) {
    const auto kernel_start = ChainClock::now();
    // The GPU copy carries the seed plus one, so that seed 0 still moves
    // the noise off its unseeded pattern; the stored seed stays put until
    // it is set again.
    SsaoSettings frame = settings_;
    // Works on the local copy, so settings_ keeps its own number: a stored 7 reaches the shader as
    // 8 on every frame until the stored value changes. The addition is unsigned, so the largest
    // value wraps to 0.
    frame.frame_index = settings_.frame_index + 1u;
    // Recomputed from the current size, so whatever a caller left in this field through settings()
    // does not reach the kernel.
    frame.inv_resolution = inverse_resolution(width_, height_);
    auto staging = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"ssao.settings.staging", gpu::bytes_of(frame), WGPUBufferUsage_CopySrc});
    if (!staging) return unexpected(std::move(staging).error());
    staging_.reset();
    staging_.emplace(std::move(*staging));
    // The copy is recorded ahead of the kernel pass in the same encoder, so the kernel reads this
    // frame's values even if write_settings queued others before the submission. Edits made
    // through settings() therefore take effect without a separate write.
    gpu::copy_buffer_to_buffer(encoder, staging_->buffer(), 0, settings_buffer_->buffer(), 0, sizeof(SsaoSettings));

    const SsaoTargets& t = *targets_;
    auto kernel_group = gpu::create_bind_group(
        device, "ssao_bind_group", kernel_layout_,
        {gpu::view_entry(0, gbuffer.depth_view()), gpu::view_entry(1, pyramid_view),
         gpu::view_entry(2, gbuffer.normal_view()), gpu::view_entry(3, t.raw.view),
         gpu::buffer_entry(4, settings_buffer_->buffer()), gpu::buffer_entry(5, camera_buffer_->buffer())});
    if (!kernel_group) return unexpected(std::move(kernel_group).error());
    // Every technique value other than Gtao runs the SSAO kernel.
    const bool gtao = settings_.technique == static_cast<std::uint32_t>(AoTechnique::Gtao);
    dispatch_over(encoder, "ssao_pass", gtao ? gtao_pipeline_ : ssao_pipeline_, *kernel_group, width_, height_);
    kernel_ms_ = elapsed_ms(kernel_start);

    const auto blur_start = ChainClock::now();
    // The blur is split in two: this pass goes from raw to tmp, the next from tmp to blurred. The
    // raw result stays intact, which the temporal step relies on when the blur is switched off.
    // Depth and normals are bound to both passes.
    auto blur_h = gpu::create_bind_group(
        device, "ssao_blur_bg_h", blur_layout_,
        {gpu::view_entry(0, t.raw.view), gpu::view_entry(1, gbuffer.depth_view()),
         gpu::view_entry(2, gbuffer.normal_view()), gpu::view_entry(3, t.tmp.view),
         gpu::buffer_entry(4, blur_buffer_->buffer())});
    if (!blur_h) return unexpected(std::move(blur_h).error());
    dispatch_over(encoder, "ssao_blur_h", blur_h_pipeline_, *blur_h, width_, height_);
    auto blur_v = gpu::create_bind_group(
        device, "ssao_blur_bg_v", blur_layout_,
        {gpu::view_entry(0, t.tmp.view), gpu::view_entry(1, gbuffer.depth_view()),
         gpu::view_entry(2, gbuffer.normal_view()), gpu::view_entry(3, t.blurred.view),
         gpu::buffer_entry(4, blur_buffer_->buffer())});
    if (!blur_v) return unexpected(std::move(blur_v).error());
    dispatch_over(encoder, "ssao_blur_v", blur_v_pipeline_, *blur_v, width_, height_);
    blur_ms_ = elapsed_ms(blur_start);

    const auto temporal_start = ChainClock::now();
    // The blur switch acts here, by choosing which texture goes on; both blur passes are recorded
    // either way.
    const ViewedTexture& current = blur_enabled_ ? t.blurred : t.raw;
    // Each of the three branches leaves the frame's result in resolved, which is what the
    // composite reads.
    if (!temporal_enabled_) {
        copy_whole(encoder, current.texture.texture(), t.resolved.texture.texture(), width_, height_);
        // No history is kept while the step is off, so switching it back on cannot blend with a
        // result from long before.
        history_valid_ = false;
    } else if (!history_valid_) {
        // With nothing to blend against, the current frame becomes the result as it is and also
        // seeds the history. After a resize, for example, the first frame takes this branch and
        // the second one blends.
        copy_whole(encoder, current.texture.texture(), t.resolved.texture.texture(), width_, height_);
        copy_whole(encoder, t.resolved.texture.texture(), t.history.texture.texture(), width_, height_);
        history_valid_ = true;
    } else {
        // The previous result is read from history while the new one goes to resolved; they are
        // separate textures because WebGPU does not let one dispatch sample a texture it also
        // writes as storage.
        auto temporal = gpu::create_bind_group(
            device, "ssao_temporal_bg", temporal_layout_,
            {gpu::view_entry(0, current.view), gpu::view_entry(1, t.history.view), gpu::view_entry(2, t.resolved.view),
             gpu::buffer_entry(3, temporal_buffer_->buffer())});
        if (!temporal) return unexpected(std::move(temporal).error());
        dispatch_over(encoder, "ssao_temporal", temporal_pipeline_, *temporal, width_, height_);
        // Must follow the dispatch: it makes this frame's blended result the history of the next,
        // so older frames fade gradually instead of dropping out.
        copy_whole(encoder, t.resolved.texture.texture(), t.history.texture.texture(), width_, height_);
    }
    temporal_ms_ = elapsed_ms(temporal_start);

    auto composite = gpu::create_bind_group(
        device, "ssao_composite_bind_group", composite_layout_,
        {gpu::view_entry(0, gbuffer.material_view()), gpu::view_entry(1, t.composited.view),
         gpu::view_entry(2, t.resolved.view), gpu::buffer_entry(3, composite_buffer_->buffer())});
    if (!composite) return unexpected(std::move(composite).error());
    // Covers the size of the G-buffer, whose material colour it reads, where the earlier passes
    // cover the renderer's own size.
    dispatch_over(encoder, "ssao_composite_pass", composite_pipeline_, *composite, gbuffer.width(), gbuffer.height());
    return {};
}

// The width and height must be those the targets were created with, since later dispatches and
// copies use them as their extent.
void SsaoRenderer::install_targets(const gpu::Queue& queue, SsaoTargets targets, std::uint32_t width,
                                   std::uint32_t height) {
    // Saved before height_ is overwritten, as the scale needs the ratio of the two: going from 720
    // to 1080 multiplies proj_scale by 1.5. An old height of 0 has no ratio and leaves the scale
    // alone.
    const std::uint32_t old_height = height_;
    targets_.reset();
    targets_.emplace(std::move(targets));
    width_ = width;
    height_ = height;
    settings_.inv_resolution = inverse_resolution(width, height);
    // Pixels per view unit grow with the viewport's height.
    if (old_height > 0) settings_.proj_scale *= static_cast<float>(height) / static_cast<float>(old_height);
    write_settings(queue);
    // The new history texture holds no earlier result, so the next frame has to seed it before any
    // blending.
    history_valid_ = false;
}

// Writes settings_ as stored, without the per-frame increment that execute applies to its own
// copy.
void SsaoRenderer::write_settings(const gpu::Queue& queue) const {
    gpu::write_value(queue, settings_buffer_->buffer(), settings_);
}

void SsaoRenderer::write_camera(const gpu::Queue& queue, const CameraParams& camera) const {
    gpu::write_value(queue, camera_buffer_->buffer(), camera);
}

void SsaoRenderer::set_temporal_alpha(const gpu::Queue& queue, float alpha) {
    temporal_alpha_ = alpha >= 0.0f ? std::min(alpha, 1.0f) : 0.0f;
    TemporalParams params;
    params.temporal_alpha = temporal_alpha_;
    gpu::write_value(queue, temporal_buffer_->buffer(), params);
}

void SsaoRenderer::set_ao_multiplier(const gpu::Queue& queue, float multiplier) {
    // The composite reads the multiplier from the first component.
    const float m = multiplier >= 0.0f ? std::min(multiplier, 1.0f) : 0.0f;
    // The whole 16-byte block is rewritten, so the other three components must repeat the values
    // given at creation.
    const std::array<float, 4> composite = {m, 1.0f, 0.0f, 0.0f};
    gpu::write_value(queue, composite_buffer_->buffer(), composite);
}

// A history gathered from blurred frames does not match raw ones, and the reverse, so a real
// change restarts it. Setting the value already in force keeps the history.
void SsaoRenderer::set_blur_enabled(bool enabled) {
    if (enabled != blur_enabled_) history_valid_ = false;
    blur_enabled_ = enabled;
}

void SsaoRenderer::set_temporal_enabled(bool enabled) {
    if (enabled != temporal_enabled_) history_valid_ = false;
    temporal_enabled_ = enabled;
}

}  // namespace qv::render::screen_space
