// The terrain scene's PBR and overlay state as the terrain commands change
// it.
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

Result<void> ViewerTerrainScene::set_terrain_pbr(const cmd::SetTerrainPbr& config) {
    pbr_ = config;
    apply_post_effect_settings(config);
    apply_volumetrics_settings(config);
    return {};
}

Result<std::uint32_t> ViewerTerrainScene::add_vector_overlay_with_id(std::optional<std::uint32_t> id,
                                                                     VectorOverlayLayer layer,
                                                                     const FrameCamera& camera) {
    repack_source_vertices(layer, terrain_ ? &*terrain_ : nullptr, camera.anchor.origin);
    if (!vector_overlay_stack_) vector_overlay_stack_.emplace();
    return vector_overlay_stack_->add_layer(id, std::move(layer));
}

std::optional<VectorOverlayRenderData> ViewerTerrainScene::vector_overlay_render_data(std::uint32_t id) const {
    if (!vector_overlay_stack_) return std::nullopt;
    const VectorOverlayLayer* layer = vector_overlay_stack_->find(id);
    if (!layer) return std::nullopt;
    VectorOverlayRenderData data;
    data.positions = layer->packed_positions;
    for (const auto& v : layer->source_vertices) data.feature_ids.push_back(v.feature_id);
    data.indices = layer->indices;
    data.primitive = layer->primitive;
    return data;
}

}  // namespace qv::viewer::terrain
