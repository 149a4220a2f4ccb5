#include "terrain/renderer/one_shot.hpp"
#include "terrain/renderer/scene/material_vt_frame.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/cache/cache_options.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/scene/scene.hpp"

#include <future>
#include <memory>

#include "repro/render_cache/key.hpp"
#include "terrain/cache/admission.hpp"
#include "terrain/params/settings_record.hpp"
#include "terrain/renderer/cache/cache_inputs.hpp"
#include "terrain/renderer/cache/height_key_memo.hpp"
#include "terrain/renderer/cache/overlay_record.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/offline_session.hpp"
#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/frame/foreseen_programs.hpp"
#include "terrain/renderer/frame/frame_passes.hpp"
#include "terrain/renderer/passes/resolve/resolve_pass.hpp"
#include "terrain/renderer/passes/shadow/deferred_depth.hpp"
#include "terrain/renderer/passes/shadow/shadow_pass.hpp"
#include "terrain/renderer/cache/texture_restore.hpp"

namespace qv::terrain::renderer {

namespace {

terrain::cache::FloatGrid cache_grid(const FloatGrid& grid) {
    return {.rows = grid.rows, .columns = grid.columns, .values = grid.values};
}

// What the restores of a frame leave for its result: the output's texels
// when the resolve pass was restored, and their PNG when its blob was read
// ahead (written by the read, taken by the restore after it).
struct RestoredOutput {
    std::optional<render::frames::HostTexels> texels;
    std::shared_ptr<const formats::files::EncodedPng> png;
};

Result<TerrainFramePassCache> frame_pass_cache(TerrainScene& scene, TerrainCacheOptions options,
                                               std::shared_ptr<RestoredOutput> restored_output) {
    QV_TRY_ASSIGN(scheduler, options.scheduler());
    TerrainFramePassCache pass_cache;
    pass_cache.scheduler = std::move(scheduler);
    pass_cache.input_identity = std::move(options.inputs);
    // The record's key is worked out beside the frame's preparation; the
    // record itself goes with it.
    pass_cache.height_leaf_key =
        height_leaf_key(std::make_shared<const terrain::cache::Bytes>(std::move(options.heightmap)));
    pass_cache.shadow_identity = std::move(options.shadow_state);
    pass_cache.capture = [](gpu::render_graph::RendererGraphExecution& execution, const TerrainGraph& graph,
                            std::string_view pass, const TerrainPassShapes& shapes,
                            std::span<const std::uint8_t> uniforms) {
        return capture_terrain_pass(execution, graph, pass, shapes, uniforms);
    };
    // The shadow depth waits in the scene until something samples it
    // (deferred_depth.hpp). The restored output's texels stay with the
    // frame, which reads them back from the host.
    pass_cache.restore = [&scene, restored_output](gpu::render_graph::RendererGraphExecution& execution,
                                                   const TerrainGraph& graph, std::string_view pass,
                                                   const TerrainPassShapes& shapes,
                                                   repro::render_cache::Bytes& blob) -> Result<void> {
        if (pass == ShadowPass().name())
            return defer_shadow_restore(scene, execution, graph, pass, shapes, std::move(blob));
        QV_TRY(restore_terrain_pass(execution, scene.device(), scene.queue(), graph, pass, blob, shapes, nullptr));
        if (pass == ResolvePass(false).name()) {
            QV_TRY_ASSIGN(texels, color_blob_texels(std::move(blob), shapes, true));
            texels.png = std::move(restored_output->png);
            restored_output->texels = std::move(texels);
        }
        return {};
    };
    // A restored frame is mostly saved next, and the output's PNG costs more
    // than the rest of its restore: it is encoded as soon as the output's
    // blob is read, beside the wait for the passes before it.
    pass_cache.after_read_ahead = [restored_output](std::string_view pass, const TerrainPassShapes& shapes,
                                                    const repro::render_cache::Bytes& blob) {
        if (pass == ResolvePass(false).name()) restored_output->png = color_blob_png(blob, shapes, true);
    };
    return pass_cache;
}

}  // namespace

Result<TerrainCacheOptions> one_shot_cache_options(TerrainScene& scene, const OneShotRender& render,
                                                   const OneShotCache& cache) {
    std::vector<std::uint8_t> settings = terrain::params::settings_record(*render.params);
    append_overlay_layers_record(settings, render.params->overlays);
    const std::vector<std::uint8_t> shadow = terrain::params::shadow_settings_record(*render.params);
    TerrainCacheRequest request{
        .root = cache.root,
        .settings_record = settings,
        .shadow_record = shadow,
        .material_set = render.material_set,
        .ibl = render.environment,
        .settings = &render.params->decoded,
        .heightmap = cache_grid(render.heightmap),
        .water_mask = render.water_mask ? std::optional(cache_grid(*render.water_mask)) : std::nullopt,
        .time_seconds = render.time_seconds,
        .guards = {.has_scatter_batches = !scene.scatter.batches.empty(),
                   .has_height_streaming = render.height_streaming},
        .material_vt_store = render.params->vt_store,
    };
    return build_terrain_cache_options(scene, request);
}

Result<void> check_cacheable(const terrain::params::TerrainParams& params) {
    return terrain::cache::refuse_moment_shadow_techniques(params.decoded.shadows.technique);
}

Result<TerrainFrameResult> render_one_shot(TerrainScene& scene, const OneShotRender& render,
                                           std::optional<TerrainCacheOptions> cache) {
    QV_TRY(refuse_while_offline_session_active(scene));
    if (render.params != nullptr && render.material_set != nullptr)
        QV_TRY(validate_material_vt_request(scene, *render.params,
                                            static_cast<std::uint32_t>(render.material_set->material_count())));
    std::optional<TerrainFramePassCache> pass_cache;
    const auto restored_output = std::make_shared<RestoredOutput>();
    if (cache) {
        QV_TRY_ASSIGN(made, frame_pass_cache(scene, std::move(*cache), restored_output));
        pass_cache.emplace(std::move(made));
    }
    TerrainFrameInputs inputs{render.material_set, nullptr, render.params, render.heightmap,
                              render.water_mask, render.time_seconds, pass_cache ? &*pass_cache : nullptr,
                              render.environment};
    inputs.height_pages = render.height_pages;
    // A lighting's first frame makes its maps (without a kept copy on disk
    // that takes long): on a side thread, beside the frame's geometry, while
    // the programs the frame will draw with compile beside both.
    const FrameForesight foresight(scene, inputs);
    IblMapsBeside maps(*render.environment);
    IblBindGroup ibl;
    inputs.ibl = &ibl.bind_group;
    inputs.await_ibl = [&]() -> Result<void> {
        QV_TRY_ASSIGN(made, maps.finish(scene));
        ibl = std::move(made);
        return {};
    };
    inputs.ibl_when_ready = [&]() { return maps.group_when_ready(scene); };
    QV_TRY_ASSIGN(frame, render_internal(scene, inputs));
    frame.output_texels = std::move(restored_output->texels);
    return frame;
}

}  // namespace qv::terrain::renderer
