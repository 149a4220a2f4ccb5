#include "terrain/frame_counters/visibility_stats.hpp"
#include "terrain/renderer/ridev_capture/capture_finish.hpp"
#include "terrain/renderer/frame/frame.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "repro/certificate/capture.hpp"
#include "terrain/frame_compiler/camera_mode.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "repro/render_cache/fingerprint.hpp"
#include "repro/render_cache/key.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "terrain/renderer/passes/frame_context.hpp"
#include "terrain/renderer/frame/foreseen_programs.hpp"
#include "terrain/renderer/frame/frame_lighting.hpp"
#include "terrain/renderer/frame/frame_passes.hpp"
#include "terrain/renderer/passes/frame_run.hpp"
#include "terrain/renderer/frame/terrain_graph.hpp"
#include "terrain/renderer/passes/forward/aov_pipeline.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_refresh.hpp"
#include "terrain/renderer/scene/aov_targets.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/passes/prepare/frame_prepare.hpp"
#include "terrain/renderer/passes/shadow/shadow_setup.hpp"
#include "terrain/renderer/passes/visibility/visibility_buffer.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/half_float.hpp"
#include "foundation/util/progress_log.hpp"
#include "foundation/core/interruption.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr const char* kDrawLogTarget = "quarvex::terrain::renderer::draw";

void frame_append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void frame_append_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void frame_append_f32(std::vector<std::uint8_t>& out, float v) { frame_append_u32(out, std::bit_cast<std::uint32_t>(v)); }

template <class T>
std::shared_ptr<T> shared_for_graph(const std::shared_ptr<const T>& shared) {
    return std::const_pointer_cast<T>(shared);
}

// What a frame's graph is declared from: sizes, formats and the parameter
// bytes of its passes. A plain frame's identities come from its inputs
// (or the cache's options) and its own uniform block; an AOV frame, which
// is never cached, declares its input record for every pass.
TerrainGraphInputs frame_graph_inputs(const TerrainScene& scene, const TerrainFrameInputs& in,
                                      const PreparedFrame& prepared, const RenderTargets& targets) {
    const terrain::params::TerrainParams& params = *in.params;
    const UploadedHeightInputs& heights = prepared.heights;
    const std::vector<std::uint8_t>& uniform_bytes = prepared.uniform_bytes;
    const std::uint32_t shadow_map_size = scene.shadow.csm ? scene.shadow.csm->shadow_map_size() : 1;
    const std::uint32_t max_cascades = scene.shadow.csm ? scene.shadow.csm->cascade_count() : 1;
    TerrainGraphInputs graph_in;
    graph_in.output_width = params.size_px[0];
    graph_in.output_height = params.size_px[1];
    graph_in.render_width = targets.internal_width;
    graph_in.render_height = targets.internal_height;
    graph_in.heights_width = heights.width;
    graph_in.heights_height = heights.height;
    graph_in.shadow_map_size = shadow_map_size;
    graph_in.cascade_count = std::min(max_cascades, std::max(params.decoded.shadows.cascades, 1u));
    graph_in.color_format = scene.color_format();
    graph_in.uniform_bytes = uniform_bytes.size();
    graph_in.cache_declared = in.cache != nullptr;
    if (in.aov) {
        graph_in.aov = true;
        graph_in.heights_width = in.heightmap.columns;
        graph_in.heights_height = in.heightmap.rows;
        const std::vector<std::uint8_t> record =
            aov_frame_input_record(params.size_px[0], params.size_px[1], in.heightmap.columns, in.heightmap.rows,
                                   in.time_seconds, params.terrain_data_revision);
        graph_in.prepare_identity = graph_in.shadow_identity = graph_in.forward_identity =
            graph_in.resolve_identity = record;
        return graph_in;
    }
    graph_in.forward_identity =
        in.cache ? in.cache->input_identity
                 : forward_identity(params.size_px[0], params.size_px[1], heights.width, heights.height, in.time_seconds);
    graph_in.prepare_identity = graph_in.forward_identity;
    frame_append_u64(graph_in.prepare_identity, uniform_bytes.size());
    graph_in.prepare_identity.insert(graph_in.prepare_identity.end(), uniform_bytes.begin(), uniform_bytes.end());
    graph_in.shadow_identity = in.cache ? in.cache->shadow_identity : graph_in.forward_identity;
    frame_append_u32(graph_in.shadow_identity, shadow_map_size);
    frame_append_u32(graph_in.shadow_identity, graph_in.cascade_count);
    graph_in.shadow_identity.push_back(params.decoded.shadows.enabled ? 1 : 0);
    const std::string& technique = params.decoded.shadows.technique;
    frame_append_u32(graph_in.shadow_identity, static_cast<std::uint32_t>(technique.size()));
    graph_in.shadow_identity.insert(graph_in.shadow_identity.end(), technique.begin(), technique.end());
    append_shadow_caster_identity(graph_in.shadow_identity, scene);
    frame_append_u32(graph_in.resolve_identity, params.size_px[0]);
    frame_append_u32(graph_in.resolve_identity, params.size_px[1]);
    frame_append_u32(graph_in.resolve_identity, targets.internal_width);
    frame_append_u32(graph_in.resolve_identity, targets.internal_height);
    frame_append_f32(graph_in.resolve_identity, params.render_scale);
    return graph_in;
}

Result<void> enter_pass(FrameRun& frame, const std::string& pass) {
    QV_TRY(frame.execution.validate_pass_resources(pass));
    QV_TRY(frame.execution.plan().advance(pass));
    (void)frame.execution.plan().barriers_before(pass);
    return {};
}

using FramePassOutcome = Result<std::optional<repro::render_cache::Bytes>>;

// One pass as the scheduler asks for it: run (its blob answered when the
// scheduler keeps it, else empty bytes), or restored from its stored blob.
FramePassOutcome execute_frame_pass(FrameRun& frame, std::span<const FramePass* const> passes,
                                    const std::string& name, const repro::render_cache::PassAction& action) {
    QV_TRY_ASSIGN(pass, find_frame_pass(passes, name));
    const auto* run = std::get_if<repro::render_cache::ExecutePass>(&action);
    const auto* restore = std::get_if<repro::render_cache::RestorePass>(&action);
    const auto& barriers = run ? run->barriers : restore->barriers;
    if (std::optional<std::string> lost = pass->lost_transition(restore != nullptr); lost && barriers.empty())
        return unexpected(Error::render(*lost));
    TerrainFramePassCache* cache = frame.inputs.cache;
    if (restore) {
        if (!cache || !cache->restore || restore->blob == nullptr)
            return unexpected(Error::render("graph pass " + foundation::util::debug_quote(name) +
                                            " has no way to restore its output"));
        const std::uint64_t entered_at = frame.execution.plan().cursor;
        QV_TRY(enter_pass(frame, name));
        auto restored = [&]() -> Result<void> {
            QV_TRY(pass->prepare_restore(frame));
            return cache->restore(frame.execution, frame.graph, name, frame.shapes, *restore->blob);
        }();
        if (!restored) {
            // The scheduler runs a pass whose stored output this frame
            // cannot take: it enters the pass again.
            frame.execution.plan().cursor = entered_at;
            return unexpected(std::move(restored).error());
        }
        frame.result.passes_restored.push_back(name);
        return std::optional<repro::render_cache::Bytes>();
    }
    QV_TRY(enter_pass(frame, name));
    QV_TRY(pass->run(frame));
    frame.result.passes_run.push_back(name);
    if (!run->keep_output) return std::optional<repro::render_cache::Bytes>(repro::render_cache::Bytes{});
    if (!cache || !cache->capture)
        return unexpected(Error::render("graph pass " + foundation::util::debug_quote(name) + " has no way to store its output"));
    QV_TRY_ASSIGN(blob, cache->capture(frame.execution, frame.graph, name, frame.shapes,
                                       frame.prepared.uniform_bytes));
    return std::optional<repro::render_cache::Bytes>(std::move(blob));
}

// What an AOV frame refuses before it prepares anything.
Result<void> check_aov_frame(const TerrainFrameInputs& in) {
    if (in.cache != nullptr)
        return unexpected(Error::unsupported(
            "native terrain DIZUVIZUZ does not yet serialize the multi-attachment AOV graph; use cache=None"));
    return check_aov_shading(*in.params);
}

// The pipelines for the frame's sample count and geometry, and the AOV
// variant when the frame asks for layers. The AOV variant follows the
// geometry actually drawn: a clipmap camera whose frame draws the
// vertex-index geometry takes the plain variant.
Result<void> ensure_frame_pipelines(TerrainScene& scene, const TerrainFrameInputs& in, std::uint32_t samples) {
    const bool clipmap = terrain::frame_compiler::is_clipmap_camera_mode(in.params->camera_mode);
    QV_TRY(scene.ensure_pipeline_sample_count(samples));
    if (!in.aov) return {};
    if (in.aov->source_id && samples >= 2)
        return unexpected(Error::unsupported(
            "AOV source_id capture requires msaa_samples=1 (R32Uint targets cannot be multisample-resolved); got " +
            std::to_string(samples)));
    return ensure_aov_pipeline_sample_count(scene, {.sample_count = samples,
                                                    .mask = in.aov->mask,
                                                    .source_id = in.aov->source_id,
                                                    .clipmap = clipmap && terrain_geometry_has_vertex_buffers(scene)});
}

// The frame's scheduler: the cache's, or one without a store (every pass
// runs) that knows this engine build.
repro::render_cache::GraphScheduler frame_scheduler(const TerrainFrameInputs& in) {
    repro::render_cache::GraphScheduler scheduler;
    if (in.cache) return std::move(in.cache->scheduler);
    const std::string engine = repro::render_cache::EngineFingerprint::current().canonical_bytes();
    scheduler.engine_fingerprint_bytes.assign(engine.begin(), engine.end());
    return scheduler;
}

// The graph's execution with every declared resource bound. The AOV
// resource stands for the layers, which the frame keeps itself; the beauty
// they are drawn beside is bound in its place.
Result<gpu::render_graph::RendererGraphExecution> bind_frame_graph(const TerrainScene& scene, const TerrainGraph& graph,
                                                               const PreparedFrame& prepared,
                                                               const RenderTargets& targets) {
    gpu::render_graph::RendererGraphExecution execution(graph.plan.clone(), scene.device(), scene.queue());
    QV_TRY(execution.bind_texture(graph.height_input, shared_for_graph(prepared.heights.heightmap)));
    QV_TRY(execution.bind_buffer(graph.prepared_uniforms, prepared.uniform_buffer));
    if (!scene.shadow.csm) return unexpected(Error::render("terrain scene has no shadow depth texture"));
    QV_TRY(execution.bind_texture(graph.shadow_depth, shared_for_graph(scene.shadow.csm->shadow_maps())));
    QV_TRY(execution.bind_texture(graph.forward_beauty, shared_for_graph(targets.internal_color.texture)));
    if (graph.forward_aov)
        QV_TRY(execution.bind_texture(*graph.forward_aov, shared_for_graph(targets.internal_color.texture)));
    QV_TRY(execution.bind_texture(graph.resolve_output, shared_for_graph(targets.output.texture)));
    return execution;
}

repro::render_cache::ResourceKeys frame_initial_keys(const TerrainFrameInputs& in, const TerrainGraph& graph,
                                              const UploadedHeightInputs& heights) {
    repro::render_cache::ResourceKeys keys;
    if (in.cache && in.cache->height_leaf_key.valid()) {
        keys.emplace(graph.height_input, in.cache->height_leaf_key.get());
        return keys;
    }
    const std::span<const std::uint8_t> leaf =
        in.cache ? std::span<const std::uint8_t>(in.cache->height_key)
                 : std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(heights.heights.data()),
                                                 heights.heights.size() * sizeof(float));
    keys.emplace(graph.height_input, repro::render_cache::leaf_key(leaf));
    return keys;
}

}  // namespace

std::vector<std::uint8_t> forward_identity(std::uint32_t width, std::uint32_t height, std::uint32_t heights_width,
                                           std::uint32_t heights_height, float time_seconds) {
    std::vector<std::uint8_t> out;
    frame_append_u32(out, width);
    frame_append_u32(out, height);
    frame_append_u32(out, heights_width);
    frame_append_u32(out, heights_height);
    frame_append_f32(out, time_seconds);
    return out;
}

namespace {

// One frame of a view. The view-independent inputs are made by the view's
// first frame into `inputs` and kept for the frames after it.
Result<TerrainFrameResult> render_view_frame(TerrainScene& scene, const TerrainFrameInputs& in,
                                             std::optional<PreparedFrame>& inputs) {
    if (in.material_set == nullptr || in.ibl == nullptr || in.params == nullptr)
        return unexpected(Error::invalid_argument("a terrain frame needs a material set, lighting and settings"));
    const terrain::params::TerrainParams& params = *in.params;
    if (in.aov) QV_TRY(check_aov_frame(in));
    QV_TRY(terrain::params::check_render_size(params.size_px));

    // The capture and the timing of the frame, and what every pass reads.
    repro::certificate::RenderCaptureGuard capture = repro::certificate::begin_render_capture_with_resources(
        in.aov ? "terrain.render_internal_with_aov" : "terrain.render_internal", {scene.allocation_owner_id()});
    std::optional<repro::timing::GpuTimingManager> timing = scene.take_render_timing();
    const FrameContext ctx = make_frame_context(params, in.jitter_px, in.time_seconds);
    // The shadow atlas for the frame's shadow settings, before anything
    // (the graph and the pass cache describe this texture).
    QV_TRY(ensure_terrain_shadow_atlas(scene, scene.shadow.state, params.decoded.shadows));
    // What the frame foresaw and did not take, once it is over (drawn or
    // failed), was foreseen wrongly: it holds off no later foresight.
    std::optional<FrameForesight> foresight;
    // Side work beside the inputs, joined when the frame is over.
    std::unique_ptr<SurfaceShadeWarmUp> shade_warm_up;
    std::optional<ForeseenKernels> kernels;
    std::function<Result<void>()> await_lighting;
    // Everything the passes read: lights, heights, geometry, probes,
    // materials, uniforms, height curve, sample count (frame_prepare.hpp).
    if (!inputs) {
        // The programs the draw will take compile beside the inputs, the
        // kernels its forward pass makes are made beside them, and the
        // shading program is drawn once as soon as it and the lighting maps
        // are ready; the maps still being made beside the frame are waited
        // for once the inputs are made.
        foresight.emplace(scene, in);
        warm_up_foreseen_caster(scene, in);
        shade_warm_up = warm_up_foreseen_surface_shade(scene, in);
        kernels.emplace(scene, in);
        QV_TRY_ASSIGN(made, prepare_frame_inputs(scene, in));
        inputs.emplace(std::move(made));
        warm_up_foreseen_surface_write(scene, in);
        // The maps are waited for by the forward pass (FrameRun::await_lighting).
        await_lighting = in.await_ibl;
    } else if (in.await_ibl) {
        QV_TRY(in.await_ibl());
    }
    PreparedFrame& prepared = *inputs;
    QV_TRY(prepare_frame_view(scene, in, ctx, prepared, in.aov ? kAovLogTarget : kDrawLogTarget));
    QV_TRY(ensure_frame_pipelines(scene, in, prepared.effective_samples));
    QV_TRY_ASSIGN(targets, create_render_targets_for_format(scene, params, scene.color_format(),
                                                            prepared.requested_samples, prepared.effective_samples));
    std::optional<TerrainAovTargets> layers;
    if (in.aov) {
        if (in.aov->source_id && targets.scaled)
            return unexpected(Error::unsupported(
                "AOV source_id capture requires render_scale=1.0 (per-pixel attribution cannot be resampled)"));
        QV_TRY_ASSIGN(made, create_aov_render_targets(scene, targets.internal_width, targets.internal_height,
                                                      prepared.effective_samples, in.aov->mask, in.aov->source_id));
        layers.emplace(std::move(made));
    }

    // The graph of the frame's passes and its execution.
    const TerrainGraphInputs graph_in = frame_graph_inputs(scene, in, prepared, targets);
    QV_TRY_ASSIGN(graph, build_terrain_render_graph(graph_in));
    QV_TRY_ASSIGN(execution, bind_frame_graph(scene, graph, prepared, targets));
    repro::render_cache::GraphScheduler scheduler = frame_scheduler(in);

    TerrainFrameResult result;
    const TerrainPassShapes shapes{.uniform_bytes = static_cast<std::uint32_t>(prepared.uniform_bytes.size()),
                                   .shadow_size = graph_in.shadow_map_size,
                                   .shadow_layers = graph_in.cascade_count,
                                   .shadows_enabled = params.decoded.shadows.enabled,
                                   .beauty_width = targets.internal_width,
                                   .beauty_height = targets.internal_height,
                                   .output_width = params.size_px[0],
                                   .output_height = params.size_px[1],
                                   .color_format = scene.color_format()};
    if (in.cache && in.cache->after_read_ahead) {
        scheduler.after_read_ahead = [&work = in.cache->after_read_ahead, shapes](
                                         const std::string& pass, const repro::render_cache::StoreEntry& entry) {
            work(pass, shapes, entry.blob);
        };
    }
    // A warm-up on the frame's device is drawn before the frame's passes;
    // one on the helper device is waited for by the forward pass.
    if (shade_warm_up && !shade_warm_up->beside()) shade_warm_up->finish();
    FrameRun frame{scene,  in,     ctx,    execution, prepared, targets, graph, shapes, result,
                   timing, layers ? &*layers : nullptr};
    if (shade_warm_up && shade_warm_up->beside()) frame.shade_warm_up_beside = shade_warm_up.get();
    frame.await_lighting = std::move(await_lighting);
    const std::span<const FramePass* const> passes = frame_passes(in.aov.has_value());
    auto executed = scheduler.execute_graph_with(
        graph.plan, frame_initial_keys(in, graph, prepared.heights),
        [&](const std::string& pass, const repro::render_cache::PassAction& action) {
            return execute_frame_pass(frame, passes, pass, action);
        });
    if (!executed) return unexpected(std::move(executed).error());
    // A frame whose forward pass was restored still reports maps that failed.
    QV_TRY(frame.wait_for_lighting());
    QV_TRY_ASSIGN(readbacks, std::move(execution).finish());
    // Every command buffer of the frame reached the queue: a capture the
    // frame recorded counts as submitted.
    mark_ridev_capture_submitted(scene);
    if (!frame.resolved) return unexpected(Error::render("terrain.resolve did not produce an output"));
    // Everything is submitted: the CPU visibility oracle follows the GPU's
    // tile selection, or waits for its readback. The heights are copied only
    // for a frame that waits (a view's later frames still draw from them).
    const std::optional<FrameLodSelection>& selection = frame.submitted_lod_selection;
    const bool selection_submitted = selection && selection->awaiting_readback && selection->ticket;
    const std::uint64_t selection_tag = selection_submitted ? selection->ticket->tag : 0;
    QV_TRY(refresh_scene_cpu_visibility_oracle_from_gpu_selection(
        scene, params,
        frame_wants_lod_selection_ticket(params, selection_submitted) ? prepared.heights.heights
                                                                       : std::vector<float>{},
        prepared.heights.width, prepared.heights.height, selection_submitted, selection_tag));

    // The visibility counts the forward pass staged, now submitted; a frame
    // that staged none (not a single-sample clipmap frame, or restored from
    // the cache) publishes zeros.
    if (frame.visibility_stats_staged) {
        QV_TRY(finish_visibility_frame(scene));
    } else {
        terrain::frame_counters::VisibilityStats none;
        terrain::frame_counters::publish_stats(none);
    }

    // Timing and certificate.
    record_render_timings(timing);
    scene.store_render_timing(std::move(timing));
    (void)std::move(capture).finish();

    result.cache_report = std::move(scheduler).into_report();
    result.output = frame.resolved->texture;
    result.beauty = targets.internal_color.texture;
    result.width = frame.resolved->width;
    result.height = frame.resolved->height;
    result.format = scene.color_format();
    result.readback_submissions = readbacks;
    return result;
}

}  // namespace

Result<TerrainFrameResult> render_internal(TerrainScene& scene, const TerrainFrameInputs& in) {
    std::optional<PreparedFrame> inputs;
    return render_view_frame(scene, in, inputs);
}

Result<void> render_view_frames(TerrainScene& scene, const TerrainFrameInputs& in, std::uint32_t count,
                                const std::function<std::array<float, 2>()>& next_jitter,
                                const std::function<Result<void>(const TerrainFrameResult&)>& each) {
    std::optional<PreparedFrame> inputs;
    foundation::util::ProgressLog progress("quarvex::terrain::frames");
    for (std::uint32_t i = 0; i < count; ++i) {
        TerrainFrameInputs frame_in = in;
        frame_in.jitter_px = next_jitter();
        QV_TRY_ASSIGN(frame, render_view_frame(scene, frame_in, inputs));
        QV_TRY(each(frame));
        // A stop between frames leaves every finished frame handed over
        // (an accumulation holds the samples taken so far) and none begun.
        if (i + 1 < count && interrupt_requested())
            return unexpected(interrupted_error("the terrain render after " + std::to_string(i + 1) + " of " +
                                                std::to_string(count) + " frames"));
        progress.report([&] { return "terrain render: " + std::to_string(i + 1) + " of " + std::to_string(count) + " frames"; });
    }
    return {};
}

Result<std::vector<std::uint8_t>> read_frame_rgba8(const TerrainScene& scene, const TerrainFrameResult& frame) {
    if (!frame.output) return unexpected(Error::invalid_argument("the frame has no output"));
    QV_TRY_ASSIGN(bytes, gpu::readback::read_texture_tight(scene.device(), scene.queue(), *frame.output, frame.width,
                                                      frame.height, frame.format));
    if (frame.format != WGPUTextureFormat_RGBA16Float) return bytes;
    const std::vector<float> values = foundation::util::halves_to_floats(bytes);
    std::vector<std::uint8_t> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = std::isnan(values[i]) ? 0.0f : std::clamp(values[i], 0.0f, 1.0f);
        out[i] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
    }
    return out;
}

}  // namespace qv::terrain::renderer
