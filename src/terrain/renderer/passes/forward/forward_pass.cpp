#include "terrain/renderer/passes/forward/forward_pass.hpp"

#include <utility>
#include <variant>

#include "foundation/core/degradation.hpp"
#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/passes/forward/surface_shade_warm_up.hpp"
#include "terrain/renderer/passes/frame_run.hpp"
#include "terrain/renderer/passes/forward/aov_forward.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/passes/forward/draw_path.hpp"
#include "terrain/renderer/passes/forward/forward_groups.hpp"
#include "terrain/renderer/passes/forward/material_vt_prefetch.hpp"
#include "terrain/renderer/passes/forward/lod_selection_pass.hpp"
#include "terrain/renderer/passes/forward/shaded_draw.hpp"
#include "terrain/frame_counters/hzb_cull_stats.hpp"
#include "terrain/renderer/inputs/clipmap/two_phase_culler.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "terrain/renderer/passes/heightfield/heightfield_frame.hpp"
#include "terrain/renderer/passes/scatter/frame_scatter.hpp"
#include "terrain/renderer/passes/shadow/deferred_depth.hpp"
#include "terrain/renderer/passes/sky/aerial_table_pass.hpp"
#include "terrain/renderer/passes/sky/sky_pass.hpp"
#include "terrain/renderer/ridev_capture/frame_capture_step.hpp"
#include "terrain/renderer/ridev_globe_background/globe_background_pass.hpp"
#include "terrain/renderer/scene/material_vt_frame.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

// Height AO, sun visibility, the sky and the aerial-perspective table, before
// the groups that bind them.
Result<FrameLightingPasses> record_lighting_inputs(FrameRun& frame, const gpu::CommandEncoder& encoder) {
    TerrainScene& scene = frame.scene;
    const terrain::params::TerrainParams& params = frame.params();
    const UploadedHeightInputs& heights = frame.prepared.heights;
    const terrain::params::TerrainCamera& camera = frame.ctx.camera;
    const std::uint32_t width = frame.targets.internal_width, height = frame.targets.internal_height;
    // While heights stream, both passes march over the resident tiles.
    const HeightPagingBinding* pages = frame.inputs.height_pages ? &*frame.inputs.height_pages : nullptr;
    FrameLightingPasses lighting;
    QV_TRY(frame.timed(encoder, "terrain.height_ao", [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(on, record_frame_height_ao(scene, encoder, params, heights, width, height, pages));
        lighting.height_ao_on = on;
        return 0u;
    }));
    QV_TRY(frame.timed(encoder, "terrain.sun_visibility", [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(on, record_frame_sun_visibility(scene, encoder, params, heights, width, height, pages));
        lighting.sun_visibility_on = on;
        return 0u;
    }));
    QV_TRY(frame.timed(encoder, "terrain.sky", [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(rendered, render_sky_texture(scene, scene.sky.luts, encoder, params.decoded, camera.view,
                                                   camera.proj, camera.eye, width, height));
        lighting.sky = std::move(rendered);
        QV_TRY_ASSIGN(aerial, record_aerial_table(scene, encoder, params.decoded, frame.prepared.uniform_buffer->buffer()));
        lighting.aerial = std::move(aerial);
        return 0u;
    }));
    return lighting;
}

// The program paths the values this frame binds can reach.
TerrainProgramFeatures frame_program_features(const FrameRun& frame, const FramePassGroups& made) {
    const TerrainScene& scene = frame.scene;
    TerrainProgramFeatures features;
    // Without a set-up group the no-op shadow block (no cascades) is bound.
    features.shadows = frame.shadow_setup && frame.shadow_setup->bind_group.has_value();
    if (features.shadows) {
        const ShadowBlockPaths shadow = shadow_block_paths(frame.shadow_setup->csm_block, frame.shadow_setup->layers_equal);
        features.shadow_pcf = shadow.pcf;
        features.shadow_moments = shadow.moments;
        features.shadow_blend = shadow.blend;
    } else {
        // The no-op block has no cascades: no filter runs.
        features.shadow_pcf = features.shadow_moments = features.shadow_blend = false;
    }
    features.atmosphere = made.groups.atmosphere_on;
    // The probe grids as the scene last wrote them: a grid it wrote inactive
    // reports no uniform bytes.
    features.probes = scene.probes.state.irradiance_report.grid_uniform_bytes != 0 ||
                      scene.probes.state.reflection_report.grid_uniform_bytes != 0;
    // Without a mask of its own the frame binds the all-zero fallback.
    features.water = frame.prepared.heights.water_view.has_value();
    features.parallax = shading_block_reaches_parallax(frame.prepared.materials.shading);
    features.debug_views = overlay_block_reaches_debug_views(frame.prepared.materials.overlay);
    features.height_pages = made.groups.height_pages_on;
    features.virtual_texture = made.groups.virtual_texture_on;
    // Without the set's GPU form nothing vouches for flat layers.
    const auto& set = frame.prepared.materials.gpu;
    features.layer_textures = !(set && set->every_layer_flat);
    features.shading_counters = frame_counts_shading(scene, frame.targets);
    {
        // The records the frame's lighting group holds (prepare_frame_lighting).
        foundation::util::EngineLock lock(frame.scene.light_buffer_mutex);
        features.local_lights = lights_reach_local_paths(frame.scene.light_buffer.lights());
    }
    features.material_maps = made.groups.material_maps_on;
    features.height_curve = shading_block_reaches_height_curve(frame.prepared.materials.shading);
    features.detail = overlay_block_reaches_detail(frame.prepared.materials.overlay);
    features.height_fog = features.atmosphere && made.groups.height_fog_on;
    features.no_data = overlay_block_reaches_no_data(frame.prepared.materials.overlay);
    return features;
}

// The terrain itself: the AOV draw with its layers, or the plain draw,
// shaded forward or through the visibility buffer.
Result<void> draw_terrain(FrameRun& frame, const gpu::CommandEncoder& encoder, const TerrainPassGroups& groups,
                          const TerrainProgramFeatures& features, bool keep_color) {
    const terrain::params::TerrainParams& params = frame.params();
    if (frame.aov()) {
        return frame.timed(encoder, "terrain.main", [&] {
            return encode_aov_forward_pass(frame.scene, encoder, frame.targets, *frame.aov_layers, groups,
                                           params.culling, keep_color);
        });
    }
    if (!frame.scene.geometry_provider)
        return unexpected(Error::render("terrain geometry provider not prepared for this frame"));
    const IndirectDrawFeatures draw_features =
        IndirectDrawFeatures::from(gpu::optional_features_in(gpu::device_features(frame.scene.device())));
    return frame.timed(encoder, "terrain.main", [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(source, encode_frame_lod_selection(frame, encoder, draw_features));
        const auto* clipmap = std::get_if<ClipmapGeometry>(&*frame.scene.geometry_provider);
        const TerrainDrawPath path =
            choose_terrain_draw_path({.culling = params.culling,
                                      .shading = params.shading,
                                      .single_sample = frame.targets.sample_count == 1,
                                      .clipmap_provider = terrain_geometry_is_clipmap(frame.scene),
                                      .selection_encoded = source.indirect.has_value(),
                                      .two_phase_culler = clipmap != nullptr && clipmap->culler != nullptr,
                                      .primitive_index = device_has_primitive_index(frame.scene.device())});
        record_draw_path_fallbacks(path);
        return draw_terrain_shaded(frame, encoder, groups, features, path, source, keep_color);
    });
}

}  // namespace

namespace {

// After submission: a two-phase frame reads its counters back and publishes
// them (its camera becomes the previous one of the next frame); any other
// frame publishes zeros, so the diagnostics never show a stale frame.
Result<void> finish_culling_stats(FrameRun& frame) {
    if (!frame.two_phase_culled) {
        terrain::frame_counters::publish_culling_stats(terrain::frame_counters::CullingStats{});
        return {};
    }
    const auto* clipmap =
        frame.scene.geometry_provider ? std::get_if<ClipmapGeometry>(&*frame.scene.geometry_provider) : nullptr;
    if (clipmap == nullptr || !clipmap->culler) return {};
    const terrain::params::TerrainCamera& camera = frame.ctx.camera;
    QV_TRY_ASSIGN(stats, clipmap->culler->finish_frame(frame.scene.device(), camera.proj * camera.view));
    terrain::frame_counters::publish_culling_stats(stats);
    return {};
}

}  // namespace

PassDeclaration ForwardPass::declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const {
    PassDeclaration declared{{graph.height_input, graph.prepared_uniforms, graph.shadow_depth},
                             {graph.forward_beauty},
                             inputs.forward_identity};
    if (graph.forward_aov) declared.writes.push_back(*graph.forward_aov);
    return declared;
}

Result<void> ForwardPass::run(FrameRun& frame) const {
    Result<void> recorded = record_and_submit(frame);
    std::optional<FrameLodSelection> pending = std::exchange(frame.pending_lod_selection, std::nullopt);
    if (!recorded) {
        // A selection whose command buffer never reached the queue gives
        // its readback slot back.
        abandon_pending_lod_selection(frame.scene, pending);
        return recorded;
    }
    QV_TRY_ASSIGN(submitted, settle_submitted_lod_selection(frame.scene, std::move(pending)));
    if (submitted) frame.submitted_lod_selection = std::move(submitted);
    return finish_culling_stats(frame);
}

Result<void> ForwardPass::record_and_submit(FrameRun& frame) const {
    if (frame.shadow_group == nullptr)
        return unexpected(Error::render(std::string(name()) + " has no materialized shadow state"));
    TerrainScene& scene = frame.scene;
    // Depth restored from the pass cache reaches the maps before the terrain
    // samples them (a group without shadows samples none).
    if (frame.shadow_setup && frame.shadow_setup->bind_group) QV_TRY(write_deferred_shadow_depth(scene));
    gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), std::string(name()));
    // The shading draw may go on in a fresh encoder (shaded_draw.cpp).
    struct RecordingEncoder {
        FrameRun& frame;
        ~RecordingEncoder() { frame.forward_encoder = nullptr; }
    } recording{frame};
    frame.forward_encoder = &encoder;

    // The material virtual texture's pages come first: they are uploaded
    // and waited for here, so the terrain drawn below samples them.
    QV_TRY(frame.timed(encoder, "terrain.material_vt", [&]() -> Result<std::uint32_t> {
        const std::uint32_t layers = frame.prepared.materials.gpu ? frame.prepared.materials.gpu->layer_count : 1;
        const std::uint32_t width = frame.targets.internal_width, height = frame.targets.internal_height;
        QV_TRY_ASSIGN(active, prepare_material_vt_frame(scene, frame.params(), layers, width, height,
                                                        material_vt_prefetch_selector(width, height)));
        return active ? 1u : 0u;
    }));
    QV_TRY_ASSIGN(lighting, record_lighting_inputs(frame, encoder));
    // The water reflection the groups draw binds the lighting maps.
    if (frame.params().decoded.reflection.enabled) QV_TRY(frame.wait_for_lighting());
    QV_TRY_ASSIGN(made, create_frame_pass_groups(scene, frame.inputs, frame.ctx, frame.prepared, frame.targets,
                                                 frame.shadow_group, encoder, &lighting));
    // Nothing recorded so far binds the lighting maps, and what the groups
    // wrote into the queue (the fog and layer blocks the lighting passes
    // read) comes before it. Maps still being made beside a first frame are
    // waited for here, the queue running what came before meanwhile.
    if (frame.await_lighting) {
        QV_TRY(frame.split_forward_encoder("terrain.forward.lit"));
        QV_TRY(frame.wait_for_lighting());
    }

    // The sky fills the background; the terrain then keeps it where it
    // does not cover.
    const std::optional<RenderedSky>& sky = lighting.sky;
    if (sky) {
        QV_TRY(frame.timed(encoder, "terrain.background", [&]() -> Result<std::uint32_t> {
            QV_TRY(blit_background_texture(scene, encoder, frame.targets, sky->view, sky->voduza,
                                           frame.prepared.materials.overlay_buffer->buffer()));
            return 1u;
        }));
    }
    // Over planetary streaming the Earth fills what the streamed terrain
    // does not cover.
    const terrain::height_streaming::HeightVtFamilyRuntime* streaming =
        frame.inputs.height_pages ? frame.inputs.height_pages->runtime : nullptr;
    QV_TRY_ASSIGN(globe_drawn, render_ridev_globe_background(scene, encoder, frame.targets, frame.params(),
                                                             frame.ctx.camera, streaming, sky.has_value()));
    const TerrainPassGroups groups{&made.groups.main,       frame.inputs.ibl, frame.shadow_group, &made.groups.atmosphere,
                                   &made.water_reflection, &made.groups.material_layer};
    QV_TRY(draw_terrain(frame, encoder, groups, frame_program_features(frame, made), sky.has_value() || globe_drawn));
    // A measurement frame captures what the terrain draw just submitted.
    QV_TRY(record_ridev_capture_step(frame, encoder, made.groups.main));
    // Scatter stands on the terrain just drawn, seen through the same camera.
    QV_TRY(encode_frame_scatter(scene, encoder, frame.params(), frame.ctx.camera, frame.targets,
                                frame.prepared.heights, frame.shadow_group, frame.ctx.time_seconds));
    // The pages the draw asked for go to the next frame's requests.
    QV_TRY(stage_material_vt_feedback_readback(scene, encoder));
    // The draws above find the shading variant the helper device compiled
    // once its warm-up has executed; until then the queue ran the frame's
    // earlier passes (and, where the shading draw waited for it, what this
    // pass recorded before that draw).
    if (frame.shade_warm_up_beside) frame.shade_warm_up_beside->finish();
    QV_TRY(frame.submit(encoder));
    return finish_material_vt_frame(scene);
}

Result<terrain::cache::Bytes> ForwardPass::capture(gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage, std::span<const std::uint8_t>) const {
    return capture_color_blob(execution, storage.graph.forward_beauty, storage.shapes, false);
}

Result<void> ForwardPass::write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage, const gpu::Device& device, const gpu::Queue& queue,
                                     terrain::cache::ByteView blob, const DepthRestorer* depth) const {
    return restore_color_blob(execution, device, queue, name(), storage.graph.forward_beauty, blob,
                              storage.shapes, false, depth);
}

std::optional<std::string> ForwardPass::lost_transition(bool restoring) const {
    return std::string(name()) + (restoring ? " restore" : "") + " lost its compiled shadow transition";
}

}  // namespace qv::terrain::renderer
