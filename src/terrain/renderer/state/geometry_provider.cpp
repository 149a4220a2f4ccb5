#include "terrain/renderer/state/geometry_provider.hpp"

#include <atomic>

namespace qv::terrain::renderer {

std::uint64_t next_clipmap_build_serial() noexcept {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

GpuLodDrawResources* clipmap_lod_resources(TerrainGeometryProvider& provider) noexcept {
    auto* clipmap = std::get_if<ClipmapGeometry>(&provider);
    return clipmap ? clipmap->lod_resources.get() : nullptr;
}

}  // namespace

bool mark_lod_selection_submitted(TerrainGeometryProvider& provider, const gpu::Device& device,
                                  const LodReadbackTicket& ticket) {
    GpuLodDrawResources* resources = clipmap_lod_resources(provider);
    return resources != nullptr && resources->readbacks.mark_submitted(device, ticket);
}

void cancel_lod_selection(TerrainGeometryProvider& provider, const LodReadbackTicket& ticket) {
    if (GpuLodDrawResources* resources = clipmap_lod_resources(provider)) resources->readbacks.cancel(ticket);
}

}  // namespace qv::terrain::renderer
