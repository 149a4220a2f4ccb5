#include "terrain/renderer/inputs/clipmap/lod_readback.hpp"

#include <algorithm>
#include <cstring>

#include "gpu/webgpu/sync.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/inputs/clipmap/gpu_lod_selector.hpp"

namespace qv::terrain::renderer {

Result<LodSelectionResult> parse_lod_selection_readback(std::span<const std::uint8_t> bytes, std::uint32_t capacity) {
    if (bytes.size() != kLodHeaderBytes + kTileInfoBytes * std::uint64_t{capacity})
        return unexpected(Error::readback("LOD selection readback size drift"));
    std::uint32_t visible_count = 0;
    LodSelectionResult result;
    std::memcpy(&visible_count, bytes.data(), sizeof visible_count);
    std::memcpy(&result.total_triangles, bytes.data() + 4, sizeof result.total_triangles);
    const std::uint32_t kept = std::min(visible_count, capacity);
    result.tiles.resize(kept);
    if (kept != 0) std::memcpy(result.tiles.data(), bytes.data() + kLodHeaderBytes, kTileInfoBytes * kept);
    result.culled = visible_count <= capacity ? capacity - visible_count : 0;
    return result;
}

Result<std::optional<std::pair<LodSelectionResult, std::uint64_t>>> drain_completed_lod_selection(
    TerrainScene& scene, std::optional<std::uint64_t> wanted) {
    using Found = std::optional<std::pair<LodSelectionResult, std::uint64_t>>;
    if (!scene.geometry_provider) return Found();
    auto* clipmap = std::get_if<ClipmapGeometry>(&*scene.geometry_provider);
    if (clipmap == nullptr || !clipmap->lod_resources) return Found();
    GpuLodDrawResources& resources = *clipmap->lod_resources;
    for (;;) {
        gpu::poll(scene.device(), gpu::PollMode::Once);
        std::optional<CompletedLodReadback> completed = resources.readbacks.take_completed();
        if (!completed) return Found();
        if (!completed->bytes) return unexpected(std::move(completed->bytes).error());
        QV_TRY_ASSIGN(result, parse_lod_selection_readback(*completed->bytes, resources.tile_count));
        if (wanted && completed->tag == *wanted)
            return Found(std::in_place, std::move(result), completed->tag);
    }
}

}  // namespace qv::terrain::renderer
