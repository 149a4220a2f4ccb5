// The terrain scene's scatter, PBR and overlay state as the terrain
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

Result<void> ViewerTerrainScene::set_terrain_pbr(const cmd::SetTerrainPbr& config) {
    pbr_ = config;
    return {};
}

}  // namespace qv::viewer::terrain
