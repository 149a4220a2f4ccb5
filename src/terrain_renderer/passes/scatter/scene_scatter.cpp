// The scene's scatter operations: batch replacement, the memory report, the
// frame's scatter state and pass.
#include <utility>

#include "terrain_renderer/scene.hpp"

namespace qv::terrain_renderer {

// Replaces all batches or none: the new ones are built in a separate list, so a config that fails
// returns its error with the old batches and statistics untouched. An empty list leaves the scene
// without batches.
Result<void> TerrainScene::set_scatter_batches_native(std::vector<terrain_scatter::TerrainScatterUploadBatch> configs) {
    std::vector<TerrainScatterBatch> built;
    built.reserve(configs.size());
    for (terrain_scatter::TerrainScatterUploadBatch& config : configs) {
        // Each config is moved from, so the caller's list is used up even when a later one fails.
        auto batch = TerrainScatterBatch::create(device_, queue_, std::move(config));
        QV_TRY(batch);
        built.push_back(std::move(*batch));
    }
    scatter.batches = std::move(built);
    // The statistics described the batches just replaced.
    scatter.stats = {};
    return {};
}

void TerrainScene::clear_scatter_batches() {
    scatter.batches.clear();
    scatter.stats = {};
}

ScatterMemoryReport TerrainScene::scatter_memory_report() const {
    // The namespace must be spelled out, since the bare name would find this member and not the
    // free function. The same holds for the two calls below.
    return terrain_renderer::scatter_memory_report(scatter.batches);
}

terrain_scatter::ScatterRenderState TerrainScene::build_scatter_render_state(
    const terrain_params::DecodedTerrainSettings& settings, std::uint32_t heightmap_width,
    std::uint32_t heightmap_height, const terrain_params::TerrainCamera& camera, float terrain_span, float z_scale,
    float time_seconds) {
    return terrain_scatter::build_scatter_render_state(settings, heightmap_width, heightmap_height, camera,
                                                       terrain_span, z_scale, time_seconds);
}

Result<void> TerrainScene::render_scatter_pass(const gpu::CommandEncoder& encoder, const ScatterPassTargets& targets,
                                               const gpu::TextureView& heightmap_view,
                                               const gpu::BindGroup* shadow_bind_group,
                                               const terrain_scatter::ScatterRenderState& state) {
    // The layout is passed by address and stays owned by the scene, which also lends its scatter
    // store and renderer to the pass.
    return terrain_renderer::render_scatter_pass(device_, queue_, encoder, scatter, scatter_renderer,
                                                 {color_format_, &shadow_layout}, targets, heightmap_view,
                                                 shadow_bind_group, state);
}

}  // namespace qv::terrain_renderer
