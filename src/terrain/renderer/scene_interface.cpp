#include "terrain/renderer/scene_interface.hpp"

#include <utility>

#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/state/globe_state.hpp"

namespace qv::terrain::renderer {

const gpu::Device& scene_device(const TerrainScene& scene) noexcept { return scene.device(); }
const gpu::Queue& scene_queue(const TerrainScene& scene) noexcept { return scene.queue(); }
const gpu::Adapter& scene_adapter(const TerrainScene& scene) noexcept { return scene.adapter(); }
const foundation::memory::AllocationOwner& scene_allocation_owner(const TerrainScene& scene) noexcept {
    return scene.allocation_owner();
}

const terrain::probes::ProbeMemoryReport& irradiance_probe_memory(const TerrainScene& scene) noexcept {
    return scene.probes.state.irradiance_report;
}
const terrain::probes::ReflectionProbeReport& reflection_probe_memory(const TerrainScene& scene) noexcept {
    return scene.probes.state.reflection_report;
}

Result<void> set_scene_scatter_batches(TerrainScene& scene,
                                       std::vector<terrain::scatter::TerrainScatterUploadBatch> configs) {
    return scene.set_scatter_batches_native(std::move(configs));
}
void clear_scene_scatter_batches(TerrainScene& scene) { scene.clear_scatter_batches(); }
const terrain::scatter::ScatterFrameStats& scene_scatter_stats(const TerrainScene& scene) noexcept {
    return scene.scatter.stats;
}
terrain::scatter::ScatterMemoryReport scene_scatter_memory_report(const TerrainScene& scene) {
    return scene.scatter_memory_report();
}

LockedMaterialVt::LockedMaterialVt(TerrainScene& scene)
    : lock_(scene.vt.mutex), scene_(scene), vt_(scene.vt.material) {}
void LockedMaterialVt::drop_gpu() const noexcept { scene_.vt.gpu.reset(); }

std::uint32_t max_earth_texture_width() noexcept { return kMaxEarthTextureWidth; }

}  // namespace qv::terrain::renderer
