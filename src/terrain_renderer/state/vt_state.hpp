// The material virtual texture as the scene keeps it: with no runtime in
// this build, its fallbacks stand in for the atlas, page table, uniforms,
// feedback and counters.
#pragma once

#include <mutex>
#include <vector>

#include "gpu/handles.hpp"
#include "terrain_renderer/base/scene_types.hpp"

namespace qv::terrain_renderer {

// The material virtual texture's empty state: no sources, no store, no
// runtime; the scene's fallbacks stand in for it.
struct TerrainMaterialVT {
    bool has_runtime = false;
};

struct VtResources {
    std::vector<ViewedTexture> atlas_fallbacks;
    ViewedTexture page_table_fallback;
    SharedBuffer uniforms, fallback_colors, feedback_fallback, frame_counters;
    gpu::Sampler atlas_sampler;
    std::mutex mutex;
    TerrainMaterialVT material;
};

}  // namespace qv::terrain_renderer
