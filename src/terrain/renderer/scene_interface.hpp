// What the terrain renderer's callers (the bindings) ask of its TerrainScene,
// grouped by concern: the device the scene lives on, the probe grids' memory,
// the scatter batches and the material virtual texture. The scene itself and
// the state it holds stay the renderer's; callers hold it by reference only.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/memory/owners.hpp"
#include "foundation/util/engine_lock.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/material_vt/owner.hpp"
#include "terrain/probes/probe_memory.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "terrain/scatter/frame_stats.hpp"
#include "terrain/scatter/gpu/scatter_batch.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// The device, queue and adapter the scene was made on, and the owner its
// GPU memory is booked to.
const gpu::Device& scene_device(const TerrainScene& scene) noexcept;
const gpu::Queue& scene_queue(const TerrainScene& scene) noexcept;
const gpu::Adapter& scene_adapter(const TerrainScene& scene) noexcept;
const foundation::memory::AllocationOwner& scene_allocation_owner(const TerrainScene& scene) noexcept;

// What the latest probe bakes left on the GPU.
const terrain::probes::ProbeMemoryReport& irradiance_probe_memory(const TerrainScene& scene) noexcept;
const terrain::probes::ReflectionProbeReport& reflection_probe_memory(const TerrainScene& scene) noexcept;

// The scatter batches the scene draws: replaced (a refused list leaves the
// old one), cleared, the latest frame's counts and the batches' memory.
Result<void> set_scene_scatter_batches(TerrainScene& scene,
                                       std::vector<terrain::scatter::TerrainScatterUploadBatch> configs);
void clear_scene_scatter_batches(TerrainScene& scene);
const terrain::scatter::ScatterFrameStats& scene_scatter_stats(const TerrainScene& scene) noexcept;
terrain::scatter::ScatterMemoryReport scene_scatter_memory_report(const TerrainScene& scene);

// The material virtual texture, reached only through a handle that holds
// its mutex for the handle's life. After a change of its sources or schedule
// the holder drops its GPU half, and the next frame that samples it makes it
// anew.
class LockedMaterialVt {
public:
    explicit LockedMaterialVt(TerrainScene& scene);
    terrain::material_vt::TerrainMaterialVT& operator*() const noexcept { return vt_; }
    terrain::material_vt::TerrainMaterialVT* operator->() const noexcept { return &vt_; }
    void drop_gpu() const noexcept;

private:
    foundation::util::EngineLock<std::mutex> lock_;
    TerrainScene& scene_;
    terrain::material_vt::TerrainMaterialVT& vt_;
};

// The widest Earth texture the globe background takes (its height is half
// of that).
std::uint32_t max_earth_texture_width() noexcept;

}  // namespace qv::terrain::renderer
