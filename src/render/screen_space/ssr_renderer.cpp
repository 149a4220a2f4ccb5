/*
 * Builds the GPU objects of the reflection chain once and records its five compute passes into the
 * caller's encoder on each run. Data flows through the viewport targets: trace writes hit, shade
 * turns it into spec, fallback into final_colour, the temporal pass blends that with history into
 * filtered, and composite writes composited. Filtered is then copied to history for the next run.
 * Bind groups are made anew in each run, so replaced targets, environment or scene colour are
 * picked up without further work. Settings, camera and composite parameters live in uniforms that
 * are written through the queue, apart from the recording.
 */
#include "render/screen_space/ssr_renderer.hpp"

#include <array>
#include <string>
#include <utility>

#include "foundation/core/result.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "render/screen_space/inverse_resolution.hpp"

namespace qv::render::screen_space {

namespace {

constexpr std::string_view kSsrCommonPath = "src/shaders/screen_space/ssr_common.wgsl";

// Each such target is written by one kernel as a storage texture and may be read by a later one as
// a texture binding. CopySrc is needed at least for the filtered target, which execute copies into
// the history.
constexpr WGPUTextureUsage kOutputUsage =
    WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding;

}  // namespace

// Static and free of renderer state, so a resize can make the whole new set first and hand it to
// install_targets only on success. An error part way releases the textures already made and leaves
// a running renderer with its old ones.
Result<SsrTargets> SsrRenderer::create_viewport_textures(const gpu::Device& device, std::uint32_t width,
                                                         std::uint32_t height) {
    auto spec = rgba16_texture(device, "p5.ssr.spec", width, height, kOutputUsage);
    if (!spec) return unexpected(std::move(spec).error());
    auto final_colour = rgba16_texture(device, "p5.ssr.final", width, height, kOutputUsage);
    if (!final_colour) return unexpected(std::move(final_colour).error());
    // No kernel writes the history; it is filled by a texture copy, hence CopyDst in place of
    // StorageBinding. The temporal pass cannot write it directly, because WebGPU forbids reading a
    // texture and writing it as storage in the same dispatch.
    const WGPUTextureUsage history_usage =
        WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    auto history = rgba16_texture(device, "p5.ssr.history", width, height, history_usage);
    if (!history) return unexpected(std::move(history).error());
    auto filtered = rgba16_texture(device, "p5.ssr.filtered", width, height, kOutputUsage);
    if (!filtered) return unexpected(std::move(filtered).error());
    auto hit = rgba16_texture(device, "p5.ssr.hit", width, height, kOutputUsage);
    if (!hit) return unexpected(std::move(hit).error());
    auto composited =
        create_viewed_texture(device, "p5.ssr.composited", width, height, WGPUTextureFormat_RGBA8Unorm, kOutputUsage);
    if (!composited) return unexpected(std::move(composited).error());
    return SsrTargets{std::move(*spec),     std::move(*final_colour), std::move(*history),
                      std::move(*filtered), std::move(*hit),   std::move(*composited)};
}

// Every step returns its error at once, and the half-built renderer then frees what it holds. A
// renderer that is returned therefore has all its optionals set, which execute and the accessors
// rely on when they dereference them unchecked. The settings are taken as given: inv_resolution is
// not derived from width and height here, so the caller passes a matching one, such as
// default_ssr_settings makes.
Result<SsrRenderer> SsrRenderer::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                        const SsrSettings& settings) {
    SsrRenderer r;
    r.width_ = width;
    r.height_ = height;
    r.settings_ = settings;

    auto settings_buffer = create_uniform(device, "ssr_settings", gpu::bytes_of(r.settings_));
    if (!settings_buffer) return unexpected(std::move(settings_buffer).error());
    r.settings_buffer_.emplace(std::move(*settings_buffer));
    // Gives the uniform defined contents from the start; the real camera arrives with
    // write_camera, which has to come before a run whose picture matters.
    const CameraParams no_camera{};
    auto camera_buffer = create_uniform(device, "ssr_camera", gpu::bytes_of(no_camera));
    if (!camera_buffer) return unexpected(std::move(camera_buffer).error());
    r.camera_buffer_.emplace(std::move(*camera_buffer));
    auto counters = gpu::resources::tracked_create_buffer(
        device, gpu::storage_buffer("p5.ssr.counters", sizeof(SsrCounters), WGPUBufferUsage_CopySrc));
    if (!counters) return unexpected(std::move(counters).error());
    r.counters_.emplace(std::move(*counters));
    // The counters need two buffers: WebGPU lets a map-readable buffer be only a copy destination
    // besides, so the storage buffer the kernels add to cannot itself be mapped.
    auto readback =
        gpu::resources::tracked_create_buffer(device, gpu::readback_buffer("p5.ssr.counters.readback", sizeof(SsrCounters)));
    if (!readback) return unexpected(std::move(readback).error());
    r.counters_readback_.emplace(std::move(*readback));
    auto composite_buffer = create_uniform(device, "p5.ssr.composite.params", gpu::bytes_of(r.composite_params_));
    if (!composite_buffer) return unexpected(std::move(composite_buffer).error());
    r.composite_buffer_.emplace(std::move(*composite_buffer));

    // The fallback layout demands a cube and a sampler, so a black placeholder fills those
    // bindings until set_environment supplies a real cube. Misses then find a black environment
    // instead of failing the bind group.
    auto environment =
        create_black_environment(device, "p5.ssr.env.placeholder", "p5.ssr.env.view", "p5.ssr.env.sampler");
    if (!environment) return unexpected(std::move(environment).error());
    r.environment_ = std::move(*environment);
    auto linear = create_linear_sampler(device, "p5.ssr.linear");
    if (!linear) return unexpected(std::move(linear).error());
    r.linear_sampler_ = std::move(*linear);

    QV_TRY(make_library_module(device, "p5.ssr.trace",
                               {kScreenCameraShaderPath, kSsrCommonPath, "src/shaders/screen_space/ssr_trace.wgsl"},
                               r.trace_shader_));
    QV_TRY(make_library_module(device, "p5.ssr.shade",
                               {kScreenCameraShaderPath, kSsrCommonPath, "src/shaders/screen_space/ssr_shade.wgsl"},
                               r.shade_shader_));
    QV_TRY(make_library_module(device, "p5.ssr.fallback",
                               {kScreenCameraShaderPath, kSsrCommonPath, "src/shaders/screen_space/ssr_fallback.wgsl"},
                               r.fallback_shader_));
    QV_TRY(make_library_module(device, "p5.ssr.temporal", {"src/shaders/screen_space/ssr_temporal.wgsl"},
                               r.temporal_shader_));
    QV_TRY(make_library_module(device, "p5.ssr.composite", {"src/shaders/screen_space/ssr_composite.wgsl"},
                               r.composite_shader_));

    constexpr auto kRgba16 = WGPUTextureFormat_RGBA16Float;
    // The binding numbers in these layouts have to agree with both the WGSL kernels and the
    // entries execute lists. When a binding is added or moved, change all three together, or
    // pipeline or bind group creation fails validation. The sizes of the uniform and storage
    // blocks come from the host structs, so those must stay byte images of the WGSL ones.
    QV_TRY(make_layout(device, "p5.ssr.trace.bgl",
                       {loaded_texture(0), loaded_texture(1), storage_output(2, kRgba16),
                        uniform_block(3, sizeof(SsrSettings)), uniform_block(4, sizeof(CameraParams)),
                        storage_block(5, sizeof(SsrCounters))},
                       r.trace_layout_));
    QV_TRY(make_layout(device, "p5.ssr.shade.bgl",
                       {sampled_texture(0), filtering_sampler(1), loaded_texture(2), loaded_texture(3),
                        loaded_texture(4), loaded_texture(5), storage_output(6, kRgba16),
                        uniform_block(7, sizeof(SsrSettings)), uniform_block(8, sizeof(CameraParams))},
                       r.shade_layout_));
    QV_TRY(make_layout(device, "p5.ssr.fallback.bgl",
                       {loaded_texture(0), loaded_texture(1), loaded_texture(2), loaded_texture(3), sampled_cube(4),
                        filtering_sampler(5), storage_output(6, kRgba16), uniform_block(7, sizeof(SsrSettings)),
                        uniform_block(8, sizeof(CameraParams)), storage_block(9, sizeof(SsrCounters))},
                       r.fallback_layout_));
    QV_TRY(make_layout(device, "p5.ssr.temporal.bgl",
                       {loaded_texture(0), loaded_texture(1), storage_output(2, kRgba16)}, r.temporal_layout_));
    QV_TRY(make_layout(device, "p5.ssr.composite.bgl",
                       {loaded_texture(0), loaded_texture(1), uniform_block(2, sizeof(SsrCompositeParams)),
                        storage_output(3, WGPUTextureFormat_RGBA8Unorm)},
                       r.composite_layout_));

    QV_TRY(make_chain_pipeline(device, "p5.ssr.trace", r.trace_layout_, *r.trace_shader_, "cs_trace",
                               r.trace_pipeline_));
    QV_TRY(make_chain_pipeline(device, "p5.ssr.shade", r.shade_layout_, *r.shade_shader_, "cs_shade",
                               r.shade_pipeline_));
    QV_TRY(make_chain_pipeline(device, "p5.ssr.fallback", r.fallback_layout_, *r.fallback_shader_, "cs_fallback",
                               r.fallback_pipeline_));
    QV_TRY(make_chain_pipeline(device, "p5.ssr.temporal", r.temporal_layout_, *r.temporal_shader_, "cs_temporal",
                               r.temporal_pipeline_));
    QV_TRY(make_chain_pipeline(device, "p5.ssr.composite", r.composite_layout_, *r.composite_shader_,
                               "cs_ssr_composite", r.composite_pipeline_));

    // Created last, since nothing above depends on the targets; the pipelines know only formats
    // and binding kinds, which is why a resize need not rebuild them.
    auto targets = create_viewport_textures(device, width, height);
    if (!targets) return unexpected(std::move(targets).error());
    r.targets_.emplace(std::move(*targets));
    return r;
}

// Records only; nothing runs on the GPU until the caller submits the encoder. The passes must stay
// in this order, as each reads what an earlier one wrote. If a bind group fails, the function
// returns with the earlier passes already in the encoder, while the history flag and the scene
// colour keep their state from before the run.
Result<void> SsrRenderer::execute(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                  const GBuffer& gbuffer, SsrStats* stats) {
    const SsrTargets& t = *targets_;
    const gpu::Buffer& settings = settings_buffer_->buffer();
    const gpu::Buffer& camera = camera_buffer_->buffer();
    const gpu::Buffer& counters = counters_->buffer();
    // Has to be recorded ahead of the trace, the first pass that binds the counters; a clear
    // placed later would drop the trace's counts.
    if (stats) gpu::clear_buffer(encoder, counters);

    // The three timings cover bind group creation and command recording on the CPU, not GPU work.
    // They are taken in every run, counted or not, and the temporal and composite passes are not
    // timed.
    const auto trace_start = ChainClock::now();
    auto trace = gpu::create_bind_group(
        device, "p5.ssr.trace.bg", trace_layout_,
        {gpu::view_entry(0, gbuffer.depth_view()), gpu::view_entry(1, gbuffer.normal_view()),
         gpu::view_entry(2, t.hit.view), gpu::buffer_entry(3, settings), gpu::buffer_entry(4, camera),
         gpu::buffer_entry(5, counters)});
    if (!trace) return unexpected(std::move(trace).error());
    dispatch_over(encoder, "p5.ssr.trace", trace_pipeline_, *trace, width_, height_);
    trace_ms_ = elapsed_ms(trace_start);

    const auto shade_start = ChainClock::now();
    // Binding 0 is the colour that reflections sample. The material view stands in when no scene
    // colour was set, so the chain also works without a lit image; binding 4 stays the material in
    // both cases.
    auto shade = gpu::create_bind_group(
        device, "p5.ssr.shade.bg", shade_layout_,
        {gpu::view_entry(0, scene_colour_ ? scene_colour_ : gbuffer.material_view()),
         gpu::sampler_entry(1, linear_sampler_), gpu::view_entry(2, t.hit.view),
         gpu::view_entry(3, gbuffer.normal_view()), gpu::view_entry(4, gbuffer.material_view()),
         gpu::view_entry(5, gbuffer.depth_view()), gpu::view_entry(6, t.spec.view), gpu::buffer_entry(7, settings),
         gpu::buffer_entry(8, camera)});
    if (!shade) return unexpected(std::move(shade).error());
    dispatch_over(encoder, "p5.ssr.shade", shade_pipeline_, *shade, width_, height_);
    shade_ms_ = elapsed_ms(shade_start);

    const auto fallback_start = ChainClock::now();
    auto fallback = gpu::create_bind_group(
        device, "p5.ssr.fallback.bg", fallback_layout_,
        {gpu::view_entry(0, t.spec.view), gpu::view_entry(1, t.hit.view), gpu::view_entry(2, gbuffer.depth_view()),
         gpu::view_entry(3, gbuffer.normal_view()), gpu::view_entry(4, environment_.cube.view),
         gpu::sampler_entry(5, environment_.cube.sampler), gpu::view_entry(6, t.final_colour.view),
         gpu::buffer_entry(7, settings), gpu::buffer_entry(8, camera), gpu::buffer_entry(9, counters)});
    if (!fallback) return unexpected(std::move(fallback).error());
    dispatch_over(encoder, "p5.ssr.fallback", fallback_pipeline_, *fallback, width_, height_);
    fallback_ms_ = elapsed_ms(fallback_start);

    // Without a valid history the current result is bound to both inputs, so old or undefined
    // texels never enter the blend. Binding one texture twice is allowed here because both uses
    // are reads; the output goes to a third texture.
    auto temporal = gpu::create_bind_group(
        device, "p5.ssr.temporal.bg", temporal_layout_,
        {gpu::view_entry(0, t.final_colour.view),
         gpu::view_entry(1, history_valid_ ? t.history.view : t.final_colour.view),
         gpu::view_entry(2, t.filtered.view)});
    if (!temporal) return unexpected(std::move(temporal).error());
    dispatch_over(encoder, "p5.ssr.temporal", temporal_pipeline_, *temporal, width_, height_);

    auto composite = gpu::create_bind_group(
        device, "p5.ssr.composite.bg", composite_layout_,
        {gpu::view_entry(0, gbuffer.material_view()), gpu::view_entry(1, t.filtered.view),
         gpu::buffer_entry(2, composite_buffer_->buffer()), gpu::view_entry(3, t.composited.view)});
    if (!composite) return unexpected(std::move(composite).error());
    dispatch_over(encoder, "p5.ssr.composite", composite_pipeline_, *composite, gbuffer.width(), gbuffer.height());

    // Recorded after the temporal pass, which still needs the previous frame in history. Copying
    // earlier would make that pass blend with the wrong frame. Both textures have the size width_
    // x height_, so the copy covers them whole.
    copy_whole(encoder, t.filtered.texture.texture(), t.history.texture.texture(), width_, height_);
    history_valid_ = true;
    // The scene colour serves one run, so a caller with a lit image sets it again before each
    // execute. Dropping it here also releases the renderer's hold on a view whose texture may be
    // replaced between frames.
    scene_colour_.reset();

    if (stats) {
        stats->trace_ms = trace_ms_;
        stats->shade_ms = shade_ms_;
        stats->fallback_ms = fallback_ms_;
        gpu::copy_buffer_to_buffer(encoder, counters, 0, counters_readback_->buffer(), 0, sizeof(SsrCounters));
        // Set when the copy is recorded, not when it is done. The owner must submit the encoder
        // and wait for the mapping of the read-back buffer before the numbers can be read, then
        // call clear_counters_pending.
        counters_pending_ = true;
    }
    return {};
}

// The size must be the one the targets were made with, since the dispatches and the history copy
// use width_ and height_ without asking the textures.
void SsrRenderer::install_targets(const gpu::Queue& queue, SsrTargets targets, std::uint32_t width,
                                  std::uint32_t height) {
    targets_.reset();
    targets_.emplace(std::move(targets));
    width_ = width;
    height_ = height;
    // The kernels take the texel size from the uniform, so it has to change together with the
    // targets. The upload sends the whole block, including edits made through settings() that were
    // not yet written.
    settings_.inv_resolution = inverse_resolution(width, height);
    write_settings(queue);
    scene_colour_.reset();
    // The new history texture holds no earlier frame, so the next run must not read it; that run
    // fills it and sets the flag again.
    history_valid_ = false;
}

// The old cube stays in use if the new view or sampler cannot be made, as the member is assigned
// only after success. The history is not invalidated, so reflections of the former environment can
// still blend in for some frames; call invalidate_history for a clean cut.
Result<void> SsrRenderer::set_environment(const gpu::Device& device, const gpu::Texture& cube) {
    auto environment = environment_cube_of(device, cube, "p5.ssr.env.view", "gi.env.cube.sampler");
    if (!environment) return unexpected(std::move(environment).error());
    environment_.cube = std::move(*environment);
    return {};
}

// Changes made through the settings() reference stay on the host until this is called.
void SsrRenderer::write_settings(const gpu::Queue& queue) const {
    gpu::write_value(queue, settings_buffer_->buffer(), settings_);
}

void SsrRenderer::write_camera(const gpu::Queue& queue, const CameraParams& camera) const {
    gpu::write_value(queue, camera_buffer_->buffer(), camera);
}

// Unlike the settings, these parameters are stored and uploaded in one step, so composite_params()
// matches what was last written.
void SsrRenderer::set_composite_params(const gpu::Queue& queue, const SsrCompositeParams& params) {
    composite_params_ = params;
    gpu::write_value(queue, composite_buffer_->buffer(), composite_params_);
}

}  // namespace qv::render::screen_space
