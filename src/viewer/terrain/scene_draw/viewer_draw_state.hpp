// What the interactive viewer keeps for its draw of a terrain of its own
// through the terrain renderer's scene: the terrain, the pipelines by target
// format, the depth target of the last view size and the stand-ins for
// groups 2 to 6. The viewer's thread alone reaches it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "viewer/terrain/scene_draw/viewer_terrain_values.hpp"

namespace qv::viewer::scene_draw {

// A terrain to draw: its numbers, its heights (an R32Float texture, one
// sample per DEM sample) and its lights (a group on the light-list layout,
// bound as group 1).
struct ViewerTerrainData : ViewerTerrainValues {
    terrain_renderer::ViewedTexture heights;
    gpu::BindGroup lights;
};

// Groups 2 to 6 that light and shade nothing beyond the terrain's own
// lights: no environment light, no shadows, no fog or sky, no water, no
// material layers, probes or virtual texture. The blocks are the draw's own,
// so what frames write into the scene's never reaches it.
struct ViewerFallbackGroups {
    gpu::TextureView environment_cube;
    terrain_renderer::SharedBuffer ibl_uniforms, fog, water_reflection, material_layers, probe_grid, reflection_probe_grid,
        vt_uniforms, vt_fallback_colors, frame_counters;
    gpu::BindGroup ibl, atmosphere, water, material_layer;
};

struct ViewerDrawState {
    std::optional<ViewerTerrainData> terrain;
    // The vertical exaggeration (the viewer's z-scale), 1 until set.
    float z_scale = 1.0f;
    // One sample, the default frame's program paths.
    std::map<WGPUTextureFormat, gpu::RenderPipeline> pipelines;
    std::optional<terrain_renderer::ViewedTexture> depth;  // Depth32Float
    std::array<std::uint32_t, 2> depth_extent{0, 0};
    std::optional<ViewerFallbackGroups> fallbacks;
};

}  // namespace qv::viewer::scene_draw
