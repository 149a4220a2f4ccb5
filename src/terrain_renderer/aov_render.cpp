#include "terrain_renderer/aov_render.hpp"
#include "terrain_renderer/try_assign.hpp"

#include <bit>
#include <mutex>

#include "certificate/capture.hpp"
#include "core/degradation.hpp"
#include "frame_compiler/camera_mode.hpp"
#include "gpu/commands.hpp"
#include "resources/shader_registry.hpp"
#include "terrain_renderer/aov_pipeline.hpp"
#include "terrain_renderer/aov_targets.hpp"
#include "terrain_renderer/draw_pass.hpp"
#include "terrain_params/terrain_uniforms.hpp"
#include "terrain_renderer/frame_lighting.hpp"
#include "terrain_renderer/frame_prepare.hpp"
#include "terrain_renderer/ibl_bind_group.hpp"
#include "terrain_renderer/offline_session.hpp"
#include "terrain_renderer/targets.hpp"
#include "terrain_renderer/terrain_graph.hpp"
#include "util/engine_lock.hpp"

namespace qv::terrain_renderer {

namespace {

void aov_append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Advances the plan to the pass; the passes that read an earlier pass's
// output must find the transition the plan compiled for it.
Result<void> enter_aov_pass(render_graph::RendererGraphPlan& plan, std::string_view pass, const char* lost) {
    QV_TRY(plan.advance(pass));
    if (lost != nullptr && plan.barriers_before(pass).empty()) return unexpected(Error::render(lost));
    return {};
}

gpu::ColorAttachment aov_layer_attachment(const std::optional<AovAttachmentTarget>& layer) {
    gpu::ColorAttachment attachment;  // an absent layer leaves an empty slot (no view)
    if (!layer) return attachment;
    if (layer->msaa_view) {
        attachment.view = *layer->msaa_view;
        attachment.resolve_target = layer->view;
    } else {
        attachment.view = layer->view;
    }
    attachment.clear = gpu::Color{0.0, 0.0, 0.0, 1.0};
    return attachment;
}

// "terrain.render_pass.aov": the beauty in slot 0, the layers in slots 1 to
// 3, the source id in slot 4 when asked for.
Result<std::uint32_t> encode_aov_forward_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                              const RenderTargets& targets, const TerrainAovTargets& layers,
                                              const TerrainPassGroups& groups, const std::string& culling) {
    util::EngineLock pipeline_lock(scene.aov_pipeline.mutex);
    if (!scene.aov_pipeline.pipeline) return unexpected(Error::render("terrain AOV pipeline not initialized"));
    util::EngineLock light_lock(scene.light_buffer_mutex);

    gpu::ColorAttachment beauty;
    if (targets.msaa_color) {
        beauty.view = targets.msaa_color->view;
        beauty.resolve_target = targets.internal_color.view;
    } else {
        beauty.view = targets.internal_color.view;
    }
    beauty.clear = kTerrainClearColor;
    std::vector<gpu::ColorAttachment> colours = {beauty, aov_layer_attachment(layers.albedo),
                                                 aov_layer_attachment(layers.normal),
                                                 aov_layer_attachment(layers.depth)};
    if (layers.source_id) colours.push_back({.view = layers.source_id->view, .clear = gpu::Color{0.0, 0.0, 0.0, 0.0}});
    const gpu::DepthAttachment depth{.view = targets.depth.view, .depth_clear = 1.0f};
    gpu::RenderPass pass =
        gpu::begin_render_pass(encoder, {.label = "terrain.render_pass.aov", .colors = colours, .depth = depth});
    shader_registry::record_shader_use("terrain_pbr_pom.aov.shader");
    pass.set_pipeline(*scene.aov_pipeline.pipeline);
    pass.set_bind_group(0, *groups.main);
    pass.set_bind_group(1, scene.light_buffer.bind_group());
    pass.set_bind_group(2, *groups.ibl);
    pass.set_bind_group(3, *groups.shadow);
    pass.set_bind_group(4, *groups.atmosphere);
    pass.set_bind_group(5, *groups.water_reflection);
    pass.set_bind_group(6, *groups.material_layer);
    if (culling == "hzb_two_phase")
        record_degradation("rendering_fallback", "terrain_hzb_two_phase_aov",
                           "AOV rendering uses the direct clipmap path; two-phase HZB applies to the beauty pass");
    QV_TRY(draw_terrain_geometry(scene, pass));
    pass.end();
    return 1u;
}

}  // namespace

std::vector<std::uint8_t> aov_frame_input_record(std::uint32_t width, std::uint32_t height, std::uint64_t columns,
                                                 std::uint64_t rows, float time_seconds,
                                                 std::optional<std::uint64_t> terrain_data_revision) {
    std::vector<std::uint8_t> out;
    aov_append_le(out, width, 4);
    aov_append_le(out, height, 4);
    aov_append_le(out, columns, 8);
    aov_append_le(out, rows, 8);
    aov_append_le(out, std::bit_cast<std::uint32_t>(time_seconds), 4);
    aov_append_le(out, terrain_data_revision.value_or(~std::uint64_t{0}), 8);
    return out;
}

Result<void> check_aov_shading(const terrain_params::TerrainParams& params) {
    if (params.shading == "visibility")
        return unexpected(Error::unsupported("terrain AOV capture does not support shading='visibility'; use "
                                             "render_terrain_pbr_pom for visibility rendering"));
    return {};
}

Result<TerrainAovFrameResult> render_internal_with_aov(TerrainScene& scene, const TerrainFrameInputs& in) {
    if (in.material_set == nullptr || in.ibl == nullptr || in.params == nullptr)
        return unexpected(Error::invalid_argument("a terrain frame needs a material set, lighting and settings"));
    if (in.cache != nullptr)
        return unexpected(Error::unsupported(
            "native terrain DIZUVIZUZ does not yet serialize the multi-attachment AOV graph; use cache=None"));
    const terrain_params::TerrainParams& params = *in.params;
    QV_TRY(check_aov_shading(params));
    QV_TRY(terrain_params::check_render_size(params.size_px));
    const AovRequest request = aov_request(params.decoded.aov);

    certificate::RenderCaptureGuard capture = certificate::begin_render_capture_with_resources(
        "terrain.render_internal_with_aov", {scene.allocation_owner_id()});

    // The graph in its AOV form; its passes are run here in order, by hand.
    const std::vector<std::uint8_t> record =
        aov_frame_input_record(params.size_px[0], params.size_px[1], in.heightmap.columns, in.heightmap.rows,
                               in.time_seconds, params.terrain_data_revision);
    const std::uint32_t shadow_map_size = scene.csm ? scene.csm->shadow_map_size() : 1;
    const std::uint32_t cascades =
        std::min(scene.csm ? scene.csm->cascade_count() : 1, std::max(params.decoded.shadows.cascades, 1u));
    TerrainGraphInputs graph_in;
    graph_in.output_width = params.size_px[0];
    graph_in.output_height = params.size_px[1];
    const auto render_size = internal_size(params.size_px, params.render_scale);
    graph_in.render_width = render_size[0];
    graph_in.render_height = render_size[1];
    graph_in.heights_width = in.heightmap.columns;
    graph_in.heights_height = in.heightmap.rows;
    graph_in.shadow_map_size = shadow_map_size;
    graph_in.cascade_count = cascades;
    graph_in.color_format = scene.color_format();
    graph_in.aov = true;
    graph_in.prepare_identity = graph_in.shadow_identity = graph_in.forward_identity = graph_in.resolve_identity =
        record;
    graph_in.uniform_bytes = sizeof(terrain_params::TerrainUniforms);
    QV_TRY_ASSIGN(graph, build_terrain_render_graph(graph_in));
    render_graph::RendererGraphPlan plan = graph.plan.clone();

    std::optional<timing::GpuTimingManager> timing = scene.take_render_timing();
    // Give the timing record back on every path; a failed frame keeps none
    // of its scopes.
    struct TimingReturn {
        TerrainScene& scene;
        std::optional<timing::GpuTimingManager>& timing;
        bool done = false;
        ~TimingReturn() {
            if (!done) scene.store_render_timing(std::move(timing));
        }
    } timing_return{scene, timing};

    // "terrain.prepare".
    QV_TRY(enter_aov_pass(plan, "terrain.prepare", nullptr));
    QV_TRY_ASSIGN(prepared, prepare_terrain_frame(scene, in, kAovLogTarget));
    const std::uint32_t effective = prepared.effective_samples;
    if (request.source_id && effective >= 2)
        return unexpected(Error::unsupported(
            "AOV source_id capture requires msaa_samples=1 (R32Uint targets cannot be multisample-resolved); got " +
            std::to_string(effective)));
    const bool clipmap = frame_compiler::is_clipmap_camera_mode(params.camera_mode);
    QV_TRY(scene.ensure_pipeline_sample_count(effective, clipmap));
    // The AOV variant follows the geometry actually drawn: a clipmap camera
    // whose frame draws the vertex-index geometry takes the plain variant.
    QV_TRY(ensure_aov_pipeline_sample_count(scene, {.sample_count = effective,
                                                    .mask = request.mask,
                                                    .source_id = request.source_id,
                                                    .clipmap = clipmap && terrain_geometry_has_vertex_buffers(scene)}));
    QV_TRY_ASSIGN(targets, create_render_targets_for_format(scene, params, scene.color_format(),
                                                            prepared.requested_samples, effective));
    if (request.source_id && targets.scaled)
        return unexpected(Error::unsupported(
            "AOV source_id capture requires render_scale=1.0 (per-pixel attribution cannot be resampled)"));
    QV_TRY_ASSIGN(layers, create_aov_render_targets(scene, targets.internal_width, targets.internal_height, effective,
                                                    request.mask, request.source_id));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "terrain.encoder.aov");

    // "terrain.shadow": the scene's no-op shadow until cascades are drawn.
    QV_TRY(enter_aov_pass(plan, "terrain.shadow", nullptr));
    if (!scene.noop_shadow) return unexpected(Error::render("terrain scene has no shadow state"));
    const gpu::BindGroup* shadow_group = &scene.noop_shadow->bind_group;

    // "terrain.forward_aov".
    QV_TRY_ASSIGN(made, create_frame_pass_groups(scene, in, prepared, targets, shadow_group, encoder));
    QV_TRY(enter_aov_pass(plan, "terrain.forward_aov", "terrain.forward_aov lost its compiled shadow transition"));
    const TerrainPassGroups pass_groups{&made.groups.main,       in.ibl, shadow_group, &made.groups.atmosphere,
                                        &made.water_reflection, &made.groups.material_layer};
    QV_TRY(run_timed_scope(timing, encoder, "terrain.main", [&] {
        return encode_aov_forward_pass(scene, encoder, targets, layers, pass_groups, params.culling);
    }));

    // "terrain.resolve_aov": the beauty, then each layer at the output size.
    QV_TRY(enter_aov_pass(plan, "terrain.resolve_aov", "terrain.resolve_aov lost its compiled beauty transition"));
    std::optional<ResolvedOutput> resolved;
    TerrainAovFrameResult result;
    QV_TRY(run_timed_scope(timing, encoder, "terrain.resolve", [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(beauty, resolve_output(scene, encoder, params.decoded.sampling, targets));
        resolved = std::move(beauty);
        struct Layer {
            std::optional<AovAttachmentTarget>& target;
            std::optional<resources::TrackedTexture>& out;
            bool normal;
            const char* label;
        };
        Layer resolves[] = {{layers.albedo, result.albedo, false, "terrain.aov.albedo.resolved"},
                            {layers.normal, result.normal, true, "terrain.aov.normal.resolved"},
                            {layers.depth, result.depth, false, "terrain.aov.depth.resolved"}};
        for (Layer& layer : resolves) {
            if (!layer.target) continue;
            QV_TRY_ASSIGN(texture, resolve_aux_output(scene, encoder, params.decoded.sampling,
                                                      std::move(layer.target->texture), std::move(layer.target->view),
                                                      targets.output_width, targets.output_height, targets.scaled,
                                                      layer.normal, layer.label));
            layer.out = std::move(texture);
        }
        return 1u + static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(request.mask)));
    }));

    // One submission for the whole frame.
    if (timing) {
        QV_TRY(timing->submit(gpu::CommandEncoder(encoder)));
    } else {
        QV_TRY_ASSIGN(commands, gpu::finish_commands(scene.device(), encoder));
        gpu::submit(scene.queue(), {&commands});
    }
    QV_TRY(std::move(plan).finish());

    record_render_timings(timing);
    timing_return.done = true;
    scene.store_render_timing(std::move(timing));
    (void)std::move(capture).finish();

    if (layers.source_id) result.source_id = std::move(layers.source_id->texture);
    result.output = resolved->texture;
    result.width = resolved->width;
    result.height = resolved->height;
    result.format = scene.color_format();
    return result;
}

Result<TerrainAovFrameResult> render_with_aov(TerrainScene& scene, const OneShotRender& render) {
    QV_TRY(refuse_while_offline_session_active(scene));
    if (render.params != nullptr) QV_TRY(check_aov_shading(*render.params));
    QV_TRY_ASSIGN(ibl, prepare_ibl_bind_group(scene, *render.environment));
    TerrainFrameInputs inputs{render.material_set, &ibl.bind_group, render.params, render.heightmap,
                              render.water_mask,   render.time_seconds, nullptr,   render.environment};
    inputs.contract_label = "terrain.render_internal_with_aov";
    return render_internal_with_aov(scene, inputs);
}

}  // namespace qv::terrain_renderer
