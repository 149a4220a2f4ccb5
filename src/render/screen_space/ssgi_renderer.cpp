/*
 * Creates the GPU objects of the indirect-light chain and records its passes for one frame. Data
 * moves from hit to radiance to filtered, then through upscaled or straight into composited, while
 * two kinds of history carry light and material colour over to the next frame. The renderer keeps
 * a CPU copy of the settings beside the uniform buffer; edits made through settings() reach the
 * GPU when write_settings runs. Bind groups are built anew in each execute, so replaced textures
 * or environments are picked up by the next recorded frame. The validity flags decide whether a
 * history may be read, and must be cleared when its contents no longer fit the view.
 */
#include "render/screen_space/ssgi_renderer.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "foundation/core/result.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "render/screen_space/inverse_resolution.hpp"

namespace qv::render::screen_space {

namespace {

constexpr std::string_view kSsgiCommonPath = "src/shaders/screen_space/ssgi_common.wgsl";

// Histories are filled by texture copies and read in shaders, never written as storage. Leaving
// out the storage usage also means the material format of the scene histories need not support
// storage writes.
constexpr WGPUTextureUsage kHistoryUsage =
    WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
constexpr WGPUTextureUsage kWorkingUsage =
    WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding;

}  // namespace

// Touches no renderer state: the four textures are returned together or not at all. That lets
// set_half_resolution keep its current set until the replacement is complete.
Result<SsgiWorkingTextures> SsgiRenderer::create_working_textures(const gpu::Device& device, std::uint32_t width,
                                                                  std::uint32_t height) {
    auto hit = rgba16_texture(device, "ssgi_hit", width, height, kWorkingUsage);
    if (!hit) return unexpected(std::move(hit).error());
    auto radiance = rgba16_texture(device, "ssgi_texture", width, height, kWorkingUsage);
    if (!radiance) return unexpected(std::move(radiance).error());
    auto history = rgba16_texture(device, "ssgi_history", width, height, kHistoryUsage);
    if (!history) return unexpected(std::move(history).error());
    // Filtered needs one usage more than the other compute outputs: the temporal pass writes it as
    // storage, but a frame without usable history fills it by copying radiance into it.
    auto filtered = rgba16_texture(device, "ssgi_filtered", width, height, kWorkingUsage | WGPUTextureUsage_CopyDst);
    if (!filtered) return unexpected(std::move(filtered).error());
    return SsgiWorkingTextures{std::move(*hit), std::move(*radiance), std::move(*history), std::move(*filtered), width,
                               height};
}

// Makes a full set without installing it, so a resize can fail here while the renderer goes on
// with its old targets. The half_resolution argument should equal the renderer's own flag when the
// result goes to install_targets, because that call does not change the flag.
Result<SsgiTargets> SsgiRenderer::create_viewport_textures(const gpu::Device& device, std::uint32_t width,
                                                           std::uint32_t height, WGPUTextureFormat material_format,
                                                           bool half_resolution) {
    const auto working_size = ssgi_working_size(width, height, half_resolution);
    auto working = create_working_textures(device, working_size[0], working_size[1]);
    if (!working) return unexpected(std::move(working).error());
    // The full-size results are also copy sources, so that captures can
    // read the picture back.
    auto upscaled = rgba16_texture(device, "ssgi_upscaled", width, height,
                                   kWorkingUsage | WGPUTextureUsage_CopyDst);
    if (!upscaled) return unexpected(std::move(upscaled).error());
    // The format has to agree with the storage output declared at binding 1 of the composite
    // layout.
    auto composited = create_viewed_texture(device, "ssgi_composited", width, height, WGPUTextureFormat_RGBA8Unorm,
                                            kWorkingUsage);
    if (!composited) return unexpected(std::move(composited).error());
    // Both slots take the G-buffer material's format and the viewport size, because execute fills
    // them with a whole-texture copy, which does not convert formats or scale.
    auto scene_a = create_viewed_texture(device, "ssgi_scene_history_a", width, height, material_format, kHistoryUsage);
    if (!scene_a) return unexpected(std::move(scene_a).error());
    auto scene_b = create_viewed_texture(device, "ssgi_scene_history_b", width, height, material_format, kHistoryUsage);
    if (!scene_b) return unexpected(std::move(scene_b).error());
    return SsgiTargets{std::move(*working), std::move(*upscaled), std::move(*composited),
                       {std::move(*scene_a), std::move(*scene_b)}};
}

// Builds in dependency order: buffers and shader modules, then layouts, then the pipelines that
// need both, and last the size-dependent targets. A failure at any step returns its error, and the
// partly built renderer is destroyed on the way out.
Result<SsgiRenderer> SsgiRenderer::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                          WGPUTextureFormat material_format) {
    SsgiRenderer r;
    r.width_ = width;
    r.height_ = height;
    r.settings_ = default_ssgi_settings(width, height);

    // The settings start as the defaults: a chain that is run before its
    // owner changes anything traces with them rather than with zeros.
    auto settings_buffer = create_uniform(device, "ssgi_settings", gpu::bytes_of(r.settings_));
    if (!settings_buffer) return unexpected(std::move(settings_buffer).error());
    r.settings_buffer_.emplace(std::move(*settings_buffer));
    // The buffer has to exist for the bind groups, so it starts with a default-built camera;
    // write_camera must supply the real one before a frame can trace meaningfully.
    const CameraParams no_camera{};
    auto camera_buffer = create_uniform(device, "ssgi_camera", gpu::bytes_of(no_camera));
    if (!camera_buffer) return unexpected(std::move(camera_buffer).error());
    r.camera_buffer_.emplace(std::move(*camera_buffer));
    // The first float is the intensity, matching the initial composite_intensity_ of 1. The other
    // three fill the block up to the 16 bytes that the composite layout declares.
    const std::array<float, 4> composite = {1.0f, 0.0f, 0.0f, 0.0f};
    auto composite_buffer = create_uniform(device, "ssgi.composite.uniform", gpu::bytes_of(composite));
    if (!composite_buffer) return unexpected(std::move(composite_buffer).error());
    r.composite_buffer_.emplace(std::move(*composite_buffer));

    QV_TRY(make_library_module(device, "p5.ssgi.trace",
                               {kScreenCameraShaderPath, kSsgiCommonPath, kPixelHashShaderPath,
                                "src/shaders/screen_space/ssgi_trace.wgsl"},
                               r.trace_shader_));
    QV_TRY(make_library_module(device, "p5.ssgi.shade",
                               {kScreenCameraShaderPath, kSsgiCommonPath, "src/shaders/screen_space/ssgi_shade.wgsl"},
                               r.shade_shader_));
    QV_TRY(make_library_module(device, "p5.ssgi.temporal",
                               {kScreenCameraShaderPath, kSsgiCommonPath,
                                "src/shaders/screen_space/ssgi_temporal.wgsl"},
                               r.temporal_shader_));
    QV_TRY(make_library_module(device, "p5.ssgi.upsample",
                               {kScreenCameraShaderPath, kSsgiCommonPath,
                                "src/shaders/screen_space/ssgi_upsample.wgsl"},
                               r.upsample_shader_));
    QV_TRY(make_library_module(device, "p5.ssgi.composite", {"src/shaders/screen_space/ssgi_composite.wgsl"},
                               r.composite_shader_));

    constexpr auto kRgba16 = WGPUTextureFormat_RGBA16Float;
    // Binding numbers in these layouts are repeated by hand in the WGSL sources and in the entry
    // lists of execute. A change to one must be made in the other two, or pipeline or bind group
    // creation fails validation.
    QV_TRY(make_layout(device, "ssgi_trace_bgl",
                       {loaded_texture(0), loaded_texture(1), loaded_texture(2), storage_output(3, kRgba16),
                        uniform_block(4, sizeof(SsgiSettings)), uniform_block(5, sizeof(CameraParams))},
                       r.trace_layout_));
    QV_TRY(make_layout(device, "ssgi_shade_bgl",
                       {sampled_texture(0), filtering_sampler(1), sampled_cube(2), filtering_sampler(3),
                        loaded_texture(4), storage_output(5, kRgba16), uniform_block(6, sizeof(SsgiSettings)),
                        uniform_block(7, sizeof(CameraParams)), loaded_texture(8), loaded_texture(9)},
                       r.shade_layout_));
    QV_TRY(make_layout(device, "ssgi_temporal_bind_group_layout",
                       {loaded_texture(0), loaded_texture(1), storage_output(2, kRgba16),
                        uniform_block(3, sizeof(SsgiSettings)), loaded_texture(4), loaded_texture(5)},
                       r.temporal_layout_));
    QV_TRY(make_layout(device, "ssgi_upsample_bind_group_layout",
                       {sampled_texture(0), storage_output(1, kRgba16), filtering_sampler(2), loaded_texture(3),
                        loaded_texture(4), uniform_block(5, sizeof(SsgiSettings))},
                       r.upsample_layout_));
    QV_TRY(make_layout(device, "ssgi_composite_bind_group_layout",
                       {loaded_texture(0), storage_output(1, WGPUTextureFormat_RGBA8Unorm), loaded_texture(2),
                        uniform_block(3, 16)},
                       r.composite_layout_));

    // Each pipeline pairs a layout with the module for the same step, and the entry point name
    // must match a compute function in that module's WGSL.
    QV_TRY(make_chain_pipeline(device, "ssgi_trace_pipeline", r.trace_layout_, *r.trace_shader_, "cs_trace",
                               r.trace_pipeline_));
    QV_TRY(make_chain_pipeline(device, "ssgi_shade_pipeline", r.shade_layout_, *r.shade_shader_, "cs_shade",
                               r.shade_pipeline_));
    QV_TRY(make_chain_pipeline(device, "ssgi_temporal_pipeline", r.temporal_layout_, *r.temporal_shader_,
                               "cs_resolve_temporal", r.temporal_pipeline_));
    QV_TRY(make_chain_pipeline(device, "ssgi_upsample_pipeline", r.upsample_layout_, *r.upsample_shader_,
                               "cs_edge_aware_upsample", r.upsample_pipeline_));
    QV_TRY(make_chain_pipeline(device, "ssgi_composite_pipeline", r.composite_layout_, *r.composite_shader_,
                               "cs_ssgi_composite", r.composite_pipeline_));

    // The shade layout requires a cube and a sampler even when no environment has been chosen. The
    // black one fills those bindings until set_environment replaces it.
    auto environment = create_black_environment(device, "ssgi_env_cube", "ssgi_env_cube_view", "ssgi_env_sampler");
    if (!environment) return unexpected(std::move(environment).error());
    r.environment_ = std::move(*environment);
    auto linear = create_linear_sampler(device, "ssgi.linear.sampler");
    if (!linear) return unexpected(std::move(linear).error());
    r.linear_sampler_ = std::move(*linear);

    // Passing false agrees with the initial half_resolution_, and the full size agrees with the
    // size the default settings were made for.
    auto targets = create_viewport_textures(device, width, height, material_format, false);
    if (!targets) return unexpected(std::move(targets).error());
    r.targets_.emplace(std::move(*targets));
    return r;
}

// Records commands into the caller's encoder and submits nothing. The G-buffer must have the
// renderer's width and height, since the composite and the material copy cover that area. When a
// bind group cannot be created, the function returns at once: passes recorded before it stay in
// the encoder, and the frame count may already have advanced.
Result<void> SsgiRenderer::execute(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                   const GBuffer& gbuffer, const gpu::TextureView& depth_input) {
    SsgiTargets& t = *targets_;
    const SsgiWorkingTextures& w = t.working;
    const gpu::Buffer& settings = settings_buffer_->buffer();
    const gpu::Buffer& camera = camera_buffer_->buffer();

    const auto trace_start = ChainClock::now();
    // While frames are blended, each traces other rays: the seed advances
    // by one a frame. The settings buffer keeps the seed itself (what the
    // queue writes there); this frame's commands overwrite its frame index.
    if (settings_.temporal_enabled != 0) {
        // With seed 7, the first three frames trace with 7, 8 and 9. Unsigned addition wraps at
        // the top of the range, which is harmless for a seed.
        const std::uint32_t frame_index = seed_ + frames_since_seed_;
        auto staging = gpu::resources::tracked_create_buffer_init(
            device, gpu::BufferInitSpec{"ssgi.frame_index.staging", gpu::bytes_of(frame_index),
                                        WGPUBufferUsage_CopySrc});
        if (!staging) return unexpected(std::move(staging).error());
        frame_index_staging_.reset();
        frame_index_staging_.emplace(std::move(*staging));
        // Copying in the encoder puts the new index in order with the passes, ahead of the trace
        // that reads it. The offset and size limit the copy to this one field, so the rest of the
        // settings stay as write_settings left them. The CPU copy still holds the plain seed.
        gpu::copy_buffer_to_buffer(encoder, frame_index_staging_->buffer(), 0, settings,
                                   offsetof(SsgiSettings, frame_index), sizeof(frame_index));
        traced_frame_index_ = frame_index;
        ++frames_since_seed_;
    } else {
        // Nothing is copied in this branch; the trace reads the index already in the buffer. After
        // temporal blending is switched off through settings(), write_settings puts the seed back
        // there.
        traced_frame_index_ = seed_;
    }
    auto trace = gpu::create_bind_group(
        device, "p5.ssgi.trace.bg", trace_layout_,
        {gpu::view_entry(0, gbuffer.depth_view()), gpu::view_entry(1, gbuffer.normal_view()),
         gpu::view_entry(2, depth_input), gpu::view_entry(3, w.hit.view), gpu::buffer_entry(4, settings),
         gpu::buffer_entry(5, camera)});
    if (!trace) return unexpected(std::move(trace).error());
    // Trace, shade and temporal run over the working size; upsample and composite run over the
    // viewport.
    dispatch_over(encoder, "p5.ssgi.trace", trace_pipeline_, *trace, w.width, w.height);
    trace_ms_ = elapsed_ms(trace_start);

    const auto shade_start = ChainClock::now();
    // Without a valid scene history, as on the first frame or after an invalidation, this frame's
    // own material stands in for the previous one. The same view is then bound at 0 and 9, which
    // is allowed because both bindings only read.
    const gpu::TextureView& previous =
        scene_history_valid_ ? t.scene_history[scene_history_index_].view : gbuffer.material_view();
    auto shade = gpu::create_bind_group(
        device, "p5.ssgi.shade.bg", shade_layout_,
        {gpu::view_entry(0, previous), gpu::sampler_entry(1, linear_sampler_),
         gpu::view_entry(2, environment_.cube.view), gpu::sampler_entry(3, environment_.cube.sampler),
         gpu::view_entry(4, w.hit.view), gpu::view_entry(5, w.radiance.view), gpu::buffer_entry(6, settings),
         gpu::buffer_entry(7, camera), gpu::view_entry(8, gbuffer.normal_view()),
         gpu::view_entry(9, gbuffer.material_view())});
    if (!shade) return unexpected(std::move(shade).error());
    dispatch_over(encoder, "p5.ssgi.shade", shade_pipeline_, *shade, w.width, w.height);
    shade_ms_ = elapsed_ms(shade_start);

    const auto temporal_start = ChainClock::now();
    // The blend needs a history that an earlier frame has filled. It reads history and writes
    // filtered, because one pass cannot read a texture while writing it as storage.
    if (settings_.temporal_enabled != 0 && history_valid_) {
        auto temporal = gpu::create_bind_group(
            device, "p5.ssgi.temporal.bg", temporal_layout_,
            {gpu::view_entry(0, w.radiance.view), gpu::view_entry(1, w.history.view),
             gpu::view_entry(2, w.filtered.view), gpu::buffer_entry(3, settings),
             gpu::view_entry(4, gbuffer.depth_view()), gpu::view_entry(5, gbuffer.normal_view())});
        if (!temporal) return unexpected(std::move(temporal).error());
        dispatch_over(encoder, "p5.ssgi.temporal", temporal_pipeline_, *temporal, w.width, w.height);
    } else {
        // Later steps read filtered whichever branch ran, so the unblended radiance is copied
        // there.
        copy_whole(encoder, w.radiance.texture.texture(), w.filtered.texture.texture(), w.width, w.height);
    }
    // Done with blending off as well, so that history holds the latest frame's result if blending
    // is switched on later.
    copy_whole(encoder, w.filtered.texture.texture(), w.history.texture.texture(), w.width, w.height);
    history_valid_ = true;
    temporal_ms_ = elapsed_ms(temporal_start);

    const auto upsample_start = ChainClock::now();
    // Recorded in both modes. At full resolution the composite does not read upscaled, but the
    // texture still follows the current frame for readers of targets().
    auto upsample = gpu::create_bind_group(
        device, "p5.ssgi.upsample.bg", upsample_layout_,
        {gpu::view_entry(0, w.filtered.view), gpu::view_entry(1, t.upscaled.view),
         gpu::sampler_entry(2, linear_sampler_), gpu::view_entry(3, gbuffer.depth_view()),
         gpu::view_entry(4, gbuffer.normal_view()), gpu::buffer_entry(5, settings)});
    if (!upsample) return unexpected(std::move(upsample).error());
    dispatch_over(encoder, "p5.ssgi.upsample", upsample_pipeline_, *upsample, width_, height_);
    upsample_ms_ = elapsed_ms(upsample_start);

    // At full resolution filtered already has the viewport size and is used directly; in half
    // resolution the upsampled texture takes its place.
    auto composite = gpu::create_bind_group(
        device, "p5.ssgi.composite.bg", composite_layout_,
        {gpu::view_entry(0, gbuffer.material_view()), gpu::view_entry(1, t.composited.view),
         gpu::view_entry(2, half_resolution_ ? t.upscaled.view : w.filtered.view),
         gpu::buffer_entry(3, composite_buffer_->buffer())});
    if (!composite) return unexpected(std::move(composite).error());
    dispatch_over(encoder, "p5.ssgi.composite", composite_pipeline_, *composite, width_, height_);

    // The next frame's shade reads what this frame's material showed.
    const unsigned slot = scene_history_valid_ ? 1u - scene_history_index_ : scene_history_index_;
    copy_whole(encoder, gbuffer.material().texture(), t.scene_history[slot].texture.texture(), width_, height_);
    scene_history_index_ = slot;
    scene_history_valid_ = true;
    return {};
}

// Remakes the working textures alone; the upscaled, composited and scene history textures have the
// viewport size in either mode. The new set is complete before it replaces the old one.
Result<void> SsgiRenderer::set_half_resolution(const gpu::Device& device, const gpu::Queue& queue, bool half) {
    half_resolution_ = half;
    const auto size = ssgi_working_size(width_, height_, half);
    auto working = create_working_textures(device, size[0], size[1]);
    if (!working) return unexpected(std::move(working).error());
    targets_->working = std::move(*working);
    // Has to follow the swap, because write_settings takes the inverse resolution from the
    // installed working textures.
    write_settings(queue);
    return {};
}

// Cannot report an error, since the allocation was done beforehand by create_viewport_textures.
// The width and height must be the viewport size used there, not the working size, because later
// dispatches and set_half_resolution rely on them. The histories are invalidated because the new
// textures hold no earlier frame.
void SsgiRenderer::install_targets(const gpu::Queue& queue, SsgiTargets targets, std::uint32_t width,
                                   std::uint32_t height) {
    targets_.reset();
    targets_.emplace(std::move(targets));
    width_ = width;
    height_ = height;
    write_settings(queue);
    invalidate_histories();
}

// The current cube is replaced only after the new view and sampler exist, so an error leaves the
// old environment in use. The histories are not reset; with blending on, light from the old
// environment fades out over the following frames.
Result<void> SsgiRenderer::set_environment(const gpu::Device& device, const gpu::Texture& cube) {
    auto environment = environment_cube_of(device, cube, "gi.env.cube.view", "gi.env.cube.sampler");
    if (!environment) return unexpected(std::move(environment).error());
    environment_.cube = std::move(*environment);
    return {};
}

// Resetting the count makes the next frame trace with the seed itself. Dropping the histories as
// well keeps light gathered under the old seed out of the new sequence.
void SsgiRenderer::set_seed(const gpu::Queue& queue, std::uint32_t seed) {
    seed_ = seed;
    frames_since_seed_ = 0;
    write_settings(queue);
    invalidate_histories();
}

// Three fields are derived from renderer state on each call, so edits to them through settings()
// are overwritten. A 960 x 540 working size gives 1/960 and 1/540, even when the viewport is 1920
// x 1080. The frame count is left alone: with seed 7 and five frames counted, the buffer receives
// 7, and the next blended frame replaces it with 12.
void SsgiRenderer::write_settings(const gpu::Queue& queue) {
    const auto& w = targets_->working;
    settings_.inv_resolution = inverse_resolution(w.width, w.height);
    settings_.use_half_res = half_resolution_ ? 1u : 0u;
    settings_.frame_index = seed_;
    gpu::write_value(queue, settings_buffer_->buffer(), settings_);
}

// No CPU copy of the camera is kept, so the caller must write it again whenever the view changes.
void SsgiRenderer::write_camera(const gpu::Queue& queue, const CameraParams& camera) const {
    gpu::write_value(queue, camera_buffer_->buffer(), camera);
}

// Stores the value unclamped for the getter and rewrites the whole 16-byte block, whose last three
// floats stay zero.
void SsgiRenderer::set_composite_intensity(const gpu::Queue& queue, float intensity) {
    composite_intensity_ = intensity;
    const std::array<float, 4> composite = {intensity, 0.0f, 0.0f, 0.0f};
    gpu::write_value(queue, composite_buffer_->buffer(), composite);
}

// Clears flags and leaves the textures untouched; their old contents are not read until a new
// frame has overwritten them. The seed and frame count continue, so the rays keep varying. Index 0
// makes the next frame fill the first scene slot.
void SsgiRenderer::invalidate_histories() noexcept {
    history_valid_ = false;
    scene_history_valid_ = false;
    scene_history_index_ = 0;
}

}  // namespace qv::render::screen_space
