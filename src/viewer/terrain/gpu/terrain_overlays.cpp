// The terrain scene's scatter and overlay state as the terrain
// commands change it.
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

Result<std::vector<TerrainScatterBatch>> ViewerTerrainScene::stage_scatter_batches_from_configs(
    const std::vector<ViewerTerrainScatterBatchConfig>& configs) const {
    std::vector<TerrainScatterBatch> batches;
    batches.reserve(configs.size());
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const ViewerTerrainScatterBatchConfig& config = configs[i];
        std::optional<Error> fault;
        if (!terrain_) {
            fault = Error::invalid_argument("scatter instances are placed on terrain data and none is loaded");
        } else if (config.levels.empty()) {
            fault = Error::invalid_argument("a batch needs at least one mesh level");
        }
        if (fault) {
            std::string what = "scatter batch " + std::to_string(i);
            if (config.name) what += " '" + *config.name + "'";
            return unexpected(Error::invalid_argument(what + " cannot be staged").caused_by(std::move(*fault)));
        }
        batches.push_back({config});
    }
    return batches;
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
