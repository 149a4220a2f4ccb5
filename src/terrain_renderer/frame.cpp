/*
 * Renders one terrain frame as a four-pass graph: prepare, shadow, forward and resolve.
 * render_internal prepares the inputs and targets, derives a byte identity per pass, builds the
 * graph, binds its textures and buffers to an execution, and hands a scheduler the callback
 * execute_frame_pass. For each pass the scheduler names, that callback either records and submits
 * the work or writes back a stored blob through the frame's cache. The passes share one
 * TerrainFrameState, so order matters: shadow must leave its bind group there before forward runs,
 * and resolve must leave the output there before the result is filled.
 */
#include "terrain_renderer/frame.hpp"

#include "terrain_renderer/try_assign.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "certificate/capture.hpp"
#include "frame_compiler/camera_mode.hpp"
#include "gpu/buffers.hpp"
#include "gpu/commands.hpp"
#include "gpu/sync.hpp"
#include "readback/texture_readback.hpp"
#include "render_cache/fingerprint.hpp"
#include "render_cache/key.hpp"
#include "render_graph/execution/execution.hpp"
#include "resources/tracked.hpp"
#include "terrain_params/terrain_camera.hpp"
#include "terrain_params/terrain_uniforms.hpp"
#include "terrain_renderer/bind_groups.hpp"
#include "terrain_renderer/draw_pass.hpp"
#include "terrain_renderer/draw_path.hpp"
#include "terrain_renderer/frame_lighting.hpp"
#include "terrain_renderer/frame_prepare.hpp"
#include "terrain_renderer/frame_scatter.hpp"
#include "terrain_renderer/frame_sun_and_sky.hpp"
#include "terrain_renderer/geometry.hpp"
#include "terrain_renderer/material_context.hpp"
#include "terrain_renderer/offline_jitter.hpp"
#include "terrain_renderer/sky_pass.hpp"
#include "terrain_renderer/targets.hpp"
#include "terrain_renderer/terrain_graph.hpp"
#include "terrain_renderer/water_reflection.hpp"
#include "util/debug_text.hpp"
#include "util/half_float.hpp"
#include "util/log.hpp"

namespace qv::terrain_renderer {

namespace {

// Passed to prepare_terrain_frame as its log target, so messages from the preparation carry the
// draw target's name.
constexpr const char* kDrawLogTarget = "quarvex::terrain::renderer::draw";

// Appends the low byte first whatever the host's byte order, so the identities built from these
// bytes do not depend on the machine: 0x01020304 becomes 04 03 02 01.
void frame_append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void frame_append_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void frame_append_f32(std::vector<std::uint8_t>& out, float v) { frame_append_u32(out, std::bit_cast<std::uint32_t>(v)); }

// Drops the constness of the pointee without copying it. The returned pointer shares ownership
// with the argument, so the texture stays alive for as long as either holder keeps it.
template <class T>
std::shared_ptr<T> shared_for_graph(const std::shared_ptr<const T>& shared) {
    return std::const_pointer_cast<T>(shared);
}

// Everything the four passes share within one frame.
struct TerrainFrameState {
    // The references point at locals and arguments of render_internal, so the state must not
    // outlive that call. The struct is filled by position there, so a member added or moved here
    // needs the same change in that initialiser.
    TerrainScene& scene;
    const TerrainFrameInputs& in;
    const terrain_params::TerrainParams& params;
    render_graph::RendererGraphExecution& execution;
    const PreparedFrame& prepared;
    const RenderTargets& targets;
    TerrainGraph& graph;
    TerrainPassShapes shapes;  // what the graph declared for the pass outputs
    TerrainFrameResult& result;
    // Filled by "terrain.shadow", read by "terrain.forward": the shadow
    // set-up (kept until the forward pass was submitted, as its group refers
    // to what the set-up holds) and the group the terrain pass binds.
    std::optional<ShadowSetup> shadow_setup;
    // Null until the shadow pass has submitted its work. The forward pass refuses to run while it
    // is null, and it must be cleared together with shadow_setup, from which the group is
    // obtained.
    const gpu::BindGroup* shadow_group = nullptr;
    // Set by the resolve pass whether it runs or is restored; still empty after the graph has
    // finished, it ends the frame with an error.
    std::optional<ResolvedOutput> resolved;
    // Points at render_internal's own optional and is dereferenced without a check, so it must be
    // set before a pass runs. An untimed frame is an empty optional behind this pointer, not a
    // null pointer.
    std::optional<timing::GpuTimingManager>* timing = nullptr;
};

// Runs `body` inside the GPU timing scope `name` when the frame is timed;
// untimed frames record the pass without a time. `body` returns its draw
// calls.
template <class Body>
Result<void> timed_frame_scope(TerrainFrameState& f, const gpu::CommandEncoder& encoder, std::string_view name, Body&& body) {
    return run_timed_scope(*f.timing, encoder, name, std::forward<Body>(body));
}

// Validates the pass's resources, then moves the execution's plan on to it. A restored pass goes
// through here as well, so the plan advances over it too. It must be called once per pass, which
// is why the shadow branch, having called it already, does not end a successful restore through
// frame_pass_restored.
Result<void> frame_pass_checks(TerrainFrameState& f, const std::string& pass) {
    QV_TRY(f.execution.validate_pass_resources(pass));
    QV_TRY(f.execution.plan().advance(pass));
    (void)f.execution.plan().barriers_before(pass);
    return {};
}

// Each pass submits its own encoder. The frame's timing scopes stay in the
// manager's one recording batch across these submissions and are resolved
// once, after the last pass (record_render_timings): a batch per pass would
// need a readback slot per pass, and the manager has two.
Result<void> submit_frame_encoder(TerrainFrameState& f, const gpu::CommandEncoder& encoder) {
    // A failed finish returns before the submit and the count, so graph_submissions holds only
    // encoders that reached the queue. A restored shadow pass still submits its set-up and is
    // counted.
    QV_TRY_ASSIGN(commands, gpu::finish_commands(f.scene.device(), encoder));
    gpu::submit(f.scene.queue(), {&commands});
    ++f.result.graph_submissions;
    return {};
}

// The body of "terrain.forward": bind groups, water reflection, the terrain.
Result<void> forward_pass_body(TerrainFrameState& f, const gpu::CommandEncoder& encoder) {
    TerrainScene& scene = f.scene;
    const auto& params = f.params;
    const terrain_params::TerrainCamera camera = terrain_params::build_camera_matrices(params);

    // The material virtual texture's frame comes first; while the scene's
    // virtual texture has no runtime, its scope records no work.
    QV_TRY(timed_frame_scope(f, encoder, "terrain.material_vt", []() -> Result<std::uint32_t> { return 0u; }));

    // Height AO, sun visibility and the sky, before the groups that bind them.
    const std::uint32_t width = f.targets.internal_width, height = f.targets.internal_height;
    // Collects what the next three scopes produce. The lambdas write into it by reference, and
    // create_frame_pass_groups reads it afterwards, so those scopes have to stay ahead of that
    // call.
    FrameLightingPasses lighting;
    QV_TRY(timed_frame_scope(f, encoder, "terrain.height_ao", [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(on, record_frame_height_ao(scene, encoder, params, f.prepared.heights, width, height));
        lighting.height_ao_on = on;
        // The number returned is the scope's draw calls. Height AO, sun visibility and the sky
        // texture report zero; the background blit reports one.
        return 0u;
    }));
    QV_TRY(timed_frame_scope(f, encoder, "terrain.sun_visibility", [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(on, record_frame_sun_visibility(scene, encoder, params, f.prepared.heights, width, height));
        lighting.sun_visibility_on = on;
        return 0u;
    }));
    QV_TRY(timed_frame_scope(f, encoder, "terrain.sky", [&]() -> Result<std::uint32_t> {
        // Uses the same view, projection and eye as the scatter at the end of this pass, at the
        // internal render size rather than the output size. The result is optional, and an empty
        // one means the frame has no sky background.
        QV_TRY_ASSIGN(rendered, render_sky_texture(scene, scene.voduza_luts, encoder, params.decoded, camera.view,
                                                   camera.proj, camera.eye, width, height));
        lighting.sky = std::move(rendered);
        return 0u;
    }));

    // Also takes the encoder, so anything it records comes before the background and terrain draws
    // that follow.
    QV_TRY_ASSIGN(made, create_frame_pass_groups(scene, f.in, f.prepared, f.targets, f.shadow_group, encoder, &lighting));

    // The sky fills the background; the terrain then keeps it where it
    // does not cover.
    const std::optional<RenderedSky>& sky = lighting.sky;
    // Without a rendered sky nothing is blitted and keep_color below is false, so the terrain pass
    // is not asked to preserve earlier colour. The two must agree: keeping colour without the blit
    // would keep whatever the target held before.
    if (sky) {
        QV_TRY(timed_frame_scope(f, encoder, "terrain.background", [&]() -> Result<std::uint32_t> {
            QV_TRY(blit_background_texture(scene, encoder, f.targets, sky->view, sky->voduza,
                                           f.prepared.materials.overlay_buffer->buffer()));
            return 1u;
        }));
    }

    // Holds plain pointers into `made`, the frame inputs and the shared state, so `made` has to
    // live until the terrain draw has been encoded.
    TerrainPassGroups pass_groups{&made.groups.main,       f.in.ibl,    f.shadow_group, &made.groups.atmosphere,
                                  &made.water_reflection, &made.groups.material_layer};
    const bool keep_color = sky.has_value();
    // This frame records no level-of-detail selection and has no two-phase
    // culler: it shades forward with plain draws, and records the paths
    // the settings asked for that it could not take.
    record_draw_path_fallbacks(choose_terrain_draw_path({.culling = params.culling,
                                                         .shading = params.shading,
                                                         .single_sample = f.targets.sample_count == 1,
                                                         .clipmap_provider = terrain_geometry_is_clipmap(scene),
                                                         .selection_encoded = false,
                                                         .two_phase_culler = false}));
    QV_TRY(timed_frame_scope(f, encoder, "terrain.main", [&] {
        return encode_terrain_draw_pass(scene, encoder, f.targets, pass_groups, keep_color, false);
    }));
    // Scatter stands on the terrain just drawn, seen through the same camera.
    return encode_frame_scatter(scene, encoder, params, camera, f.targets, f.prepared.heights, f.shadow_group,
                                f.in.time_seconds);
}

using FramePassOutcome = Result<std::optional<render_cache::Bytes>>;

// A run pass answers with its blob when one is asked for, else empty bytes.
FramePassOutcome frame_pass_ran(TerrainFrameState& f, const std::string& pass, const render_cache::ExecutePass& run) {
    // Reached after a pass's own work has succeeded, so a pass that failed is not listed as run.
    f.result.passes_run.push_back(pass);
    // The returned optional tells the two outcomes apart: one holding bytes, even zero of them,
    // means the pass ran, and an empty optional means it was restored.
    if (!run.keep_output) return std::optional<render_cache::Bytes>(render_cache::Bytes{});
    if (!f.in.cache || !f.in.cache->capture)
        return unexpected(Error::render("graph pass " + util::debug_quote(pass) + " has no way to store its output"));
    QV_TRY_ASSIGN(blob, f.in.cache->capture(f.execution, f.graph, pass, f.shapes, f.prepared.uniform_bytes));
    return std::optional<render_cache::Bytes>(std::move(blob));
}

// Refuses when there is no cache, no restore function or no blob, and does so before the plan
// advances. The shadow branch relies on this to produce its error.
FramePassOutcome frame_pass_restored(TerrainFrameState& f, const std::string& pass, const render_cache::RestorePass& restore) {
    if (!f.in.cache || !f.in.cache->restore || restore.blob == nullptr)
        return unexpected(Error::render("graph pass " + util::debug_quote(pass) + " has no way to restore its output"));
    QV_TRY(frame_pass_checks(f, pass));
    QV_TRY(f.in.cache->restore(f.execution, f.graph, pass, f.shapes, *restore.blob));
    f.result.passes_restored.push_back(pass);
    return std::optional<render_cache::Bytes>();
}

// The action holds either a run or a restore, so one of the two pointers below is null. `run` may
// be dereferenced only where `restore` is null, which is why each branch deals with the restore
// first.
FramePassOutcome execute_frame_pass(TerrainFrameState& f, const std::string& pass, const render_cache::PassAction& action) {
    const auto* run = std::get_if<render_cache::ExecutePass>(&action);
    const auto* restore = std::get_if<render_cache::RestorePass>(&action);
    const auto& barriers = run ? run->barriers : restore->barriers;
    // Records no commands: prepare_terrain_frame has already made the uniform buffer before the
    // graph starts. Running this pass means the checks and, if asked for, capturing its output.
    if (pass == "terrain.prepare") {
        if (restore) return frame_pass_restored(f, pass, *restore);
        QV_TRY(frame_pass_checks(f, pass));
        return frame_pass_ran(f, pass, *run);
    }
    if (pass == "terrain.shadow") {
        // A restored pass still makes the set-up's light block and group,
        // which the forward pass binds, without drawing the cascades; the
        // stored depth is then written back.
        if (restore && (!f.in.cache || !f.in.cache->restore || restore->blob == nullptr))
            return frame_pass_restored(f, pass, *restore);  // refuses with the restore error
        QV_TRY(frame_pass_checks(f, pass));
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(f.scene.device(), "terrain.shadow");
        // Drops the earlier set-up and the group pointer together, so a failure while recording
        // cannot leave the pointer referring to a set-up that is gone.
        f.shadow_setup.reset();
        f.shadow_group = nullptr;
        auto record = [&]() -> Result<std::uint32_t> {
            // Draws the cascades only when the pass really runs; a restored one makes the set-up
            // alone and takes its depth from the blob.
            QV_TRY_ASSIGN(setup, record_frame_shadows(f.scene, encoder, f.params, f.prepared.heights,
                                                      f.prepared.curve_view, /*draw_cascades=*/!restore));
            f.shadow_setup.emplace(std::move(setup));
            return 0u;
        };
        // The restored set-up is recorded outside a timing scope, so a frame that drew no cascades
        // reports no time under this name.
        if (restore) {
            QV_TRY(record());
        } else {
            QV_TRY(timed_frame_scope(f, encoder, "terrain.shadow", record));
        }
        // Submitted before the restore below, so that the stored depth is written after the
        // set-up's commands have been queued.
        QV_TRY(submit_frame_encoder(f, encoder));
        // Taken from the set-up held in the shared state, not from the lambda's local, which has
        // been moved from by now. The address therefore stays usable through the forward pass.
        f.shadow_group = &frame_shadow_group(f.scene, *f.shadow_setup);
        if (!restore) return frame_pass_ran(f, pass, *run);
        QV_TRY(f.in.cache->restore(f.execution, f.graph, pass, f.shapes, *restore->blob));
        f.result.passes_restored.push_back(pass);
        return std::optional<render_cache::Bytes>();
    }
    if (pass == "terrain.forward") {
        // The forward pass reads what the shadow pass wrote, so an empty barrier list means the
        // compiled graph lost that dependency. The frame stops here whether the pass would run or
        // be restored.
        if (barriers.empty())
            return unexpected(Error::render(restore ? "terrain.forward restore lost its compiled shadow transition"
                                                    : "terrain.forward lost its compiled shadow transition"));
        if (restore) return frame_pass_restored(f, pass, *restore);
        // Checked after the restore branch, because a restored forward pass binds no groups and
        // needs no shadow state.
        if (f.shadow_group == nullptr) return unexpected(Error::render("terrain.forward has no materialized shadow state"));
        QV_TRY(frame_pass_checks(f, pass));
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(f.scene.device(), "terrain.forward");
        QV_TRY(forward_pass_body(f, encoder));
        QV_TRY(submit_frame_encoder(f, encoder));
        return frame_pass_ran(f, pass, *run);
    }
    if (pass == "terrain.resolve") {
        if (barriers.empty())
            return unexpected(Error::render(restore ? "terrain.resolve restore lost its compiled beauty transition"
                                                    : "terrain.resolve lost its compiled beauty transition"));
        // The output texture is the same whether the pass runs or is restored.
        f.resolved = ResolvedOutput{f.targets.output.texture, f.targets.output_width, f.targets.output_height};
        if (restore) return frame_pass_restored(f, pass, *restore);
        QV_TRY(frame_pass_checks(f, pass));
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(f.scene.device(), "terrain.resolve");
        QV_TRY(timed_frame_scope(f, encoder, "terrain.resolve", [&]() -> Result<std::uint32_t> {
            QV_TRY_ASSIGN(resolved, resolve_output(f.scene, encoder, f.params.decoded.sampling, f.targets));
            f.resolved = std::move(resolved);
            // The resolve counts as the frame's one output draw, also when
            // an unscaled beauty is handed on as the output.
            return 1u;
        }));
        QV_TRY(submit_frame_encoder(f, encoder));
        return frame_pass_ran(f, pass, *run);
    }
    // A pass name the graph declares must have a branch above; a new one without it fails the
    // frame here instead of being skipped.
    return unexpected(Error::render("unexpected native terrain graph pass " + util::debug_quote(pass)));
}

}  // namespace

// Gives 20 bytes: four sizes and the time, four bytes each. A width of 1920 starts the record with
// 80 07 00 00. The time goes in by its bits, so the smallest change of time gives a different
// identity.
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

Result<TerrainFrameResult> render_internal(TerrainScene& scene, const TerrainFrameInputs& in) {
    // Tested before the capture begins and the timing manager is taken, so a refused call leaves
    // the scene untouched.
    if (in.material_set == nullptr || in.ibl == nullptr || in.params == nullptr)
        return unexpected(Error::invalid_argument("a terrain frame needs a material set, lighting and settings"));
    const terrain_params::TerrainParams& params = *in.params;
    QV_TRY(terrain_params::check_render_size(params.size_px));

    // The capture and the timing of the frame.
    certificate::RenderCaptureGuard capture =
        certificate::begin_render_capture_with_resources("terrain.render_internal", {scene.allocation_owner_id()});
    // Takes the manager out of the scene for the length of the frame; it is stored back once the
    // passes are done and their timings recorded.
    std::optional<timing::GpuTimingManager> timing = scene.take_render_timing();
    // The shadow atlas for the frame's shadow settings, before anything
    // (the graph and the pass cache describe this texture).
    QV_TRY(ensure_terrain_shadow_atlas(scene, scene.shadow_state, params.decoded.shadows));
    // Everything the passes read: lights, heights, geometry, probes,
    // materials, uniforms, height curve, sample count (frame_prepare.hpp).
    QV_TRY_ASSIGN(prepared, prepare_terrain_frame(scene, in, kDrawLogTarget));
    const UploadedHeightInputs& heights = prepared.heights;
    const std::vector<std::uint8_t>& uniform_bytes = prepared.uniform_bytes;
    const auto& shared_uniforms = prepared.uniform_buffer;
    const std::uint32_t requested = prepared.requested_samples;
    const std::uint32_t effective = prepared.effective_samples;
    // WebGPU requires a pipeline's sample count to match its attachments, so the pipelines and the
    // targets created next both use the effective count, not the requested one.
    QV_TRY(scene.ensure_pipeline_sample_count(effective, frame_compiler::is_clipmap_camera_mode(params.camera_mode)));
    QV_TRY_ASSIGN(targets, create_render_targets_for_format(scene, params, scene.color_format(), requested, effective));

    // Identities and the graph.
    const std::uint32_t shadow_map_size = scene.csm ? scene.csm->shadow_map_size() : 1;
    // The fallback of 1 here and for the map size only keeps the graph's sizes nonzero; a scene
    // without cascaded shadows is refused below, when the resources are bound.
    const std::uint32_t max_cascades = scene.csm ? scene.csm->cascade_count() : 1;
    // Keeps the count between one and what the atlas holds: with four cascades available, a
    // setting of 0 gives 1 and a setting of 6 gives 4.
    const std::uint32_t cascades = std::min(max_cascades, std::max(params.decoded.shadows.cascades, 1u));
    TerrainGraphInputs graph_in;
    graph_in.output_width = params.size_px[0];
    graph_in.output_height = params.size_px[1];
    graph_in.render_width = targets.internal_width;
    graph_in.render_height = targets.internal_height;
    graph_in.heights_width = heights.width;
    graph_in.heights_height = heights.height;
    graph_in.shadow_map_size = shadow_map_size;
    graph_in.cascade_count = cascades;
    graph_in.color_format = scene.color_format();
    graph_in.forward_identity =
        in.cache ? in.cache->input_identity
                 : forward_identity(params.size_px[0], params.size_px[1], heights.width, heights.height, in.time_seconds);
    // Starts as a copy of the forward identity and then gains the uniform bytes behind their
    // length, so two frames that differ in a single uniform byte have different prepare
    // identities.
    graph_in.prepare_identity = graph_in.forward_identity;
    frame_append_u64(graph_in.prepare_identity, uniform_bytes.size());
    graph_in.prepare_identity.insert(graph_in.prepare_identity.end(), uniform_bytes.begin(), uniform_bytes.end());
    // Extends the cache's shadow identity, or the forward one without a cache, with the settings
    // that shape the shadow maps. The cascade count is the clamped one, so settings that clamp to
    // the same count add the same bytes.
    graph_in.shadow_identity = in.cache ? in.cache->shadow_identity : graph_in.forward_identity;
    frame_append_u32(graph_in.shadow_identity, shadow_map_size);
    frame_append_u32(graph_in.shadow_identity, cascades);
    graph_in.shadow_identity.push_back(params.decoded.shadows.enabled ? 1 : 0);
    const std::string& technique = params.decoded.shadows.technique;
    // The length goes before the text so that the variable part has a clear end: a technique named
    // abc would add 03 00 00 00 61 62 63.
    frame_append_u32(graph_in.shadow_identity, static_cast<std::uint32_t>(technique.size()));
    graph_in.shadow_identity.insert(graph_in.shadow_identity.end(), technique.begin(), technique.end());
    // Adds just the two sizes and the scale. Time and uniforms are left out here.
    frame_append_u32(graph_in.resolve_identity, params.size_px[0]);
    frame_append_u32(graph_in.resolve_identity, params.size_px[1]);
    frame_append_u32(graph_in.resolve_identity, targets.internal_width);
    frame_append_u32(graph_in.resolve_identity, targets.internal_height);
    frame_append_f32(graph_in.resolve_identity, params.render_scale);
    graph_in.uniform_bytes = uniform_bytes.size();
    graph_in.cache_declared = in.cache != nullptr;
    // The plan serves two users: the execution below advances its own clone pass by pass, while
    // the scheduler walks the original.
    QV_TRY_ASSIGN(graph, build_terrain_render_graph(graph_in));

    // The execution with every declared resource bound.
    render_graph::RendererGraphExecution execution(graph.plan.clone(), scene.device(), scene.queue());
    QV_TRY(execution.bind_texture(graph.height_input, shared_for_graph(heights.heightmap)));
    QV_TRY(execution.bind_buffer(graph.prepared_uniforms, shared_uniforms));
    if (!scene.csm) return unexpected(Error::render("terrain scene has no shadow depth texture"));
    QV_TRY(execution.bind_texture(graph.shadow_depth, shared_for_graph(scene.csm->shadow_maps())));
    QV_TRY(execution.bind_texture(graph.forward_beauty, shared_for_graph(targets.internal_color.texture)));
    QV_TRY(execution.bind_texture(graph.resolve_output, shared_for_graph(targets.output.texture)));

    // The scheduler: the cache's, or one without a store (every
    // pass runs) that knows this engine build.
    render_cache::GraphScheduler scheduler;
    // Moves the scheduler out of the caller's cache, and its report leaves through the result. The
    // caller has to put a scheduler in place again before using the same cache for another frame.
    if (in.cache) {
        scheduler = std::move(in.cache->scheduler);
    } else {
        const std::string engine = render_cache::EngineFingerprint::current().canonical_bytes();
        scheduler.engine_fingerprint_bytes.assign(engine.begin(), engine.end());
    }
    render_cache::ResourceKeys initial_keys;
    // The height input is the one resource given a key up front. With a cache its ready key is
    // used; otherwise the key is made from the raw bytes of the heights, four per sample.
    initial_keys.emplace(graph.height_input,
                         render_cache::leaf_key(in.cache ? std::span<const std::uint8_t>(in.cache->height_key)
                                                         : std::span<const std::uint8_t>(
                                                               reinterpret_cast<const std::uint8_t*>(heights.heights.data()),
                                                               heights.heights.size() * sizeof(float))));

    TerrainFrameResult result;
    const TerrainPassShapes shapes{.uniform_bytes = static_cast<std::uint32_t>(uniform_bytes.size()),
                                   .shadow_size = shadow_map_size,
                                   .shadow_layers = cascades,
                                   .shadows_enabled = params.decoded.shadows.enabled,
                                   .beauty_width = targets.internal_width,
                                   .beauty_height = targets.internal_height,
                                   .output_width = params.size_px[0],
                                   .output_height = params.size_px[1],
                                   .color_format = scene.color_format()};
    TerrainFrameState state{scene, in, params, execution, prepared, targets, graph, shapes, result, std::nullopt,
                            nullptr, std::nullopt, &timing};
    // An error from a pass comes back through the scheduler and ends the frame before the
    // execution is finished.
    auto executed = scheduler.execute_graph_with(
        graph.plan, initial_keys,
        [&](const std::string& pass, const render_cache::PassAction& action) { return execute_frame_pass(state, pass, action); });
    if (!executed) return unexpected(std::move(executed).error());
    // Finish the execution.
    QV_TRY_ASSIGN(readbacks, std::move(execution).finish());
    if (!state.resolved) return unexpected(Error::render("terrain.resolve did not produce an output"));

    // Timing and certificate.
    record_render_timings(timing);
    // Has to follow the recording of the timings, since the manager is moved from here on.
    scene.store_render_timing(std::move(timing));
    (void)std::move(capture).finish();

    // Consumes the scheduler, so it comes after the graph has run.
    result.cache_report = std::move(scheduler).into_report();
    result.output = state.resolved->texture;
    // The colour target at the internal render size, which can differ from the width and height
    // reported below; those belong to the output.
    result.beauty = targets.internal_color.texture;
    result.width = state.resolved->width;
    result.height = state.resolved->height;
    result.format = scene.color_format();
    result.readback_submissions = readbacks;
    return result;
}

// Half-float frames are converted to one byte per channel; any other format comes back as the
// bytes that were read, without conversion.
Result<std::vector<std::uint8_t>> read_frame_rgba8(const TerrainScene& scene, const TerrainFrameResult& frame) {
    if (!frame.output) return unexpected(Error::invalid_argument("the frame has no output"));
    QV_TRY_ASSIGN(bytes, readback::read_texture_tight(scene.device(), scene.queue(), *frame.output, frame.width,
                                                      frame.height, frame.format));
    if (frame.format != WGPUTextureFormat_RGBA16Float) return bytes;
    const std::vector<float> values = util::halves_to_floats(bytes);
    std::vector<std::uint8_t> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // NaN needs its own case, because std::clamp would pass it through and std::lround has no
        // defined value for it. Infinities are handled by the clamp and end as 0 or 255.
        const float v = std::isnan(values[i]) ? 0.0f : std::clamp(values[i], 0.0f, 1.0f);
        // Rounds to nearest with halves going up: 0.5 gives 127.5 and is stored as 128. The scale
        // is linear, with no transfer curve applied.
        out[i] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
    }
    return out;
}

}  // namespace qv::terrain_renderer
