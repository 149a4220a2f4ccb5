#include "terrain/renderer/offline_session.hpp"
#include "terrain/renderer/scene/material_vt_frame.hpp"

#include <chrono>
#include <cstring>
#include <utility>

#include "repro/certificate/capture.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/offline/hdr_upload.hpp"
#include "terrain/offline/tonemap_choice.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/inputs/geometry.hpp"
#include "terrain/renderer/offline/offline_state.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr const char* kNoOfflineSession = "No offline accumulation session is active";
constexpr WGPUTextureUsage kOfflineInternalUsage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                                   WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding;

// One call's hold on the session: the slot is marked busy from take() until
// the lease ends, on every path, and the session stays in the slot
// meanwhile, so nothing can replace, end or lose it while the lock is free.
class OfflineSessionLease {
public:
    static Result<OfflineSessionLease> take(TerrainScene& scene) {
        std::lock_guard lock(scene.offline_session.mutex);
        if (!scene.offline_session.state) return unexpected(Error::render(kNoOfflineSession));
        if (scene.offline_session.busy) return unexpected(Error::render(kOfflineSessionBusyMessage));
        scene.offline_session.busy = true;
        return OfflineSessionLease(scene, scene.offline_session.state);
    }
    OfflineSessionLease(OfflineSessionLease&& other) noexcept
        : scene_(std::exchange(other.scene_, nullptr)), state_(std::move(other.state_)) {}
    OfflineSessionLease& operator=(OfflineSessionLease&&) = delete;
    ~OfflineSessionLease() {
        if (scene_ == nullptr) return;
        std::lock_guard lock(scene_->offline_session.mutex);
        scene_->offline_session.busy = false;
    }

    OfflineAccumulationState& state() const noexcept { return *state_; }

private:
    OfflineSessionLease(TerrainScene& scene, std::shared_ptr<OfflineAccumulationState> state)
        : scene_(&scene), state_(std::move(state)) {}
    TerrainScene* scene_;
    std::shared_ptr<OfflineAccumulationState> state_;
};

// What no sample of the session could render, refused before the session
// builds anything on the GPU: the frame would refuse it on every batch.
Result<void> check_offline_inputs(const TerrainScene& scene, const OfflineBeginRequest& request) {
    const terrain::params::TerrainParams& params = *request.params;
    QV_TRY(terrain::params::check_render_size(params.size_px));
    QV_TRY(check_height_inputs(request.heightmap, request.water_mask, params));
    QV_TRY(check_heightmap_fits_device(scene.device(), request.heightmap.rows, request.heightmap.columns));
    return {};
}

Result<void> submit_offline_encoder(const TerrainScene& scene, const gpu::CommandEncoder& encoder) {
    QV_TRY_ASSIGN(commands, gpu::finish_commands(scene.device(), encoder));
    gpu::submit(scene.queue(), {&commands});
    return {};
}

Result<std::shared_ptr<OfflineAccumulationState>> build_offline_state(TerrainScene& scene,
                                                                     const OfflineBeginRequest& request,
                                                                     std::uint32_t samples) {
    const terrain::params::TerrainParams& params = *request.params;
    QV_TRY_ASSIGN(ibl, prepare_ibl_bind_group(scene, *request.environment));

    const OfflineSessionSizes sizes = offline_session_sizes(params);
    const std::array<std::uint32_t, 2> internal = sizes.internal;
    const std::array<std::uint32_t, 2> luminance = sizes.luminance;
    QV_TRY_ASSIGN(beauty, AccumulationBuffer::create(scene.device(), internal[0], internal[1]));
    QV_TRY_ASSIGN(luminance_texture,
                  create_offline_output_texture(scene.device(), "terrain.offline.luminance", luminance[0], luminance[1],
                                                WGPUTextureFormat_R32Float,
                                                WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding));

    auto state = std::make_shared<OfflineAccumulationState>(OfflineAccumulationState{
        .params = params,
        .materials = *request.material_set,
        .ibl = std::move(ibl),
        .heights = OwnedFloatGrid::copy_of(request.heightmap),
        .water = std::nullopt,
        .beauty_accumulation = std::move(beauty),
        .luminance = std::move(luminance_texture),
        .luminance_width = luminance[0],
        .luminance_height = luminance[1],
        .jitter = terrain::offline::JitterSequence::create(samples, params.aa_seed.value_or(0)),
        .total_samples = 0,
        .width = internal[0],
        .height = internal[1],
        .output_width = params.size_px[0],
        .output_height = params.size_px[1],
        .resample_to_output = sizes.resample_to_output,
        .tile_history = {},
    });
    // A mask of another shape is left out once, here, as a one-shot frame
    // leaves it out; a kept mask keeps its own shape.
    if (request.water_mask && water_mask_fits_heightmap(request.heightmap, *request.water_mask))
        state->water = OwnedFloatGrid::copy_of(*request.water_mask);
    return state;
}

// One jittered frame of the session's view, added to the beauty sum.
Result<void> accumulate_offline_sample(TerrainScene& scene, OfflineAccumulationState& state,
                                       const TerrainFrameResult& frame) {
    if (!frame.beauty) return unexpected(Error::render("the terrain frame kept no beauty target"));
    const gpu::Extent3D& size = frame.beauty->size();
    if (size.width != state.width || size.height != state.height)
        return unexpected(Error::render("the terrain frame's beauty target is " + std::to_string(size.width) + "x" +
                                        std::to_string(size.height) + ", the session sums " +
                                        std::to_string(state.width) + "x" + std::to_string(state.height)));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "terrain.offline.encoder");
    const gpu::TextureView sample_view = frame.beauty->create_view();
    QV_TRY(dispatch_offline_accumulation_pass(scene, encoder, sample_view, state.beauty_accumulation,
                                              state.total_samples));
    QV_TRY(submit_offline_encoder(scene, encoder));
    ++state.total_samples;
    return {};
}

// The batch's samples: frames of the session's view, each at the next
// jitter of the sequence, the view's inputs prepared once for all of them.
Result<void> render_offline_samples(TerrainScene& scene, OfflineAccumulationState& state, std::uint32_t count,
                                    const std::optional<HeightPagingBinding>& streamed) {
    TerrainFrameInputs inputs;
    inputs.material_set = &state.materials;
    inputs.ibl = &state.ibl.bind_group;
    inputs.params = &state.params;
    inputs.heightmap = state.heights.view();
    inputs.height_pages = frame_height_pages(state.params, streamed);
    if (state.water) inputs.water_mask = state.water->view();
    inputs.linear_radiance = true;
    inputs.contract_label = "terrain.accumulate_batch";
    return render_view_frames(
        scene, inputs, count,
        [&] {
            const terrain::offline::Offset offset = state.jitter.next();
            return std::array<float, 2>{offset[0], offset[1]};
        },
        [&](const TerrainFrameResult& frame) { return accumulate_offline_sample(scene, state, frame); });
}

// The internal image at the output size through the half-float blit.
Result<gpu::resources::TrackedTexture> resample_offline_image(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                         const gpu::TextureView& source, const std::string& label,
                                                         std::uint32_t width, std::uint32_t height) {
    QV_TRY_ASSIGN(target, create_offline_output_texture(scene.device(), label, width, height,
                                                        WGPUTextureFormat_RGBA16Float,
                                                        WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                                            WGPUTextureUsage_RenderAttachment));
    const WGPUFilterMode filter = gpu::context::deterministic_mode() ? WGPUFilterMode_Nearest : WGPUFilterMode_Linear;
    QV_TRY_ASSIGN(sampler, gpu::create_sampler(scene.device(), gpu::clamped_sampler("terrain.offline.resample.sampler", filter)));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), label + ".bind_group", scene.blit_layout,
                                                {gpu::view_entry(0, source), gpu::sampler_entry(1, sampler)}));
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = label + ".blit_pass", .colors = {{.view = target.view, .clear = gpu::Color{0.0, 0.0, 0.0, 1.0}}}});
    gpu::resources::shader_registry::record_shader_use("terrain.blit.shader");
    pass.set_pipeline(scene.blit_pipeline_rgba16f);
    pass.set_bind_group(0, group);
    pass.draw(3, 1);
    return std::move(target.texture);
}

}  // namespace

OfflineSessionSizes offline_session_sizes(const terrain::params::CoreSettings& settings) noexcept {
    OfflineSessionSizes sizes;
    sizes.output = settings.size_px;
    sizes.internal = internal_size(settings.size_px, settings.render_scale);
    sizes.luminance = terrain::offline::luminance_size(sizes.internal);
    sizes.resample_to_output = sizes.internal != sizes.output;
    return sizes;
}

bool offline_session_active(TerrainScene& scene) {
    std::lock_guard lock(scene.offline_session.mutex);
    return scene.offline_session.state != nullptr;
}

Result<void> refuse_while_offline_session_active(TerrainScene& scene) {
    if (offline_session_active(scene)) return unexpected(Error::render(kOfflineSessionActiveMessage));
    return {};
}

Result<void> begin_offline_accumulation(TerrainScene& scene, const OfflineBeginRequest& request) {
    const Error already_active = Error::render("An offline accumulation session is already active.");
    if (offline_session_active(scene)) return unexpected(already_active);
    if (request.material_set == nullptr || request.environment == nullptr || request.params == nullptr)
        return unexpected(Error::invalid_argument("an offline session needs a material set, lighting and settings"));
    const std::uint32_t samples = request.jitter_sequence_samples.value_or(request.params->aa_samples);
    if (samples == 0) return unexpected(Error::invalid_argument("jitter_sequence_samples must be >= 1"));
    QV_TRY(validate_material_vt_request(scene, *request.params,
                                        static_cast<std::uint32_t>(request.material_set->material_count())));
    const auto failed = [](const Error& error) {
        return unexpected(Error::render("Failed to begin offline accumulation: " + error.full_text()));
    };
    if (auto checked = check_offline_inputs(scene, request); !checked) return failed(checked.error());
    if (auto kernels = ensure_offline_compute_resources(scene); !kernels) return failed(kernels.error());
    auto state = build_offline_state(scene, request, samples);
    if (!state) return failed(state.error());
    std::lock_guard lock(scene.offline_session.mutex);
    // A session another call opened meanwhile is never replaced unseen.
    if (scene.offline_session.state) return unexpected(already_active);
    scene.offline_session.state = std::move(*state);
    return {};
}

Result<void> end_offline_accumulation(TerrainScene& scene) {
    std::shared_ptr<OfflineAccumulationState> ended;  // released after the lock
    std::lock_guard lock(scene.offline_session.mutex);
    if (scene.offline_session.busy) return unexpected(Error::render(kOfflineSessionBusyMessage));
    ended = std::exchange(scene.offline_session.state, nullptr);
    return {};
}

Result<OfflineBatchOutcome> accumulate_batch(TerrainScene& scene, std::uint32_t sample_count,
                                             const std::optional<HeightPagingBinding>& streamed) {
    if (sample_count == 0) return unexpected(Error::invalid_argument("sample_count must be >= 1"));
    // The batch's own capture: every sample's frame joins it, so the
    // certificate after a batch is the whole batch's. A refused or failed
    // batch abandons it.
    repro::certificate::RenderCaptureGuard capture = repro::certificate::begin_render_capture_with_resources(
        "terrain.accumulate_batch", {scene.allocation_owner_id()});
    const auto started = std::chrono::steady_clock::now();
    std::uint32_t total = 0;
    Result<void> rendered;
    {
        QV_TRY_ASSIGN(lease, OfflineSessionLease::take(scene));
        rendered = render_offline_samples(scene, lease.state(), sample_count, streamed);
        total = lease.state().total_samples;
    }
    if (!rendered) return unexpected(Error::render("Offline sample render failed: " + rendered.error().full_text()));
    repro::certificate::record_pass("terrain.offline.accumulate_batch", 0.0, sample_count);
    (void)std::move(capture).finish();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    return OfflineBatchOutcome{total, elapsed.count()};
}

Result<OfflineResolved> resolve_offline_hdr(TerrainScene& scene) {
    foundation::util::EngineLock lock(scene.offline_session.mutex);
    if (!scene.offline_session.state) return unexpected(Error::render(kNoOfflineSession));
    if (scene.offline_session.busy) return unexpected(Error::render(kOfflineSessionBusyMessage));
    OfflineAccumulationState& state = *scene.offline_session.state;
    if (state.total_samples == 0)
        return unexpected(Error::render("Cannot resolve offline HDR before rendering any samples"));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "terrain.offline.resolve.encoder");
    auto internal = create_offline_output_texture(scene.device(), "terrain.offline.beauty.internal", state.width,
                                                  state.height, WGPUTextureFormat_RGBA16Float, kOfflineInternalUsage);
    if (!internal) return unexpected(Error::render("Beauty target alloc failed: " + internal.error().full_text()));
    if (auto pass = dispatch_offline_resolve_pass(scene, encoder, state.beauty_accumulation, internal->view,
                                                  state.total_samples, false);
        !pass)
        return unexpected(Error::render("Beauty resolve pass failed: " + pass.error().full_text()));
    gpu::resources::TrackedTexture beauty = std::move(internal->texture);
    if (state.resample_to_output) {
        auto resampled = resample_offline_image(scene, encoder, internal->view, "terrain.offline.beauty.resolved",
                                                state.output_width, state.output_height);
        if (!resampled) return unexpected(Error::render("Beauty resolve failed: " + resampled.error().full_text()));
        beauty = std::move(*resampled);
    }
    QV_TRY(submit_offline_encoder(scene, encoder));
    return OfflineResolved{
        render::frames::HdrFrame(scene.device(), scene.queue(), std::move(beauty), state.output_width, state.output_height),
        render::frames::AovFrame(scene.device(), scene.queue(), render::frames::AovTextures{}, state.output_width, state.output_height)};
}

Result<render::frames::HdrFrame> upload_hdr_frame(TerrainScene& scene, std::span<const std::int64_t> shape,
                                          std::span<const float> row_major, std::uint32_t width, std::uint32_t height) {
    QV_TRY(terrain::offline::check_hdr_upload_shape(shape, width, height));
    const std::vector<float> texels = terrain::offline::hdr_rgba_texels(
        row_major, height, width, static_cast<std::uint32_t>(shape[2]));
    const std::vector<std::uint8_t> bytes = terrain::offline::half_float_bytes(texels);
    auto texture = gpu::resources::tracked_create_texture(
        scene.device(), gpu::texture_2d("terrain.offline.hdr_upload", width, height, WGPUTextureFormat_RGBA16Float,
                                        WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment));
    if (!texture) return unexpected(Error::render("HDR upload failed: " + texture.error().full_text()));
    gpu::write_texture(scene.queue(), {.texture = texture->texture()}, bytes,
                       {.offset = 0, .bytes_per_row = width * 8, .rows_per_image = height}, {width, height, 1});
    return render::frames::HdrFrame(scene.device(), scene.queue(), std::move(*texture), width, height);
}

Result<render::frames::Frame> tonemap_offline_hdr(TerrainScene& scene, const render::frames::HdrFrame& hdr) {
    const std::uint32_t width = hdr.width();
    const std::uint32_t height = hdr.height();
    terrain::offline::TonemapChoice choice;
    {
        std::lock_guard lock(scene.offline_session.mutex);
        // Tone mapping ends the session, which a busy call still works on.
        if (scene.offline_session.busy) return unexpected(Error::render(kOfflineSessionBusyMessage));
        if (scene.offline_session.state)
            choice = terrain::offline::tonemap_choice(&scene.offline_session.state->params.decoded.tonemap,
                                                     scene.offline_session.state->params.gamma);
        else
            choice = terrain::offline::tonemap_choice(nullptr, 0.0f);
    }
    // Tone mapping needs no session, so it may be the kernels' first use.
    if (auto kernels = ensure_offline_compute_resources(scene); !kernels)
        return unexpected(Error::render("Tonemap pass failed: " + kernels.error().full_text()));
    auto output = create_offline_output_texture(scene.device(), "terrain.offline.tonemapped", width, height,
                                                WGPUTextureFormat_RGBA8Unorm,
                                                WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding);
    if (!output) return unexpected(Error::render("Tonemap target alloc failed: " + output.error().full_text()));
    const gpu::TextureView input_view = hdr.texture().create_view();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "terrain.offline.tonemap.encoder");
    const auto block = terrain::offline::tonemap_uniform_bytes(width, height, choice);
    auto uniforms = offline_uniform_buffer(scene.device(), "terrain.offline.tonemap.uniforms", block);
    if (!uniforms) return unexpected(Error::render("Tonemap pass failed: " + uniforms.error().full_text()));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), "terrain.offline.tonemap.bind_group",
                                                scene.offline.tonemap_layout,
                                                {gpu::view_entry(0, input_view), gpu::view_entry(1, output->view),
                                                 gpu::buffer_entry(2, uniforms->buffer())}));
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.offline.tonemap.pass");
        gpu::resources::shader_registry::record_shader_use("terrain.offline.tonemap.pipeline");
        pass.set_pipeline(scene.offline.tonemap);
        pass.set_bind_group(0, group);
        pass.dispatch(gpu::workgroups_for(width, 8), gpu::workgroups_for(height, 8), 1);
    }
    QV_TRY(submit_offline_encoder(scene, encoder));
    render::frames::Frame frame(scene.device(), scene.queue(), std::move(output->texture), width, height,
                        WGPUTextureFormat_RGBA8Unorm);
    QV_TRY(end_offline_accumulation(scene));
    return frame;
}

Result<OfflineMetricsOutcome> read_accumulation_metrics(TerrainScene& scene, float target_variance,
                                                        std::uint32_t tile_size, const OfflineWaitRunner& run_wait) {
    // Busy until the call returns: `run_wait` may let other threads call in.
    QV_TRY_ASSIGN(lease, OfflineSessionLease::take(scene));
    OfflineAccumulationState* state = &lease.state();
    if (state->total_samples == 0)
        return unexpected(Error::render("Cannot read accumulation metrics before rendering any samples"));

    const AccumulationBuffer& sums = state->beauty_accumulation;
    {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "terrain.offline.metrics.encoder");
        std::array<std::uint8_t, 16> block{};
        const std::uint32_t words[4] = {sums.width, sums.height, std::max(state->total_samples, 1u), 0};
        std::memcpy(block.data(), words, sizeof(words));
        auto uniforms = offline_uniform_buffer(scene.device(), "terrain.offline.luminance.uniforms", block);
        if (!uniforms) return unexpected(Error::render("Luminance pass failed: " + uniforms.error().full_text()));
        auto group = gpu::create_bind_group(scene.device(), "terrain.offline.luminance.bind_group",
                                            scene.offline.luminance_layout,
                                            {gpu::view_entry(0, sums.sum_view()),
                                             gpu::view_entry(1, state->luminance.view),
                                             gpu::buffer_entry(2, uniforms->buffer())});
        if (!group) return unexpected(Error::render("Luminance pass failed: " + group.error().full_text()));
        {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.offline.luminance.pass");
            gpu::resources::shader_registry::record_shader_use("terrain.offline.luminance.pipeline");
            pass.set_pipeline(scene.offline.luminance);
            pass.set_bind_group(0, *group);
            pass.dispatch(gpu::workgroups_for(state->luminance_width, 8),
                          gpu::workgroups_for(state->luminance_height, 8), 1);
        }
        if (auto submitted = submit_offline_encoder(scene, encoder); !submitted)
            return unexpected(Error::render("Luminance pass failed: " + submitted.error().full_text()));
    }

    Result<std::vector<std::uint8_t>> bytes = unexpected(Error::readback("the luminance readback did not run"));
    run_wait([&] {
        bytes = gpu::readback::read_texture_sync(scene.device(), scene.queue(), state->luminance.texture,
                                            state->luminance_width, state->luminance_height,
                                            WGPUTextureFormat_R32Float, "hdr_readback.r32_staging");
    });
    if (!bytes) return unexpected(Error::render("Luminance readback failed: " + bytes.error().full_text()));
    std::vector<float> luminance(bytes->size() / 4);
    std::memcpy(luminance.data(), bytes->data(), luminance.size() * 4);
    const terrain::offline::MetricsSummary summary =
        terrain::offline::measure_convergence(state->tile_history, luminance, state->luminance_width,
                                             state->luminance_height, tile_size, target_variance);
    return OfflineMetricsOutcome{state->total_samples, summary};
}

}  // namespace qv::terrain::renderer
