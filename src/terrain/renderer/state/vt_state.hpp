// The material virtual texture as the scene keeps it: its owner (sources,
// runtime, statistics) and the GPU half of the runtime, both under the
// mutex; the fallbacks stand in for the atlas and page table while no
// runtime exists.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "gpu/webgpu/handles.hpp"
#include "terrain/material_vt/owner.hpp"
#include "terrain/material_vt/gpu/atlas_resources.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

struct VtResources {
    std::vector<ViewedTexture> atlas_fallbacks;
    ViewedTexture page_table_fallback;
    SharedBuffer uniforms, fallback_colors, feedback_fallback, frame_counters;
    gpu::Sampler atlas_sampler;
    std::mutex mutex;
    terrain::material_vt::TerrainMaterialVT material;
    // Present while the owner holds a runtime; rebuilt with it.
    std::optional<terrain::material_vt::MaterialVtGpu> gpu;
};

}  // namespace qv::terrain::renderer
