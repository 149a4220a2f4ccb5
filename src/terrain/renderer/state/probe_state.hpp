// What the terrain scene keeps of its probes between frames: the last
// irradiance bake with its key, the reflection-probe texture with its key and
// shape, and the memory figures the renderer reports.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "terrain/probes/irradiance_bake.hpp"
#include "terrain/probes/probe_memory.hpp"
#include "terrain/probes/probe_placement.hpp"

namespace qv::terrain::renderer {

struct IrradianceProbeCache {
    std::optional<std::uint64_t> key;
    bool ready = false;
    terrain::probes::ProbeGridDesc grid;
    std::vector<terrain::probes::GpuProbeData> records;
};

using terrain::probes::ProbeMemoryReport;

struct ReflectionProbeCache {
    std::optional<std::uint64_t> key;
    bool ready = false;
    terrain::probes::ProbeGridDesc grid;
    std::optional<gpu::resources::TrackedTexture> texture;
    std::uint32_t probe_count = 0;
    std::uint32_t face_resolution = 0;
    std::uint32_t mip_count = 0;
};

using terrain::probes::ReflectionProbeReport;

struct TerrainProbeState {
    IrradianceProbeCache irradiance;
    ProbeMemoryReport irradiance_report;
    ReflectionProbeCache reflection;
    ReflectionProbeReport reflection_report;
};

// What the probe steps keep for the scene's life: the grid records, the
// record buffer, the reflection-probe sampler and fallback array, and the
// bakes.
struct ProbeResources {
    SharedBuffer grid_uniforms, reflection_grid_uniforms, records;
    gpu::Sampler reflection_sampler;
    SharedTexture reflection_fallback;
    gpu::TextureView reflection_fallback_view, reflection_active_view;
    TerrainProbeState state;  // bakes, keys and reports (probe_frame.hpp)
};

}  // namespace qv::terrain::renderer
