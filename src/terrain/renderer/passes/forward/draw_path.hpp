// How a frame draws its terrain: forward or visibility-buffer shading, with
// or without two-phase occlusion culling. Both need single-sample targets
// and clipmap geometry; when the settings ask for one the frame cannot
// take, the frame draws forward with plain draws and records why as a
// rendering fallback instead of failing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::terrain::renderer {

struct TerrainDrawConditions {
    std::string_view culling;  // the settings' culling text
    std::string_view shading;  // the settings' shading text
    bool single_sample = true;
    bool clipmap_provider = false;   // the frame's geometry is a clipmap
    bool selection_encoded = false;  // a GPU level-of-detail selection was recorded this frame
    bool two_phase_culler = false;   // the scene holds a two-phase culler
    // The device numbers the primitives a draw rasterises (the triangle
    // half of each visibility-buffer identity).
    bool primitive_index = true;
};

struct DrawPathFallback {
    std::string name;
    std::string consequence;
    bool operator==(const DrawPathFallback&) const = default;
};

struct TerrainDrawPath {
    bool two_phase_culling = false;
    bool visibility_shading = false;
    // Culling first, then shading.
    std::vector<DrawPathFallback> fallbacks;
};

TerrainDrawPath choose_terrain_draw_path(const TerrainDrawConditions& conditions);

// Records each fallback as a "rendering_fallback" degradation.
void record_draw_path_fallbacks(const TerrainDrawPath& path);

}  // namespace qv::terrain::renderer
