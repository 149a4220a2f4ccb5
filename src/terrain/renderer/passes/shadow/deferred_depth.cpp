#include "terrain/renderer/passes/shadow/deferred_depth.hpp"

#include <memory>
#include <utility>

#include "terrain/renderer/cache/texture_restore.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

namespace {

bool still_the_scene_maps(const TerrainScene& scene, const DeferredShadowDepth& deferred) {
    return scene.shadow.csm && scene.shadow.csm->shadow_maps() == deferred.target;
}

}  // namespace

Result<void> defer_shadow_restore(TerrainScene& scene, const gpu::render_graph::RendererGraphExecution& execution,
                                  const TerrainGraph& graph, std::string_view pass, const TerrainPassShapes& shapes,
                                  terrain::cache::Bytes&& blob) {
    auto checked = check_shadow_blob(execution, pass, graph.shadow_depth, std::move(blob), shapes);
    QV_TRY(checked);
    if (!*checked) return {};
    std::optional<DeferredShadowDepth>& deferred = scene.shadow.deferred_depth;
    if (deferred && deferred->target == (*checked)->target && deferred->layers > (*checked)->layers)
        QV_TRY(write_deferred_shadow_depth(scene));
    auto kept = std::make_shared<const CheckedShadowBlob>(std::move(**checked));
    DeferredShadowDepth next{kept->target, kept->layers, {}};
    next.write = [kept, device = scene.device(), queue = scene.queue()]() -> Result<void> {
        auto depth = DepthRestorer::create(device);
        QV_TRY(depth);
        return write_shadow_blob(*kept, device, queue, *depth);
    };
    deferred = std::move(next);
    return {};
}

Result<void> write_deferred_shadow_depth(TerrainScene& scene) {
    std::optional<DeferredShadowDepth> deferred = std::exchange(scene.shadow.deferred_depth, std::nullopt);
    if (!deferred || !still_the_scene_maps(scene, *deferred)) return {};
    return deferred->write();
}

Result<void> settle_deferred_shadow_depth(TerrainScene& scene, std::uint32_t layers) {
    const std::optional<DeferredShadowDepth>& deferred = scene.shadow.deferred_depth;
    if (!deferred || layers == 0) return {};
    if (deferred->layers <= layers || !still_the_scene_maps(scene, *deferred)) {
        scene.shadow.deferred_depth.reset();
        return {};
    }
    return write_deferred_shadow_depth(scene);
}

}  // namespace qv::terrain::renderer
