// The scene's scatter batches: replacement and the memory report.
#include <utility>

#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

Result<void> TerrainScene::set_scatter_batches_native(std::vector<terrain::scatter::TerrainScatterUploadBatch> configs) {
    std::vector<scatter::TerrainScatterBatch> built;
    built.reserve(configs.size());
    for (terrain::scatter::TerrainScatterUploadBatch& config : configs) {
        auto batch = scatter::TerrainScatterBatch::create(device_, queue_, std::move(config));
        QV_TRY(batch);
        built.push_back(std::move(*batch));
    }
    scatter.batches = std::move(built);
    scatter.stats = {};
    return {};
}

void TerrainScene::clear_scatter_batches() {
    scatter.batches.clear();
    scatter.stats = {};
}

scatter::ScatterMemoryReport TerrainScene::scatter_memory_report() const {
    return terrain::scatter::scatter_memory_report(scatter.batches);
}

}  // namespace qv::terrain::renderer
